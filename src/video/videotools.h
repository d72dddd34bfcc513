#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QByteArray;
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
// Counting packets reads the whole file; a longer count leaves the estimate.
constexpr int kCountTimeoutMs = 8000;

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
    // Frames in the stream as ffprobe counts them; 0 when neither the stream nor a count of
    // its packets tells, and no length is known to estimate it from.
    qint64 frameCount = 0;
};

// The arguments of the probe; the container's section is asked for as well, because many
// MKV and WebM files store the length only there.
QStringList probeArguments(const QString &videoPath);
// The arguments of the second probe, for a stream whose header has no frame count: ffprobe
// reads the whole file and counts the stream's packets, one per frame.
QStringList countArguments(const QString &videoPath);
// Reads ffprobe's JSON reply. A reply without a video stream, or not JSON, is not ok. The
// frame count is the stream's nb_frames, else its nb_read_packets, else 0.
VideoInfo parseProbeReply(const QByteArray &reply);
// Runs the probe synchronously with its time limit, and the count when the header has none;
// a count that fails or times out leaves the estimate from length and frame rate.
VideoInfo probeVideo(const QString &ffprobePath, const QString &videoPath);

// "num/den" to frames per second; a missing "/", a zero denominator, a rate not above 0 or
// above 240 give the fallback of 30.
double parseFrameRate(const QString &rate);
// The time of frame index (0-based) at fps, rounded to the millisecond.
qint64 frameTimeMs(qint64 index, double fps);
// "mm:ss.zzz" below one hour, "h:mm:ss.zzz" from one hour on.
QString formatTime(qint64 ms);
// The same for a time in seconds, rounded to the nearest millisecond.
QString formatSeconds(double seconds);
// Where ffmpeg seeks to decode frame index: half a frame before its time, so that the first
// frame at or after the seek is that frame whatever the rounding of either time. Seconds
// with six decimals.
QString frameSeekArgument(qint64 index, double fps);
QStringList decodeArguments(
    const QString &videoPath, qint64 index, double fps, const QString &outputPath);
// For a frame past the end of the stream (a count that overstates it), where the decode above
// writes nothing: decodes the second before and keeps its last frame.
QStringList lastFrameArguments(
    const QString &videoPath, qint64 index, double fps, const QString &outputPath);

// "Frame: %1 / %2    Time: %3 / %4" for frame index (0-based) of count; a count of 0 reads
// as a dash.
QString infoText(qint64 index, qint64 count, double fps, qint64 durationMs);
// The frame delta frames from index, kept within 0 and count - 1 (no upper end when count is
// 0).
qint64 steppedFrame(qint64 index, qint64 delta, qint64 count);

// "<video base name>_f<number, six digits>.png": the frame's 1-based number as the viewer
// shows it.
QString frameFileName(const QString &videoPath, qint64 number);
// frameFileName in folder, with "_2", "_3", ... before the suffix while the name is taken.
QString uniqueFramePath(const QString &folder, const QString &videoPath, qint64 number);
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
