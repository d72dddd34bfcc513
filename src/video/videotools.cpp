/*
 * Builds the command lines for ffmpeg and ffprobe, runs the short probes, and does the arithmetic
 * on frames and times. probeVideo joins most of the probing: it runs ffprobe under a time limit,
 * has parseProbeReply turn the JSON into a VideoInfo, and fills in a missing frame count by a
 * second run or an estimate. The decode argument lists are only built here, not run. A duration or
 * count of 0 means unknown throughout, and callers further down test for it. Frame indexes start
 * at 0, while the numbers shown to the user start at 1.
 */
#include "video/videotools.h"

#include "model/atomicfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>

QString findToolExecutable(const QString &name)
{
    return findToolExecutableIn(QCoreApplication::applicationDirPath(), name);
}

QString findToolExecutableIn(const QString &dir, const QString &name)
{
    const QString base = dir + QLatin1Char('/') + name;
    if (QFileInfo::exists(base + QStringLiteral(".exe")))
        return base + QStringLiteral(".exe");
    if (QFileInfo::exists(base))
        return base;
    // With no folder in the name, QProcess looks the program up on the search path when it starts
    // it.
    return name;
}

namespace VideoTools {

namespace {

// Runs program to its end within timeoutMs; a process still running then is killed, so no
// caller can hang on a stuck tool. Returns whether it finished in time.
bool runWithLimit(QProcess &process, const QString &program, const QStringList &args, int timeoutMs)
{
    // With the null device as input, a tool that reads its standard input gets end of file at once
    // instead of waiting for keys.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    if (process.waitForFinished(timeoutMs))
        return true;
    // waitForFinished also returns false when the program could not be started; then nothing is
    // running and there is nothing to kill. After a kill, the short second wait lets the process
    // end before the caller's QProcess is destroyed.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
    }
    return false;
}

} // namespace

bool isToolRunnable(const QString &program, int timeoutMs)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!runWithLimit(process, program, {QStringLiteral("-version")}, timeoutMs))
        return false;
    // A crashed process also counts as finished in runWithLimit, so the exit status has to be
    // checked along with the code.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString ffprobePathFor(const QString &ffmpegPath)
{
    // For example, "/opt/av/ffmpeg.exe" splits into base name "ffmpeg" and suffix "exe", which
    // gives the candidate "/opt/av/ffprobe.exe".
    const QFileInfo info(ffmpegPath);
    QString name = info.baseName();
    name.replace(QStringLiteral("ffmpeg"), QStringLiteral("ffprobe"));
    if (!info.suffix().isEmpty())
        name += QLatin1Char('.') + info.suffix();
    const QString candidate = info.path() + QLatin1Char('/') + name;
    return QFileInfo::exists(candidate) ? candidate : QStringLiteral("ffprobe");
}

