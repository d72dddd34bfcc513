#pragma once

#include "canvas/dragmode.h"

#include <QPointF>

class ImageCanvas;
class QKeyEvent;

// One gesture of the canvas: the press that begins it, the moves of the drag and the release
// that ends it. The canvas's DragMode names the gesture in progress, and so the tool that
// receives the moves and the release. Tools change the canvas's shapes and selection and
// announce every change through its signals, in the order the canvas documents.
class CanvasTool
{
public:
    explicit CanvasTool(ImageCanvas &canvas) : m_canvas(canvas) { }
    virtual ~CanvasTool() = default;
    CanvasTool(const CanvasTool &) = delete;
    CanvasTool &operator=(const CanvasTool &) = delete;

    // A left press at widgetPos (whole widget pixels), imagePos being the same in image pixels.
    // A tool whose drags another tool begins ignores it.
    virtual void press(const QPointF &, const QPointF &) { }
    // A move with the button held, or, for a tool that places points, any move.
    virtual void move(const QPointF &, const QPointF &) { }
    virtual void release(const QPointF &) { }
    // A key for this tool; false passes it on.
    virtual bool key(QKeyEvent *) { return false; }

protected:
    ImageCanvas &m_canvas;
};
