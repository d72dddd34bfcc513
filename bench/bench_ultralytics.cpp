/*
 * Times exporting a 100,000-image data set to the Ultralytics layout and importing it back, each
 * against a floor that moves the same bytes with plain file calls. Both benchmarks share one
 * lazily built fixture, whose temporary folder holds the images and the output folders. In each
 * iteration the product code runs first, because the floor replays the label or annotation bytes
 * it left on disk, and only then are that iteration's folders removed. The figures to read are the
 * counters, since the benchmark's own time also covers the floor and the clean-up.
 */
#include "exchange/dataset.h"
#include "exchange/ultralytics.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kImages = 100000;

// A 1 x 1 PNG: the images are only linked, never decoded.
const QByteArray &tinyPng()
{
    // Static, so that the text is decoded once and the returned reference stays valid for the
    // 100,000 writes.
    static const QByteArray bytes
        = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGNgYGAAA"
                                 "AAEAAHI6Uv5AAAAAElFTkSuQmCC");
    return bytes;
}

struct Fixture
{
    // Removes the whole tree when the static fixture is destroyed at exit, so everything the
    // benchmarks create goes below it.
    QTemporaryDir dir;
    QList<ImageAnnotations> records;
};

// kImages images of 640 x 480 with three boxes each, their shapes in memory.
Fixture &fixture()
{
    // The filled record list doubles as the "already built" mark: whichever benchmark runs first
    // pays for the build, before its loop and its clocks start.
    static Fixture f;
    if (!f.records.isEmpty())
        return f;
    const QString images = f.dir.filePath(QStringLiteral("images"));
    QDir().mkpath(images);
    QDir().mkpath(f.dir.filePath(QStringLiteral("annotations")));
    // The number is padded to six digits, so image 42 is img000042.png. The annotation file is
    // only named here and not written; the shapes exist in the record alone.
    for (int i = 0; i < kImages; ++i) {
        ImageAnnotations r;
        r.imagePath = images + QStringLiteral("/img%1.png").arg(i, 6, 10, QLatin1Char('0'));
        r.xmlPath = f.dir.filePath(
            QStringLiteral("annotations/img%1.xml").arg(i, 6, 10, QLatin1Char('0')));
        QFile file(r.imagePath);
        if (file.open(QIODevice::WriteOnly))
            file.write(tinyPng());
        r.width = 640;
        r.height = 480;
        // Position and width vary with the image, and the boxes stay inside 640 x 480. Image 15,
        // box 2 gives x = 10 + 100 + 1 = 111, y = 80, width 42 and height 60.
        for (int b = 0; b < 3; ++b)
            r.boxes.append(BoxAnnotation::fromPixelRect(
                QRect(10 + b * 50 + i % 7, 20 + b * 30, 40 + i % 13, 60),
                QStringLiteral("c%1").arg(b)));
        f.records.append(r);
    }
    return f;
}

