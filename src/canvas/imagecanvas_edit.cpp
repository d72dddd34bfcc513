#include "canvas/imagecanvas.h"

#include "labels/labelmenu.h"
#include "model/shapekinds.h"

#include <QKeyEvent>

#include <algorithm>
#include <utility>

bool ImageCanvas::hasSelection() const
{
    return m_selectedIndex >= 0 && m_selectedIndex < m_boxes.size();
}

int ImageCanvas::hitTestBox(const QPointF &pos) const
{
    return CanvasGeometry::shapeAt(m_view, m_boxes, pos);
}

bool ImageCanvas::hitSelectedBox(const QPointF &pos) const
{
    double area = 0;
    return hasSelection()
        && CanvasGeometry::shapeUnder(m_view, m_boxes[m_selectedIndex], pos, &area);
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
    if (!m_wipPoints.isEmpty() || !hasSelection()) {
        showCursor(Qt::CrossCursor);
        return;
    }
    const BoxAnnotation &box = m_boxes[m_selectedIndex];
    const int handle = CanvasGeometry::handleAt(m_view, box, pos);
    if (CanvasGeometry::onRotationHandle(m_view, box, pos))
        showCursor(Qt::SizeAllCursor);
    else if (handle >= 0)
        showCursor(CanvasGeometry::handleCursor(box, handle));
    else if (hitSelectedBox(pos))
        showCursor(Qt::SizeAllCursor);
    else
        showCursor(Qt::CrossCursor);
}

void ImageCanvas::pressWithAllSelected(const QPointF &widgetPos, const QPointF &imagePos)
{
    if (hitTestBox(widgetPos) < 0) {
        m_allSelected = false;
        update();
        return;
    }
    emit aboutToChange();
    m_dragMode = DragMode::MoveAll;
    m_dragStart = imagePos;
    m_dragOrigPoints.clear();
    for (const BoxAnnotation &box : std::as_const(m_boxes))
        m_dragOrigPoints.append(box.points);
}

void ImageCanvas::pressOnSelection(
    const QPointF &widgetPos, const QPointF &imagePos, bool keypointTool)
{
    const int selected = m_selectedIndex;
    const BoxAnnotation &box = m_boxes[selected];
    if (!keypointTool && CanvasGeometry::onRotationHandle(m_view, box, widgetPos)) {
        beginEdit(DragMode::Rotate, imagePos);
        return;
    }
    const int handle = keypointTool ? -1 : CanvasGeometry::handleAt(m_view, box, widgetPos);
    if (handle >= 0) {
        m_dragHandle = handle;
        m_dragOrigRect = m_boxes[selected].pixelRect();
        beginEdit(DragMode::Resize, imagePos);
        return;
    }
    if (hitSelectedBox(widgetPos)) {
        emit aboutToChange();
        startMove(imagePos);
        return;
    }
    const int hit = keypointTool ? -1 : hitTestBox(widgetPos);
    if (hit < 0 || hit == selected) {
        deselect();
        m_dragMode = DragMode::None;
        update();
        return;
    }
    selectAndMove(hit, imagePos);
}

void ImageCanvas::beginEdit(DragMode mode, const QPointF &imagePos)
{
    emit aboutToChange();
    m_dragMode = mode;
    m_dragStart = imagePos;
    m_dragOrigShape = m_boxes[m_selectedIndex];
    m_moveUnannounced = false;
}

void ImageCanvas::startMove(const QPointF &imagePos)
{
    m_dragMode = DragMode::Move;
    m_dragStart = imagePos;
    m_dragOrigShape = m_boxes[m_selectedIndex];
    m_dragOrigPoints = m_dragOrigShape.points;
    m_moveUnannounced = false;
}

void ImageCanvas::selectAndMove(int index, const QPointF &imagePos)
{
    m_selectedIndex = index;
    m_allSelected = false;
    emit selectionChanged(index);
    if (!hasSelection())
        return;
    startMove(imagePos);
    m_moveUnannounced = true;
    showCursor(Qt::SizeAllCursor);
    update();
}

