#include "canvas/imagecanvas.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <QWheelEvent>

ImageCanvas::ImageCanvas(QWidget *parent)
    : QWidget(parent)
{
}

void ImageCanvas::setImage(const QPixmap &pixmap) { m_pixmap = pixmap; }
void ImageCanvas::setBoxes(const QList<BoxAnnotation> &boxes) { m_boxes = boxes; }
void ImageCanvas::setImageInfo(int index, int total) { m_imageIndex = index; m_imageTotal = total; }
void ImageCanvas::setLabelColors(const QMap<QString, QColor> &colors) { m_labelColors = colors; }
void ImageCanvas::setLabelNames(const QList<QString> &names) { m_labelNames = names; }
void ImageCanvas::setCurrentLabel(const QString &label) { m_currentLabel = label; }
void ImageCanvas::setCurrentShape(ShapeType shape) { m_currentShape = shape; }
void ImageCanvas::setSelectedIndex(int index) { m_selectedIndex = index; }
void ImageCanvas::deselect() {}
void ImageCanvas::selectAll() {}
BoxAnnotation ImageCanvas::selectedBox() const { return {}; }
void ImageCanvas::deleteSelected() {}
void ImageCanvas::zoomIn() {}
void ImageCanvas::zoomOut() {}
void ImageCanvas::zoomFit() {}
void ImageCanvas::zoomToAnnotations(int) {}
void ImageCanvas::setSpaceHeld(bool held) { m_spaceHeld = held; }
void ImageCanvas::recomputeFitScale() {}
QPointF ImageCanvas::imageToWidget(const QPointF &p) const { return p * m_scale + m_offset; }
QPointF ImageCanvas::widgetToImage(const QPointF &w) const { return (w - m_offset) / m_scale; }
QRectF ImageCanvas::imageRectToWidget(const QRect &) const { return {}; }
QRect ImageCanvas::clampToImage(const QRect &r) const { return r; }
QPointF ImageCanvas::clampPtToImage(const QPointF &p) const { return p; }
void ImageCanvas::clearDrawingCoords() {}
void ImageCanvas::emitDrawingCoords() {}
QList<QPointF> ImageCanvas::rotatedBoxCorners(QPointF, double, double, double) { return {}; }
void ImageCanvas::startPan(const QPointF &) {}
void ImageCanvas::centreOn(const QPointF &) {}
void ImageCanvas::wheelEvent(QWheelEvent *) {}
void ImageCanvas::keyReleaseEvent(QKeyEvent *event) { QWidget::keyReleaseEvent(event); }
void ImageCanvas::resizeEvent(QResizeEvent *event) { QWidget::resizeEvent(event); }
