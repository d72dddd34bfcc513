#include "exchange/commandline.h"
#include "exchange/dataset.h"
#include "exchange/formatregistry.h"
#include "model/imageannotations.h"
#include "model/vocxml.h"

#include <QXmlStreamReader>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int kImages = 20000;

// A dataset on disk as a user exports it from the command line: 20,000 images (one small
// JPEG's bytes each) with an annotation file of five shapes of mixed kinds each.
struct CommandData
{
    QTemporaryDir dir;
    QString imagesFolder;
    QString annotationsFolder;
    QStringList xmlPaths;
    QStringList imagePaths;

    CommandData()
    {
        imagesFolder = dir.filePath(QStringLiteral("images"));
        annotationsFolder = dir.filePath(QStringLiteral("ann"));
        QDir().mkpath(imagesFolder);
        QDir().mkpath(annotationsFolder);
        QBuffer jpeg;
        jpeg.open(QIODevice::WriteOnly);
        QImage(640, 480, QImage::Format_RGB32).save(&jpeg, "JPG");
        static const char *const labels[] = {"car", "person", "bicycle", "traffic light", "dog"};
        static const ShapeType kinds[] = {ShapeType::BBox, ShapeType::BBox, ShapeType::Polygon,
            ShapeType::RotatedBox, ShapeType::KeyPoint};
        for (int i = 0; i < kImages; ++i) {
            ImageAnnotations r;
            r.imagePath = QStringLiteral("%1/img_%2.jpg").arg(imagesFolder).arg(i);
            r.xmlPath = QStringLiteral("%1/img_%2.xml").arg(annotationsFolder).arg(i);
            r.width = 640;
            r.height = 480;
            QFile image(r.imagePath);
            if (image.open(QIODevice::WriteOnly))
                image.write(jpeg.data());
            for (int k = 0; k < 5; ++k) {
                BoxAnnotation b;
                b.label = QString::fromLatin1(labels[(i + k) % 5]);
                b.type = kinds[k];
                const double x = 10 + (i * 7 + k * 13) % 500, y = 20 + (i * 3 + k * 11) % 400;
                const int n = b.type == ShapeType::KeyPoint ? 1 : b.type == ShapeType::BBox ? 2 : 4;
                for (int p = 0; p < n; ++p)
                    b.points.append(QPointF(x + p * 40.25, y + (p % 2) * 60.5 + (p / 2) * 30));
                r.boxes.append(b);
            }
            QFile xml(r.xmlPath);
            if (xml.open(QIODevice::WriteOnly))
                xml.write(VocXml::toXml(r, QStringLiteral("images")));
            xmlPaths.append(r.xmlPath);
            imagePaths.append(r.imagePath);
        }
    }
};

CommandData &data()
{
    static CommandData d;
    return d;
}

void flushPendingWrites()
{
#ifdef Q_OS_UNIX
    ::sync();
#endif
}

