/*
 * Collects clicked points into one shape. While no point is placed a press is first offered to the
 * select tool, otherwise it appends a point; kinds with a fixed count finish on their last click,
 * the others through close(). press() sets the drag mode to PlacePoints, and finish() and cancel()
 * set it back to None.
 */
#include "canvas/tools/pointsdrawtool.h"

#include "canvas/imagecanvas.h"
#include "canvas/tools/selecttool.h"
#include "model/shapekinds.h"

#include <QKeyEvent>

void PointsDrawTool::press(const QPointF &widgetPos, const QPointF &imagePos)
{
    ImageCanvas &c = m_canvas;
    // Before the first point a press may still grab a handle of the selected shape or a
    // keypoint; once the shape is begun every click is one of its points.
    if (m_points.isEmpty()
        && (c.m_selectTool->grabPoint(widgetPos, imagePos)
            || c.m_selectTool->editSelected(widgetPos, imagePos, false)))
        return;
    if (c.m_selectedIndex >= 0) {
        c.deselect();
        c.update();
    }
    // Announced before each point, not once for the shape.
    emit c.aboutToChange();
    c.m_dragMode = DragMode::PlacePoints;
    m_points.append(c.m_view.clampPoint(imagePos));
    const ShapeKind &kind = ShapeKinds::of(c.m_currentShape);
    if (!kind.closedByUser() && m_points.size() == kind.maxPoints)
        finish();
    c.update();
}

// Moves between clicks draw the rubber band to the mouse.
void PointsDrawTool::move(const QPointF &widgetPos, const QPointF &)
{
    m_canvas.updateCursor(widgetPos);
    m_canvas.update();
}

void PointsDrawTool::release(const QPointF &) { }

void PointsDrawTool::close()
{
    const ShapeKind &kind = ShapeKinds::of(m_canvas.m_currentShape);
    if (kind.closedByUser() && m_points.size() >= kind.minPoints)
        finish();
}

void PointsDrawTool::finish()
{
    if (m_points.isEmpty())
        return;
    ImageCanvas &c = m_canvas;
    const ShapeKind &kind = ShapeKinds::of(c.m_currentShape);
    const int count = int(m_points.size());
    // A negative maxPoints means no upper limit.
    const bool complete = kind.gesture == DrawGesture::Clicks && count >= kind.minPoints
        && (kind.maxPoints < 0 || count <= kind.maxPoints);
    // The points are copied and cleared first, so whoever handles the signals below finds no
    // points left in this tool. Too few points are dropped here without making a shape.
    const QList<QPointF> points = m_points;
    m_points.clear();
    c.m_dragMode = DragMode::None;
    if (complete) {
        c.appendShape(points);
        c.m_allSelected = false;
        emit c.selectionChanged(c.m_selectedIndex);
        emit c.boxesChanged();
    }
    c.update();
}

void PointsDrawTool::cancel()
{
    m_points.clear();
    m_canvas.m_dragMode = DragMode::None;
    m_canvas.update();
}

bool PointsDrawTool::key(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // With nothing placed, Escape is left for others to handle.
        if (m_points.isEmpty())
            return false;
        cancel();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The key counts as handled even when close() finds too few points and leaves them
        // standing.
        close();
        return true;
    default:
        return false;
    }
}
