#include "mainwindow/imagelistwidget.h"
#include "mainwindow/mainwindow.h"
#include "model/annotationscanner.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QXmlStreamReader>

#include <benchmark/benchmark.h>

#include "benchannotations.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

// A folder of a million images with five objects each is only made when asked for
// (VELLUMARK_BENCH_MILLION=1): it takes minutes and gigabytes. Without it the same case runs at
// 100,000 images, so that the figures stay at hand.
namespace {

int imageCount()
{
    return qEnvironmentVariableIntValue("VELLUMARK_BENCH_MILLION") == 1 ? 1'000'000 : 100'000;
}

struct Folder
{
    QTemporaryDir dir;
    QString images = dir.filePath(QStringLiteral("images"));
    QString annotations = dir.filePath(QStringLiteral("annotations"));
    int count;

    explicit Folder(int n) : count(n)
    {
        QDir().mkpath(images);
        QDir().mkpath(annotations);
        const QByteArray imageDir = QFile::encodeName(images);
        const QByteArray xmlDir = QFile::encodeName(annotations);
        char name[64];
        for (int i = 0; i < n; ++i) {
            std::snprintf(name, sizeof name, "/img_%07d", i);
            // The first image is shown at once and must decode; the others stay empty.
            if (i == 0) {
                QImage image(8, 6, QImage::Format_RGB32);
                image.fill(Qt::darkGreen);
                image.save(QFile::decodeName(imageDir + name + ".png"), "PNG");
            } else if (FILE *f = std::fopen((imageDir + name + ".png").constData(), "wb")) {
                std::fclose(f);
            }
            if (FILE *f = std::fopen((xmlDir + name + ".xml").constData(), "wb")) {
                const QByteArray xml = BenchAnnotations::annotationXml(i);
                std::fwrite(xml.constData(), 1, size_t(xml.size()), f);
                std::fclose(f);
            }
        }
    }
};

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : 0;
}

double elapsedMs(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The floor for the list: what any file browser does, a listing and a sort of the names.
double listAndSortMs(const QString &folder)
{
    QElapsedTimer timer;
    timer.start();
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        names.append(it.fileName());
    }
    std::sort(names.begin(), names.end());
    benchmark::DoNotOptimize(names.size());
    return elapsedMs(timer);
}

// The floor for the labels: every file read and its <name> texts collected, on every core;
// found by searching the bytes for the tag, or, with xml, by Qt's XML reader.
double parallelParseMs(const QString &folder, int count, bool xml = false)
{
    QElapsedTimer timer;
    timer.start();
    const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::set<QByteArray>> found(static_cast<size_t>(threads));
    std::vector<std::thread> workers;
    const QByteArray dir = QFile::encodeName(folder);
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            char name[64];
            for (int i = t; i < count; i += threads) {
                std::snprintf(name, sizeof name, "/img_%07d.xml", i);
                QFile file(QFile::decodeName(dir + name));
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray bytes = file.readAll();
                if (xml) {
                    QXmlStreamReader reader(bytes);
                    while (!reader.atEnd()) {
                        if (reader.readNext() == QXmlStreamReader::StartElement
                            && reader.name() == QLatin1String("name"))
                            found[size_t(t)].insert(reader.readElementText().toUtf8());
                    }
                    continue;
                }
                for (qsizetype at = bytes.indexOf("<name>"); at >= 0;
                     at = bytes.indexOf("<name>", at)) {
                    at += 6;
                    const qsizetype end = bytes.indexOf('<', at);
                    if (end < 0)
                        break;
                    found[size_t(t)].insert(bytes.mid(at, end - at));
                }
            }
        });
    }
    for (std::thread &w : workers)
        w.join();
    std::set<QByteArray> all;
    for (const auto &set : found)
        all.insert(set.begin(), set.end());
    benchmark::DoNotOptimize(all.size());
    return elapsedMs(timer);
}

// The whole load as the user meets it: from the OK to the list filled (against a listing and
// sort), to the last label known (against a parallel parse), the longest the window does not
// answer meanwhile, and the memory the window holds for it afterwards.
void BM_LoadManyImages(benchmark::State &state)
{
    const int count = imageCount();
    static Folder folder(count);
    double listFloorMs = 0, parseFloorMs = 0, xmlFloorMs = 0, shownMs = 0, labelsMs = 0;
    double longestGap = 0;
    qint64 bytesPerImage = 0;
    for (auto _ : state) {
        listFloorMs = listAndSortMs(folder.images);
        parseFloorMs = parallelParseMs(folder.annotations, count);
        xmlFloorMs = parallelParseMs(folder.annotations, count, true);
        const qint64 before = residentBytes();
        MainWindow window;
        window.resize(1280, 800);
        window.show();
        QElapsedTimer clock;
        clock.start();
        // As an accepted "Load Data" does: the folder is listed off the window's thread. A
        // timer firing on every turn of the event loop sees the list filled and the scan end,
        // and the longest wait between two turns.
        window.loadInBackground(folder.images, folder.annotations, 0, true);
        ImageListWidget *list = window.imageListWidget();
        shownMs = -1;
        longestGap = 0;
        {
            QElapsedTimer gap = clock;
            QEventLoop loop;
            QTimer turn;
            QObject::connect(&turn, &QTimer::timeout, &loop, [&] {
                longestGap = std::max(longestGap, elapsedMs(gap));
                gap.restart();
                if (shownMs < 0 && list->count() == count) {
                    benchmark::DoNotOptimize(list->rowRect(list->count() - 1));
                    shownMs = elapsedMs(clock);
                }
                if (!window.isScanning())
                    loop.quit();
            });
            turn.start(0);
            loop.exec();
        }
        labelsMs = elapsedMs(clock);
        // What the window hands to workers to free (and to give back to the system) is done
        // by the time the user looks.
        QThreadPool::globalInstance()->waitForDone();
        if (auto *scanner = window.findChild<AnnotationScanner *>())
            scanner->waitForWorkers();
        bytesPerImage = (residentBytes() - before) / count;
        state.SetIterationTime(labelsMs / 1000.0);
    }
    state.counters["images"] = count;
    state.counters["list_sort_ms"] = listFloorMs;
    state.counters["list_shown_ms"] = shownMs;
    state.counters["shown_vs_list_sort"] = shownMs / listFloorMs;
    state.counters["parallel_parse_ms"] = parseFloorMs;
    state.counters["labels_known_ms"] = labelsMs;
    state.counters["labels_vs_parse"] = labelsMs / parseFloorMs;
    state.counters["parallel_xml_parse_ms"] = xmlFloorMs;
    state.counters["labels_vs_xml_parse"] = labelsMs / xmlFloorMs;
    state.counters["longest_gap_ms"] = longestGap;
    state.counters["resident_bytes_per_image"] = double(bytesPerImage);
}
BENCHMARK(BM_LoadManyImages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
