/*
 * Paints list rows with a remove button at the right and tells whether the mouse is on it.
 * xButtonRect() supplies the button's place for both painting and hit tests, so the two agree. The
 * delegate receives no mouse events by itself here: the owning view passes position, index and row
 * rectangle to the handle methods and repaints when handleMouseMove() returns true.
 */
#include "mainwindow/imagelistdelegate.h"

#include <QApplication>
#include <QColor>
#include <QPainter>
#include <QPen>
#include <QStyle>

namespace {

constexpr int kButtonSize = 18;
// Distance from the row's right() to the button's left edge.
constexpr int kButtonInset = 24;
// Width kept free of the item's own painting so that an elided name never reaches the button.
constexpr int kReservedWidth = 32;
constexpr int kMinRowHeight = 30;

} // namespace

ImageListDelegate::ImageListDelegate(QObject *parent) : QStyledItemDelegate(parent) { }

// For a row at the origin, 200 wide and 30 high, right() is 199, so the button starts at x 175 and
// y 6.
QRect ImageListDelegate::xButtonRect(const QRect &rowRect) const
{
    // Integer division truncates toward zero, also for rows lower than the button.
    return QRect(rowRect.right() - kButtonInset,
        rowRect.top() + (rowRect.height() - kButtonSize) / 2, kButtonSize, kButtonSize);
}

void ImageListDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // Only the copy is narrowed; the button is placed from the full option.rect. The item ends 32
    // pixels before the edge and the button starts at 24, which leaves a gap of 8.
    item.rect.setRight(item.rect.right() - kReservedWidth);
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);

    const QRect button = xButtonRect(option.rect);
    const bool hovered = index.row() == hoveredRow;
    // The view uses the same painter for other rows, so pen, brush and render hint must be
    // restored.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (hovered) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0xc8, 0x32, 0x32));
        painter->drawRoundedRect(QRectF(button.x(), button.y(), kButtonSize, kButtonSize), 3, 3);
    }
    painter->setPen(QPen(hovered ? QColor(Qt::white) : QColor(0xa0, 0x50, 0x50), 1.8));
    // The cross runs from right - 19 to right - 12, which is 5 to 12 pixels inside the button. A
    // change to kButtonInset must be carried over to these numbers.
    const int right = option.rect.right();
    const int top = button.top();
    painter->drawLine(QPointF(right - 19, top + 5), QPointF(right - 12, top + 12));
    painter->drawLine(QPointF(right - 12, top + 5), QPointF(right - 19, top + 12));
    painter->restore();
}

QSize ImageListDelegate::sizeHint(
    const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(qMax(size.height(), kMinRowHeight));
    return size;
}

bool ImageListDelegate::handleMousePress(
    const QPoint &pos, const QModelIndex &index, const QRect &rect)
{
    if (!index.isValid() || !xButtonRect(rect).contains(pos))
        return false;
    emit removeRequested(index.row());
    return true;
}

bool ImageListDelegate::handleMouseMove(
    const QPoint &pos, const QModelIndex &index, const QRect &rect)
{
    // Leaving one button directly for another also counts as a change, since the row numbers are
    // compared.
    const int previous = hoveredRow;
    if (!index.isValid())
        hoveredRow = -1;
    else
        hoveredRow = xButtonRect(rect).contains(pos) ? index.row() : -1;
    return hoveredRow != previous;
}
