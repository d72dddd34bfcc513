#include "video/framedecoder.h"

#include "video/videotools.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

FrameDecoder::FrameDecoder(
    const QString &ffmpegPath, const QString &videoPath, const QString &outputPath, QObject *parent)
    : QObject(parent)
    , m_ffmpegPath(ffmpegPath)
    , m_videoPath(videoPath)
    , m_outputPath(outputPath)
    , m_process(new QProcess(this))
{
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    connect(m_process, &QProcess::finished, this, [this] { finish(!m_abandoned); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false);
    });
    m_limit.setSingleShot(true);
    m_limit.setInterval(VideoTools::kDecodeTimeoutMs);
    connect(&m_limit, &QTimer::timeout, this, &FrameDecoder::abandon);
    // Requests stop coming when the key is released; the decode still running then is of a
    // position already left behind, so waiting for it would add a whole decode to the delay.
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        if (m_running && m_hasPending)
            abandon();
    });
}

FrameDecoder::~FrameDecoder()
{
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

void FrameDecoder::request(qint64 frame)
{
    if (m_running) {
        m_hasPending = true;
        m_pendingFrame = frame;
        m_settle.start();
        return;
    }
    start(frame);
}

void FrameDecoder::start(qint64 frame)
{
    m_running = true;
    m_runningFrame = frame;
    m_lookingBack = false;
    // A decode that writes nothing must not pass for one that wrote the previous frame.
    QFile::remove(m_outputPath);
    launch(VideoTools::decodeArguments(m_videoPath, frame, m_fps, m_outputPath));
}

void FrameDecoder::launch(const QStringList &arguments)
{
    m_abandoned = false;
    m_settle.stop();
    m_limit.start();
    m_process->start(m_ffmpegPath, arguments);
}

void FrameDecoder::abandon()
{
    // The killed process still reports finished, which ends the decode as failed and starts
    // the pending one.
    m_abandoned = true;
    m_process->kill();
}

void FrameDecoder::finish(bool finishedInTime)
{
    if (!m_running)
        return;
    m_limit.stop();
    // ffmpeg writes nothing for a seek past the last frame (a header that overstates the
    // count), so the frame still on show there is looked for once, unless the user has
    // already moved on.
    const bool wroteNothing = finishedInTime && !QFileInfo::exists(m_outputPath);
    if (wroteNothing && !m_lookingBack && !m_hasPending && m_runningFrame > 0) {
        m_lookingBack = true;
        launch(VideoTools::lastFrameArguments(m_videoPath, m_runningFrame, m_fps, m_outputPath));
        return;
    }
    m_running = false;
    emit decoded(m_runningFrame, finishedInTime && QFileInfo::exists(m_outputPath));
    if (m_hasPending && !m_running) {
        m_hasPending = false;
        start(m_pendingFrame);
    }
}
