#pragma once

#include "model/imageannotations.h"

#include <QList>
#include <QListView>
#include <QString>
#include <QStringList>

class ImageListDelegate;
class ImageListModel;

// The left pane's list of image files; routes the mouse to its delegate's remove button.
//
// The rows are a view of the window's records rather than items of their own: a row's text and
// tooltip are made when the view asks for them, so that a million images cost a byte each
// here (whether the image has an annotation file) instead of two strings.
class ImageListWidget : public QListView
{
    Q_OBJECT

public:
    explicit ImageListWidget(QWidget *parent = nullptr);
    ~ImageListWidget() override;

    ImageListDelegate *delegate = nullptr;

    // One unmarked row per record; records must outlive the rows or the next setRecords().
    void setRecords(const QList<ImageAnnotations> *records);
    // Rows of plain texts without tooltips, for a list that shows no dataset.
    void setTexts(const QStringList &texts);
    void clear();
    int count() const;
    int currentRow() const;
    void setCurrentRow(int row);
    // Whether row's image has an annotation file: its name ends in "  *" and its tooltip
    // names the file.
    void setMarked(int row, bool hasFile);
    // Drops row; with records, call it once the record has left them.
    void removeRow(int row);
    void scrollToRow(int row);
    QString rowText(int row) const;
    QString rowToolTip(int row) const;
    QRect rowRect(int row) const;

signals:
    void currentRowChanged(int row);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // The viewport's own leave (towards the scroll bar) also ends the hover.
    bool viewportEvent(QEvent *event) override;

private:
    void clearHover();

    ImageListModel *m_model = nullptr;
};
