/*
 * Paints one shape and its label onto a crop. draw resets pen and brush, checks that the shape has
 * enough points for its kind and passes it to the matching function, which then indexes the points
 * without checking again. Positions are mapped to crop pixels before they are drawn, so line
 * widths, tags and dots keep their size however much the crop was scaled. The functions share the
 * painter's state: those that change the pen put the outline pen back, while the font stays as
 * last set.
 */
#include "exchange/collageshapes.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRect>
#include <QTransform>

#include <cmath>

namespace {

constexpr double kPenWidth = 2.0;
constexpr double kTagHeight = 16.0;
constexpr double kTagPadding = 6.0;
constexpr double kArrowLength = 12.0;
// The angle in radians, about 23 degrees, between the line and each stroke of its arrowhead.
constexpr double kArrowSpread = 0.4;
constexpr double kVisibleDot = 7.0;
constexpr double kOccludedDot = 5.0;
// Out of 255, so the image stays visible through the fill.
constexpr int kPolygonFillAlpha = 40;

QPen outlinePen(const QColor &color)
{
    return QPen(color, kPenWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

QFont tagFont(bool bold)
{
    QFont font;
    font.setPointSize(8);
    font.setBold(bold);
    return font;
}

// Also leaves the painter on the bold tag font, which drawTag relies on when it draws the text.
// The padding is the total for both sides, 3 pixels each once the text is centred.
double tagWidth(QPainter &painter, const QString &label)
{
    painter.setFont(tagFont(true));
    return painter.fontMetrics().horizontalAdvance(label) + kTagPadding;
}

// A filled tag with the label in white, its top-left corner at topLeft.
void drawTag(QPainter &painter, QPointF topLeft, const QString &label, const QColor &color)
{
    const QRectF rect(topLeft, QSizeF(tagWidth(painter, label), kTagHeight));
    painter.fillRect(rect, color.darker(110));
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter, label);
    // The text needed a white pen; callers go on drawing with the outline pen.
    painter.setPen(outlinePen(color));
}

// A tag centred horizontally on centre, its middle at centre's height.
void drawCentredTag(QPainter &painter, QPointF centre, const QString &label, const QColor &color)
{
    // Measured first because the tag is placed by its top-left corner: a tag 50 wide starts 25
    // left of centre and 8 above it.
    const double width = tagWidth(painter, label);
    drawTag(painter, centre - QPointF(width / 2.0, kTagHeight / 2.0), label, color);
}

// The caller must make sure that points holds at least count entries; further ones are ignored.
QPolygonF mapped(const QList<QPointF> &points, const QTransform &toCrop, int count)
{
    QPolygonF polygon;
    for (int i = 0; i < count; ++i)
        polygon.append(toCrop.map(points[i]));
    return polygon;
}

void drawBox(
    QPainter &painter, const BoxAnnotation &shape, const QTransform &toCrop, const QColor &color)
{
    // Converting to QRectF keeps the full width in pixels, so a box over pixels 10 to 19 is 10
    // wide and becomes 20 wide at a scale of 2.
    const QRectF rect = toCrop.mapRect(QRectF(shape.pixelRect()));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect);
    drawTag(painter, QPointF(rect.x(), rect.y() - kTagHeight), shape.label, color);
}

void drawPolygon(
    QPainter &painter, const BoxAnnotation &shape, const QTransform &toCrop, const QColor &color)
{
    const QPolygonF polygon = mapped(shape.points, toCrop, int(shape.points.size()));
    QColor fill = color;
    fill.setAlpha(kPolygonFillAlpha);
    painter.setBrush(fill);
    painter.drawPolygon(polygon);
    painter.setBrush(Qt::NoBrush);
    // The mean of the corners, not the centre of the area: (0, 0), (30, 0) and (0, 30) put the tag
    // at (10, 10). draw lets no polygon with fewer than two points through, so the division is
    // never by zero.
    QPointF centroid;
    for (const QPointF &p : polygon)
        centroid += p;
    drawCentredTag(painter, centroid / double(polygon.size()), shape.label, color);
}

void drawLine(
    QPainter &painter, const BoxAnnotation &shape, const QTransform &toCrop, const QColor &color)
{
    const QPointF p0 = toCrop.map(shape.points[0]);
    const QPointF p1 = toCrop.map(shape.points[1]);
    painter.drawLine(p0, p1);
    // A line shorter than one crop pixel has no usable direction, so it gets neither arrowhead nor
    // label.
    if (std::hypot(p1.x() - p0.x(), p1.y() - p0.y()) < 1.0)
        return;
    const double a = std::atan2(p1.y() - p0.y(), p1.x() - p0.x());
    // Two strokes run back from the end point, one on each side of the line. For a line pointing
    // right they end about 11 pixels to the left of p1 and 4.7 above or below it.
    for (const double spread : {-kArrowSpread, kArrowSpread})
        painter.drawLine(
            p1, p1 - kArrowLength * QPointF(std::cos(a + spread), std::sin(a + spread)));
    drawCentredTag(painter, (p0 + p1) / 2.0, shape.label, color);
}

void drawKeyPoint(
    QPainter &painter, const BoxAnnotation &shape, const QTransform &toCrop, const QColor &color)
{
    const QPointF p = toCrop.map(shape.points[0]);
    // The radius is in crop pixels. A keypoint that is not visible gets a smaller grey dot,
    // crossed out in white below.
    const double r = shape.visible ? kVisibleDot : kOccludedDot;
    painter.setBrush(shape.visible ? color : QColor(0x96, 0x96, 0x96));
    painter.drawEllipse(p, r, r);
    painter.setBrush(Qt::NoBrush);
    if (!shape.visible) {
        painter.setPen(QPen(Qt::white, 1));
        painter.drawLine(p + QPointF(-r, -r), p + QPointF(r, r));
        painter.drawLine(p + QPointF(r, -r), p + QPointF(-r, r));
    }
    // As on the canvas, a keypoint's label is plain text beside the dot, not a tag.
    painter.setFont(tagFont(true));
    painter.setPen(color);
    // The position is the start of the text's baseline, so for a visible point the label begins 9
    // pixels right of the centre and 7 above it.
    painter.drawText(p + QPointF(r + 2, -r), shape.label);
    painter.setPen(outlinePen(color));
}

void drawRotatedBox(
    QPainter &painter, const BoxAnnotation &shape, const QTransform &toCrop, const QColor &color)
{
    const QPolygonF corners = mapped(shape.points, toCrop, 4);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(corners);
    // The tag follows the first stored corner, which need not be the topmost one after a rotation.
    drawTag(painter, corners[0] - QPointF(0, kTagHeight), shape.label, color);
}

// Points 0 to 3 form one face and 4 to 7 the other, with point i joined to point 4 + i. The dashed
// face and the joining edges are drawn first, so that the solid face lies on top where lines
// cross.
void drawCuboid(
    QPainter &painter, const BoxAnnotation &shape, const QTransform &toCrop, const QColor &color)
{
    const QPolygonF p = mapped(shape.points, toCrop, 8);
    painter.setPen(QPen(color.darker(150), kPenWidth, Qt::DashLine));
    for (int i = 0; i < 4; ++i) {
        // The remainder closes the face: for i = 3 the line goes from point 7 back to point 4.
        painter.drawLine(p[4 + i], p[4 + (i + 1) % 4]);
        painter.drawLine(p[i], p[4 + i]);
    }
    painter.setPen(outlinePen(color));
    for (int i = 0; i < 4; ++i)
        painter.drawLine(p[i], p[(i + 1) % 4]);
    drawTag(painter, p[0] - QPointF(0, kTagHeight), shape.label, color);
}

void drawEllipse(
    QPainter &painter, const BoxAnnotation &shape, const QTransform &toCrop, const QColor &color)
{
    const QPointF c = shape.points[0];
    // The second point is not a position but holds the two radii.
    const double rx = shape.points[1].x(), ry = shape.points[1].y();
    // The ellipse is built turned in image pixels and then mapped, so that the crop's scale
    // applies to it as to every other shape.
    const QTransform turn
        = QTransform::fromTranslate(c.x(), c.y()).rotate(shape.angle).translate(-c.x(), -c.y());
    // The left transform applies first: the ellipse is turned about its own centre, then scaled
    // and shifted into the crop.
    const QTransform toScreen = turn * toCrop;
    QPainterPath outline;
    outline.addEllipse(c, rx, ry);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(toScreen.map(outline));
    painter.setPen(QPen(color, 1, Qt::DotLine));
    painter.drawLine(toScreen.map(QLineF(c.x() - rx, c.y(), c.x() + rx, c.y())));
    painter.drawLine(toScreen.map(QLineF(c.x(), c.y() - ry, c.x(), c.y() + ry)));
    painter.setPen(outlinePen(color));
    const QPointF centre = toCrop.map(c);
    // Uses the vertical radius as if the ellipse were not turned. With the centre at 300, a radius
    // of 50 and a scale of 2, the tag starts at 300 - 100 - 16 = 184.
    const double top = centre.y() - ry * toCrop.m22() - kTagHeight;
    const double width = tagWidth(painter, shape.label);
    drawTag(painter, QPointF(centre.x() - width / 2.0, top), shape.label, color);
}

} // namespace

