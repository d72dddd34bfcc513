#include "exchange/coco.h"

#include "exchange/exchangecommon.h"
#include "exchange/indentedjson.h"
#include "model/parallel.h"
#include "model/filelimits.h"
#include "model/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ExportImport {

namespace {

int categoryId(const QList<LabelDef> &labels, const QString &name)
{
    for (int i = 0; i < labels.size(); ++i) {
        if (labels[i].name == name)
            return i + 1;
    }
    return 1;
}

// What the document says of one image: its size and its shapes' boxes, clamped to it.
struct CocoImage
{
    QSize size;
    QList<QPair<QRect, int>> boxes; // with their category ids
};

// The size comes from the record as given, which reading its annotation file never changes.
CocoImage cocoImage(
    const ImageAnnotations &given, const ImageAnnotations &read, const QList<LabelDef> &labels)
{
    CocoImage image {effectiveImageSize(given), {}};
    for (const BoxAnnotation &shape : read.boxes) {
        const std::optional<QRect> rect = exportRect(shape);
        if (!rect)
            continue;
        const QRect r = clampToImage(*rect, image.size);
        // A shape with nothing inside the image would get a negative width or height, which
        // the COCO API turns into a negative area; it is left out, as in the YOLO export.
        if (r.width() < 0 || r.height() < 0)
            continue;
        image.boxes.append({r, categoryId(labels, shape.label)});
    }
    return image;
}

void writeAnnotations(IndentedJson &json, const CocoImage &image, int imageId, int *count)
{
    for (const auto &[r, category] : image.boxes) {
        json.beginObject();
        json.value("area", qint64(r.width()) * r.height());
        json.beginArray("bbox");
        for (const int v : {r.left(), r.top(), r.width(), r.height()})
            json.value(v);
        json.endArray();
        json.value("category_id", category);
        json.value("id", ++*count);
        json.value("image_id", imageId);
        json.value("iscrowd", 0);
        json.endObject();
    }
}

void writeCategories(IndentedJson &json, const QList<LabelDef> &labels)
{
    json.beginArray("categories");
    for (int i = 0; i < labels.size(); ++i) {
        json.beginObject();
        json.value("id", i + 1);
        json.value("name", labels[i].name);
        json.value("supercategory", QStringLiteral("none"));
        json.endObject();
    }
    json.endArray();
}

void writeImages(
    IndentedJson &json, const QList<ImageAnnotations> &images, const QList<CocoImage> &entries)
{
    json.beginArray("images");
    for (int i = 0; i < images.size(); ++i) {
        json.beginObject();
        json.value("file_name", QFileInfo(images[i].imagePath).fileName());
        json.value("height", entries[i].size.height());
        json.value("id", i + 1);
        json.value("width", entries[i].size.width());
        json.endObject();
    }
    json.endArray();
}

// The name after the last folder separator of either kind, so that a file_name holding
// folders, "..", or a path written on Windows only ever matches by its own base name.
QString cocoBaseName(const QString &fileName)
{
    const qsizetype slash
        = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    return QFileInfo(fileName.mid(slash + 1)).completeBaseName();
}

enum class DocumentRead { Read, NotOpened, NotParsed };

// The root object of the document at path. A file that does not parse as JSON (including
// one nested too deeply or too large for the parser) or whose top level is no object is
// NotParsed, with the reason in *error.
DocumentRead readDocumentFile(const QString &path, QJsonObject *root, QString *error)
{
    QByteArray bytes;
    const RegularFile::ReadResult read
        = RegularFile::readAll(path, FileLimits::kMaxImportFileBytes, &bytes);
    if (read != RegularFile::ReadResult::Read) {
        *error = readRefusal(read, path);
        return DocumentRead::NotOpened;
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError) {
        *error = parse.errorString();
        return DocumentRead::NotParsed;
    }
    if (!document.isObject()) {
        *error = QStringLiteral("the top level is not a JSON object");
        return DocumentRead::NotParsed;
    }
    *root = document.object();
    return DocumentRead::Read;
}

std::optional<QRect> cocoRect(const QJsonValue &bbox)
{
    const QJsonArray values = bbox.toArray();
    if (values.size() < 4)
        return std::nullopt;
    return QRect(truncToInt(values[0].toDouble()), truncToInt(values[1].toDouble()),
        truncToInt(values[2].toDouble()), truncToInt(values[3].toDouble()));
}

} // namespace

