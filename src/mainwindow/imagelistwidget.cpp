/*
 * Shows a list whose rows come from one of two sources, a borrowed list of records or the model's
 * own plain texts, and offers mouse events to the delegate before the base view handles them. The
 * widget's row methods hand over to the model, whose per-row marks give the row count in both
 * modes. Filling the list resets the model and clears the marks, so setMarked has to follow for
 * rows that have an annotation file. A press on the remove button stops at the delegate; other
 * presses go on to QListView and may change the current row, which is passed on as a signal.
 */
#include "mainwindow/imagelistwidget.h"

#include "mainwindow/imagelistdelegate.h"
#include "model/reviewstatus.h"

#include <QAbstractListModel>
#include <QItemSelectionModel>
#include <QMouseEvent>

#include <vector>

// A null m_records means text mode. Otherwise m_texts is empty and a row's text is built from the
// record with the same number.
class ImageListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    void setRecords(const QList<ImageAnnotations> *records)
    {
        beginResetModel();
        m_records = records;
        m_texts.clear();
        // The marks are renewed inside the reset because rowCount reads their number; null records
        // give zero rows.
        m_marks.assign(records ? size_t(records->size()) : 0, 0);
        endResetModel();
    }
    void setTexts(const QStringList &texts)
    {
        beginResetModel();
        m_records = nullptr;
        m_texts = texts;
        m_marks.assign(size_t(texts.size()), 0);
        endResetModel();
    }
    void setMarked(int row, bool hasFile)
    {
        // Announced even when the mark stays: the row's review status may have changed.
        if (row < 0 || row >= rowCount())
            return;
        m_marks[size_t(row)] = hasFile ? 1 : 0;
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::ToolTipRole});
    }
    void removeRow(int row)
    {
        if (row < 0 || row >= rowCount())
            return;
        // Must come before the marks shrink, as views still count the old rows here. Erasing row 2
        // of 5 then moves the mark of row 3 to row 2, in step with the records.
        beginRemoveRows(QModelIndex(), row, row);
        m_marks.erase(m_marks.begin() + row);
        if (!m_records)
            m_texts.removeAt(row);
        endRemoveRows();
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_marks.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const int row = index.row();
        if (!index.isValid() || row >= rowCount())
            return {};
        if (role == Qt::DisplayRole)
            return text(row);
        if (role == Qt::ToolTipRole && m_records)
            return toolTip(row);
        return {};
    }

    QString text(int row) const
    {
        if (!m_records)
            return m_texts.value(row);
        // During a removal the records may already be one shorter than the rows: with 5 marks and
        // 4 records, row 4 gives an empty text instead of reading past the end.
        if (row >= m_records->size())
            return {};
        const ImageAnnotations &record = m_records->at(row);
        const QString &path = record.imagePath;
        // "/data/a/cat.jpg" has its last slash at 7, so the name starts at 8. Without a slash,
        // lastIndexOf gives -1 and the whole path is kept.
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        const QString marker = Review::marker(record.review);
        return (m_marks[size_t(row)] ? name + QStringLiteral("  *") : name)
            + (marker.isEmpty() ? QString() : QStringLiteral("  ") + marker);
    }
    QString toolTip(int row) const
    {
        if (!m_records || row >= m_records->size())
            return {};
        const ImageAnnotations &record = m_records->at(row);
        return record.imagePath + QLatin1Char('\n')
            + (m_marks[size_t(row)] ? QStringLiteral("Annotations: ") + record.xmlPath
                                    : QStringLiteral("No annotations yet"));
    }

private:
    const QList<ImageAnnotations> *m_records = nullptr;
    QStringList m_texts;
    // One byte per row: whether its image has an annotation file.
    std::vector<char> m_marks;
};

ImageListWidget::ImageListWidget(QWidget *parent)
    : QListView(parent), delegate(new ImageListDelegate(this)), m_model(new ImageListModel(this))
{
    setItemDelegate(delegate);
    setMouseTracking(true);
    // Has to precede the connection below, since setModel creates the selection model that is
    // connected.
    setModel(m_model);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex &current) { emit currentRowChanged(current.row()); });
}

ImageListWidget::~ImageListWidget() = default;

void ImageListWidget::setRecords(const QList<ImageAnnotations> *records)
{
    m_model->setRecords(records);
}

void ImageListWidget::setTexts(const QStringList &texts)
{
    m_model->setTexts(texts);
}

void ImageListWidget::clear()
{
    // Empty texts also drop the pointer to the records, so their owner may destroy them
    // afterwards.
    m_model->setTexts({});
}

int ImageListWidget::count() const
{
    return m_model->rowCount();
}

int ImageListWidget::currentRow() const
{
    return currentIndex().row();
}

void ImageListWidget::setCurrentRow(int row)
{
    const QModelIndex index = m_model->index(row);
    if (!index.isValid()) {
        // A row outside the list, such as -1, leaves no current row; if there was one,
        // currentRowChanged then reports -1.
        selectionModel()->clearCurrentIndex();
        return;
    }
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void ImageListWidget::setMarked(int row, bool hasFile)
{
    m_model->setMarked(row, hasFile);
}

void ImageListWidget::removeRow(int row)
{
    m_model->removeRow(row);
}

void ImageListWidget::scrollToRow(int row)
{
    const QModelIndex index = m_model->index(row);
    if (index.isValid())
        scrollTo(index);
}

// What the view itself asks for, so that tests read the rows as they are shown.
QString ImageListWidget::rowText(int row) const
{
    return m_model->index(row).data(Qt::DisplayRole).toString();
}

QString ImageListWidget::rowToolTip(int row) const
{
    return m_model->index(row).data(Qt::ToolTipRole).toString();
}

QRect ImageListWidget::rowRect(int row) const
{
    return visualRect(m_model->index(row));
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
    QListView::mousePressEvent(event);
}

void ImageListWidget::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const QRect rect = index.isValid() ? visualRect(index) : QRect();
    // The whole viewport is repainted, as both the row left and the row entered may look
    // different.
    if (delegate->handleMouseMove(pos, index, rect))
        viewport()->update();
    QListView::mouseMoveEvent(event);
}

void ImageListWidget::leaveEvent(QEvent *event)
{
    clearHover();
    QListView::leaveEvent(event);
}

bool ImageListWidget::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Leave)
        clearHover();
    return QListView::viewportEvent(event);
}

void ImageListWidget::clearHover()
{
    // An invalid index with a point outside the empty rectangle stands for a mouse over no row.
    delegate->handleMouseMove(QPoint(-1, -1), QModelIndex(), QRect());
    viewport()->update();
}
