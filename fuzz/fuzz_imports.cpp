#include "exchange/classnames.h"
#include "exchange/coco.h"
#include "exchange/csv.h"
#include "exchange/dota.h"
#include "exchange/yolo.h"
#include "model/imageannotations.h"
#include "model/labeldef.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Each format reads from a folder of its own, so that no input sees files an input for another
// format left behind.
QString writeInput(int format, const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString folder = dir.filePath(QString::number(format));
    QDir().mkpath(folder);
    const QString path
        = folder + (format == 3 ? QStringLiteral("/a.json") : QStringLiteral("/a.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        abort();
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}

// Two images of known size, so that no importer needs an image file to size them.
QList<ImageAnnotations> twoImages(const QString &folder)
{
    QList<ImageAnnotations> images;
    for (const QString &base : {QStringLiteral("a"), QStringLiteral("b")}) {
        ImageAnnotations record;
        record.imagePath = folder + QLatin1Char('/') + base + QStringLiteral(".png");
        record.xmlPath = folder + QLatin1Char('/') + base + QStringLiteral(".xml");
        record.width = 640;
        record.height = 480;
        images.append(record);
    }
    return images;
}

bool allFinite(const QList<ImageAnnotations> &images)
{
    for (const ImageAnnotations &record : images) {
        for (const BoxAnnotation &box : record.boxes) {
            for (const QPointF &p : box.points) {
                if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                    return false;
            }
        }
    }
    return true;
}

} // namespace

// The first byte picks the format, the rest is the file: no crash, no hang, and no record
// left with a coordinate that is not a number.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int format = data[0] % 6;
    // Per-image formats read the file from its folder; the others read the file itself.
    const QString path = writeInput(format, data + 1, size - 1);
    const QString folder = QFileInfo(path).absolutePath();
    QList<ImageAnnotations> images = twoImages(folder);
    QList<LabelDef> labels = {{QStringLiteral("object"), QColor(0, 220, 220)}};
    switch (format) {
    case 0:
        ExportImport::importYolo(images, labels, folder);
        break;
    case 1:
        ExportImport::importDota(images, labels, folder);
        break;
    case 2:
        ExportImport::importCoco(images, labels, path);
        break;
    case 3:
        ExportImport::importCocoPerImage(images, labels, folder);
        break;
    case 4:
        ExportImport::importCsv(images, labels, path);
        break;
    case 5:
        ExportImport::importObjectNames(labels, path);
        break;
    }
    if (!allFinite(images))
        abort();
    return 0;
}
