#include "canvas/imagecanvas.h"

#include "canvas/tools/pantool.h"
#include "ui/labelmenu.h"
#include "model/shapekinds.h"

#include <QAction>

bool ImageCanvas::hasSelection() const
{
    return m_selectedIndex >= 0 && m_selectedIndex < m_boxes.size();
}

int ImageCanvas::hitTestBox(const QPointF &pos) const
{
    return CanvasGeometry::shapeAt(m_view, m_boxes, pos);
}

bool ImageCanvas::hitSelectedBox(const QPointF &pos) const
{
    double area = 0;
    return hasSelection()
        && CanvasGeometry::shapeUnder(m_view, m_boxes[m_selectedIndex], pos, &area);
}

void ImageCanvas::showCursor(Qt::CursorShape shape)
{
    if (cursor().shape() != shape)
        setCursor(shape);
}

void ImageCanvas::updateCursor(const QPointF &pos)
{
    if (m_spaceHeld) {
        showCursor(Qt::OpenHandCursor);
        return;
    }
    if (!wipPoints().isEmpty() || !hasSelection()) {
        showCursor(Qt::CrossCursor);
        return;
    }
    const BoxAnnotation &box = m_boxes[m_selectedIndex];
    const int handle = CanvasGeometry::handleAt(m_view, box, pos);
    if (CanvasGeometry::onRotationHandle(m_view, box, pos))
        showCursor(Qt::SizeAllCursor);
    else if (handle >= 0)
        showCursor(CanvasGeometry::handleCursor(box, handle));
    else if (hitSelectedBox(pos))
        showCursor(Qt::SizeAllCursor);
    else
        showCursor(Qt::CrossCursor);
}

bool ImageCanvas::toggleOccluded(int index)
{
    if (index < 0 || index >= m_boxes.size() || !ShapeKinds::of(m_boxes[index].type).namedPoint
        || isShapeDragInProgress())
        return false;
    emit aboutToChange();
    if (index >= m_boxes.size())
        return false;
    m_boxes[index].visible = !m_boxes[index].visible;
    emit boxesChanged();
    update();
    return true;
}

// A keypoint's menu also marks it occluded, so it opens even when no label names are known.
void ImageCanvas::rightPress(const QPointF &widgetPos)
{
    const int hit = hitTestBox(widgetPos);
    const bool keyPoint = hit >= 0 && ShapeKinds::of(m_boxes[hit].type).namedPoint;
    if (hit < 0 || (m_labelNames.isEmpty() && !keyPoint)) {
        m_panTool->press(widgetPos, widgetToImage(widgetPos));
        return;
    }
    if (hit != m_selectedIndex) {
        m_selectedIndex = hit;
        m_allSelected = false;
        emit selectionChanged(hit);
        update();
    }
    showLabelMenu(hit, widgetPos);
}

void ImageCanvas::showLabelMenu(int index, const QPointF &widgetPos)
{
    if (index < 0 || index >= m_boxes.size())
        return;
    QAction occluded(QStringLiteral("Occluded"));
    occluded.setObjectName(QStringLiteral("occludedAction"));
    occluded.setCheckable(true);
    occluded.setChecked(!m_boxes[index].visible);
    bool toggle = false;
    connect(&occluded, &QAction::triggered, this, [&toggle] { toggle = true; });
    QList<QAction *> extra;
    if (ShapeKinds::of(m_boxes[index].type).namedPoint)
        extra.append(&occluded);
    const std::optional<QString> chosen = execLabelMenu(
        this, m_labelNames, m_boxes[index].label, mapToGlobal(widgetPos.toPoint()), extra);
    // Carried out once the menu has closed, as the label change is.
    if (toggle)
        toggleOccluded(index);
    if (chosen)
        emit labelChangeRequested(index, *chosen);
}
