#include "mainwindow/annotationspanel.h"

#include "mainwindow/imagelistdelegate.h"

#include <QListWidget>
#include <QVBoxLayout>

AnnotationsPanel::AnnotationsPanel(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    list = new QListWidget(this);
    delegate = new ImageListDelegate(list);
    layout->addWidget(list);
}

void AnnotationsPanel::setBoxes(const QList<BoxAnnotation> &) {}
void AnnotationsPanel::setSelectedIndex(int) {}
void AnnotationsPanel::setLabelNames(const QList<QString> &names) { labelNames = names; }
void AnnotationsPanel::onContextMenu(const QPoint &) {}
void AnnotationsPanel::onRowChanged(int) {}
bool AnnotationsPanel::eventFilter(QObject *watched, QEvent *event)
{
    return QWidget::eventFilter(watched, event);
}
