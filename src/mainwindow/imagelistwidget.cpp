#include "mainwindow/imagelistwidget.h"

#include "mainwindow/imagelistdelegate.h"

#include <QMouseEvent>

ImageListWidget::ImageListWidget(QWidget *parent)
    : QListWidget(parent)
    , delegate(new ImageListDelegate(this))
{
    setItemDelegate(delegate);
}

void ImageListWidget::mousePressEvent(QMouseEvent *event) { QListWidget::mousePressEvent(event); }
void ImageListWidget::mouseMoveEvent(QMouseEvent *event) { QListWidget::mouseMoveEvent(event); }
void ImageListWidget::leaveEvent(QEvent *event) { QListWidget::leaveEvent(event); }
