#pragma once

#include "canvas/tools/canvastool.h"

// Draws a shape that one click makes whole (a keypoint) wherever the click lands, also inside
// other shapes, except on a keypoint or a handle of the selected shape, which it grabs.
class ClickDrawTool : public CanvasTool
{
public:
    using CanvasTool::CanvasTool;

    void press(const QPointF &widgetPos, const QPointF &imagePos) override;
};
