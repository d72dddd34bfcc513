/*
 * Measures writing and reading VOC annotation files at two scales: single files of 50 objects, and
 * a folder of 20,000 small files. The single-file benchmarks use either a record generated in
 * memory or a hand-built file with the extra elements other tools write. The folder benchmarks
 * hand a per-file function to a common runner, which first reads the same files as plain bytes and
 * reports how many times longer the function takes. The generated shapes depend only on their
 * index and seed, so every run works on the same data.
 */
#include "model/imageannotations.h"
#include "model/vocxml.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

// With five shapes per file, one pass over the data set meets 100,000 shapes.
constexpr int kDatasetFiles = 20000;
constexpr int kDatasetShapes = 5;
constexpr int kLargeShapes = 50;

// Shapes of every kind, cycling, with coordinates that differ per file.
QList<BoxAnnotation> makeShapes(int count, int seed)
{
    // The seed shifts the starting label, so neighbouring files do not begin with the same one.
    static const char *const labels[] = {"car", "person", "bicycle", "traffic light", "dog"};
    QList<BoxAnnotation> boxes;
    for (int i = 0; i < count; ++i) {
        BoxAnnotation b;
        b.label = QString::fromLatin1(labels[(seed + i) % 5]);
        // The cast relies on the shape kinds having the values 0 to 6; with 50 shapes each kind
        // occurs at least seven times.
        b.type = static_cast<ShapeType>(i % 7);
        // The remainders keep all points well inside the 1920 x 1080 image. Seed 3 and shape 2
        // give x = 10 + 47 = 57 and y = 20 + 31 = 51.
        const double x = 10 + (seed * 7 + i * 13) % 500, y = 20 + (seed * 3 + i * 11) % 400;
        const int n = b.type == ShapeType::Cuboid ? 8 : b.type == ShapeType::KeyPoint ? 1 : 4;
        // Each point lies 10.25 further right and odd ones 20.5 lower, so from (57, 51) the second
        // is (67.25, 71.5). The fractions are exact in binary but make the writer deal with
        // decimals.
        for (int k = 0; k < n; ++k)
            b.points.append(QPointF(x + k * 10.25, y + (k % 2) * 20.5));
        b.angle = b.type == ShapeType::RotatedBox || b.type == ShapeType::Ellipse ? 12.5 : 0.0;
        boxes.append(b);
    }
    return boxes;
}

// Only fills in the record and touches no disk. The XML path lies directly in dir, so a caller
// that saves needs no subfolder; the index also serves as the seed of the shapes.
ImageAnnotations makeRecord(const QString &dir, int index, int shapes)
{
    ImageAnnotations r;
    r.imagePath = QStringLiteral("%1/images/img_%2.jpg").arg(dir).arg(index);
    r.xmlPath = QStringLiteral("%1/img_%2.xml").arg(dir).arg(index);
    r.width = 1920;
    r.height = 1080;
    r.boxes = makeShapes(shapes, index);
    return r;
}

// 20,000 five-object files, written once per run with plain writes (an atomic save syncs each
// file to the disk, which would make building the fixture take minutes).
struct Dataset
{
    // Initialised before the constructor body runs, which needs the folder's path, and deletes the
    // files when the data set is destroyed.
    QTemporaryDir dir;
    QStringList paths;

    Dataset()
    {
        for (int i = 0; i < kDatasetFiles; ++i) {
            const ImageAnnotations r = makeRecord(dir.path(), i, kDatasetShapes);
            QFile f(r.xmlPath);
            if (f.open(QIODevice::WriteOnly))
                f.write(VocXml::toXml(r, QStringLiteral("images")));
            paths.append(r.xmlPath);
        }
    }
};

// Built on the first call, so a run filtered to the single-file benchmarks does not write the
// 20,000 files.
const Dataset &dataset()
{
    static const Dataset d;
    return d;
}

// The floor: opens and reads each file without parsing. The byte count is returned so that the
// caller can keep the work from being optimised away.
qint64 plainReadPass(const QStringList &paths)
{
    qint64 bytes = 0;
    for (const QString &p : paths) {
        QFile f(p);
        if (f.open(QIODevice::ReadOnly))
            bytes += f.readAll().size();
    }
    return bytes;
}

// Runs pass over the dataset per iteration and, untimed in the same iteration, the floor of
// reading the same files' bytes; reports files per second for both and the ratio.
void runAgainstPlainRead(benchmark::State &state, const std::function<int(const QString &)> &pass)
{
    // Fetched before the loop, so that building the files on first use is not timed.
    const QStringList &paths = dataset().paths;
    qint64 plainNs = 0, passNs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        // Keeps the plain read out of the benchmark's own time. Coming first, it also means that
        // pass works on files that have just been read.
        state.PauseTiming();
        timer.start();
        benchmark::DoNotOptimize(plainReadPass(paths));
        plainNs += timer.nsecsElapsed();
        state.ResumeTiming();
        timer.start();
        int found = 0;
        for (const QString &p : paths)
            found += pass(p);
        passNs += timer.nsecsElapsed();
        benchmark::DoNotOptimize(found);
    }
    // Files over all iterations: three passes of 20,000 make 60,000.
    const double files = double(paths.size()) * state.iterations();
    state.SetItemsProcessed(static_cast<int64_t>(files));
    state.counters["plain_read_files_per_s"] = files / (plainNs / 1e9);
    state.counters["files_per_s"] = files / (passNs / 1e9);
    // Both times cover the same files, so this is the cost per file relative to reading its bytes:
    // 4 means four times as long.
    state.counters["x_plain_read"] = double(passNs) / double(plainNs);
}

