#include "model/labeledits.h"
#include "model/labelset.h"
#include "model/atomicfile.h"
#include "model/vocxml.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

// Three shapes per file, two of them carrying the label that is renamed.
QList<ImageAnnotations> makeDataset(const QString &folder, int count)
{
    QList<ImageAnnotations> images;
    images.reserve(count);
    for (int i = 0; i < count; ++i) {
        ImageAnnotations record;
        record.imagePath = folder + QStringLiteral("/img%1.jpg").arg(i);
        record.xmlPath = folder + QStringLiteral("/img%1.xml").arg(i);
        record.boxes = {BoxAnnotation::fromPixelRect(QRect(10, 20, 100, 80), QStringLiteral("car")),
            BoxAnnotation::fromPixelRect(QRect(200, 40, 60, 90), QStringLiteral("person")),
            BoxAnnotation::fromPixelRect(QRect(300, 300, 50, 50), QStringLiteral("car"))};
        VocXml::save(record, QStringLiteral("images"));
        record.boxes.clear();
        images.append(record);
    }
    return images;
}

// Records as a fresh load leaves them: known files, no shapes read yet.
QList<ImageAnnotations> unread(const QList<ImageAnnotations> &images)
{
    QList<ImageAnnotations> copy = images;
    for (ImageAnnotations &record : copy)
        record.boxes.clear();
    return copy;
}

template<typename Write> double readAndRewrite(const QList<ImageAnnotations> &images, Write write)
{
    QElapsedTimer timer;
    timer.start();
    for (const ImageAnnotations &record : images) {
        QFile in(record.xmlPath);
        in.open(QIODevice::ReadOnly);
        const QByteArray bytes = in.readAll();
        in.close();
        write(record.xmlPath, bytes);
    }
    return timer.nsecsElapsed() / 1e9;
}

bool plainWrite(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

} // namespace

// Renames a label across a dataset none of whose images has been shown: every file is read,
// changed and written atomically, all of them made durable together. The floors, in the same
// run, read and rewrite the same files' bytes plainly (no durability at all) and through the
// single-file atomic writer (a sync per file, as each file of the edit once cost).
static void BM_RenameLabelAcrossDataset(benchmark::State &state)
{
    const int count = int(state.range(0));
    QTemporaryDir dir;
    const QList<ImageAnnotations> dataset = makeDataset(dir.path(), count);
    bool toTruck = true;
    double renameSeconds = 0;
    double plainSeconds = 0;
    double atomicSeconds = 0;
    for (auto _ : state) {
        QList<ImageAnnotations> images = unread(dataset);
        const QString from = toTruck ? QStringLiteral("car") : QStringLiteral("truck");
        const QString to = toTruck ? QStringLiteral("truck") : QStringLiteral("car");
        toTruck = !toTruck;
        int progressCalls = 0;
        LabelEdits::Options options;
        options.folderName = QStringLiteral("images");
        options.progress = [&progressCalls](int, int) {
            return ++progressCalls > 0;
        };
        // The rename makes its files durable with one sync of the file system: what the floors
        // of the last iteration left in the page cache is written back first, untimed, so that
        // the rename pays for its own files only.
        ::sync();
        QElapsedTimer timer;
        timer.start();
        const LabelEdits::Counts counts = LabelEdits::renameLabel(images, from, to, options);
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (counts.images != count || !counts.failedPaths.isEmpty())
            state.SkipWithError("not every file was renamed");
        state.SetIterationTime(seconds);
        renameSeconds += seconds;
        plainSeconds += readAndRewrite(dataset, plainWrite);
        atomicSeconds += readAndRewrite(dataset, AtomicFile::write);
    }
    const double n = double(state.iterations());
    state.counters["rename_s"] = renameSeconds / n;
    state.counters["plain_floor_s"] = plainSeconds / n;
    state.counters["atomic_floor_s"] = atomicSeconds / n;
    state.counters["ratio_plain"] = renameSeconds / plainSeconds;
    state.counters["ratio_atomic"] = renameSeconds / atomicSeconds;
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RenameLabelAcrossDataset)
    ->Arg(20000)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// A class list or a scan of n distinct names, each also met again, taken into the label list:
// linear in n through the list's name index (100,000 names took close to a minute when every
// name was looked up along the list).
static void BM_LabelSetAddNames(benchmark::State &state)
{
    const int count = int(state.range(0));
    QStringList names;
    names.reserve(2 * count);
    for (int i = 0; i < count; ++i)
        names.append(QStringLiteral("class %1").arg(i));
    names += names;
    for (auto _ : state) {
        LabelSet labels;
        labels.mergeFound(names);
        benchmark::DoNotOptimize(labels.size());
    }
    state.SetItemsProcessed(state.iterations() * names.size());
    state.SetComplexityN(count);
}
BENCHMARK(BM_LabelSetAddNames)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
