#pragma once

#include "canvas/tools/canvastool.h"

// Drags the view: a left press with Space held, or a right press off every shape.
class PanTool : public CanvasTool
{
public:
    using CanvasTool::CanvasTool;

    void press(const QPointF &widgetPos, const QPointF &imagePos) override;
    void move(const QPointF &widgetPos, const QPointF &imagePos) override;
    void release(const QPointF &widgetPos) override;

private:
    QPointF m_startMouse;
    QPointF m_startPan;
};
