/*
 * Lets the user set, class by class, the keypoint order of a YOLO pose export, in three columns:
 * the classes, the slots of the selected class, and the names that can be added. The slot list is
 * a working copy for one class; buttons and drags change that widget alone. saveCurrentKpOrder
 * copies it into m_order under m_editedClass, which happens when another class is selected and
 * when the dialog is accepted. Until then m_order lags behind what is on screen.
 */
#include "exchange/ui/yoloposeexportdialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

// m_classes and m_order are filled before buildUI, because its last step selects the first class
// and so at once shows that class's order out of m_order.
YoloPoseExportDialog::YoloPoseExportDialog(
    const QList<ImageAnnotations> &images, const QList<LabelDef> &labels, QWidget *parent)
    : QDialog(parent)
{
    m_classes = ExportImport::poseClasses(images);
    const QStringList keypointNames = ExportImport::poseKeypointNames(images);
    m_order = ExportImport::defaultKeypointOrder(images, labels);
    buildUI(m_classes, keypointNames);
}

void YoloPoseExportDialog::buildUI(const QStringList &classes, const QStringList &keypointNames)
{
    setWindowTitle(QStringLiteral("Export YOLO Pose \u2014 Configure Keypoint Order"));
    setMinimumSize(700, 500);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    auto *intro = new QLabel(
        QStringLiteral("Each detection class (bounding box label) needs an ordered list of its "
                       "keypoints.\nThe order defines slot indices 0,1,2,... in the YOLO pose "
                       "label file.\nKeypoints not present in an image will be exported as 0 0 "
                       "0 (invisible)."),
        this);
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("color:#888;font-size:12px;"));
    layout->addWidget(intro);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(buildClassGroup(classes), 1);
    row->addWidget(buildSlotGroup(), 2);
    row->addWidget(buildKeypointGroup(keypointNames), 1);
    layout->addLayout(row, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &YoloPoseExportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &YoloPoseExportDialog::reject);
    layout->addWidget(buttons);

    // Done last: the change of row calls onClassSelected, which clears and fills m_slotList, so
    // that list has to exist by now. Without classes nothing is selected, m_editedClass stays
    // empty and saving does nothing.
    if (!classes.isEmpty())
        m_classList->setCurrentRow(0);
}

QWidget *YoloPoseExportDialog::buildClassGroup(const QStringList &classes)
{
    auto *group = new QGroupBox(QStringLiteral("Detection Classes (BBoxes)"), this);
    auto *layout = new QVBoxLayout(group);
    m_classList = new QListWidget(group);
    m_classList->setObjectName(QStringLiteral("classList"));
    m_classList->addItems(classes);
    connect(m_classList, &QListWidget::currentTextChanged, this,
        &YoloPoseExportDialog::onClassSelected);
    layout->addWidget(m_classList);
    return group;
}

QWidget *YoloPoseExportDialog::buildSlotGroup()
{
    auto *group = new QGroupBox(QStringLiteral("Keypoint Order for Selected Class"), this);
    auto *layout = new QVBoxLayout(group);
    auto *hint = new QLabel(
        QStringLiteral("Slot 0 is first, slot N-1 is last. Drag or use buttons to reorder."),
        group);
    // Wrapped, so that the hint neither clips nor widens its column past its stretch share.
    hint->setWordWrap(true);
    layout->addWidget(hint);
    m_slotList = new QListWidget(group);
    m_slotList->setObjectName(QStringLiteral("slotList"));
    // A drag moves the item inside the widget and calls no slot of this dialog; the new order
    // counts once saveCurrentKpOrder reads the items back.
    m_slotList->setDragDropMode(QAbstractItemView::InternalMove);
    layout->addWidget(m_slotList);

    auto *buttons = new QHBoxLayout;
    const auto addButton
        = [&](const QString &text, const QString &name, void (YoloPoseExportDialog::*slot)()) {
              auto *button = new QPushButton(text, group);
              button->setObjectName(name);
              connect(button, &QPushButton::clicked, this, slot);
              buttons->addWidget(button);
          };
    addButton(
        QStringLiteral("\u25B2 Up"), QStringLiteral("upButton"), &YoloPoseExportDialog::onKpUp);
    addButton(QStringLiteral("\u25BC Down"), QStringLiteral("downButton"),
        &YoloPoseExportDialog::onKpDown);
    addButton(QStringLiteral("Remove"), QStringLiteral("removeButton"),
        &YoloPoseExportDialog::onKpRemove);
    layout->addLayout(buttons);
    return group;
}

