#include "canvas/tools/clickdrawtool.h"

#include "canvas/imagecanvas.h"
#include "canvas/tools/selecttool.h"

void ClickDrawTool::press(const QPointF &widgetPos, const QPointF &imagePos)
{
    ImageCanvas &c = m_canvas;
    if (c.m_selectTool->takePress(widgetPos, imagePos, true))
        return;
    emit c.aboutToChange();
    c.appendShape({c.m_view.clampPoint(imagePos)});
    emit c.selectionChanged(c.m_selectedIndex);
    emit c.boxesChanged();
    c.update();
}
