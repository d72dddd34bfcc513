#include "exchange/shapeconversion.h"

#include "model/vocxml.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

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

QString conversionSummaryText(
    ShapeConversion conversion, const ConversionSummary &summary, const QString &outputFolder)
{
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
    return text.arg(summary.written).arg(summary.created).arg(summary.skipped).arg(outputFolder);
}

int countAnnotationFiles(const QList<ImageAnnotations> &images)
{
    return int(std::count_if(images.cbegin(), images.cend(), [](const ImageAnnotations &r) {
        return !r.xmlPath.isEmpty() && QFileInfo(r.xmlPath).isFile();
    }));
}

ConversionSummary convertDataset(const QList<ImageAnnotations> &images, ShapeConversion conversion,
    int radius, const QString &outputFolder, const QString &folderName,
    const std::function<bool(int, int)> &progress)
{
    ConversionSummary summary;
    const int total = int(images.size());
    for (int i = 0; i < total; ++i) {
        if (progress && !progress(i, total))
            break;
        const ImageAnnotations &source = images.at(i);
        // A file that vanished since the count is passed over.
        if (source.xmlPath.isEmpty() || !QFileInfo(source.xmlPath).isFile())
            continue;
        ImageAnnotations copy = source;
        if (copy.boxes.isEmpty())
            VocXml::load(copy);
        ImageAnnotations converted;
        converted.imagePath = source.imagePath;
        converted.width = source.width;
        converted.height = source.height;
        converted.boxes = convertShapes(copy.boxes, conversion, radius, copy.width, copy.height);
        if (converted.boxes.isEmpty()) {
            ++summary.skipped;
            continue;
        }
        // The complete base name never holds a separator and ".xml" is appended, so the
        // name stays inside the output folder whatever the annotation file is called.
        converted.xmlPath = outputFolder + QLatin1Char('/')
            + QFileInfo(source.xmlPath).completeBaseName() + QStringLiteral(".xml");
        ++summary.written;
        summary.created += int(converted.boxes.size());
        // The bytes VocXml::save() writes, without its sync per file: the folder is synced
        // once when the loop ends.
        if (!ToolFiles::writeReplacing(converted.xmlPath, VocXml::toXml(converted, folderName)))
            summary.failures.add(converted.xmlPath);
    }
    ToolFiles::syncFolderTree(outputFolder);
    return summary;
}

} // namespace ExportImport
