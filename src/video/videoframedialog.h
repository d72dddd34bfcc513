#pragma once

#include <QDialog>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

class FrameDecoder;
class QLabel;
class QPushButton;
class QSlider;

// Steps through a video with ffmpeg and saves single frames as PNG files into the images
// folder. Positions are 0-based frame indexes within the stream's frame count; a step moves
// by whole frames and every frame is decoded by its index, so no step repeats or skips one.
//
// Frames are decoded into a private temporary folder that is removed with the dialog, so two
// running copies never share a preview file and nothing planted in the shared temporary
// folder can redirect ffmpeg's output. Decodes run one at a time; steps that arrive while
// one runs move the position and the info line at once, and only the latest position is
// decoded next.
class VideoFrameDialog : public QDialog
{
    Q_OBJECT

public:
    VideoFrameDialog(const QString &videoPath, const QString &ffmpegPath, const QString &imagesDir,
        QWidget *parent = nullptr);
    ~VideoFrameDialog() override;

    // Read-only access for tests and benchmarks.
    qint64 frameIndex() const { return currentIndex; }
    qint64 frameTotal() const { return frameCount; }
    qint64 positionMs() const;
    qint64 lengthMs() const { return durationMs; }
    double frameRate() const { return fps; }
    const QImage &frame() const { return currentFrame; }
    // The index of the frame on show, -1 before the first.
    qint64 shownFrame() const { return shownIndex; }
    QString previewFilePath() const { return previewPath; }
    QString ffprobeProgram() const { return ffprobePath; }
    bool isDecoding() const;

public slots:
    void stepForward(int frames = 1);
    void stepBackward(int frames = 1);
    void addToDataset();
    void updateDisplay();

signals:
    // The start-up probe ended; on failure the status label says why.
    void probed(bool ok);
    // A decode ended; shown tells whether its frame is now on show.
    void frameDecoded(qint64 frame, bool shown);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildLayout();
    QWidget *buildPictureRow();
    QPushButton *stepButton(const QString &text);
    void startUp();
    bool getVideoInfo();
    void moveTo(qint64 index);
    void extractFrame(qint64 index);
    void onFrameDecoded(qint64 index, bool ok);
    bool showFrame(const QString &path);
    void updateInfoBar();
    void updateStepButtons();
    void onSliderReleased();
    void restoreAddButton();

    QString videoPath;
    QString ffmpegPath;
    QString ffprobePath;
    QString imagesDir;
    QTemporaryDir previewDir;
    QString previewPath;
    qint64 durationMs = 0;
    double fps = 30.0;
    qint64 frameCount = 0;
    qint64 currentIndex = 0;
    qint64 shownIndex = -1;
    // Set once the probe succeeded; before that (and for good after a failed probe) there is
    // no length or frame step to step by, and only closing works.
    bool ready = false;
    QImage currentFrame;

    FrameDecoder *decoder = nullptr;
    QTimer restoreTimer;

    QLabel *statusLabel = nullptr;
    QLabel *frameLabel = nullptr;
    QLabel *infoLabel = nullptr;
    QSlider *slider = nullptr;
    QPushButton *addButton = nullptr;
    QPushButton *prevButton = nullptr;
    QPushButton *nextButton = nullptr;
};
