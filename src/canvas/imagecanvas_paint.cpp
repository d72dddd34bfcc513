#include "canvas/imagecanvas.h"

#include "model/labelpalette.h"
#include "model/shapekinds.h"

#include <QPainter>
#include <QPaintEvent>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

const QColor kBackground(0x2d, 0x2d, 0x30);
const QColor kPromptText(0x78, 0x78, 0x78);
const QColor kOccludedDot(0x96, 0x96, 0x96);
const QColor kCounterText(0xdc, 0xdc, 0xdc);
const QColor kHintText(0xc8, 0xc8, 0xc8);
const QColor kCounterBox(0, 0, 0, 160);
const QColor kHintBox(0, 0, 0, 140);

// Sizes on screen, in widget pixels, the same at every zoom.
constexpr double kHandleSize = 8.0;
constexpr double kArrowLength = 12.0;
constexpr double kArrowSpread = 0.4;
constexpr int kTagPadding = 8;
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
    ShapePainter(QPainter &painter, const ImageCanvas &canvas, LabelTextCache &texts,
        const QColor &color, bool selected)
        : m_p(painter)
        , m_canvas(canvas)
        , m_texts(texts)
        , m_color(color)
        , m_selected(selected)
        , m_outline(color, selected ? 2 : 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin)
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
    QPointF map(const QPointF &p) const { return m_canvas.imageToWidget(p); }
    QPolygonF mapped(const QList<QPointF> &points, int count) const;
    // Sets the tag font and returns the tag width for the label.
    int tagWidth(const QString &label, TagWeight weight);
    void tag(const QRectF &rect, const QString &label, const QColor &fill);
    void fillInBands(const QPolygonF &poly);
    void handle(const QPointF &centre, bool square);
    void pointHandles(const QPolygonF &points);
    void rotationHandle(const QPointF &anchor, const QPointF &centre);

    QPainter &m_p;
    const ImageCanvas &m_canvas;
    LabelTextCache &m_texts;
    QColor m_color;
    bool m_selected;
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
    m_p.setPen(Qt::white);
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

void ShapePainter::pointHandles(const QPolygonF &points)
{
    for (const QPointF &pt : points)
        handle(pt, false);
}

void ShapePainter::rotationHandle(const QPointF &anchor, const QPointF &centre)
{
    m_p.setPen(QPen(Qt::black, 1));
    m_p.setBrush(QColor(0, 255, 0));
    m_p.drawEllipse(centre, CanvasGeometry::kRotHandleRadius, CanvasGeometry::kRotHandleRadius);
    m_p.setPen(QPen(QColor(0, 255, 0), 1, Qt::DotLine));
    m_p.drawLine(anchor, centre);
}

void ShapePainter::box(const BoxAnnotation &box)
{
    const QRectF r = m_canvas.view().rectToWidget(box.pixelRect());
    m_p.drawRect(r);
    const int w = tagWidth(box.label, TagWeight::FromSelection);
    tag(QRectF(r.left(), r.top() - 17, w, 17), box.label,
        m_selected ? m_color : m_color.darker(110));
    if (!m_selected)
        return;
    for (const QPointF &h : CanvasGeometry::handlePositions(m_canvas.view(), box))
        handle(h, true);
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
        pointHandles(poly);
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
        pointHandles({a, b});
}

void ShapePainter::keyPoint(const BoxAnnotation &box)
{
    if (box.points.isEmpty())
        return;
    const QPointF c = map(box.points[0]);
    const double r = box.visible ? 7 : 5;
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
    m_p.setPen(m_color);
    // Baseline at (x + r + 2, y - r).
    const LabelTextCache::Text &text = m_texts.text(m_p, box.label);
    m_p.drawStaticText(QPointF(c.x() + r + 2, c.y() - r - text.ascent), text.text);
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
    pointHandles(corners);
    QPointF c;
    for (const QPointF &pt : box.points)
        c += pt;
    QPointF centre;
    if (CanvasGeometry::rotationHandlePosition(m_canvas.view(), box, &centre))
        rotationHandle(map(c / box.points.size()), centre);
}

void ShapePainter::cuboid(const BoxAnnotation &box)
{
    if (box.points.size() < 8)
        return;
    const QPolygonF pts = mapped(box.points, 8);
    for (int i = 0; i < 4; ++i)
        m_p.drawLine(pts[i], pts[(i + 1) % 4]);
    m_p.setPen(QPen(m_color.darker(150), 1, Qt::DashLine));
    for (int i = 0; i < 4; ++i) {
        m_p.drawLine(pts[4 + i], pts[4 + (i + 1) % 4]);
        m_p.drawLine(pts[i], pts[4 + i]);
    }
    m_p.setPen(m_outline);
    const int w = tagWidth(box.label, TagWeight::Inherited);
    tag(QRectF(pts[0].x(), pts[0].y() - 17, w, 17), box.label, m_color.darker(110));
    if (m_selected)
        pointHandles(pts);
}

void ShapePainter::ellipse(const BoxAnnotation &box)
{
    if (box.points.size() < 2)
        return;
    const QPointF c = map(box.points[0]);
    // points[1] holds the radii, not a position: scale it, do not map it.
    const double rx = box.points[1].x() * m_canvas.scale();
    const double ry = box.points[1].y() * m_canvas.scale();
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
    pointHandles(QPolygonF(CanvasGeometry::handlePositions(m_canvas.view(), box)));
    QPointF centre;
    if (CanvasGeometry::rotationHandlePosition(m_canvas.view(), box, &centre))
        rotationHandle(QPointF(c.x(), c.y() - ry), centre);
}

