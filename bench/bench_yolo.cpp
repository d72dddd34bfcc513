/*
 * Measures how fast two dialogs take in the line output of a long script run, against a floor that
 * merely collects the same bytes. A small Python script is written to a temporary folder and run
 * twice per iteration, first for the floor and then through a ScriptRunner connected to the
 * dialog. Both routes run a local event loop until the process has finished. Speed, their ratio
 * and the growth in resident memory come out as counters.
 */
#include "video/scriptrunner.h"
#include "video/videoinferencedialog.h"
#include "video/yoloannotatedialog.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Must not be below kSavedLines: the script divides the two, and a quotient of 0 would make its
// modulo fail. 100000 // 1000 gives a SAVED line on every 100th frame.
constexpr int kProgressLines = 100000;
constexpr int kSavedLines = 1000;
// 100000 + 1000 + 1 = 101001, the last one being DONE.
constexpr int kLines = kProgressLines + kSavedLines + 1;

// Writes what a long run of yolo_inference.py writes: one PROGRESS line per frame, a SAVED
// line every 100th frame, and DONE.
const char *kFloodScript = R"(import sys
progress, saved = int(sys.argv[1]), int(sys.argv[2])
every, count, out = progress // saved, 0, sys.stdout
for frame in range(1, progress + 1):
    out.write("PROGRESS:%d:%d:%d\n" % (frame, progress, count))
    if frame % every == 0 and count < saved:
        out.write("SAVED:%d:frame_%06d.jpg:car,person\n" % (frame, frame))
        count += 1
out.write("DONE:%d:/tmp/none\n" % count)
)";

// Takes the VmRSS line of the Linux status file, which is in kB: "VmRSS: 204800 kB" gives 200.
// Returns 0 where that file or line does not exist.
double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// The script lives in dir, so dir must outlast each run that uses these arguments. The local QFile
// closes on return, which puts the whole script on disk before Python starts.
QStringList floodArguments(const QTemporaryDir &dir)
{
    const QString script = dir.path() + QStringLiteral("/flood.py");
    QFile file(script);
    if (file.open(QIODevice::WriteOnly))
        file.write(kFloodScript);
    return {script, QString::number(kProgressLines), QString::number(kSavedLines)};
}

// The floor: the same output read into one buffer, nothing parsed or shown. Seconds taken.
double readIntoBuffer(const QStringList &arguments, qint64 *bytes)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    QByteArray buffer;
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
        [&] { buffer += process.readAllStandardOutput(); });
    process.start(QStringLiteral("/usr/bin/python3"), arguments);
    process.waitForStarted(5000);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Picks up output that no readyRead signal has delivered by the time the loop ends.
    buffer += process.readAllStandardOutput();
    *bytes = buffer.size();
    return timer.nsecsElapsed() / 1e9;
}

// The dialog's own handling: the runner that both YOLO dialogs use, feeding its lines to the
// dialog's line handler, with the dialog on screen. Seconds taken.
template<typename Dialog, typename Handler>
double runThroughDialog(Dialog &dialog, Handler handler, const QStringList &arguments)
{
    QElapsedTimer timer;
    // Started before the runner exists, so process start-up counts here just as it does in the
    // floor.
    timer.start();
    ScriptRunner runner;
    QObject::connect(&runner, &ScriptRunner::outputLine, &dialog, handler);
    QObject::connect(&runner, &ScriptRunner::finished, &dialog, &Dialog::onProcessFinished);
    QString error;
    runner.start(QStringLiteral("/usr/bin/python3"), arguments, 5000, &error);
    QEventLoop loop;
    // Connected after the dialog's own finish handler; slots run in connection order, so that
    // handling falls within the measured time.
    QObject::connect(&runner, &ScriptRunner::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return timer.nsecsElapsed() / 1e9;
}

template<typename Dialog, typename Handler>
void benchDialog(benchmark::State &state, Dialog &dialog, Handler handler)
{
    QTemporaryDir dir;
    const QStringList arguments = floodArguments(dir);
    dialog.show();
    double floorSeconds = 0, dialogSeconds = 0, floorGrowth = 0, dialogGrowth = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        const double before = residentMegabytes();
        floorSeconds += readIntoBuffer(arguments, &bytes);
        const double afterFloor = residentMegabytes();
        dialogSeconds += runThroughDialog(dialog, handler, arguments);
        // Assigned, not summed: the counters show the last iteration. The floor's buffer is
        // already freed when afterFloor is read, so its growth is what the process kept, not the
        // buffer's size.
        floorGrowth = afterFloor - before;
        dialogGrowth = residentMegabytes() - afterFloor;
    }
    const double runs = double(state.iterations());
    state.SetItemsProcessed(int64_t(kLines * runs));
    state.counters["floor_lines_per_s"] = kLines * runs / floorSeconds;
    state.counters["dialog_lines_per_s"] = kLines * runs / dialogSeconds;
    // Dialog time over floor time: 3 s against 1.5 s gives 2, so a larger value means a slower
    // dialog.
    state.counters["floor_to_dialog_ratio"] = dialogSeconds / floorSeconds;
    state.counters["output_MB"] = bytes / 1048576.0;
    state.counters["rss_end_MB"] = residentMegabytes();
    state.counters["rss_growth_floor_MB"] = floorGrowth;
    state.counters["rss_growth_dialog_MB"] = dialogGrowth;
}

void BM_InferenceDialogLines(benchmark::State &state)
{
    // The same dialog serves each iteration, so what it gathers in the first run is still there in
    // the second.
    VideoInferenceDialog dialog({QStringLiteral("car"), QStringLiteral("person")});
    benchDialog(state, dialog, &VideoInferenceDialog::parseLine);
}

// Here every progress line also becomes a log line, which the log's line limit keeps bounded.
void BM_AnnotateDialogLines(benchmark::State &state)
{
    YoloAnnotateDialog dialog;
    benchDialog(state, dialog, &YoloAnnotateDialog::onReadOutput);
}

} // namespace

BENCHMARK(BM_InferenceDialogLines)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AnnotateDialogLines)->Unit(benchmark::kMillisecond)->Iterations(2);
