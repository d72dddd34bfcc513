/*
 * Shows a video one frame at a time and saves the shown frame as an image. startUp() probes the
 * video and sets ready; until then stepping and seeking do nothing. Buttons, keys and slider all
 * lead to moveTo(), which asks the decoder for a frame; the decoder writes it to one preview file
 * and onFrameDecoded() loads it. Two positions are kept apart: currentIndex is the frame asked
 * for, shownIndex the one whose picture is in currentFrame, and saving uses the latter.
 */
#include "video/videoframedialog.h"

#include "video/framedecoder.h"
#include "video/videotools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// The slider has this fixed range whatever the video's length, and positions are scaled to and
// from frame indexes. Beyond 10001 frames several frames share one slider position, so some can be
// reached only by stepping.
constexpr int kSliderRange = 10000;

const char kStepButtonStyle[]
    = "QPushButton { color:#aaaaaa; font-size:20px; font-weight:bold; border:1px solid #555; "
      "border-radius:4px; background:#2a2a2a; padding:12px 4px; }"
      "QPushButton:hover { color:white; border-color:white; }"
      "QPushButton:disabled { color:#444; border-color:#333; }";
const char kGreenStyle[]
    = "QPushButton { font-weight:bold; font-size:13px; padding:6px 18px; color:white; "
      "background:#2a7a2a; border:none; border-radius:4px; }"
      "QPushButton:hover { background:#3a9a3a; }"
      "QPushButton:disabled { background:#444; color:#888; }";
const char kBlueStyle[]
    = "QPushButton { font-weight:bold; font-size:13px; padding:6px 18px; color:white; "
      "background:#2a5a9a; border:none; border-radius:4px; }";

} // namespace

VideoFrameDialog::VideoFrameDialog(
    const QString &videoPath, const QString &ffmpegPath, const QString &imagesDir, QWidget *parent)
    : QDialog(parent)
    , videoPath(videoPath)
    , ffmpegPath(ffmpegPath)
    , ffprobePath(VideoTools::ffprobePathFor(ffmpegPath))
    , imagesDir(imagesDir)
{
    // One file serves all previews, each decode replacing the last, so a picture must be loaded
    // into memory before it counts as shown.
    previewPath = previewDir.filePath(QStringLiteral("vellumark_frame_preview.png"));
    decoder = new FrameDecoder(ffmpegPath, videoPath, previewPath, this);
    connect(decoder, &FrameDecoder::decoded, this, &VideoFrameDialog::onFrameDecoded);

    setObjectName(QStringLiteral("videoFrameDialog"));
    setWindowTitle(QStringLiteral("Extract Video Frames  -  ") + QFileInfo(videoPath).fileName());
    setModal(true);
    resize(900, 620);
    setMinimumSize(700, 500);
    setFocusPolicy(Qt::StrongFocus);
    buildLayout();

    // Sets how long the button reads "Saved!". Another save within the 1200 ms restarts the timer,
    // so the text stays for the full time after the last one.
    restoreTimer.setSingleShot(true);
    restoreTimer.setInterval(1200);
    connect(&restoreTimer, &QTimer::timeout, this, &VideoFrameDialog::restoreAddButton);
    // Probing holds up the event loop until it returns, so it is put off a little to let the
    // window appear with its "Reading video info..." text first. Tied to this object, the call is
    // dropped if the dialog is destroyed before it is due.
    QTimer::singleShot(50, this, &VideoFrameDialog::startUp);
}

// The decoder is deleted by hand because QObject would delete its children only after this class's
// members, the preview folder among them, are already gone.
VideoFrameDialog::~VideoFrameDialog()
{
    // The decoder ends a running ffmpeg before the file and its folder go.
    delete decoder;
    QFile::remove(previewPath);
}

bool VideoFrameDialog::isDecoding() const
{
    return decoder->isBusy();
}

