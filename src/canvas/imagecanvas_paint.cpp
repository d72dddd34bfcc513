#include "canvas/imagecanvas.h"

#include "canvas/tools/clickdrawtool.h"

#include "model/labelpalette.h"
#include "model/shaperenderer.h"
#include "model/shapekinds.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPaintEvent>
#include <QPolygonF>
#include <QTransform>

namespace {

const QColor kBackground(0x2d, 0x2d, 0x30);
const QColor kPromptText(0x78, 0x78, 0x78);
const QColor kCounterText(0xdc, 0xdc, 0xdc);
const QColor kHintText(0xc8, 0xc8, 0xc8);
const QColor kCounterBox(0, 0, 0, 160);
const QColor kHintBox(0, 0, 0, 140);

// A text in a filled box; the painter's font must already be set.
void drawTextBox(QPainter &painter, const QRect &box, const QColor &fill, const QColor &textColor,
    const QString &text)
{
    painter.fillRect(box, fill);
    painter.setPen(textColor);
    painter.drawText(box, Qt::AlignCenter, text);
}

// A small padlock just inside the top right corner of a locked shape's extent r: inside, so
// that it stays within what the shape itself covers on the screen. Shapes too small to hold it
// go without.
void drawLockMark(QPainter &painter, const QRectF &r, const QColor &color)
{
    if (r.width() < 24 || r.height() < 24)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body(r.right() - 13, r.top() + 9, 9, 7);
    painter.setPen(QPen(color, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(body.left() + 1.5, body.top() - 4.5, 6, 9), 0, 180 * 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRect(body);
    painter.restore();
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
    if (!paintZoomPreview(painter)) {
        placeKeyPointTags();
        if (!paintFromLayers(painter))
            drawScene(painter, 0, int(m_boxes.size()));
    }
    drawProposals(painter);
    drawWipShape(painter);
    drawTurnAngle(painter);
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
        drawShape(painter, i);
}

void ImageCanvas::drawShape(QPainter &painter, int index) const
{
    if (isShapeHidden(index))
        return;
    const bool faint = !m_focusLabel.isEmpty() && m_boxes[index].label != m_focusLabel;
    if (faint)
        painter.setOpacity(0.25);
    drawAnnotation(painter, m_boxes[index], isDrawnSelected(index),
        index < m_tagSides.size() ? m_tagSides[index] : ShapeRenderer::KeyPointTag::RightAbove);
    if (isShapeLocked(index))
        drawLockMark(painter, m_view.rectToWidget(m_boxes[index].extentRect()),
            m_labelColors.value(m_boxes[index].label, fallbackLabelColor()));
    if (faint)
        painter.setOpacity(1.0);
}

void ImageCanvas::placeKeyPointTags()
{
    const QList<BoxAnnotation> &shapes = m_boxes;
    const bool sameView = m_tagSidesScale == m_view.scale && m_tagSidesOffset == m_view.offset;
    const bool dragInProgress = isShapeDragInProgress();
    if (sameView && m_tagSidesShapes.isSharedWith(shapes) && (dragInProgress || !m_tagSidesPartial))
        return;
    // While one shape is dragged the other names stay where they are, so that the cached
    // layers keep; the dragged keypoint's name finds its side among them. All are placed
    // again once the drag ends.
    const bool dragging = sameView && dragInProgress && !m_allSelected && hasSelection()
        && m_tagSides.size() == shapes.size();
    if (dragging && !ShapeKinds::of(shapes[m_selectedIndex].type).namedPoint)
        return;
    m_tagSidesShapes = shapes;
    m_tagSidesScale = m_view.scale;
    m_tagSidesOffset = m_view.offset;
    // Sized in the boldest weight a name can inherit, so a placement never falls short.
    QFont nameFont = font();
    nameFont.setPointSize(8);
    nameFont.setWeight(QFont::Bold);
    const QFontMetricsF metrics(nameFont, this);
    const auto textSize = [&](const QString &label) {
        auto it = m_keyPointTextSizes.constFind(label);
        if (it == m_keyPointTextSizes.constEnd())
            it = m_keyPointTextSizes.insert(
                label, QSizeF(metrics.horizontalAdvance(label), metrics.height()));
        return *it;
    };
    m_tagSidesPartial = dragging;
    if (dragging) {
        m_tagSides[m_selectedIndex] = CanvasGeometry::keyPointTagSide(
            m_view, shapes, m_tagSides, m_selectedIndex, textSize);
        return;
    }
    m_tagSides = CanvasGeometry::keyPointTagSides(m_view, shapes, textSize);
}

void ImageCanvas::drawTurnAngle(QPainter &painter) const
{
    QPointF handle;
    if (m_dragMode != DragMode::Rotate || !hasSelection()
        || !CanvasGeometry::rotationHandlePosition(m_view, m_boxes[m_selectedIndex], &handle))
        return;
    QFont font;
    font.setPointSize(9);
    font.setBold(true);
    painter.setFont(font);
    const QString text = QString::number(m_boxes[m_selectedIndex].angle, 'f', 1) + QChar(0x00B0);
    const int advance = painter.fontMetrics().horizontalAdvance(text);
    drawTextBox(painter, QRect(int(handle.x()) + 12, int(handle.y()) - 30, advance + 10, 18),
        kHintBox, kCounterText, text);
}

bool ImageCanvas::isDrawnSelected(int index) const
{
    return index == m_selectedIndex || m_allSelected;
}

void ImageCanvas::setLayerCacheEnabled(bool enabled)
{
    m_layersEnabled = enabled;
    // Replacing the whole struct drops the cached images and resets valid to false, so nothing
    // painted under the previous setting is reused.
    m_layers = ShapeLayers();
    update();
}

void ImageCanvas::drawOverlays(QPainter &painter) const
{
    // Both numbers count from 1; with either at 0 the counter is left out.
    if (m_imageIndex >= 1 && m_imageTotal >= 1) {
        QFont font;
        font.setPointSize(13);
        font.setBold(true);
        painter.setFont(font);
        const QString text = QStringLiteral("%1 / %2").arg(m_imageIndex).arg(m_imageTotal);
        const int advance = painter.fontMetrics().horizontalAdvance(text);
        drawTextBox(painter, QRect(8, 8, advance + 14, 26), kCounterBox, kCounterText, text);
    }
    // Starts from a default font rather than the painter's, so a bold weight left by a shape or
    // the counter does not reach the hint.
    QFont font;
    font.setPointSize(8);
    painter.setFont(font);
    const QString hint = hintText();
    const int advance = painter.fontMetrics().horizontalAdvance(hint);
    // The offsets leave 6 pixels beside the text, 6 to the widget's right edge and 4 to its
    // bottom: the box ends at width - 18 + 12 and height - 22 + 18.
    drawTextBox(painter, QRect(width() - advance - 18, height() - 22, advance + 12, 18), kHintBox,
        kHintText, hint);
}

void ImageCanvas::drawAnnotation(QPainter &painter, const BoxAnnotation &box, bool selected,
    ShapeRenderer::KeyPointTag side) const
{
    const QColor color = m_labelColors.value(box.label, fallbackLabelColor());
    const QTransform toWidget(
        m_view.scale, 0, 0, m_view.scale, m_view.offset.x(), m_view.offset.y());
    ShapeRenderer::Selection marks;
    if (selected) {
        marks.handles = CanvasGeometry::handlePositions(m_view, box);
        marks.hasRotationHandle = CanvasGeometry::rotationHandlePosition(
            m_view, box, &marks.rotationHandle, &marks.rotationAnchor);
    }
    ShapeRenderer::draw(painter, box, toWidget, m_labelTexts, color, ShapeRenderer::Look(),
        selected ? &marks : nullptr, side);
}

void ImageCanvas::drawWipShape(QPainter &painter) const
{
    const QList<QPointF> &wip = wipPoints();
    if (wip.isEmpty())
        return;
    const QColor color = m_labelColors.value(m_currentLabel, fallbackLabelColor());
    painter.setBrush(Qt::NoBrush);
    QPolygonF pts;
    pts.reserve(wip.size());
    for (const QPointF &p : wip)
        pts.append(imageToWidget(p));
    const bool closing = ShapeKinds::of(m_currentShape).closedByUser() && pts.size() >= 3;
    // A wide solid line of the colour that contrasts with the label's, then the dashed
    // label colour on it: the shape being drawn reads on light and dark images alike.
    const QPen pens[] = {QPen(ShapeRenderer::tagTextColor(color), 3, Qt::SolidLine, Qt::RoundCap),
        QPen(color, 1, Qt::DashLine)};
    for (const QPen &pen : pens) {
        painter.setPen(pen);
        for (const QPointF &p : pts)
            painter.drawEllipse(p, 4.0, 4.0);
        painter.drawPolyline(pts);
        painter.drawLine(pts.last(), imageToWidget(m_hoverPos));
        // A shape the user closes shows its closing edge once it has an area.
        if (closing)
            painter.drawLine(pts.last(), pts.first());
    }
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
    // Clicking on through a template leaves each new keypoint selected: the next name stays
    // in view.
    const QString nextKeypoint = ShapeKinds::of(m_currentShape).namedPoint
        ? m_clickDrawTool->sequence().hint(m_currentLabel)
        : QString();
    if (!nextKeypoint.isEmpty())
        return nextKeypoint;
    if (m_selectedIndex >= 0)
        return QStringLiteral("Drag to move  |  Handles to resize  |  Click outside to deselect");
    return QStringLiteral("Click%1 to draw %2  |  Right-click drag to pan")
        .arg(kind.gesture == DrawGesture::Drag ? QStringLiteral(" & drag") : QString(),
            kind.toolName);
}
