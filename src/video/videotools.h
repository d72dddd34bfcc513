#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QByteArray;
class QDateTime;
class QImage;

// Locating and running the ffmpeg and ffprobe programs, and the pure rules of the frame
// viewer (frame rate, frame numbering, time texts). Nothing here shows a widget.

// The path under which an outside program is started: "<dir>/name.exe" if that file exists,
// else "<dir>/name" if that exists, else the bare name for the search path, with dir the
// folder of the running program. The ".exe" candidate is tried first on every platform.
QString findToolExecutable(const QString &name);
QString findToolExecutableIn(const QString &dir, const QString &name);

namespace VideoTools {

constexpr int kVersionTimeoutMs = 3000;
constexpr int kProbeTimeoutMs = 8000;
constexpr int kDecodeTimeoutMs = 5000;
// How far before a position past the last frame the last frame is looked for.
constexpr int kLastFrameWindowMs = 1000;
constexpr double kFallbackFps = 30.0;

// True when program started with "-version" finished within timeoutMs with exit code 0.
// A program that cannot start, or is killed at the time limit, counts as absent.
bool isToolRunnable(const QString &program, int timeoutMs = kVersionTimeoutMs);

// The ffprobe beside ffmpegPath ("ffmpeg" replaced by "ffprobe" in the base name, same
// suffix, same folder) when that file exists, otherwise the bare name "ffprobe".
QString ffprobePathFor(const QString &ffmpegPath);

// A path that ffmpeg and ffprobe read as a plain file: made absolute, so that a name such as
// "ab:c.mp4" is not taken for the protocol "ab" nor "-x.mp4" for an option.
QString fileArgument(const QString &path);

struct VideoInfo
{
    bool ok = false;
    // The status text to show when ok is false.
    QString error;
    qint64 durationMs = 0;
    double fps = kFallbackFps;
    qint64 frameMs = 33;
};

// The arguments of the probe; the container's section is asked for as well, because many
// MKV and WebM files store the length only there.
QStringList probeArguments(const QString &videoPath);
// Reads ffprobe's JSON reply. A reply without a video stream, or not JSON, is not ok.
VideoInfo parseProbeReply(const QByteArray &reply);
// Runs the probe synchronously with its time limit.
VideoInfo probeVideo(const QString &ffprobePath, const QString &videoPath);

// "num/den" to frames per second; a missing "/", a zero denominator, a rate not above 0 or
// above 240 give the fallback of 30.
double parseFrameRate(const QString &rate);
// Milliseconds of one frame step: 1000 / fps truncated, at least 1.
qint64 frameStepMs(double fps);
// "mm:ss.zzz" below one hour, "h:mm:ss.zzz" from one hour on.
QString formatTime(qint64 ms);
// The position for "-ss": seconds with exactly three decimals.
QString seekArgument(qint64 ms);
QStringList decodeArguments(const QString &videoPath, qint64 ms, const QString &outputPath);
// For a position past the last frame, where the decode above writes nothing: decodes the
// second before ms and keeps the last frame of it, the frame still on show at ms.
QStringList lastFrameArguments(const QString &videoPath, qint64 ms, const QString &outputPath);

// 1-based number of the frame at currentMs and the frame total (0 without a length).
qint64 frameNumber(qint64 currentMs, qint64 frameMs);
qint64 frameTotal(qint64 durationMs, qint64 frameMs);
// "Frame: %1 / %2    Time: %3 / %4".
QString infoText(qint64 currentMs, qint64 durationMs, qint64 frameMs);
// The next position of a step; a forward step stops at durationMs - 1 when the length is
// known, a backward one at 0.
qint64 steppedPosition(qint64 currentMs, qint64 stepMs, qint64 durationMs, bool forward);

// "vellumark_yyyyMMdd_HHmmss_zzz.png" for the local time at; saves a millisecond or more
// apart get separate names.
QString frameFileName(const QDateTime &at);
// Writes image as PNG at path as every output is written (AtomicFile), so that a failed
// write leaves no truncated picture in the images folder and any file there as it was.
// Returns whether the file was written.
bool saveFrame(const QImage &image, const QString &path);

// The command that installs FFmpeg on the platform described by osId and osIdLike (the ID
// and ID_LIKE fields of os-release on Linux, or QSysInfo::productType() elsewhere).
QString ffmpegInstallCommand(const QString &osId, const QString &osIdLike);
// The same for the platform the program runs on.
QString ffmpegInstallCommand();

} // namespace VideoTools
