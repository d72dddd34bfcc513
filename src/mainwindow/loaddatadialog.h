#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

// Asks for the images folder and the annotations folder; creates the latter on OK.
class LoadDataDialog : public QDialog
{
    Q_OBJECT

public:
    LoadDataDialog(QWidget *parent, const QString &imagesFolder, const QString &annotationsFolder);

    QString imagesFolder() const;
    QString annotationsFolder() const;

    // Closes the dialog only when both folders are chosen and the annotations folder exists
    // or could be created; otherwise warns and stays open.
    void accept() override;

    QLineEdit *imagesEdit = nullptr;
    QLineEdit *annotationsEdit = nullptr;

private:
    void chooseImagesFolder();
    void chooseAnnotationsFolder();
};
