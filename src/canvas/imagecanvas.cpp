/*
 * Keeps the canvas's view, selection and Space key state. m_zoom, relative to the fit, and m_pan,
 * in widget pixels, are the inputs; applyFitScale() derives m_view.scale from the zoom, and
 * m_view.offset is m_fitOffset plus m_pan. Code that zooms therefore sets m_zoom first, calls
 * recomputeFitScale(), and only then works out a pan from the new scale and fit offset. Setters
 * that replace the image, the shapes or the kind first cancel an unfinished drawing. Deleting
 * emits aboutToChange() while the old shapes are still in place, and boxesChanged() once they are
 * gone.
 */
#include "canvas/imagecanvas.h"

#include "canvas/tools/clickdrawtool.h"
#include "canvas/tools/dragdrawtool.h"
#include "canvas/tools/edittool.h"
#include "canvas/tools/pantool.h"
#include "canvas/tools/pointsdrawtool.h"
#include "canvas/tools/selecttool.h"

#include <QCursor>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kZoomStep = 1.25;
// Floors for m_zoom, so relative to the fitted size: at 0.1 the image is a tenth as large as at
// fit. No upper limit is applied.
constexpr double kZoomOutFloor = 0.1;
constexpr double kWheelStep = 1.15;
constexpr double kWheelFloor = 0.05;
constexpr double kAutoZoomFloor = 0.05;
// How long the wheel rests before the transformed preview gives way to an exact paint.
constexpr int kZoomSettleMs = 150;

} // namespace

// The tools receive *this while the canvas is still being built: members declared after them, such
// as m_layers, do not exist yet when their constructors run.
ImageCanvas::ImageCanvas(QWidget *parent)
    : QWidget(parent)
    , m_panTool(std::make_unique<PanTool>(*this))
    , m_selectTool(std::make_unique<SelectTool>(*this))
    , m_editTool(std::make_unique<EditTool>(*this))
    , m_dragDrawTool(std::make_unique<DragDrawTool>(*this))
    , m_clickDrawTool(std::make_unique<ClickDrawTool>(*this))
    , m_pointsDrawTool(std::make_unique<PointsDrawTool>(*this))
{
    // Without tracking, Qt sends moves only while a button is down, and the hover position and
    // cursor could not follow a free mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    // paintEvent fills every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Each wheel step restarts this timer, so it fires once, after the last step of a run.
    m_zoomSettle.setSingleShot(true);
    m_zoomSettle.setInterval(kZoomSettleMs);
    connect(&m_zoomSettle, &QTimer::timeout, this, [this] {
        m_zoomPreview = false;
        update();
    });
}

// Defined here because the unique_ptr members need the complete tool types, which the header only
// forward declares.
ImageCanvas::~ImageCanvas() = default;

void ImageCanvas::setImage(const QPixmap &pixmap)
{
    setImage(pixmap, pixmap.size());
}

// Resets view, selection and gesture but leaves m_boxes alone: the previous shapes stay until
// setBoxes() replaces them.
void ImageCanvas::setImage(const QPixmap &pixmap, const QSize &imageSize)
{
    cancelWip();
    m_clickDrawTool->sequence().restart();
    m_pixmap = pixmap;
    // The null pixmap wins over the size passed in, which keeps the rule that imageSize is invalid
    // without an image.
    m_view.imageSize = pixmap.isNull() ? QSize() : imageSize;
    m_zoom = 1.0;
    m_pan = QPointF();
    m_selectedIndex = -1;
    m_allSelected = false;
    m_dragMode = DragMode::None;
    m_dragDrawTool->forgetShape();
    m_editTool->endNudgeRun();
    recomputeFitScale();
    setCursor(Qt::CrossCursor);
    clearDrawingCoords();
    update();
}

void ImageCanvas::setImagePixels(const QPixmap &pixmap)
{
    if (m_pixmap.isNull() || pixmap.isNull())
        return;
    m_pixmap = pixmap;
    update();
}

void ImageCanvas::setBoxes(const QList<BoxAnnotation> &boxes)
{
    cancelWip();
    m_boxes = boxes;
    m_dragDrawTool->forgetShape();
    m_editTool->endNudgeRun();
    m_selectedIndex = -1;
    m_allSelected = false;
    setCursor(Qt::CrossCursor);
    clearDrawingCoords();
    update();
}

void ImageCanvas::setImageInfo(int index, int total)
{
    m_imageIndex = index;
    m_imageTotal = total;
    update();
}

