#pragma once

#include "model/boxannotation.h"

#include <QLatin1String>
#include <QList>
#include <QPointF>

#include <array>

// The one pi of the shape geometry and the canvas (M_PI is not standard C++).
inline constexpr double kPi = 3.14159265358979323846;

// How the user draws a shape of a kind.
enum class DrawGesture {
    // Pressed, dragged and released: the shape spans the press and the release.
    Drag,
    // One click makes the whole shape.
    Click,
    // One point per click until the shape has its points (or, with no upper limit, until
    // the user closes it).
    Clicks,
};

// Where a selected shape offers its resize handles.
enum class HandleLayout {
    // Eight square handles on the pixel rectangle: corners and edge middles.
    Frame,
    // Four at the ends of the unturned axes (right, left, bottom, top), each setting a radius.
    Axes,
    // One per point, moving that point.
    EachPoint,
};

// Whether a selected shape can be turned, and how the turn applies.
enum class RotationHandle {
    None,
    // Held above the corners' centre; a turn rebuilds the corners about it.
    TurnsCorners,
    // Held above the top of the unturned shape; a turn sets the angle only.
    TurnsAngle,
};

// What a just-drawn shape must measure at least to be kept.
enum class SizeMeasure {
    None,
    // Width and height of its whole-pixel rectangle, snapped first.
    PixelRect,
    // The distance from its first point to its second.
    Length,
    // The width of the rectangle around its points.
    BoundsWidth,
    // Both radii (the second point).
    Radii,
};

// Everything the program knows about a kind besides its geometry, in one row per kind.
// A new kind is a ShapeType value, a row here, and the switch cases the compiler lists.
struct ShapeKind
{
    ShapeType type;
    // The type name written in annotation files.
    QLatin1String fileName;
    // The tool's name in the canvas hint.
    QLatin1String toolName;
    // The entry of the toolbar's shape chooser.
    QLatin1String chooserText;
    DrawGesture gesture;
    // Points of a finished shape: at least minPoints, at most maxPoints (-1: no limit).
    int minPoints;
    int maxPoints;
    // How many leading points are image positions, which moving the shape shifts (-1: all).
    // An ellipse keeps its radii in its second point.
    int positionPoints;
    HandleLayout handles;
    RotationHandle rotation;
    // A drawn shape measuring less than minimumSize pixels by measure is dropped again.
    SizeMeasure measure;
    double minimumSize;
    // The end of the canvas hint while the points of a shape are being placed.
    QLatin1String placingHint;
    // The key that chooses the kind in the main window (no modifier); it must differ from the
    // window's other single keys (A, D, F, +, -, the digits).
    char chooserKey;
    // The short name beside a shape's label in the Annotations pane.
    QLatin1String paneName;
    // A single point that is visible or occluded and shows its label (a part's name, which
    // the pose exports group into boxes) on a tag beside it: it is marked occluded, named
    // from a keypoint template, and grabbed before any shape around it.
    bool namedPoint;

    // The user ends the shape himself (Return, double-click) instead of the count doing it.
    bool closedByUser() const { return gesture == DrawGesture::Clicks && maxPoints < 0; }
    // A shape of one point: a click on it grabs it instead of placing a point there.
    bool isPoint() const { return maxPoints == 1; }
    // The shape is kept on whole pixels, snapped after every drag.
    bool wholePixels() const { return measure == SizeMeasure::PixelRect; }
};

namespace ShapeKinds {

// Every kind, in ShapeType order (the order of the tool chooser).
const std::array<ShapeKind, 7> &all();
// The row of type; the box's row for a value that names no kind.
const ShapeKind &of(ShapeType type);
// How many of box's points are positions.
int positionCount(const BoxAnnotation &box);

// The corners of a w x h box turned by angle degrees about centre: top-left, top-right,
// bottom-right, bottom-left before the turn.
QList<QPointF> rotatedBoxCorners(QPointF centre, double w, double h, double angle);
// The points of a shape of a dragged kind pulled from start to end; angle is the turn it
// keeps (a rotated box). Empty for kinds that are not dragged.
QList<QPointF> draggedPoints(ShapeType type, QPointF start, QPointF end, double angle);

} // namespace ShapeKinds
