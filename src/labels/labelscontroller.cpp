/*
 * Keeps one label list in step with the canvas, the class chooser and the label file, and runs the
 * dialogs that change it. A change goes into the list first; apply() then pushes the list to the
 * views, and save() writes it. Renaming or removing a label across the dataset takes a longer
 * path: modal dialogs collect the names, the session edits the shapes under a cancellable progress
 * dialog, and only then does the list follow. Such an edit can end complete, cancelled with
 * nothing done, or cancelled part way, and the list, the views and the closing message all depend
 * on which.
 */
#include "labels/labelscontroller.h"

#include "canvas/imagecanvas.h"
#include "labels/labelsdialog.h"
#include "model/datasetsession.h"
#include "model/labelpalette.h"
#include "model/labelset.h"
#include "ui/datasethost.h"
#include "ui/plainbutton.h"

#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// A window-modal progress dialog with Cancel for a dataset-wide label edit. It appears only
// when the work lasts beyond half a second, and is updated at most every 50 ms, so that a
// short edit shows nothing and a long one pays next to nothing for its progress.
class LabelEditProgress
{
public:
    // The range 0 to 1 is a placeholder until the first report brings the real total. Setting the
    // value to 0 starts the dialog's own clock for the minimum duration, so it comes after that
    // duration is set.
    LabelEditProgress(QWidget *parent, const QString &text)
        : m_dialog(text, QStringLiteral("Cancel"), 0, 1, parent)
    {
        m_dialog.setWindowTitle(QStringLiteral("Label Edit"));
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setMinimumDuration(500);
        // With these two on, reaching the maximum would reset and hide the dialog by itself, and a
        // reset also clears the cancelled flag that the progress function reads right after
        // setting the value. finish() does the closing instead.
        m_dialog.setAutoClose(false);
        m_dialog.setAutoReset(false);
        m_dialog.setValue(0);
        m_shown.start();
    }

    // Ends the dialog with the edit. Left alone, a dialog not yet shown would still appear
    // once its delay ran out, late and over the message boxes that report the outcome.
    void finish()
    {
        m_dialog.reset();
        // With auto close off, reset() stops the pending appearance but leaves a dialog that is
        // already visible on screen, so it has to be hidden as well.
        m_dialog.hide();
    }

    // The returned function holds a pointer to this object, so it must not be called after the
    // object is gone. It returns false to ask the edit to stop.
    LabelEdits::ProgressFn function()
    {
        return [this](int done, int total) {
            // With steps of 10 ms, about one in five reaches the dialog; the last step passes
            // whatever the clock says. Setting the value of a modal progress dialog also processes
            // events, which is how a click on Cancel gets noticed, so the wait between updates
            // also bounds how late the click is seen.
            if (done == total || m_shown.elapsed() >= 50) {
                // The maximum goes first: a value of 7 against the initial maximum of 1 would be
                // out of range and the bar would ignore it.
                m_dialog.setMaximum(total);
                m_dialog.setValue(done);
                m_shown.restart();
            }
            return !m_dialog.wasCanceled();
        };
    }

private:
    QProgressDialog m_dialog;
    QElapsedTimer m_shown;
};

// The common frame of the rename and remove dialogs: title, width, layout, a chooser with
// the label names under its prompt.
QComboBox *addLabelChooser(
    QDialog &dialog, const QString &title, const QString &prompt, const QStringList &names)
{
    dialog.setWindowTitle(title);
    dialog.setModal(true);
    dialog.setMinimumWidth(380);
    // This vertical layout is what addNote() and addButtonRow() append to, so this function has to
    // run before them. The widgets are children of the dialog, and the returned chooser dies with
    // it.
    auto *layout = new QVBoxLayout(&dialog);
    layout->setSpacing(12);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(new QLabel(prompt, &dialog));
    auto *combo = new QComboBox(&dialog);
    combo->setObjectName(QStringLiteral("labelCombo"));
    combo->addItems(names);
    layout->addWidget(combo);
    return combo;
}

void addNote(QDialog &dialog, const QString &text, const QString &styleSheet)
{
    auto *note = new QLabel(text, &dialog);
    note->setWordWrap(true);
    note->setStyleSheet(styleSheet);
    dialog.layout()->addWidget(note);
}

// Adds the "Cancel" and action buttons; returns the action button.
QPushButton *addButtonRow(QDialog &dialog, const QString &actionText)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *cancel = plainButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"), &dialog);
    auto *action = plainButton(actionText, QStringLiteral("actionButton"), &dialog);
    // Only Cancel is connected here. The action button is left to the caller, because a rename
    // must check its input before the dialog may close.
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    row->addWidget(cancel);
    row->addWidget(action);
    // The unchecked cast relies on the dialog's layout being the QVBoxLayout made by
    // addLabelChooser().
    static_cast<QVBoxLayout *>(dialog.layout())->addLayout(row);
    return action;
}

