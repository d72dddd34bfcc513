#pragma once

#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>

struct VocExtras;

// The PASCAL VOC flags of a shape, in the order the window lists them.
enum class ShapeFlag : std::int32_t {
    Difficult = 0,
    Truncated = 1,
    Occluded = 2,
};
inline constexpr ShapeFlag kShapeFlags[]
    = {ShapeFlag::Difficult, ShapeFlag::Truncated, ShapeFlag::Occluded};
// The flag's name on screen: "Difficult", "Truncated", "Occluded".
QString shapeFlagTitle(ShapeFlag flag);

// The kind of a shape. The values are fixed: they order the tool list and are stored in
// every BoxAnnotation. What the program knows of each kind is its row in shapekinds.h.
enum class ShapeType : std::int32_t {
    BBox = 0,
    Polygon = 1,
    Line = 2,
    KeyPoint = 3,
    RotatedBox = 4,
    Cuboid = 5,
    Ellipse = 6,
};

// The type name of a kind as written in annotation files; a value that names no kind gives
// "bndbox".
QString shapeTypeName(ShapeType type);
// Exact, case-sensitive match of a kind's type name; anything else gives BBox.
// The caller trims the text.
ShapeType shapeTypeFromName(const QString &name);

// One labelled shape of any kind (not only boxes). Coordinates are image pixels; a box's
// far corner lies one past its last column and row. For an ellipse, points[1] holds the
// radii, not a position.
struct BoxAnnotation
{
    QString label;
    ShapeType type = ShapeType::BBox;
    QList<QPointF> points;
    bool visible = true;
    double angle = 0.0;
    // The PASCAL VOC object flags: hard to recognise, cut by the image border, partly hidden.
    bool difficult = false;
    bool truncated = false;
    bool occluded = false;
    // Kept from being selected, moved or resized by a press on the canvas; written as an
    // element of the program's own, which other readers skip.
    bool locked = false;
    // What the annotation file held for this shape beyond the fields above (elements and
    // attributes the program does not model, coordinates as written there), so that a rewrite
    // loses none of it; the shape carries it along wherever it is copied. Null for a shape made
    // in the program. Immutable once made; only VocXml reads or makes one.
    std::shared_ptr<const VocExtras> voc = nullptr;

    // Integer pixel rectangle spanned by points[0] and points[1] (truncated corners):
    // the rule by which boxes are written. Empty (0, 0, 0 x 0) with fewer than two points.
    QRect pixelRect() const;
    // Integer rectangle around all points (truncated origin, truncated extent): the rule
    // by which shapes are summarised on screen. Empty with no points.
    QRect boundsRect() const;
    // For an ellipse (centre, radii): the half width and half height of the ellipse turned
    // by angle, about its centre. (0, 0) for other kinds and with fewer than two points.
    QPointF ellipseHalfExtents() const;
    // Integer rectangle the shape covers on the image, in the sense of boundsRect(); for an
    // ellipse it is the extent of the turned ellipse instead of the rectangle around its
    // two stored points.
    QRect extentRect() const;
    bool flag(ShapeFlag f) const;
    void setFlag(ShapeFlag f, bool on);
    // A BBox covering the pixel rectangle r; its pixelRect() gives r back.
    static BoxAnnotation fromPixelRect(const QRect &r, const QString &label);

    friend bool operator==(const BoxAnnotation &a, const BoxAnnotation &b)
    {
        return a.label == b.label && a.type == b.type && a.points == b.points
            && a.visible == b.visible && a.angle == b.angle && a.difficult == b.difficult
            && a.truncated == b.truncated && a.occluded == b.occluded && a.locked == b.locked;
    }
    friend bool operator!=(const BoxAnnotation &a, const BoxAnnotation &b) { return !(a == b); }
};
