#include "exchange/classnames.h"
#include "exchange/coco.h"
#include "exchange/csv.h"
#include "exchange/dota.h"
#include "exchange/exchangecommon.h"
#include "exchange/yolo.h"
#include "exchange/yolopose.h"
#include "model/imageannotations.h"
#include "model/labelpalette.h"
#include "model/vocxml.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <functional>
#include <numeric>

namespace {

constexpr int kImages = 20000;
constexpr int kShapes = 5;

// Boxes, a polygon, a rotated box and a keypoint per image, with labels from a small set.
QList<BoxAnnotation> exchangeShapes(int seed)
{
    static const char *const labels[] = {"car", "person", "bicycle", "traffic light", "dog"};
    QList<BoxAnnotation> shapes;
    for (int i = 0; i < kShapes; ++i) {
        BoxAnnotation b;
        b.label = QString::fromLatin1(labels[(seed + i) % 5]);
        const double x = 10 + (seed * 7 + i * 13) % 500, y = 20 + (seed * 3 + i * 11) % 400;
        static const ShapeType kinds[] = {ShapeType::BBox, ShapeType::BBox, ShapeType::Polygon,
            ShapeType::RotatedBox, ShapeType::KeyPoint};
        b.type = kinds[i];
        const int n = b.type == ShapeType::KeyPoint ? 1 : b.type == ShapeType::BBox ? 2 : 4;
        for (int k = 0; k < n; ++k)
            b.points.append(QPointF(x + k * 40.25, y + (k % 2) * 60.5 + (k / 2) * 30));
        shapes.append(b);
    }
    return shapes;
}

// 20,000 images (one small JPEG's bytes each) with an annotation file of five shapes, none
// of them read into memory and no size known: the state right after a dataset load.
struct ExchangeData
{
    QTemporaryDir dir;
    QList<ImageAnnotations> images;
    QList<LabelDef> labels;
    QStringList xmlPaths;

    ExchangeData()
    {
        QDir(dir.path()).mkpath(QStringLiteral("images"));
        QDir(dir.path()).mkpath(QStringLiteral("ann"));
        QBuffer jpeg;
        jpeg.open(QIODevice::WriteOnly);
        QImage(640, 480, QImage::Format_RGB32).save(&jpeg, "JPG");
        for (const char *name : {"car", "person", "bicycle", "traffic light", "dog"})
            labels.append({QString::fromLatin1(name), labelPalette(int(labels.size()))});
        for (int i = 0; i < kImages; ++i) {
            ImageAnnotations r;
            r.imagePath = QStringLiteral("%1/images/img_%2.jpg").arg(dir.path()).arg(i);
            r.xmlPath = QStringLiteral("%1/ann/img_%2.xml").arg(dir.path()).arg(i);
            QFile image(r.imagePath);
            if (image.open(QIODevice::WriteOnly))
                image.write(jpeg.data());
            r.boxes = exchangeShapes(i);
            QFile xml(r.xmlPath);
            if (xml.open(QIODevice::WriteOnly))
                xml.write(VocXml::toXml(r, QStringLiteral("images")));
            r.boxes.clear();
            images.append(r);
            xmlPaths.append(r.xmlPath);
        }
    }
};

ExchangeData &data()
{
    static ExchangeData d;
    return d;
}

// The floor: reading every annotation file's bytes and writing files plainly: fileCount
// files holding totalBytes together.
qint64 floorPass(const QString &outDir, int fileCount, qint64 totalBytes)
{
    qint64 read = 0;
    for (const QString &p : std::as_const(data().xmlPaths)) {
        QFile f(p);
        if (f.open(QIODevice::ReadOnly))
            read += f.readAll().size();
    }
    QDir().mkpath(outDir);
    const QByteArray chunk(int(totalBytes / std::max(fileCount, 1)), 'x');
    for (int i = 0; i < fileCount; ++i) {
        QFile f(QStringLiteral("%1/plain_%2.txt").arg(outDir).arg(i));
        if (f.open(QIODevice::WriteOnly))
            f.write(chunk);
    }
    return read;
}

qint64 folderBytes(const QString &path, int *files)
{
    const QFileInfo info(path);
    if (info.isFile()) {
        *files = 1;
        return info.size();
    }
    qint64 bytes = 0;
    *files = 0;
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::Files);
    for (const QFileInfo &entry : entries) {
        bytes += entry.size();
        ++*files;
    }
    return bytes;
}

// The exports make their files durable with one sync of the file system, which would also
// write back whatever earlier work left in the page cache (the data set, the last floor's
// files, the folders removed): that is flushed first, untimed, so that an export pays for
// its own files only.
void flushPendingWrites()
{
#ifdef Q_OS_UNIX
    ::sync();
#endif
}

using Export = std::function<ExportImport::Result(const QString &out)>;

// Each iteration runs the export into a fresh folder and, untimed, the floor writing as
// many files of the same total size; reports seconds of both and the ratio.
void runExport(benchmark::State &state, const QString &outName, const Export &run)
{
    data();
    qint64 exportNs = 0, floorNs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        QTemporaryDir out;
        const QString target = out.filePath(outName);
        flushPendingWrites();
        timer.start();
        const ExportImport::Result result = run(target);
        exportNs += timer.nsecsElapsed();
        if (!result.ok)
            state.SkipWithError("export failed");
        state.PauseTiming();
        int files = 0;
        const qint64 bytes = folderBytes(outName.isEmpty() ? out.path() : target, &files);
        timer.start();
        benchmark::DoNotOptimize(floorPass(out.filePath(QStringLiteral("floor")), files, bytes));
        floorNs += timer.nsecsElapsed();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(kImages) * state.iterations());
    state.counters["s"] = exportNs / 1e9 / state.iterations();
    state.counters["floor_s"] = floorNs / 1e9 / state.iterations();
    state.counters["x_floor"] = double(exportNs) / double(floorNs);
}

