#include "canvas/imagecanvas.h"

#include "model/shapekinds.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

// Mouse tracking repaints the canvas on every move, and a drag changes one shape per frame.
// The layers keep the painting of everything else, so that a frame costs a copy and the
// shapes near the one that changed instead of every shape. Each layer is painted with the
// very calls a full paint makes, in the same order and from the same painter state, so the
// pixels are the same; pixels a shape does not touch are left as they are by its drawing,
// which lets a frame repaint only the rectangle the active shape covers.

namespace {

// Room around a shape's points, handles and tags, in widget pixels, for what is drawn there:
// pens of 2 px with square caps, handles of 8 px with their outline, keypoint dots with the
// selection ring (radius 11), the arrowhead's 12 px strokes.
constexpr double kStrokeMargin = 14.0;
// Half the rotation handle's size with its outline.
constexpr double kRotHandleReach = 8.0;
// Below this many shapes an exact frame is quick enough for the wheel; a transformed one
// would only blur it for a moment.
constexpr qsizetype kZoomPreviewShapes = 500;
// Side of a tile of below, widget pixels.
constexpr int kTile = 64;

// Exact comparison: QPointF's operator== is fuzzy, and a shape moved by less than its
// tolerance must still be painted where it now is.
bool sameShape(const BoxAnnotation &a, const BoxAnnotation &b)
{
    if (!(a == b))
        return false;
    if (a.points.constData() == b.points.constData())
        return true;
    for (int i = 0; i < a.points.size(); ++i) {
        if (a.points[i].x() != b.points[i].x() || a.points[i].y() != b.points[i].y())
            return false;
    }
    return true;
}

// Copies a rectangle between two images of the same size and 32-bit format.
void copyRect(const QImage &from, QImage &to, const QRect &r)
{
    const qsizetype bytes = qsizetype(r.width()) * 4;
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(to.scanLine(y) + r.left() * 4, from.constScanLine(y) + r.left() * 4, bytes);
}

bool isFinite(const QRectF &r)
{
    return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.right())
        && std::isfinite(r.bottom());
}

// Whether two keys differ in nothing but the view's scale and offset.
bool sameButView(ShapeLayers::Key a, const ShapeLayers::Key &b)
{
    a.scale = b.scale;
    a.offset = b.offset;
    return a == b;
}

} // namespace

bool ImageCanvas::paintZoomPreview(QPainter &painter)
{
    if (!m_zoomPreview || !m_layersEnabled || !m_layers.valid || m_layers.key.scale <= 0
        || m_boxes.size() < kZoomPreviewShapes)
        return false;
    const ShapeLayers::Key key = layerKey();
    if (key == m_layers.key || !sameButView(key, m_layers.key))
        return false;
    const int active = m_layers.active;
    const int changed = changedShape();
    if (changed != -1 && !(active >= 0 && changed == active))
        return false;
    if (active >= 0 && m_layers.rest.isNull())
        return false;
    // The image itself is cheap to paint exactly, and shows where the old view had none.
    drawScene(painter, 0, 0);
    const double factor = m_view.scale / m_layers.key.scale;
    painter.save();
    painter.translate(m_view.offset);
    painter.scale(factor, factor);
    painter.translate(-m_layers.key.offset);
    painter.drawImage(QPointF(0, 0), active < 0 ? m_layers.below : m_layers.rest);
    painter.restore();
    if (active >= 0)
        drawShape(painter, active);
    return true;
}

bool ImageCanvas::paintFromLayers(QPainter &painter)
{
    const double ratio = devicePixelRatioF();
    // Pixel copies between layers and screen are exact only when a widget pixel is a whole
    // number of device pixels.
    if (!m_layersEnabled || ratio < 1 || ratio != std::floor(ratio)) {
        if (m_layers.valid)
            m_layers = ShapeLayers();
        return false;
    }
    const ShapeLayers::Key key = layerKey();
    int changed = m_layers.valid && key == m_layers.key ? changedShape() : -2;
    // A keypoint moved among others may send their names to other sides: the layers hold
    // them where they were.
    if (changed != -2 && otherTagsMoved(changed))
        changed = -2;
    if (changed == -2) {
        m_layers.key = key;
        m_layers.textReach.clear();
        m_layers.boxes = m_boxes;
        m_layers.tagSides = m_tagSides;
        m_layers.valid = true;
        buildAllLayer();
    } else if (changed >= 0 && changed != m_layers.active) {
        const bool fromAll = m_layers.active < 0 && m_layers.startFonts.size() == m_boxes.size();
        m_layers.boxes = m_boxes;
        m_layers.tagSides = m_tagSides;
        if (fromAll)
            buildActiveFromAll(changed);
        else
            buildActiveLayers(changed);
    }
    if (m_layers.active < 0)
        painter.drawImage(QPointF(0, 0), m_layers.below);
    else
        composeActive(painter);
    return true;
}

