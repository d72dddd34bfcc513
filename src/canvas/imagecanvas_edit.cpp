/*
 * Decides which shapes the pointer can reach, and carries out single-shape edits and the
 * right-button menu. Hit tests filter shapes by their hidden and locked state, and the cursor
 * follows the selection. A right press either starts a pan or selects the shape and opens its
 * menu, whose picks go through the toggles. Those all end in editShape(), which announces the
 * change before and after making it.
 */
#include "canvas/imagecanvas.h"

#include "canvas/tools/pantool.h"
#include "ui/labelmenu.h"
#include "model/shapekinds.h"

#include <QAction>

#include <memory>
#include <optional>
#include <vector>

bool ImageCanvas::hasSelection() const
{
    // The upper bound also counts: with 3 shapes left, a stored index of 3 means no selection, so
    // callers may index m_boxes after a true result.
    return m_selectedIndex >= 0 && m_selectedIndex < m_boxes.size();
}

int ImageCanvas::hitTestBox(const QPointF &pos, bool withLocked) const
{
    // Hidden shapes are passed over in every case, locked ones unless withLocked is set, so a
    // click can reach a shape lying beneath them.
    return CanvasGeometry::shapeAt(m_view, m_boxes, pos,
        [&](int i) { return isShapeHidden(i) || (!withLocked && isShapeLocked(i)); });
}

// Tests the selected shape alone, so it can be hit even where another shape covers it.
bool ImageCanvas::hitSelectedBox(const QPointF &pos) const
{
    double area = 0;
    return hasSelection() && !isShapeLocked(m_selectedIndex) && !isShapeHidden(m_selectedIndex)
        && CanvasGeometry::shapeUnder(m_view, m_boxes[m_selectedIndex], pos, &area);
}

bool ImageCanvas::isShapeHidden(int index) const
{
    return !m_hiddenLabels.isEmpty() && m_hiddenLabels.contains(m_boxes[index].label);
}

bool ImageCanvas::isShapeLocked(int index) const
{
    const BoxAnnotation &shape = m_boxes[index];
    // A shape is locked by its own flag or through its label; clearing the flag leaves a lock by
    // label in force. The index must be valid.
    return shape.locked || (!m_lockedLabels.isEmpty() && m_lockedLabels.contains(shape.label));
}

// The cached layers are keyed on the shapes and the view, not on which are shown or faint.
void ImageCanvas::setHiddenLabels(const QSet<QString> &labels)
{
    if (labels == m_hiddenLabels)
        return;
    m_hiddenLabels = labels;
    // Runs after the new set is stored, because isShapeHidden() reads m_hiddenLabels.
    if (hasSelection() && isShapeHidden(m_selectedIndex))
        deselect();
    m_layers = ShapeLayers();
    update();
}

void ImageCanvas::setFocusLabel(const QString &label)
{
    if (label == m_focusLabel)
        return;
    m_focusLabel = label;
    // Neither the layer key nor the shapes changed, so update() alone would show the old pixels
    // again.
    m_layers = ShapeLayers();
    update();
}

void ImageCanvas::setLockedLabels(const QSet<QString> &labels)
{
    m_lockedLabels = labels;
}

void ImageCanvas::showCursor(Qt::CursorShape shape)
{
    if (cursor().shape() != shape)
        setCursor(shape);
}

void ImageCanvas::updateCursor(const QPointF &pos)
{
    if (m_spaceHeld) {
        showCursor(Qt::OpenHandCursor);
        return;
    }
    // While points are being placed the cross stays, even over the selected shape's handles.
    if (!wipPoints().isEmpty() || !hasSelection()) {
        showCursor(Qt::CrossCursor);
        return;
    }
    const BoxAnnotation &box = m_boxes[m_selectedIndex];
    const int handle = CanvasGeometry::handleAt(m_view, box, pos);
    // Tested from the most specific target to the least: the rotation handle wins over an
    // overlapping handle, and both win over the shape's body.
    if (CanvasGeometry::onRotationHandle(m_view, box, pos))
        showCursor(Qt::SizeAllCursor);
    else if (handle >= 0)
        showCursor(CanvasGeometry::handleCursor(box, handle));
    else if (hitSelectedBox(pos))
        showCursor(Qt::SizeAllCursor);
    else
        showCursor(Qt::CrossCursor);
}

