#include "canvas/tools/dragdrawtool.h"

#include "canvas/imagecanvas.h"
#include "canvas/tools/selecttool.h"
#include "model/shapekinds.h"

#include <utility>

namespace {

// The drag mode that names the drawing of a kind.
DragMode creatingMode(ShapeType type)
{
    switch (type) {
    case ShapeType::Line:
        return DragMode::CreateLine;
    case ShapeType::BBox:
    case ShapeType::Polygon:
    case ShapeType::KeyPoint:
    case ShapeType::RotatedBox:
    case ShapeType::Cuboid:
    case ShapeType::Ellipse:
        return DragMode::Create;
    }
    return DragMode::Create;
}

} // namespace

void DragDrawTool::press(const QPointF &widgetPos, const QPointF &imagePos)
{
    ImageCanvas &c = m_canvas;
    if (c.m_selectTool->editSelected(widgetPos, imagePos, true))
        return;
    // The press that clears the selection also starts the next shape.
    if (c.m_selectedIndex >= 0)
        c.deselect();
    m_pressPos = imagePos;
    emit c.aboutToChange();
    c.m_dragMode = creatingMode(c.m_currentShape);
    m_start = c.m_view.clampPoint(imagePos);
    m_drawnIndex = c.appendShape(ShapeKinds::draggedPoints(c.m_currentShape, m_start, m_start, 0));
    c.update();
}

bool DragDrawTool::drawingShapeSelected() const
{
    return m_canvas.hasSelection() && m_canvas.m_selectedIndex == m_drawnIndex;
}

void DragDrawTool::move(const QPointF &, const QPointF &imagePos)
{
    ImageCanvas &c = m_canvas;
    if (!drawingShapeSelected()) {
        c.update();
        return;
    }
    BoxAnnotation &shape = c.m_boxes[c.m_selectedIndex];
    shape.points = ShapeKinds::draggedPoints(
        shape.type, m_start, c.m_view.clampPoint(imagePos), shape.angle);
    c.emitDrawingCoords();
    c.update();
}

// A shape below its minimum size is removed again, which leaves the list exactly as the
// aboutToChange() snapshot of the press saw it, so nothing is reported as changed; such a
// press was a click, which selects the shape under it. A shape
// whose selection Escape took away during the drag is finished the same way: kept as
// drawn so far it could be a box with its far corner before its near one.
void DragDrawTool::release(const QPointF &)
{
    ImageCanvas &c = m_canvas;
    c.m_dragMode = DragMode::None;
    const int index = std::exchange(m_drawnIndex, -1);
    if (index < 0 || index >= c.m_boxes.size()) {
        emit c.boxesChanged();
        c.update();
        return;
    }
    const bool selected = c.m_selectedIndex == index;
    if (CanvasGeometry::belowMinimumSize(c.m_boxes[index], c.m_view)) {
        c.m_boxes.removeAt(index);
        if (selected)
            c.m_selectTool->click(c.imageToWidget(m_pressPos));
        c.clearDrawingCoords();
        c.update();
        return;
    }
    if (selected)
        emit c.selectionChanged(index);
    c.clearDrawingCoords();
    emit c.boxesChanged();
    c.update();
}

void DragDrawTool::shapeRemoved(int index)
{
    if (m_drawnIndex == index)
        m_drawnIndex = -1;
    else if (m_drawnIndex > index)
        --m_drawnIndex;
}
