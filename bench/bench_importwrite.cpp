#include "exchange/dataset.h"
#include "model/changejournal.h"
#include "model/datasetsession.h"
#include "model/imageinfo.h"
#include "model/labelconfig.h"
#include "model/vocxml.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr int kImages = 20000;

// What an import leaves for the writing: 20,000 images with an annotation file each, every
// record dirty with three new boxes and no image size known (the records of a fresh load).
struct ImportedData
{
    QTemporaryDir dir;
    ExportImport::Dataset dataset;
    // The bytes every file ends up holding, for the floor.
    QList<QByteArray> bytes;

    ImportedData()
    {
        QDir(dir.path()).mkpath(QStringLiteral("images"));
        QDir(dir.path()).mkpath(QStringLiteral("ann"));
        dataset.imagesFolder = dir.filePath(QStringLiteral("images"));
        dataset.annotationsFolder = dir.filePath(QStringLiteral("ann"));
        dataset.labels = {{QStringLiteral("car"), Qt::red}, {QStringLiteral("dog"), Qt::blue}};
        QBuffer jpeg;
        jpeg.open(QIODevice::WriteOnly);
        QImage(640, 480, QImage::Format_RGB32).save(&jpeg, "JPG");
        for (int i = 0; i < kImages; ++i) {
            ImageAnnotations r;
            r.imagePath = QStringLiteral("%1/img_%2.jpg").arg(dataset.imagesFolder).arg(i);
            r.xmlPath = QStringLiteral("%1/img_%2.xml").arg(dataset.annotationsFolder).arg(i);
            QFile image(r.imagePath);
            if (image.open(QIODevice::WriteOnly))
                image.write(jpeg.data());
            r.boxes = {BoxAnnotation::fromPixelRect(QRect(i % 300, 10, 40, 50), "car")};
            VocXml::save(r, QStringLiteral("images"));
            r.boxes = {BoxAnnotation::fromPixelRect(QRect(10, i % 300, 60, 20), "car"),
                BoxAnnotation::fromPixelRect(QRect(100, 100, 30, 30), "dog"),
                BoxAnnotation::fromPixelRect(QRect(5, 5, i % 200 + 1, 9), "car")};
            r.dirty = true;
            ImageAnnotations sized = r;
            ImageInfo::takeSizeFromHeader(sized);
            bytes.append(VocXml::toXml(sized, QStringLiteral("images")));
            dataset.images.append(r);
        }
    }
};

ImportedData &data()
{
    static ImportedData d;
    return d;
}

// Leaves nothing of earlier work in the page cache for the next timed sync to write back.
void flushPendingWrites()
{
#ifdef Q_OS_UNIX
    ::sync();
#endif
}

// The floor, written here and not by the program: the same bytes written into the same
// files, then one sync of the file system.
qint64 floorWrite()
{
    flushPendingWrites();
    QElapsedTimer timer;
    timer.start();
    const ImportedData &d = data();
    for (int i = 0; i < kImages; ++i) {
        QFile file(d.dataset.images[i].xmlPath);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(d.bytes[i]);
    }
#ifdef Q_OS_LINUX
    const int fd = ::open(QFile::encodeName(d.dataset.annotationsFolder).constData(),
        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::syncfs(fd);
    ::fsync(fd);
    ::close(fd);
#endif
    return timer.nsecsElapsed();
}

// The writing as it was: the write rule record by record (a file and a folder sync each),
// then the label file with the labels read again from every annotation file.
ExportImport::Result writeOneByOne(ExportImport::Dataset &dataset)
{
    DatasetSession session;
    session.setFolders(dataset.imagesFolder, dataset.annotationsFolder);
    session.records() = std::move(dataset.images);
    int stored = 0;
    for (int i = 0; i < session.records().size(); ++i)
        stored += session.store(i) ? 1 : 0;
    dataset.images = std::move(session.records());
    LabelConfig::addFromAnnotations(dataset.annotationsFolder, &dataset.labels);
    LabelConfig::write(
        QDir(dataset.annotationsFolder).filePath(LabelConfig::fileName()), dataset.labels);
    return {stored == kImages, {}, stored};
}

using Writer = std::function<ExportImport::Result(ExportImport::Dataset &)>;

// Each iteration writes a fresh copy of the import's records and then, in the same run, the
// floor; reports seconds of both and the ratio.
void runWrite(benchmark::State &state, const Writer &write)
{
    data();
    qint64 writeNs = 0, floorNs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        ExportImport::Dataset dataset = data().dataset;
        flushPendingWrites();
        timer.start();
        const ExportImport::Result result = write(dataset);
        writeNs += timer.nsecsElapsed();
        if (!result.ok || result.count != kImages)
            state.SkipWithError("write failed");
        state.PauseTiming();
        floorNs += floorWrite();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(kImages) * state.iterations());
    state.counters["s"] = writeNs / 1e9 / state.iterations();
    state.counters["floor_s"] = floorNs / 1e9 / state.iterations();
    state.counters["x_floor"] = double(writeNs) / double(floorNs);
}

void BM_ImportWriteOneByOne(benchmark::State &state)
{
    runWrite(state, writeOneByOne);
}

void BM_ImportWriteBatch(benchmark::State &state)
{
    runWrite(
        state, [](ExportImport::Dataset &dataset) { return ExportImport::storeDataset(dataset); });
}

// With the earlier bytes of every file kept first, as the window and --journal do.
void BM_ImportWriteBatchJournaled(benchmark::State &state)
{
    runWrite(state, [](ExportImport::Dataset &dataset) {
        ChangeJournal journal(dataset.annotationsFolder, QStringLiteral(".bench-journal"));
        QString error;
        if (!journal.begin(&error))
            return ExportImport::Result(false, error, 0);
        return ExportImport::storeDataset(dataset, &journal);
    });
}

} // namespace

BENCHMARK(BM_ImportWriteOneByOne)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ImportWriteBatch)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ImportWriteBatchJournaled)->Unit(benchmark::kMillisecond)->Iterations(2);
