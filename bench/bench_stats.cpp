#include "exchange/dataset.h"
#include "exchange/datasetstats.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kStatsImages = 100000;

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Five boxes per file as a labelling tool writes them, the first and the last near copies of
// one label (IoU 0.94), so that every image has a duplicate to find and report.
QByteArray annotationXml(int index)
{
    static const char *const labels[] = {"car", "person", "bicycle", "traffic light", "dog"};
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<annotation>\n"
                     "  <folder>images</folder>\n  <filename>img.png</filename>\n"
                     "  <size>\n    <width>640</width>\n    <height>480</height>\n"
                     "    <depth>3</depth>\n  </size>\n";
    for (int i = 0; i < 5; ++i) {
        const int x = 10 + 100 * (i % 4);
        xml += "  <object>\n    <name>" + QByteArray(labels[(index + i % 4) % 3])
            + "</name>\n    <type>bndbox</type>\n    <bndbox>\n      <xmin>" + QByteArray::number(x)
            + "</xmin>\n      <ymin>20</ymin>\n      <xmax>" + QByteArray::number(x + 60 + i)
            + "</xmax>\n      <ymax>200</ymax>\n" + "    </bndbox>\n  </object>\n";
    }
    return xml + "</annotation>\n";
}

// A plain RGB PNG, whose size the header gives without Qt's reader, as for most photos.
QByteArray smallPng()
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct Dataset
{
    QTemporaryDir dir;
    QString imagesFolder = dir.filePath(QStringLiteral("images"));
    QString annotationsFolder = dir.filePath(QStringLiteral("annotations"));

    Dataset()
    {
        QDir().mkpath(imagesFolder);
        QDir().mkpath(annotationsFolder);
        const QByteArray png = smallPng();
        for (int i = 0; i < kStatsImages; ++i) {
            const QString name = QStringLiteral("img_%1").arg(i, 6, 10, QLatin1Char('0'));
            writeBytes(imagesFolder + QLatin1Char('/') + name + QStringLiteral(".png"), png);
            writeBytes(annotationsFolder + QLatin1Char('/') + name + QStringLiteral(".xml"),
                annotationXml(i));
        }
    }
};

double elapsedMs(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Statistics and problems of 100,000 images with five shapes each, against the scan alone:
// the dataset loaded as the command line loads it for every other subcommand (listing, the
// records, the label file and every annotation file's labels, across the cores).
void BM_Stats(benchmark::State &state)
{
    static Dataset data;
    double scanMs = 0;
    double statsMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const ExportImport::Dataset loaded
            = ExportImport::loadDataset(data.imagesFolder, data.annotationsFolder);
        benchmark::DoNotOptimize(loaded.labels.size());
        scanMs += elapsedMs(timer);

        timer.restart();
        const DatasetStats::DatasetStatistics stats
            = DatasetStats::collect(data.imagesFolder, data.annotationsFolder);
        benchmark::DoNotOptimize(stats.shapes());
        const double ms = elapsedMs(timer);
        statsMs += ms;
        state.SetIterationTime(ms / 1000.0);
        if (stats.shapes() != 5 * kStatsImages || stats.problems().size() != kStatsImages)
            state.SkipWithError("shapes or duplicates were lost");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["scan_ms"] = scanMs / n;
    state.counters["stats_ms"] = statsMs / n;
    state.counters["stats_vs_scan"] = statsMs / scanMs;
    state.SetItemsProcessed(state.iterations() * kStatsImages);
}
BENCHMARK(BM_Stats)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
