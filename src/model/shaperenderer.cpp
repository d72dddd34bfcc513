#include "model/shaperenderer.h"

#include "model/labeltextcache.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace ShapeRenderer {

namespace {

const QColor kOccludedDot(0x96, 0x96, 0x96);

// Sizes on screen, in device pixels, the same at every zoom.
constexpr double kHandleSize = 8.0;
constexpr double kArrowLength = 12.0;
constexpr double kArrowSpread = 0.4;
constexpr int kTagPadding = 8;
// Room around a keypoint's name inside its tag, and between the tag and the dot.
constexpr double kKeyPointTagPadding = 3;
constexpr double kKeyPointTagGap = 2;
// Rows per band of a polygon's fill: few enough that even a fill with several spans per row
// stays below the span count at which the raster engine hands a fill to its thread pool.
constexpr int kFillBandRows = 24;

// Which label tags set their weight from the selection; line and cuboid tags keep
// whatever weight the painter's font has.
enum class TagWeight { FromSelection, Inherited };

// Paints one stored shape; holds what every kind shares (colour, outline pen, selection).
class ShapePainter
{
public:
    ShapePainter(QPainter &painter, const QTransform &toDevice, LabelTextCache &texts,
        const QColor &color, const Look &look, const Selection *selection, KeyPointTag side)
        : m_p(painter)
        , m_toDevice(toDevice)
        , m_texts(texts)
        , m_color(color)
        , m_look(look)
        , m_selection(selection)
        , m_selected(selection != nullptr)
        , m_side(side)
        , m_outline(color, m_selected ? look.selectedOutline : look.outline, Qt::SolidLine,
              Qt::SquareCap, Qt::BevelJoin)
    {
        m_p.setPen(m_outline);
        m_p.setBrush(Qt::NoBrush);
    }

    void box(const BoxAnnotation &box);
    void polygon(const BoxAnnotation &box);
    void line(const BoxAnnotation &box);
    void keyPoint(const BoxAnnotation &box);
    void rotatedBox(const BoxAnnotation &box);
    void cuboid(const BoxAnnotation &box);
    void ellipse(const BoxAnnotation &box);

private:
    QPointF map(const QPointF &p) const { return m_toDevice.map(p); }
    QPolygonF mapped(const QList<QPointF> &points, int count) const;
    // Sets the tag font and returns the tag width for the label.
    int tagWidth(const QString &label, TagWeight weight);
    void tag(const QRectF &rect, const QString &label, const QColor &fill);
    void fillInBands(const QPolygonF &poly);
    void handle(const QPointF &centre, bool square);
    // The selection's handles, square or round.
    void handles(bool square);
    // The selection's rotation handle, joined to anchor.
    void rotationHandle();