ShapeLayers::Key ImageCanvas::layerKey() const
{
    ShapeLayers::Key key;
    key.pixmapKey = m_pixmap.cacheKey();
    key.size = size();
    key.ratio = devicePixelRatioF();
    key.dpiX = logicalDpiX();
    key.dpiY = logicalDpiY();
    key.scale = m_view.scale;
    key.offset = m_view.offset;
    key.selectedIndex = m_selectedIndex;
    key.allSelected = m_allSelected;
    key.colors = m_labelColors;
    key.font = font();
    return key;
}

int ImageCanvas::changedShape() const
{
    const QList<BoxAnnotation> &painted = m_layers.boxes;
    if (painted.size() != m_boxes.size())
        return -2;
    if (painted.isSharedWith(m_boxes))
        return -1;
    int changed = -1;
    for (int i = 0; i < m_boxes.size(); ++i) {
        if (sameShape(painted[i], m_boxes[i]))
            continue;
        if (changed != -1)
            return -2;
        changed = i;
    }
    return changed;
}

bool ImageCanvas::otherTagsMoved(int changed) const
{
    const QList<ShapeRenderer::KeyPointTag> &painted = m_layers.tagSides;
    if (painted.isSharedWith(m_tagSides))
        return false;
    if (painted.size() != m_tagSides.size())
        return true;
    for (int i = 0; i < painted.size(); ++i) {
        if (i != changed && painted[i] != m_tagSides[i])
            return true;
    }
    return false;
}

void ImageCanvas::prepareLayerImage(QImage &image) const
{
    const int ratio = int(devicePixelRatioF());
    if (image.size() == size() * ratio && image.devicePixelRatio() == ratio)
        return;
    image = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // Fonts are sized by the device's resolution; the layers take the widget's.
    image.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
    image.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
}

void ImageCanvas::buildAllLayer()
{
    m_layers.active = -1;
    m_layers.rest = QImage();
    m_layers.scratch = QImage();
    m_layers.belowTiles.clear();
    prepareLayerImage(m_layers.below);
    QPainter painter(&m_layers.below);
    painter.setFont(font());
    drawScene(painter, 0, 0);
    const int count = int(m_boxes.size());
    m_layers.startFonts.resize(count);
    m_layers.bounds.resize(count);
    for (int i = 0; i < count; ++i) {
        m_layers.startFonts[i] = painter.font();
        m_layers.bounds[i] = paintedArea(std::as_const(m_boxes)[i], isDrawnSelected(i));
        drawShape(painter, i);
    }
    m_layers.endFont = painter.font();
}

void ImageCanvas::repaintArea(
    QPainter &painter, const QRegion &clip, const QRect &reach, int from, int to, int skip)
{
    painter.save();
    painter.setClipRegion(clip);
    drawScene(painter, 0, 0);
    for (int i = from; i < to; ++i) {
        if (i == skip || !m_layers.bounds[i].intersects(reach))
            continue;
        painter.setFont(m_layers.startFonts[i]);
        drawShape(painter, i);
    }
    painter.restore();
}

