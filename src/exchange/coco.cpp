#include "exchange/coco.h"

#include "exchange/exchangecommon.h"
#include "exchange/indentedjson.h"
#include "model/parallel.h"
#include "model/atomicfile.h"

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

CocoImage cocoImage(const ImageAnnotations &stored, const QList<LabelDef> &labels)
{
    ImageAnnotations record = stored;
    ensureAnnotationsRead(record);
    CocoImage image {effectiveImageSize(record), {}};
    for (const BoxAnnotation &shape : std::as_const(record.boxes)) {
        if (const std::optional<QRect> rect = exportRect(shape))
            image.boxes.append({clampToImage(*rect, image.size), categoryId(labels, shape.label)});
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
    IndentedJson &json, const QList<ImageAnnotations> &images, const QList<QSize> &sizes)
{
    json.beginArray("images");
    for (int i = 0; i < images.size(); ++i) {
        json.beginObject();
        json.value("file_name", QFileInfo(images[i].imagePath).fileName());
        json.value("height", sizes[i].height());
        json.value("id", i + 1);
        json.value("width", sizes[i].width());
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

// A document that does not parse (including one nested too deeply or too large for the
// parser) reads as an empty object.
QJsonObject parseDocument(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    return document.object();
}

bool readDocumentFile(const QString &path, QJsonObject *root)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *root = parseDocument(file.readAll());
    return true;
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
    // The keys in QJsonObject's order, so that the document reads as QJsonDocument writes it.
    IndentedJson json;
    json.beginObject();
    json.beginArray("annotations");
    QList<QSize> sizes(images.size());
    int count = 0;
    // The annotation files and image headers are read across the cores while the
    // annotations are written in image order.
    Parallel::mapInOrder(
        int(images.size()), [&](int i) { return cocoImage(images[i], labels); },
        [&](int i, const CocoImage &image) {
            sizes[i] = image.size;
            writeAnnotations(json, image, i + 1, &count);
            return true;
        });
    json.endArray();
    writeCategories(json, labels);
    writeImages(json, images, sizes);
    json.beginObject("info");
    json.value("description", QStringLiteral("Vellumark"));
    json.value("version", QStringLiteral("1.0"));
    json.endObject();
    json.endObject();
    if (!AtomicFile::write(path, json.text()))
        return {false, QStringLiteral("Cannot write to ") + path, 0};
    return {true, QStringLiteral("Exported COCO JSON to:\n") + path, count};
}

int readCocoDocument(
    QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QJsonObject &root)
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
    return addImportedBoxes(images, boxes);
}

Result importCoco(QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &path)
{
    QJsonObject root;
    if (!readDocumentFile(path, &root))
        return {false, QStringLiteral("Cannot open ") + path, 0};
    const int count = readCocoDocument(images, labels, root);
    return {true, QStringLiteral("Imported %1 COCO annotation(s).").arg(count), count};
}

Result importCocoPerImage(
    QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &folder)
{
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files);
    int count = 0;
    for (const QString &fileName : files) {
        QJsonObject root;
        if (readDocumentFile(QDir(folder).filePath(fileName), &root))
            count += readCocoDocument(images, labels, root);
    }
    return {true, QStringLiteral("Imported %1 annotation(s) from per-image JSON files.").arg(count),
        count};
}

} // namespace ExportImport
