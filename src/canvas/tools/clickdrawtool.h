#pragma once

#include "canvas/tools/canvastool.h"

// Draws a shape that one click makes whole (a keypoint).
class ClickDrawTool : public CanvasTool
{
public:
    using CanvasTool::CanvasTool;

    void press(const QPointF &widgetPos, const QPointF &imagePos) override;
};
