#include "mainwindow/imagelistdelegate.h"

ImageListDelegate::ImageListDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QRect ImageListDelegate::xButtonRect(const QRect &rowRect) const { return rowRect; }
void ImageListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
}
QSize ImageListDelegate::sizeHint(const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    return QStyledItemDelegate::sizeHint(option, index);
}
bool ImageListDelegate::handleMousePress(const QPoint &, const QModelIndex &, const QRect &)
{
    return false;
}
bool ImageListDelegate::handleMouseMove(const QPoint &, const QModelIndex &, const QRect &)
{
    return false;
}