QString fileArgument(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QStringList probeArguments(const QString &videoPath)
{
    return {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-print_format"),
        QStringLiteral("json"), QStringLiteral("-show_streams"), QStringLiteral("-show_format"),
        QStringLiteral("-select_streams"), QStringLiteral("v:0"), fileArgument(videoPath)};
}

QStringList countArguments(const QString &videoPath)
{
    return {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-print_format"),
        QStringLiteral("json"), QStringLiteral("-count_packets"), QStringLiteral("-show_entries"),
        QStringLiteral("stream=nb_read_packets"), QStringLiteral("-select_streams"),
        QStringLiteral("v:0"), fileArgument(videoPath)};
}

namespace {

// ffprobe writes durations as decimal seconds in JSON strings. They are read digit by digit:
// through a double, "2.002000" times 1000 truncates to 2001. "N/A" or a missing field reads
// as 0.
qint64 durationFrom(const QJsonObject &object)
{
    const QString text = object.value(QStringLiteral("duration")).toString().trimmed();
    static const QRegularExpression decimal(QStringLiteral("^(\\d+)(?:\\.(\\d*))?$"));
    const QRegularExpressionMatch match = decimal.match(text);
    if (match.hasMatch()) {
        bool ok = false;
        const qint64 seconds = match.captured(1).toLongLong(&ok);
        // Padding with zeros and cutting to three digits gives whole milliseconds: "1.5" has the
        // fraction "5", then "5000", then "500", so 1500 in all. A plain "7" has an empty fraction
        // and gives 7000. Digits after the third are dropped, not rounded.
        const QString fraction = (match.captured(2) + QStringLiteral("000")).left(3);
        return ok ? seconds * 1000 + fraction.toLongLong() : 0;
    }
    // Only text that is not plain decimal gets here, such as an exponent form. A negative length
    // or unreadable text gives 0.
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    return (ok && seconds > 0.0) ? static_cast<qint64>(seconds * 1000.0) : 0;
}

} // namespace

namespace {

// ffprobe writes counts as JSON strings ("360"), "N/A" when it does not know.
qint64 countFrom(const QJsonObject &stream, const QString &key)
{
    bool ok = false;
    // Only JSON strings are read; toString on a JSON number is empty, which fails the conversion
    // and gives 0.
    const qint64 count = stream.value(key).toString().toLongLong(&ok);
    return ok && count > 0 ? count : 0;
}

// Serves both probes: the first reply may hold nb_frames, while the counting run asks for
// nb_read_packets alone.
qint64 streamFrameCount(const QJsonObject &stream)
{
    const qint64 declared = countFrom(stream, QStringLiteral("nb_frames"));
    return declared > 0 ? declared : countFrom(stream, QStringLiteral("nb_read_packets"));
}

} // namespace

VideoInfo parseProbeReply(const QByteArray &reply)
{
    VideoInfo info;
    // Bytes that are not JSON give a null document and so an empty object, which ends in the same
    // branch as a reply without streams.
    const QJsonObject top = QJsonDocument::fromJson(reply).object();
    const QJsonArray streams = top.value(QStringLiteral("streams")).toArray();
    if (streams.isEmpty()) {
        info.error = QStringLiteral("No video stream found in file.");
        return info;
    }
    const QJsonObject stream = streams.first().toObject();
    info.durationMs = durationFrom(stream);
    // Zero means the stream told no length, so the container's own is taken instead.
    if (info.durationMs == 0)
        info.durationMs = durationFrom(top.value(QStringLiteral("format")).toObject());
    info.fps = parseFrameRate(stream.value(QStringLiteral("r_frame_rate")).toString());
    info.frameCount = streamFrameCount(stream);
    // The reply is ok as soon as it has a stream; duration and frame count may both still be 0.
    info.ok = true;
    return info;
}

// Blocks the calling thread, for up to about 17 seconds: nearly 8 for the probe, 8 for the count
// and 1 more after a kill. The exit code is not looked at; a probe that ends without a usable
// reply is reported by parseProbeReply as having no video stream.
VideoInfo probeVideo(const QString &ffprobePath, const QString &videoPath)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!runWithLimit(process, ffprobePath, probeArguments(videoPath), kProbeTimeoutMs)) {
        VideoInfo info;
        info.error = QStringLiteral("Could not read video info. Is ffprobe available?");
        return info;
    }
    VideoInfo info = parseProbeReply(process.readAllStandardOutput());
    if (!info.ok || info.frameCount > 0)
        return info;
    // MKV and WebM headers carry no frame count.
    QProcess counter;
    counter.setStandardErrorFile(QProcess::nullDevice());
    if (runWithLimit(counter, ffprobePath, countArguments(videoPath), kCountTimeoutMs)) {
        const QJsonArray streams = QJsonDocument::fromJson(counter.readAllStandardOutput())
                                       .object()
                                       .value(QStringLiteral("streams"))
                                       .toArray();
        // first() of an empty array is an undefined value and becomes an empty object, so a reply
        // without streams gives 0 and leads to the estimate below.
        info.frameCount = streamFrameCount(streams.first().toObject());
    }
    // For example, 2002 ms at 30000/1001 frames per second gives 60 frames. An unknown duration
    // leaves the count at 0.
    if (info.frameCount == 0)
        info.frameCount = qRound64(static_cast<double>(info.durationMs) * info.fps / 1000.0);
    return info;
}

