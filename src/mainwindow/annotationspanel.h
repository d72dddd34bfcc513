#pragma once

#include "model/boxannotation.h"

#include <QList>
#include <QString>
#include <QWidget>

class ImageListDelegate;
class QCheckBox;
class QListWidget;

// The right pane: one row per shape of the shown image. It only displays and requests;
// the main window carries the requests out.
class AnnotationsPanel : public QWidget
{
    Q_OBJECT

public:
    explicit AnnotationsPanel(QWidget *parent = nullptr);

    void setBoxes(const QList<BoxAnnotation> &boxes);
    // Selects a row without reporting it; an invalid index clears the selection.
    void setSelectedIndex(int index);
    void setLabelNames(const QList<QString> &names);
    // A row's text: the label and, beside it, the shape's kind, so that rows of one label
    // can be told apart.
    static QString rowText(const BoxAnnotation &box);

    QListWidget *list = nullptr;
    ImageListDelegate *delegate = nullptr;
    bool updating = false;
    QList<QString> labelNames;
    // The current row's flags, one box per ShapeFlag in its order; disabled without a row.
    QList<QCheckBox *> flagBoxes;

signals:
    void selectionRequested(int index);
    void deleteRequested(int index);
    void labelChangeRequested(int index, const QString &label);
    // The user set or cleared a flag of row index.
    void flagChangeRequested(int index, ShapeFlag flag, bool on);
    // The keypoint of row index is to be marked occluded, or visible again.
    void occludedToggleRequested(int index);

public slots:
    void onContextMenu(const QPoint &pos);
    void onRowChanged(int row);

private:
    void showFlagsOf(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
