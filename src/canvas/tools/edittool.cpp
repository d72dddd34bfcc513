#include "canvas/tools/edittool.h"

#include "canvas/imagecanvas.h"
#include "canvas/tools/selecttool.h"
#include "model/shapekinds.h"

#include <QKeyEvent>

#include <utility>

void EditTool::beginMoveAll(const QPointF &imagePos)
{
    emit m_canvas.aboutToChange();
    m_canvas.m_dragMode = DragMode::MoveAll;
    m_start = imagePos;
    m_origPoints.clear();
    for (const BoxAnnotation &box : std::as_const(m_canvas.m_boxes))
        m_origPoints.append(box.points);
}

void EditTool::begin(DragMode mode, const QPointF &imagePos)
{
    emit m_canvas.aboutToChange();
    m_canvas.m_dragMode = mode;
    m_start = imagePos;
    m_origShape = m_canvas.m_boxes[m_canvas.m_selectedIndex];
    m_unannounced = false;
}

void EditTool::beginRotate(const QPointF &imagePos)
{
    begin(DragMode::Rotate, imagePos);
    m_turnCentre = CanvasGeometry::turnCentre(m_origShape);
}

void EditTool::beginResize(int handle, const QPointF &imagePos)
{
    m_handle = handle;
    m_origRect = m_canvas.m_boxes[m_canvas.m_selectedIndex].pixelRect();
    begin(DragMode::Resize, imagePos);
}

void EditTool::beginMove(const QPointF &imagePos)
{
    emit m_canvas.aboutToChange();
    startMove(imagePos);
}

void EditTool::startMove(const QPointF &imagePos)
{
    m_canvas.m_dragMode = DragMode::Move;
    m_start = imagePos;
    m_origShape = m_canvas.m_boxes[m_canvas.m_selectedIndex];
    m_origPoints = m_origShape.points;
    m_unannounced = false;
    m_moved = false;
}

void EditTool::selectAndMove(int index, const QPointF &imagePos)
{
    m_canvas.m_selectedIndex = index;
    m_canvas.m_allSelected = false;
    emit m_canvas.selectionChanged(index);
    if (!m_canvas.hasSelection())
        return;
    startMove(imagePos);
    m_unannounced = true;
    m_canvas.showCursor(Qt::SizeAllCursor);
    m_canvas.update();
}

void EditTool::move(const QPointF &, const QPointF &imagePos)
{
    const QPointF delta = imagePos - m_start;
    switch (m_canvas.m_dragMode) {
    case DragMode::MoveAll:
        moveAll(delta);
        break;
    case DragMode::Move:
        moveSelected(delta);
        break;
    case DragMode::Resize:
        if (m_canvas.hasSelection()) {
            BoxAnnotation &box = m_canvas.m_boxes[m_canvas.m_selectedIndex];
            CanvasGeometry::resize(box, m_handle, m_origRect, imagePos, m_canvas.m_view);
            if (ShapeKinds::of(box.type).wholePixels())
                m_canvas.emitDrawingCoords();
        }
        break;
    case DragMode::Rotate:
        if (m_canvas.hasSelection()) {
            // Every move turns the shape as it was grabbed, so no rounding builds up.
            BoxAnnotation turned = m_origShape;
            CanvasGeometry::setAngle(turned,
                CanvasGeometry::turnedAngle(m_origShape.angle, m_turnCentre, m_start, imagePos,
                    m_canvas.m_moveModifiers.testFlag(Qt::ShiftModifier)));
            m_canvas.m_boxes[m_canvas.m_selectedIndex] = turned;
        }
        break;
    case DragMode::None:
    case DragMode::Pan:
    case DragMode::Create:
    case DragMode::PlacePoints:
    case DragMode::CreateLine:
        break;
    }
    m_canvas.update();
}

// m_origPoints holds every shape's points one after the other; if the shapes were replaced
// meanwhile the counts no longer match and nothing moves.
void EditTool::moveAll(const QPointF &delta)
{
    qsizetype total = 0;
    for (const BoxAnnotation &box : std::as_const(m_canvas.m_boxes))
        total += box.points.size();
    if (!m_canvas.m_allSelected || total != m_origPoints.size())
        return;
    qsizetype k = 0;
    for (int s = 0; s < m_canvas.m_boxes.size(); ++s) {
        BoxAnnotation &box = m_canvas.m_boxes[s];
        // Locked and hidden shapes stay where they are when all the others move.
        const int positions = m_canvas.isShapeLocked(s) || m_canvas.isShapeHidden(s)
            ? 0
            : ShapeKinds::positionCount(box);
        for (int i = 0; i < box.points.size(); ++i, ++k) {
            if (i < positions)
                box.points[i] = m_origPoints[k] + delta;
        }
    }
}