// Exports into a folder, then times importing it into a fresh copy of the records against
// reading the imported files' bytes plainly, and the annotation files too for the importers
// that keep the stored shapes.
using Import = std::function<ExportImport::Result(
    QList<ImageAnnotations> &, QList<LabelDef> &, const QString &)>;

void runImport(benchmark::State &state, const QString &inName, const Export &exporter,
    const Import &importer, bool readsStored)
{
    QTemporaryDir in;
    const QString source = in.filePath(inName);
    if (!exporter(source).ok)
        state.SkipWithError("export failed");
    const QFileInfo info(source);
    QStringList inputs;
    if (info.isFile())
        inputs.append(source);
    else
        for (const QFileInfo &entry : QDir(source).entryInfoList(QDir::Files))
            inputs.append(entry.filePath());
    qint64 importNs = 0, floorNs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        QList<ImageAnnotations> images = data().images;
        QList<LabelDef> labels = data().labels;
        timer.start();
        const ExportImport::Result result = importer(images, labels, source);
        importNs += timer.nsecsElapsed();
        if (!result.ok || result.count == 0)
            state.SkipWithError("import failed");
        state.PauseTiming();
        timer.start();
        qint64 bytes = readsStored ? floorPass(in.filePath(QStringLiteral("floor")), 0, 0) : 0;
        for (const QString &p : std::as_const(inputs)) {
            QFile f(p);
            if (f.open(QIODevice::ReadOnly))
                bytes += f.readAll().size();
        }
        benchmark::DoNotOptimize(bytes);
        floorNs += timer.nsecsElapsed();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(kImages) * state.iterations());
    state.counters["s"] = importNs / 1e9 / state.iterations();
    state.counters["floor_s"] = floorNs / 1e9 / state.iterations();
    state.counters["x_floor"] = double(importNs) / double(floorNs);
}

const QList<ImageAnnotations> &images()
{
    return data().images;
}
const QList<LabelDef> &labels()
{
    return data().labels;
}

Export yoloExport = [](const QString &out) {
    return ExportImport::exportYolo(images(), labels(), out);
};
Export cocoExport = [](const QString &out) {
    return ExportImport::exportCoco(images(), labels(), out);
};
Export dotaExport = [](const QString &out) {
    QDir().mkpath(out);
    return ExportImport::exportDota(images(), out);
};
Export csvExport = [](const QString &out) {
    return ExportImport::exportCsv(images(), out);
};

void BM_ExportYolo(benchmark::State &state)
{
    runExport(state, "yolo", yoloExport);
}
void BM_ExportCoco(benchmark::State &state)
{
    runExport(state, "coco.json", cocoExport);
}
void BM_ExportDota(benchmark::State &state)
{
    runExport(state, "dota", dotaExport);
}
void BM_ExportCsv(benchmark::State &state)
{
    runExport(state, "a.csv", csvExport);
}
void BM_ExportClasses(benchmark::State &state)
{
    runExport(state, "classes.txt",
        [](const QString &out) { return ExportImport::exportObjectNames(labels(), out); });
}

void BM_ExportYoloPose(benchmark::State &state)
{
    runExport(state, "pose/labels", [](const QString &out) {
        const QList<ImageAnnotations> copies = ExportImport::withAnnotationsRead(images());
        const QStringList classes = ExportImport::poseClasses(copies);
        return ExportImport::exportYoloPose(copies,
            ExportImport::defaultKeypointOrder(copies, labels()), classes, QFileInfo(out).path());
    });
}

void BM_ImportYolo(benchmark::State &state)
{
    runImport(state, "yolo", yoloExport, ExportImport::importYolo, false);
}
void BM_ImportCoco(benchmark::State &state)
{
    runImport(state, "coco.json", cocoExport, ExportImport::importCoco, true);
}
void BM_ImportDota(benchmark::State &state)
{
    runImport(state, "dota", dotaExport, ExportImport::importDota, false);
}
void BM_ImportCsv(benchmark::State &state)
{
    runImport(state, "a.csv", csvExport, ExportImport::importCsv, true);
}

// The part every format pays for images not shown yet: their sizes from the image headers.
void BM_HeaderSizes(benchmark::State &state)
{
    qint64 pixels = 0;
    for (auto _ : state) {
        for (const ImageAnnotations &record : images())
            pixels += ExportImport::effectiveImageSize(record).width();
    }
    benchmark::DoNotOptimize(pixels);
    state.SetItemsProcessed(int64_t(kImages) * state.iterations());
}

// The same spread over the cores, as the exports and imports look them up.
void BM_HeaderSizesParallel(benchmark::State &state)
{
    qint64 pixels = 0;
    for (auto _ : state) {
        ExportImport::ImageSizes sizes;
        QList<int> all(kImages);
        std::iota(all.begin(), all.end(), 0);
        sizes.prefetch(images(), all);
        pixels += sizes.of(images(), kImages - 1).width();
    }
    benchmark::DoNotOptimize(pixels);
    state.SetItemsProcessed(int64_t(kImages) * state.iterations());
}

// The other part: reading the stored shapes of every image.
void BM_StoredShapes(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ExportImport::withAnnotationsRead(images()));
    state.SetItemsProcessed(int64_t(kImages) * state.iterations());
}

} // namespace

BENCHMARK(BM_HeaderSizes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_HeaderSizesParallel)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_StoredShapes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExportYolo)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExportYoloPose)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExportCoco)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExportDota)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExportClasses)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ImportYolo)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ImportCoco)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ImportDota)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ImportCsv)->Unit(benchmark::kMillisecond)->Iterations(2);
