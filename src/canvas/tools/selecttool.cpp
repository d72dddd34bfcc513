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

bool SelectTool::takePress(const QPointF &widgetPos, const QPointF &imagePos, bool keypointTool)
{
    if (m_canvas.hasSelection()) {
        pressOnSelection(widgetPos, imagePos, keypointTool);
        return true;
    }
    const int hit = m_canvas.hitTestBox(widgetPos);
    if (hit < 0)
        return false;
    m_canvas.m_editTool->selectAndMove(hit, imagePos);
    return true;
}

void SelectTool::pressOnSelection(
    const QPointF &widgetPos, const QPointF &imagePos, bool keypointTool)
{
    ImageCanvas &c = m_canvas;
    const int selected = c.m_selectedIndex;
    const BoxAnnotation &box = c.m_boxes[selected];
    if (!keypointTool && CanvasGeometry::onRotationHandle(c.m_view, box, widgetPos)) {
        c.m_editTool->beginRotate(imagePos);
        return;
    }
    const int handle = keypointTool ? -1 : CanvasGeometry::handleAt(c.m_view, box, widgetPos);
    if (handle >= 0) {
        c.m_editTool->beginResize(handle, imagePos);
        return;
    }
    if (c.hitSelectedBox(widgetPos)) {
        c.m_editTool->beginMove(imagePos);
        return;
    }
    const int hit = keypointTool ? -1 : c.hitTestBox(widgetPos);
    if (hit < 0 || hit == selected) {
        c.deselect();
        c.m_dragMode = DragMode::None;
        c.update();
        return;
    }
    c.m_editTool->selectAndMove(hit, imagePos);
}