// syncfs takes a descriptor rather than a path, and any descriptor on the file system will do. The
// caller closes it.
int openFolder(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The floor of the export: the same images linked into two folders and the same label bytes
// written, with one sync of the file system. Seconds taken.
double linkAndWriteFloor(
    const QList<ImageAnnotations> &records, const QString &exported, const QString &out)
{
    // The label bytes the export wrote, read before the clock starts.
    QHash<QString, QByteArray> labels;
    // Keyed by base name without the train or val folder, so the floor can find an image's bytes
    // even where its own split puts the image in the other subset.
    QDirIterator it(
        exported + QStringLiteral("/labels"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            labels.insert(QFileInfo(path).completeBaseName(), file.readAll());
    }
    QElapsedTimer timer;
    timer.start();
    for (const char *sub : {"/images/train", "/images/val", "/labels/train", "/labels/val"})
        QDir().mkpath(out + QLatin1String(sub));
    // One descriptor on the top folder is enough, as syncfs flushes the whole file system and so
    // covers all four subfolders.
    const int fd = openFolder(out);
    // A plain split by position: of 100,000 records the first 80,000 go to train and the other
    // 20,000 to val.
    const int trainCount = int(records.size()) * 8 / 10;
    for (int i = 0; i < records.size(); ++i) {
        // A hard link needs source and target on one file system, which holds because out lies in
        // the same temporary folder as the images.
        const QFileInfo info(records[i].imagePath);
        const QString subset = i < trainCount ? QStringLiteral("train") : QStringLiteral("val");
        ::link(QFile::encodeName(records[i].imagePath).constData(),
            QFile::encodeName(out + QStringLiteral("/images/") + subset + '/' + info.fileName())
                .constData());
        QFile file(out + QStringLiteral("/labels/") + subset + '/' + info.completeBaseName()
            + QStringLiteral(".txt"));
        if (file.open(QIODevice::WriteOnly))
            file.write(labels.value(info.completeBaseName()));
    }
    ::syncfs(fd);
    ::close(fd);
    // Taken after the sync, so the cost of getting the data to disk counts towards the floor.
    return timer.nsecsElapsed() / 1e9;
}

void BM_UltralyticsExport(benchmark::State &state)
{
    Fixture &f = fixture();
    double exportSeconds = 0, floorSeconds = 0;
    int run = 0;
    for (auto _ : state) {
        // A new folder per run, so that no export meets the files of the one before.
        const QString out = f.dir.filePath(QStringLiteral("out%1").arg(run));
        ExportImport::TrainingOptions options;
        options.seed = 1;
        QElapsedTimer timer;
        timer.start();
        const ExportImport::Result result
            = ExportImport::exportUltralytics(f.records, {}, out, options);
        exportSeconds += timer.nsecsElapsed() / 1e9;
        if (!result.ok)
            state.SkipWithError(result.message.toUtf8().constData());
        // Must come before out is removed, as the floor reads its label bytes from there.
        floorSeconds += linkAndWriteFloor(
            f.records, out, f.dir.filePath(QStringLiteral("floor%1").arg(run)));
        // Outside both clocks. The floor's images are hard links, so removing them leaves the
        // fixture's own images in place for the next run.
        QDir(out).removeRecursively();
        QDir(f.dir.filePath(QStringLiteral("floor%1").arg(run))).removeRecursively();
        ++run;
    }
    state.counters["images"] = kImages;
    state.counters["export_s"] = exportSeconds / run;
    state.counters["floor_s"] = floorSeconds / run;
    state.counters["export_to_floor_ratio"] = exportSeconds / floorSeconds;
}

// The floor of the import: the same label files read and the same annotation files written,
// with one sync. Seconds taken.
double readAndWriteFloor(const QStringList &labelFiles, const QHash<QString, QByteArray> &xml,
    const QString &annotations)
{
    QElapsedTimer timer;
    timer.start();
    // The total is handed to DoNotOptimize below, so that the reads have a result that is used.
    qint64 read = 0;
    for (const QString &path : labelFiles) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            read += file.readAll().size();
    }
    const int fd = openFolder(annotations);
    for (auto it = xml.cbegin(); it != xml.cend(); ++it) {
        QFile file(annotations + '/' + it.key());
        if (file.open(QIODevice::WriteOnly))
            file.write(it.value());
    }
    ::syncfs(fd);
    ::close(fd);
    benchmark::DoNotOptimize(read);
    return timer.nsecsElapsed() / 1e9;
}

void BM_UltralyticsImport(benchmark::State &state)
{
    Fixture &f = fixture();
    // Exported once and untimed; every iteration imports this same data set.
    const QString dataset = f.dir.filePath(QStringLiteral("dataset"));
    ExportImport::TrainingOptions options;
    options.seed = 1;
    if (!ExportImport::exportUltralytics(f.records, {}, dataset, options).ok) {
        state.SkipWithError("export failed");
        return;
    }
    QStringList labelFiles;
    QDirIterator it(dataset + QStringLiteral("/labels"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        labelFiles.append(it.next());
    double importSeconds = 0, readSeconds = 0, floorSeconds = 0;
    int run = 0;
    for (auto _ : state) {
        const QString annotations = f.dir.filePath(QStringLiteral("ann%1").arg(run));
        QDir().mkpath(annotations);
        ExportImport::Dataset target;
        target.annotationsFolder = annotations;
        // The targets have the paths and sizes of the fixture's records but no boxes, so the
        // shapes that get stored come from the import and not from memory. Built before the clock
        // starts.
        for (const ImageAnnotations &r : f.records) {
            ImageAnnotations empty;
            empty.imagePath = r.imagePath;
            empty.xmlPath = annotations + '/' + QFileInfo(r.xmlPath).fileName();
            empty.width = r.width;
            empty.height = r.height;
            target.images.append(empty);
        }
        QElapsedTimer timer;
        timer.start();
        const ExportImport::Result imported = ExportImport::importUltralytics(
            target.images, target.labels, dataset + QStringLiteral("/data.yaml"));
        // The clock is not restarted here, so importSeconds below includes this part: 2 s of
        // reading and 3 s of storing would count as 2 and 5.
        readSeconds += timer.nsecsElapsed() / 1e9;
        const ExportImport::Result stored = ExportImport::storeDataset(target);
        importSeconds += timer.nsecsElapsed() / 1e9;
        if (!imported.ok || !stored.ok)
            state.SkipWithError((imported.message + stored.message).toUtf8().constData());
        // The floor writes the bytes the import wrote, read before its clock starts.
        QHash<QString, QByteArray> xml;
        // Keyed by the full file name, extension included, because the floor uses the key as the
        // name of the file it writes.
        for (const QString &name : QDir(annotations).entryList(QDir::Files)) {
            QFile file(annotations + '/' + name);
            if (file.open(QIODevice::ReadOnly))
                xml.insert(name, file.readAll());
        }
        const QString floor = f.dir.filePath(QStringLiteral("floorann%1").arg(run));
        QDir().mkpath(floor);
        floorSeconds += readAndWriteFloor(labelFiles, xml, floor);
        QDir(annotations).removeRecursively();
        QDir(floor).removeRecursively();
        ++run;
    }
    state.counters["images"] = kImages;
    state.counters["import_s"] = importSeconds / run;
    // Of import_s, the reading into the records before the annotation files are written.
    state.counters["import_read_s"] = readSeconds / run;
    state.counters["floor_s"] = floorSeconds / run;
    state.counters["import_to_floor_ratio"] = importSeconds / floorSeconds;
}

} // namespace

// The iteration count is fixed, as a single iteration already handles 100,000 images and then runs
// the floor over them too.
BENCHMARK(BM_UltralyticsExport)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_UltralyticsImport)->Unit(benchmark::kMillisecond)->Iterations(2);
