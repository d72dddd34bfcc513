#include "labels/labelsdialog.h"

#include <QLineEdit>
#include <QListWidget>

LabelsDialog::LabelsDialog(const QList<LabelDef> &labels, QWidget *parent)
    : QDialog(parent)
    , list(new QListWidget(this))
    , newLabelEdit(new QLineEdit(this))
{
    Q_UNUSED(labels);
}

QList<LabelDef> LabelsDialog::result() const { return {}; }
void LabelsDialog::onAddLabel() {}
bool LabelsDialog::eventFilter(QObject *watched, QEvent *event)
{
    return QDialog::eventFilter(watched, event);
}