void ImageCanvas::buildActiveFromAll(int active)
{
    const int count = int(m_boxes.size());
    m_layers.active = active;
    m_layers.belowFont = m_layers.startFonts[active];
    m_layers.restFont = active + 1 < count ? m_layers.startFonts[active + 1] : m_layers.endFont;
    m_layers.aboveIndex.clear();
    m_layers.aboveBounds.clear();
    m_layers.aboveFonts.clear();
    for (int i = active + 1; i < count; ++i) {
        if (!m_layers.bounds[i].isEmpty()) {
            m_layers.aboveIndex.append(i);
            m_layers.aboveBounds.append(m_layers.bounds[i]);
            m_layers.aboveFonts.append(m_layers.startFonts[i]);
        }
    }
    m_layers.rest = m_layers.below;
    const QRect gone = m_layers.bounds[active];
    if (!gone.isEmpty()) {
        const int ratio = int(devicePixelRatioF());
        const QRect logical(gone.topLeft() / ratio,
            QSize((gone.width() + ratio - 1) / ratio, (gone.height() + ratio - 1) / ratio));
        QPainter painter(&m_layers.rest);
        repaintArea(painter, QRegion(logical), gone, 0, count, active);
    }
    m_layers.tileColumns = (width() + kTile - 1) / kTile;
    const int rows = (height() + kTile - 1) / kTile;
    m_layers.belowTiles = QList<bool>(qsizetype(m_layers.tileColumns) * rows, false);
}

void ImageCanvas::ensureBelow(const QRect &area)
{
    if (m_layers.belowTiles.isEmpty() || area.isEmpty())
        return;
    const int ratio = int(devicePixelRatioF());
    const int columns = m_layers.tileColumns;
    const int rows = int(m_layers.belowTiles.size()) / columns;
    const int left = std::clamp(area.left() / ratio / kTile, 0, columns - 1);
    const int right = std::clamp(area.right() / ratio / kTile, 0, columns - 1);
    const int top = std::clamp(area.top() / ratio / kTile, 0, rows - 1);
    const int bottom = std::clamp(area.bottom() / ratio / kTile, 0, rows - 1);
    QRegion missing;
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            bool &painted = m_layers.belowTiles[qsizetype(row) * columns + column];
            if (!painted)
                missing += QRect(column * kTile, row * kTile, kTile, kTile);
            painted = true;
        }
    }
    if (missing.isEmpty())
        return;
    const QRect logical = missing.boundingRect();
    const QRect reach(logical.topLeft() * ratio, logical.size() * ratio);
    QPainter painter(&m_layers.below);
    repaintArea(painter, missing, reach, 0, m_layers.active, -1);
}

void ImageCanvas::buildActiveLayers(int active)
{
    m_layers.active = active;
    m_layers.belowTiles.clear();
    m_layers.startFonts.clear();
    m_layers.bounds.clear();
    m_layers.rest = QImage();
    prepareLayerImage(m_layers.below);
    QPainter painter(&m_layers.below);
    painter.setFont(font());
    drawScene(painter, 0, active);
    m_layers.belowFont = painter.font();
}

void ImageCanvas::buildRestLayer(const QFont &startFont)
{
    // rest starts as a copy of below, which must then be painted everywhere.
    ensureBelow(QRect(QPoint(0, 0), size() * int(devicePixelRatioF())));
    m_layers.rest = m_layers.below;
    m_layers.restFont = startFont;
    m_layers.aboveIndex.clear();
    m_layers.aboveBounds.clear();
    m_layers.aboveFonts.clear();
    QPainter painter(&m_layers.rest);
    painter.setFont(startFont);
    for (int i = m_layers.active + 1; i < m_boxes.size(); ++i) {
        const QRect area = paintedArea(std::as_const(m_boxes)[i], isDrawnSelected(i));
        if (!area.isEmpty()) {
            m_layers.aboveIndex.append(i);
            m_layers.aboveBounds.append(area);
            m_layers.aboveFonts.append(painter.font());
        }
        // Drawn even when off the widget: it still passes its font on to the next shape.
        drawShape(painter, i);
    }
}

// rest everywhere, and in the active shape's rectangle below, the active shape and the
// shapes above it that reach into the rectangle, each from the font a full paint gives it.
void ImageCanvas::composeActive(QPainter &painter)
{
    const int active = m_layers.active;
    // Read through a const view: a non-const index would copy the list away from the layers'
    // and the tag placement's shared copies on every frame.
    const QRect area = paintedArea(std::as_const(m_boxes)[active], isDrawnSelected(active));
    ensureBelow(area);
    prepareLayerImage(m_layers.scratch);
    copyRect(m_layers.below, m_layers.scratch, area);
    QPainter scratch(&m_layers.scratch);
    scratch.setFont(m_layers.belowFont);
    drawShape(scratch, active);
    if (m_layers.rest.isNull() || scratch.font() != m_layers.restFont)
        buildRestLayer(scratch.font());
    for (int k = 0; k < m_layers.aboveIndex.size(); ++k) {
        if (!m_layers.aboveBounds[k].intersects(area))
            continue;
        const int i = m_layers.aboveIndex[k];
        scratch.setFont(m_layers.aboveFonts[k]);
        drawShape(scratch, i);
    }
    scratch.end();
    painter.drawImage(QPointF(0, 0), m_layers.rest);
    if (area.isEmpty())
        return;
    const int ratio = int(devicePixelRatioF());
    const QRectF target(double(area.x()) / ratio, double(area.y()) / ratio,
        double(area.width()) / ratio, double(area.height()) / ratio);
    painter.drawImage(target, m_layers.scratch, QRectF(area));
}