Result exportCoco(
    const QList<ImageAnnotations> &images, const QList<LabelDef> &labels, const QString &path)
{
    ReadDamage damage;
    const QList<ImageAnnotations> records = withAnnotationsRead(images, &damage);
    const QList<LabelDef> categories = withShapeLabels(labels, records);
    const QList<CocoImage> entries = Parallel::mapIndices<CocoImage>(
        int(records.size()), [&](int i) { return cocoImage(images[i], records[i], categories); });
    // The keys in QJsonObject's order, so that the document reads as QJsonDocument writes it.
    IndentedJson json;
    json.beginObject();
    json.beginArray("annotations");
    int count = 0;
    for (int i = 0; i < entries.size(); ++i)
        writeAnnotations(json, entries[i], i + 1, &count);
    json.endArray();
    writeCategories(json, categories);
    writeImages(json, images, entries);
    json.beginObject("info");
    json.value("description", QStringLiteral("Vellumark"));
    json.value("version", QStringLiteral("1.0"));
    json.endObject();
    json.endObject();
    if (!writeOutputFile(path, json.text()))
        return {false, QStringLiteral("Cannot write to ") + path, 0};
    Report report;
    report.summary = QStringLiteral("Exported COCO JSON to:\n") + path;
    report.written = 1;
    countShapesWithoutBox(records, report);
    Result result = Result::fromReport(report, count);
    reportDamaged(damage, result);
    return result;
}

int readCocoDocument(QList<ImageAnnotations> &images, QList<LabelDef> &labels,
    const QJsonObject &root, ImportRefusals *refused)
{
    const QMap<QString, int> index = baseNameIndex(images);
    QHash<qint64, QString> categories;
    for (const QJsonValue &value : root.value(QStringLiteral("categories")).toArray()) {
        const QJsonObject category = value.toObject();
        const QString name = category.value(QStringLiteral("name")).toString();
        categories.insert(category.value(QStringLiteral("id")).toInteger(), name);
        ensureLabel(labels, name);
    }
    QHash<qint64, int> imageIds;
    for (const QJsonValue &value : root.value(QStringLiteral("images")).toArray()) {
        const QJsonObject image = value.toObject();
        const auto it
            = index.constFind(cocoBaseName(image.value(QStringLiteral("file_name")).toString()));
        if (it != index.constEnd())
            imageIds.insert(image.value(QStringLiteral("id")).toInteger(), it.value());
    }
    QList<ImportedBox> boxes;
    for (const QJsonValue &value : root.value(QStringLiteral("annotations")).toArray()) {
        const QJsonObject annotation = value.toObject();
        const auto image
            = imageIds.constFind(annotation.value(QStringLiteral("image_id")).toInteger());
        if (image == imageIds.constEnd())
            continue;
        const QString label = categories.value(
            annotation.value(QStringLiteral("category_id")).toInteger(), QStringLiteral("object"));
        const std::optional<QRect> rect = cocoRect(annotation.value(QStringLiteral("bbox")));
        if (rect)
            boxes.append({image.value(), *rect, label});
    }
    return addImportedBoxes(images, boxes, refused);
}

Result importCoco(QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &path)
{
    QJsonObject root;
    QString error;
    switch (readDocumentFile(path, &root, &error)) {
    case DocumentRead::NotOpened:
        return {false, error, 0};
    case DocumentRead::NotParsed:
        return {false, QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + error, 0};
    case DocumentRead::Read:
        break;
    }
    ImportRefusals refused;
    const int count = readCocoDocument(images, labels, root, &refused);
    return refused.appliedTo(
        {true, QStringLiteral("Imported %1 COCO annotation(s).").arg(count), count});
}

Result importCocoPerImage(
    QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &folder)
{
    if (!canListFolder(folder))
        return cannotOpenFolder(folder);
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files);
    int count = 0;
    int unread = 0;
    ImportRefusals refused;
    for (const QString &fileName : files) {
        QJsonObject root;
        QString error;
        if (readDocumentFile(QDir(folder).filePath(fileName), &root, &error) == DocumentRead::Read)
            count += readCocoDocument(images, labels, root, &refused);
        else
            ++unread;
    }
    const QString skipped
        = unread == 0 ? QString() : QStringLiteral(" (%1 file(s) could not be read)").arg(unread);
    return refused.appliedTo({true,
        QStringLiteral("Imported %1 annotation(s) from per-image JSON files%2.")
            .arg(QString::number(count), skipped),
        count});
}

} // namespace ExportImport
