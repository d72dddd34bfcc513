#pragma once

#include "model/boxannotation.h"
#include "model/shaperenderer.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

// The canvas's cached paintings of the shapes that do not change while the mouse moves. With
// no active shape, below holds background, image and every shape. With an active shape (the
// one being dragged), below holds what lies under it and rest holds the same plus what lies
// above it, without the active shape; a frame copies rest and repaints only the rectangle
// the active shape covers, from below, the active shape and the shapes above it there.
struct ShapeLayers
{
    // Everything besides the shapes themselves that changes what drawAnnotation paints; any
    // difference makes the layers stale.
    struct Key
    {
        qint64 pixmapKey = 0;
        QSize size;
        double ratio = 0;
        int dpiX = 0;
        int dpiY = 0;
        double scale = 0;
        QPointF offset;
        int selectedIndex = -1;
        bool allSelected = false;
        QMap<QString, QColor> colors;
        QFont font;

        friend bool operator==(const Key &a, const Key &b)
        {
            return a.pixmapKey == b.pixmapKey && a.size == b.size && a.ratio == b.ratio
                && a.dpiX == b.dpiX && a.dpiY == b.dpiY && a.scale == b.scale
                && a.offset == b.offset && a.selectedIndex == b.selectedIndex
                && a.allSelected == b.allSelected && a.colors == b.colors && a.font == b.font;
        }
    };

    bool valid = false;
    Key key;
    // The shapes the layers were painted from, and the sides their keypoint names took; the
    // active one's entries are not relied on.
    QList<BoxAnnotation> boxes;
    QList<ShapeRenderer::KeyPointTag> tagSides;
    int active = -1;
    QImage below;
    QImage rest;
    // Where a frame assembles the active shape's rectangle before it is copied to the screen.
    QImage scratch;
    // The painter's font after the shapes in below: line and cuboid tags and keypoint labels
    // take their weight from the font the shapes before them left behind.
    QFont belowFont;
    // The font the shapes above the active one were painted after, and, per shape above, its
    // index, the rectangle it covers in device pixels and the font it began with.
    QFont restFont;
    QList<int> aboveIndex;
    QList<QRect> aboveBounds;
    QList<QFont> aboveFonts;
    // Per shape, the font it began with and the rectangle it covers in device pixels, as
    // the layer of every shape painted them; empty once the layers were painted otherwise.
    // With them a drag's layers come from that layer by repainting the active shape's
    // rectangle, and below is painted only in the tiles the active shape reaches.
    QList<QFont> startFonts;
    QList<QRect> bounds;
    QFont endFont;
    // Per tile of below, whether it is painted; empty when all are.
    QList<bool> belowTiles;
    int tileColumns = 0;
    // Tag width and text height per label, for the key the layers were painted with.
    QHash<QString, QSizeF> textReach;
};