void ImageCanvas::setLabelColors(const QMap<QString, QColor> &colors)
{
    m_labelColors = colors;
    update();
}

void ImageCanvas::setLabelNames(const QList<QString> &names)
{
    m_labelNames = names;
}

void ImageCanvas::setKeypointTemplates(const QMap<QString, QStringList> &templates)
{
    m_clickDrawTool->sequence().setTemplates(templates);
    update();
}

void ImageCanvas::setCurrentLabel(const QString &label)
{
    m_currentLabel = label;
}

void ImageCanvas::setCurrentShape(ShapeType shape)
{
    // Runs while m_currentShape is still the old kind, the one the unfinished points were placed
    // for.
    cancelWip();
    m_dragMode = DragMode::None;
    update();
    m_currentShape = shape;
    setCursor(Qt::CrossCursor);
}

// Changes the selection without emitting selectionChanged(), unlike deselect(); an index out of
// range clears it.
void ImageCanvas::setSelectedIndex(int index)
{
    if (index == m_selectedIndex)
        return;
    m_allSelected = false;
    if (index < 0 || index >= m_boxes.size()) {
        m_selectedIndex = -1;
        setCursor(Qt::CrossCursor);
    } else {
        m_selectedIndex = index;
    }
    update();
}

void ImageCanvas::deselect()
{
    m_selectedIndex = -1;
    m_allSelected = false;
    setCursor(Qt::CrossCursor);
    emit selectionChanged(-1);
}

void ImageCanvas::selectAll()
{
    if (m_boxes.isEmpty())
        return;
    // The two selection states exclude each other: with all selected there is no single index.
    m_allSelected = true;
    m_selectedIndex = -1;
    update();
}

BoxAnnotation ImageCanvas::selectedBox() const
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_boxes.size())
        return {};
    return m_boxes[m_selectedIndex];
}

void ImageCanvas::deleteSelected()
{
    if (m_allSelected) {
        emit aboutToChange();
        // Select All takes what can be seen and moved: locked and hidden shapes stay.
        QList<BoxAnnotation> kept;
        // The lock test goes by index into m_boxes, so the survivors are gathered apart and
        // swapped in only after the loop.
        for (int i = 0; i < m_boxes.size(); ++i) {
            if (isShapeLocked(i) || m_hiddenLabels.contains(m_boxes[i].label))
                kept.append(m_boxes[i]);
        }
        m_boxes = kept;
        m_allSelected = false;
        m_selectedIndex = -1;
        m_dragDrawTool->forgetShape();
    } else if (m_selectedIndex >= 0 && m_selectedIndex < m_boxes.size()) {
        emit aboutToChange();
        m_boxes.removeAt(m_selectedIndex);
        m_dragDrawTool->shapeRemoved(m_selectedIndex);
        m_selectedIndex = -1;
        m_allSelected = false;
        setCursor(Qt::CrossCursor);
    } else {
        return;
    }
    emit selectionChanged(-1);
    emit boxesChanged();
    update();
}

void ImageCanvas::recomputeFitScale()
{
    const double before = m_view.scale;
    applyFitScale();
    if (m_view.scale != before)
        emit scaleChanged(m_view.scale);
}

// Without an image or a widget area the scale falls back to 1.0, which keeps the division in
// toImage() defined; the offsets stay as they were.
void ImageCanvas::applyFitScale()
{
    if (m_pixmap.isNull() || width() < 1 || height() < 1) {
        m_view.scale = 1.0;
        return;
    }
    const CanvasGeometry::ViewTransform fit
        = CanvasGeometry::fitView(size(), m_view.imageSize, m_zoom);
    m_view.scale = fit.scale;
    m_fitOffset = fit.offset;
    m_view.offset = m_fitOffset + m_pan;
}

void ImageCanvas::centreOn(const QPointF &imagePoint)
{
    // The pan is worked out from the unpanned view and replaces the old one, so m_fitOffset must
    // already belong to the current scale.
    CanvasGeometry::ViewTransform fit = m_view;
    fit.offset = m_fitOffset;
    m_pan = CanvasGeometry::centringPan(size(), fit, imagePoint);
    m_view.offset = m_fitOffset + m_pan;
}

