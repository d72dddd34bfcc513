#pragma once

#include "canvas/imagecanvas.h"

#include <QList>
#include <QSignalSpy>
#include <QVariant>

// Spies on all five signals of a canvas.
struct CanvasSpies
{
    explicit CanvasSpies(ImageCanvas *c)
        : about(c, &ImageCanvas::aboutToChange)
        , changed(c, &ImageCanvas::boxesChanged)
        , selection(c, &ImageCanvas::selectionChanged)
        , coords(c, &ImageCanvas::drawingCoords)
        , label(c, &ImageCanvas::labelChangeRequested)
    { }
    // The indices selectionChanged reported, in order.
    QList<int> selections() const
    {
        QList<int> out;
        for (const QList<QVariant> &args : selection)
            out.append(args.at(0).toInt());
        return out;
    }
    // The last rectangle drawingCoords reported; empty when there was none.
    QList<int> lastCoords() const
    {
        if (coords.isEmpty())
            return {};
        QList<int> out;
        for (const QVariant &v : coords.last())
            out.append(v.toInt());
        return out;
    }
    QSignalSpy about;
    QSignalSpy changed;
    QSignalSpy selection;
    QSignalSpy coords;
    QSignalSpy label;
};