// False when cancelled; otherwise *to holds the new name, as the label name rule gives it.
bool askRename(QWidget *parent, const QStringList &names, QString *from, QString *to)
{
    QDialog dialog(parent);
    QComboBox *combo = addLabelChooser(
        dialog, QStringLiteral("Rename Label"), QStringLiteral("Select label to rename:"), names);
    dialog.layout()->addWidget(new QLabel(QStringLiteral("New name:"), &dialog));
    auto *edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("newNameEdit"));
    edit->setPlaceholderText(QStringLiteral("Enter new label name..."));
    dialog.layout()->addWidget(edit);
    addNote(dialog, QStringLiteral("All bounding boxes with the selected label will be renamed."),
        QStringLiteral("color: gray; font-size: 11px;"));
    QPushButton *rename = addButtonRow(dialog, QStringLiteral("Rename"));
    // A name that normalizes to nothing, such as an empty field, gets a warning and the dialog
    // stays open, so an accepted dialog has a usable name.
    QObject::connect(rename, &QPushButton::clicked, &dialog, [&dialog, edit] {
        if (LabelSet::normalizedName(edit->text()).isEmpty())
            QMessageBox::warning(&dialog, QStringLiteral("Invalid name"),
                QStringLiteral("Please enter a new label name."));
        else
            dialog.accept();
    });
    // Return in the field goes through the button's click, and so through the same name check.
    QObject::connect(edit, &QLineEdit::returnPressed, rename, &QPushButton::click);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *from = combo->currentText();
    *to = LabelSet::normalizedName(edit->text());
    // The new name may still equal the old one; renameLabel() tests for that.
    return true;
}

// False when cancelled; otherwise *name holds the chosen label.
bool askRemove(QWidget *parent, const QStringList &names, QString *name)
{
    QDialog dialog(parent);
    QComboBox *combo = addLabelChooser(
        dialog, QStringLiteral("Remove Label"), QStringLiteral("Select label to remove:"), names);
    addNote(dialog,
        QStringLiteral("All bounding boxes with this label will be permanently deleted from "
                       "the dataset."),
        QStringLiteral("color: #cc4444; font-size: 11px;"));
    QPushButton *remove = addButtonRow(dialog, QStringLiteral("Remove"));
    remove->setStyleSheet(QStringLiteral("QPushButton { color: #cc4444; font-weight: bold; }"));
    QObject::connect(remove, &QPushButton::clicked, &dialog, &QDialog::accept);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *name = combo->currentText();
    return true;
}

// Compares the clicked button itself, since the result of exec() is not meaningful for custom
// buttons. Any way out other than the "Yes" button counts as a refusal.
bool confirmRemoval(QWidget *parent, const QString &name)
{
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Confirm Removal"));
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::RichText);
    // The name is user text inside rich text: escaped so that it shows as typed.
    box.setText(QStringLiteral("Are you sure you want to globally delete all annotations\nfor the "
                               "selected label: <b>%1</b>?")
                    .arg(name.toHtmlEscaped()));
    box.setInformativeText(QStringLiteral("This will remove the label and all its bounding boxes "
                                          "from every image. This cannot be undone."));
    QPushButton *yes
        = box.addButton(QStringLiteral("Yes, delete all"), QMessageBox::DestructiveRole);
    // "No" is the default, so Enter does not delete; as the only button with the reject role it
    // also answers Escape.
    box.setDefaultButton(box.addButton(QStringLiteral("No"), QMessageBox::RejectRole));
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace

LabelsController::LabelsController(DatasetHost &host, LabelSet &labels, ImageCanvas *canvas,
    QComboBox *classCombo, QObject *parent)
    : QObject(parent), m_host(host), m_labels(labels), m_canvas(canvas), m_classCombo(classCombo)
{
    // A shape drawn with the stand-in default label while the scan runs makes that label the
    // dataset's own, so that the names the scan finds later do not push it out of the list.
    connect(m_canvas, &ImageCanvas::boxesChanged, this, [this] {
        // This runs on each change of the boxes, so the loop over them is skipped unless the
        // default label is merely standing in.
        if (!m_labels.defaultStandsIn())
            return;
        for (const BoxAnnotation &box : m_canvas->boxes()) {
            if (box.label == LabelSet::defaultName()) {
                m_labels.keepDefault();
                return;
            }
        }
    });
}

QPixmap LabelsController::swatch(const QColor &color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return pixmap;
}

void LabelsController::load(const QString &annotationsFolder)
{
    m_labels.load(annotationsFolder);
    apply();
}

