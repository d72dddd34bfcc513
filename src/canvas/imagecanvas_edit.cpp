#include "canvas/imagecanvas.h"

#include "ui/labelmenu.h"
#include "model/shapekinds.h"

#include <QKeyEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Tolerances in widget pixels, so they are the same on screen at every zoom.
constexpr double kTagStripHeight = 18;
constexpr double kTagStripMinWidth = 60;
constexpr double kHandleReach = 8;
// The rotation handle is grabbed within twice its drawn radius.
constexpr double kRotHandleReach = 2 * ImageCanvas::kRotHandleRadius;
constexpr double kBoxRotHandleLift = 30;
constexpr double kEllipseRotHandleLift = 24;

// Edges count as inside; a rectangle without width or height holds no point.
bool containsInclusive(const QRectF &r, const QPointF &p)
{
    return r.width() > 0 && r.height() > 0 && p.x() >= r.left() && p.x() <= r.right()
        && p.y() >= r.top() && p.y() <= r.bottom();
}

QRectF tagStrip(double left, double bottom, double width)
{
    return QRectF(
        left, bottom - kTagStripHeight, std::max(width, kTagStripMinWidth), kTagStripHeight);
}

// Degrees, 0 with the mouse straight above the centre, 90 to its right.
double angleTowards(const QPointF &centre, const QPointF &q)
{
    return std::atan2(q.y() - centre.y(), q.x() - centre.x()) * 180 / kPi + 90;
}

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

Qt::CursorShape boxHandleCursor(int handle)
{
    static const Qt::CursorShape cursors[] = {
        Qt::SizeFDiagCursor,
        Qt::SizeVerCursor,
        Qt::SizeBDiagCursor,
        Qt::SizeHorCursor,
        Qt::SizeHorCursor,
        Qt::SizeBDiagCursor,
        Qt::SizeVerCursor,
        Qt::SizeFDiagCursor,
    };
    return handle >= 0 && handle < 8 ? cursors[handle] : Qt::SizeAllCursor;
}

} // namespace

bool ImageCanvas::hasSelection() const
{
    return m_selectedIndex >= 0 && m_selectedIndex < m_boxes.size();
}

bool ImageCanvas::shapeUnder(const BoxAnnotation &box, const QPointF &pos, double *area) const
{
    if (box.points.isEmpty())
        return false;
    switch (box.type) {
    case ShapeType::KeyPoint: {
        const double r2 = box.visible ? 49 : 25;
        const QPointF d = imageToWidget(box.points[0]) - pos;
        *area = kPi * r2;
        return d.x() * d.x() + d.y() * d.y() <= r2;
    }
    case ShapeType::Ellipse: {
        if (box.points.size() < 2)
            return false;
        // The body is the turned ellipse; the tag strip sits centred above the unturned
        // one, where its tag is drawn.
        const QPointF c = imageToWidget(box.points[0]);
        const double rx = std::abs(box.points[1].x()) * m_scale;
        const double ry = std::abs(box.points[1].y()) * m_scale;
        const double a = box.angle * kPi / 180;
        const QPointF d = pos - c;
        const double u = d.x() * std::cos(a) + d.y() * std::sin(a);
        const double v = -d.x() * std::sin(a) + d.y() * std::cos(a);
        *area = kPi * rx * ry;
        const bool inBody = rx > 0 && ry > 0 && (u / rx) * (u / rx) + (v / ry) * (v / ry) <= 1;
        const double stripWidth = std::max(2 * rx, kTagStripMinWidth);
        return inBody
            || containsInclusive(tagStrip(c.x() - stripWidth / 2, c.y() - ry, stripWidth), pos);
    }
    case ShapeType::BBox:
    case ShapeType::Polygon:
    case ShapeType::Line:
    case ShapeType::RotatedBox:
    case ShapeType::Cuboid: {
        const QRectF r = imageRectToWidget(box.boundsRect());
        *area = r.width() * r.height();
        return containsInclusive(r, pos)
            || containsInclusive(tagStrip(r.left(), r.top(), r.width()), pos);
    }
    }
    return false;
}