void ImageCanvas::rightPress(const QPointF &widgetPos)
{
    const int hit = hitTestBox(widgetPos);
    if (hit < 0 || m_labelNames.isEmpty()) {
        startPan(widgetPos);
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
    const std::optional<QString> chosen
        = execLabelMenu(this, m_labelNames, m_boxes[index].label, mapToGlobal(widgetPos.toPoint()));
    if (chosen)
        emit labelChangeRequested(index, *chosen);
}

void ImageCanvas::dragEdit(const QPointF &imagePos)
{
    const QPointF delta = imagePos - m_dragStart;
    switch (m_dragMode) {
    case DragMode::MoveAll:
        dragMoveAll(delta);
        break;
    case DragMode::Move:
        dragMove(delta);
        break;
    case DragMode::Resize:
        if (hasSelection()) {
            CanvasGeometry::resize(
                m_boxes[m_selectedIndex], m_dragHandle, m_dragOrigRect, imagePos, m_view);
            if (ShapeKinds::of(m_boxes[m_selectedIndex].type).wholePixels())
                emitDrawingCoords();
        }
        break;
    case DragMode::Rotate:
        if (hasSelection())
            CanvasGeometry::rotate(m_boxes[m_selectedIndex], imagePos);
        break;
    case DragMode::None:
    case DragMode::Pan:
    case DragMode::Create:
    case DragMode::PlacePoints:
    case DragMode::CreateLine:
        break;
    }
    update();
}

// m_dragOrigPoints holds every shape's points one after the other; if the shapes were
// replaced meanwhile the counts no longer match and nothing moves.
void ImageCanvas::dragMoveAll(const QPointF &delta)
{
    qsizetype total = 0;
    for (const BoxAnnotation &box : std::as_const(m_boxes))
        total += box.points.size();
    if (!m_allSelected || total != m_dragOrigPoints.size())
        return;
    qsizetype k = 0;
    for (BoxAnnotation &box : m_boxes) {
        const int positions = ShapeKinds::positionCount(box);
        for (int i = 0; i < box.points.size(); ++i, ++k) {
            if (i < positions)
                box.points[i] = m_dragOrigPoints[k] + delta;
        }
    }
}

void ImageCanvas::dragMove(const QPointF &delta)
{
    if (!hasSelection())
        return;
    if (m_moveUnannounced && !delta.isNull()) {
        m_moveUnannounced = false;
        emit aboutToChange();
        if (!hasSelection())
            return;
    }
    CanvasGeometry::moveTo(m_boxes[m_selectedIndex], m_dragOrigPoints, delta);
}

// A box edit that would leave a box of at least 4 x 4 pixels smaller is refused: the box
// returns to its state before the drag, which the aboutToChange() snapshot also holds, so
// what is shown stays what is saved.
void ImageCanvas::finishEdit(DragMode finished)
{
    m_dragMode = DragMode::None;
    const bool unannounced = std::exchange(m_moveUnannounced, false);
    if (finished == DragMode::MoveAll || !hasSelection()) {
        emit boxesChanged();
        update();
        return;
    }
    BoxAnnotation edited = m_boxes[m_selectedIndex];
    if (ShapeKinds::of(edited.type).wholePixels() && CanvasGeometry::snapBox(edited, m_view)) {
        BoxAnnotation before = m_dragOrigShape;
        if (!CanvasGeometry::snapBox(before, m_view)) {
            m_boxes[m_selectedIndex] = m_dragOrigShape;
            clearDrawingCoords();
            update();
            return;
        }
    }
    // A click that only selected a box with fractional corners still snaps them to whole
    // pixels: that change needs its undo snapshot too.
    if (unannounced && edited != m_boxes[m_selectedIndex])
        emit aboutToChange();
    if (hasSelection())
        m_boxes[m_selectedIndex] = edited;
    if (finished == DragMode::Resize)
        clearDrawingCoords();
    emit boxesChanged();
    update();
}

bool ImageCanvas::nudgeSelected(const QPointF &step)
{
    if (!hasSelection() || m_allSelected)
        return false;
    emit aboutToChange();
    if (!hasSelection())
        return true;
    BoxAnnotation &box = m_boxes[m_selectedIndex];
    const qsizetype count = ShapeKinds::positionCount(box);
    for (qsizetype i = 0; i < count; ++i)
        box.points[i] += step;
    emit boxesChanged();
    update();
    return true;
}

bool ImageCanvas::editKeyPress(QKeyEvent *event)
{
    const double step = event->modifiers().testFlag(Qt::ShiftModifier) ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_Left:
        return nudgeSelected(QPointF(-step, 0));
    case Qt::Key_Right:
        return nudgeSelected(QPointF(step, 0));
    case Qt::Key_Up:
        return nudgeSelected(QPointF(0, -step));
    case Qt::Key_Down:
        return nudgeSelected(QPointF(0, step));
    case Qt::Key_Escape:
        if (m_selectedIndex >= 0 || m_allSelected) {
            deselect();
            update();
        }
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        deleteSelected();
        return true;
    default:
        return false;
    }
}