// The message box blocks until it is closed. Callers that change the list run apply() first, so
// the views already show the new list behind it.
void LabelsController::save()
{
    const LabelSet::SaveResult result = m_labels.save();
    if (result.keptAside.isEmpty())
        return;
    QMessageBox::information(m_host.dialogParent(), QStringLiteral("Damaged label file"),
        QStringLiteral("The label file\n%1\ncould not be read, so its labels and colours were "
                       "not loaded. Before it was written again, the original was kept as:\n%2")
            .arg(m_labels.filePath(), result.keptAside));
}

// Brings the canvas, the listeners of labelNamesChanged and the class chooser up to the current
// list. It writes nothing to disk; that is left to save().
void LabelsController::apply()
{
    const QStringList names = m_labels.names();
    m_canvas->setLabelColors(m_labels.colors());
    m_canvas->setLabelNames(names);
    QMap<QString, QStringList> templates;
    for (const LabelDef &label : m_labels.list()) {
        if (!label.keypoints.isEmpty())
            templates.insert(label.name, label.keypoints);
    }
    m_canvas->setKeypointTemplates(templates);
    m_canvas->setLockedLabels(m_labels.lockedNames());
    emit labelNamesChanged(names);

    // Read before the chooser is cleared, since clearing loses the current text.
    const QString current = m_classCombo->currentText();
    {
        // Clearing and refilling change the current text several times. Unblocked, those signals
        // could reach onClassComboChanged(), which would drop the canvas selection during a mere
        // refresh.
        const QSignalBlocker blocker(m_classCombo);
        m_classCombo->clear();
        for (const LabelDef &label : m_labels.list())
            m_classCombo->addItem(QIcon(swatch(label.color)), label.name);
        // Rows follow the list's order, so a list index is also a row. If "car" moves from row 2
        // to row 0, the chooser follows it to 0; if it is gone, the first row is taken, and an
        // empty list gives -1.
        const int kept = m_labels.indexOf(current);
        m_classCombo->setCurrentIndex(kept >= 0 ? kept : (names.isEmpty() ? -1 : 0));
    }
    // The chooser's signals were blocked, so the canvas has to be told the current label directly.
    m_canvas->setCurrentLabel(m_classCombo->currentText());
}

// Does nothing without an annotations folder, and neither refreshes the views nor writes the file
// when the merge reports no new labels.
void LabelsController::syncFromAnnotations()
{
    const QString folder = m_host.session().annotationsFolder();
    if (!folder.isEmpty() && m_labels.mergeFromAnnotations(folder) > 0) {
        apply();
        save();
    }
}

void LabelsController::addLabels(const QStringList &names)
{
    // A zero count means the list is unchanged, so the refresh and the file write are both
    // skipped.
    if (m_labels.add(names) == 0)
        return;
    apply();
    save();
}

void LabelsController::addLabelDefs(const QList<LabelDef> &labels)
{
    if (m_labels.add(labels) == 0)
        return;
    apply();
    save();
}

QColor LabelsController::colorFor(const QString &name) const
{
    return m_labels.colorFor(name);
}

// The new label applies to the canvas in every case. The selection is then dropped, and
// selectionCleared is emitted only if something was selected: index 3 goes straight to -1, while
// an all-selection goes through 0 first.
void LabelsController::onClassComboChanged(const QString &label)
{
    m_canvas->setCurrentLabel(label);
    if (m_canvas->selectedIndex() < 0 && !m_canvas->isAllSelected())
        return;
    // setSelectedIndex() is silent but leaves an all-selection alone when given the index it
    // already has (-1); passing through a real index clears that state first.
    if (m_canvas->isAllSelected())
        m_canvas->setSelectedIndex(0);
    m_canvas->setSelectedIndex(-1);
    // Since setSelectedIndex() is silent, the repaint and the signal to listeners have to be
    // issued here.
    m_canvas->update();
    emit selectionCleared();
}

// Works on the label list only. Nothing here goes through the session to edit shapes, unlike
// renameLabel() and removeLabel().
void LabelsController::manageLabels()
{
    LabelsDialog dialog(m_labels.list(), m_host.dialogParent());
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_labels.replace(dialog.result());
    // A template's names are keypoint labels: listed, they get a colour and a class number.
    QStringList keypointNames;
    // Read after replace(), so the names come from the new list, and gathered separately so that
    // the list does not grow while it is being walked.
    for (const LabelDef &label : m_labels.list())
        keypointNames += label.keypoints;
    m_labels.add(keypointNames);
    apply();
    save();
}

bool LabelsController::readyToEdit(const QString &title)
{
    if (!m_host.requireDataLoaded())
        return false;
    if (!m_labels.isEmpty())
        return true;
    QMessageBox::information(
        m_host.dialogParent(), title, QStringLiteral("No labels defined yet."));
    return false;
}