int ImageCanvas::hitTestBox(const QPointF &pos) const
{
    int best = -1;
    double bestArea = std::numeric_limits<double>::max();
    for (int i = 0; i < m_boxes.size(); ++i) {
        double area = 0;
        if (shapeUnder(m_boxes[i], pos, &area) && area < bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

bool ImageCanvas::hitSelectedBox(const QPointF &pos) const
{
    double area = 0;
    return hasSelection() && shapeUnder(m_boxes[m_selectedIndex], pos, &area);
}

QList<QPointF> ImageCanvas::handlePositions(const BoxAnnotation &box) const
{
    QList<QPointF> handles;
    switch (box.type) {
    case ShapeType::BBox: {
        if (box.points.size() < 2)
            break;
        const QRectF r = imageRectToWidget(box.pixelRect());
        const double midX = r.left() + r.width() / 2;
        const double midY = r.top() + r.height() / 2;
        handles = {r.topLeft(), QPointF(midX, r.top()), r.topRight(), QPointF(r.left(), midY),
            QPointF(r.right(), midY), r.bottomLeft(), QPointF(midX, r.bottom()), r.bottomRight()};
        break;
    }
    case ShapeType::Ellipse: {
        if (box.points.size() < 2)
            break;
        // On the unturned axes, as they are drawn: right, left, bottom, top.
        const QPointF c = imageToWidget(box.points[0]);
        const double rx = box.points[1].x() * m_scale;
        const double ry = box.points[1].y() * m_scale;
        handles = {QPointF(c.x() + rx, c.y()), QPointF(c.x() - rx, c.y()),
            QPointF(c.x(), c.y() + ry), QPointF(c.x(), c.y() - ry)};
        break;
    }
    case ShapeType::Polygon:
    case ShapeType::Line:
    case ShapeType::KeyPoint:
    case ShapeType::RotatedBox:
    case ShapeType::Cuboid:
        for (const QPointF &p : box.points)
            handles.append(imageToWidget(p));
        break;
    }
    return handles;
}

int ImageCanvas::hitTestHandle(const QPointF &pos, int index) const
{
    if (index < 0 || index >= m_boxes.size())
        return -1;
    const QList<QPointF> handles = handlePositions(m_boxes[index]);
    for (int k = 0; k < handles.size(); ++k) {
        if (std::abs(pos.x() - handles[k].x()) <= kHandleReach
            && std::abs(pos.y() - handles[k].y()) <= kHandleReach)
            return k;
    }
    return -1;
}

bool ImageCanvas::rotHandlePosition(const BoxAnnotation &box, QPointF *centre) const
{
    if (box.type == ShapeType::RotatedBox && box.points.size() >= 4) {
        QPointF sum;
        for (const QPointF &p : box.points)
            sum += p;
        const QPointF c = imageToWidget(sum / box.points.size());
        *centre = QPointF(c.x(), c.y() - kBoxRotHandleLift);
        return true;
    }
    if (box.type == ShapeType::Ellipse && box.points.size() >= 2) {
        const QPointF c = imageToWidget(box.points[0]);
        *centre = QPointF(c.x(), c.y() - box.points[1].y() * m_scale - kEllipseRotHandleLift);
        return true;
    }
    return false;
}

int ImageCanvas::hitTestRotHandle(const QPointF &pos, int index) const
{
    if (index < 0 || index >= m_boxes.size())
        return -1;
    QPointF handle;
    if (!rotHandlePosition(m_boxes[index], &handle))
        return -1;
    return distance(pos, handle) < kRotHandleReach ? 0 : -1;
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
    if (!m_wipPoints.isEmpty() || !hasSelection()) {
        showCursor(Qt::CrossCursor);
        return;
    }
    const BoxAnnotation &box = m_boxes[m_selectedIndex];
    const int handle = hitTestHandle(pos, m_selectedIndex);
    if (hitTestRotHandle(pos, m_selectedIndex) == 0)
        showCursor(Qt::SizeAllCursor);
    else if (handle >= 0 && box.type == ShapeType::BBox)
        showCursor(boxHandleCursor(handle));
    else if (handle >= 0 && box.type == ShapeType::Ellipse)
        showCursor(handle < 2 ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    else if (handle >= 0 || hitSelectedBox(pos))
        showCursor(Qt::SizeAllCursor);
    else
        showCursor(Qt::CrossCursor);
}

void ImageCanvas::pressWithAllSelected(const QPointF &widgetPos, const QPointF &imagePos)
{
    if (hitTestBox(widgetPos) < 0) {
        m_allSelected = false;
        update();
        return;
    }
    emit aboutToChange();
    m_dragMode = DragMode::MoveAll;
    m_dragStart = imagePos;
    m_dragOrigPoints.clear();
    for (const BoxAnnotation &box : std::as_const(m_boxes))
        m_dragOrigPoints.append(box.points);
}

void ImageCanvas::pressOnSelection(
    const QPointF &widgetPos, const QPointF &imagePos, bool keypointTool)
{
    const int selected = m_selectedIndex;
    if (!keypointTool && hitTestRotHandle(widgetPos, selected) == 0) {
        beginEdit(DragMode::Rotate, imagePos);
        return;
    }
    const int handle = keypointTool ? -1 : hitTestHandle(widgetPos, selected);
    if (handle >= 0) {
        m_dragHandle = handle;
        m_dragOrigRect = m_boxes[selected].pixelRect();
        beginEdit(DragMode::Resize, imagePos);
        return;
    }
    if (hitSelectedBox(widgetPos)) {
        emit aboutToChange();
        startMove(imagePos);
        return;
    }
    const int hit = keypointTool ? -1 : hitTestBox(widgetPos);
    if (hit < 0 || hit == selected) {
        deselect();
        m_dragMode = DragMode::None;
        update();
        return;
    }
    selectAndMove(hit, imagePos);
}

void ImageCanvas::beginEdit(DragMode mode, const QPointF &imagePos)
{
    emit aboutToChange();
    m_dragMode = mode;
    m_dragStart = imagePos;
    m_dragOrigShape = m_boxes[m_selectedIndex];
    m_moveUnannounced = false;
}

void ImageCanvas::startMove(const QPointF &imagePos)
{
    m_dragMode = DragMode::Move;
    m_dragStart = imagePos;
    m_dragOrigShape = m_boxes[m_selectedIndex];
    m_dragOrigPoints = m_dragOrigShape.points;
    m_moveUnannounced = false;
}

void ImageCanvas::selectAndMove(int index, const QPointF &imagePos)
{
    m_selectedIndex = index;
    m_allSelected = false;
    emit selectionChanged(index);
    if (!hasSelection())
        return;
    startMove(imagePos);
    m_moveUnannounced = true;
    showCursor(Qt::SizeAllCursor);
    update();
}

void ImageCanvas::rightPress(const QPointF &widgetPos)
{
    const int hit = hitTestBox(widgetPos);
    if (hit < 0 || m_labelNames.isEmpty()) {
        startPan(widgetPos);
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

void ImageCanvas::dragEdit(const QPointF &imagePos)
{
    const QPointF delta = imagePos - m_dragStart;
    switch (m_dragMode) {
    case DragMode::MoveAll:
        dragMoveAll(delta);
        break;
    case DragMode::Move:
        dragMove(delta);
        break;
    case DragMode::Resize:
        dragResize(imagePos);
        break;
    case DragMode::Rotate:
        dragRotate(imagePos);
        break;
    case DragMode::None:
    case DragMode::Pan:
    case DragMode::Create:
    case DragMode::PlacePoints:
    case DragMode::CreateLine:
        break;
    }
    update();
}

// m_dragOrigPoints holds every shape's points one after the other; if the shapes were
// replaced meanwhile the counts no longer match and nothing moves.
void ImageCanvas::dragMoveAll(const QPointF &delta)
{
    qsizetype total = 0;
    for (const BoxAnnotation &box : std::as_const(m_boxes))
        total += box.points.size();
    if (!m_allSelected || total != m_dragOrigPoints.size())
        return;
    qsizetype k = 0;
    for (BoxAnnotation &box : m_boxes) {
        const int positions = ShapeKinds::positionCount(box);
        for (int i = 0; i < box.points.size(); ++i, ++k) {
            if (i < positions)
                box.points[i] = m_dragOrigPoints[k] + delta;
        }
    }
}

void ImageCanvas::dragMove(const QPointF &delta)
{
    if (!hasSelection())
        return;
    if (m_moveUnannounced && !delta.isNull()) {
        m_moveUnannounced = false;
        emit aboutToChange();
        if (!hasSelection())
            return;
    }
    BoxAnnotation &box = m_boxes[m_selectedIndex];
    const qsizetype count
        = std::min<qsizetype>(ShapeKinds::positionCount(box), m_dragOrigPoints.size());
    for (qsizetype i = 0; i < count; ++i)
        box.points[i] = m_dragOrigPoints[i] + delta;
}

void ImageCanvas::dragResize(const QPointF &imagePos)
{
    if (!hasSelection())
        return;
    BoxAnnotation &box = m_boxes[m_selectedIndex];
    const QPointF q = clampPtToImage(imagePos);
    switch (box.type) {
    case ShapeType::BBox: {
        QRect r = m_dragOrigRect;
        // Truncated toward zero, as pixel rectangles are.
        const int x = static_cast<int>(imagePos.x());
        const int y = static_cast<int>(imagePos.y());
        const int h = m_dragHandle;
        if (h == 0 || h == 3 || h == 5)
            r.setLeft(x);
        if (h == 2 || h == 4 || h == 7)
            r.setRight(x);
        if (h == 0 || h == 1 || h == 2)
            r.setTop(y);
        if (h == 5 || h == 6 || h == 7)
            r.setBottom(y);
        box.points = BoxAnnotation::fromPixelRect(clampToImage(r.normalized()), box.label).points;
        emitDrawingCoords();
        break;
    }
    case ShapeType::Ellipse: {
        // The handle sets its axis's radius; the centre stays, so the opposite side follows.
        if (box.points.size() < 2 || m_dragHandle < 0 || m_dragHandle > 3)
            break;
        const QPointF c = box.points[0];
        if (m_dragHandle < 2)
            box.points[1].setX(std::abs(q.x() - c.x()));
        else
            box.points[1].setY(std::abs(q.y() - c.y()));
        break;
    }
    case ShapeType::Polygon:
    case ShapeType::Line:
    case ShapeType::KeyPoint:
    case ShapeType::RotatedBox:
    case ShapeType::Cuboid:
        if (m_dragHandle >= 0 && m_dragHandle < box.points.size())
            box.points[m_dragHandle] = q;
        break;
    }
}

void ImageCanvas::dragRotate(const QPointF &imagePos)
{
    if (!hasSelection())
        return;
    BoxAnnotation &box = m_boxes[m_selectedIndex];
    if (box.type == ShapeType::RotatedBox && box.points.size() >= 4) {
        const QPointF c = (box.points[0] + box.points[1] + box.points[2] + box.points[3]) / 4;
        const double w = distance(box.points[0], box.points[1]);
        const double h = distance(box.points[1], box.points[2]);
        box.angle = angleTowards(c, imagePos);
        box.points = rotatedBoxCorners(c, w, h, box.angle);
    } else if (box.type == ShapeType::Ellipse && !box.points.isEmpty()) {
        box.angle = angleTowards(box.points[0], imagePos);
    }
}

bool ImageCanvas::normaliseBox(BoxAnnotation &box) const
{
    const QRect r = clampToImage(box.pixelRect());
    box.points = BoxAnnotation::fromPixelRect(r, box.label).points;
    return r.width() < 4 || r.height() < 4;
}

// A box edit that would leave a box of at least 4 x 4 pixels smaller is refused: the box
// returns to its state before the drag, which the aboutToChange() snapshot also holds, so
// what is shown stays what is saved.
void ImageCanvas::finishEdit(DragMode finished)
{
    m_dragMode = DragMode::None;
    const bool unannounced = std::exchange(m_moveUnannounced, false);
    if (finished == DragMode::MoveAll || !hasSelection()) {
        emit boxesChanged();
        update();
        return;
    }
    BoxAnnotation edited = m_boxes[m_selectedIndex];
    if (edited.type == ShapeType::BBox && normaliseBox(edited)) {
        BoxAnnotation before = m_dragOrigShape;
        if (!normaliseBox(before)) {
            m_boxes[m_selectedIndex] = m_dragOrigShape;
            clearDrawingCoords();
            update();
            return;
        }
    }
    // A click that only selected a box with fractional corners still snaps them to whole
    // pixels: that change needs its undo snapshot too.
    if (unannounced && edited != m_boxes[m_selectedIndex])
        emit aboutToChange();
    if (hasSelection())
        m_boxes[m_selectedIndex] = edited;
    if (finished == DragMode::Resize)
        clearDrawingCoords();
    emit boxesChanged();
    update();
}

bool ImageCanvas::nudgeSelected(const QPointF &step)
{
    if (!hasSelection() || m_allSelected)
        return false;
    emit aboutToChange();
    if (!hasSelection())
        return true;
    BoxAnnotation &box = m_boxes[m_selectedIndex];
    const qsizetype count = ShapeKinds::positionCount(box);
    for (qsizetype i = 0; i < count; ++i)
        box.points[i] += step;
    emit boxesChanged();
    update();
    return true;
}

bool ImageCanvas::editKeyPress(QKeyEvent *event)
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
        if (m_selectedIndex >= 0 || m_allSelected) {
            deselect();
            update();
        }
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        deleteSelected();
        return true;
    default:
        return false;
    }
}
