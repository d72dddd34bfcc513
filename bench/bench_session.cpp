#include "mainwindow/loaddatadialog.h"
#include "mainwindow/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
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

} // namespace
