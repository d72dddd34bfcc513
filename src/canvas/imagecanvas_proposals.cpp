/*
 * Keeps the proposals, scored groups of shapes held apart from m_boxes, paints them over the
 * canvas and finds the one under a widget position. Painting and hit-testing read the same list,
 * and the selection is an index into it, so replacing the list resets that index. A proposal's
 * first shape stands for the whole: it gives the hit area, the tag's text and the tag's place.
 * paintEvent draws proposals after the shapes and outside their cached layers, so a change to them
 * needs only update().
 */
#include "canvas/imagecanvas.h"

#include "model/labelpalette.h"
#include "model/shapekinds.h"

#include <QPainter>
#include <QPolygonF>

namespace {

const QColor kTagText(0xff, 0xff, 0xff);
const double kKeypointRadius = 3.0;

} // namespace

void ImageCanvas::setProposals(const QList<Proposal> &proposals)
{
    m_proposals = proposals;
    m_selectedProposal = -1;
    update();
}

void ImageCanvas::setSelectedProposal(int index)
{
    // An index outside the list clears the selection instead of being kept.
    m_selectedProposal = index >= 0 && index < m_proposals.size() ? index : -1;
    update();
}

int ImageCanvas::hitTestProposal(const QPointF &pos) const
{
    const QPointF at = widgetToImage(pos);
    int best = -1;
    double bestArea = 0.0;
    for (int i = 0; i < m_proposals.size(); ++i) {
        if (m_proposals[i].shapes.isEmpty())
            continue;
        const QRect extent = m_proposals[i].shapes.first().extentRect();
        // A keypoint's extent is a single pixel: give it the grip the drawn circle has.
        const double reach = kKeypointRadius / qMax(scale(), 1e-9);
        if (!QRectF(extent).adjusted(-reach, -reach, reach, reach).contains(at))
            continue;
        const double area = double(extent.width()) * extent.height();
        // The smallest extent wins, so a proposal nested in a larger one can still be picked; on
        // equal areas the earlier one stays.
        if (best < 0 || area < bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

void ImageCanvas::addShapes(const QList<BoxAnnotation> &shapes)
{
    if (shapes.isEmpty())
        return;
    // Announced before the append, so that a snapshot taken here lacks the new shapes; one
    // announcement covers the whole list.
    emit aboutToChange();
    m_boxes += shapes;
    emit boxesChanged();
    update();
}

// Dashed and thinner than a shape, so that a proposal never passes for one.
void ImageCanvas::drawProposals(QPainter &painter) const
{
    if (m_proposals.isEmpty())
        return;
    // drawWipShape paints next with this painter and sets no render hint itself, so without the
    // restore it would inherit the antialiasing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QFont font = painter.font();
    font.setPointSize(9);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    for (int i = 0; i < m_proposals.size(); ++i) {
        const Proposal &proposal = m_proposals[i];
        const bool selected = i == m_selectedProposal;
        for (const BoxAnnotation &shape : proposal.shapes) {
            const QColor color = m_labelColors.value(shape.label, fallbackLabelColor());
            painter.setPen(QPen(color, selected ? 2.5 : 1.5, Qt::DashLine));
            painter.setBrush(Qt::NoBrush);
            // Points are mapped to the widget first, which keeps pen widths and the keypoint
            // radius the same at any zoom.
            QPolygonF outline;
            for (const QPointF &p : shape.points)
                outline << imageToWidget(p);
            if (outline.isEmpty())
                continue;
            // Models propose boxes, polygons, rotated boxes and keypoints.
            switch (shape.type) {
            case ShapeType::BBox:
                if (outline.size() >= 2)
                    painter.drawRect(QRectF(outline[0], outline[1]).normalized());
                break;
            case ShapeType::KeyPoint:
                painter.drawEllipse(outline[0], kKeypointRadius, kKeypointRadius);
                break;
            case ShapeType::Line:
                painter.drawPolyline(outline);
                break;
            case ShapeType::Polygon:
            case ShapeType::RotatedBox:
            case ShapeType::Cuboid:
            case ShapeType::Ellipse:
                painter.drawPolygon(outline);
                break;
            }
        }
        if (proposal.shapes.isEmpty())
            continue;
        const BoxAnnotation &shape = proposal.shapes.first();
        const QColor color = m_labelColors.value(shape.label, fallbackLabelColor());
        const QString tag = QStringLiteral("%1 %2").arg(shape.label).arg(proposal.score, 0, 'f', 2);
        const QPointF corner = imageToWidget(QPointF(shape.extentRect().topLeft()));
        // The tag stands on the extent's top edge: with a text height of 14 and the corner at y
        // 100, it starts at 84 and is 16 high.
        const QRectF box(corner.x(), corner.y() - metrics.height() - 2,
            metrics.horizontalAdvance(tag) + 8, metrics.height() + 2);
        QColor fill = color;
        fill.setAlpha(selected ? 230 : 150);
        painter.setPen(QPen(color, 1, Qt::DashLine));
        painter.setBrush(fill);
        painter.drawRect(box);
        painter.setPen(kTagText);
        painter.drawText(box, Qt::AlignCenter, tag);
    }
    painter.restore();
}
