#include "mainwindow/annotationspanel.h"

#include "ui/labelmenu.h"
#include "mainwindow/imagelistdelegate.h"
#include "model/shapekinds.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

// What a row keeps of its shape besides its text.
constexpr int kLabelRole = Qt::UserRole;
constexpr int kOccludableRole = Qt::UserRole + 1;
constexpr int kOccludedRole = Qt::UserRole + 2;
// A row's flags, one bit per ShapeFlag.
constexpr int kFlagsRole = Qt::UserRole + 3;

int flagBits(const BoxAnnotation &box)
{
    int bits = 0;
    for (const ShapeFlag f : kShapeFlags)
        bits |= box.flag(f) ? 1 << int(f) : 0;
    return bits;
}

// The flags set, for the tooltip: "Difficult, Occluded"; empty with none.
QString flagList(const BoxAnnotation &box)
{
    QStringList names;
    for (const ShapeFlag f : kShapeFlags) {
        if (box.flag(f))
            names.append(shapeFlagTitle(f));
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

AnnotationsPanel::AnnotationsPanel(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(4);
    auto *header = new QLabel(QStringLiteral("Annotations"), this);
    QFont headerFont = header->font();
    headerFont.setWeight(QFont::Bold);
    header->setFont(headerFont);
    layout->addWidget(header);

    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("annotationsList"));
    list->setAlternatingRowColors(true);
    list->setMouseTracking(true);
    list->viewport()->setMouseTracking(true);
    delegate = new ImageListDelegate(list);
    list->setItemDelegate(delegate);
    connect(
        delegate, &ImageListDelegate::removeRequested, this, &AnnotationsPanel::deleteRequested);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, &AnnotationsPanel::onContextMenu);
    connect(list, &QListWidget::currentRowChanged, this, &AnnotationsPanel::onRowChanged);
    list->viewport()->installEventFilter(this);
    layout->addWidget(list);

    // Two to a row, so that the pane keeps its narrow minimum width.
    auto *flagGrid = new QGridLayout;
    flagGrid->setContentsMargins(0, 0, 0, 4);
    for (const ShapeFlag f : kShapeFlags) {
        auto *box = new QCheckBox(shapeFlagTitle(f), this);
        box->setObjectName(shapeFlagTitle(f).toLower() + QStringLiteral("Flag"));
        box->setEnabled(false);
        connect(box, &QCheckBox::toggled, this, [this, f](bool on) {
            if (!updating && list->currentRow() >= 0)
                emit flagChangeRequested(list->currentRow(), f, on);
        });
        flagGrid->addWidget(box, int(flagBoxes.size()) / 2, int(flagBoxes.size()) % 2);
        flagBoxes.append(box);
    }
    layout->addLayout(flagGrid);
    setMinimumWidth(180);
}

void AnnotationsPanel::setBoxes(const QList<BoxAnnotation> &boxes)
{
    updating = true;
    list->clear();
    QStringList labels;
    labels.reserve(boxes.size());
    for (const BoxAnnotation &box : boxes)
        labels.append(rowText(box));
    // One insertion for all rows: the pane is rebuilt after every edit.
    list->addItems(labels);
    for (int i = 0; i < boxes.size(); ++i) {
        list->item(i)->setData(kLabelRole, boxes[i].label);
        list->item(i)->setData(kOccludableRole, ShapeKinds::of(boxes[i].type).namedPoint);
        list->item(i)->setData(kOccludedRole, !boxes[i].visible);
        const QRect r = boxes[i].boundsRect();
        QString tip = QStringLiteral("x:%1 y:%2  w:%3 h:%4")
                          .arg(r.left())
                          .arg(r.top())
                          .arg(r.width())
                          .arg(r.height());
        const QString flags = flagList(boxes[i]);
        if (!flags.isEmpty())
            tip += QLatin1Char('\n') + flags;
        list->item(i)->setToolTip(tip);
        list->item(i)->setData(kFlagsRole, flagBits(boxes[i]));
    }
    showFlagsOf(list->currentRow());
    updating = false;
}

void AnnotationsPanel::setSelectedIndex(int index)
{
    updating = true;
    if (index >= 0 && index < list->count()) {
        list->setCurrentRow(index);
    } else {
        list->clearSelection();
        // Without a current row, a later click on the row that was current still reports.
        list->setCurrentRow(-1);
    }
    showFlagsOf(list->currentRow());
    updating = false;
}

void AnnotationsPanel::setLabelNames(const QList<QString> &names)
{
    labelNames = names;
}

QString AnnotationsPanel::rowText(const BoxAnnotation &box)
{
    const QString kind = ShapeKinds::of(box.type).paneName;
    const bool occluded = ShapeKinds::of(box.type).namedPoint && !box.visible;
    return QStringLiteral("%1  (%2)")
        .arg(box.label, occluded ? kind + QStringLiteral(", occluded") : kind);
}

// A keypoint's menu also marks it occluded, so it opens even when no label names are known.
void AnnotationsPanel::onContextMenu(const QPoint &pos)
{
    const QListWidgetItem *item = list->itemAt(pos);
    const bool occludable = item && item->data(kOccludableRole).toBool();
    if (!item || (labelNames.isEmpty() && !occludable))
        return;
    const int row = list->row(item);
    const QString current = item->data(kLabelRole).toString();

    QAction occluded(QStringLiteral("Occluded"));
    occluded.setObjectName(QStringLiteral("occludedAction"));
    occluded.setCheckable(true);
    occluded.setChecked(item->data(kOccludedRole).toBool());
    bool toggle = false;
    connect(&occluded, &QAction::triggered, this, [&toggle] { toggle = true; });
    const std::optional<QString> chosen
        = execLabelMenu(this, labelNames, current, list->viewport()->mapToGlobal(pos),
            occludable ? QList<QAction *> {&occluded} : QList<QAction *> {});
    // Emitted after the menu has closed: the receiver rebuilds the rows.
    if (toggle)
        emit occludedToggleRequested(row);
    if (chosen)
        emit labelChangeRequested(row, *chosen);
}

void AnnotationsPanel::onRowChanged(int row)
{
    const bool wasUpdating = updating;
    updating = true;
    showFlagsOf(row);
    updating = wasUpdating;
    if (!updating)
        emit selectionRequested(row);
}

void AnnotationsPanel::showFlagsOf(int row)
{
    const QListWidgetItem *item = row >= 0 ? list->item(row) : nullptr;
    const int bits = item ? item->data(kFlagsRole).toInt() : 0;
    for (const ShapeFlag f : kShapeFlags) {
        QCheckBox *box = flagBoxes[int(f)];
        box->setEnabled(item != nullptr);
        box->setChecked(bits & (1 << int(f)));
    }
}

bool AnnotationsPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != list->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Leave:
        // An invalid index makes the delegate forget its hovered row.
        delegate->handleMouseMove(QPoint(-1, -1), QModelIndex(), QRect());
        list->viewport()->update();
        break;
    case QEvent::MouseMove: {
        const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        const QModelIndex index = list->indexAt(pos);
        const QRect rect = index.isValid() ? list->visualRect(index) : QRect();
        // Repaints only when the hovered button changed, not on each mouse move.
        if (delegate->handleMouseMove(pos, index, rect))
            list->viewport()->update();
        break;
    }
    case QEvent::MouseButtonPress: {
        const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        const QModelIndex index = list->indexAt(pos);
        // Returning true keeps the press from the list, so a click on the remove button does not
        // also select the row.
        if (index.isValid() && delegate->handleMousePress(pos, index, list->visualRect(index)))
            return true;
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
