#include "exchange/yolo.h"

#include "exchange/classnames.h"
#include "exchange/exchangecommon.h"
#include "model/batchwriter.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace ExportImport {

namespace {

int classIndex(const QList<LabelDef> &labels, const QString &name)
{
    for (int i = 0; i < labels.size(); ++i) {
        if (labels[i].name == name)
            return i;
    }
    return 0;
}

QByteArray fixed6(double value)
{
    return QByteArray::number(value, 'f', 6);
}

// One "class cx cy w h" line per shape with a box. The box is clamped to the image, so that
// every value lies in 0..1 as training tools check; a box with nothing inside the image is
// left out.
QByteArray yoloLines(const ImageAnnotations &record, const QList<LabelDef> &labels)
{
    const QSize size = effectiveImageSize(record);
    const double w = size.width(), h = size.height();
    QByteArray text;
    for (const BoxAnnotation &shape : record.boxes) {
        const std::optional<QRect> rect = exportRect(shape);
        if (!rect)
            continue;
        const QRect r = clampToImage(*rect, size);
        if (r.width() < 0 || r.height() < 0)
            continue;
        text += QByteArray::number(classIndex(labels, shape.label)) + ' '
            + fixed6((r.left() + 0.5 * r.width()) / w) + ' '
            + fixed6((r.top() + 0.5 * r.height()) / h) + ' ' + fixed6(r.width() / w) + ' '
            + fixed6(r.height() / h) + '\n';
    }
    return text;
}

QStringList readClassNames(const QString &folder)
{
    QString text;
    if (!readTextFile(folder + QStringLiteral("/classes.txt"), &text))
        return {};
    QStringList names;
    for (const QString &line : trimmedLines(text)) {
        if (!line.isEmpty())
            names.append(line);
    }
    return names;
}

// The box of one "c cx cy w h" line, or nullopt when the line has fewer than five fields.
std::optional<BoxAnnotation> yoloBox(
    const QString &line, const QStringList &classNames, const QSize &size)
{
    const QStringList pieces = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() < 5)
        return std::nullopt;
    bool ok = false;
    int c = pieces[0].toInt(&ok);
    if (!ok)
        c = 0;
    const QString label
        = c >= 0 && c < classNames.size() ? classNames[c] : QStringLiteral("class_%1").arg(c);
    const double cx = parseNumber(pieces[1]), cy = parseNumber(pieces[2]);
    const double bw = parseNumber(pieces[3]), bh = parseNumber(pieces[4]);
    // Each edge is rounded to the nearest pixel on its own: the six decimals of a written
    // fraction land a hair beside the pixel, and cutting toward zero would move the box.
    const int left = roundToInt((cx - 0.5 * bw) * size.width());
    const int top = roundToInt((cy - 0.5 * bh) * size.height());
    const int right = roundToInt((cx + 0.5 * bw) * size.width());
    const int bottom = roundToInt((cy + 0.5 * bh) * size.height());
    const QRect rect(left, top, right - left, bottom - top);
    return BoxAnnotation::fromPixelRect(clampToImage(rect, size), label);
}

// The images other than those whose label file would be classes.txt itself; the image files
// of those that have lines to write go to namesakes. The class list keeps its name: the
// importers never read classes.txt as labels.
QList<ImageAnnotations> withoutClassListNamesakes(
    const QList<ImageAnnotations> &images, const QList<LabelDef> &labels, QStringList *namesakes)
{
    const auto isNamesake = [](const ImageAnnotations &record) {
        return QFileInfo(record.imagePath).completeBaseName() == QLatin1String("classes");
    };
    if (std::none_of(images.cbegin(), images.cend(), isNamesake))
        return images;
    QList<ImageAnnotations> others;
    for (const ImageAnnotations &record : images) {
        if (!isNamesake(record)) {
            others.append(record);
            continue;
        }
        ImageAnnotations copy = record;
        ensureAnnotationsRead(copy);
        if (!yoloLines(copy, labels).isEmpty())
            namesakes->append(record.imagePath);
    }
    return others;
}

} // namespace

Result exportYolo(
    const QList<ImageAnnotations> &images, const QList<LabelDef> &labels, const QString &folder)
{
    QDir().mkpath(folder);
    // The files are read before classes.txt is written, which must name every label the
    // label files use; records without shapes are dropped so that none is read twice.
    ReadDamage damage;
    QList<ImageAnnotations> records = withAnnotationsRead(images, &damage);
    QStringList emptyImages;
    for (const ImageAnnotations &record : std::as_const(records)) {
        if (record.boxes.isEmpty())
            emptyImages.append(record.imagePath);
    }
    records.removeIf([](const ImageAnnotations &record) { return record.boxes.isEmpty(); });
    const QList<LabelDef> classes = withShapeLabels(labels, records);
    QStringList namesakes;
    const QList<ImageAnnotations> written = withoutClassListNamesakes(records, classes, &namesakes);
    // classes.txt goes in the same batch as the label files: a class order never stands beside
    // label files written with another.
    BatchWriter files(BatchWriter::Links::Replace);
    const QString classList = folder + QStringLiteral("/classes.txt");
    files.add(classList, classNamesText(classes));
    PerImageFiles perImage(files);
    addPerImageText(
        written, folder, [&classes](const ImageAnnotations &r) { return yoloLines(r, classes); },
        perImage);
    // An image without shapes now loses the label file an earlier export gave it.
    for (const QString &imagePath : std::as_const(emptyImages))
        perImage.removeStale(folder + QLatin1Char('/') + QFileInfo(imagePath).completeBaseName()
            + QStringLiteral(".txt"));
    Report report;
    report.written = commitCounted(files, classList, &perImage);
    report.summary = QStringLiteral("Exported %1 YOLO annotation file(s) to:\n%2")
                         .arg(QString::number(report.written), folder);
    report.classListClashes = namesakes;
    countShapesWithoutBox(records, report);
    Result result = Result::fromReport(report, report.written);
    reportUnwritten(files, result);
    perImage.reportClashes(result);
    reportDamaged(damage, result);
    return result;
}

Result importYolo(QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &folder)
{
    if (!canListFolder(folder))
        return cannotOpenFolder(folder);
    const QStringList classNames = readClassNames(folder);
    ImportRefusals refused;
    const int count = importPerImageText(
        images, labels, folder,
        [&classNames](
            const QString &line, const QSize &size) { return yoloBox(line, classNames, size); },
        QStringLiteral("classes"), &refused);
    return refused.appliedTo(
        {true, QStringLiteral("Imported YOLO annotations for %1 image(s).").arg(count), count});
}

} // namespace ExportImport