QWidget *YoloPoseExportDialog::buildKeypointGroup(const QStringList &keypointNames)
{
    auto *group = new QGroupBox(QStringLiteral("Available Keypoint Labels"), this);
    auto *layout = new QVBoxLayout(group);
    auto *hint = new QLabel(QStringLiteral("Double-click or Add\u2192 to append to order:"), group);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    m_keypointList = new QListWidget(group);
    m_keypointList->setObjectName(QStringLiteral("keypointList"));
    m_keypointList->addItems(keypointNames);
    // The double click and the button below share onKpAdd: Qt drops a signal's argument when the
    // slot takes none.
    connect(m_keypointList, &QListWidget::itemDoubleClicked, this, &YoloPoseExportDialog::onKpAdd);
    layout->addWidget(m_keypointList);
    auto *add = new QPushButton(QStringLiteral("\u2190 Add to Order"), group);
    add->setObjectName(QStringLiteral("addButton"));
    connect(add, &QPushButton::clicked, this, &YoloPoseExportDialog::onKpAdd);
    layout->addWidget(add);
    return group;
}

// An empty m_editedClass means that the slot list belongs to no class, so nothing is stored. A
// list the user has emptied is stored as it is and leaves the class without slots.
void YoloPoseExportDialog::saveCurrentKpOrder()
{
    if (m_editedClass.isEmpty())
        return;
    QList<QString> names;
    for (int i = 0; i < m_slotList->count(); ++i)
        names.append(m_slotList->item(i)->text());
    m_order.insert(m_editedClass, names);
}

void YoloPoseExportDialog::onClassSelected()
{
    // Saved before m_editedClass changes: the slot list still shows the class being left. Going
    // from "cat" to "dog", the other order would store the slots of "cat" under "dog".
    saveCurrentKpOrder();
    QListWidgetItem *current = m_classList->currentItem();
    m_editedClass = current ? current->text() : QString();
    m_slotList->clear();
    if (m_editedClass.isEmpty())
        return;
    // operator[] creates the empty entry for a class that has none yet.
    m_slotList->addItems(m_order[m_editedClass]);
}

void YoloPoseExportDialog::onKpUp()
{
    const int row = m_slotList->currentRow();
    if (row < 1)
        return;
    // takeItem hands the item over without deleting it and insertItem gives it back to the list.
    // With A, B, C and row 2, taking C leaves A, B, and inserting at 1 gives A, C, B.
    m_slotList->insertItem(row - 1, m_slotList->takeItem(row));
    // Selects the moved item again, so that repeated clicks carry the same keypoint further.
    m_slotList->setCurrentRow(row - 1);
}

void YoloPoseExportDialog::onKpDown()
{
    const int row = m_slotList->currentRow();
    if (row < 0 || row >= m_slotList->count() - 1)
        return;
    // Taking the item shifts the later ones up by one, so row + 1 is the place after the old
    // neighbour: A, B, C with row 0 becomes B, C and then B, A, C.
    m_slotList->insertItem(row + 1, m_slotList->takeItem(row));
    m_slotList->setCurrentRow(row + 1);
}

void YoloPoseExportDialog::onKpRemove()
{
    const int row = m_slotList->currentRow();
    // takeItem ends the list's ownership, so the item has to be deleted here. The name stays among
    // the available ones and can be added again.
    if (row >= 0)
        delete m_slotList->takeItem(row);
}

void YoloPoseExportDialog::onKpAdd()
{
    const QListWidgetItem *item = m_keypointList->currentItem();
    if (!item)
        return;
    // A name takes one slot per class at most, so adding it again does nothing. Case counts:
    // "Nose" and "nose" are two names.
    if (!m_slotList->findItems(item->text(), Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
        return;
    m_slotList->addItem(item->text());
}

void YoloPoseExportDialog::accept()
{
    // The class on screen has not been left yet, so its edits are still in the widget alone;
    // without this call they would be missing from m_order.
    saveCurrentKpOrder();
    if (m_classes.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("No Classes"),
            QStringLiteral("No bounding box annotations found.\nLoad images with bbox "
                           "annotations first."));
        // Returning without QDialog::accept keeps the dialog open.
        return;
    }
    QDialog::accept();
}