void LabelsController::renameLabel()
{
    QWidget *parent = m_host.dialogParent();
    if (!readyToEdit(QStringLiteral("Rename Label")))
        return;
    QString from;
    QString to;
    // The order matters: the comparison is valid only once askRename() has filled both names.
    // Choosing the same name ends quietly, with no edit and no message.
    if (!askRename(parent, m_labels.names(), &from, &to) || to == from)
        return;
    const LabelEdits::Counts counts = renameInDataset(from, to);
    if (counts.cancelled) {
        // The arguments match the placeholders by number, not by place in the text: 12 shapes in 5
        // images reads "in 5 image(s)" first and "12 bounding box(es)" after.
        QMessageBox::information(parent, QStringLiteral("Rename cancelled"),
            !counts.partial ? QStringLiteral("Nothing was changed.")
                            : QStringLiteral("Renamed label \"%1\" to \"%2\" in %4 image(s) "
                                             "before the cancel; %3 bounding box(es) updated.\n"
                                             "The other images still carry \"%1\".")
                                  .arg(from, to, QString::number(counts.shapes),
                                      QString::number(counts.images)));
        return;
    }
    // One multi-argument arg() call, so that a "%n" inside a name is never filled in.
    QMessageBox::information(parent, QStringLiteral("Rename complete"),
        QStringLiteral("Renamed label \"%1\" to \"%2\".\n%3 bounding box(es) "
                       "in %4 image(s) updated.")
            .arg(from, to, QString::number(counts.shapes), QString::number(counts.images)));
}

void LabelsController::removeLabel()
{
    QWidget *parent = m_host.dialogParent();
    if (!readyToEdit(QStringLiteral("Remove Label")))
        return;
    QString name;
    // The confirmation is asked only once a label is chosen, and refusing either dialog leaves the
    // dataset untouched.
    if (!askRemove(parent, m_labels.names(), &name) || !confirmRemoval(parent, name))
        return;
    const LabelEdits::Counts counts = removeFromDataset(name);
    if (counts.cancelled) {
        QMessageBox::information(parent, QStringLiteral("Removal cancelled"),
            !counts.partial
                ? QStringLiteral("Nothing was changed.")
                : QStringLiteral("Label \"%1\" removed from %3 image(s) before the "
                                 "cancel; %2 bounding box(es) deleted.\n"
                                 "The other images keep it.")
                      .arg(name, QString::number(counts.shapes), QString::number(counts.images)));
        return;
    }
    QMessageBox::information(parent, QStringLiteral("Removal complete"),
        QStringLiteral("Label \"%1\" removed.\n%2 bounding box(es) deleted "
                       "across %3 image(s).")
            .arg(name, QString::number(counts.shapes), QString::number(counts.images)));
}

// Renames the shapes first and the list second, because only the counts tell how far the edit got.
// It shows no outcome message; renameLabel() does that.
LabelEdits::Counts LabelsController::renameInDataset(const QString &from, const QString &newName)
{
    // The shapes take only a name the list can hold too.
    const QString to = LabelSet::normalizedName(newName);
    // Returns before the progress dialog is made and before the host is told of any edit.
    if (to.isEmpty() || to == from)
        return {};
    m_host.syncCurrentBoxes();
    LabelEditProgress progress(
        m_host.dialogParent(), QStringLiteral("Renaming label \"%1\"...").arg(from));
    const LabelEdits::Counts counts = m_host.session().renameLabel(from, to, progress.function());
    // Closed before finishEdit(), whose save() may open a message box.
    progress.finish();
    // Skipped only when the cancel came before any change. After a partial edit some images still
    // carry the old name, so the list is told through the flag.
    if (!counts.cancelled || counts.partial)
        m_labels.renamed(from, to, counts.partial);
    finishEdit(counts);
    return counts;
}

// Follows the same order as renameInDataset(): sync, edit the shapes, close the progress dialog,
// update the list, finish. It does not ask for confirmation; removeLabel() does so beforehand.
LabelEdits::Counts LabelsController::removeFromDataset(const QString &name)
{
    m_host.syncCurrentBoxes();
    LabelEditProgress progress(
        m_host.dialogParent(), QStringLiteral("Removing label \"%1\"...").arg(name));
    const LabelEdits::Counts counts = m_host.session().removeLabel(name, progress.function());
    progress.finish();
    if (!counts.cancelled || counts.partial)
        m_labels.removed(name, counts.partial);
    finishEdit(counts);
    return counts;
}

// Expects the label list to be updated already, since apply() and save() work from it.
void LabelsController::finishEdit(const LabelEdits::Counts &counts)
{
    // The same test that decides whether the list was touched: an edit cancelled before any change
    // rewrites no label file.
    const bool changed = !counts.cancelled || counts.partial;
    if (changed) {
        apply();
        save();
    }
    // Called after a cancelled edit too, and last, so the host reacts when the views and the label
    // file are already up to date.
    m_host.afterLabelEdit(counts);
}