// A text in a filled box; the painter's font must already be set.
void drawTextBox(QPainter &painter, const QRect &box, const QColor &fill, const QColor &textColor,
    const QString &text)
{
    painter.fillRect(box, fill);
    painter.setPen(textColor);
    painter.drawText(box, Qt::AlignCenter, text);
}

} // namespace

void ImageCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_pixmap.isNull()) {
        painter.fillRect(rect(), kBackground);
        painter.setPen(kPromptText);
        painter.drawText(
            rect(), Qt::AlignCenter, QStringLiteral("Click 'Load Data' to open images"));
        return;
    }
    if (!paintFromLayers(painter))
        drawScene(painter, 0, int(m_boxes.size()));
    drawWipShape(painter);
    drawOverlays(painter);
}

void ImageCanvas::drawScene(QPainter &painter, int from, int to) const
{
    painter.fillRect(rect(), kBackground);
    // Whole pixmap, scaled without smoothing; the raster engine only touches the pixels
    // inside the widget, so a large image zoomed in stays as cheap as one at the fit.
    // The pixmap may be a reduced frame of the image until the full resolution arrives; it
    // covers the image's rectangle either way.
    painter.drawPixmap(QRectF(m_view.offset, QSizeF(m_view.imageSize) * m_view.scale), m_pixmap,
        QRectF(m_pixmap.rect()));
    for (int i = from; i < to; ++i)
        drawAnnotation(painter, m_boxes[i], isDrawnSelected(i));
}

bool ImageCanvas::isDrawnSelected(int index) const
{
    return index == m_selectedIndex || m_allSelected;
}

void ImageCanvas::setLayerCacheEnabled(bool enabled)
{
    m_layersEnabled = enabled;
    m_layers = ShapeLayers();
    update();
}

void ImageCanvas::drawOverlays(QPainter &painter) const
{
    if (m_imageIndex >= 1 && m_imageTotal >= 1) {
        QFont font;
        font.setPointSize(13);
        font.setBold(true);
        painter.setFont(font);
        const QString text = QStringLiteral("%1 / %2").arg(m_imageIndex).arg(m_imageTotal);
        const int advance = painter.fontMetrics().horizontalAdvance(text);
        drawTextBox(painter, QRect(8, 8, advance + 14, 26), kCounterBox, kCounterText, text);
    }
    QFont font;
    font.setPointSize(8);
    painter.setFont(font);
    const QString hint = hintText();
    const int advance = painter.fontMetrics().horizontalAdvance(hint);
    drawTextBox(painter, QRect(width() - advance - 18, height() - 22, advance + 12, 18), kHintBox,
        kHintText, hint);
}

void ImageCanvas::drawAnnotation(QPainter &painter, const BoxAnnotation &box, bool selected) const
{
    const QColor color = m_labelColors.value(box.label, fallbackLabelColor());
    ShapePainter shape(painter, *this, m_labelTexts, color, selected);
    switch (box.type) {
    case ShapeType::BBox:
        shape.box(box);
        break;
    case ShapeType::Polygon:
        shape.polygon(box);
        break;
    case ShapeType::Line:
        shape.line(box);
        break;
    case ShapeType::KeyPoint:
        shape.keyPoint(box);
        break;
    case ShapeType::RotatedBox:
        shape.rotatedBox(box);
        break;
    case ShapeType::Cuboid:
        shape.cuboid(box);
        break;
    case ShapeType::Ellipse:
        shape.ellipse(box);
        break;
    }
}

void ImageCanvas::drawWipShape(QPainter &painter) const
{
    const QList<QPointF> &wip = wipPoints();
    if (wip.isEmpty())
        return;
    painter.setPen(
        QPen(m_labelColors.value(m_currentLabel, fallbackLabelColor()), 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    QPolygonF pts;
    pts.reserve(wip.size());
    for (const QPointF &p : wip)
        pts.append(imageToWidget(p));
    for (const QPointF &p : pts)
        painter.drawEllipse(p, 4.0, 4.0);
    painter.drawPolyline(pts);
    painter.drawLine(pts.last(), imageToWidget(m_hoverPos));
    // A shape the user closes shows its closing edge once it has an area.
    if (ShapeKinds::of(m_currentShape).closedByUser() && pts.size() >= 3)
        painter.drawLine(pts.last(), pts.first());
}

QString ImageCanvas::hintText() const
{
    if (m_spaceHeld)
        return QStringLiteral("Pan mode");
    const ShapeKind &kind = ShapeKinds::of(m_currentShape);
    const qsizetype placed = wipPoints().size();
    if (placed > 0) {
        const QString count = kind.maxPoints < 0
            ? QString::number(placed)
            : QStringLiteral("%1/%2").arg(placed).arg(kind.maxPoints);
        return QStringLiteral("%1: %2 pts  |  %3").arg(kind.toolName, count, kind.placingHint);
    }
    if (m_allSelected)
        return QStringLiteral("All selected  |  Ctrl+C copy  |  Del delete");
    if (m_selectedIndex >= 0)
        return QStringLiteral("Drag to move  |  Handles to resize  |  Click outside to deselect");
    return QStringLiteral("Click%1 to draw %2  |  Right-click drag to pan")
        .arg(kind.gesture == DrawGesture::Drag ? QStringLiteral(" & drag") : QString(),
            kind.toolName);
}
