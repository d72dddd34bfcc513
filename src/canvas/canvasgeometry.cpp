/*
 * Maps between image and widget coordinates, finds what lies under the mouse, places keypoint name
 * tags and applies drags to shapes, keeping no state between calls. fitView builds the
 * ViewTransform that the rest work with. Hit tests compare in widget pixels, while edits take
 * positions in image pixels. A drag goes from handleAt to resize, or from onRotationHandle through
 * turnedAngle to setAngle, and belowMinimumSize tells whether the result is too small. ShapeKinds
 * supplies the handle layout, rotation and size measure of a kind, and handle numbers have to mean
 * the same in all functions that take them.
 */
#include "canvas/canvasgeometry.h"

#include "model/shapekinds.h"
#include "model/shaperenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

namespace CanvasGeometry {

namespace {

// Tolerances in widget pixels, so they are the same on screen at every zoom.
constexpr double kTagStripHeight = 18;
constexpr double kTagStripMinWidth = 60;
// Measured separately along x and y, so the grab area is a square around the handle.
constexpr double kHandleReach = 8;
// The rotation handle is grabbed within twice its drawn radius.
constexpr double kRotHandleReach = 2 * ShapeRenderer::kRotationHandleRadius;
// How far the rotation handle stands out from the middle of the shape's turned top edge.
constexpr double kRotHandleLift = 24;
// The cell size of the grid by which keypoint name tags find their neighbours.
constexpr double kTagGridCell = 64;
// A turn with Shift held keeps to multiples of this many degrees.
constexpr double kTurnSnap = 15;
// A visible keypoint is grabbed within its drawn radius of 7, an occluded one within 5.
constexpr double kVisibleKeyPointReach2 = 49;
constexpr double kOccludedKeyPointReach2 = 25;

// Edges count as inside; a rectangle without width or height holds no point.
bool containsInclusive(const QRectF &r, const QPointF &p)
{
    return r.width() > 0 && r.height() > 0 && p.x() >= r.left() && p.x() <= r.right()
        && p.y() >= r.top() && p.y() <= r.bottom();
}

// bottom is the line the strip stands on; it rises from there. A strip that is too narrow grows to
// the right: one 25 wide becomes 60 with the same left edge.
QRectF tagStrip(double left, double bottom, double width)
{
    return QRectF(
        left, bottom - kTagStripHeight, std::max(width, kTagStripMinWidth), kTagStripHeight);
}

// Degrees, 0 with the mouse straight above the centre, 90 to its right.
double angleTowards(const QPointF &centre, const QPointF &q)
{
    // With y growing downwards, straight above gives atan2 -90, hence the added 90. The result
    // runs from just above -90 up to 270: a mouse to the upper left gives -45, not 315, and
    // turnedAngle does the wrapping.
    return std::atan2(q.y() - centre.y(), q.x() - centre.x()) * 180 / kPi + 90;
}

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Needs at least one point, since the sum is divided by the count.
QPointF centroid(const QList<QPointF> &points)
{
    QPointF sum;
    for (const QPointF &p : points)
        sum += p;
    return sum / double(points.size());
}

// Compares squared distances, which saves the root. The area is that of the grab circle in widget
// pixels, about 154 when visible and 79 when occluded, whatever the zoom. Reads points[0], so the
// caller has to rule out an empty shape, as shapeUnder does.
bool keyPointUnder(
    const ViewTransform &view, const BoxAnnotation &shape, const QPointF &widget, double *area)
{
    const double r2 = shape.visible ? kVisibleKeyPointReach2 : kOccludedKeyPointReach2;
    const QPointF d = view.toWidget(shape.points[0]) - widget;
    *area = kPi * r2;
    return d.x() * d.x() + d.y() * d.y() <= r2;
}

// The body is the turned ellipse; the tag strip sits centred above the unturned one, where
// its tag is drawn.
bool ellipseUnder(
    const ViewTransform &view, const BoxAnnotation &shape, const QPointF &widget, double *area)
{
    // The first point is the centre, the second holds the two radii.
    if (shape.points.size() < 2)
        return false;
    const QPointF c = view.toWidget(shape.points[0]);
    const double rx = std::abs(shape.points[1].x()) * view.scale;
    const double ry = std::abs(shape.points[1].y()) * view.scale;
    const double a = shape.angle * kPi / 180;
    const QPointF d = widget - c;
    // Turns the mouse offset back by the shape's angle, into the ellipse's own axes. At 90 degrees
    // an offset of (0, 10) becomes u = 10, v = 0 and is measured against rx.
    const double u = d.x() * std::cos(a) + d.y() * std::sin(a);
    const double v = -d.x() * std::sin(a) + d.y() * std::cos(a);
    *area = kPi * rx * ry;
    // The radius checks come first to keep a flat ellipse from dividing by zero; such a shape can
    // still be hit on its tag strip.
    const bool inBody = rx > 0 && ry > 0 && (u / rx) * (u / rx) + (v / ry) * (v / ry) <= 1;
    // The minimum is applied before halving, because tagStrip would widen to the right alone. With
    // rx = 10 the strip is 60 wide and starts 30 left of the centre.
    const double stripWidth = std::max(2 * rx, kTagStripMinWidth);
    return inBody
        || containsInclusive(tagStrip(c.x() - stripWidth / 2, c.y() - ry, stripWidth), widget);
}

// Tests the upright bounding rectangle, not the outline, so a click in an empty corner beside a
// slanted line still hits it. The area leaves out the tag strip.
bool boundsUnder(
    const ViewTransform &view, const BoxAnnotation &shape, const QPointF &widget, double *area)
{
    const QRectF r = view.rectToWidget(shape.boundsRect());
    *area = r.width() * r.height();
    return containsInclusive(r, widget)
        || containsInclusive(tagStrip(r.left(), r.top(), r.width()), widget);
}

// The table follows the order of handlePositions for a frame: top left, top, top right, left,
// right, bottom left, bottom, bottom right. Any other number, -1 included, gets the move cursor.
Qt::CursorShape frameHandleCursor(int handle)
{
    static const Qt::CursorShape cursors[] = {
        Qt::SizeFDiagCursor,
        Qt::SizeVerCursor,
        Qt::SizeBDiagCursor,
        Qt::SizeHorCursor,
        Qt::SizeHorCursor,
        Qt::SizeBDiagCursor,
        Qt::SizeVerCursor,
        Qt::SizeFDiagCursor,
    };
    return handle >= 0 && handle < 8 ? cursors[handle] : Qt::SizeAllCursor;
}

void resizeFrame(BoxAnnotation &shape, int handle, const QRect &origRect, const QPointF &pos,
    const ViewTransform &view)
{
    // Starts from the rectangle passed in, not from the shape's current points, so repeated calls
    // during a drag do not build on each other.
    QRect r = origRect;
    // Truncated toward zero, as pixel rectangles are.
    const int x = static_cast<int>(pos.x());
    const int y = static_cast<int>(pos.y());
    // A corner matches one horizontal and one vertical test, a side handle just one: handle 7 sets
    // right and bottom, handle 1 the top alone.
    if (handle == 0 || handle == 3 || handle == 5)
        r.setLeft(x);
    if (handle == 2 || handle == 4 || handle == 7)
        r.setRight(x);
    if (handle == 0 || handle == 1 || handle == 2)
        r.setTop(y);
    if (handle == 5 || handle == 6 || handle == 7)
        r.setBottom(y);
    // Normalizing lets a side be dragged past the opposite one, and clamping follows because pos
    // may lie outside the image. Taking just the points from the new box keeps the shape's other
    // fields.
    shape.points = BoxAnnotation::fromPixelRect(view.clampRect(r.normalized()), shape.label).points;
}

} // namespace

// QRect's right and bottom name the last pixel inside, so 1 is added to reach its far edge. At
// scale 2 without offset, pixels 10 to 19 span 20 to 40.
QRectF ViewTransform::rectToWidget(const QRect &r) const
{
    return QRectF(
        toWidget(QPointF(r.left(), r.top())), toWidget(QPointF(r.right() + 1, r.bottom() + 1)));
}

// Without a valid image size the rectangle comes back unchanged. One wholly outside comes back
// inverted: 700 to 710 in an image 640 wide gives left 700, right 639 and width -60, which snapBox
// reports as too small.
QRect ViewTransform::clampRect(const QRect &r) const
{
    if (!imageSize.isValid())
        return r;
    QRect n = r.normalized();
    n.setLeft(std::max(n.left(), 0));
    n.setTop(std::max(n.top(), 0));
    n.setRight(std::min(n.right(), imageSize.width() - 1));
    n.setBottom(std::min(n.bottom(), imageSize.height() - 1));
    return n;
}

// The largest coordinate is the last pixel's, so x stays within 0 to 639 in an image 640 wide.
QPointF ViewTransform::clampPoint(const QPointF &p) const
{
    if (!imageSize.isValid())
        return p;
    return QPointF(std::max(std::min(p.x(), imageSize.width() - 1.0), 0.0),
        std::max(std::min(p.y(), imageSize.height() - 1.0), 0.0));
}

// The smaller ratio makes the whole image fit at zoom 1, and the offset centres it. A widget of
// 800 by 600 and an image of 1600 by 800 give scale 0.5 and offset (0, 100). The image must have
// width and height, as both are divisors.
ViewTransform fitView(const QSize &widget, const QSize &image, double zoom)
{
    const double W = widget.width();
    const double H = widget.height();
    const double w = image.width();
    const double h = image.height();
    ViewTransform view;
    view.imageSize = image;
    view.scale = zoom * std::min(H / h, W / w);
    view.offset = QPointF((W - w * view.scale) / 2.0, (H - h * view.scale) / 2.0);
    return view;
}

// Gives the shift to add to the fitted offset so that imagePoint lands in the widget's middle. For
// scale 0.5, offset (0, 100) and a widget of 800 by 600, point (400, 400) needs (200, 0).
QPointF centringPan(const QSize &widget, const ViewTransform &fit, const QPointF &imagePoint)
{
    return QPointF(widget.width() / 2.0 - (imagePoint.x() * fit.scale + fit.offset.x()),
        widget.height() / 2.0 - (imagePoint.y() * fit.scale + fit.offset.y()));
}

// Gives the zoom to hand to fitView, so the fitted scale is divided out. With a widget of 800 by
// 600, an image of 1600 by 800 and an area of 200 by 200, min(4, 3) / 0.5 = 6. The area must not
// be empty; no margin or upper limit is applied.
double zoomShowing(const QSize &widget, const QSize &image, const QRect &area)
{
    const double W = widget.width();
    const double H = widget.height();
    const double fit = std::min(H / image.height(), W / image.width());
    return std::min(W / area.width(), H / area.height()) / fit;
}

// At least one pixel each way, even when the extent is flat or a single point, so the result can
// be united with others and used as a divisor.
QRect shapeCell(const BoxAnnotation &shape)
{
    const QRect r = shape.extentRect();
    return QRect(QPoint(r.left(), r.top()),
        QPoint(std::max(r.left(), r.right()), std::max(r.top(), r.bottom())));
}

// Shapes without points are passed over; if none is left the result is a null rectangle, which
// callers have to expect.
QRect shapesUnion(const QList<BoxAnnotation> &shapes)
{
    QRect u;
    for (const BoxAnnotation &shape : shapes) {
        if (shape.points.isEmpty())
            continue;
        const QRect cell = shapeCell(shape);
        u = u.isNull() ? cell : u.united(cell);
    }
    return u;
}

// area is meaningful just when the result is true, since the early exits leave it unwritten.
bool shapeUnder(
    const ViewTransform &view, const BoxAnnotation &shape, const QPointF &widget, double *area)
{
    if (shape.points.isEmpty())
        return false;
    switch (shape.type) {
    case ShapeType::KeyPoint:
        return keyPointUnder(view, shape, widget, area);
    case ShapeType::Ellipse:
        return ellipseUnder(view, shape, widget, area);
    case ShapeType::BBox:
    case ShapeType::Polygon:
    case ShapeType::Line:
    case ShapeType::RotatedBox:
    case ShapeType::Cuboid:
        return boundsUnder(view, shape, widget, area);
    }
    return false;
}

namespace {

// The smallest shape hit wins, so one lying inside a larger one stays reachable: a visible
// keypoint of area 154 beats a box of 200 by 100 around it. On equal areas the earlier shape
// stays, as the comparison is strict. Returns -1 when nothing is hit.
int smallestAt(const ViewTransform &view, const QList<BoxAnnotation> &shapes, const QPointF &widget,
    bool pointsOnly, const ShapeFilter &skip)
{
    int best = -1;
    double bestArea = std::numeric_limits<double>::max();
    for (int i = 0; i < shapes.size(); ++i) {
        if ((pointsOnly && !ShapeKinds::of(shapes[i].type).isPoint()) || (skip && skip(i)))
            continue;
        double area = 0;
        if (shapeUnder(view, shapes[i], widget, &area) && area < bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

} // namespace

int shapeAt(const ViewTransform &view, const QList<BoxAnnotation> &shapes, const QPointF &widget,
    const ShapeFilter &skip)
{
    return smallestAt(view, shapes, widget, false, skip);
}

int pointShapeAt(const ViewTransform &view, const QList<BoxAnnotation> &shapes,
    const QPointF &widget, const ShapeFilter &skip)
{
    return smallestAt(view, shapes, widget, true, skip);
}

// The index in this list is the handle number that handleAt returns and that handleCursor and
// resize interpret, so the orders must change together. Too few points give an empty list, which
// handleAt turns into -1.
QList<QPointF> handlePositions(const ViewTransform &view, const BoxAnnotation &shape)
{
    QList<QPointF> handles;
    switch (ShapeKinds::of(shape.type).handles) {
    case HandleLayout::Frame: {
        if (shape.points.size() < 2)
            break;
        const QRectF r = view.rectToWidget(shape.pixelRect());
        const double midX = r.left() + r.width() / 2;
        const double midY = r.top() + r.height() / 2;
        handles = {r.topLeft(), QPointF(midX, r.top()), r.topRight(), QPointF(r.left(), midY),
            QPointF(r.right(), midY), r.bottomLeft(), QPointF(midX, r.bottom()), r.bottomRight()};
        break;
    }
    case HandleLayout::Axes: {
        if (shape.points.size() < 2)
            break;
        // On the unturned axes, as they are drawn: right, left, bottom, top.
        const QPointF c = view.toWidget(shape.points[0]);
        const double rx = shape.points[1].x() * view.scale;
        const double ry = shape.points[1].y() * view.scale;
        handles = {QPointF(c.x() + rx, c.y()), QPointF(c.x() - rx, c.y()),
            QPointF(c.x(), c.y() + ry), QPointF(c.x(), c.y() - ry)};
        break;
    }
    case HandleLayout::EachPoint:
        // Handle k is point k, which lets resize write to points[handle] directly.
        for (const QPointF &p : shape.points)
            handles.append(view.toWidget(p));
        break;
    }
    return handles;
}

int handleAt(const ViewTransform &view, const BoxAnnotation &shape, const QPointF &widget)
{
    const QList<QPointF> handles = handlePositions(view, shape);
    // The first handle within reach wins, so on a frame only a few pixels wide the top left one
    // hides its neighbours.
    for (int k = 0; k < handles.size(); ++k) {
        if (std::abs(widget.x() - handles[k].x()) <= kHandleReach
            && std::abs(widget.y() - handles[k].y()) <= kHandleReach)
            return k;
    }
    return -1;
}

// Greedy placement: the dots go in first, then names are placed in list order, taking the side
// that overlaps least with the other dots and the names already set. An earlier name is not moved
// for a later one. Shapes that are not named points keep RightAbove, so the result has one entry
// per shape.
QList<ShapeRenderer::KeyPointTag> keyPointTagSides(const ViewTransform &view,
    const QList<BoxAnnotation> &shapes, const std::function<QSizeF(const QString &)> &textSize)
{
    using ShapeRenderer::KeyPointTag;
    constexpr KeyPointTag kSides[] = {KeyPointTag::RightAbove, KeyPointTag::RightBelow,
        KeyPointTag::LeftAbove, KeyPointTag::LeftBelow};
    QList<KeyPointTag> sides(shapes.size(), KeyPointTag::RightAbove);
    // The dots, then the tags as they are placed; each in the grid cells it touches, so that
    // a candidate is held against its neighbours only, however many keypoints there are.
    struct Item
    {
        QRectF rect;
        int owner;
    };
    std::vector<Item> items;
    std::unordered_map<std::uint64_t, std::vector<int>> grid;
    // Rounds down rather than toward zero, so -10 falls into cell -1 and not into cell 0 with its
    // positive neighbours. Both ends are inclusive.
    const auto cellRange = [](const QRectF &r, qint64 *x0, qint64 *y0, qint64 *x1, qint64 *y1) {
        *x0 = qint64(std::floor(r.left() / kTagGridCell));
        *y0 = qint64(std::floor(r.top() / kTagGridCell));
        *x1 = qint64(std::floor(r.right() / kTagGridCell));
        *y1 = qint64(std::floor(r.bottom() / kTagGridCell));
    };
    // Keeps the low 32 bits of each cell number. Far apart cells may share a key, which costs time
    // but no accuracy, as the overlap is computed from the real rectangles.
    const auto cellKey = [](qint64 x, qint64 y) {
        return (std::uint64_t(std::uint32_t(x)) << 32) | std::uint32_t(y);
    };
    const auto insert = [&](const QRectF &r, int owner) {
        const int id = int(items.size());
        items.push_back({r, owner});
        qint64 x0, y0, x1, y1;
        cellRange(r, &x0, &y0, &x1, &y1);
        for (qint64 x = x0; x <= x1; ++x) {
            for (qint64 y = y0; y <= y1; ++y)
                grid[cellKey(x, y)].push_back(id);
        }
    };
    QList<int> owners;
    for (int i = 0; i < shapes.size(); ++i) {
        if (!ShapeKinds::of(shapes[i].type).namedPoint || shapes[i].points.isEmpty())
            continue;
        const double r = ShapeRenderer::keyPointRadius(shapes[i]);
        const QPointF c = view.toWidget(shapes[i].points[0]);
        // A coordinate that is not finite has no cell, and converting it to an integer would be
        // undefined.
        if (!std::isfinite(c.x()) || !std::isfinite(c.y()))
            continue;
        // The dot and its owner are appended together, so items[k] is the dot of owners[k]. The
        // placing loop relies on this; tags are added behind the dots.
        insert(QRectF(c - QPointF(r, r), c + QPointF(r, r)), i);
        owners.append(i);
    }
    // The query that last counted an item, so that one spanning several cells counts once.
    std::vector<int> countedBy(items.size() + owners.size(), -1);
    // countedBy has room for the dots plus one tag per owner, the number the loop below inserts.
    // Queries count from 1, so the initial -1 matches none.
    int query = 0;
    for (int k = 0; k < owners.size(); ++k) {
        const BoxAnnotation &point = shapes[owners[k]];
        const QSizeF text = textSize(point.label);
        const QPointF c = items[k].rect.center();
        double leastOverlap = std::numeric_limits<double>::max();
        QRectF chosen;
        for (const KeyPointTag side : kSides) {
            const QRectF tag = ShapeRenderer::keyPointTagRect(
                c, ShapeRenderer::keyPointRadius(point), text, side);
            double overlap = 0;
            ++query;
            qint64 x0, y0, x1, y1;
            cellRange(tag, &x0, &y0, &x1, &y1);
            for (qint64 x = x0; x <= x1; ++x) {
                for (qint64 y = y0; y <= y1; ++y) {
                    const auto cell = grid.find(cellKey(x, y));
                    if (cell == grid.end())
                        continue;
                    for (const int id : cell->second) {
                        // Skips the point's own dot. Placed tags carry owner -1 and are therefore
                        // not skipped here.
                        if (countedBy[id] == query || items[id].owner == owners[k])
                            continue;
                        countedBy[id] = query;
                        const QRectF common = tag.intersected(items[id].rect);
                        overlap += common.width() * common.height();
                    }
                }
            }
            // The strict comparison keeps the earlier side on a tie, so the order of kSides is the
            // order of preference.
            if (overlap < leastOverlap) {
                leastOverlap = overlap;
                sides[owners[k]] = side;
                chosen = tag;
            }
            if (overlap <= 0)
                break;
        }
        // Entered after the choice, so a name is not weighed against its own candidates but later
        // names avoid it.
        insert(chosen, -1);
    }
    return sides;
}

// Places one name again while the others keep their given sides. Unlike keyPointTagSides it weighs
// the names of points later in the list too, and it goes through the shapes without a grid.
ShapeRenderer::KeyPointTag keyPointTagSide(const ViewTransform &view,
    const QList<BoxAnnotation> &shapes, const QList<ShapeRenderer::KeyPointTag> &sides, int index,
    const std::function<QSizeF(const QString &)> &textSize)
{
    using ShapeRenderer::KeyPointTag;
    constexpr KeyPointTag kSides[] = {KeyPointTag::RightAbove, KeyPointTag::RightBelow,
        KeyPointTag::LeftAbove, KeyPointTag::LeftBelow};
    if (index < 0 || index >= shapes.size() || shapes[index].points.isEmpty())
        return KeyPointTag::RightAbove;
    const BoxAnnotation &point = shapes[index];
    const QPointF c = view.toWidget(point.points[0]);
    const QSizeF text = textSize(point.label);
    // Every side of this name lies within reach of its dot; a neighbour's name, reaching as
    // far the other way, can only meet it from within twice that.
    const QRectF reach
        = ShapeRenderer::keyPointTagRect(
            c, ShapeRenderer::keyPointRadius(point), text, KeyPointTag::LeftAbove)
              .united(ShapeRenderer::keyPointTagRect(
                  c, ShapeRenderer::keyPointRadius(point), text, KeyPointTag::RightBelow));
    QList<QRectF> others;
    for (int i = 0; i < shapes.size(); ++i) {
        const BoxAnnotation &other = shapes[i];
        if (i == index || !ShapeKinds::of(other.type).namedPoint || other.points.isEmpty())
            continue;
        const double r = ShapeRenderer::keyPointRadius(other);
        const QPointF o = view.toWidget(other.points[0]);
        // The vertical test comes first because it needs no text measurement; textSize runs just
        // for points close enough in height.
        if (std::abs(o.y() - c.y()) > reach.height() + 2 * r)
            continue;
        const QSizeF otherText = textSize(other.label);
        if (std::abs(o.x() - c.x()) > reach.width() + otherText.width() + 4 * r + 20)
            continue;
        others.append(QRectF(o - QPointF(r, r), o + QPointF(r, r)));
        // sides may be shorter than shapes; a point beyond its end is taken as RightAbove.
        others.append(ShapeRenderer::keyPointTagRect(
            o, r, otherText, i < sides.size() ? sides[i] : KeyPointTag::RightAbove));
    }
    double leastOverlap = std::numeric_limits<double>::max();
    KeyPointTag best = KeyPointTag::RightAbove;
    for (const KeyPointTag side : kSides) {
        const QRectF tag
            = ShapeRenderer::keyPointTagRect(c, ShapeRenderer::keyPointRadius(point), text, side);
        double overlap = 0;
        for (const QRectF &other : std::as_const(others)) {
            const QRectF common = tag.intersected(other);
            overlap += common.width() * common.height();
        }
        if (overlap < leastOverlap) {
            leastOverlap = overlap;
            best = side;
        }
        if (overlap <= 0)
            break;
    }
    return best;
}

// Works in widget pixels and stands the handle 24 out from the top edge at any zoom. When the
// result is false, centre and anchor are left unwritten; anchor may be null.
bool rotationHandlePosition(
    const ViewTransform &view, const BoxAnnotation &shape, QPointF *centre, QPointF *anchor)
{
    const ShapeKind &kind = ShapeKinds::of(shape.type);
    if (shape.points.size() < kind.minPoints)
        return false;
    // Up, turned by the shape's angle (y grows downwards).
    const double a = shape.angle * kPi / 180;
    // Angle 0 gives (0, -1), straight up, and 90 gives (1, 0), to the right.
    QPointF up(std::sin(a), -std::cos(a));
    QPointF top;
    switch (kind.rotation) {
    case RotationHandle::None:
        return false;
    case RotationHandle::TurnsCorners: {
        // The corners may have been dragged one by one, so the top edge is taken as it lies;
        // a box without height still has its angle to point along.
        const QPointF c = view.toWidget(centroid(shape.points.mid(0, 4)));
        top = (view.toWidget(shape.points[0]) + view.toWidget(shape.points[1])) / 2;
        // Dividing by this distance makes up a unit vector, so a distance near zero is left to the
        // angle instead.
        const double out = distance(top, c);
        if (out > 1e-6)
            up = (top - c) / out;
        break;
    }
    case RotationHandle::TurnsAngle:
        // The end of the turned vertical radius: with ry = 50, scale 2 and 90 degrees the anchor
        // lies 100 right of the centre and the handle 124.
        top = view.toWidget(shape.points[0]) + up * std::abs(shape.points[1].y()) * view.scale;
        break;
    }
    *centre = top + up * kRotHandleLift;
    if (anchor)
        *anchor = top;
    return true;
}

bool onRotationHandle(const ViewTransform &view, const BoxAnnotation &shape, const QPointF &widget)
{
    QPointF handle;
    return rotationHandlePosition(view, shape, &handle)
        && distance(widget, handle) < kRotHandleReach;
}

Qt::CursorShape handleCursor(const BoxAnnotation &shape, int handle)
{
    switch (ShapeKinds::of(shape.type).handles) {
    case HandleLayout::Frame:
        return frameHandleCursor(handle);
    case HandleLayout::Axes:
        // Handles 0 and 1 are right and left, 2 and 3 bottom and top, as handlePositions lists
        // them.
        return handle < 2 ? Qt::SizeHorCursor : Qt::SizeVerCursor;
    case HandleLayout::EachPoint:
        return Qt::SizeAllCursor;
    }
    return Qt::SizeAllCursor;
}

// pos is in image pixels. origRect matters to the frame layout alone, which also gets the
// unclamped pos because resizeFrame clamps the finished rectangle.
void resize(BoxAnnotation &shape, int handle, const QRect &origRect, const QPointF &pos,
    const ViewTransform &view)
{
    const QPointF q = view.clampPoint(pos);
    switch (ShapeKinds::of(shape.type).handles) {
    case HandleLayout::Frame:
        resizeFrame(shape, handle, origRect, pos, view);
        break;
    case HandleLayout::Axes: {
        // The handle sets its axis's radius; the centre stays, so the opposite side follows.
        if (shape.points.size() < 2 || handle < 0 || handle > 3)
            break;
        const QPointF c = shape.points[0];
        // A distance is taken, so the left handle gives a positive radius as well: centre 100 and
        // mouse 70 make 30.
        if (handle < 2)
            shape.points[1].setX(std::abs(q.x() - c.x()));
        else
            shape.points[1].setY(std::abs(q.y() - c.y()));
        break;
    }
    case HandleLayout::EachPoint:
        if (handle >= 0 && handle < shape.points.size())
            shape.points[handle] = q;
        break;
    }
}

// The same pivot setAngle turns corners about, so the angle measured during a drag matches the
// turn applied.
QPointF turnCentre(const BoxAnnotation &shape)
{
    switch (ShapeKinds::of(shape.type).rotation) {
    case RotationHandle::None:
        break;
    case RotationHandle::TurnsCorners:
        return centroid(shape.points.mid(0, 4));
    case RotationHandle::TurnsAngle:
        return shape.points.isEmpty() ? QPointF() : shape.points[0];
    }
    return shape.boundsRect().center();
}

double turnedAngle(
    double startAngle, const QPointF &centre, const QPointF &grab, const QPointF &pos, bool snap)
{
    // Adds the sweep since the grab instead of pointing the shape at the mouse, so grabbing off
    // centre causes no jump. From 350, a sweep from straight above to the right gives 440, wrapped
    // to 80.
    double angle = startAngle + angleTowards(centre, pos) - angleTowards(centre, grab);
    // Snaps the final angle, not the sweep: 10 plus a sweep of 8 is 18, which becomes 15.
    if (snap)
        angle = std::round(angle / kTurnSnap) * kTurnSnap;
    angle = std::fmod(angle, 360.0);
    // fmod keeps the sign, so -30 has to be lifted to 330.
    if (angle < 0)
        angle += 360;
    // Rounding may leave a turn a hair below a full one, or fmod give -0.
    return angle >= 360 - 1e-9 || angle == 0 ? 0.0 : angle;
}

// angle is the absolute angle in degrees, not a change. An ellipse just stores it, whereas a box
// has to have its corners rebuilt to agree with it.
void setAngle(BoxAnnotation &shape, double angle)
{
    const ShapeKind &kind = ShapeKinds::of(shape.type);
    if (shape.points.size() < kind.minPoints || shape.points.isEmpty())
        return;
    switch (kind.rotation) {
    case RotationHandle::None:
        break;
    case RotationHandle::TurnsCorners: {
        const QPointF c = centroid(shape.points.mid(0, 4));
        // Width and height are read from two adjoining edges, so corners dragged out of square
        // come back as a true rectangle about the same centre.
        const double w = distance(shape.points[0], shape.points[1]);
        const double h = distance(shape.points[1], shape.points[2]);
        shape.angle = angle;
        shape.points = ShapeKinds::rotatedBoxCorners(c, w, h, angle);
        break;
    }
    case RotationHandle::TurnsAngle:
        shape.angle = angle;
        break;
    }
}

void moveTo(BoxAnnotation &shape, const QList<QPointF> &orig, const QPointF &delta)
{
    // orig holds the points from before the move and delta the whole shift, so repeated calls do
    // not add up. The count leaves out entries that are not positions, such as an ellipse's radii,
    // and guards against a shorter orig.
    const qsizetype count = std::min<qsizetype>(ShapeKinds::positionCount(shape), orig.size());
    for (qsizetype i = 0; i < count; ++i)
        shape.points[i] = orig[i] + delta;
}

// Rewrites the box's points to whole pixels within the image even when it then returns true for
// too small.
bool snapBox(BoxAnnotation &box, const ViewTransform &view)
{
    const QRect r = view.clampRect(box.pixelRect());
    box.points = BoxAnnotation::fromPixelRect(r, box.label).points;
    const double minimum = ShapeKinds::of(box.type).minimumSize;
    return r.width() < minimum || r.height() < minimum;
}

// May change the shape: kinds measured by pixel rectangle are snapped on the way, the others are
// just measured. Sizes are in image pixels, so zoom has no influence.
bool belowMinimumSize(BoxAnnotation &shape, const ViewTransform &view)
{
    const ShapeKind &kind = ShapeKinds::of(shape.type);
    const QList<QPointF> &p = shape.points;
    switch (kind.measure) {
    case SizeMeasure::None:
        return false;
    case SizeMeasure::PixelRect:
        return snapBox(shape, view);
    case SizeMeasure::Length:
        // Missing points count as too small, which also keeps p[1] from being read out of range.
        return p.size() < 2 || distance(p[0], p[1]) < kind.minimumSize;
    case SizeMeasure::BoundsWidth:
        return shape.boundsRect().width() < kind.minimumSize;
    case SizeMeasure::Radii:
        return p.size() < 2 || p[1].x() < kind.minimumSize || p[1].y() < kind.minimumSize;
    }
    return false;
}

} // namespace CanvasGeometry
