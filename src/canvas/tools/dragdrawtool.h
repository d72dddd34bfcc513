#pragma once

#include "canvas/tools/canvastool.h"

// Draws a shape of a dragged kind (box, line, rotated box, ellipse) wherever the drag starts,
// unless the press edits the selected shape: the press places it, the drag pulls it open,
// the release keeps it or, below its kind's minimum size, drops it and takes the press for
// a click that selects.
class DragDrawTool : public CanvasTool
{
public:
    using CanvasTool::CanvasTool;

    void press(const QPointF &widgetPos, const QPointF &imagePos) override;
    void move(const QPointF &widgetPos, const QPointF &imagePos) override;
    void release(const QPointF &widgetPos) override;

    // The shapes were replaced: no shape is being drawn any more.
    void forgetShape() { m_drawnIndex = -1; }
    // Shape index was removed from the list.
    void shapeRemoved(int index);

private:
    // Once Escape or Delete took the selection away the drag no longer changes the shape.
    bool drawingShapeSelected() const;

    // Where the press was, unclamped, and where the shape starts, clamped to the image.
    QPointF m_pressPos;
    QPointF m_start;
    // The shape the drag makes, known also after Escape took its selection away, so that the
    // release still normalises it or drops it; -1 when there is none.
    int m_drawnIndex = -1;
};