    QPainter &m_p;
    const QTransform &m_toDevice;
    LabelTextCache &m_texts;
    QColor m_color;
    const Look &m_look;
    const Selection *m_selection;
    bool m_selected;
    KeyPointTag m_side;
    QPen m_outline;
};

QPolygonF ShapePainter::mapped(const QList<QPointF> &points, int count) const
{
    QPolygonF poly;
    poly.reserve(count);
    for (int i = 0; i < count; ++i)
        poly.append(map(points[i]));
    return poly;
}

int ShapePainter::tagWidth(const QString &label, TagWeight weight)
{
    QFont font = m_p.font();
    font.setPointSize(9);
    if (weight == TagWeight::FromSelection)
        font.setWeight(m_selected ? QFont::Bold : QFont::Normal);
    m_p.setFont(font);
    return m_texts.text(m_p, label).advance + kTagPadding;
}

void ShapePainter::tag(const QRectF &rect, const QString &label, const QColor &fill)
{
    m_p.fillRect(rect, fill);
    m_p.setPen(tagTextColor(fill));
    // Centred in the tag as Qt::AlignCenter places a single line.
    const LabelTextCache::Text &text = m_texts.text(m_p, label);
    m_p.drawStaticText(QPointF(rect.left() + (rect.width() - text.advance) / 2,
                           rect.top() + (rect.height() - text.height) / 2),
        text.text);
    m_p.setPen(m_outline);
}

// The raster engine gives a fill of about a hundred spans or more to its thread pool and
// waits for it; for a shape-sized fill the hand-over costs several times the blending. Bands
// of whole device rows keep every fill below that and set each pixel exactly as one fill
// would, which holds for whole-number device pixel ratios. Only the visible rows are banded,
// so a polygon zoomed far beyond the widget costs no more bands than one that fills it.
void ShapePainter::fillInBands(const QPolygonF &poly)
{
    const QRectF bounds = poly.boundingRect();
    const QPaintDevice *device = m_p.device();
    const double ratio = device->devicePixelRatio();
    const int band = std::max(1, int(kFillBandRows / ratio));
    const double top = std::max(std::floor(bounds.top()), 0.0);
    const double bottom = std::min(std::ceil(bounds.bottom()) + 1, double(device->height()));
    const bool wholeRows
        = !m_p.hasClipping() && m_p.transform().isIdentity() && ratio == std::floor(ratio);
    if (!wholeRows || !(bottom - top > band)) {
        m_p.drawPolygon(poly);
        return;
    }
    for (int y = int(top); y < bottom; y += band) {
        m_p.setClipRect(QRect(0, y, device->width(), band));
        m_p.drawPolygon(poly);
    }
    m_p.setClipping(false);
}

void ShapePainter::handle(const QPointF &centre, bool square)
{
    const QRectF r(
        centre.x() - kHandleSize / 2, centre.y() - kHandleSize / 2, kHandleSize, kHandleSize);
    m_p.setPen(QPen(Qt::black, 1));
    m_p.setBrush(m_color);
    if (square)
        m_p.drawRect(r);
    else
        m_p.drawEllipse(r);
}

void ShapePainter::handles(bool square)
{
    for (const QPointF &pt : m_selection->handles)
        handle(pt, square);
}

void ShapePainter::rotationHandle()
{
    if (!m_selection->hasRotationHandle)
        return;
    const QPointF anchor = m_selection->rotationAnchor;
    const QPointF centre = m_selection->rotationHandle;
    // The stem leads from the edge the handle belongs to, drawn first so the knob covers it.
    m_p.setPen(QPen(QColor(0, 255, 0), 1, Qt::DotLine));
    m_p.drawLine(anchor, centre);
    m_p.setPen(QPen(Qt::black, 1));
    m_p.setBrush(QColor(0, 255, 0));
    m_p.drawEllipse(centre, kRotationHandleRadius, kRotationHandleRadius);
}

void ShapePainter::box(const BoxAnnotation &box)
{
    const QRect pixels = box.pixelRect();
    // The far corner is one past the last column and row, so the outline covers them.
    const QRectF r(map(QPointF(pixels.left(), pixels.top())),
        map(QPointF(pixels.right() + 1, pixels.bottom() + 1)));
    m_p.drawRect(r);
    const int w = tagWidth(box.label, TagWeight::FromSelection);
    tag(QRectF(r.left(), r.top() - 17, w, 17), box.label,
        m_selected ? m_color : m_color.darker(110));
    if (m_selected)
        handles(true);
}

void ShapePainter::polygon(const BoxAnnotation &box)
{
    if (box.points.size() < 2)
        return;
    const QPolygonF poly = mapped(box.points, box.points.size());
    QColor fill = m_color;
    fill.setAlpha(40);
    m_p.setPen(Qt::NoPen);
    m_p.setBrush(fill);
    fillInBands(poly);
    m_p.setPen(m_outline);
    m_p.setBrush(Qt::NoBrush);
    m_p.drawPolygon(poly);
    QPointF centroid;
    for (const QPointF &pt : poly)
        centroid += pt;
    centroid /= poly.size();
    const int w = tagWidth(box.label, TagWeight::FromSelection);
    tag(QRectF(centroid.x() - w / 2.0, centroid.y() - 8, w, 16), box.label, m_color.darker(110));
    if (m_selected)
        handles(false);
}

void ShapePainter::line(const BoxAnnotation &box)
{
    if (box.points.size() < 2)
        return;
    const QPointF a = map(box.points[0]);
    const QPointF b = map(box.points[1]);
    m_p.drawLine(a, b);
    const QPointF d = b - a;
    if (std::hypot(d.x(), d.y()) < 1.0)
        return;
    const double angle = std::atan2(d.y(), d.x());
    for (const double spread : {-kArrowSpread, kArrowSpread}) {
        m_p.drawLine(
            b, b - kArrowLength * QPointF(std::cos(angle + spread), std::sin(angle + spread)));
    }
    const QPointF mid = (a + b) / 2;
    const int w = tagWidth(box.label, TagWeight::Inherited);
    tag(QRectF(mid.x() - w / 2.0, mid.y() - 8, w, 16), box.label, m_color.darker(110));
    if (m_selected)
        handles(false);
}

void ShapePainter::keyPoint(const BoxAnnotation &box)
{
    if (box.points.isEmpty())
        return;
    const QPointF c = map(box.points[0]);
    const double r = keyPointRadius(box);
    m_p.setBrush(box.visible ? m_color : kOccludedDot);
    m_p.drawEllipse(c, r, r);
    if (!box.visible) {
        m_p.setPen(QPen(Qt::white, 1));
        m_p.drawLine(QPointF(c.x() - r, c.y() - r), QPointF(c.x() + r, c.y() + r));
        m_p.drawLine(QPointF(c.x() + r, c.y() - r), QPointF(c.x() - r, c.y() + r));
        m_p.setPen(m_outline);
    }
    QFont font = m_p.font();
    font.setPointSize(8);
    m_p.setFont(font);
    // The name on a small tag of the label's colour, so it reads on any image.
    const LabelTextCache::Text &text = m_texts.text(m_p, box.label);
    const QRectF tagRect = keyPointTagRect(c, r, QSizeF(text.advance, text.height), m_side);
    const QColor fill = m_color.darker(110);
    m_p.fillRect(tagRect, fill);
    m_p.setPen(tagTextColor(fill));
    m_p.drawStaticText(QPointF(tagRect.left() + kKeyPointTagPadding, tagRect.top() + 1), text.text);
    m_p.setPen(m_outline);
    if (m_selected) {
        m_p.setBrush(Qt::NoBrush);
        m_p.setPen(QPen(Qt::white, 1, Qt::DotLine));
        m_p.drawEllipse(c, r + 4, r + 4);
    }
}

void ShapePainter::rotatedBox(const BoxAnnotation &box)
{
    if (box.points.size() < 4)
        return;
    const QPolygonF corners = mapped(box.points, 4);
    m_p.drawPolygon(corners);
    const int w = tagWidth(box.label, TagWeight::FromSelection);
    tag(QRectF(corners[0].x(), corners[0].y() - 17, w, 17), box.label, m_color.darker(110));
    if (!m_selected)
        return;
    handles(false);
    rotationHandle();
}

void ShapePainter::cuboid(const BoxAnnotation &box)
{
    if (box.points.size() < 8)
        return;
    const QPolygonF pts = mapped(box.points, 8);
    for (int i = 0; i < 4; ++i)
        m_p.drawLine(pts[i], pts[(i + 1) % 4]);
    m_p.setPen(QPen(m_color.darker(150), m_look.hiddenEdges, Qt::DashLine));
    for (int i = 0; i < 4; ++i) {
        m_p.drawLine(pts[4 + i], pts[4 + (i + 1) % 4]);
        m_p.drawLine(pts[i], pts[4 + i]);
    }
    m_p.setPen(m_outline);
    const int w = tagWidth(box.label, TagWeight::Inherited);
    tag(QRectF(pts[0].x(), pts[0].y() - 17, w, 17), box.label, m_color.darker(110));
    if (m_selected)
        handles(false);
}

void ShapePainter::ellipse(const BoxAnnotation &box)
{
    if (box.points.size() < 2)
        return;
    const QPointF c = map(box.points[0]);
    // points[1] holds the radii, not a position: scale it, do not map it.
    const double rx = box.points[1].x() * m_toDevice.m11();
    const double ry = box.points[1].y() * m_toDevice.m22();
    m_p.save();
    m_p.translate(c);
    m_p.rotate(box.angle);
    m_p.drawEllipse(QPointF(), rx, ry);
    m_p.setPen(QPen(m_color, 1, Qt::DotLine));
    m_p.drawLine(QPointF(-rx, 0), QPointF(rx, 0));
    m_p.drawLine(QPointF(0, -ry), QPointF(0, ry));
    m_p.restore();
    const int w = tagWidth(box.label, TagWeight::FromSelection);
    tag(QRectF(c.x() - w / 2.0, c.y() - ry - 17, w, 17), box.label, m_color.darker(110));
    if (!m_selected)
        return;
    handles(false);
    rotationHandle();
}

} // namespace