namespace CollageShapes {

void draw(
    QPainter &painter, const BoxAnnotation &shape, const QTransform &toCrop, const QColor &color)
{
    // Set anew for every shape, since one painter serves all shapes of a crop, each with its own
    // colour.
    painter.setPen(outlinePen(color));
    painter.setBrush(Qt::NoBrush);
    const qsizetype n = shape.points.size();
    switch (shape.type) {
    case ShapeType::BBox:
        // The only kind without a point check here, because drawBox works from pixelRect() and
        // does not index the points itself.
        drawBox(painter, shape, toCrop, color);
        return;
    case ShapeType::Polygon:
        if (n >= 2)
            drawPolygon(painter, shape, toCrop, color);
        return;
    case ShapeType::Line:
        if (n >= 2)
            drawLine(painter, shape, toCrop, color);
        return;
    case ShapeType::KeyPoint:
        if (n >= 1)
            drawKeyPoint(painter, shape, toCrop, color);
        return;
    case ShapeType::RotatedBox:
        if (n >= 4)
            drawRotatedBox(painter, shape, toCrop, color);
        return;
    case ShapeType::Cuboid:
        if (n >= 8)
            drawCuboid(painter, shape, toCrop, color);
        return;
    case ShapeType::Ellipse:
        if (n >= 2)
            drawEllipse(painter, shape, toCrop, color);
        return;
    }
}

} // namespace CollageShapes
