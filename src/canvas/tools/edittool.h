#pragma once

#include "canvas/tools/canvastool.h"
#include "model/boxannotation.h"

#include <QList>
#include <QRect>

// Moves, resizes and turns the selected shape, moves every shape while all are selected, and
// answers the editing keys (arrows nudge, Escape deselects, Delete removes, O marks a
// keypoint occluded or visible). The selection
// tool decides which drag a press begins; this tool carries it out.
class EditTool : public CanvasTool
{
public:
    using CanvasTool::CanvasTool;

    void move(const QPointF &widgetPos, const QPointF &imagePos) override;
    void release(const QPointF &widgetPos) override;
    bool key(QKeyEvent *event) override;

    void beginMoveAll(const QPointF &imagePos);
    void beginRotate(const QPointF &imagePos);
    void beginResize(int handle, const QPointF &imagePos);
    // Moves the already selected shape; the press announces the change at once.
    void beginMove(const QPointF &imagePos);
    // Selects shape index and moves it; the change is announced on the first real movement,
    // so that a plain click records no undo step.
    void selectAndMove(int index, const QPointF &imagePos);
    // The next nudge is a change of its own, even of the shape nudged last.
    void endNudgeRun();

private:
    void begin(DragMode mode, const QPointF &imagePos);
    void startMove(const QPointF &imagePos);
    void moveAll(const QPointF &delta);
    void moveSelected(const QPointF &delta);
    void finish(DragMode finished);
    // Moves the single selected shape by step; false when there is none (the key passes on).
    bool nudgeSelected(const QPointF &step);

    int m_handle = -1;
    QPointF m_start;
    QRect m_origRect;
    // The selected shape's points, or with all selected every shape's points in order.
    QList<QPointF> m_origPoints;
    // The selected shape as it was when the drag began, restored when a box edit would
    // leave it under the minimum size.
    BoxAnnotation m_origShape;
    // The point a turn goes round, image pixels.
    QPointF m_turnCentre;
    bool m_unannounced = false;
    // Whether a move drag has moved at all; one that has not was a click.
    bool m_moved = false;
    // The run of nudges going on: the shape nudged and the shapes as the last nudge left
    // them, shared with the canvas's list until anything changes it.
    bool m_nudgeRun = false;
    int m_nudgedIndex = -1;
    QList<BoxAnnotation> m_afterNudge;
};