double keyPointRadius(const BoxAnnotation &keyPoint)
{
    return keyPoint.visible ? 7 : 5;
}

QRectF keyPointTagRect(
    const QPointF &centre, double radius, const QSizeF &textSize, KeyPointTag side)
{
    const QSizeF size(textSize.width() + 2 * kKeyPointTagPadding, textSize.height() + 2);
    const double reach = radius + kKeyPointTagGap;
    const bool right = side == KeyPointTag::RightAbove || side == KeyPointTag::RightBelow;
    const bool above = side == KeyPointTag::RightAbove || side == KeyPointTag::LeftAbove;
    // Above: the tag's bottom at the dot's middle; below: its top there, so the tag stays
    // beside the dot without covering it.
    const double left = right ? centre.x() + reach : centre.x() - reach - size.width();
    const double top = above ? centre.y() - size.height() + 2 : centre.y() - 2;
    return QRectF(QPointF(left, top), size);
}

// The contrast of WCAG 2: the text colour whose contrast ratio with the fill is larger.
QColor tagTextColor(const QColor &fill)
{
    const auto linear = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double luminance = 0.2126 * linear(fill.redF()) + 0.7152 * linear(fill.greenF())
        + 0.0722 * linear(fill.blueF());
    const double onWhite = 1.05 / (luminance + 0.05);
    const double onBlack = (luminance + 0.05) / 0.05;
    return onBlack > onWhite ? QColor(Qt::black) : QColor(Qt::white);
}

void draw(QPainter &painter, const BoxAnnotation &shape, const QTransform &toDevice,
    LabelTextCache &texts, const QColor &color, const Look &look, const Selection *selection,
    KeyPointTag side)
{
    ShapePainter paint(painter, toDevice, texts, color, look, selection, side);
    switch (shape.type) {
    case ShapeType::BBox:
        paint.box(shape);
        break;
    case ShapeType::Polygon:
        paint.polygon(shape);
        break;
    case ShapeType::Line:
        paint.line(shape);
        break;
    case ShapeType::KeyPoint:
        paint.keyPoint(shape);
        break;
    case ShapeType::RotatedBox:
        paint.rotatedBox(shape);
        break;
    case ShapeType::Cuboid:
        paint.cuboid(shape);
        break;
    case ShapeType::Ellipse:
        paint.ellipse(shape);
        break;
    }
}

} // namespace ShapeRenderer
