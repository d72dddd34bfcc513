#include "labels/labelsdialog.h"

#include "model/labelconfig.h"
#include "model/labelpalette.h"
#include "model/labelset.h"
#include "labels/labelrowdelegate.h"
#include "ui/plainbutton.h"

#include <QColorDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

LabelsDialog::LabelsDialog(const QList<LabelDef> &labels, QWidget *parent)
    : QDialog(parent), list(new QListWidget(this)), newLabelEdit(new QLineEdit(this))
{
    setWindowTitle(QStringLiteral("Manage Labels"));
    setModal(true);
    setMinimumSize(460, 420);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(16, 16, 16, 16);

    auto *help = new QLabel(QStringLiteral("<b>Labels</b>  (drag rows to reorder  |  double-click "
                                           "name to rename  |  click color swatch to change color"
                                           "  |  click X to delete)"),
        this);
    help->setTextFormat(Qt::RichText);
    help->setWordWrap(true);
    layout->addWidget(help);

    list->setObjectName(QStringLiteral("labelList"));
    list->setDragDropMode(QAbstractItemView::InternalMove);
    list->setDefaultDropAction(Qt::MoveAction);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setItemDelegate(new LabelRowDelegate(list));
    list->setSpacing(1);
    list->setMinimumHeight(260);
    list->viewport()->installEventFilter(this);
    for (const LabelDef &label : labels)
        appendRow(label);
    layout->addWidget(list);
    layout->addWidget(buildKeypointsRow());

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    layout->addWidget(buildEntryRow());
    layout->addWidget(buildButtonRow());
}

QWidget *LabelsDialog::buildEntryRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *deleteAllButton
        = plainButton(QStringLiteral("Delete All"), QStringLiteral("deleteAllButton"), row);
    deleteAllButton->setStyleSheet(QStringLiteral("color:#cc3333;font-weight:bold;"));
    connect(deleteAllButton, &QPushButton::clicked, this, &LabelsDialog::deleteAll);
    layout->addWidget(deleteAllButton);

    layout->addWidget(new QLabel(QStringLiteral("New label:"), row));

    // The field was created with the dialog as its parent, before this row existed; here it moves
    // into the row.
    newLabelEdit->setParent(row);
    newLabelEdit->setObjectName(QStringLiteral("newLabelEdit"));
    newLabelEdit->setPlaceholderText(QStringLiteral("Enter label name..."));
    connect(newLabelEdit, &QLineEdit::returnPressed, this, &LabelsDialog::onAddLabel);
    layout->addWidget(newLabelEdit, 1);

    auto *addButton = plainButton(QStringLiteral("+ Add"), QStringLiteral("addButton"), row);
    addButton->setStyleSheet(QStringLiteral("QPushButton{color:white;background:#2a7a2a;"
                                            "border-radius:4px;padding:4px 10px;}"));
    connect(addButton, &QPushButton::clicked, this, &LabelsDialog::onAddLabel);
    layout->addWidget(addButton);
    return row;
}

QWidget *LabelsDialog::buildKeypointsRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Keypoints:"), row));
    keypointsEdit = new QLineEdit(row);
    keypointsEdit->setObjectName(QStringLiteral("keypointsEdit"));
    keypointsEdit->setPlaceholderText(
        QStringLiteral("Keypoint names in click order, e.g. head, l_hand, r_hand"));
    keypointsEdit->setToolTip(
        QStringLiteral("The selected label's keypoint template: keypoint clicks take these names "
                       "in turn, and the pose export starts its slots from them."));
    keypointsEdit->setEnabled(false);
    // Every edit is kept at once, so that a change is never lost to a click on another row.
    connect(keypointsEdit, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (QListWidgetItem *item = list->currentItem())
            item->setData(LabelKeypointsRole, text.split(QLatin1Char(',')));
    });
    connect(list, &QListWidget::currentItemChanged, this, &LabelsDialog::showKeypoints);
    layout->addWidget(keypointsEdit, 1);
    return row;
}

void LabelsDialog::showKeypoints()
{
    const QListWidgetItem *item = list->currentItem();
    keypointsEdit->setEnabled(item != nullptr);
    keypointsEdit->setText(item
            ? LabelConfig::cleanTemplate(item->data(LabelKeypointsRole).toStringList())
                  .join(QStringLiteral(", "))
            : QString());
}