// Saves to the same path each time, so from the second iteration on the file already exists.
void BM_VocXmlSave50(benchmark::State &state)
{
    QTemporaryDir dir;
    const ImageAnnotations record = makeRecord(dir.path(), 1, kLargeShapes);
    for (auto _ : state) {
        if (!VocXml::save(record, QStringLiteral("images")))
            state.SkipWithError("save failed");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_VocXmlToXml50(benchmark::State &state)
{
    // The folder only goes into the record's paths; nothing is saved there.
    const ImageAnnotations record = makeRecord(QStringLiteral("/tmp"), 1, kLargeShapes);
    for (auto _ : state)
        benchmark::DoNotOptimize(VocXml::toXml(record, QStringLiteral("images")));
    state.SetItemsProcessed(state.iterations());
}

void BM_VocXmlLoad50(benchmark::State &state)
{
    QTemporaryDir dir;
    ImageAnnotations record = makeRecord(dir.path(), 1, kLargeShapes);
    VocXml::save(record, QStringLiteral("images"));
    for (auto _ : state) {
        // The record is reused and already holds 50 shapes, so a load that added to them instead
        // of replacing them would give 100 and fail here.
        if (!VocXml::load(record) || record.boxes.size() != kLargeShapes)
            state.SkipWithError("load failed");
    }
    state.SetItemsProcessed(state.iterations());
}

// A 50-object file as other VOC tools write it: every object with a pose, the three flags,
// fractional corners, a body part and actions, and the annotation with an owner and a source.
QByteArray foreignFile()
{
    QByteArray xml = "<annotation verified=\"yes\"><folder>VOC2012</folder>"
                     "<filename>a.jpg</filename><source><database>The VOC2008 Database"
                     "</database><image>flickr</image></source><owner><flickrid>x</flickrid>"
                     "</owner><size><width>500</width><height>375</height><depth>3</depth>"
                     "</size><segmented>1</segmented>\n";
    for (int i = 0; i < kLargeShapes; ++i) {
        // The number is joined as text, not added: for object 5 it is "15", which gives xmin 15.5
        // and xmax 159.25.
        const QByteArray x = QByteArray::number(10 + i);
        xml += "<object><name>person</name><pose>Left</pose><truncated>1</truncated>"
               "<occluded>1</occluded><difficult>0</difficult><bndbox><xmin>"
            + x + ".5</xmin><ymin>20</ymin><xmax>" + x
            + "9.25</xmax><ymax>200</ymax></bndbox><part><name>head</name><bndbox><xmin>" + x
            + "</xmin><ymin>21</ymin><xmax>40</xmax><ymax>60</ymax></bndbox></part>"
              "<actions><jumping>1</jumping><other>0</other></actions></object>\n";
    }
    return xml + "</annotation>\n";
}

void BM_VocXmlLoadForeign50(benchmark::State &state)
{
    QTemporaryDir dir;
    ImageAnnotations record;
    record.xmlPath = dir.filePath(QStringLiteral("a.xml"));
    QFile f(record.xmlPath);
    if (!f.open(QIODevice::WriteOnly) || f.write(foreignFile()) <= 0)
        state.SkipWithError("fixture not written");
    // Closing flushes QFile's buffer; without it the load could find a file cut short. After a
    // failed write the loop below runs no iterations, so no return is needed.
    f.close();
    for (auto _ : state) {
        // Each object also holds a body part with a name and box of its own. Counting those as
        // shapes would give 100 and fail here.
        if (!VocXml::load(record) || record.boxes.size() != kLargeShapes)
            state.SkipWithError("load failed");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_VocXmlToXmlForeign50(benchmark::State &state)
{
    QTemporaryDir dir;
    ImageAnnotations record;
    record.xmlPath = dir.filePath(QStringLiteral("a.xml"));
    QFile f(record.xmlPath);
    if (!f.open(QIODevice::WriteOnly) || f.write(foreignFile()) <= 0)
        state.SkipWithError("fixture not written");
    f.close();
    // Loaded once, outside the timing, so the loop measures only turning a record that came from a
    // foreign file back into XML.
    VocXml::load(record);
    for (auto _ : state)
        benchmark::DoNotOptimize(VocXml::toXml(record, QStringLiteral("images")));
    state.SetItemsProcessed(state.iterations());
}

void BM_VocXmlLoadDataset(benchmark::State &state)
{
    runAgainstPlainRead(state, [](const QString &path) {
        // A new record per file, with only the path set, so nothing carries over from the file
        // before.
        ImageAnnotations r;
        r.xmlPath = path;
        VocXml::load(r);
        return int(r.boxes.size());
    });
}

void BM_VocXmlReadLabelsDataset(benchmark::State &state)
{
    // One list serves all files and iterations and is not cleared here, so the sum the runner
    // forms is of list sizes, not a count of labels; it only gives the work a used result.
    QStringList labels;
    runAgainstPlainRead(state, [&labels](const QString &path) {
        VocXml::readLabels(path, &labels);
        return int(labels.size());
    });
}

} // namespace

BENCHMARK(BM_VocXmlSave50);
BENCHMARK(BM_VocXmlToXml50);
BENCHMARK(BM_VocXmlLoad50);
BENCHMARK(BM_VocXmlLoadForeign50);
BENCHMARK(BM_VocXmlToXmlForeign50);
// The data set passes have a fixed count because each covers 20,000 files; for the single-file
// benchmarks above, the library chooses the count.
BENCHMARK(BM_VocXmlLoadDataset)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VocXmlReadLabelsDataset)->Unit(benchmark::kMillisecond)->Iterations(3);
