#pragma once

#include "canvas/tools/canvastool.h"
#include "canvas/tools/keypointsequence.h"

// Draws a shape that one click makes whole (a keypoint) wherever the click lands, also inside
// other shapes, except on a keypoint or a handle of the selected shape, which it grabs. With
// a keypoint template for the current label, each keypoint takes the template's next name.
class ClickDrawTool : public CanvasTool
{
public:
    using CanvasTool::CanvasTool;

    void press(const QPointF &widgetPos, const QPointF &imagePos) override;
    // N skips the template's next name.
    bool key(QKeyEvent *event) override;

    KeypointSequence &sequence() { return m_sequence; }
    const KeypointSequence &sequence() const { return m_sequence; }

private:
    KeypointSequence m_sequence;
};
