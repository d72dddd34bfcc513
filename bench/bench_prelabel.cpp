#include "exchange/autolabelrun.h"
#include "exchange/dataset.h"
#include "model/prelabelclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int kWorkerDelayMs = 40;
constexpr int kImages = 48;
constexpr int kShapesPerImage = 20;

// A worker that speaks the protocol and takes a fixed time per image, as a model
// would, answering kShapesPerImage boxes of a 64 x 48 image.
const char kStandInWorker[] = R"(
import json, sys, time
delay = float(sys.argv[1])
for line in iter(sys.stdin.readline, ""):
    request = json.loads(line)
    time.sleep(delay)
    shapes = [{"class": "car", "score": 0.9, "kind": "box",
               "points": [[i, i], [i + 10, i + 8]]} for i in range(int(sys.argv[2]))]
    sys.stdout.write(json.dumps({"id": request["id"], "ok": True, "task": "detect",
                                 "width": 64, "height": 48, "shapes": shapes}) + "\n")
    sys.stdout.flush()
)";

// Runs the event loop until done() holds or timeoutMs pass, sleeping between events so that
// the loop takes no processor time from the worker.
template<typename Pred> bool spinUntil(Pred done, int timeoutMs = 60000)
{
    QTimer wake;
    wake.start(20);
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct Fixture
{
    QTemporaryDir dir;
    QString images;
    QString annotations;
    QString model;

    bool make()
    {
        images = dir.filePath(QStringLiteral("images"));
        annotations = dir.filePath(QStringLiteral("annotations"));
        model = dir.filePath(QStringLiteral("model.pt"));
        QFile script(dir.filePath(QStringLiteral("worker.py")));
        QFile modelFile(model);
        if (!QDir().mkpath(images) || !QDir().mkpath(annotations)
            || !script.open(QIODevice::WriteOnly) || script.write(kStandInWorker) < 0
            || !modelFile.open(QIODevice::WriteOnly))
            return false;
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::gray);
        for (int i = 0; i < kImages; ++i) {
            if (!image.save(QDir(images).filePath(
                    QStringLiteral("img%1.png").arg(i, 3, 10, QLatin1Char('0')))))
                return false;
        }
        return true;
    }

    // A client whose worker is running and has answered once, as after the first image of a
    // session.
    bool startClient(PrelabelClient &client)
    {
        client.setInterpreter(QStringLiteral("/usr/bin/python3"));
        client.setWorkerScript(dir.filePath(QStringLiteral("worker.py")));
        client.setWorkerArguments(
            {QString::number(kWorkerDelayMs / 1000.0), QString::number(kShapesPerImage)});
        return ask(client) >= 0;
    }

    // One image asked and answered; the time it took in ns, -1 on failure.
    double ask(PrelabelClient &client)
    {
        bool answered = false;
        bool failed = false;
        const auto ok = QObject::connect(&client, &PrelabelClient::resultReady,
            [&answered](int, const Proposals::ProposalSet &) { answered = true; });
        const auto ko = QObject::connect(&client, &PrelabelClient::requestFailed,
            [&failed](int, const QString &, bool) { failed = true; });
        QElapsedTimer timer;
        timer.start();
        client.request({QDir(images).filePath(QStringLiteral("img000.png")), model, 0.25, 0.7, {}});
        const bool done = spinUntil([&] { return answered || failed; });
        const double ns = double(timer.nsecsElapsed());
        QObject::disconnect(ok);
        QObject::disconnect(ko);
        return done && answered ? ns : -1.0;
    }
};

// The floor: the same worker started by a plain process, warmed by one request, then handed
// every image at once and read until it has answered them all: the worker alone.
double workerAloneNs(Fixture &fixture, int images)
{
    QProcess worker;
    worker.start(QStringLiteral("/usr/bin/python3"),
        {fixture.dir.filePath(QStringLiteral("worker.py")),
            QString::number(kWorkerDelayMs / 1000.0), QString::number(kShapesPerImage)});
    if (!worker.waitForStarted(10000))
        return -1.0;
    const QByteArray request = QByteArrayLiteral("{\"id\": 1}\n");
    worker.write(request);
    if (!worker.waitForReadyRead(10000))
        return -1.0;
    while (worker.canReadLine() || worker.waitForReadyRead(1000)) {
        if (worker.readLine().endsWith('\n'))
            break;
    }
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < images; ++i)
        worker.write(request);
    int answered = 0;
    while (answered < images && (worker.canReadLine() || worker.waitForReadyRead(10000))) {
        while (worker.canReadLine()) {
            worker.readLine();
            ++answered;
        }
    }
    const double ns = double(timer.nsecsElapsed());
    worker.closeWriteChannel();
    worker.waitForFinished(5000);
    return answered == images ? ns : -1.0;
}

// Removes what a run wrote, so that every run writes every file anew.
void clearAnnotations(const QString &folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

// An image asked for once the worker is running, from the request to the proposals in hand,
// against the worker's own time per image. Items are images.
void BM_PrelabelImageLatency(benchmark::State &state)
{
    Fixture fixture;
    PrelabelClient client;
    if (!fixture.make() || !fixture.startClient(client)) {
        state.SkipWithError("could not start the stand-in worker");
        return;
    }
    double total = 0.0;
    for (auto _ : state) {
        const double ns = fixture.ask(client);
        if (ns < 0) {
            state.SkipWithError("no answer");
            return;
        }
        total += ns;
        state.SetIterationTime(ns / 1e9);
    }
    const double perImage = total / double(state.iterations());
    state.counters["worker_ms"] = kWorkerDelayMs;
    state.counters["result_ms"] = perImage / 1e6;
    state.counters["ratio_to_worker"] = perImage / (kWorkerDelayMs * 1e6);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrelabelImageLatency)->UseManualTime()->Iterations(25)->Unit(benchmark::kMillisecond);

// A whole dataset run (requests, answers, proposals, writes with their syncs and the change
// journal) against the worker alone taking its time for every image: how busy the run keeps
// it. Items are images.
void BM_PrelabelDatasetRun(benchmark::State &state)
{
    Fixture fixture;
    PrelabelClient client;
    if (!fixture.make() || !fixture.startClient(client)) {
        state.SkipWithError("could not start the stand-in worker");
        return;
    }
    const ExportImport::Dataset dataset
        = ExportImport::loadDataset(fixture.images, fixture.annotations);
    AutolabelOptions options;
    options.request.modelPath = fixture.model;
    options.policy = AutolabelPolicy::Replace;
    options.mapping.map(QStringLiteral("car"), QStringLiteral("car"));
    const double alone = workerAloneNs(fixture, kImages);
    if (alone < 0) {
        state.SkipWithError("the worker alone did not answer");
        return;
    }
    double total = 0.0;
    for (auto _ : state) {
        clearAnnotations(fixture.annotations);
        AutolabelRun run(&client);
        bool finished = false;
        QObject::connect(&run, &AutolabelRun::finished, [&finished] { finished = true; });
        QElapsedTimer timer;
        timer.start();
        QString error;
        if (!run.start(dataset, options, &error) || !spinUntil([&] { return finished; })
            || run.summary().processed != kImages) {
            state.SkipWithError("the run did not finish");
            return;
        }
        const double ns = double(timer.nsecsElapsed());
        total += ns;
        state.SetIterationTime(ns / 1e9);
    }
    const double perRun = total / double(state.iterations());
    state.counters["worker_alone_ms"] = alone / 1e6;
    state.counters["busy_ratio"] = alone / perRun;
    state.SetItemsProcessed(state.iterations() * kImages);
}
BENCHMARK(BM_PrelabelDatasetRun)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
