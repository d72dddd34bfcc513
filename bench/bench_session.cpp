#include "canvas/imagecanvas.h"
#include "mainwindow/imagelistwidget.h"
#include "mainwindow/loaddatadialog.h"
#include "mainwindow/mainwindow.h"
#include "model/imageloader.h"
#include "model/vocxml.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int kPhotoWidth = 6000;
constexpr int kPhotoHeight = 4000;

// A 24-megapixel JPEG with gradients and stripes (so that it compresses like a photo rather
// than like a flat colour) and a small second image to switch away to.
struct PhotoDataset
{
    QTemporaryDir dir;
    QString images = dir.path() + QStringLiteral("/images");
    QString annotations = dir.path() + QStringLiteral("/annotations");
    QString photo = images + QStringLiteral("/a_photo.jpg");

    PhotoDataset()
    {
        QDir().mkpath(images);
        QDir().mkpath(annotations);
        QImage image(kPhotoWidth, kPhotoHeight, QImage::Format_RGB32);
        for (int y = 0; y < kPhotoHeight; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < kPhotoWidth; ++x)
                line[x] = qRgb((x * 255) / kPhotoWidth, (y * 255) / kPhotoHeight, (x ^ y) & 0xff);
        }
        image.save(photo, "JPEG", 90);
        QImage small(64, 48, QImage::Format_RGB32);
        small.fill(Qt::gray);
        small.save(images + QStringLiteral("/b_small.png"));
    }
};

// Loads the dataset through the Load Data dialog, answered from the event loop.
void loadThroughDialog(MainWindow &window, const PhotoDataset &data)
{
    QTimer::singleShot(0, &window, [&data] {
        if (auto *dialog = qobject_cast<LoadDataDialog *>(QApplication::activeModalWidget())) {
            dialog->imagesEdit->setText(data.images);
            dialog->annotationsEdit->setText(data.annotations);
            dialog->accept();
        }
    });
    window.onLoadData();
}

// Each iteration decodes the photo with a bare QImageReader (the floor) and then switches the
// window to it from the small image; only the switch counts as the iteration's time, and the
// ratio of the two shows what the session adds to the decode.
void BM_SwitchTo24MegapixelJpeg(benchmark::State &state)
{
    MainWindow::configureImageReading();
    PhotoDataset data;
    MainWindow window;
    loadThroughDialog(window, data);
    if (window.imageRecords().size() != 2) {
        state.SkipWithError("dataset did not load");
        return;
    }
    double decodeNs = 0;
    double switchNs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        QImageReader reader(data.photo);
        const QImage image = reader.read();
        decodeNs += timer.nsecsElapsed();
        benchmark::DoNotOptimize(image.constBits());

        window.loadImageAt(1);
        timer.start();
        window.loadImageAt(0);
        const double ns = timer.nsecsElapsed();
        // The full resolution follows in the background; it must not overlap the next decode.
        window.imageDecoder()->waitForDecodes();
        switchNs += ns;
        state.SetIterationTime(ns / 1e9);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["decode_ms"] = decodeNs / n / 1e6;
    state.counters["switch_ms"] = switchNs / n / 1e6;
    state.counters["switch_per_decode"] = switchNs / decodeNs;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SwitchTo24MegapixelJpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// A photo-like JPEG of width x height at path: gradients and stripes.
void writePhoto(const QString &path, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(
                int((qint64(x) * 255) / width), int((qint64(y) * 255) / height), (x ^ y) & 0xff);
    }
    image.save(path, "JPEG", 90);
}

