/*
 * Runs the frame extraction command as a chain of modal steps: check that ffmpeg can be run, pick
 * a video, step through it, then refresh the image list. Without ffmpeg or a picked video it
 * returns early and the list stays as it is. A missing dataset brings only a notice, and the
 * viewer still opens.
 */
#include "mainwindow/mainwindow.h"

#include "video/videoframedialog.h"
#include "video/videopickerdialog.h"
#include "video/videotools.h"

#include <QMessageBox>

namespace {

QString ffmpegMissingText()
{
    return QStringLiteral("FFmpeg is required for video frame extraction but was not found.\n\n"
                          "Install it with:\n  %1\n\n"
                          "Or download from: https://ffmpeg.org/download.html\n"
                          "Place ffmpeg.exe and ffprobe.exe next to Vellumark.exe.")
        .arg(VideoTools::ffmpegInstallCommand());
}

} // namespace

void MainWindow::onExtractVideoFrames()
{
    const QString ffmpeg = findToolExecutable(QStringLiteral("ffmpeg"));
    if (!VideoTools::isToolRunnable(ffmpeg)) {
        QMessageBox::warning(this, QStringLiteral("FFmpeg not found"), ffmpegMissingText());
        return;
    }
    VideoPickerDialog picker(this);
    if (picker.exec() != QDialog::Accepted)
        return;
    if (imagesFolderPath().isEmpty()) {
        QMessageBox::information(this, QStringLiteral("No dataset loaded"),
            QStringLiteral("No dataset is loaded. You can step through the video, but frames "
                           "can only be saved once a dataset is loaded."));
    }
    {
        // The inner block destroys the viewer before the rebuild below replaces the records.
        VideoFrameDialog viewer(picker.videoPath(), ffmpeg, imagesFolderPath(), this);
        viewer.exec();
    }
    // Saved frames join the image list only here, once the viewer is closed. The rebuild
    // replaces the records, so what an import left unsaved goes to disk first.
    if (!imagesFolderPath().isEmpty()) {
        saveAllDirty();
        rebuildImageList();
    }
}
