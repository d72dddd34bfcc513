#include "exchange/yolo.h"

#include "exchange/classnames.h"
#include "exchange/exchangecommon.h"
#include "model/batchwriter.h"
#include "model/atomicfile.h"
#include "model/decimaltext.h"
#include "exchange/yamlreader.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace ExportImport {

namespace {

// What the folder says about its lines.
struct YoloLayout
{
    QStringList classNames;
    // Keypoints per pose line and numbers per keypoint (2 or 3); 0 when not a pose dataset.
    int keypoints = 0;
    int keypointDims = 0;
    // The names of a class's keypoints in slot order, by class index, from the data.yaml;
    // everyClassKeypointNames when it gives one list for all.
    QMap<int, QStringList> keypointNames;
    QStringList everyClassKeypointNames;
    // The keypoint templates of the labels known before the import, by label name.
    QHash<QString, QStringList> templates;
    double minConfidence = 0;
};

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
// left out, as is one thinner than a pixel inside it (counted in *degenerate).
QByteArray yoloLines(
    const ImageAnnotations &record, const QList<LabelDef> &labels, int *degenerate = nullptr)
{
    const QSize size = effectiveImageSize(record);
    const double w = size.width(), h = size.height();
    QByteArray text;
    for (const BoxAnnotation &shape : record.boxes) {
        const std::optional<QRect> rect = exportRect(shape);
        if (!rect)
            continue;
        const QRect r = clampToImage(*rect, size);
        if (r.width() <= 0 || r.height() <= 0) {
            if (degenerate)
                ++*degenerate;
            continue;
        }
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

bool isWhole(QStringView field)
{
    // Nine digits at most: a class index beyond that is no class any training tool has.
    if (field.isEmpty() || field.size() > 9)
        return false;
    return std::all_of(field.cbegin(), field.cend(),
        [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

QString notWholeClass()
{
    return QStringLiteral("line(s) whose class is not a whole number");
}
QString notANumber()
{
    return QStringLiteral("line(s) with a coordinate that is not a number");
}
QString unknownKind()
{
    return QStringLiteral("line(s) of no known kind");
}
QString belowConfidence()
{
    return QStringLiteral("box(es) below the minimum confidence");
}

QString className(const QStringList &classNames, int c)
{
    return c < classNames.size() && !classNames[c].isEmpty() ? classNames[c]
                                                             : QStringLiteral("class_%1").arg(c);
}

// The box of centre (cx, cy) and size (bw, bh) in fractions of size. Each edge is rounded
// to the nearest pixel on its own: the six decimals of a written fraction land a hair
// beside the pixel, and cutting toward zero would move the box.
BoxAnnotation fractionBox(
    double cx, double cy, double bw, double bh, const QSize &size, const QString &label)
{
    const int left = roundToInt((cx - 0.5 * bw) * size.width());
    const int top = roundToInt((cy - 0.5 * bh) * size.height());
    const int right = roundToInt((cx + 0.5 * bw) * size.width());
    const int bottom = roundToInt((cy + 0.5 * bh) * size.height());
    const QRect rect(left, top, right - left, bottom - top);
    return BoxAnnotation::fromPixelRect(clampToImage(rect, size), label);
}

QString keypointNumber(int slot, int slots)
{
    // Padded so that the names sort in slot order, as the pose export orders them.
    return QStringLiteral("kpt_%1").arg(
        slot, int(QString::number(std::max(slots - 1, 0)).size()), 10, QLatin1Char('0'));
}

// The names of the keypoint slots of class c, called label: from the data.yaml, else from the
// class's keypoint template; slots they leave unnamed are numbered.
QStringList keypointNames(const YoloLayout &layout, int c, const QString &label)
{
    QStringList names = layout.keypointNames.value(c, layout.everyClassKeypointNames);
    if (names.isEmpty())
        names = layout.templates.value(label);
    names.resize(layout.keypoints);
    for (int slot = 0; slot < layout.keypoints; ++slot) {
        if (names[slot].isEmpty())
            names[slot] = keypointNumber(slot, layout.keypoints);
    }
    return names;
}

// One line, recognised by its number of fields as ultralytics writes them.
LineShapes yoloLine(const QString &line, const YoloLayout &layout, const QSize &size)
{
    const QList<QStringView> fields = whitespaceFields(line);
    if (fields.isEmpty())
        return {};
    if (!isWhole(fields[0]))
        return LineShapes::skip(notWholeClass());
    QList<double> v;
    v.reserve(fields.size() - 1);
    for (qsizetype i = 1; i < fields.size(); ++i) {
        bool ok = false;
        const double value = DecimalText::toDouble(fields[i], &ok);
        if (!ok || !std::isfinite(value))
            return LineShapes::skip(notANumber());
        v.append(value);
    }
    const QString label = className(layout.classNames, fields[0].toInt());
    const qsizetype n = fields.size();
    const double w = size.width(), h = size.height();
    if (layout.keypoints > 0 && n == 5 + layout.keypoints * layout.keypointDims) {
        LineShapes pose = LineShapes::of(fractionBox(v[0], v[1], v[2], v[3], size, label));
        const QStringList names = keypointNames(layout, fields[0].toInt(), label);
        for (int k = 0; k < layout.keypoints; ++k) {
            const qsizetype at = 4 + qsizetype(k) * layout.keypointDims;
            const double visibility = layout.keypointDims == 3 ? v[at + 2] : 2;
            if (visibility <= 0)
                continue;
            BoxAnnotation point;
            point.type = ShapeType::KeyPoint;
            point.label = names[k];
            point.points
                = {QPointF(std::clamp(v[at] * w, 0.0, w), std::clamp(v[at + 1] * h, 0.0, h))};
            point.visible = visibility >= 2;
            pose.shapes.append(point);
        }
        return pose;
    }
    if (n == 5 || n == 6) {
        if (n == 6 && v[4] < layout.minConfidence)
            return LineShapes::skip(belowConfidence());
        return LineShapes::of(fractionBox(v[0], v[1], v[2], v[3], size, label));
    }
    if (n < 7 || n % 2 == 0)
        return LineShapes::skip(unknownKind());
    QList<QPointF> points;
    for (qsizetype i = 0; i + 1 < v.size(); i += 2)
        points.append(QPointF(std::clamp(v[i] * w, 0.0, w), std::clamp(v[i + 1] * h, 0.0, h)));
    if (points.size() == 4)
        return LineShapes::of(quadShape(points, label, false));
    BoxAnnotation polygon;
    polygon.type = ShapeType::Polygon;
    polygon.label = label;
    polygon.points = points;
    return LineShapes::of(polygon);
}

// The data.yaml ultralytics reads for a labels folder: beside it, or up to two folders up
// (dataset/labels/train).
QString findDataYaml(const QString &folder)
{
    QDir dir(folder);
    for (int up = 0; up < 3; ++up) {
        const QString path = dir.filePath(QStringLiteral("data.yaml"));
        if (QFileInfo(path).isFile())
            return path;
        if (!dir.cdUp())
            break;
    }
    return {};
}

// The layout of the folder's files: class names from classes.txt, or else from data.yaml,
// and the keypoint shape and names from data.yaml.
YoloLayout readLayout(const QString &folder, const QList<LabelDef> &labels, double minConfidence)
{
    YoloLayout layout;
    layout.minConfidence = minConfidence;
    for (const LabelDef &label : labels) {
        if (!label.keypoints.isEmpty() && !layout.templates.contains(label.name))
            layout.templates.insert(label.name, label.keypoints);
    }
    layout.classNames = readClassNames(folder);
    const QString yamlPath = findDataYaml(folder);
    QString text;
    if (!yamlPath.isEmpty() && readTextFile(yamlPath, &text)) {
        const DataYaml yaml = readDataYaml(text);
        if (layout.classNames.isEmpty())
            layout.classNames = yaml.names;
        if (yaml.keypoints > 0 && (yaml.keypointDims == 2 || yaml.keypointDims == 3)) {
            layout.keypoints = yaml.keypoints;
            layout.keypointDims = yaml.keypointDims;
            layout.keypointNames = yaml.keypointNames;
            layout.everyClassKeypointNames = yaml.everyClassKeypointNames;
        }
    }
    return layout;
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
    BatchWriter files(BatchWriter::Links::Replace, BatchWriter::NewFiles::InPlace);
    const QString classList = folder + QStringLiteral("/classes.txt");
    files.add(classList, classNamesText(classes));
    PerImageFiles perImage(files);
    std::atomic<int> degenerate {0};
    addPerImageText(
        written, folder,
        [&classes, &degenerate](const ImageAnnotations &r) {
            int tooSmall = 0;
            QByteArray lines = yoloLines(r, classes, &tooSmall);
            degenerate += tooSmall;
            return lines;
        },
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
    if (degenerate > 0)
        report.shapesLeftOut.insert(degenerateReason(), degenerate);
    Result result = Result::fromReport(report, report.written);
    reportUnwritten(files, result);
    perImage.reportClashes(result);
    reportDamaged(damage, result);
    return result;
}

Result importYoloWithMinConfidence(QList<ImageAnnotations> &images, QList<LabelDef> &labels,
    const QString &folder, double minConfidence)
{
    if (!canListFolder(folder))
        return cannotOpenFolder(folder);
    const YoloLayout layout = readLayout(folder, labels, minConfidence);
    ImportRefusals refused;
    const TextImport read = importPerImageText(
        images, labels, folder,
        [&layout](const QString &line, const QSize &size) { return yoloLine(line, layout, size); },
        QStringLiteral("classes"), &refused);
    return refused.appliedTo(
        importResult(QStringLiteral("Imported YOLO annotations for %1 image(s).").arg(read.files),
            read.files, read.skipped, read.unchanged));
}

Result importYolo(QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &folder)
{
    return importYoloWithMinConfidence(images, labels, folder, 0.0);
}

} // namespace ExportImport