// Reads every path's first `head` bytes (all of it when head is 0) across the cores, with
// plain system calls; with parse, each file's bytes also go through Qt's XML reader token by
// token, the least any reader of the annotation files does.
qint64 readAllOf(const QStringList &paths, qint64 head, bool parse = false)
{
    std::atomic<int> next {0};
    std::atomic<qint64> total {0};
    const auto worker = [&] {
        QByteArray buffer(head > 0 ? int(head) : 1 << 20, Qt::Uninitialized);
        qint64 read = 0;
        for (int i = next++; i < paths.size(); i = next++) {
            const int fd = ::open(QFile::encodeName(paths[i]).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            qint64 got = 0;
            for (ssize_t piece;
                 (piece = ::read(fd, buffer.data() + got, size_t(buffer.size() - got))) > 0;) {
                got += piece;
                if (head > 0 || got == buffer.size())
                    break;
            }
            ::close(fd);
            read += got;
            if (parse) {
                QXmlStreamReader xml(QByteArray::fromRawData(buffer.constData(), qsizetype(got)));
                while (!xml.atEnd())
                    read += xml.readNext();
            }
        }
        total += read;
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        threads.emplace_back(worker);
    for (std::thread &thread : threads)
        thread.join();
    return total;
}

// Every file under root (one level for a folder, the file itself otherwise), with its size.
QList<QPair<QString, qint64>> outputFiles(const QString &root)
{
    QList<QPair<QString, qint64>> files;
    const QFileInfo info(root);
    if (info.isFile())
        return {{QStringLiteral("out.bin"), info.size()}};
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files.append({QDir(root).relativeFilePath(it.filePath()), it.fileInfo().size()});
    }
    return files;
}

// The floor, written here and not by the program: listing the images folder, reading and
// parsing every annotation file and reading every image's header once across the cores, then
// writing as many files of the same sizes as the export wrote, plainly, and one sync of the
// file system.
qint64 floorPass(const QString &outDir, const QList<QPair<QString, qint64>> &files)
{
    flushPendingWrites();
    QElapsedTimer timer;
    timer.start();
    const CommandData &d = data();
    benchmark::DoNotOptimize(QDir(d.imagesFolder).entryList(QDir::Files).size());
    benchmark::DoNotOptimize(readAllOf(d.xmlPaths, 0, true));
    benchmark::DoNotOptimize(readAllOf(d.imagePaths, 16 * 1024));
    QDir().mkpath(outDir);
    for (const auto &file : files) {
        const QString path = outDir + QLatin1Char('/') + file.first;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(int(file.second), 'x'));
    }
#ifdef Q_OS_LINUX
    const int fd = ::open(QFile::encodeName(outDir).constData(), O_RDONLY | O_DIRECTORY);
    ::syncfs(fd);
    ::close(fd);
#endif
    return timer.nsecsElapsed();
}

// Each iteration runs what `vellumark export` runs (the dataset loaded, then the format's
// exporter) into a fresh folder, then the floor writing the same files; reports seconds of
// both and the ratio.
void runCommand(benchmark::State &state, const QString &format, const QString &outName)
{
    const CommandData &d = data();
    const ExportImport::FormatRegistry formats = ExportImport::FormatRegistry::standard();
    const ExportImport::Format *chosen = formats.find(format);
    // As the program's main sets it up for a command; put back afterwards for the other
    // benchmarks of this process.
    CommandLine::tuneAllocator();
    qint64 exportNs = 0, floorNs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        QTemporaryDir out;
        const QString target = out.filePath(outName);
        flushPendingWrites();
        timer.start();
        ExportImport::Dataset dataset
            = ExportImport::loadDataset(d.imagesFolder, d.annotationsFolder);
        const ExportImport::Result result
            = chosen->exporter(dataset.images, dataset.labels, target, {});
        exportNs += timer.nsecsElapsed();
        if (!result.ok)
            state.SkipWithError("export failed");
        state.PauseTiming();
        floorNs += floorPass(out.filePath(QStringLiteral("floor")), outputFiles(target));
        state.ResumeTiming();
    }
#if defined(__GLIBC__)
    mallopt(M_TOP_PAD, 128 * 1024);
#endif
    state.SetItemsProcessed(int64_t(kImages) * state.iterations());
    state.counters["s"] = exportNs / 1e9 / state.iterations();
    state.counters["floor_s"] = floorNs / 1e9 / state.iterations();
    state.counters["x_floor"] = double(exportNs) / double(floorNs);
}

void BM_CommandExportYolo(benchmark::State &state)
{
    runCommand(state, QStringLiteral("yolo"), QStringLiteral("yolo"));
}
void BM_CommandExportYoloPose(benchmark::State &state)
{
    runCommand(state, QStringLiteral("yolo-pose"), QStringLiteral("pose"));
}
void BM_CommandExportCoco(benchmark::State &state)
{
    runCommand(state, QStringLiteral("coco"), QStringLiteral("coco.json"));
}
void BM_CommandExportDota(benchmark::State &state)
{
    runCommand(state, QStringLiteral("dota"), QStringLiteral("dota"));
}
void BM_CommandExportCsv(benchmark::State &state)
{
    runCommand(state, QStringLiteral("csv"), QStringLiteral("a.csv"));
}
void BM_CommandExportLabelme(benchmark::State &state)
{
    runCommand(state, QStringLiteral("labelme"), QStringLiteral("labelme"));
}

} // namespace

BENCHMARK(BM_CommandExportYolo)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CommandExportYoloPose)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CommandExportCoco)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CommandExportDota)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CommandExportCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CommandExportLabelme)->Unit(benchmark::kMillisecond)->Iterations(3);
