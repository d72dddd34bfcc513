#include "video/videoframedialog.h"
#include "video/videotools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int kHoldMs = 2000;
constexpr int kRepeatIntervalMs = 33; // about 30 key presses a second

// A 1920x1080 H.264 clip of 20 s at 25 fps with the encoder's default keyframe spacing, made
// once per run by the real ffmpeg.
QString fullHdVideo(QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("fullhd.mp4"));
    QProcess ffmpeg;
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    ffmpeg.start(QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc2=size=1920x1080:rate=25:duration=20"), QStringLiteral("-c:v"),
            QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0)
        return {};
    return path;
}

// Runs the event loop until done() holds or timeoutMs pass.
template<typename Pred> bool spinUntil(Pred done, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

bool openViewer(VideoFrameDialog &dialog)
{
    bool probed = false;
    QObject::connect(&dialog, &VideoFrameDialog::probed, [&probed] { probed = true; });
    return spinUntil([&] { return probed; }) && spinUntil([&] { return dialog.shownFrame() == 0; });
}

// The floor: ffmpeg decoding the same frame from the command line, started and waited for.
double commandLineDecodeNs(const QString &video, qint64 frame, double fps, const QString &output)
{
    QElapsedTimer timer;
    timer.start();
    QProcess ffmpeg;
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    ffmpeg.setStandardErrorFile(QProcess::nullDevice());
    ffmpeg.start(QStringLiteral("ffmpeg"), VideoTools::decodeArguments(video, frame, fps, output));
    ffmpeg.waitForFinished(30000);
    return static_cast<double>(timer.nsecsElapsed());
}

// One frame step of the viewer on a 1920x1080 H.264 video (decode, load, scale, show) against
// ffmpeg decoding the same frame from the command line, in the same run. Items are steps.
void BM_VideoFrameStep(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString video = fullHdVideo(dir);
    VideoFrameDialog dialog(video, QStringLiteral("ffmpeg"), QString());
    dialog.show();
    if (video.isEmpty() || !openViewer(dialog)) {
        state.SkipWithError("could not make or open the 1920x1080 video");
        return;
    }
    const qint64 start = qRound64(5 * dialog.frameRate());
    dialog.stepForward(static_cast<int>(start));
    spinUntil([&] { return dialog.shownFrame() == start && !dialog.isDecoding(); });
    const QString floorOutput = dir.filePath(QStringLiteral("floor.png"));
    QElapsedTimer timer;
    double stepNs = 0;
    double floorNs = 0;
    for (auto _ : state) {
        timer.start();
        dialog.stepForward();
        spinUntil([&] { return dialog.shownFrame() == dialog.frameIndex(); });
        const double ns = static_cast<double>(timer.nsecsElapsed());
        stepNs += ns;
        state.SetIterationTime(ns / 1e9);
        floorNs += commandLineDecodeNs(video, dialog.frameIndex(), dialog.frameRate(), floorOutput);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["step_ms"] = stepNs / n / 1e6;
    state.counters["cli_decode_ms"] = floorNs / n / 1e6;
    state.counters["step_per_cli_decode"] = stepNs / floorNs;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VideoFrameStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Holding Right for 2 s of auto-repeat (a press every 33 ms, delivered through the event loop
// as the window system would), then the time from the release until the frame of the last
// position is on show. The floor is one command-line decode of that frame in the same run.
void BM_VideoHeldKeyRelease(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString video = fullHdVideo(dir);
    VideoFrameDialog dialog(video, QStringLiteral("ffmpeg"), QString());
    dialog.show();
    if (video.isEmpty() || !openViewer(dialog)) {
        state.SkipWithError("could not make or open the 1920x1080 video");
        return;
    }
    const QString floorOutput = dir.filePath(QStringLiteral("floor.png"));
    QTimer repeat;
    repeat.setInterval(kRepeatIntervalMs);
    QObject::connect(&repeat, &QTimer::timeout, [&dialog] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(&dialog, &press);
    });
    QElapsedTimer timer;
    double releaseNs = 0;
    double floorNs = 0;
    for (auto _ : state) {
        dialog.stepBackward(100000);
        spinUntil([&] { return dialog.shownFrame() == 0 && !dialog.isDecoding(); });
        timer.start();
        repeat.start();
        spinUntil([&] { return timer.elapsed() >= kHoldMs; });
        repeat.stop();
        timer.start();
        spinUntil([&] { return dialog.shownFrame() == dialog.frameIndex(); });
        const double ns = static_cast<double>(timer.nsecsElapsed());
        releaseNs += ns;
        state.SetIterationTime(ns / 1e9);
        floorNs += commandLineDecodeNs(video, dialog.frameIndex(), dialog.frameRate(), floorOutput);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["release_to_shown_ms"] = releaseNs / n / 1e6;
    state.counters["cli_decode_ms"] = floorNs / n / 1e6;
    state.counters["release_per_cli_decode"] = releaseNs / floorNs;
    state.counters["last_position_ms"] = static_cast<double>(dialog.positionMs());
}
BENCHMARK(BM_VideoHeldKeyRelease)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
