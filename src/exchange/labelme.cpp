/*
 * Converts between the program's shapes and labelme JSON documents, one per image, matched by base
 * file name. On export, labelmeGeometry() picks a type and points for a shape, labelmeDocument()
 * builds the JSON, and a batch writer puts the files in place together. On import, labelmeShape()
 * turns a JSON shape into an annotation or a skip reason, and an image is touched only once its
 * document has yielded a shape with an accepted label. Kinds written as plain outlines come back
 * as polygons, so a round trip does not keep them.
 */
#include "exchange/labelme.h"

#include "exchange/exchangecommon.h"
#include "model/batchwriter.h"
#include "model/parallel.h"
#include "model/shapekinds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineF>

#include <cmath>
#include <optional>

namespace ExportImport {

namespace {

// The labelme release whose document layout is written.
const char *const kVersion = "5.5.0";

QJsonArray pointsArray(const QList<QPointF> &points)
{
    QJsonArray array;
    for (const QPointF &p : points)
        array.append(QJsonArray {p.x(), p.y()});
    return array;
}

bool isCircle(const BoxAnnotation &shape)
{
    // The second point of an ellipse holds its two radii, not a position. The tolerance absorbs
    // rounding between radii that are meant to be equal.
    return shape.points.size() >= 2 && std::abs(shape.points[1].x() - shape.points[1].y()) < 1e-9;
}

// The labelme type and points of shape.
QPair<QString, QList<QPointF>> labelmeGeometry(const BoxAnnotation &shape)
{
    switch (shape.type) {
    case ShapeType::BBox:
        // mid() gives fewer points when the list is short; a shape left with none is dropped by
        // labelmeDocument().
        return {QStringLiteral("rectangle"), shape.points.mid(0, 2)};
    case ShapeType::Polygon:
        return {QStringLiteral("polygon"), shape.points};
    case ShapeType::KeyPoint:
        return {QStringLiteral("point"), shape.points.mid(0, 1)};
    case ShapeType::Line:
        return {QStringLiteral("line"), shape.points};
    case ShapeType::RotatedBox:
        return {QStringLiteral("rotation"), shape.points};
    case ShapeType::Ellipse:
        // The rim point lies one radius to the right of the centre: centre (50, 40) with radii
        // (10, 10) gives (50, 40) and (60, 40), from which the import measures 10 again.
        if (isCircle(shape))
            return {QStringLiteral("circle"),
                {shape.points[0], shape.points[0] + QPointF(shape.points[1].x(), 0)}};
        return {QStringLiteral("polygon"), shapeOutline(shape)};
    case ShapeType::Cuboid:
        return {QStringLiteral("polygon"), shapeOutline(shape)};
    }
    return {QStringLiteral("polygon"), shape.points};
}

QByteArray labelmeDocument(const ImageAnnotations &record, const QString &folder)
{
    QJsonArray shapes;
    for (const BoxAnnotation &shape : record.boxes) {
        const auto [type, points] = labelmeGeometry(shape);
        if (points.isEmpty())
            continue;
        // Only the occluded state is written; a missing flag reads back as visible.
        QJsonObject flags;
        if (!shape.visible)
            flags.insert(QStringLiteral("occluded"), true);
        shapes.append(QJsonObject {{QStringLiteral("label"), shape.label},
            {QStringLiteral("points"), pointsArray(points)},
            {QStringLiteral("group_id"), QJsonValue::Null},
            {QStringLiteral("description"), QString()}, {QStringLiteral("shape_type"), type},
            {QStringLiteral("flags"), flags}, {QStringLiteral("mask"), QJsonValue::Null}});
    }
    const QSize size = effectiveImageSize(record);
    // QJsonObject sorts its keys, so the order given here does not decide the order in the file.
    const QJsonObject root {{QStringLiteral("version"), QString::fromLatin1(kVersion)},
        {QStringLiteral("flags"), QJsonObject()}, {QStringLiteral("shapes"), shapes},
        {QStringLiteral("imagePath"), QDir(folder).relativeFilePath(record.imagePath)},
        {QStringLiteral("imageData"), QJsonValue::Null},
        {QStringLiteral("imageHeight"), size.height()},
        {QStringLiteral("imageWidth"), size.width()}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<QList<QPointF>> readPoints(const QJsonValue &value)
{
    QList<QPointF> points;
    for (const QJsonValue &point : value.toArray()) {
        const QJsonArray xy = point.toArray();
        if (xy.size() < 2 || !xy[0].isDouble() || !xy[1].isDouble()
            || !std::isfinite(xy[0].toDouble()) || !std::isfinite(xy[1].toDouble()))
            return std::nullopt;
        points.append(QPointF(xy[0].toDouble(), xy[1].toDouble()));
    }
    return points;
}

QString badPointsReason()
{
    return QStringLiteral("shape(s) without readable points");
}

// The shape of one labelme shape, or the reason it was left out.
LineShapes labelmeShape(const QJsonObject &object)
{
    // A missing or non-string shape_type counts as a polygon.
    const QString type
        = object.value(QStringLiteral("shape_type")).toString(QStringLiteral("polygon"));
    const QString label = object.value(QStringLiteral("label")).toString().trimmed();
    const std::optional<QList<QPointF>> points = readPoints(object.value(QStringLiteral("points")));
    BoxAnnotation shape;
    shape.label = label;
    shape.visible = !object.value(QStringLiteral("flags"))
                         .toObject()
                         .value(QStringLiteral("occluded"))
                         .toBool();
    // Each branch tests points before its size, as reading an empty optional is undefined. Apart
    // from rectangle and polygon, which set a minimum, the point count must match exactly.
    if (type == QLatin1String("rectangle")) {
        if (!points || points->size() < 2)
            return LineShapes::skip(badPointsReason());
        // labelme keeps the two corners as drawn: either may be the top left one.
        shape.type = ShapeType::BBox;
        // Corners (30, 40) and (10, 5) become (10, 5) and (30, 40).
        const QRectF r = QRectF((*points)[0], (*points)[1]).normalized();
        shape.points = {r.topLeft(), r.bottomRight()};
    } else if (type == QLatin1String("polygon")) {
        if (!points || points->size() < 3)
            return LineShapes::skip(badPointsReason());
        shape.type = ShapeType::Polygon;
        shape.points = *points;
    } else if (type == QLatin1String("point")) {
        if (!points || points->size() != 1)
            return LineShapes::skip(badPointsReason());
        shape.type = ShapeType::KeyPoint;
        shape.points = *points;
    } else if (type == QLatin1String("line")) {
        if (!points || points->size() != 2)
            return LineShapes::skip(badPointsReason());
        shape.type = ShapeType::Line;
        shape.points = *points;
    } else if (type == QLatin1String("circle")) {
        if (!points || points->size() != 2)
            return LineShapes::skip(badPointsReason());
        // The rim point may lie at any angle: centre (0, 0) and rim (3, 4) give a radius of 5.
        const double r = QLineF((*points)[0], (*points)[1]).length();
        shape.type = ShapeType::Ellipse;
        shape.points = {(*points)[0], QPointF(r, r)};
    } else if (type == QLatin1String("rotation")) {
        if (!points || points->size() != 4)
            return LineShapes::skip(badPointsReason());
        // The assignment from quadShape() replaces the whole shape, so the flag read above is kept
        // aside and put back afterwards.
        const bool visible = shape.visible;
        shape = quadShape(*points, label, false);
        // A rotation left unturned is still the rotated box it was drawn as.
        if (shape.type == ShapeType::BBox) {
            shape.type = ShapeType::RotatedBox;
            // The four corners as read take the place of the points that came with the box kind.
            shape.points = *points;
        }
        shape.visible = visible;
    } else {
        // The type is part of the reason, so the import counts each unknown type separately.
        return LineShapes::skip(
            QStringLiteral("shape(s) of type \"%1\", which has no kind here").arg(type));
    }
    return LineShapes::of(shape);
}

} // namespace

Result exportLabelme(const QList<ImageAnnotations> &images, const QString &folder)
{
    QDir().mkpath(folder);
    ReadDamage damage;
    const QList<ImageAnnotations> records = withAnnotationsRead(images, &damage);
    BatchWriter files(BatchWriter::Links::Replace, BatchWriter::NewFiles::InPlace);
    PerImageFiles perImage(files);
    // The documents (and the image headers they need) are made across the cores while
    // this thread writes them in list order.
    Parallel::mapInOrder(
        int(records.size()),
        [&records, &folder](int i) -> std::optional<QByteArray> {
            // No document is made for an image without shapes, so a file left from an earlier
            // export stays as it is.
            if (records[i].boxes.isEmpty())
                return std::nullopt;
            return labelmeDocument(records[i], folder);
        },
        [&records, &folder, &perImage](int i, const std::optional<QByteArray> &document) {
            const ImageAnnotations &record = records[i];
            // Images of one base name in different folders lead to the same file name; the image
            // path goes along so that such clashes can be reported. Only the last suffix is cut:
            // a.b.jpg gives a.b.json.
            if (document)
                perImage.add(folder + QLatin1Char('/')
                        + QFileInfo(record.imagePath).completeBaseName() + QStringLiteral(".json"),
                    record.imagePath, *document);
            return true;
        });
    Report report;
    report.written = commitCounted(files);
    report.summary = QStringLiteral("Exported %1 labelme file(s) to:\n%2")
                         .arg(QString::number(report.written), folder);
    // Built from the committed count first; the calls below then adjust this result for unwritten
    // files, clashes and damaged input.
    Result result = Result::fromReport(report, report.written);
    reportUnwritten(files, result);
    perImage.reportClashes(result);
    reportDamaged(damage, result);
    return result;
}

Result importLabelme(
    QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &folder)
{
    if (!canListFolder(folder))
        return cannotOpenFolder(folder);
    const QMap<QString, int> index = baseNameIndex(images);
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files);
    QMap<QString, int> leftOut;
    ToolFiles::Failures unchanged;
    LabelAdder adder(labels);
    int count = 0;
    for (const QString &fileName : names) {
        // Documents that match no image are passed over without being counted or named.
        const auto it = index.constFind(QFileInfo(fileName).completeBaseName());
        if (it == index.constEnd())
            continue;
        const QString path = QDir(folder).filePath(fileName);
        // Read as every import reads: a FIFO or an endless device never holds it.
        QString text;
        if (!readTextFile(path, &text)) {
            unchanged.add(path);
            continue;
        }
        // Text that is not valid JSON gives a null document, hence no shapes, and ends in the
        // unchanged list below like a document with an empty shapes array.
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        QList<BoxAnnotation> shapes;
        for (const QJsonValue &value :
            document.object().value(QStringLiteral("shapes")).toArray()) {
            const LineShapes read = labelmeShape(value.toObject());
            if (!read.skipped.isEmpty())
                ++leftOut[read.skipped];
            shapes += read.shapes;
        }
        if (shapes.isEmpty()) {
            unchanged.add(path);
            continue;
        }
        QList<BoxAnnotation> kept;
        for (BoxAnnotation &shape : shapes) {
            // The shape takes the label the adder returns; an empty one means it was not accepted,
            // and the shape is left out.
            shape.label = adder.add(shape.label);
            if (shape.label.isEmpty())
                ++leftOut[QStringLiteral(
                    "shape(s) whose label is empty or holds control characters")];
            else
                kept.append(shape);
        }
        if (kept.isEmpty()) {
            unchanged.add(path);
            continue;
        }
        // Reached only with at least one shape to keep, so a failed document never clears existing
        // annotations. The list itself is not resized, which keeps the positions in index valid
        // through the loop.
        images[it.value()].boxes = kept;
        images[it.value()].dirty = true;
        ++count;
    }
    return importResult(QStringLiteral("Imported labelme annotations for %1 image(s).").arg(count),
        count, leftOut, unchanged);
}

} // namespace ExportImport
