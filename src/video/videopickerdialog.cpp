/*
 * Asks for one video file and lets the dialog close as accepted only when the path names an
 * existing file. Typing and Browse both end up in the same line edit, which is the only state.
 * Continue reads it back through videoPath, checks it and either accepts or warns and stays open.
 * Cancel rejects with no check, so the text is known to name a file only after an accepted close.
 */
#include "video/videopickerdialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Push buttons in a QDialog are auto-default unless told otherwise, so Enter in the path field
// would click one of them, such as Browse. Turning both flags off keeps Enter from pressing any
// button made here.
QPushButton *plainButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setDefault(false);
    button->setAutoDefault(false);
    return button;
}

} // namespace

VideoPickerDialog::VideoPickerDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("videoPickerDialog"));
    setWindowTitle(QStringLiteral("Extract Video Frames"));
    setModal(true);
    setMinimumWidth(480);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(new QLabel(
        QStringLiteral(
            "<b>Extract Video Frames</b><br/><span style='color:gray;font-size:11px;'>Supported: "
            "MP4, AVI, MOV, WMV, MKV, M4V, WebM</span>"),
        this));

    auto *pathRow = new QHBoxLayout;
    pathEdit = new QLineEdit(this);
    pathEdit->setObjectName(QStringLiteral("videoPathEdit"));
    pathEdit->setPlaceholderText(QStringLiteral("Select a video file or type its path..."));
    pathRow->addWidget(pathEdit, 1);
    QPushButton *browse = plainButton(QStringLiteral("Browse..."), this);
    pathRow->addWidget(browse);
    layout->addLayout(pathRow);
    layout->addStretch();

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    QPushButton *cancel = plainButton(QStringLiteral("Cancel"), this);
    QPushButton *next = plainButton(QStringLiteral("Continue"), this);
    next->setStyleSheet(QStringLiteral("QPushButton { font-weight: bold; }"));
    buttonRow->addWidget(cancel);
    buttonRow->addWidget(next);
    layout->addLayout(buttonRow);

    connect(browse, &QPushButton::clicked, this, &VideoPickerDialog::onBrowse);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(next, &QPushButton::clicked, this, &VideoPickerDialog::onContinue);
}

QString VideoPickerDialog::videoPath() const
{
    return pathEdit->text();
}

void VideoPickerDialog::onBrowse()
{
    const QString path
        = QFileDialog::getOpenFileName(this, QStringLiteral("Select video file"), QString(),
            QStringLiteral("Video files (*.mp4 *.avi *.mov *.wmv *.mkv *.m4v *.webm *.flv *.ts);;"
                           "All files (*.*)"));
    // A cancelled file dialog returns an empty string; the path already in the field is then kept.
    if (!path.isEmpty())
        pathEdit->setText(path);
}

void VideoPickerDialog::onContinue()
{
    const QString path = videoPath();
    // Trimming serves only this blank check. The path itself is used as typed, because spaces at
    // either end can belong to a file name.
    if (path.trimmed().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("No file selected"),
            QStringLiteral("Please select a video file first."));
        return;
    }
    // A typed path is checked here, where it can still be corrected.
    if (!QFileInfo(path).isFile()) {
        // A folder ends up here too, since isFile is false for it.
        QMessageBox::warning(
            this, QStringLiteral("File not found"), QStringLiteral("No such file:\n") + path);
        return;
    }
    accept();
}