QWidget *LabelsDialog::buildButtonRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    auto *cancelButton = plainButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"), row);
    auto *okButton = plainButton(QStringLiteral("OK"), QStringLiteral("okButton"), row);
    cancelButton->setMinimumWidth(80);
    okButton->setMinimumWidth(80);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(cancelButton);
    layout->addWidget(okButton);
    return row;
}

void LabelsDialog::appendRow(const LabelDef &label)
{
    auto *item = new QListWidgetItem(list);
    item->setData(LabelColorRole, label.color);
    item->setData(LabelNameRole, label.name);
    item->setData(LabelKeypointsRole, label.keypoints);
    item->setData(LabelCategoryRole, label.categoryId);
    item->setData(LabelLockedRole, label.locked);
    // Not drop-enabled: a dragged row lands between rows, never onto one.
    item->setFlags(
        Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled);
}

QList<LabelDef> LabelsDialog::result() const
{
    QList<LabelDef> labels;
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem *item = list->item(row);
        const QString name = item->data(LabelNameRole).toString();
        if (!name.isEmpty())
            labels.append({name, item->data(LabelColorRole).value<QColor>(),
                item->data(LabelCategoryRole).toLongLong(),
                LabelConfig::cleanTemplate(item->data(LabelKeypointsRole).toStringList()),
                item->data(LabelLockedRole).toBool()});
    }
    return labels;
}

void LabelsDialog::onAddLabel()
{
    const QString name = LabelSet::normalizedName(newLabelEdit->text());
    if (name.isEmpty())
        return;
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->data(LabelNameRole).toString().compare(name, Qt::CaseInsensitive)
            == 0) {
            QMessageBox::warning(this, QStringLiteral("Duplicate"),
                QStringLiteral("Label '") + name + QStringLiteral("' already exists."));
            return;
        }
    }
    appendRow({name, labelPalette(list->count())});
    newLabelEdit->clear();
}

void LabelsDialog::deleteAll()
{
    if (list->count() == 0)
        return;
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Delete All Labels"));
    box.setIcon(QMessageBox::Warning);
    box.setText(QStringLiteral("Delete all labels from the list?\nExisting annotation files will "
                               "NOT be modified."));
    QPushButton *confirm
        = box.addButton(QStringLiteral("Delete All"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.exec();
    // Comparing the button pointer means that Cancel or Escape leaves the list as it was.
    if (box.clickedButton() == confirm)
        list->clear();
}

void LabelsDialog::chooseColor(QListWidgetItem *item)
{
    const QString name = item->data(LabelNameRole).toString();
    const QColor color = QColorDialog::getColor(item->data(LabelColorRole).value<QColor>(), this,
        QStringLiteral("Choose color for '") + name + QStringLiteral("'"));
    // Cancelling the colour dialog returns an invalid colour; the row then keeps the one it had.
    if (!color.isValid())
        return;
    item->setData(LabelColorRole, color);
    list->viewport()->update();
}

// Returning true keeps the event from the list, so a press on the swatch or the mark neither
// selects the row nor starts a drag.
bool LabelsDialog::eventFilter(QObject *watched, QEvent *event)
{
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool doubleClick = event->type() == QEvent::MouseButtonDblClick;
    if (watched != list->viewport() || !(press || doubleClick))
        return QDialog::eventFilter(watched, event);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint pos = mouse->position().toPoint();
    QListWidgetItem *item = list->itemAt(pos);
    if (mouse->button() != Qt::LeftButton || !item)
        return QDialog::eventFilter(watched, event);

    // The delegate's rectangle helpers read only option.rect, so nothing else needs filling in.
    // Both that rectangle and pos are in viewport coordinates. For a row at (0, 0) sized 300 by
    // 34, the swatch covers x 6 to 27 and the delete mark x 271 to 290.
    QStyleOptionViewItem option;
    option.rect = list->visualItemRect(item);
    const bool onSwatch = LabelRowDelegate::swatchRect(option).contains(pos);
    const bool onDelete = LabelRowDelegate::deleteRect(option).contains(pos);
    // The second press of a quick pair arrives as a double-click. Swallowing it over the mark
    // means that a double-click there deletes one row, not also the row that moved up into its
    // place.
    if (doubleClick) {
        if (!onSwatch && !onDelete)
            list->editItem(item);
        return true;
    }
    if (onSwatch) {
        chooseColor(item);
        return true;
    }
    if (onDelete) {
        // takeItem() only detaches the item and hands over ownership, so it has to be deleted
        // here.
        delete list->takeItem(list->row(item));
        return true;
    }
    // A press elsewhere on the row goes on to the list, which needs it for selecting and dragging.
    return false;
}
