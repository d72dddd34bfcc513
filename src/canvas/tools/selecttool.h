#pragma once

#include "canvas/tools/canvastool.h"

// The gesture rules: which press of a drawing tool selects or edits instead of drawing. Only
// the selected shape moves or resizes, by a press on its handles or its body; a press
// anywhere else draws, and a click that drew nothing selects the smallest shape under the
// mouse. A keypoint is grabbed where a click lands on it. Presses it takes begin their drag
// with the edit tool.
class SelectTool : public CanvasTool
{
public:
    using CanvasTool::CanvasTool;

    // A press with all shapes selected: on a shape it moves them all, elsewhere it clears the
    // selection.
    void press(const QPointF &widgetPos, const QPointF &imagePos) override;

    // A press on the selected shape's rotation handle or resize handles, or with body also on
    // its body, begins editing it; false when the press is elsewhere.
    bool editSelected(const QPointF &widgetPos, const QPointF &imagePos, bool body);
    // A press on a keypoint selects it and moves it; false when there is none under the mouse.
    bool grabPoint(const QPointF &widgetPos, const QPointF &imagePos);
    // A click that drew nothing: selects the smallest shape under widgetPos, or clears the
    // selection off every shape.
    void click(const QPointF &widgetPos);
};