// "30000/1001" gives about 29.97, while "0/0" and a bare "25" both give the fallback. The negated
// comparison below also catches a NaN, which would pass a plain test for fps <= 0.
double parseFrameRate(const QString &rate)
{
    double fps = 0.0;
    const int slash = rate.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        const double num = rate.left(slash).toDouble();
        const double den = rate.mid(slash + 1).toDouble();
        if (den > 0.0)
            fps = num / den;
    }
    if (!(fps > 0.0) || fps > 240.0)
        fps = kFallbackFps;
    return fps;
}

qint64 frameTimeMs(qint64 index, double fps)
{
    return fps > 0.0 ? qRound64(static_cast<double>(index) * 1000.0 / fps) : 0;
}

QString formatTime(qint64 ms)
{
    const QLatin1Char zero('0');
    const qint64 minutes = (ms % 3600000) / 60000;
    const qint64 seconds = (ms % 60000) / 1000;
    const qint64 millis = ms % 1000;
    // 65250 ms reads as "01:05.250". From one hour on the minutes wrap and the hours go in front
    // without padding: 3723004 ms reads as "1:02:03.004".
    if (ms < 3600000) {
        return QStringLiteral("%1:%2.%3")
            .arg(ms / 60000, 2, 10, zero)
            .arg(seconds, 2, 10, zero)
            .arg(millis, 3, 10, zero);
    }
    return QStringLiteral("%1:%2:%3.%4")
        .arg(ms / 3600000)
        .arg(minutes, 2, 10, zero)
        .arg(seconds, 2, 10, zero)
        .arg(millis, 3, 10, zero);
}

QString formatSeconds(double seconds)
{
    // A negative time is shown as zero.
    return formatTime(qMax<qint64>(0, qRound64(seconds * 1000.0)));
}

namespace {

QString secondsArgument(double seconds)
{
    // Fixed notation is needed: the default format keeps six significant digits, so 1234.5678
    // would become "1234.57", and it writes very small values with an exponent.
    return QString::number(qMax(0.0, seconds), 'f', 6);
}

} // namespace

QString frameSeekArgument(qint64 index, double fps)
{
    // Frame 10 at 25 frames per second lies at 0.4 s and frame 9 at 0.36 s; the seek goes to 9.5 /
    // 25 = 0.38 s, between the two. Frame 0 has no frame before it and seeks to 0, as does an
    // unknown rate, which also avoids dividing by zero.
    return secondsArgument(
        index < 1 || fps <= 0.0 ? 0.0 : (static_cast<double>(index) - 0.5) / fps);
}

QStringList decodeArguments(
    const QString &videoPath, qint64 index, double fps, const QString &outputPath)
{
    // The seek stands before the input so that ffmpeg seeks in the file instead of decoding
    // every frame from the start; it still decodes from the key frame before and drops every
    // frame before the seek, so the frame written is exact.
    return {QStringLiteral("-y"), QStringLiteral("-ss"), frameSeekArgument(index, fps),
        QStringLiteral("-i"), fileArgument(videoPath), QStringLiteral("-frames:v"),
        QStringLiteral("1"), QStringLiteral("-q:v"), QStringLiteral("2"), fileArgument(outputPath)};
}

QStringList lastFrameArguments(
    const QString &videoPath, qint64 index, double fps, const QString &outputPath)
{
    // Index 100 at 25 frames per second gives at = 4 and from = 3, so one second is decoded. Index
    // 10 gives at = 0.4, where the start is held at 0 and the length shrinks to 0.4 s.
    const double at = fps > 0.0 ? static_cast<double>(index) / fps : 0.0;
    const double from = qMax(0.0, at - kLastFrameWindowMs / 1000.0);
    // "-update 1" makes the image writer overwrite the one file with every frame it decodes.
    return {QStringLiteral("-y"), QStringLiteral("-ss"), secondsArgument(from),
        QStringLiteral("-i"), fileArgument(videoPath), QStringLiteral("-t"),
        secondsArgument(at - from), QStringLiteral("-update"), QStringLiteral("1"),
        QStringLiteral("-q:v"), QStringLiteral("2"), fileArgument(outputPath)};
}

