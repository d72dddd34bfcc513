/*
 * Decides what a press or click means for the shapes already there and hands any resulting drag to
 * the edit tool. The grabbing methods report whether they took the press, so a caller such as
 * PointsDrawTool draws only when they did not.
 */
#include "canvas/tools/selecttool.h"

#include "canvas/imagecanvas.h"
#include "canvas/tools/edittool.h"

void SelectTool::press(const QPointF &widgetPos, const QPointF &imagePos)
{
    if (m_canvas.hitTestBox(widgetPos) < 0) {
        m_canvas.m_allSelected = false;
        m_canvas.update();
        return;
    }
    m_canvas.m_editTool->beginMoveAll(imagePos);
}

bool SelectTool::editSelected(const QPointF &widgetPos, const QPointF &imagePos, bool body)
{
    ImageCanvas &c = m_canvas;
    if (!c.hasSelection() || c.isShapeLocked(c.m_selectedIndex)
        || c.isShapeHidden(c.m_selectedIndex))
        return false;
    const BoxAnnotation &box = c.m_boxes[c.m_selectedIndex];
    // The handles are tried before the body, so a press where they overlap turns or resizes the
    // shape rather than moving it.
    if (CanvasGeometry::onRotationHandle(c.m_view, box, widgetPos)) {
        c.m_editTool->beginRotate(imagePos);
        return true;
    }
    const int handle = CanvasGeometry::handleAt(c.m_view, box, widgetPos);
    if (handle >= 0) {
        c.m_editTool->beginResize(handle, imagePos);
        return true;
    }
    if (body && c.hitSelectedBox(widgetPos)) {
        c.m_editTool->beginMove(imagePos);
        return true;
    }
    return false;
}

bool SelectTool::grabPoint(const QPointF &widgetPos, const QPointF &imagePos)
{
    ImageCanvas &c = m_canvas;
    const int point = CanvasGeometry::pointShapeAt(c.m_view, c.m_boxes, widgetPos,
        [&c](int i) { return c.isShapeHidden(i) || c.isShapeLocked(i); });
    if (point < 0)
        return false;
    // An already selected keypoint takes the path that announces its change at once; another one
    // must be selected first.
    if (point == c.m_selectedIndex)
        c.m_editTool->beginMove(imagePos);
    else
        c.m_editTool->selectAndMove(point, imagePos);
    return true;
}

void SelectTool::click(const QPointF &widgetPos)
{
    ImageCanvas &c = m_canvas;
    const int hit = c.hitTestBox(widgetPos);
    if (hit < 0) {
        if (c.m_selectedIndex >= 0)
            c.deselect();
        c.update();
        return;
    }
    c.m_selectedIndex = hit;
    c.m_allSelected = false;
    emit c.selectionChanged(hit);
    c.update();
}
