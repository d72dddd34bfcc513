#pragma once

#include "canvas/tools/canvastool.h"

#include <QList>

// Draws a shape of clicked points (polygon, cuboid): each click places a point, the shape is
// made when its kind has its points, or for a polygon when the user closes it (double-click,
// Return). Escape drops the points placed so far.
class PointsDrawTool : public CanvasTool
{
public:
    using CanvasTool::CanvasTool;

    void press(const QPointF &widgetPos, const QPointF &imagePos) override;
    void move(const QPointF &widgetPos, const QPointF &imagePos) override;
    void release(const QPointF &widgetPos) override;
    bool key(QKeyEvent *event) override;
    // Makes the shape of a kind the user closes, when it has enough points.
    void close();

    const QList<QPointF> &points() const { return m_points; }
    // Makes the shape from the points placed, when they are enough for its kind.
    void finish();
    void cancel();

private:
    QList<QPointF> m_points;
};
