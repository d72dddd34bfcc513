/*
 * Turns a press into a grab or edit of an existing shape or, failing that, a new one-point shape
 * named by the sequence.
 */
#include "canvas/tools/clickdrawtool.h"

#include "canvas/imagecanvas.h"
#include "canvas/tools/selecttool.h"

#include <QKeyEvent>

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
    const int index = c.appendShape({c.m_view.clampPoint(imagePos)});
    // Replaces the label appendShape set, before the signals go out, so that their receivers see
    // the final name.
    c.m_boxes[index].label = m_sequence.take(c.m_currentLabel);
    emit c.selectionChanged(c.m_selectedIndex);
    emit c.boxesChanged();
    c.update();
}

bool ClickDrawTool::key(QKeyEvent *event)
{
    // skip() comes last, so only a plain N can advance the sequence.
    if (event->key() != Qt::Key_N || event->modifiers() != Qt::NoModifier
        || !m_sequence.skip(m_canvas.m_currentLabel))
        return false;
    m_canvas.update();
    return true;
}
