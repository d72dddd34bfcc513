#include "exchange/shapeconversion.h"

#include "model/batchwriter.h"
#include "model/imageinfo.h"
#include "model/parallel.h"
#include "model/vocxml.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <optional>

namespace {

BoxAnnotation keyPointAtCentre(const BoxAnnotation &box)
{
    BoxAnnotation point;
    point.label = box.label;
    point.type = ShapeType::KeyPoint;
    point.points = {QPointF((box.points[0].x() + box.points[1].x()) * 0.5,
        (box.points[0].y() + box.points[1].y()) * 0.5)};
    return point;
}

double limited(double value, int extent)
{
    return extent >= 1 ? std::clamp(value, 0.0, double(extent - 1)) : value;
}

BoxAnnotation boxAround(const BoxAnnotation &keyPoint, int radius, int width, int height)
{
    const QPointF p = keyPoint.points[0];
    BoxAnnotation box;
    box.label = keyPoint.label;
    box.type = ShapeType::BBox;
    box.points = {QPointF(limited(p.x() - radius, width), limited(p.y() - radius, height)),
        QPointF(limited(p.x() + radius, width), limited(p.y() + radius, height))};
    return box;
}

} // namespace

namespace ExportImport {

QList<BoxAnnotation> convertShapes(const QList<BoxAnnotation> &shapes, ShapeConversion conversion,
    int radius, int width, int height)
{
    QList<BoxAnnotation> converted;
    for (const BoxAnnotation &shape : shapes) {
        switch (conversion) {
        case ShapeConversion::BoxesToKeyPoints:
            if (shape.type == ShapeType::BBox && shape.points.size() >= 2)
                converted.append(keyPointAtCentre(shape));
            break;
        case ShapeConversion::KeyPointsToBoxes:
            if (shape.type == ShapeType::KeyPoint && !shape.points.isEmpty())
                converted.append(boxAround(shape, radius, width, height));
            break;
        }
    }
    return converted;
}

QString conversionFolder(const QString &annotationsFolder, ShapeConversion conversion)
{
    const QString parentPath
        = QFileInfo(QDir::cleanPath(QFileInfo(annotationsFolder).absoluteFilePath()))
              .absolutePath();
    switch (conversion) {
    case ShapeConversion::BoxesToKeyPoints:
        return parentPath + QStringLiteral("/key_points");
    case ShapeConversion::KeyPointsToBoxes:
        return parentPath + QStringLiteral("/bounding_boxes");
    }
    return {};
}

QString conversionFolderToWrite(const QString &annotationsFolder, ShapeConversion conversion)
{
    const QString base = conversionFolder(annotationsFolder, conversion);
    const auto isFree = [](const QString &path) {
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            return true;
        return info.isDir() && !info.isSymLink()
            && QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    if (isFree(base))
        return base;
    for (int n = 2;; ++n) {
        const QString numbered = base + QStringLiteral("_%1").arg(n);
        if (isFree(numbered))
            return numbered;
    }
}

QString conversionSummaryText(
    ShapeConversion conversion, const ConversionSummary &summary, const QString &outputFolder)
{
    if (summary.failures.any())
        return QStringLiteral("Conversion failed: no file of the output folder was replaced.\n\n")
            + summary.failures.message(QStringLiteral("written"))
            + QStringLiteral("\n\nOutput folder:\n") + outputFolder;
    QString text;
    switch (conversion) {
    case ShapeConversion::BoxesToKeyPoints:
        text = QStringLiteral("Conversion complete!\n\nImages processed: %1\nKey points "
                              "created: %2\nImages skipped (no bboxes): %3\n\nOutput "
                              "folder:\n%4");
        break;
    case ShapeConversion::KeyPointsToBoxes:
        text = QStringLiteral("Conversion complete!\n\nImages processed: %1\nBounding boxes "
                              "created: %2\nImages skipped (no key points): %3\n\nOutput "
                              "folder:\n%4");
        break;
    }
    text = text.arg(summary.written).arg(summary.created).arg(summary.skipped).arg(outputFolder);
    if (summary.damaged.any())
        text = QStringLiteral("Conversion incomplete: %1 annotation file(s) could not be read "
                              "whole; their shapes after the damage are missing. The first: %2")
                   .arg(QString::number(summary.damaged.count), summary.damaged.first)
            + QStringLiteral("\n\n") + text.mid(text.indexOf(QLatin1Char('\n')) + 2);
    return text;
}

bool holdsAnnotationFilesOf(const QList<ImageAnnotations> &images, const QString &folder)
{
    const QString target = QFileInfo(folder).canonicalFilePath();
    if (target.isEmpty())
        return false;
    QSet<QString> parents;
    for (const ImageAnnotations &record : images) {
        if (!record.xmlPath.isEmpty())
            parents.insert(QFileInfo(record.xmlPath).absolutePath());
    }
    return std::any_of(parents.cbegin(), parents.cend(), [&target](const QString &parent) {
        return QFileInfo(parent).canonicalFilePath() == target;
    });
}

QString annotationsFolderRefusal(const QString &folder)
{
    return QStringLiteral("The output folder holds the dataset's own annotation files, which the "
                          "conversion would replace:\n")
        + folder;
}

int countAnnotationFiles(const QList<ImageAnnotations> &images)
{
    return int(std::count_if(images.cbegin(), images.cend(), [](const ImageAnnotations &r) {
        return (r.dirty && !r.boxes.isEmpty())
            || (!r.xmlPath.isEmpty() && QFileInfo(r.xmlPath).isFile());
    }));
}

namespace {

// Images converted per round: the annotation files of a round are read across the
// processor's cores, and progress is asked once per image before its round starts.
constexpr int kRound = 512;

// The converted shapes of source (its file read when its shapes are not in memory), or
// nullopt when it has no annotation file (any more: it may have vanished since the count).
// A dirty record's shapes (an import's, not written yet) are its shapes, file or not.
struct Converted
{
    std::optional<QList<BoxAnnotation>> shapes;
    // The annotation file could not be read to its end: shapes lacks those after the fault.
    bool damaged = false;
};

Converted convertedShapes(const ImageAnnotations &source, ShapeConversion conversion, int radius)
{
    if (source.dirty && !source.xmlPath.isEmpty()
        && (!source.boxes.isEmpty() || QFileInfo(source.xmlPath).isFile()))
        return {convertShapes(source.boxes, conversion, radius, source.width, source.height)};
    if (source.xmlPath.isEmpty() || !QFileInfo(source.xmlPath).isFile())
        return {};
    ImageAnnotations copy = source;
    VocXml::ReadReport report;
    if (copy.boxes.isEmpty())
        VocXml::load(copy, &report);
    return {convertShapes(copy.boxes, conversion, radius, copy.width, copy.height), report.damaged};
}

// Adds the file of source's converted shapes to files and counts it; an image without shapes
// to convert is counted as skipped.
void addConverted(const ImageAnnotations &source, const std::optional<QList<BoxAnnotation>> &shapes,
    const QString &outputFolder, const QString &folderName, BatchWriter &files,
    ConversionSummary &summary)
{
    if (!shapes)
        return;
    if (shapes->isEmpty()) {
        ++summary.skipped;
        return;
    }
    ImageAnnotations converted;
    converted.imagePath = source.imagePath;
    converted.width = source.width;
    converted.height = source.height;
    // A record whose image was never shown holds no size yet; the file must still say it.
    ImageInfo::takeSizeFromHeader(converted);
    converted.boxes = *shapes;
    // The complete base name never holds a separator and ".xml" is appended, so the
    // name stays inside the output folder whatever the annotation file is called.
    converted.xmlPath = outputFolder + QLatin1Char('/')
        + QFileInfo(source.xmlPath).completeBaseName() + QStringLiteral(".xml");
    ++summary.written;
    summary.created += int(converted.boxes.size());
    // The bytes VocXml::save() writes, without its sync per file: the batch is made durable
    // at once before any file is replaced.
    const QByteArray bytes = VocXml::toXml(converted, folderName);
    if (bytes.isEmpty())
        summary.failures.add(converted.xmlPath);
    else
        files.add(converted.xmlPath, bytes);
}

} // namespace

ConversionSummary convertDataset(const QList<ImageAnnotations> &images, ShapeConversion conversion,
    int radius, const QString &outputFolder, const QString &folderName,
    const std::function<bool(int, int)> &progress)
{
    ConversionSummary summary;
    BatchWriter files(BatchWriter::Links::Replace, BatchWriter::NewFiles::InPlace);
    const int total = int(images.size());
    bool stopped = false;
    for (int first = 0; first < total && !stopped; first += kRound) {
        int end = std::min(first + kRound, total);
        for (int i = first; i < end; ++i) {
            if (progress && !progress(i, total)) {
                end = i;
                stopped = true;
                break;
            }
        }
        const QList<Converted> shapes = Parallel::mapIndices<Converted>(end - first,
            [&](int k) { return convertedShapes(images.at(first + k), conversion, radius); });
        for (int k = 0; k < end - first; ++k) {
            if (shapes[k].damaged)
                summary.damaged.add(images.at(first + k).xmlPath);
            addConverted(
                images.at(first + k), shapes[k].shapes, outputFolder, folderName, files, summary);
        }
    }
    // Whole or not at all: a partly full disk never leaves old and new files side by side.
    if (summary.failures.any())
        files.abort();
    else
        files.commitWhole();
    for (const QString &path : files.failedPaths())
        summary.failures.add(path);
    if (summary.failures.any())
        summary.written = 0;
    return summary;
}

} // namespace ExportImport
