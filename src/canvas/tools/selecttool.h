#pragma once

#include "canvas/tools/canvastool.h"

// Which press selects, deselects or begins an edit instead of drawing: the rules every drawing
// tool asks first. Presses it takes begin their drag with the edit tool.
class SelectTool : public CanvasTool
{
public:
    using CanvasTool::CanvasTool;

    // A press with all shapes selected: on a shape it moves them all, elsewhere it clears the
    // selection.
    void press(const QPointF &widgetPos, const QPointF &imagePos) override;

    // Whether a press of a drawing tool selects or edits instead of drawing: with a shape
    // selected every press does (a handle, the body, another shape, or off them to deselect);
    // otherwise a press on a shape selects it and moves it. With keypointTool the handles
    // and the other shapes are not offered while one is selected.
    bool takePress(const QPointF &widgetPos, const QPointF &imagePos, bool keypointTool);

private:
    void pressOnSelection(const QPointF &widgetPos, const QPointF &imagePos, bool keypointTool);
};
