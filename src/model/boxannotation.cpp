/*
 * Turns shapes held as floating-point image points into whole-pixel rectangles, and maps shape
 * kinds and flags to and from text and fields. Every rectangle computed from points passes through
 * one truncating conversion, which also absorbs NaN and huge values. The rectangle methods differ
 * in what they truncate, so they can disagree by a pixel and are not interchangeable. Kind names
 * come from the ShapeKinds table, so both directions of the lookup share one source.
 */
#include "model/boxannotation.h"

#include "model/shapekinds.h"

#include <algorithm>
#include <cmath>

namespace {

// Truncation toward zero (3.9 -> 3, -0.7 -> 0), never rounding. Coordinates far beyond any
// image (a damaged file) are held to +-1e9 so that the conversion and the width and height
// computed from them stay within int.
int truncatedToInt(double v)
{
    // Two corners at opposite limits differ by 2e9, still below the int maximum of 2147483647.
    constexpr double kLimit = 1e9;
    // std::clamp passes NaN through, and converting NaN to int is undefined behaviour; infinities
    // are handled by the clamp.
    if (std::isnan(v))
        return 0;
    return static_cast<int>(std::clamp(v, -kLimit, kLimit));
}

} // namespace

QString shapeTypeName(ShapeType type)
{
    return ShapeKinds::of(type).fileName;
}

ShapeType shapeTypeFromName(const QString &name)
{
    for (const ShapeKind &kind : ShapeKinds::all()) {
        if (name == kind.fileName)
            return kind.type;
    }
    // The caller cannot tell an unknown name from a real box by the result.
    return ShapeType::BBox;
}

QString shapeFlagTitle(ShapeFlag flag)
{
    switch (flag) {
    case ShapeFlag::Difficult:
        return QStringLiteral("Difficult");
    case ShapeFlag::Truncated:
        return QStringLiteral("Truncated");
    case ShapeFlag::Occluded:
        return QStringLiteral("Occluded");
    }
    // Reached only by a value cast from outside the enumerators.
    return {};
}

bool BoxAnnotation::flag(ShapeFlag f) const
{
    switch (f) {
    case ShapeFlag::Difficult:
        return difficult;
    case ShapeFlag::Truncated:
        return truncated;
    case ShapeFlag::Occluded:
        return occluded;
    }
    return false;
}

void BoxAnnotation::setFlag(ShapeFlag f, bool on)
{
    switch (f) {
    case ShapeFlag::Difficult:
        difficult = on;
        return;
    case ShapeFlag::Truncated:
        truncated = on;
        return;
    case ShapeFlag::Occluded:
        occluded = on;
        return;
    }
}

QRect BoxAnnotation::pixelRect() const
{
    if (points.size() < 2)
        return QRect(0, 0, 0, 0);
    const QPointF &a = points[0];
    const QPointF &b = points[1];
    const int left = truncatedToInt(std::min(a.x(), b.x()));
    const int top = truncatedToInt(std::min(a.y(), b.y()));
    // The difference of the truncated far corner and origin, so that a box read from
    // whole pixels keeps its size.
    const int width = truncatedToInt(std::max(a.x(), b.x())) - left;
    // Corners 0.6 and 3.4 give 3 - 0 = 3 here, while boundsRect() truncates 2.8 to 2.
    const int height = truncatedToInt(std::max(a.y(), b.y())) - top;
    return QRect(left, top, width, height);
}

QRect BoxAnnotation::boundsRect() const
{
    if (points.isEmpty())
        return QRect(0, 0, 0, 0);
    double minX = points[0].x(), maxX = minX;
    double minY = points[0].y(), maxY = minY;
    for (const QPointF &p : points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    return QRect(truncatedToInt(minX), truncatedToInt(minY), truncatedToInt(maxX - minX),
        truncatedToInt(maxY - minY));
}

QPointF BoxAnnotation::ellipseHalfExtents() const
{
    if (type != ShapeType::Ellipse || points.size() < 2)
        return {};
    // The sign of a stored radius is ignored.
    const double rx = std::abs(points[1].x());
    const double ry = std::abs(points[1].y());
    const double a = angle * kPi / 180.0;
    const double cs = std::cos(a);
    const double sn = std::sin(a);
    // The extremes of the turned outline along each axis: radii 30 and 10 at 90 degrees give (10,
    // 30).
    return QPointF(std::sqrt(rx * rx * cs * cs + ry * ry * sn * sn),
        std::sqrt(rx * rx * sn * sn + ry * ry * cs * cs));
}

QRect BoxAnnotation::extentRect() const
{
    if (type != ShapeType::Ellipse || points.size() < 2)
        return boundsRect();
    const QPointF c = points[0];
    const QPointF e = ellipseHalfExtents();
    // Centre (50, 40) with half extents (10, 30) gives origin (40, 10) and size 20 x 60.
    return QRect(truncatedToInt(c.x() - e.x()), truncatedToInt(c.y() - e.y()),
        truncatedToInt(2.0 * e.x()), truncatedToInt(2.0 * e.y()));
}

BoxAnnotation BoxAnnotation::fromPixelRect(const QRect &r, const QString &label)
{
    BoxAnnotation box;
    box.label = label;
    box.type = ShapeType::BBox;
    // QRect::right() is left + width - 1, so the far corner is built from the width: left 10 and
    // width 5 give 15, not 14.
    box.points = {QPointF(r.left(), r.top()), QPointF(r.left() + r.width(), r.top() + r.height())};
    return box;
}
