#include "labels/labelrowdelegate.h"

#include "labels/labelsdialog.h"
#include "model/labelset.h"

#include <QLineEdit>
#include <QPainter>

namespace {

constexpr int SwatchSize = 22;
constexpr int TextLeft = 35;
// The name and editor stop this far before the row's last column, clear of the mark.
constexpr int TextRightGap = 36;

} // namespace

void LabelRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);

    painter->save();
    const QRect swatch = swatchRect(option);
    painter->fillRect(swatch, index.data(LabelColorRole).value<QColor>());
    painter->setPen(QPen(QColor(0x78, 0x78, 0x78), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    // A stroked rectangle grows by the pen width; keep the outline on the swatch's own pixels.
    painter->drawRect(swatch.adjusted(0, 0, -1, -1));
    painter->restore();

    // The row is the label's class number in exports, shown so that a reorder that
    // renumbers classes is seen. A long name is elided rather than run under the number.
    const QRect name = nameRect(option);
    const QString number = QString::number(index.row());
    const int numberWidth = painter->fontMetrics().horizontalAdvance(number) + 12;
    painter->save();
    painter->setPen(QColor(0x90, 0x90, 0x90));
    painter->drawText(name, Qt::AlignRight | Qt::AlignVCenter, number);
    painter->restore();
    painter->drawText(name.adjusted(0, 0, -numberWidth, 0), Qt::AlignLeft | Qt::AlignVCenter,
        painter->fontMetrics().elidedText(
            index.data(LabelNameRole).toString(), Qt::ElideRight, name.width() - numberWidth));

    painter->save();
    QFont font = painter->font();
    font.setWeight(QFont::Bold);
    font.setPointSize(9);
    painter->setFont(font);
    painter->setPen(QPen(QColor(0xb4, 0x28, 0x28), 1.5));
    painter->drawText(deleteRect(option), Qt::AlignCenter, QStringLiteral("X"));
    painter->restore();
}

QSize LabelRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {300, 34};
}

QWidget *LabelRowDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    return new QLineEdit(parent);
}

void LabelRowDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        edit->setText(index.data(LabelNameRole).toString());
}

void LabelRowDelegate::setModelData(
    QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *edit = qobject_cast<QLineEdit *>(editor);
    if (!edit)
        return;
    // A refused name leaves the row as it was.
    const QString name = LabelSet::normalizedName(edit->text());
    if (!name.isEmpty())
        model->setData(index, name, LabelNameRole);
}

void LabelRowDelegate::updateEditorGeometry(
    QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    editor->setGeometry(editorRect(option));
}

QRect LabelRowDelegate::swatchRect(const QStyleOptionViewItem &option)
{
    const QRect &r = option.rect;
    return {r.left() + 6, r.top() + (r.height() - SwatchSize) / 2, SwatchSize, SwatchSize};
}

QRect LabelRowDelegate::deleteRect(const QStyleOptionViewItem &option)
{
    const QRect &r = option.rect;
    return {r.right() - 28, r.top() + (r.height() - 16) / 2, 20, 16};
}

// The right edge is measured from the row's width, not its left edge: rows start at the
// viewport's left edge, where the two agree.
QRect LabelRowDelegate::nameRect(const QStyleOptionViewItem &option)
{
    const QRect &r = option.rect;
    return QRect(QPoint(r.left() + TextLeft, r.top()),
        QPoint(r.right() - r.left() - TextRightGap, r.bottom()));
}

QRect LabelRowDelegate::editorRect(const QStyleOptionViewItem &option)
{
    const QRect &r = option.rect;
    return QRect(QPoint(r.left() + TextLeft, r.top() + 2),
        QPoint(r.right() - r.left() - TextRightGap, r.bottom() - 2));
}
