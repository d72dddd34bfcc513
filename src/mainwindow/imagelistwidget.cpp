/*
 * Passes the list's mouse events to the delegate first, so that its remove button can react, and
 * then on to QListWidget. A press the delegate takes stops there. Moves and leaves update the
 * delegate's hovered row and repaint the viewport.
 */
#include "mainwindow/imagelistwidget.h"

#include "mainwindow/imagelistdelegate.h"

#include <QMouseEvent>

ImageListWidget::ImageListWidget(QWidget *parent)
    : QListWidget(parent), delegate(new ImageListDelegate(this))
{
    setItemDelegate(delegate);
    // Lets moves arrive without a pressed button, which the hover needs.
    setMouseTracking(true);
}

void ImageListWidget::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // A hit on the remove button must neither select the row nor change the shown image.
    if (index.isValid() && delegate->handleMousePress(pos, index, visualRect(index))) {
        event->accept();
        return;
    }
    QListWidget::mousePressEvent(event);
}

void ImageListWidget::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const QRect rect = index.isValid() ? visualRect(index) : QRect();
    // The base class still gets the move below, whether or not the hover changed.
    if (delegate->handleMouseMove(pos, index, rect))
        viewport()->update();
    QListWidget::mouseMoveEvent(event);
}

void ImageListWidget::leaveEvent(QEvent *event)
{
    clearHover();
    QListWidget::leaveEvent(event);
}

bool ImageListWidget::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Leave)
        clearHover();
    return QListWidget::viewportEvent(event);
}

void ImageListWidget::clearHover()
{
    // The invalid index resets the hovered row; the repaint then removes the highlight.
    delegate->handleMouseMove(QPoint(-1, -1), QModelIndex(), QRect());
    viewport()->update();
}
