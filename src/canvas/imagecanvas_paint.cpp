#include "canvas/imagecanvas.h"

#include <QPainter>
#include <QPaintEvent>

void ImageCanvas::paintEvent(QPaintEvent *) {}
void ImageCanvas::drawAnnotation(QPainter &, const BoxAnnotation &, bool) const {}
void ImageCanvas::drawWipShape(QPainter &) const {}
QString ImageCanvas::hintText() const { return {}; }