// Made without a parent; the row's layout takes ownership when the button is added. It starts
// disabled, and updateStepButtons() enables it once a position is known. Without focus it leaves
// the arrow keys to the dialog.
QPushButton *VideoFrameDialog::stepButton(const QString &text)
{
    auto *button = new QPushButton(text);
    button->setFixedWidth(44);
    button->setEnabled(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    button->setStyleSheet(QLatin1String(kStepButtonStyle));
    return button;
}

QWidget *VideoFrameDialog::buildPictureRow()
{
    auto *row = new QWidget(this);
    row->setStyleSheet(QStringLiteral("background: #1a1a1a;"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);

    prevButton = stepButton(QStringLiteral("<"));
    prevButton->setObjectName(QStringLiteral("previousFrameButton"));
    nextButton = stepButton(QStringLiteral(">"));
    nextButton->setObjectName(QStringLiteral("nextFrameButton"));
    frameLabel = new QLabel(QStringLiteral("Loading first frame..."), row);
    frameLabel->setObjectName(QStringLiteral("frameLabel"));
    frameLabel->setAlignment(Qt::AlignCenter);
    frameLabel->setMinimumSize(640, 380);
    frameLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    frameLabel->setStyleSheet(
        QStringLiteral("border:4px solid white; background:#111; color:#666; font-size:13px;"));
    layout->addWidget(prevButton);
    layout->addWidget(frameLabel, 1);
    layout->addWidget(nextButton);

    // clicked carries a bool, which a direct connection would pass on as the number of frames; the
    // lambdas drop it.
    connect(prevButton, &QPushButton::clicked, this, [this] { stepBackward(); });
    connect(nextButton, &QPushButton::clicked, this, [this] { stepForward(); });
    return row;
}

void VideoFrameDialog::buildLayout()
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(16, 16, 16, 16);

    statusLabel = new QLabel(QStringLiteral("Reading video info..."), this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setAlignment(Qt::AlignCenter);
    statusLabel->setStyleSheet(QStringLiteral("font-size: 12px; color: #aaaaaa;"));
    layout->addWidget(statusLabel);
    layout->addWidget(buildPictureRow(), 1);

    infoLabel = new QLabel(QStringLiteral("Frame: \u2014 / \u2014    Time: \u2014"), this);
    infoLabel->setObjectName(QStringLiteral("infoLabel"));
    infoLabel->setAlignment(Qt::AlignCenter);
    infoLabel->setStyleSheet(QStringLiteral("font-size:11px; color:#aaaaaa;"));
    layout->addWidget(infoLabel);

    slider = new QSlider(Qt::Horizontal, this);
    slider->setObjectName(QStringLiteral("positionSlider"));
    slider->setRange(0, kSliderRange);
    slider->setValue(0);
    slider->setEnabled(false);
    slider->setToolTip(QStringLiteral("Drag to jump to any position"));
    // A slider with focus would take the arrow keys for itself, and they are meant to step frames.
    slider->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(slider);
    connect(slider, &QSlider::sliderReleased, this, &VideoFrameDialog::onSliderReleased);

    auto *buttonRow = new QHBoxLayout;
    addButton = new QPushButton(QStringLiteral("Add to Dataset"), this);
    addButton->setObjectName(QStringLiteral("addToDatasetButton"));
    addButton->setEnabled(false);
    addButton->setFocusPolicy(Qt::NoFocus);
    addButton->setAutoDefault(false);
    addButton->setStyleSheet(QLatin1String(kGreenStyle));
    auto *closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setDefault(false);
    closeButton->setAutoDefault(false);
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setStyleSheet(QStringLiteral("QPushButton { padding:6px 16px; }"));
    buttonRow->addWidget(addButton);
    buttonRow->addStretch();
    buttonRow->addWidget(closeButton);
    layout->addLayout(buttonRow);
    connect(addButton, &QPushButton::clicked, this, &VideoFrameDialog::addToDataset);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
}

// When the probe fails, ready stays false, the controls stay disabled and the error stays in the
// status line. Either way probed is emitted once, as the last step.
void VideoFrameDialog::startUp()
{
    setFocus();
    if (!getVideoInfo()) {
        emit probed(false);
        return;
    }
    ready = true;
    // Must come before moveTo(0), which makes the first decode request.
    decoder->setFrameRate(fps);
    slider->setEnabled(frameCount > 1);
    // Enabled before the first picture has arrived; addToDataset() ignores clicks until there is
    // one.
    addButton->setEnabled(true);
    moveTo(0);
    statusLabel->setText(QStringLiteral(
        "Duration: %1  |  \u2190 \u2192 = one frame  |  Shift+\u2190\u2192 = 1 second")
                             .arg(VideoTools::formatTime(durationMs)));
    emit probed(true);
}

// On failure the duration, rate and count keep their earlier values, and only the status text
// changes.
bool VideoFrameDialog::getVideoInfo()
{
    const VideoTools::VideoInfo info = VideoTools::probeVideo(ffprobePath, videoPath);
    if (!info.ok) {
        statusLabel->setText(info.error);
        return false;
    }
    durationMs = info.durationMs;
    fps = info.fps;
    frameCount = info.frameCount;
    return true;
}

qint64 VideoFrameDialog::positionMs() const
{
    return VideoTools::frameTimeMs(currentIndex, fps);
}

// Without a usable temporary folder the decoder has nowhere to write, so the failure is reported
// at once through the same handler. Listeners thus still get frameDecoded, in this case before
// moveTo() has refreshed the info line.
void VideoFrameDialog::extractFrame(qint64 index)
{
    if (!previewDir.isValid()) {
        onFrameDecoded(index, false);
        return;
    }
    decoder->request(index);
}

// A decode counts as shown only if its file also loads. Otherwise picture and shownIndex both stay
// as they were: if frame 11 fails after frame 10, currentIndex is 11 but the screen, and a save,
// still hold frame 10.
void VideoFrameDialog::onFrameDecoded(qint64 index, bool ok)
{
    const bool shown = ok && showFrame(previewPath);
    if (shown)
        shownIndex = index;
    emit frameDecoded(index, shown);
}

bool VideoFrameDialog::showFrame(const QString &path)
{
    // Loaded into a local first, so an unreadable file does not wipe the picture on show.
    QImage image(path);
    if (image.isNull())
        return false;
    currentFrame = image;
    updateDisplay();
    return true;
}

// Scales from the full-size currentFrame each time, so repeated resizing does not add blur and
// saving is unaffected by the window's size.
void VideoFrameDialog::updateDisplay()
{
    if (currentFrame.isNull())
        return;
    // Leaves room for the label's 4 px border on both sides: a 640 px wide label gives the picture
    // 632. The lower bound of 1 keeps the size valid however small the label gets.
    const QSize room(qMax(1, frameLabel->width() - 8), qMax(1, frameLabel->height() - 8));
    frameLabel->setPixmap(QPixmap::fromImage(
        currentFrame.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// A frameCount below 1 means the length is not known, so stepping forward stays possible. With 100
// frames, the next button goes off at index 99.
void VideoFrameDialog::updateStepButtons()
{
    prevButton->setEnabled(currentIndex >= 1);
    nextButton->setEnabled(frameCount < 1 || currentIndex + 1 < frameCount);
}

void VideoFrameDialog::updateInfoBar()
{
    infoLabel->setText(VideoTools::infoText(currentIndex, frameCount, fps, durationMs));
    // A handle the user is dragging is left alone. Needing more than one frame also keeps the
    // division from being by zero. With 101 frames, index 50 lands at 50 * 10000 / 100 = 5000.
    // Setting the value from here starts no seek, since only a release does.
    if (!slider->isSliderDown() && frameCount > 1)
        slider->setValue(static_cast<int>(currentIndex * kSliderRange / (frameCount - 1)));
    updateStepButtons();
}

// The position and info line change at once, while the picture follows when the decoder answers.
// Quick steps therefore add up from currentIndex without waiting for each frame to appear.
void VideoFrameDialog::moveTo(qint64 index)
{
    currentIndex = index;
    extractFrame(currentIndex);
    updateInfoBar();
}

// A count of zero or less still moves one frame forward, so the direction cannot flip.
void VideoFrameDialog::stepForward(int frames)
{
    if (ready)
        moveTo(VideoTools::steppedFrame(currentIndex, qMax(1, frames), frameCount));
}

void VideoFrameDialog::stepBackward(int frames)
{
    if (ready)
        moveTo(VideoTools::steppedFrame(currentIndex, -qMax(1, frames), frameCount));
}

void VideoFrameDialog::onSliderReleased()
{
    // Only a release seeks; a click on the groove or the wheel moves the handle, which the
    // next refresh of the info line puts back.
    if (!ready || frameCount < 2)
        return;
    // The groove's ends are the first and the last frame.
    const qint64 scaled = slider->value() * (frameCount - 1);
    // Adding half the range rounds to the nearest frame, which undoes the truncation in
    // updateInfoBar(). With 301 frames, index 151 sits at 5033; releasing there gives 5033 * 300 =
    // 1509900, which rounds back to 151, where plain division would give 150.
    moveTo((scaled + kSliderRange / 2) / kSliderRange);
}

// At 29.97 frames per second a Shift step is 30 frames; the minimum of 1 covers rates that round
// to zero. The keys arrive here because the buttons and slider refuse focus.
void VideoFrameDialog::keyPressEvent(QKeyEvent *event)
{
    // A second's worth of whole frames, so a Shift step lands on a frame as well.
    const int step
        = (event->modifiers() & Qt::ShiftModifier) ? qMax(1, static_cast<int>(qRound(fps))) : 1;
    switch (event->key()) {
    case Qt::Key_Left:
        stepBackward(step);
        return;
    case Qt::Key_Right:
        stepForward(step);
        return;
    // Ends the dialog as the Close button does, where QDialog's own handling of Escape would
    // reject it.
    case Qt::Key_Escape:
        accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// Can run before any frame is loaded; updateDisplay() then does nothing.
void VideoFrameDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    updateDisplay();
}

// Saves the full-size picture, not the scaled one on screen. The number handed over for the file
// name counts from 1, so the video's first frame, index 0, is passed as 1.
void VideoFrameDialog::addToDataset()
{
    if (currentFrame.isNull())
        return;
    // Without a dataset the frame would land in the process's working folder, where nobody
    // looks for it.
    if (imagesDir.isEmpty() || !QFileInfo(imagesDir).isDir()) {
        QMessageBox::warning(this, QStringLiteral("No images folder"),
            QStringLiteral("Load a dataset first so Vellumark knows where to save frames."));
        return;
    }
    // Named after the frame on show, which may lag the position while a decode runs.
    const QString path = VideoTools::uniqueFramePath(imagesDir, videoPath, shownIndex + 1);
    if (!VideoTools::saveFrame(currentFrame, path)) {
        QMessageBox::warning(
            this, QStringLiteral("Save failed"), QStringLiteral("Could not save:\n") + path);
        return;
    }
    // Success is shown on the button itself, with no message to dismiss, and the button stays
    // enabled, so several frames can be saved in quick succession.
    addButton->setText(QStringLiteral("Saved!"));
    addButton->setStyleSheet(QLatin1String(kBlueStyle));
    restoreTimer.start();
}

void VideoFrameDialog::restoreAddButton()
{
    addButton->setText(QStringLiteral("Add to Dataset"));
    addButton->setStyleSheet(QLatin1String(kGreenStyle));
}
