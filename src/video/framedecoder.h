#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QProcess;

// Decodes single frames of one video, by 0-based frame index, with ffmpeg into one output
// file, one process at a time.
//
// Requests that arrive while a decode runs are coalesced: only the latest is kept and decoded
// when the running one ends. A held arrow key therefore costs at most one decode beyond the
// one running, instead of a queue of decodes that outlives the key by seconds. Once requests
// stop, a decode still running for an older position is abandoned so the latest is not kept
// waiting behind it. Each decode has a time limit after which ffmpeg is killed. A position past
// the end of the stream shows the last frame.
class FrameDecoder : public QObject
{
    Q_OBJECT

public:
    FrameDecoder(const QString &ffmpegPath, const QString &videoPath, const QString &outputPath,
        QObject *parent = nullptr);
    ~FrameDecoder() override;

    // The rate that turns frame indexes into seek times; 30 until set.
    void setFrameRate(double fps) { m_fps = fps; }
    void request(qint64 frame);
    bool isBusy() const { return m_running; }
    QString outputPath() const { return m_outputPath; }

signals:
    // A decode ended. ok means it finished within the time limit and wrote the output file;
    // the exit code is not looked at. The file is not touched again before the slots return.
    void decoded(qint64 frame, bool ok);

private:
    void start(qint64 frame);
    void launch(const QStringList &arguments);
    void finish(bool finishedInTime);
    // Kills the running decode, which then counts as failed.
    void abandon();

    // Longer than the key auto-repeat interval, so a held key never abandons a decode.
    static constexpr int kSettleMs = 100;

    QString m_ffmpegPath;
    QString m_videoPath;
    QString m_outputPath;
    QProcess *m_process = nullptr;
    QTimer m_limit;
    QTimer m_settle;
    bool m_running = false;
    bool m_abandoned = false;
    // The running decode is the second, looking back for the last frame before the position.
    bool m_lookingBack = false;
    double m_fps = 30.0;
    qint64 m_runningFrame = 0;
    bool m_hasPending = false;
    qint64 m_pendingFrame = 0;
};
