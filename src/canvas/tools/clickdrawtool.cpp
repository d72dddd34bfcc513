#include "canvas/tools/clickdrawtool.h"

#include "canvas/imagecanvas.h"
#include "canvas/tools/selecttool.h"

void ClickDrawTool::press(const QPointF &widgetPos, const QPointF &imagePos)
{
    ImageCanvas &c = m_canvas;
    if (c.m_selectTool->grabPoint(widgetPos, imagePos)
        || c.m_selectTool->editSelected(widgetPos, imagePos, false))
        return;
    // The press that clears the selection also places the next point.
    if (c.m_selectedIndex >= 0)
        c.deselect();
    emit c.aboutToChange();
    c.appendShape({c.m_view.clampPoint(imagePos)});
    emit c.selectionChanged(c.m_selectedIndex);
    emit c.boxesChanged();
    c.update();
}
