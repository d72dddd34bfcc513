#pragma once

#include <QDialog>

class QLineEdit;

// Chooses the video file for the frame viewer.
class VideoPickerDialog : public QDialog
{
    Q_OBJECT

public:
    explicit VideoPickerDialog(QWidget *parent = nullptr);

    // The path field's text as it stands (not trimmed), typed or chosen by Browse.
    QString videoPath() const;

public slots:
    void onBrowse();
    // Closes with Accepted only for the path of an existing file; otherwise warns.
    void onContinue();

private:
    QLineEdit *pathEdit = nullptr;
};
