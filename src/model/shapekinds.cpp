/*
 * Holds the table that describes each shape kind and the geometry that turns a mouse drag into a
 * shape's points. Lookups go through of(), which uses the ShapeType value as the row index, so the
 * table's order matters and is checked while compiling. The points made by draggedPoints() follow
 * each kind's own layout: opposite corners, line ends, four turned corners, or a centre with
 * radii.
 */
#include "model/shapekinds.h"

#include <algorithm>
#include <cmath>

namespace ShapeKinds {

namespace {

using L = QLatin1String;

// clang-format off
constexpr QLatin1String kNoHint("");
// Values are matched to ShapeKind's fields by position, so a field added or moved there must be
// added or moved in every row. The limits work together with the gesture: the cuboid's 8 and 8 let
// the eighth click finish it, while the polygon's 3 and -1 leave closing to the user.
constexpr std::array<ShapeKind, 7> kKinds = {{
    // type                  file name        tool          chooser           gesture               min max positions
    //   handles                rotation                      minimum size                 placing hint
    //   key  pane name  named point
    {ShapeType::BBox,       L("bndbox"),     L("Box"),      L("Bounding Box"), DrawGesture::Drag,   2,  2, -1,
        HandleLayout::Frame,     RotationHandle::None,         SizeMeasure::PixelRect,   4, kNoHint,
        'B', L("box"), false},
    {ShapeType::Polygon,    L("polygon"),    L("Polygon"),  L("Polygon"),      DrawGesture::Clicks, 3, -1, -1,
        HandleLayout::EachPoint, RotationHandle::None,         SizeMeasure::None,        0,
        L("DblClick or Enter to close  |  Esc cancel"),
        'P', L("polygon"), false},
    {ShapeType::Line,       L("line"),       L("Line"),     L("Line"),         DrawGesture::Drag,   2,  2, -1,
        HandleLayout::EachPoint, RotationHandle::None,         SizeMeasure::Length,      3, kNoHint,
        'L', L("line"), false},
    {ShapeType::KeyPoint,   L("keypoint"),   L("Keypoint"), L("Keypoint"),     DrawGesture::Click,  1,  1, -1,
        HandleLayout::EachPoint, RotationHandle::None,         SizeMeasure::None,        0, kNoHint,
        'K', L("keypoint"), true},
    {ShapeType::RotatedBox, L("rotatedbox"), L("Rotated Box"), L("Rotated Box"), DrawGesture::Drag, 4,  4, -1,
        HandleLayout::EachPoint, RotationHandle::TurnsCorners, SizeMeasure::BoundsWidth, 4, kNoHint,
        'R', L("rotated box"), false},
    {ShapeType::Cuboid,     L("cuboid"),     L("Cuboid"),   L("Cuboid"),       DrawGesture::Clicks, 8,  8, -1,
        HandleLayout::EachPoint, RotationHandle::None,         SizeMeasure::None,        0,
        L("Click to add  |  Esc cancel"),
        'C', L("cuboid"), false},
    {ShapeType::Ellipse,    L("ellipse"),    L("Ellipse"),  L("Ellipse"),      DrawGesture::Drag,   2,  2,  1,
        HandleLayout::Axes,      RotationHandle::TurnsAngle,   SizeMeasure::Radii,       2, kNoHint,
        'E', L("ellipse"), false},
}};
// clang-format on

// of() finds a row by its ShapeType value.
constexpr bool tableInShapeTypeOrder()
{
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        if (static_cast<std::size_t>(kKinds[i].type) != i)
            return false;
    }
    return true;
}
static_assert(tableInShapeTypeOrder(), "one row per ShapeType, in value order");

QPointF midpoint(const QPointF &a, const QPointF &b)
{
    return QPointF((a.x() + b.x()) / 2, (a.y() + b.y()) / 2);
}

} // namespace

const std::array<ShapeKind, 7> &all()
{
    return kKinds;
}

const ShapeKind &of(ShapeType type)
{
    // A negative value becomes a very large unsigned one, so the single comparison below catches
    // values out of range on both sides.
    const auto index = static_cast<std::size_t>(type);
    return index < kKinds.size() ? kKinds[index] : kKinds[0];
}

// An ellipse with its centre and radii gives 1, so moving it leaves the radii alone; a polygon of
// five points gives 5. The minimum keeps the result within the list when points are missing, down
// to 0 for an empty one.
int positionCount(const BoxAnnotation &box)
{
    const int positions = of(box.type).positionPoints;
    const int count = int(box.points.size());
    return positions < 0 ? count : std::min(count, positions);
}

// Each corner is turned about the origin and then shifted to centre. As y grows downwards, a
// positive angle turns clockwise on the screen: for a 4 x 2 box about (10, 10) at 90 degrees, the
// top-left offset (-2, -1) becomes (1, -2), giving (11, 8) up to rounding.
QList<QPointF> rotatedBoxCorners(QPointF centre, double w, double h, double angle)
{
    const double a = angle * kPi / 180.0;
    const double cs = std::cos(a);
    const double sn = std::sin(a);
    const QPointF corners[4] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
    QList<QPointF> result;
    result.reserve(4);
    for (const QPointF &q : corners)
        result.append(centre + QPointF(q.x() * cs - q.y() * sn, q.x() * sn + q.y() * cs));
    return result;
}

QList<QPointF> draggedPoints(ShapeType type, QPointF start, QPointF end, double angle)
{
    // Centre and absolute sizes do not depend on the direction of the drag. From (10, 20) to (30,
    // 60) the centre is (20, 40), w is 20 and h is 40, so an ellipse gets the radii (10, 20).
    const QPointF centre = midpoint(start, end);
    const double w = std::abs(end.x() - start.x());
    const double h = std::abs(end.y() - start.y());
    switch (type) {
    case ShapeType::BBox:
        // Sorted so that the top-left corner comes first: a drag from (30, 40) to (10, 20) gives
        // (10, 20) and (30, 40). A line below keeps its ends in the order they were drawn.
        return {QPointF(std::min(start.x(), end.x()), std::min(start.y(), end.y())),
            QPointF(std::max(start.x(), end.x()), std::max(start.y(), end.y()))};
    case ShapeType::Line:
        return {start, end};
    case ShapeType::RotatedBox:
        return rotatedBoxCorners(centre, w, h, angle);
    case ShapeType::Ellipse:
        return {centre, QPointF(w / 2, h / 2)};
    case ShapeType::Polygon:
    case ShapeType::KeyPoint:
    case ShapeType::Cuboid:
        return {};
    }
    return {};
}

} // namespace ShapeKinds
