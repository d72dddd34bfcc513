#include "mainwindow/imagelistwidget.h"
#include "mainwindow/mainwindow.h"
#include "model/annotationscanner.h"
#include "model/imageloader.h"
#include "model/imagefolder.h"
#include "model/vocxml.h"

#include "benchannotations.h"
#include "benchwindow.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr int kFolderImages = 100000;
constexpr int kScanFiles = 20000;

QByteArray tinyPng()
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An images folder of `images` files, the first a real PNG (it is decoded when the list shows
// it) and the rest empty; with `annotated`, one annotation file per image.
struct Dataset
{
    QTemporaryDir dir;
    QString imagesFolder = dir.filePath(QStringLiteral("images"));
    QString annotationsFolder = dir.filePath(QStringLiteral("annotations"));
    QStringList xmlPaths;

    Dataset(int images, bool annotated)
    {
        QDir().mkpath(imagesFolder);
        QDir().mkpath(annotationsFolder);
        const QByteArray png = tinyPng();
        for (int i = 0; i < images; ++i) {
            const QString name = QStringLiteral("img_%1").arg(i, 6, 10, QLatin1Char('0'));
            writeBytes(imagesFolder + QLatin1Char('/') + name + QStringLiteral(".png"),
                i == 0 ? png : QByteArray());
            if (!annotated)
                continue;
            xmlPaths.append(annotationsFolder + QLatin1Char('/') + name + QStringLiteral(".xml"));
            writeBytes(xmlPaths.last(), BenchAnnotations::annotationXml(i));
        }
    }
};

int plainListing(const QString &folder)
{
    int count = 0;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

double elapsedMs(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Loading a 100,000-image folder: listing, the records and the filled, laid-out list, against
// a plain listing of the same folder.
void BM_LoadFolder(benchmark::State &state)
{
    static Dataset data(kFolderImages, false);
    MainWindow window;
    window.show();
    ImageListWidget *list = window.imageListWidget();
    double floorMs = 0, listMs = 0, loadMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(plainListing(data.imagesFolder));
        floorMs += elapsedMs(timer);

        timer.restart();
        benchmark::DoNotOptimize(ImageFolder::listImageFiles(data.imagesFolder).size());
        listMs += elapsedMs(timer);

        timer.restart();
        window.loadDataset(data.imagesFolder, data.annotationsFolder);
        // Asking for the last row's rectangle makes the list lay out every row.
        benchmark::DoNotOptimize(list->rowRect(list->count() - 1));
        const double ms = elapsedMs(timer);
        loadMs += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floorMs / n;
    state.counters["list_ms"] = listMs / n;
    state.counters["load_ms"] = loadMs / n;
    state.counters["load_vs_floor"] = loadMs / floorMs;
    state.SetItemsProcessed(state.iterations() * kFolderImages);
}
BENCHMARK(BM_LoadFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The background scan over 20,000 annotation files, all slices run back to back on the
// calling thread while the scanner's workers read ahead (a slice reads what they have not
// reached yet itself), against reading the same files' bytes; the labels-only reader alone is
// reported too. BM_ScanInWindow measures the scan as the user meets it.
void BM_ScanAnnotations(benchmark::State &state)
{
    static Dataset data(kScanFiles, true);
    MainWindow window;
    double floorMs = 0, readerMs = 0, scanMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        qint64 bytes = 0;
        for (const QString &path : std::as_const(data.xmlPaths)) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            bytes += file.readAll().size();
        }
        benchmark::DoNotOptimize(bytes);
        floorMs += elapsedMs(timer);

        timer.restart();
        QStringList labels;
        for (const QString &path : std::as_const(data.xmlPaths))
            VocXml::readLabels(path, &labels);
        readerMs += elapsedMs(timer);

        window.loadDataset(data.imagesFolder, data.annotationsFolder);
        timer.restart();
        while (window.scanPosition() < kScanFiles)
            window.scanNextBatch();
        const double ms = elapsedMs(timer);
        scanMs += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floorMs / n;
    state.counters["reader_ms"] = readerMs / n;
    state.counters["scan_ms"] = scanMs / n;
    state.counters["scan_vs_floor"] = scanMs / floorMs;
    state.counters["reader_vs_floor"] = readerMs / floorMs;
    state.SetItemsProcessed(state.iterations() * kScanFiles);
}
BENCHMARK(BM_ScanAnnotations)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The scan as the user meets it: the real window, shown, from the load until the last label is
// known, with the workers, the batches of rows and the repaints. Against it, in the same run:
// reading the same files' bytes, and reading and parsing them back to back in one thread (the
// work itself). A timer firing on every turn of the event loop records the longest gap
// between two turns, the longest the window is unresponsive while the scan runs; its clock
// starts at the user's OK, so that the load's own freeze counts as the first gap. A plain
// listing and sort of the images folder is the floor that freeze is compared with.
void BM_ScanInWindow(benchmark::State &state)
{
    const int files = int(state.range(0));
    Dataset data(files, true);
    MainWindow window;
    window.resize(1280, 800);
    window.show();
    double floorMs = 0, parseMs = 0, scanMs = 0, longestGapMs = 0, firstTurnMs = 0;
    double listSortMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        {
            QStringList names;
            QDirIterator it(data.imagesFolder, QDir::Files | QDir::NoDotAndDotDot);
            while (it.hasNext())
                names.append(it.next());
            std::sort(names.begin(), names.end());
            benchmark::DoNotOptimize(names.size());
        }
        listSortMs += elapsedMs(timer);

        timer.restart();
        qint64 bytes = 0;
        for (const QString &path : std::as_const(data.xmlPaths)) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            bytes += file.readAll().size();
        }
        benchmark::DoNotOptimize(bytes);
        floorMs += elapsedMs(timer);

        timer.restart();
        for (const QString &path : std::as_const(data.xmlPaths))
            benchmark::DoNotOptimize(AnnotationScanner::read(path).labels.size());
        parseMs += elapsedMs(timer);

        timer.restart();
        QElapsedTimer click;
        click.start();
        // As an accepted "Load Data" does: the folder is listed off the window's thread.
        window.loadInBackground(data.imagesFolder, data.annotationsFolder, 0, true);
        const BenchWindow::Turns turns = BenchWindow::turnUntilScanned(window, click);
        const double firstTurn = turns.firstTurnMs, longest = turns.longestGapMs;
        const double ms = elapsedMs(timer);
        scanMs += ms;
        longestGapMs = std::max(longestGapMs, longest);
        firstTurnMs = std::max(firstTurnMs, firstTurn);
        state.SetIterationTime(ms / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["floor_read_ms"] = floorMs / n;
    state.counters["parse_1thread_ms"] = parseMs / n;
    state.counters["scan_ms"] = scanMs / n;
    state.counters["scan_vs_parse"] = scanMs / parseMs;
    state.counters["scan_vs_read"] = scanMs / floorMs;
    state.counters["longest_gap_ms"] = longestGapMs;
    state.counters["first_turn_ms"] = firstTurnMs;
    state.counters["gap_from_click_ms"] = std::max(firstTurnMs, longestGapMs);
    state.counters["list_sort_ms"] = listSortMs / n;
    state.counters["first_turn_vs_list_sort"] = firstTurnMs / (listSortMs / n);
    state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(BM_ScanInWindow)
    ->Arg(kScanFiles)
    ->Arg(kFolderImages)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Switching to a 24-megapixel PNG that was not decoded ahead (the user jumped to it): how long
// the window's thread is held, and how long until the image shows, against one decode of the
// file by Qt's own reader in the same run.
void BM_SwitchToLargeImage(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString images = dir.filePath(QStringLiteral("images"));
    const QString annotations = dir.filePath(QStringLiteral("annotations"));
    QDir().mkpath(images);
    QDir().mkpath(annotations);
    QImage small(64, 48, QImage::Format_RGB32);
    small.fill(Qt::white);
    small.save(images + QStringLiteral("/a.png"));
    QImage large(6000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < large.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(large.scanLine(y));
        for (int x = 0; x < large.width(); ++x)
            line[x] = qRgb(x & 255, y & 255, (x ^ y) & 255);
    }
    large.save(images + QStringLiteral("/b.png"));
    large = QImage();
    MainWindow window;
    window.resize(1280, 800);
    window.show();
    window.loadDataset(images, annotations);
    window.imageDecoder()->waitForDecodes();
    double floorMs = 0, heldMs = 0, shownMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(QImage(images + QStringLiteral("/b.png")).width());
        floorMs += elapsedMs(timer);

        window.imageListWidget()->setCurrentRow(0);
        window.imageDecoder()->clearShown();
        window.imageDecoder()->waitForDecodes();
        // The prefetch of the large image is dropped so that the switch meets it cold.
        window.imageDecoder()->prefetch(images + QStringLiteral("/a.png"), QSize(100, 100));
        window.imageDecoder()->waitForDecodes();
        timer.restart();
        window.imageListWidget()->setCurrentRow(1);
        const double held = elapsedMs(timer);
        while (window.shownIndex() != 1)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        heldMs += held;
        shownMs += elapsedMs(timer);
        state.SetIterationTime(held / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["decode_ms"] = floorMs / n;
    state.counters["window_held_ms"] = heldMs / n;
    state.counters["shown_ms"] = shownMs / n;
    state.counters["held_vs_decode"] = heldMs / floorMs;
    state.counters["shown_vs_decode"] = shownMs / floorMs;
}
BENCHMARK(BM_SwitchToLargeImage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
