/*
 * Keeps the main window's label list in step with the label file, the class chooser, the canvas
 * and the annotations panel. Edits change the labels member first; then applyLabels() hands it to
 * the widgets and saveLabelConfig() writes it to the annotations folder. Renaming or removing a
 * label also runs through the dataset: a dialog asks for the names, the dataset edit runs under a
 * progress dialog, and the counts it returns decide how the list changes. An edit cancelled before
 * it changed anything leaves list, file and canvas as they were, while one stopped half-way keeps
 * the old label.
 */
#include "mainwindow/mainwindow.h"

#include "canvas/imagecanvas.h"
#include "model/atomicfile.h"
#include "model/labelconfig.h"
#include "model/labelpalette.h"
#include "labels/labelsdialog.h"
#include "labels/plainbutton.h"
#include "mainwindow/annotationspanel.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Put in when an edit would leave the label list empty, so that the class chooser still has an
// entry to offer.
const QString DefaultLabel = QStringLiteral("object");

// A window-modal progress dialog with Cancel for a dataset-wide label edit. It appears only
// when the work lasts beyond half a second, and is updated at most every 50 ms, so that a
// short edit shows nothing and a long one pays next to nothing for its progress.
class LabelEditProgress
{
public:
    // The range 0 to 1 is only a placeholder until the first progress call brings the real total.
    LabelEditProgress(QWidget *parent, const QString &text)
        : m_dialog(text, QStringLiteral("Cancel"), 0, 1, parent)
    {
        m_dialog.setWindowTitle(QStringLiteral("Label Edit"));
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setMinimumDuration(500);
        // With these two on, reaching the maximum would reset the dialog in mid-use, and a reset
        // also clears the cancelled state that function() reads.
        m_dialog.setAutoClose(false);
        m_dialog.setAutoReset(false);
        // The first setValue() starts the clock for the minimum duration, so it has to come before
        // the work does.
        m_dialog.setValue(0);
        m_shown.start();
    }

    // Ends the dialog with the edit. Left alone, a dialog not yet shown would still appear
    // once its delay ran out, late and over the message boxes that report the outcome.
    void finish()
    {
        m_dialog.reset();
        // With auto-close off, reset() does not hide a visible dialog, so that takes a call of its
        // own.
        m_dialog.hide();
    }

