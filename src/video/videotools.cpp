#include "video/videotools.h"

#include "model/atomicfile.h"

#include <QCoreApplication>
#include <QDateTime>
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
    return name;
}

namespace VideoTools {

namespace {

// Runs program to its end within timeoutMs; a process still running then is killed, so no
// caller can hang on a stuck tool. Returns whether it finished in time.
bool runWithLimit(QProcess &process, const QString &program, const QStringList &args, int timeoutMs)
{
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    if (process.waitForFinished(timeoutMs))
        return true;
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
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString ffprobePathFor(const QString &ffmpegPath)
{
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
        const QString fraction = (match.captured(2) + QStringLiteral("000")).left(3);
        return ok ? seconds * 1000 + fraction.toLongLong() : 0;
    }
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    return (ok && seconds > 0.0) ? static_cast<qint64>(seconds * 1000.0) : 0;
}

} // namespace

VideoInfo parseProbeReply(const QByteArray &reply)
{
    VideoInfo info;
    const QJsonObject top = QJsonDocument::fromJson(reply).object();
    const QJsonArray streams = top.value(QStringLiteral("streams")).toArray();
    if (streams.isEmpty()) {
        info.error = QStringLiteral("No video stream found in file.");
        return info;
    }
    const QJsonObject stream = streams.first().toObject();
    info.durationMs = durationFrom(stream);
    if (info.durationMs == 0)
        info.durationMs = durationFrom(top.value(QStringLiteral("format")).toObject());
    info.fps = parseFrameRate(stream.value(QStringLiteral("r_frame_rate")).toString());
    info.frameMs = frameStepMs(info.fps);
    info.ok = true;
    return info;
}

VideoInfo probeVideo(const QString &ffprobePath, const QString &videoPath)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!runWithLimit(process, ffprobePath, probeArguments(videoPath), kProbeTimeoutMs)) {
        VideoInfo info;
        info.error = QStringLiteral("Could not read video info. Is ffprobe available?");
        return info;
    }
    return parseProbeReply(process.readAllStandardOutput());
}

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

qint64 frameStepMs(double fps)
{
    return qMax<qint64>(1, static_cast<qint64>(1000.0 / fps));
}

QString formatTime(qint64 ms)
{
    const QLatin1Char zero('0');
    const qint64 minutes = (ms % 3600000) / 60000;
    const qint64 seconds = (ms % 60000) / 1000;
    const qint64 millis = ms % 1000;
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

QString seekArgument(qint64 ms)
{
    return QStringLiteral("%1.%2").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QStringList decodeArguments(const QString &videoPath, qint64 ms, const QString &outputPath)
{
    // The seek stands before the input so that ffmpeg seeks in the file instead of decoding
    // every frame from the start.
    return {QStringLiteral("-y"), QStringLiteral("-ss"), seekArgument(ms), QStringLiteral("-i"),
        fileArgument(videoPath), QStringLiteral("-vframes"), QStringLiteral("1"),
        QStringLiteral("-q:v"), QStringLiteral("2"), fileArgument(outputPath)};
}

QStringList lastFrameArguments(const QString &videoPath, qint64 ms, const QString &outputPath)
{
    const qint64 from = qMax<qint64>(0, ms - kLastFrameWindowMs);
    // "-update 1" makes the image writer overwrite the one file with every frame it decodes.
    return {QStringLiteral("-y"), QStringLiteral("-ss"), seekArgument(from), QStringLiteral("-i"),
        fileArgument(videoPath), QStringLiteral("-t"), seekArgument(ms - from),
        QStringLiteral("-update"), QStringLiteral("1"), QStringLiteral("-q:v"), QStringLiteral("2"),
        fileArgument(outputPath)};
}

qint64 frameNumber(qint64 currentMs, qint64 frameMs)
{
    return frameMs < 1 ? 1 : currentMs / frameMs + 1;
}

qint64 frameTotal(qint64 durationMs, qint64 frameMs)
{
    return (durationMs < 1 || frameMs < 1) ? 0 : durationMs / frameMs;
}

QString infoText(qint64 currentMs, qint64 durationMs, qint64 frameMs)
{
    return QStringLiteral("Frame: %1 / %2    Time: %3 / %4")
        .arg(frameNumber(currentMs, frameMs))
        .arg(frameTotal(durationMs, frameMs))
        .arg(formatTime(currentMs), formatTime(durationMs));
}

qint64 steppedPosition(qint64 currentMs, qint64 stepMs, qint64 durationMs, bool forward)
{
    if (!forward)
        return qMax<qint64>(0, currentMs - stepMs);
    const qint64 next = currentMs + stepMs;
    return durationMs >= 1 ? qMin(next, durationMs - 1) : next;
}

QString frameFileName(const QDateTime &at)
{
    return QStringLiteral("vellumark_") + at.toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"))
        + QStringLiteral(".png");
}

bool saveFrame(const QImage &image, const QString &path)
{
    return AtomicFile::writeStreamed(
        path, [&image](QIODevice &file) { return image.save(&file, "PNG"); });
}

QString ffmpegInstallCommand(const QString &osId, const QString &osIdLike)
{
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