// The selected shape comes first, then the middle of all shapes, hidden ones included, then the
// middle of the image.
QPointF ImageCanvas::zoomFocus() const
{
    if (m_selectedIndex >= 0 && m_selectedIndex < m_boxes.size())
        return CanvasGeometry::shapeCell(m_boxes[m_selectedIndex]).center();
    const QRect u = CanvasGeometry::shapesUnion(m_boxes);
    if (u.isNull())
        return QPointF(m_view.imageSize.width() / 2.0, m_view.imageSize.height() / 2.0);
    return u.center();
}

void ImageCanvas::zoomIn()
{
    m_zoom *= kZoomStep;
    recomputeFitScale();
    if (!m_pixmap.isNull())
        centreOn(zoomFocus());
    update();
}

void ImageCanvas::zoomOut()
{
    m_zoom = std::max(m_zoom / kZoomStep, kZoomOutFloor);
    recomputeFitScale();
    if (!m_pixmap.isNull())
        centreOn(zoomFocus());
    update();
}

void ImageCanvas::zoomFit()
{
    m_zoom = 1.0;
    m_pan = QPointF();
    recomputeFitScale();
    update();
}

void ImageCanvas::zoomToAnnotations(int border)
{
    const QRect u = CanvasGeometry::shapesUnion(m_boxes);
    if (m_pixmap.isNull() || u.isNull() || width() < 1 || height() < 1) {
        zoomFit();
        return;
    }
    // The border is in image pixels and is cut at the image's edge: a union starting at x = 10
    // with a border of 20 starts at 0, not -10.
    const QRect grown
        = u.adjusted(-border, -border, border, border)
              .intersected(QRect(0, 0, m_view.imageSize.width(), m_view.imageSize.height()));
    // Happens when the shapes lie wholly outside the image.
    if (grown.isEmpty()) {
        zoomFit();
        return;
    }
    m_zoom = std::max(CanvasGeometry::zoomShowing(size(), m_view.imageSize, grown), kAutoZoomFloor);
    recomputeFitScale();
    centreOn(grown.center());
    update();
}

void ImageCanvas::wheelEvent(QWheelEvent *event)
{
    if (m_pixmap.isNull()) {
        event->ignore();
        return;
    }
    const QPointF c = event->position();
    // The image point under the mouse, taken before the scale changes so that it can be held in
    // place.
    const QPointF p = (c - m_view.offset) / m_view.scale;
    const double factor = event->angleDelta().y() > 0 ? kWheelStep : 1.0 / kWheelStep;
    m_zoom = std::max(m_zoom * factor, kWheelFloor);
    recomputeFitScale();
    // Adds however far p has slipped from the mouse. With image and widget both 400 wide at zoom
    // 1, and the mouse at x = 100, a step to 1.15 gives a fit offset of -30 and puts p at 85; the
    // pan grows by 15 and p is back at 100.
    m_pan += c - (p * m_view.scale + m_view.offset);
    m_view.offset = m_fitOffset + m_pan;
    event->accept();
    // Repainting every shape at each step of a fast wheel would lag behind it.
    m_zoomPreview = true;
    m_zoomSettle.start();
    update();
}

void ImageCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    recomputeFitScale();
}

void ImageCanvas::clearDrawingCoords()
{
    emit drawingCoords(-1, -1, -1, -1);
}

void ImageCanvas::emitDrawingCoords()
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_boxes.size()) {
        clearDrawingCoords();
        return;
    }
    const QRect r = m_boxes[m_selectedIndex].extentRect();
    // The far corner is the last covered pixel: left 10 and width 5 give 14.
    emit drawingCoords(r.left(), r.top(), r.left() + r.width() - 1, r.top() + r.height() - 1);
}

void ImageCanvas::updateCursorAtMouse()
{
    updateCursor(QPointF(mapFromGlobal(QCursor::pos())));
}

bool ImageCanvas::spaceKeyPress(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space || event->isAutoRepeat())
        return false;
    m_spaceHeld = true;
    setCursor(Qt::OpenHandCursor);
    event->accept();
    update();
    return true;
}

void ImageCanvas::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space || event->isAutoRepeat()) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    m_spaceHeld = false;
    // A pan still in progress keeps its own cursor after Space is let go.
    if (m_dragMode != DragMode::Pan)
        updateCursorAtMouse();
    event->accept();
    update();
}

void ImageCanvas::setSpaceHeld(bool held)
{
    m_spaceHeld = held;
    if (held)
        setCursor(m_dragMode == DragMode::Pan ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    else
        setCursor(Qt::CrossCursor);
    if (!held && m_dragMode != DragMode::Pan)
        updateCursorAtMouse();
    update();
}
