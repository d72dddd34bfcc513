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
    // The key that chooses the kind in the main window (no modifier); it must differ from the
    // window's other single keys (A, D, F, +, -, the digits).
    char chooserKey;

    // The user ends the shape himself (Return, double-click) instead of the count doing it.
    bool closedByUser() const { return gesture == DrawGesture::Clicks && maxPoints < 0; }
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
