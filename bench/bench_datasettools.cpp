/*
 * Times splitting a dataset, converting its shapes and building a collage, next to floor runs that
 * do the same file work with plain Qt calls. The input is written once to a temporary folder on
 * first use and then shared by the benchmarks, which must leave it unchanged. Each iteration
 * writes to a fresh output folder; where thousands of files result, that folder is deleted with
 * the clock stopped. The collage is also run as a child process, so that its peak memory can be
 * read separately from this one's.
 */
#include "exchange/collage.h"
#include "exchange/datasetsplit.h"
#include "exchange/shapeconversion.h"
#include "model/vocxml.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace {

// With one annotation file per image this makes 40,000 files. The floor loops, the train share and
// the reported item counts all derive from it.
constexpr int kToolImages = 20000;

QByteArray encoded(const QImage &image, const char *format)
{
    // The buffer writes straight into bytes, so the array holds the complete encoded file once
    // save returns.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// write returns -1 on error and a smaller count when cut short, so the one comparison covers both
// cases.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A dataset of `count` images (the same small PNG, or a photo-sized JPEG for the collage)
// whose annotation files hold three boxes and two keypoints each.
struct ToolDataset
{
    // Must stay the first member: the two paths below are initialised from it in declaration
    // order. Its destructor deletes the whole dataset folder.
    QTemporaryDir dir;
    QString images = dir.filePath(QStringLiteral("set/images"));
    QString annotations = dir.filePath(QStringLiteral("set/annotations"));
    QList<ImageAnnotations> records;

    ToolDataset(int count, const QByteArray &imageBytes, const QString &suffix)
    {
        QDir().mkpath(images);
        QDir().mkpath(annotations);
        for (int i = 0; i < count; ++i) {
            // Padding to six digits, as in img_000042, makes the order by name the same as the
            // order by index.
            const QString name = QStringLiteral("img_%1").arg(i, 6, 10, QLatin1Char('0'));
            ImageAnnotations record;
            record.imagePath = images + QLatin1Char('/') + name + suffix;
            record.xmlPath = annotations + QLatin1Char('/') + name + QStringLiteral(".xml");
            writeBytes(record.imagePath, imageBytes);
            // Only this copy receives shapes. The record kept in the list has paths and no boxes,
            // so code under test has to get the shapes from the XML file.
            ImageAnnotations stored = record;
            // The boxes overlap, with left edges at x = 100, 140 and 180.
            for (int k = 0; k < 3; ++k)
                stored.boxes.append(BoxAnnotation::fromPixelRect(
                    QRect(100 + 40 * k, 120, 300, 200), QStringLiteral("car")));
            for (int k = 0; k < 2; ++k) {
                BoxAnnotation point;
                point.label = QStringLiteral("hand");
                point.type = ShapeType::KeyPoint;
                point.points = {QPointF(400 + 50 * k, 300)};
                stored.boxes.append(point);
            }
            // Written plainly: the fixture need not survive a power cut.
            writeBytes(record.xmlPath, VocXml::toXml(stored, QStringLiteral("images")));
            records.append(record);
        }
    }
};

// Built on the first call and kept until the program exits. Callers fetch it before their timed
// loop, so writing the files is not measured.
ToolDataset &smallDataset()
{
    static ToolDataset dataset(
        kToolImages,
        [] {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            return encoded(image, "PNG");
        }(),
        QStringLiteral(".png"));
    return dataset;
}

ToolDataset &photoDataset()
{
    // One JPEG is encoded once and its bytes are written 100 times. The squares stay inside the
    // picture: the last starts at x = 39 * 47 = 1833 and ends at 1893, and y stays below 1000 +
    // 60.
    static ToolDataset dataset(
        100,
        [] {
            QImage image(1920, 1080, QImage::Format_RGB32);
            QPainter painter(&image);
            painter.fillRect(image.rect(), QLinearGradient(0, 0, 1920, 1080));
            for (int i = 0; i < 40; ++i)
                painter.fillRect(
                    QRect(i * 47, (i * 131) % 1000, 60, 60), QColor::fromHsv(i * 9, 200, 200));
            // Painting has to be finished before the image is read for encoding.
            painter.end();
            return encoded(image, "JPG");
        }(),
        QStringLiteral(".jpg"));
    return dataset;
}

void reportItems(benchmark::State &state, int items)
{
    // Three iterations over 20,000 images count as 60,000 items; the cast makes the product 64
    // bits wide.
    state.SetItemsProcessed(int64_t(state.iterations()) * items);
}

void BM_Split(benchmark::State &state)
{
    ToolDataset &dataset = smallDataset();
    for (auto _ : state) {
        QTemporaryDir out;
        const ExportImport::SplitSummary summary
            = ExportImport::splitDataset(dataset.records, 80, out.path());
        benchmark::DoNotOptimize(summary.trainCount);
        if (summary.failures.any())
            state.SkipWithError("copy failed");
        state.PauseTiming();
        // Removed by hand while the clock is stopped; left to the destructor at the end of the
        // loop body, deleting the copies would be timed.
        out.remove();
        state.ResumeTiming();
    }
    reportItems(state, kToolImages);
}

// The floor: QFile::copy of the same image and annotation files into two folders.
void BM_SplitFloorPlainCopy(benchmark::State &state)
{
    ToolDataset &dataset = smallDataset();
    for (auto _ : state) {
        QTemporaryDir out;
        const QString train = out.filePath(QStringLiteral("Train"));
        const QString test = out.filePath(QStringLiteral("Test"));
        QDir().mkpath(train);
        QDir().mkpath(test);
        for (int i = 0; i < kToolImages; ++i) {
            const ImageAnnotations &r = dataset.records.at(i);
            // Indexes below 20000 * 8 / 10 = 16000 go to Train and the other 4,000 to Test.
            const QString &to = i < kToolImages * 8 / 10 ? train : test;
            // QFile::copy does not overwrite an existing file, so this relies on the new folder of
            // each iteration and on unique names.
            QFile::copy(r.imagePath, to + QLatin1Char('/') + QFileInfo(r.imagePath).fileName());
            QFile::copy(r.xmlPath, to + QLatin1Char('/') + QFileInfo(r.xmlPath).fileName());
        }
        state.PauseTiming();
        out.remove();
        state.ResumeTiming();
    }
    reportItems(state, kToolImages);
}

// The bare I/O floor: each file read whole and written straight to its target, with no
// temporary file and no sync (QFile::copy above syncs every file, as QSaveFile does).
void BM_SplitFloorRawCopy(benchmark::State &state)
{
    ToolDataset &dataset = smallDataset();
    for (auto _ : state) {
        QTemporaryDir out;
        const QString train = out.filePath(QStringLiteral("Train"));
        const QString test = out.filePath(QStringLiteral("Test"));
        QDir().mkpath(train);
        QDir().mkpath(test);
        for (int i = 0; i < kToolImages; ++i) {
            const ImageAnnotations &r = dataset.records.at(i);
            const QString &to = i < kToolImages * 8 / 10 ? train : test;
            for (const QString &from : {r.imagePath, r.xmlPath}) {
                QFile in(from);
                in.open(QIODevice::ReadOnly);
                writeBytes(to + QLatin1Char('/') + QFileInfo(from).fileName(), in.readAll());
            }
        }
        state.PauseTiming();
        out.remove();
        state.ResumeTiming();
    }
    reportItems(state, kToolImages);
}

void BM_Conversion(benchmark::State &state)
{
    ToolDataset &dataset = smallDataset();
    // The benchmark argument is the enum's numeric value, so reordering the enum changes what is
    // measured.
    const auto conversion = ExportImport::ShapeConversion(state.range(0));
    for (auto _ : state) {
        QTemporaryDir out;
        // The value 20 has to equal the one given to convertShapes in the floor, or the two would
        // no longer do the same conversion.
        const ExportImport::ConversionSummary summary = ExportImport::convertDataset(
            dataset.records, conversion, 20, out.path(), QStringLiteral("images"));
        benchmark::DoNotOptimize(summary.created);
        if (summary.failures.any())
            state.SkipWithError("write failed");
        state.PauseTiming();
        out.remove();
        state.ResumeTiming();
    }
    reportItems(state, kToolImages);
}

// The floor: reading each annotation file and writing the same converted text with a plain
// QFile (no temporary file, no sync).
void BM_ConversionFloorPlainWrite(benchmark::State &state)
{
    ToolDataset &dataset = smallDataset();
    const auto conversion = ExportImport::ShapeConversion(state.range(0));
    for (auto _ : state) {
        QTemporaryDir out;
        for (const ImageAnnotations &source : std::as_const(dataset.records)) {
            // Working on a copy keeps the shared records without boxes for later runs. The load
            // comes before xmlPath is pointed at the output folder, as it needs the source path.
            ImageAnnotations copy = source;
            VocXml::load(copy);
            copy.boxes = ExportImport::convertShapes(copy.boxes, conversion, 20);
            copy.xmlPath = out.path() + QLatin1Char('/') + QFileInfo(source.xmlPath).fileName();
            writeBytes(copy.xmlPath, VocXml::toXml(copy, QStringLiteral("images")));
        }
        state.PauseTiming();
        out.remove();
        state.ResumeTiming();
    }
    reportItems(state, kToolImages);
}

void BM_Collage(benchmark::State &state)
{
    ToolDataset &dataset = photoDataset();
    const int count = int(state.range(0));
    // The limit is in megabytes and static, so it stays in force for later image reads in this
    // process.
    QImageReader::setAllocationLimit(1600);
    for (auto _ : state) {
        QTemporaryDir out;
        const ExportImport::Result result = ExportImport::exportCollage(
            dataset.records, {}, count, false, out.filePath(QStringLiteral("c.png")));
        if (!result.ok)
            state.SkipWithError(qPrintable(result.message));
    }
    reportItems(state, count);
}

// Peak memory of a whole "vellumark collage" run in its own process, where ru_maxrss starts
// from nothing; in this process it would only ever show the largest benchmark so far.
void BM_CollagePeakMemoryChild(benchmark::State &state)
{
    ToolDataset &dataset = photoDataset();
    // The program is expected beside the benchmark executable. applicationDirPath needs an
    // existing QCoreApplication.
    const QByteArray program
        = QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/vellumark"));
    const QByteArray count = QByteArray::number(state.range(0));
    long peakKb = 0;
    for (auto _ : state) {
        QTemporaryDir out;
        // The arguments are encoded before the fork, leaving the child only plain system calls to
        // make before exec.
        const QByteArray images = QFile::encodeName(dataset.images);
        const QByteArray annotations = QFile::encodeName(dataset.annotations);
        const QByteArray target = QFile::encodeName(out.filePath(QStringLiteral("c.png")));
        const pid_t pid = fork();
        if (pid == 0) {
            const int devNull = open("/dev/null", O_WRONLY);
            // Drops the child's standard output, which would otherwise mix with the benchmark
            // report; its standard error stays visible.
            dup2(devNull, 1);
            execl(program.constData(), "vellumark", "collage", "--images", images.constData(),
                "--annotations", annotations.constData(), "--out", target.constData(), "--count",
                count.constData(), static_cast<char *>(nullptr));
            // Reached only if execl fails. _exit skips static destructors, which in the child
            // would delete the dataset folder the parent still uses.
            _exit(127);
        }
        int status = 0;
        rusage usage {};
        // wait4 reports the usage of this one child, where getrusage would combine all children
        // waited for.
        wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("vellumark collage failed");
        // Keeps the last iteration's value, in kilobytes on Linux, hence the division by 1024
        // below.
        peakKb = usage.ru_maxrss;
    }
    state.counters["peak_MB"] = double(peakKb) / 1024.0;
    // The picture's own size is reported beside the peak, to show how much memory goes beyond the
    // finished picture.
    const QSize size = ExportImport::collageGrid(int(state.range(0))).pictureSize();
    state.counters["picture_MB"]
        = double(ExportImport::collageBytes(int(state.range(0)))) / (1024.0 * 1024.0);
    state.counters["picture_px"] = double(size.width()) * size.height();
    reportItems(state, int(state.range(0)));
}

} // namespace

// A fixed count stops the library from choosing its own number of repetitions for these long runs.
BENCHMARK(BM_Split)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SplitFloorPlainCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SplitFloorRawCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Conversion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
// Takes the same arguments as BM_Conversion, so each conversion has its own floor.
BENCHMARK(BM_ConversionFloorPlainWrite)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// The larger argument equals the number of photos in photoDataset; the two belong together.
BENCHMARK(BM_Collage)->Arg(9)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CollagePeakMemoryChild)
    ->Arg(9)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
