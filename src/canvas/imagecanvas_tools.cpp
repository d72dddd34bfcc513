#include "canvas/imagecanvas.h"

#include "canvas/tools/clickdrawtool.h"
#include "canvas/tools/dragdrawtool.h"
#include "canvas/tools/edittool.h"
#include "canvas/tools/pantool.h"
#include "canvas/tools/pointsdrawtool.h"
#include "canvas/tools/selecttool.h"
#include "model/shapekinds.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>

namespace {

// Presses and moves work on whole widget pixels, so that hit tolerances are exact screen
// pixels; std::round takes halves away from zero.
QPointF roundedPosition(const QMouseEvent *event)
{
    const QPointF p = event->position();
    return QPointF(std::round(p.x()), std::round(p.y()));
}

} // namespace

CanvasTool *ImageCanvas::activeTool() const
{
    switch (m_dragMode) {
    case DragMode::None:
        return nullptr;
    case DragMode::Pan:
        return m_panTool.get();
    case DragMode::MoveAll:
    case DragMode::Resize:
    case DragMode::Move:
    case DragMode::Rotate:
        return m_editTool.get();
    case DragMode::Create:
    case DragMode::CreateLine:
        return m_dragDrawTool.get();
    case DragMode::PlacePoints:
        return m_pointsDrawTool.get();
    }
    return nullptr;
}

CanvasTool &ImageCanvas::drawingTool() const
{
    switch (ShapeKinds::of(m_currentShape).gesture) {
    case DrawGesture::Drag:
        return *m_dragDrawTool;
    case DrawGesture::Click:
        return *m_clickDrawTool;
    case DrawGesture::Clicks:
        return *m_pointsDrawTool;
    }
    return *m_dragDrawTool;
}

int ImageCanvas::appendShape(const QList<QPointF> &points)
{
    BoxAnnotation shape;
    shape.label = m_currentLabel;
    shape.type = m_currentShape;
    shape.points = points;
    m_boxes.append(shape);
    m_selectedIndex = int(m_boxes.size()) - 1;
    return m_selectedIndex;
}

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
        m_panTool->press(pos, p);
    else if (m_allSelected)
        m_selectTool->press(pos, p);
    else
        drawingTool().press(pos, p);
}

void ImageCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = roundedPosition(event);
    m_hoverPos = widgetToImage(pos);
    m_moveModifiers = event->modifiers();
    if (CanvasTool *tool = activeTool())
        tool->move(pos, m_hoverPos);
    else
        updateCursor(pos);
}

void ImageCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    // Points are placed by presses alone: a release leaves the placing going on.
    if (m_dragMode == DragMode::PlacePoints)
        return;
    if (CanvasTool *tool = activeTool())
        tool->release(roundedPosition(event));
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
        m_pointsDrawTool->close();
        return;
    }
    if (kind.gesture == DrawGesture::Clicks && !kind.closedByUser())
        mousePressEvent(event);
}

void ImageCanvas::keyPressEvent(QKeyEvent *event)
{
    if (m_pointsDrawTool->key(event) || spaceKeyPress(event)
        || (ShapeKinds::of(m_currentShape).namedPoint && m_clickDrawTool->key(event))) {
        event->accept();
        return;
    }
    if (m_editTool->key(event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

const QList<QPointF> &ImageCanvas::wipPoints() const
{
    return m_pointsDrawTool->points();
}

void ImageCanvas::finaliseWip()
{
    m_pointsDrawTool->finish();
}

void ImageCanvas::cancelWip()
{
    m_pointsDrawTool->cancel();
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
