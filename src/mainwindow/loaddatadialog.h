#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

// Asks for the images folder and the annotations folder, chosen with a folder dialog or typed
// (full paths, "~" for the home folder); creates the annotations folder on OK.
class LoadDataDialog : public QDialog
{
    Q_OBJECT

public:
    LoadDataDialog(QWidget *parent, const QString &imagesFolder, const QString &annotationsFolder);

    // The fields' folders, "~" expanded and the path cleaned.
    QString imagesFolder() const;
    QString annotationsFolder() const;

    // Closes the dialog only when both folders are given as full paths, the images folder
    // exists and the annotations folder exists or could be created; otherwise warns and stays
    // open.
    void accept() override;

    QLineEdit *imagesEdit = nullptr;
    QLineEdit *annotationsEdit = nullptr;

private:
    void chooseImagesFolder();
    void chooseAnnotationsFolder();
};