QRect ImageCanvas::paintedArea(const BoxAnnotation &box, bool selected)
{
    // Kept as corners: QRectF::united() ignores the empty rectangle of a single point.
    double left = qInf();
    double top = qInf();
    double right = -qInf();
    double bottom = -qInf();
    auto add = [&](const QPointF &p) {
        left = std::min(left, p.x());
        top = std::min(top, p.y());
        right = std::max(right, p.x());
        bottom = std::max(bottom, p.y());
    };
    const auto addPoints = [&] {
        for (const QPointF &p : box.points)
            add(imageToWidget(p));
    };
    switch (box.type) {
    case ShapeType::Ellipse:
        if (box.points.size() >= 2) {
            const QPointF c = imageToWidget(box.points[0]);
            const double r
                = std::max(std::abs(box.points[1].x()), std::abs(box.points[1].y())) * m_view.scale;
            add(c - QPointF(r, r));
            add(c + QPointF(r, r));
        } else {
            addPoints();
        }
        break;
    case ShapeType::BBox: {
        // A box with too few points still paints its outline and tag at the image origin.
        const QRectF r = m_view.rectToWidget(box.pixelRect());
        add(r.topLeft());
        add(r.bottomRight());
        addPoints();
        break;
    }
    case ShapeType::Polygon:
    case ShapeType::Line:
    case ShapeType::KeyPoint:
    case ShapeType::RotatedBox:
    case ShapeType::Cuboid:
        addPoints();
        break;
    }
    if (left > right)
        return QRect();
    if (selected) {
        for (const QPointF &h : CanvasGeometry::handlePositions(m_view, box))
            add(h);
        QPointF centre;
        if (CanvasGeometry::rotationHandlePosition(m_view, box, &centre)) {
            add(centre - QPointF(kRotHandleReach, kRotHandleReach));
            add(centre + QPointF(kRotHandleReach, kRotHandleReach));
        }
    }
    // Tags rest on a point of the shape: to its right (box, rotated box, cuboid, keypoint),
    // centred on it (polygon, line, ellipse), up to 17 px above it or 8 px below it. Text
    // may overhang its advance and the tag's height by up to half a line.
    const QSizeF text = textReach(box.label);
    const double overhang = kStrokeMargin + text.height() / 2;
    // A keypoint's name may sit to the left of its dot as well.
    const double leftReach
        = ShapeKinds::of(box.type).namedPoint ? text.width() + 8 : text.width() / 2;
    const QRectF bounds(
        QPointF(left - leftReach - overhang, top - std::max(17.0, 7 + text.height()) - overhang),
        QPointF(right + text.width() + overhang, bottom + 8 + overhang));
    const QRectF widget(rect());
    const QRectF visible = isFinite(bounds) ? bounds.intersected(widget) : widget;
    if (visible.isEmpty())
        return QRect();
    const QRect logical = visible.toAlignedRect().intersected(rect());
    const int ratio = int(devicePixelRatioF());
    return QRect(logical.topLeft() * ratio, logical.size() * ratio);
}

QSizeF ImageCanvas::textReach(const QString &label)
{
    auto it = m_layers.textReach.constFind(label);
    if (it != m_layers.textReach.constEnd())
        return *it;
    // Tags are 9 points and keypoint labels 8, in a weight set by the selection or inherited;
    // the heaviest weight bounds them all.
    QFont tagFont = font();
    tagFont.setPointSize(9);
    tagFont.setWeight(QFont::Black);
    const QFontMetricsF metrics(tagFont, this);
    const QSizeF reach(metrics.horizontalAdvance(label) + 8, metrics.height());
    return *m_layers.textReach.insert(label, reach);
}
