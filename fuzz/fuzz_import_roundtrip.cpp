#include "exchange/coco.h"
#include "exchange/csv.h"
#include "exchange/dota.h"
#include "exchange/yolo.h"
#include "model/imageannotations.h"
#include "model/labeldef.h"
#include "model/vocxml.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The folder an input is read from, holding only that input; the annotation files are written
// beside it, in a folder of their own.
QString inputFolder(int format)
{
    static QTemporaryDir dir;
    const QString folder = dir.filePath(QString::number(format));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + QStringLiteral("/annotations"));
    return folder;
}

void writeInput(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        abort();
    file.write(reinterpret_cast<const char *>(data), qint64(size));
}

// Labels whose every character XML carries as it is: others are left out by the writer on
// purpose, so the label read back may differ.
bool plainLabel(const QString &label)
{
    for (const QChar c : label) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7f)
            return false;
    }
    return label == label.trimmed();
}

// The shapes read back from a saved record must be the ones saved: the same kinds and points,
// the same labels where the label is plain, and a file the reader reads whole.
void checkRoundTrip(const ImageAnnotations &record)
{
    if (!VocXml::save(record, QStringLiteral("images")))
        return;
    ImageAnnotations read;
    read.imagePath = record.imagePath;
    read.xmlPath = record.xmlPath;
    VocXml::ReadReport report;
    VocXml::load(read, &report);
    if (report.damaged || read.boxes.size() != record.boxes.size())
        abort();
    for (qsizetype i = 0; i < record.boxes.size(); ++i) {
        const BoxAnnotation &saved = record.boxes[i];
        const BoxAnnotation &back = read.boxes[i];
        if (saved.type != back.type || saved.points != back.points)
            abort();
        if (plainLabel(saved.label) && saved.label != back.label)
            abort();
    }
}

} // namespace

// The first byte picks the format, the rest is the file. Every record an import changed is
// saved and read back: no crash, no hang, and nothing an import stores is read as damaged or
// read back other than it was.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int format = data[0] % 4;
    const QString folder = inputFolder(format);
    const QString input = folder
        + (format == 2        ? QStringLiteral("/in.csv")
                : format == 3 ? QStringLiteral("/in.json")
                              : QStringLiteral("/a.txt"));
    writeInput(input, data + 1, size - 1);
    QList<ImageAnnotations> images;
    for (const QString &base : {QStringLiteral("a"), QStringLiteral("b")}) {
        ImageAnnotations record;
        record.imagePath = folder + QLatin1Char('/') + base + QStringLiteral(".png");
        record.xmlPath = folder + QStringLiteral("/annotations/") + base + QStringLiteral(".xml");
        record.width = 640;
        record.height = 480;
        images.append(record);
    }
    QList<LabelDef> labels = {{QStringLiteral("object"), QColor(0, 220, 220)}};
    switch (format) {
    case 0:
        ExportImport::importYolo(images, labels, folder);
        break;
    case 1:
        ExportImport::importDota(images, labels, folder);
        break;
    case 2:
        ExportImport::importCsv(images, labels, input);
        break;
    default:
        ExportImport::importCoco(images, labels, input);
        break;
    }
    for (const ImageAnnotations &record : std::as_const(images)) {
        if (record.dirty)
            checkRoundTrip(record);
    }
    return 0;
}
