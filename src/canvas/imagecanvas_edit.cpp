#include "canvas/imagecanvas.h"

#include "canvas/tools/pantool.h"
#include "ui/labelmenu.h"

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

void ImageCanvas::rightPress(const QPointF &widgetPos)
{
    const int hit = hitTestBox(widgetPos);
    if (hit < 0 || m_labelNames.isEmpty()) {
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
    const std::optional<QString> chosen
        = execLabelMenu(this, m_labelNames, m_boxes[index].label, mapToGlobal(widgetPos.toPoint()));
    if (chosen)
        emit labelChangeRequested(index, *chosen);
}
