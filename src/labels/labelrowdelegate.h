#pragma once

#include <QStyledItemDelegate>

// Paints and edits the rows of the label editor: a colour swatch, the name, the class number
// and a delete mark. The label itself lives in the item's LabelColorRole and LabelNameRole.
class LabelRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(
        QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

    // The clickable areas of the row rectangle in option.
    static QRect swatchRect(const QStyleOptionViewItem &option);
    static QRect deleteRect(const QStyleOptionViewItem &option);
    // Where the name is drawn, and where the in-place editor covers it.
    static QRect nameRect(const QStyleOptionViewItem &option);
    static QRect editorRect(const QStyleOptionViewItem &option);
};
