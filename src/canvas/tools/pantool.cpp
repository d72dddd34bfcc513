/*
 * Pans the view by the mouse's whole travel since the press, added to the pan held then, so each
 * move stands on its own and press() must come first.
 */
#include "canvas/tools/pantool.h"

#include "canvas/imagecanvas.h"

void PanTool::press(const QPointF &widgetPos, const QPointF &)
{
    m_canvas.m_dragMode = DragMode::Pan;
    m_startMouse = widgetPos;
    m_startPan = m_canvas.m_pan;
    m_canvas.setCursor(Qt::ClosedHandCursor);
}

void PanTool::move(const QPointF &widgetPos, const QPointF &)
{
    m_canvas.m_pan = m_startPan + (widgetPos - m_startMouse);
    // Pan is kept apart from the fitted offset; the view gets their sum.
    m_canvas.m_view.offset = m_canvas.m_fitOffset + m_canvas.m_pan;
    m_canvas.update();
}

void PanTool::release(const QPointF &widgetPos)
{
    m_canvas.m_dragMode = DragMode::None;
    m_canvas.updateCursor(widgetPos);
    // Panning while polygon or cuboid points are placed must not end the placing.
    if (!m_canvas.wipPoints().isEmpty())
        m_canvas.m_dragMode = DragMode::PlacePoints;
}