    // The returned function captures this object and must not be called after it is gone. It
    // returns false once Cancel was pressed.
    LabelEdits::ProgressFn function()
    {
        return [this](int done, int total) {
            // A call 20 ms after the last update leaves the bar alone, one at 50 ms moves it. The
            // final call passes whatever the time, so that the bar reaches its end.
            if (done == total || m_shown.elapsed() >= 50) {
                // The maximum goes first, because a progress bar ignores a value outside its
                // range: 5 would be lost while the maximum is still 1.
                m_dialog.setMaximum(total);
                // On a modal dialog setValue() also processes pending events. The edit blocks the
                // normal event loop, so this is where a click on Cancel gets through.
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

// Keeps the list order, so an index into the names is also an index into the labels; applyLabels()
// relies on this for the combo box.
QStringList namesOf(const QList<LabelDef> &labels)
{
    QStringList names;
    for (const LabelDef &label : labels)
        names.append(label.name);
    return names;
}

// The common frame of the rename and remove dialogs: title, width, layout, a chooser with
// the label names under its prompt.
QComboBox *addLabelChooser(
    QDialog &dialog, const QString &title, const QString &prompt, const QStringList &names)
{
    dialog.setWindowTitle(title);
    dialog.setModal(true);
    dialog.setMinimumWidth(380);
    // Constructed with the dialog as parent, the layout becomes dialog.layout(). addNote() and
    // addButtonRow() append to it, so they can be called only after this function.
    auto *layout = new QVBoxLayout(&dialog);
    layout->setSpacing(12);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(new QLabel(prompt, &dialog));
    auto *combo = new QComboBox(&dialog);
    combo->setObjectName(QStringLiteral("labelCombo"));
    // The first item added to an empty combo box becomes current, so currentText() names a label
    // even if the user never touches the chooser. The callers return early when there are no
    // labels.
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
    // Only Cancel is wired here. The caller connects the action button, because a rename checks
    // its input first and a removal does not.
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    row->addWidget(cancel);
    row->addWidget(action);
    // addLayout() belongs to the box layout and not to QLayout. The cast holds because
    // addLabelChooser() installed a QVBoxLayout.
    static_cast<QVBoxLayout *>(dialog.layout())->addLayout(row);
    return action;
}

// False when cancelled; otherwise *to holds the trimmed, non-empty new name.
bool askRename(QWidget *parent, const QStringList &names, QString *from, QString *to)
{
    // The output strings are written only after the dialog was accepted, so a cancel leaves the
    // caller's values alone.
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
    // Input of only spaces brings the warning and keeps the dialog open; \"car \" is accepted and
    // later trimmed to \"car\". The captured references stay valid because exec() returns before
    // the locals go.
    QObject::connect(rename, &QPushButton::clicked, &dialog, [&dialog, edit] {
        if (edit->text().trimmed().isEmpty())
            QMessageBox::warning(&dialog, QStringLiteral("Invalid name"),
                QStringLiteral("Please enter a new label name."));
        else
            dialog.accept();
    });
    // Return goes through the button's click and so through the same check. As neither button is a
    // default button, the dialog does not react to the key a second time.
    QObject::connect(edit, &QLineEdit::returnPressed, rename, &QPushButton::click);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *from = combo->currentText();
    *to = edit->text().trimmed();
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
    // Needs no check like the one for renaming, since the chooser can only hold an existing label.
    QObject::connect(remove, &QPushButton::clicked, &dialog, &QDialog::accept);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *name = combo->currentText();
    return true;
}

// The second question before a removal. It returns true only for a click on the destructive
// button; closing the box by other means counts as no.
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
    // No is the default button, so that a hasty Return deletes nothing. As the only button with
    // the reject role it also answers Escape.
    box.setDefaultButton(box.addButton(QStringLiteral("No"), QMessageBox::RejectRole));
    box.exec();
    // For buttons added by text the return value of exec() is opaque, so the clicked button itself
    // is compared.
    return box.clickedButton() == yes;
}

} // namespace

// Passes the current list to the merge, then brings the widgets up to date. Nothing is written
// back here.
void MainWindow::loadLabelConfig()
{
    const QString path = QDir(dataset.annotationsFolder()).filePath(LabelConfig::fileName());
    LabelConfig::FileStatus status = LabelConfig::FileStatus::Missing;
    LabelConfig::merge(path, &labels, &status);
    // Remembers a damaged file by its path, so that the next save first puts a copy aside. Any
    // other status drops a mark left by an earlier load.
    damagedLabelFile = status == LabelConfig::FileStatus::Damaged ? path : QString();
    applyLabels();
}

void MainWindow::saveLabelConfig()
{
    // Without a dataset there is no folder: never write beside the working directory. A
    // failed write leaves the previous file whole and, like an unreadable file, goes unsaid.
    if (dataset.annotationsFolder().isEmpty())
        return;
    const QString path = QDir(dataset.annotationsFolder()).filePath(LabelConfig::fileName());
    // Has to come before the write, which replaces the only copy of the unreadable content.
    if (!keepDamagedLabelFileAside(path))
        return;
    LabelConfig::write(path, labels);
}

// Tells whether path may be written. It returns false only when the file is marked as damaged,
// still exists and could not be copied; the mark then stays.
bool MainWindow::keepDamagedLabelFileAside(const QString &path)
{
    // Comparing paths, not just testing for a mark, lets a file in another folder be written
    // without a copy.
    if (damagedLabelFile != path)
        return true;
    if (!QFileInfo::exists(path)) {
        damagedLabelFile.clear();
        return true;
    }
    // Until a copy exists, the file is not written over; the next save tries again.
    const QString copy = AtomicFile::keepAside(path);
    if (copy.isEmpty())
        return false;
    // Cleared before the message box opens, because the box runs its own event loop and a save
    // during it would otherwise make a second copy.
    damagedLabelFile.clear();
    QMessageBox::information(this, QStringLiteral("Damaged label file"),
        QStringLiteral("The label file\n%1\ncould not be read, so its labels and colours were "
                       "not loaded. Before it was written again, the original was kept as:\n%2")
            .arg(path, copy));
    return true;
}

// Hands the label list to each widget that shows or offers labels. Call it after a change to
// labels; it does not save.
void MainWindow::applyLabels()
{
    // Labels can be loaded before these widgets exist; then there is nothing to update yet.
    if (!canvas || !classCombo)
        return;
    QMap<QString, QColor> colors;
    for (const LabelDef &label : std::as_const(labels))
        colors.insert(label.name, label.color);
    const QStringList names = namesOf(labels);
    canvas->setLabelColors(colors);
    canvas->setLabelNames(names);
    if (annotationsPanel)
        annotationsPanel->setLabelNames(names);

    const QString current = classCombo->currentText();
    {
        // Clearing and refilling emits change signals for passing states, such as the empty text
        // after clear(). The blocker ends with this block, before the canvas gets the final label.
        const QSignalBlocker blocker(classCombo);
        classCombo->clear();
        for (const LabelDef &label : std::as_const(labels))
            classCombo->addItem(QIcon(labelSwatch(label.color)), label.name);
        // The choice is kept by name, as its position may have moved. With car, dog, cat and dog
        // current, index 1 is restored; if dog is gone, the first label is taken, and an empty
        // list gives -1.
        const int kept = names.indexOf(current);
        classCombo->setCurrentIndex(kept >= 0 ? kept : (names.isEmpty() ? -1 : 0));
    }
    // The combo box was silent during the rebuild, so the canvas is told directly, also when the
    // choice fell back to another label.
    canvas->setCurrentLabel(classCombo->currentText());
}

void MainWindow::syncClassComboFromAnnotations()
{
    LabelConfig::removeDuplicates(&labels);
    if (dataset.annotationsFolder().isEmpty())
        return;
    // Widgets and file are touched only when the call returns true, which spares a rewrite of the
    // label file when it returns false.
    if (LabelConfig::addFromAnnotations(dataset.annotationsFolder(), &labels)) {
        applyLabels();
        saveLabelConfig();
    }
}

// Besides setting the canvas's current label, picking a class drops the selection in both the
// canvas and the panel.
void MainWindow::onClassComboChanged(const QString &label)
{
    if (!canvas)
        return;
    canvas->setCurrentLabel(label);
    // An all-selection does not show in selectedIndex(), so both have to be asked before
    // concluding that nothing is selected.
    if (canvas->selectedIndex() < 0 && !canvas->isAllSelected())
        return;
    // setSelectedIndex() is silent but leaves an all-selection alone when given the index it
    // already has (-1); passing through a real index clears that state first.
    if (canvas->isAllSelected())
        canvas->setSelectedIndex(0);
    canvas->setSelectedIndex(-1);
    canvas->update();
    // The canvas does not announce the change made above, so the panel has to be cleared
    // separately.
    if (annotationsPanel)
        annotationsPanel->setSelectedIndex(-1);
}

// Changes only the label list and its file; unlike a rename or removal, it does not touch the
// shapes in the dataset.
void MainWindow::onManageLabels()
{
    LabelsDialog dialog(labels, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog worked on a copy, so a cancel above needs no undo. The result can be empty,
    // because rows without a name are left out.
    labels = dialog.result();
    if (labels.isEmpty())
        labels.append({DefaultLabel, fallbackLabelColor()});
    applyLabels();
    saveLabelConfig();
}

void MainWindow::onRenameLabel()
{
    if (!requireDataLoaded())
        return;
    if (labels.isEmpty()) {
        QMessageBox::information(
            this, QStringLiteral("Rename Label"), QStringLiteral("No labels defined yet."));
        return;
    }
    QString from;
    QString to;
    // A new name equal to the old one ends here like a cancel, before the dataset is touched.
    if (!askRename(this, namesOf(labels), &from, &to) || to == from)
        return;
    const LabelEdits::Counts counts = renameLabelInDataset(from, to);
    if (counts.cancelled) {
        QMessageBox::information(this, QStringLiteral("Rename cancelled"),
            !counts.partial ? QStringLiteral("Nothing was changed.")
                            : QStringLiteral("Renamed label \"%1\" to \"%2\" in %4 image(s) "
                                             "before the cancel; %3 bounding box(es) updated.\n"
                                             "The other images still carry \"%1\".")
                                  .arg(from, to, QString::number(counts.shapes),
                                      QString::number(counts.images)));
        return;
    }
    // One multi-argument arg() call, so that a "%n" inside a name is never filled in.
    QMessageBox::information(this, QStringLiteral("Rename complete"),
        QStringLiteral("Renamed label \"%1\" to \"%2\".\n%3 bounding box(es) "
                       "in %4 image(s) updated.")
            .arg(from, to, QString::number(counts.shapes), QString::number(counts.images)));
}

void MainWindow::onRemoveLabel()
{
    if (!requireDataLoaded())
        return;
    if (labels.isEmpty()) {
        QMessageBox::information(
            this, QStringLiteral("Remove Label"), QStringLiteral("No labels defined yet."));
        return;
    }
    QString name;
    // The confirmation opens only after a label was chosen, because || stops at the first refusal.
    if (!askRemove(this, namesOf(labels), &name) || !confirmRemoval(this, name))
        return;
    const LabelEdits::Counts counts = removeLabelFromDataset(name);
    if (counts.cancelled) {
        // The markers are filled by number and not by position: %2 is the box count and %3 the
        // image count, although the partial text names the images first.
        QMessageBox::information(this, QStringLiteral("Removal cancelled"),
            !counts.partial
                ? QStringLiteral("Nothing was changed.")
                : QStringLiteral("Label \"%1\" removed from %3 image(s) before the "
                                 "cancel; %2 bounding box(es) deleted.\n"
                                 "The other images keep it.")
                      .arg(name, QString::number(counts.shapes), QString::number(counts.images)));
        return;
    }
    QMessageBox::information(this, QStringLiteral("Removal complete"),
        QStringLiteral("Label \"%1\" removed.\n%2 bounding box(es) deleted "
                       "across %3 image(s).")
            .arg(name, QString::number(counts.shapes), QString::number(counts.images)));
}

LabelEdits::Counts MainWindow::renameLabelInDataset(const QString &from, const QString &to)
{
    // refreshAfterLabelEdit() later replaces the canvas boxes with those of the dataset's record,
    // so this has to run before the dataset is edited.
    syncCurrentBoxes();
    LabelEditProgress progress(this, QStringLiteral("Renaming label \"%1\"...").arg(from));
    const LabelEdits::Counts counts = dataset.renameLabel(from, to, progress.function());
    progress.finish();
    showLabelEditOutcome(counts);
    if (counts.cancelled && !counts.partial)
        return counts;
    const QColor color = colorForLabel(from);
    // With car and dog, renaming car to auto gives auto, dog; stopped half-way it gives car, dog,
    // auto, with auto in car's colour. The loop must end right after append(), which can
    // reallocate the list and leave the loop's reference and iterators dangling.
    for (LabelDef &label : labels) {
        if (label.name == from) {
            // Stopped half-way, both names are in use: the renamed shapes keep the colour.
            if (counts.partial)
                labels.append({to, color});
            else
                label.name = to;
            break;
        }
    }
    // Renaming into an existing name merges the two; the one earlier in the list stays.
    LabelConfig::removeDuplicates(&labels);
    applyLabels();
    saveLabelConfig();
    // The canvas still holds boxes with the old name until this reloads them.
    refreshAfterLabelEdit();
    return counts;
}

LabelEdits::Counts MainWindow::removeLabelFromDataset(const QString &name)
{
    syncCurrentBoxes();
    LabelEditProgress progress(this, QStringLiteral("Removing label \"%1\"...").arg(name));
    const LabelEdits::Counts counts = dataset.removeLabel(name, progress.function());
    progress.finish();
    showLabelEditOutcome(counts);
    if (counts.cancelled && !counts.partial)
        return counts;
    // Stopped half-way, shapes with the label remain and so does the label.
    if (!counts.partial)
        labels.removeIf([&name](const LabelDef &label) { return label.name == name; });
    // Removing the only label leaves the list with the default one in the fallback colour.
    if (labels.isEmpty())
        labels.append({DefaultLabel, fallbackLabelColor()});
    applyLabels();
    saveLabelConfig();
    refreshAfterLabelEdit();
    return counts;
}

// Called before the early return of a cancelled edit, so the failed paths of such an edit are
// passed on too.
void MainWindow::showLabelEditOutcome(const LabelEdits::Counts &counts)
{
    showStoreReport({counts.changed, counts.failedPaths});
}

void MainWindow::refreshAfterLabelEdit()
{
    if (!dataset.hasShown() || !canvas)
        return;
    // Taken from the dataset's record, since the edit ran there and not on the canvas.
    canvas->setBoxes(dataset.shownRecord().boxes);
    refreshAnnotationsPanel();
    updateStatusLabel();
}

// The first entry with the name wins; an unknown name gets the fallback colour, so the result is
// usable without a check.
QColor MainWindow::colorForLabel(const QString &name) const
{
    for (const LabelDef &label : labels) {
        if (label.name == name)
            return label.color;
    }
    return fallbackLabelColor();
}

QPixmap MainWindow::labelSwatch(const QColor &color) const
{
    // A new pixmap has undefined content until fill() covers it.
    QPixmap swatch(16, 16);
    swatch.fill(color);
    return swatch;
}
