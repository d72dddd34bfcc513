/*
 * Runs the video commands as modal dialogs, each living only for the length of its call. Frame
 * extraction passes through a tool check, a video picker and the viewer in turn, and ends early if
 * ffmpeg cannot run or the picker is cancelled.
 */
#include "video/videocontroller.h"

#include "model/datasetsession.h"
#include "ui/datasethost.h"
#include "video/videoframedialog.h"
#include "video/videoinferencedialog.h"
#include "video/videopickerdialog.h"
#include "video/videotools.h"
#include "video/yoloannotatedialog.h"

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

void VideoController::extractVideoFrames()
{
    QWidget *parent = m_host.dialogParent();
    const QString ffmpeg = findToolExecutable(QStringLiteral("ffmpeg"));
    // Checked before the picker opens, so the user does not choose a video that cannot be decoded.
    if (!VideoTools::isToolRunnable(ffmpeg)) {
        QMessageBox::warning(parent, QStringLiteral("FFmpeg not found"), ffmpegMissingText());
        return;
    }
    VideoPickerDialog picker(parent);
    if (picker.exec() != QDialog::Accepted)
        return;
    const QString imagesFolder = m_host.session().imagesFolder();
    // Only informs: the viewer still opens with an empty folder and refuses to save by itself.
    if (imagesFolder.isEmpty()) {
        QMessageBox::information(parent, QStringLiteral("No dataset loaded"),
            QStringLiteral("No dataset is loaded. You can step through the video, but frames "
                           "can only be saved once a dataset is loaded."));
    }
    {
        // The inner block destroys the viewer, and with it its decoder and preview file, before
        // the image list is reloaded.
        VideoFrameDialog viewer(picker.videoPath(), ffmpeg, imagesFolder, parent);
        viewer.exec();
    }
    // Saved frames join the image list only here, once the viewer is closed.
    if (!imagesFolder.isEmpty())
        m_host.reloadImageList();
}

// The dialog gets a list of names gathered at this moment, not the labels themselves.
void VideoController::yoloInference()
{
    QList<QString> names;
    for (const LabelDef &label : m_host.labelList())
        names << label.name;
    VideoInferenceDialog dialog(names, m_host.dialogParent());
    dialog.exec();
}

void VideoController::yoloAnnotateVideo()
{
    YoloAnnotateDialog dialog(m_host.dialogParent());
    dialog.exec();
}
