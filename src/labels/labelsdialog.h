#pragma once

#include "model/labeldef.h"

#include <QDialog>
#include <QList>

class QLineEdit;
class QListWidget;
class QListWidgetItem;

constexpr int LabelColorRole = Qt::UserRole + 1;
constexpr int LabelNameRole = Qt::UserRole + 2;
constexpr int LabelKeypointsRole = Qt::UserRole + 3;
// The COCO category id the label came with, handed back so that the editor never drops it.
constexpr int LabelCategoryRole = Qt::UserRole + 4;
// Whether the label is locked, handed back as the category id is.
constexpr int LabelLockedRole = Qt::UserRole + 5;

// The modal label editor: works on a copy of the label list and hands it back on OK.
class LabelsDialog : public QDialog
{
    Q_OBJECT

public:
    LabelsDialog(const QList<LabelDef> &labels, QWidget *parent = nullptr);

    // One label per row in row order; rows without a name are left out.
    QList<LabelDef> result() const;

    QListWidget *list = nullptr;
    QLineEdit *newLabelEdit = nullptr;
    // The keypoint template of the current row, names separated by commas.
    QLineEdit *keypointsEdit = nullptr;

public slots:
    void onAddLabel();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void appendRow(const LabelDef &label);
    void deleteAll();
    void chooseColor(QListWidgetItem *item);
    QWidget *buildEntryRow();
    QWidget *buildKeypointsRow();
    void showKeypoints();
    QWidget *buildButtonRow();
};
