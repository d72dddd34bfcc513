#include "canvas/imagecanvas.h"

#include <QKeyEvent>

int ImageCanvas::hitTestBox(const QPointF &) const
{
    return -1;
}
bool ImageCanvas::hitSelectedBox(const QPointF &) const
{
    return false;
}
int ImageCanvas::hitTestHandle(const QPointF &, int) const
{
    return -1;
}
int ImageCanvas::hitTestRotHandle(const QPointF &, int) const
{
    return -1;
}
void ImageCanvas::updateCursor(const QPointF &) { }
void ImageCanvas::pressWithAllSelected(const QPointF &, const QPointF &) { }
void ImageCanvas::pressOnSelection(const QPointF &, const QPointF &, bool) { }
void ImageCanvas::selectAndMove(int, const QPointF &) { }
void ImageCanvas::startMove(const QPointF &) { }
void ImageCanvas::rightPress(const QPointF &) { }
void ImageCanvas::dragEdit(const QPointF &) { }
void ImageCanvas::finishEdit(DragMode) { }
bool ImageCanvas::editKeyPress(QKeyEvent *)
{
    return false;
}