// The floor of a first frame: a bare reader decoding the photo at the canvas's size.
double scaledDecodeMs(const QString &path, const QSize &canvas)
{
    QElapsedTimer timer;
    timer.start();
    QImageReader reader(path);
    reader.setScaledSize(reader.size().scaled(canvas, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    benchmark::DoNotOptimize(image.constBits());
    return double(timer.nsecsElapsed()) / 1e6;
}

struct ShownWindow
{
    MainWindow window;
    ShownWindow()
    {
        MainWindow::configureImageReading();
        window.resize(1280, 800);
        window.show();
        QApplication::processEvents();
    }
    QSize canvasSize() const
    {
        return window.imageCanvas()->size() * window.imageCanvas()->devicePixelRatioF();
    }
    // The switch as the user sees it: the row change and the canvas's first paint of it.
    double switchMs(int row)
    {
        QElapsedTimer timer;
        timer.start();
        window.imageListWidget()->setCurrentRow(row);
        window.imageCanvas()->repaint();
        return double(timer.nsecsElapsed()) / 1e6;
    }
};

// Switching to a large JPEG from a small image, until the first frame is painted, against a
// scaled decode of the same file; and how long the full resolution takes to replace it.
void BM_FirstFrameOfLargeJpeg(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString images = dir.filePath(QStringLiteral("images"));
    QDir().mkpath(images);
    const QString photo = images + QStringLiteral("/a_photo.jpg");
    writePhoto(photo, int(state.range(0)), int(state.range(1)));
    QImage small(64, 48, QImage::Format_RGB32);
    small.fill(Qt::gray);
    small.save(images + QStringLiteral("/b_small.png"));
    ShownWindow shown;
    shown.window.loadDataset(images, dir.filePath(QStringLiteral("annotations")));
    double floorMs = 0, firstMs = 0, fullMs = 0;
    for (auto _ : state) {
        shown.switchMs(1);
        shown.window.imageDecoder()->waitForDecodes();
        floorMs += scaledDecodeMs(photo, shown.canvasSize());
        QElapsedTimer timer;
        timer.start();
        const double ms = shown.switchMs(0);
        shown.window.imageDecoder()->waitForDecodes();
        fullMs += double(timer.nsecsElapsed()) / 1e6;
        firstMs += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["scaled_decode_ms"] = floorMs / n;
    state.counters["first_frame_ms"] = firstMs / n;
    state.counters["first_vs_scaled"] = firstMs / floorMs;
    state.counters["full_resolution_ms"] = fullMs / n;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FirstFrameOfLargeJpeg)
    ->Args({6000, 4000})
    ->Args({12000, 9000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// A D press onto a 4000 x 3000 photo that was decoded ahead while the previous one was shown,
// until it is painted, against a scaled decode of it.
void BM_PrefetchedSwitch(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString images = dir.filePath(QStringLiteral("images"));
    QDir().mkpath(images);
    const QString first = images + QStringLiteral("/photo_0.jpg");
    const QString second = images + QStringLiteral("/photo_1.jpg");
    writePhoto(first, 4000, 3000);
    writePhoto(second, 4000, 3000);
    ShownWindow shown;
    shown.window.loadDataset(images, dir.filePath(QStringLiteral("annotations")));
    double floorMs = 0, switchMs = 0;
    int prefetched = 0;
    for (auto _ : state) {
        shown.switchMs(0);
        shown.window.imageDecoder()->waitForDecodes();
        prefetched += shown.window.imageDecoder()->hasPrefetched(second) ? 1 : 0;
        floorMs += scaledDecodeMs(second, shown.canvasSize());
        QElapsedTimer timer;
        timer.start();
        shown.window.onNextImage();
        shown.window.imageCanvas()->repaint();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        switchMs += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["scaled_decode_ms"] = floorMs / n;
    state.counters["switch_ms"] = switchMs / n;
    state.counters["switch_vs_scaled"] = switchMs / floorMs;
    state.counters["prefetched_share"] = prefetched / n;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrefetchedSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Stepping back and forth between two small images whose files hold 200 shapes each, without
// editing: a step should cost the decode and the canvas, never a rewrite of the file left
// (whose sync alone can take milliseconds). Counts the files rewritten by their modification
// times, which an old date makes visible.
void BM_StepAwayWithoutEdits(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString images = dir.filePath(QStringLiteral("images"));
    const QString annotations = dir.filePath(QStringLiteral("annotations"));
    QDir().mkpath(images);
    QDir().mkpath(annotations);
    const QDateTime old(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    QStringList xmlPaths;
    for (const QString name : {"a", "b"}) {
        QImage small(64, 48, QImage::Format_RGB32);
        small.fill(Qt::gray);
        small.save(images + '/' + name + QStringLiteral(".png"));
        ImageAnnotations record;
        record.xmlPath = annotations + '/' + name + QStringLiteral(".xml");
        for (int i = 0; i < 200; ++i)
            record.boxes.append(
                BoxAnnotation::fromPixelRect(QRect(i % 50, i % 40, 10, 8), QStringLiteral("car")));
        VocXml::save(record, QStringLiteral("images"));
        xmlPaths.append(record.xmlPath);
    }
    ShownWindow shown;
    shown.window.loadDataset(images, annotations);
    for (const QString &path : xmlPaths) {
        QFile file(path);
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(old, QFileDevice::FileModificationTime);
    }
    double stepMs = 0;
    int row = 0;
    for (auto _ : state) {
        row = 1 - row;
        const double ms = shown.switchMs(row);
        shown.window.imageDecoder()->waitForDecodes();
        stepMs += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    int rewritten = 0;
    for (const QString &path : xmlPaths)
        rewritten += QFileInfo(path).lastModified() != old ? 1 : 0;
    state.counters["step_ms"] = stepMs / static_cast<double>(state.iterations());
    state.counters["files_rewritten"] = rewritten;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StepAwayWithoutEdits)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
