#include "mainwindow/loaddatadialog.h"

#include <QLineEdit>

LoadDataDialog::LoadDataDialog(QWidget *parent, const QString &imagesFolder,
                               const QString &annotationsFolder)
    : QDialog(parent)
    , imagesEdit(new QLineEdit(imagesFolder, this))
    , annotationsEdit(new QLineEdit(annotationsFolder, this))
{
}

QString LoadDataDialog::imagesFolder() const { return imagesEdit->text(); }
QString LoadDataDialog::annotationsFolder() const { return annotationsEdit->text(); }