void EditTool::moveSelected(const QPointF &delta)
{
    if (!m_canvas.hasSelection())
        return;
    m_moved = m_moved || !delta.isNull();
    if (m_unannounced && !delta.isNull()) {
        m_unannounced = false;
        emit m_canvas.aboutToChange();
        if (!m_canvas.hasSelection())
            return;
    }
    CanvasGeometry::moveTo(m_canvas.m_boxes[m_canvas.m_selectedIndex], m_origPoints, delta);
}

// A click on the selected shape's body still selects the smallest shape under the mouse,
// which may lie inside it.
void EditTool::release(const QPointF &widgetPos)
{
    const bool click = m_canvas.m_dragMode == DragMode::Move && !m_moved;
    finish(m_canvas.m_dragMode);
    const int hit = m_canvas.hitTestBox(widgetPos);
    if (click && hit >= 0 && hit != m_canvas.m_selectedIndex)
        m_canvas.m_selectTool->click(widgetPos);
}

// A box edit that would leave a box of at least its minimum size smaller is refused: the box
// returns to its state before the drag, which the aboutToChange() snapshot also holds, so
// what is shown stays what is saved.
void EditTool::finish(DragMode finished)
{
    ImageCanvas &c = m_canvas;
    c.m_dragMode = DragMode::None;
    const bool unannounced = std::exchange(m_unannounced, false);
    if (finished == DragMode::MoveAll || !c.hasSelection()) {
        emit c.boxesChanged();
        c.update();
        return;
    }
    BoxAnnotation edited = c.m_boxes[c.m_selectedIndex];
    if (ShapeKinds::of(edited.type).wholePixels() && CanvasGeometry::snapBox(edited, c.m_view)) {
        BoxAnnotation before = m_origShape;
        if (!CanvasGeometry::snapBox(before, c.m_view)) {
            c.m_boxes[c.m_selectedIndex] = m_origShape;
            c.clearDrawingCoords();
            c.update();
            return;
        }
    }
    // A click that only selected a box with fractional corners still snaps them to whole
    // pixels: that change needs its undo snapshot too.
    if (unannounced && edited != c.m_boxes[c.m_selectedIndex])
        emit c.aboutToChange();
    if (c.hasSelection())
        c.m_boxes[c.m_selectedIndex] = edited;
    if (finished == DragMode::Resize)
        c.clearDrawingCoords();
    emit c.boxesChanged();
    c.update();
}

bool EditTool::nudgeSelected(const QPointF &step)
{
    ImageCanvas &c = m_canvas;
    if (!c.hasSelection() || c.m_allSelected || c.isShapeLocked(c.m_selectedIndex))
        return false;
    // A run of nudges of one shape is one change, so that it takes one step of the history:
    // only its first nudge is announced. Any other change in between leaves the shapes
    // other than the run left them, and so begins a new run.
    const bool continuesRun
        = m_nudgeRun && m_nudgedIndex == c.m_selectedIndex && m_afterNudge.isSharedWith(c.m_boxes);
    if (!continuesRun) {
        emit c.aboutToChange();
        if (!c.hasSelection())
            return true;
    }
    BoxAnnotation &box = c.m_boxes[c.m_selectedIndex];
    const qsizetype count = ShapeKinds::positionCount(box);
    for (qsizetype i = 0; i < count; ++i)
        box.points[i] += step;
    m_nudgeRun = true;
    m_nudgedIndex = c.m_selectedIndex;
    m_afterNudge = c.m_boxes;
    emit c.boxesChanged();
    c.update();
    return true;
}

void EditTool::endNudgeRun()
{
    m_nudgeRun = false;
    m_afterNudge.clear();
}

bool EditTool::key(QKeyEvent *event)
{
    const double step = event->modifiers().testFlag(Qt::ShiftModifier) ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_Left:
        return nudgeSelected(QPointF(-step, 0));
    case Qt::Key_Right:
        return nudgeSelected(QPointF(step, 0));
    case Qt::Key_Up:
        return nudgeSelected(QPointF(0, -step));
    case Qt::Key_Down:
        return nudgeSelected(QPointF(0, step));
    case Qt::Key_Escape:
        if (m_canvas.m_selectedIndex >= 0 || m_canvas.m_allSelected) {
            m_canvas.deselect();
            m_canvas.update();
        }
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        m_canvas.deleteSelected();
        return true;
    case Qt::Key_O:
        // Ctrl+O and the like belong to the window.
        return event->modifiers() == Qt::NoModifier && !m_canvas.m_allSelected
            && m_canvas.toggleOccluded(m_canvas.m_selectedIndex);
    default:
        return false;
    }
}
