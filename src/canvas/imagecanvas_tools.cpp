#include "canvas/imagecanvas.h"

#include <QKeyEvent>
#include <QMouseEvent>

void ImageCanvas::finaliseWip() { }
void ImageCanvas::cancelWip() { }
void ImageCanvas::pressWithTool(const QPointF &, const QPointF &) { }
void ImageCanvas::startCreate(const QPointF &) { }
void ImageCanvas::startLine(const QPointF &) { }
void ImageCanvas::createKeyPoint(const QPointF &) { }
void ImageCanvas::placePoint(const QPointF &) { }
void ImageCanvas::dragCreate(const QPointF &) { }
void ImageCanvas::finishCreate() { }
void ImageCanvas::mousePressEvent(QMouseEvent *) { }
void ImageCanvas::mouseReleaseEvent(QMouseEvent *) { }
void ImageCanvas::mouseDoubleClickEvent(QMouseEvent *) { }
void ImageCanvas::mouseMoveEvent(QMouseEvent *) { }
void ImageCanvas::keyPressEvent(QKeyEvent *event)
{
    QWidget::keyPressEvent(event);
}