QString infoText(qint64 index, qint64 count, double fps, qint64 durationMs)
{
    return QStringLiteral("Frame: %1 / %2    Time: %3 / %4")
        .arg(index + 1)
        .arg(count > 0 ? QString::number(count) : QStringLiteral("\u2014"))
        .arg(formatTime(frameTimeMs(index, fps)), formatTime(durationMs));
}

qint64 steppedFrame(qint64 index, qint64 delta, qint64 count)
{
    // With 360 frames, a step of 10 from index 355 stops at 359, and a step of -10 from index 5
    // stops at 0.
    const qint64 next = qMax<qint64>(0, index + delta);
    return count > 0 ? qMin(next, count - 1) : next;
}

QString frameFileName(const QString &videoPath, qint64 number)
{
    // completeBaseName drops only the last suffix, so "trip.part1.mp4" and "trip.part2.mp4" get
    // different frame names. Numbers above 999999 simply grow longer.
    return QStringLiteral("%1_f%2.png")
        .arg(QFileInfo(videoPath).completeBaseName())
        .arg(number, 6, 10, QLatin1Char('0'));
}

QString uniqueFramePath(const QString &folder, const QString &videoPath, qint64 number)
{
    const QDir dir(folder);
    const QString name = frameFileName(videoPath, number);
    QString path = dir.filePath(name);
    // Cuts off ".png", so that the counter goes before the suffix: "clip_f000042.png", then
    // "clip_f000042_2.png". This relies on frameFileName ending in exactly those four characters.
    const QString stem = name.chopped(4);
    // A dangling link counts as taken: writing through it would create its target.
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = dir.filePath(QStringLiteral("%1_%2.png").arg(stem).arg(n));
    return path;
}

bool saveFrame(const QImage &image, const QString &path)
{
    // The format is named because the image goes to a device, which has no file suffix to tell it.
    return AtomicFile::writeStreamed(
        path, [&image](QIODevice &file) { return image.save(&file, "PNG"); });
}

QString ffmpegInstallCommand(const QString &osId, const QString &osIdLike)
{
    // The system's own id is tried before its family, in the order listed. A derivative such as
    // "linuxmint" matches nothing itself and is settled by an "ubuntu" or "debian" in osIdLike.
    const QStringList ids
        = QStringList {osId} + osIdLike.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        if (id == QLatin1String("windows"))
            return QStringLiteral("winget install Gyan.FFmpeg");
        if (id == QLatin1String("macos") || id == QLatin1String("osx"))
            return QStringLiteral("brew install ffmpeg");
        if (id == QLatin1String("debian") || id == QLatin1String("ubuntu"))
            return QStringLiteral("sudo apt install ffmpeg");
        if (id == QLatin1String("fedora") || id == QLatin1String("rhel"))
            return QStringLiteral("sudo dnf install ffmpeg");
        if (id == QLatin1String("arch"))
            return QStringLiteral("sudo pacman -S ffmpeg");
        if (id.startsWith(QLatin1String("opensuse")) || id == QLatin1String("suse"))
            return QStringLiteral("sudo zypper install ffmpeg");
        if (id == QLatin1String("alpine"))
            return QStringLiteral("sudo apk add ffmpeg");
    }
    // This is a phrase and not a command, so text built around the result has to read well with
    // either.
    return QStringLiteral("your package manager's ffmpeg package");
}

namespace {

// ID_LIKE of /etc/os-release, which names the family of a derivative such as Linux Mint.
QString osReleaseIdLike()
{
    QFile file(QStringLiteral("/etc/os-release"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // The value may be quoted, as in ID_LIKE="ubuntu debian"; the quotes must go, or the first
        // and last ids would match nothing after the split. Without the file or the field the
        // result is empty, and the system's own id alone decides.
        if (line.startsWith(QLatin1String("ID_LIKE=")))
            return line.mid(8).remove(QLatin1Char('"')).remove(QLatin1Char('\''));
    }
    return {};
}

} // namespace

QString ffmpegInstallCommand()
{
    return ffmpegInstallCommand(QSysInfo::productType(), osReleaseIdLike());
}

} // namespace VideoTools