bool ImageCanvas::editShape(int index, const std::function<void(BoxAnnotation &)> &edit)
{
    if (index < 0 || index >= m_boxes.size() || isShapeDragInProgress())
        return false;
    emit aboutToChange();
    // Slots of aboutToChange may shorten the list before control returns, so the index is checked
    // again. In that case false is returned and boxesChanged is not emitted.
    if (index >= m_boxes.size())
        return false;
    edit(m_boxes[index]);
    emit boxesChanged();
    update();
    return true;
}

bool ImageCanvas::toggleOccluded(int index)
{
    // The type is read before editShape() can check the index, hence the check here.
    if (index < 0 || index >= m_boxes.size() || !ShapeKinds::of(m_boxes[index].type).namedPoint)
        return false;
    return editShape(index, [](BoxAnnotation &box) { box.visible = !box.visible; });
}

bool ImageCanvas::toggleFlag(int index, ShapeFlag flag)
{
    return editShape(index, [flag](BoxAnnotation &box) { box.setFlag(flag, !box.flag(flag)); });
}

bool ImageCanvas::toggleLocked(int index)
{
    return editShape(index, [](BoxAnnotation &box) { box.locked = !box.locked; });
}

// A keypoint's menu also marks it occluded, so it opens even when no label names are known.
// A locked shape's menu opens too: it is where the shape is unlocked.
void ImageCanvas::rightPress(const QPointF &widgetPos)
{
    const int hit = hitTestBox(widgetPos, true);
    const bool keyPoint = hit >= 0 && ShapeKinds::of(m_boxes[hit].type).namedPoint;
    // With no label names, a press on a box pans, while one on a keypoint opens the menu.
    if (hit < 0 || (m_labelNames.isEmpty() && !keyPoint)) {
        m_panTool->press(widgetPos, widgetToImage(widgetPos));
        return;
    }
    if (hit != m_selectedIndex) {
        m_selectedIndex = hit;
        m_allSelected = false;
        emit selectionChanged(hit);
        update();
    }
    showLabelMenu(hit, widgetPos);
}

void ImageCanvas::showLabelMenu(int index, const QPointF &widgetPos)
{
    if (index < 0 || index >= m_boxes.size())
        return;
    const BoxAnnotation &shape = m_boxes[index];
    const bool keyPoint = ShapeKinds::of(shape.type).namedPoint;
    // The shape's flags as the annotations pane names them. A keypoint's "Occluded" is its
    // visibility instead: two entries of that name would leave the user guessing.
    std::vector<std::unique_ptr<QAction>> actions;
    // Borrowed pointers; the vector above owns the actions and keeps them alive until the function
    // returns.
    QList<QAction *> extra;
    std::optional<ShapeFlag> flagPicked;
    bool visibilityPicked = false;
    for (const ShapeFlag f : kShapeFlags) {
        const bool visibility = keyPoint && f == ShapeFlag::Occluded;
        auto action = std::make_unique<QAction>(shapeFlagTitle(f));
        action->setObjectName(visibility
                ? QStringLiteral("occludedAction")
                : shapeFlagTitle(f).toLower() + QStringLiteral("FlagAction"));
        action->setCheckable(true);
        // Inverted for a keypoint: visible == false shows as a ticked "Occluded". setChecked()
        // does not emit triggered, so this records no pick.
        action->setChecked(visibility ? !shape.visible : shape.flag(f));
        // f and visibility are copied because they end with each loop pass, while the picks are
        // captured by reference and outlive the menu.
        connect(action.get(), &QAction::triggered, this, [&, f, visibility] {
            if (visibility)
                visibilityPicked = true;
            else
                flagPicked = f;
        });
        extra.append(action.get());
        actions.push_back(std::move(action));
    }
    bool lockPicked = false;
    auto lock = std::make_unique<QAction>(QStringLiteral("Locked"));
    lock->setObjectName(QStringLiteral("lockedAction"));
    lock->setCheckable(true);
    lock->setChecked(shape.locked);
    connect(lock.get(), &QAction::triggered, this, [&] { lockPicked = true; });
    extra.append(lock.get());
    actions.push_back(std::move(lock));
    const std::optional<QString> chosen
        = execLabelMenu(this, m_labelNames, shape.label, mapToGlobal(widgetPos.toPoint()), extra);
    // Carried out once the menu has closed, as the label change is.
    if (visibilityPicked)
        toggleOccluded(index);
    if (flagPicked)
        toggleFlag(index, *flagPicked);
    if (lockPicked)
        toggleLocked(index);
    // Only a request: the label is not changed here, and nothing is emitted when no label was
    // chosen.
    if (chosen)
        emit labelChangeRequested(index, *chosen);
}
