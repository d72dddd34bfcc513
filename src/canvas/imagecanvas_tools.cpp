#include "canvas/imagecanvas.h"

#include "model/shapekinds.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>
#include <utility>

namespace {

// Presses and moves work on whole widget pixels, so that hit tolerances are exact screen
// pixels; std::round takes halves away from zero.
QPointF roundedPosition(const QMouseEvent *event)
{
    const QPointF p = event->position();
    return QPointF(std::round(p.x()), std::round(p.y()));
}

BoxAnnotation newShape(const QString &label, ShapeType type, const QList<QPointF> &points)
{
    BoxAnnotation shape;
    shape.label = label;
    shape.type = type;
    shape.points = points;
    return shape;
}

} // namespace

void ImageCanvas::mousePressEvent(QMouseEvent *event)
{
    // A second button pressed during a drag would start another gesture over a shape that
    // is still half made or half moved.
    if (m_pixmap.isNull() || (m_dragMode != DragMode::None && m_dragMode != DragMode::PlacePoints))
        return;
    setFocus(Qt::MouseFocusReason);
    const QPointF pos = roundedPosition(event);
    const QPointF p = widgetToImage(pos);
    if (event->button() == Qt::RightButton) {
        rightPress(pos);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (m_spaceHeld)
        startPan(pos);
    else if (m_allSelected)
        pressWithAllSelected(pos, p);
    else
        pressWithTool(pos, p);
}

void ImageCanvas::pressWithTool(const QPointF &widgetPos, const QPointF &imagePos)
{
    const DrawGesture gesture = ShapeKinds::of(m_currentShape).gesture;
    if (gesture == DrawGesture::Clicks) {
        placePoint(imagePos);
        return;
    }
    const bool keypointTool = gesture == DrawGesture::Click;
    if (hasSelection()) {
        pressOnSelection(widgetPos, imagePos, keypointTool);
        return;
    }
    const int hit = hitTestBox(widgetPos);
    if (hit >= 0)
        selectAndMove(hit, imagePos);
    else if (keypointTool)
        createKeyPoint(imagePos);
    else if (m_currentShape == ShapeType::Line)
        startLine(imagePos);
    else
        startCreate(imagePos);
}

void ImageCanvas::startCreate(const QPointF &imagePos)
{
    emit aboutToChange();
    m_dragMode = DragMode::Create;
    m_dragStart = m_view.clampPoint(imagePos);
    const QList<QPointF> points
        = ShapeKinds::draggedPoints(m_currentShape, m_dragStart, m_dragStart, 0);
    m_boxes.append(newShape(m_currentLabel, m_currentShape, points));
    m_selectedIndex = m_boxes.size() - 1;
    m_drawnIndex = m_selectedIndex;
    update();
}

void ImageCanvas::startLine(const QPointF &imagePos)
{
    emit aboutToChange();
    m_dragMode = DragMode::CreateLine;
    m_dragStart = m_view.clampPoint(imagePos);
    m_boxes.append(newShape(m_currentLabel, ShapeType::Line,
        ShapeKinds::draggedPoints(ShapeType::Line, m_dragStart, m_dragStart, 0)));
    m_selectedIndex = m_boxes.size() - 1;
    m_drawnIndex = m_selectedIndex;
    update();
}

void ImageCanvas::createKeyPoint(const QPointF &imagePos)
{
    emit aboutToChange();
    m_boxes.append(newShape(m_currentLabel, ShapeType::KeyPoint, {m_view.clampPoint(imagePos)}));
    m_selectedIndex = m_boxes.size() - 1;
    emit selectionChanged(m_selectedIndex);
    emit boxesChanged();
    update();
}

void ImageCanvas::placePoint(const QPointF &imagePos)
{
    if (m_selectedIndex >= 0) {
        deselect();
        update();
    }
    emit aboutToChange();
    m_dragMode = DragMode::PlacePoints;
    m_wipPoints.append(m_view.clampPoint(imagePos));
    const ShapeKind &kind = ShapeKinds::of(m_currentShape);
    if (!kind.closedByUser() && m_wipPoints.size() == kind.maxPoints)
        finaliseWip();
    update();
}

// Once Escape or Delete took the selection away the drag no longer changes the shape.
bool ImageCanvas::drawingShapeSelected() const
{
    return hasSelection() && m_selectedIndex == m_drawnIndex;
}

void ImageCanvas::dragCreate(const QPointF &imagePos)
{
    if (!drawingShapeSelected()) {
        update();
        return;
    }
    BoxAnnotation &shape = m_boxes[m_selectedIndex];
    shape.points = ShapeKinds::draggedPoints(
        shape.type, m_dragStart, m_view.clampPoint(imagePos), shape.angle);
    emitDrawingCoords();
    update();
}

// A shape below its minimum size is removed again, which leaves the list exactly as the
// aboutToChange() snapshot of the press saw it, so nothing is reported as changed. A shape
// whose selection Escape took away during the drag is finished the same way: kept as
// drawn so far it could be a box with its far corner before its near one.
void ImageCanvas::finishCreate()
{
    m_dragMode = DragMode::None;
    const int index = std::exchange(m_drawnIndex, -1);
    if (index < 0 || index >= m_boxes.size()) {
        emit boxesChanged();
        update();
        return;
    }
    const bool selected = m_selectedIndex == index;
    if (CanvasGeometry::belowMinimumSize(m_boxes[index], m_view)) {
        m_boxes.removeAt(index);
        if (selected)
            deselect();
        clearDrawingCoords();
        update();
        return;
    }
    if (selected)
        emit selectionChanged(index);
    clearDrawingCoords();
    emit boxesChanged();
    update();
}

void ImageCanvas::finaliseWip()
{
    if (m_wipPoints.isEmpty())
        return;
    const ShapeKind &kind = ShapeKinds::of(m_currentShape);
    const int count = m_wipPoints.size();
    const bool complete = kind.gesture == DrawGesture::Clicks && count >= kind.minPoints
        && (kind.maxPoints < 0 || count <= kind.maxPoints);
    const QList<QPointF> points = m_wipPoints;
    m_wipPoints.clear();
    m_dragMode = DragMode::None;
    if (complete) {
        m_boxes.append(newShape(m_currentLabel, m_currentShape, points));
        m_selectedIndex = m_boxes.size() - 1;
        m_allSelected = false;
        emit selectionChanged(m_selectedIndex);
        emit boxesChanged();
    }
    update();
}

void ImageCanvas::cancelWip()
{
    m_wipPoints.clear();
    m_dragMode = DragMode::None;
    update();
}

bool ImageCanvas::isShapeDragInProgress() const
{
    switch (m_dragMode) {
    case DragMode::None:
    case DragMode::Pan:
    case DragMode::PlacePoints:
        return false;
    case DragMode::MoveAll:
    case DragMode::Create:
    case DragMode::Resize:
    case DragMode::Move:
    case DragMode::CreateLine:
    case DragMode::Rotate:
        return true;
    }
    return false;
}

void ImageCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = roundedPosition(event);
    m_hoverPos = widgetToImage(pos);
    switch (m_dragMode) {
    case DragMode::None:
        updateCursor(pos);
        break;
    case DragMode::PlacePoints:
        updateCursor(pos);
        update();
        break;
    case DragMode::Pan:
        panMove(pos);
        break;
    case DragMode::Create:
    case DragMode::CreateLine:
        dragCreate(m_hoverPos);
        break;
    case DragMode::MoveAll:
    case DragMode::Move:
    case DragMode::Resize:
    case DragMode::Rotate:
        dragEdit(m_hoverPos);
        break;
    }
}

void ImageCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF pos = roundedPosition(event);
    switch (m_dragMode) {
    case DragMode::None:
    case DragMode::PlacePoints:
        break;
    case DragMode::Pan:
        endPan(pos);
        // Panning while polygon or cuboid points are placed must not end the placing.
        if (!m_wipPoints.isEmpty())
            m_dragMode = DragMode::PlacePoints;
        break;
    case DragMode::Create:
    case DragMode::CreateLine:
        finishCreate();
        break;
    case DragMode::MoveAll:
    case DragMode::Move:
    case DragMode::Resize:
    case DragMode::Rotate:
        finishEdit(m_dragMode);
        break;
    }
}

// Qt delivers the second press of a double-click only as this event: the first press has
// already placed its point, so closing the polygon adds none. The cuboid tool counts every
// click, so there the second press still places a point.
void ImageCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_pixmap.isNull() || event->button() != Qt::LeftButton)
        return;
    const ShapeKind &kind = ShapeKinds::of(m_currentShape);
    if (kind.closedByUser() && m_dragMode == DragMode::PlacePoints) {
        if (m_wipPoints.size() >= kind.minPoints)
            finaliseWip();
        return;
    }
    if (kind.gesture == DrawGesture::Clicks && !kind.closedByUser())
        mousePressEvent(event);
}

void ImageCanvas::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        if (m_wipPoints.isEmpty())
            break;
        cancelWip();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (ShapeKinds::of(m_currentShape).closedByUser()
            && m_wipPoints.size() >= ShapeKinds::of(m_currentShape).minPoints)
            finaliseWip();
        event->accept();
        return;
    default:
        break;
    }
    if (spaceKeyPress(event))
        return;
    if (editKeyPress(event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}
