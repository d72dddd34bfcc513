#pragma once

#include <QModelIndex>
#include <QPoint>
#include <QRect>
#include <QStyledItemDelegate>

// Row delegate of the image list and the annotations pane: paints the row with a small
// remove button ("X") at its right end and reports presses on it.
class ImageListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ImageListDelegate(QObject *parent = nullptr);

    QRect xButtonRect(const QRect &rowRect) const;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Emits removeRequested and returns true when pos lies on the row's remove button.
    bool handleMousePress(const QPoint &pos, const QModelIndex &index, const QRect &rect);
    // Updates hoveredRow; returns true when it changed.
    bool handleMouseMove(const QPoint &pos, const QModelIndex &index, const QRect &rect);

    int hoveredRow = -1;

signals:
    void removeRequested(int row);
};
