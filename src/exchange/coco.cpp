#include "exchange/coco.h"

#include "exchange/exchangecommon.h"
#include "exchange/indentedjson.h"
#include "exchange/keypointgrouping.h"
#include "model/parallel.h"
#include "model/atomicfile.h"
#include "model/shapekinds.h"
#include "model/filelimits.h"
#include "model/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace ExportImport {

namespace {

// The category id of each label in list order: a label that came from a COCO file keeps its
// id (the first label with an id keeps it), the others take the smallest ids no label keeps.
QList<qint64> categoryIds(const QList<LabelDef> &labels)
{
    QList<qint64> ids(labels.size(), 0);
    QSet<qint64> kept;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (labels[i].categoryId > 0 && !kept.contains(labels[i].categoryId)) {
            ids[i] = labels[i].categoryId;
            kept.insert(ids[i]);
        }
    }
    qint64 next = 1;
    for (qint64 &id : ids) {
        if (id != 0)
            continue;
        while (kept.contains(next))
            ++next;
        id = next++;
    }
    return ids;
}

struct CocoAnnotation
{
    QRect box;
    QList<QPointF> outline;
    double area = 0;
    qint64 category = 0;
    bool isBox = false;
    bool difficult = false;
    bool occluded = false;
    bool truncated = false;
    // The keypoints by name, for a box whose category has keypoint names.
    QMap<QString, BoxAnnotation> keypoints;
};

// What the document says of one image: its size and its shapes, clamped to it.
struct CocoImage
{
    QSize size;
    QList<CocoAnnotation> annotations;
    int degenerate = 0;
};

QPointF heldToImage(const QPointF &p, const QSize &size)
{
    return QPointF(std::clamp(p.x(), 0.0, double(size.width())),
        std::clamp(p.y(), 0.0, double(size.height())));
}

// The shape's own area inside the image: its clamped outline's, or for an ellipse wholly
// inside, the exact one.
double cocoArea(const BoxAnnotation &shape, const QRect &clamped, const QRect &extent,
    const QList<QPointF> &outline)
{
    if (shape.type == ShapeType::BBox)
        return double(clamped.width()) * clamped.height();
    if (shape.type == ShapeType::Ellipse && clamped == extent && shape.points.size() >= 2)
        return kPi * std::abs(shape.points[1].x() * shape.points[1].y());
    return std::abs(outlineArea(outline));
}

// The size comes from the record as given, which reading its annotation file never changes.
CocoImage cocoImage(const ImageAnnotations &given, const ImageAnnotations &read,
    const QHash<QString, qint64> &categoryOf,
    const KeypointGrouping::ClassKeypoints &classKeypoints)
{
    CocoImage image {effectiveImageSize(given), {}, 0};
    // Shape index -> its annotation, for the boxes the keypoints join.
    QHash<int, int> annotationOf;
    for (int index = 0; index < read.boxes.size(); ++index) {
        const BoxAnnotation &shape = read.boxes[index];
        const std::optional<QRect> rect = exportRect(shape);
        if (!rect)
            continue;
        const QRect r = clampToImage(*rect, image.size);
        // A shape with nothing inside the image, or thinner than a pixel, gets an area of 0
        // that the COCO tools refuse; it is left out and counted.
        if (r.width() <= 0 || r.height() <= 0) {
            ++image.degenerate;
            continue;
        }
        CocoAnnotation annotation;
        annotation.box = r;
        annotation.category = categoryOf.value(shape.label, categoryOf.value(QString(), 1));
        if (shape.type == ShapeType::BBox) {
            annotation.outline
                = {QPointF(r.left(), r.top()), QPointF(r.left() + r.width(), r.top()),
                    QPointF(r.left() + r.width(), r.top() + r.height()),
                    QPointF(r.left(), r.top() + r.height())};
        } else {
            for (const QPointF &p : shapeOutline(shape))
                annotation.outline.append(heldToImage(p, image.size));
        }
        annotation.area = cocoArea(shape, r, *rect, annotation.outline);
        annotation.isBox = shape.type == ShapeType::BBox;
        annotation.difficult = shape.difficult;
        annotation.occluded = shape.occluded;
        annotation.truncated = shape.truncated;
        if (annotation.isBox)
            annotationOf.insert(index, int(image.annotations.size()));
        image.annotations.append(annotation);
    }
    // Each keypoint joins the box the grouping gives it, as in the pose export.
    const KeypointGrouping grouping(read.boxes, classKeypoints);
    for (int index = 0; index < read.boxes.size(); ++index) {
        const BoxAnnotation &shape = read.boxes[index];
        if (shape.type != ShapeType::KeyPoint || shape.points.isEmpty())
            continue;
        const auto annotation = annotationOf.constFind(grouping.boxOf(index));
        // COCO keeps keypoints only with a box: the others stay counted as without one.
        if (annotation == annotationOf.constEnd())
            continue;
        BoxAnnotation point = shape;
        point.points[0] = heldToImage(point.points[0], image.size);
        image.annotations[*annotation].keypoints.insert(shape.label, point);
    }
    return image;
}

// The keypoint names of each category, in slot order: its label's template, or the names
// found in its boxes.
QMap<qint64, QStringList> keypointNames(const KeypointGrouping::ClassKeypoints &classKeypoints,
    const QHash<QString, qint64> &categoryOf)
{
    QMap<qint64, QStringList> names;
    for (auto it = classKeypoints.cbegin(); it != classKeypoints.cend(); ++it) {
        const auto id = categoryOf.constFind(it.key());
        if (id != categoryOf.constEnd() && !names.contains(*id))
            names.insert(*id, it.value());
    }
    return names;
}

void writeAnnotations(IndentedJson &json, const CocoImage &image, int imageId,
    const QMap<qint64, QStringList> &keypointsOf, int *count)
{
    for (const CocoAnnotation &annotation : image.annotations) {
        const QRect &r = annotation.box;
        const auto names = keypointsOf.constFind(annotation.category);
        const bool withKeypoints = annotation.isBox && names != keypointsOf.constEnd();
        json.beginObject();
        json.real("area", annotation.area);
        // Only for flagged shapes, so that files of unflagged ones stay as they were.
        if (annotation.difficult || annotation.occluded || annotation.truncated) {
            json.beginObject("attributes");
            json.boolean("difficult", annotation.difficult);
            json.boolean("occluded", annotation.occluded);
            json.boolean("truncated", annotation.truncated);
            json.endObject();
        }
        json.beginArray("bbox");
        for (const int v : {r.left(), r.top(), r.width(), r.height()})
            json.value(v);
        json.endArray();
        json.value("category_id", annotation.category);
        json.value("id", ++*count);
        json.value("image_id", imageId);
        json.value("iscrowd", 0);
        if (withKeypoints) {
            int visible = 0;
            json.beginArray("keypoints");
            for (const QString &name : *names) {
                const auto point = annotation.keypoints.constFind(name);
                if (point == annotation.keypoints.constEnd()) {
                    for (int k = 0; k < 3; ++k)
                        json.value(0);
                    continue;
                }
                json.real(point->points[0].x());
                json.real(point->points[0].y());
                json.value(point->visible ? 2 : 1);
                ++visible;
            }
            json.endArray();
            json.value("num_keypoints", visible);
        }
        json.beginArray("segmentation");
        json.beginArray();
        for (const QPointF &p : annotation.outline) {
            json.real(p.x());
            json.real(p.y());
        }
        json.endArray();
        json.endArray();
        json.endObject();
    }
}

void writeCategories(IndentedJson &json, const QList<LabelDef> &labels, const QList<qint64> &ids,
    const QMap<qint64, QStringList> &keypointsOf)
{
    json.beginArray("categories");
    for (qsizetype i = 0; i < labels.size(); ++i) {
        json.beginObject();
        json.value("id", ids[i]);
        const auto names = keypointsOf.constFind(ids[i]);
        if (names != keypointsOf.constEnd()) {
            json.beginArray("keypoints");
            for (const QString &name : *names)
                json.value(nullptr, name);
            json.endArray();
        }
        json.value("name", labels[i].name);
        json.value("supercategory", QStringLiteral("none"));
        json.endObject();
    }
    json.endArray();
}

// Writes count parts of json's innermost array across the cores, part i by write on a writer
// of its own that is expected to take about reserve(i) bytes, and adds them in order.
template<typename Write, typename Reserve>
void appendInParallel(IndentedJson &json, int count, const Reserve &reserve, const Write &write)
{
    const QList<QByteArray> parts = Parallel::mapIndices<QByteArray>(count, [&](int i) {
        IndentedJson part = json.valuesWriter(reserve(i));
        write(part, i);
        return part.text();
    });
    for (const QByteArray &part : parts)
        json.appendValues(part);
}

void writeImages(
    IndentedJson &json, const QList<ImageAnnotations> &images, const QList<CocoImage> &entries)
{
    json.beginArray("images");
    // In runs of images, each written on a thread of its own.
    constexpr int kRun = 512;
    appendInParallel(
        json, int((images.size() + kRun - 1) / kRun), [](int) { return 96 * kRun; },
        [&images, &entries](IndentedJson &part, int run) {
            for (int i = run * kRun; i < std::min(int(images.size()), (run + 1) * kRun); ++i) {
                part.beginObject();
                part.value("file_name", QFileInfo(images[i].imagePath).fileName());
                part.value("height", entries[i].size.height());
                part.value("id", i + 1);
                part.value("width", entries[i].size.width());
                part.endObject();
            }
        });
    json.endArray();
}

// The name after the last folder separator of either kind, so that a file_name holding
// folders, "..", or a path written on Windows only ever matches by its own base name.
QString cocoBaseName(const QString &fileName)
{
    // lastIndexOf gives -1 when a separator is absent, so the larger value is the last separator
    // of either kind, and with none at all mid(0) keeps the whole name. Only the last suffix is
    // cut: "set\a.b.jpg" becomes "a.b".
    const qsizetype slash
        = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    return QFileInfo(fileName.mid(slash + 1)).completeBaseName();
}

// The two failures are kept apart because importCoco words them differently; *error is set only
// for NotParsed.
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

// Values by id as the document gives it, so that 5 and 5.0 match and "5" does not; an id
// that is missing or of another type matches nothing. The first value of an id stays.
template<typename T> class CocoIds
{
public:
    // Whether value was added.
    bool insert(const QJsonValue &id, const T &value)
    {
        if (id.isDouble())
            return tryInsert(m_numbers, number(id), value);
        if (id.isString())
            return tryInsert(m_strings, id.toString(), value);
        return false;
    }
    const T *find(const QJsonValue &id) const
    {
        if (id.isDouble()) {
            const auto it = m_numbers.constFind(number(id));
            return it == m_numbers.constEnd() ? nullptr : &it.value();
        }
        if (id.isString()) {
            const auto it = m_strings.constFind(id.toString());
            return it == m_strings.constEnd() ? nullptr : &it.value();
        }
        return nullptr;
    }

private:
    // -0 and 0 are one id.
    static double number(const QJsonValue &id) { return id.toDouble() + 0.0; }
    template<typename Key>
    static bool tryInsert(QHash<Key, T> &hash, const Key &key, const T &value)
    {
        if (hash.contains(key))
            return false;
        hash.insert(key, value);
        return true;
    }

    QHash<double, T> m_numbers;
    QHash<QString, T> m_strings;
};

// The four numbers of bbox with each edge (x, y, x + w, y + h) rounded on its own.
std::optional<QRect> cocoRect(const QJsonValue &bbox)
{
    const QJsonArray values = bbox.toArray();
    if (values.size() < 4)
        return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        if (!values[i].isDouble() || !std::isfinite(values[i].toDouble()))
            return std::nullopt;
        v[i] = values[i].toDouble();
    }
    const int left = roundToInt(v[0]), top = roundToInt(v[1]);
    return QRect(left, top, roundToInt(v[0] + v[2]) - left, roundToInt(v[1] + v[3]) - top);
}

// The polygons of a segmentation given as lists of x, y numbers; none for a run-length mask.
QList<QList<QPointF>> cocoPolygons(const QJsonValue &segmentation)
{
    QList<QList<QPointF>> polygons;
    for (const QJsonValue &value : segmentation.toArray()) {
        const QJsonArray numbers = value.toArray();
        QList<QPointF> points;
        for (qsizetype i = 0; i + 1 < numbers.size(); i += 2) {
            const double x = numbers[i].toDouble(qQNaN()), y = numbers[i + 1].toDouble(qQNaN());
            if (std::isfinite(x) && std::isfinite(y))
                points.append(QPointF(x, y));
        }
        if (points.size() >= 3)
            polygons.append(points);
    }
    return polygons;
}

struct CocoCategory
{
    QString name;
    QStringList keypoints;
};

// A name for every category: one that is missing, blank or no text is called after its id,
// so that no box goes without a label.
QString categoryName(const QJsonObject &category)
{
    const QJsonValue name = category.value(QStringLiteral("name"));
    QString text = name.isString() ? name.toString().trimmed()
        : name.isDouble()          ? QString::number(name.toDouble(), 'g', 17)
                                   : QString();
    if (!text.isEmpty())
        return text;
    const QJsonValue id = category.value(QStringLiteral("id"));
    return QStringLiteral("category_")
        + (id.isString() ? id.toString() : QString::number(id.toDouble(), 'g', 17));
}

// What COCO tools store besides the geometry: the "attributes" object CVAT writes holds
// occluded (and, from other tools, truncated and difficult) as booleans or 0/1.
void applyAttributes(BoxAnnotation &shape, const QJsonObject &attributes)
{
    const auto flagOf = [&attributes](const char *key, bool *flag) {
        const QJsonValue value = attributes.value(QLatin1String(key));
        if (value.isBool())
            *flag = value.toBool();
        else if (value.isDouble())
            *flag = value.toDouble() != 0;
    };
    flagOf("difficult", &shape.difficult);
    flagOf("occluded", &shape.occluded);
    flagOf("truncated", &shape.truncated);
}

QString crowdReason()
{
    return QStringLiteral("crowd region(s)");
}
QString missingReason()
{
    return QStringLiteral("annotation(s) whose image or category is missing");
}
QString noShapeReason()
{
    return QStringLiteral("annotation(s) without a readable box or polygon");
}

// The shapes of one annotation: its polygons (a rectangle as a box or rotated box), or else
// its box; a box as well when it has keypoints, which follow it.
QList<BoxAnnotation> annotationShapes(const QJsonObject &annotation, const CocoCategory &category)
{
    QList<BoxAnnotation> shapes;
    const std::optional<QRect> rect = cocoRect(annotation.value(QStringLiteral("bbox")));
    for (const QList<QPointF> &polygon :
        cocoPolygons(annotation.value(QStringLiteral("segmentation")))) {
        BoxAnnotation shape = quadShape(polygon, category.name, false);
        // An outline that is the annotation's own box is that box.
        if (shape.type == ShapeType::BBox && rect && shape.pixelRect() == *rect)
            shape = BoxAnnotation::fromPixelRect(*rect, category.name);
        shapes.append(shape);
    }
    const QJsonArray keypoints = annotation.value(QStringLiteral("keypoints")).toArray();
    const bool anyBox = std::any_of(shapes.cbegin(), shapes.cend(),
        [](const BoxAnnotation &shape) { return shape.type == ShapeType::BBox; });
    if (rect && (shapes.isEmpty() || (!keypoints.isEmpty() && !anyBox)))
        shapes.prepend(BoxAnnotation::fromPixelRect(*rect, category.name));
    if (shapes.isEmpty())
        return shapes;
    for (qsizetype k = 0; k + 2 < keypoints.size(); k += 3) {
        const double x = keypoints[k].toDouble(qQNaN()), y = keypoints[k + 1].toDouble(qQNaN());
        const int v = keypoints[k + 2].toInt();
        if (v <= 0 || !std::isfinite(x) || !std::isfinite(y))
            continue;
        const int slot = int(k / 3);
        BoxAnnotation point;
        point.type = ShapeType::KeyPoint;
        point.label = slot < category.keypoints.size() && !category.keypoints[slot].isEmpty()
            ? category.keypoints[slot]
            : QStringLiteral("kpt_%1").arg(slot);
        point.points = {QPointF(x, y)};
        point.visible = v >= 2;
        shapes.append(point);
    }
    for (BoxAnnotation &shape : shapes)
        applyAttributes(shape, annotation.value(QStringLiteral("attributes")).toObject());
    return shapes;
}

} // namespace

Result exportCoco(
    const QList<ImageAnnotations> &images, const QList<LabelDef> &labels, const QString &path)
{
    ReadDamage damage;
    const QList<ImageAnnotations> records = withAnnotationsRead(images, &damage);
    const QList<LabelDef> categories = withShapeLabels(labels, records);
    const QList<qint64> ids = categoryIds(categories);
    // A shape's label names its category; the first label of a name wins, and a shape
    // without a label takes the first category.
    QHash<QString, qint64> categoryOf;
    for (qsizetype i = categories.size() - 1; i >= 0; --i)
        categoryOf.insert(categories[i].name, ids[i]);
    if (!categoryOf.contains(QString()))
        categoryOf.insert(QString(), ids.value(0, 1));
    const KeypointGrouping::ClassKeypoints classKeypoints
        = KeypointGrouping::classKeypoints(records, categories);
    const QList<CocoImage> entries = Parallel::mapIndices<CocoImage>(int(records.size()),
        [&](int i) { return cocoImage(images[i], records[i], categoryOf, classKeypoints); });
    const QMap<qint64, QStringList> keypointsOf = keypointNames(classKeypoints, categoryOf);
    // The keys in QJsonObject's order, so that the document reads as QJsonDocument writes it.
    IndentedJson json;
    json.beginObject();
    json.beginArray("annotations");
    // Annotation ids run on across the images; each image's text is written on its own
    // thread from the id it starts at.
    QList<int> firstIds(entries.size());
    int count = 0;
    int degenerate = 0;
    int keypointsHeld = 0;
    for (int i = 0; i < entries.size(); ++i) {
        firstIds[i] = count;
        count += int(entries[i].annotations.size());
        degenerate += entries[i].degenerate;
        for (const CocoAnnotation &annotation : entries[i].annotations)
            keypointsHeld += int(annotation.keypoints.size());
    }
    appendInParallel(
        json, int(entries.size()),
        // About 600 bytes an annotation, so that a part seldom grows more than once.
        [&entries](int i) { return 640 * entries[i].annotations.size(); },
        [&entries, &firstIds, &keypointsOf](IndentedJson &part, int i) {
            int id = firstIds[i];
            writeAnnotations(part, entries[i], i + 1, keypointsOf, &id);
        });
    json.endArray();
    writeCategories(json, categories, ids, keypointsOf);
    writeImages(json, images, entries);
    json.beginObject("info");
    json.value("description", QStringLiteral("Vellumark"));
    json.value("version", QStringLiteral("1.0"));
    json.endObject();
    json.endObject();
    if (!writeOutputFile(path, json.pieces()))
        return {false, QStringLiteral("Cannot write to ") + path, 0};
    Report report;
    report.summary = QStringLiteral("Exported COCO JSON to:\n") + path;
    report.written = 1;
    // The keypoints written with their boxes are not left out.
    countShapesWithoutBox(records, report);
    if (keypointsHeld > 0 && (report.shapesLeftOut[noBoxReason()] -= keypointsHeld) <= 0)
        report.shapesLeftOut.remove(noBoxReason());
    if (degenerate > 0)
        report.shapesLeftOut.insert(degenerateReason(), degenerate);
    Result result = Result::fromReport(report, count);
    reportDamaged(damage, result);
    return result;
}

int readCocoDocument(QList<ImageAnnotations> &images, QList<LabelDef> &labels,
    const QJsonObject &root, QMap<QString, int> *leftOut, ImportRefusals *refused)
{
    const QMap<QString, int> index = baseNameIndex(images);
    CocoIds<CocoCategory> categories;
    // Sets, so that a file of many categories takes linear time.
    LabelAdder adder(labels);
    QSet<qint64> takenIds;
    for (const LabelDef &label : std::as_const(labels)) {
        if (label.categoryId > 0)
            takenIds.insert(label.categoryId);
    }
    for (const QJsonValue &value : root.value(QStringLiteral("categories")).toArray()) {
        const QJsonObject category = value.toObject();
        CocoCategory entry {categoryName(category), {}};
        for (const QJsonValue &name : category.value(QStringLiteral("keypoints")).toArray())
            entry.keypoints.append(name.toString());
        if (!categories.insert(category.value(QStringLiteral("id")), entry))
            continue;
        // The label keeps the category's id for the next export, unless it has one or
        // another label holds it.
        const int position = adder.indexOf(adder.add(entry.name));
        const qint64 id = category.value(QStringLiteral("id")).toInteger();
        if (position >= 0 && labels[position].categoryId == 0 && id > 0 && !takenIds.contains(id)
            && category.value(QStringLiteral("id")).isDouble()) {
            labels[position].categoryId = id;
            takenIds.insert(id);
        }
    }
    // The document's images by id; -1 for one that is not in the dataset.
    CocoIds<int> imageIds;
    for (const QJsonValue &value : root.value(QStringLiteral("images")).toArray()) {
        const QJsonObject image = value.toObject();
        const auto it
            = index.constFind(cocoBaseName(image.value(QStringLiteral("file_name")).toString()));
        imageIds.insert(
            image.value(QStringLiteral("id")), it != index.constEnd() ? it.value() : -1);
    }
    QMap<QString, int> skipped;
    QList<ImportedShape> shapes;
    for (const QJsonValue &value : root.value(QStringLiteral("annotations")).toArray()) {
        const QJsonObject annotation = value.toObject();
        const int *image = imageIds.find(annotation.value(QStringLiteral("image_id")));
        const CocoCategory *category
            = categories.find(annotation.value(QStringLiteral("category_id")));
        if (!image || !category) {
            ++skipped[missingReason()];
            continue;
        }
        // Annotations of images of another folder are no loss of this one's.
        if (*image < 0)
            continue;
        if (annotation.value(QStringLiteral("iscrowd")).toInt() == 1) {
            ++skipped[crowdReason()];
            continue;
        }
        const QList<BoxAnnotation> found = annotationShapes(annotation, *category);
        if (found.isEmpty())
            ++skipped[noShapeReason()];
        for (const BoxAnnotation &shape : found) {
            adder.add(shape.label);
            shapes.append({*image, shape});
        }
    }
    if (leftOut) {
        for (auto it = skipped.cbegin(); it != skipped.cend(); ++it)
            (*leftOut)[it.key()] += it.value();
    }
    return addImportedShapes(images, shapes, refused);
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
    QMap<QString, int> leftOut;
    ImportRefusals refused;
    const int count = readCocoDocument(images, labels, root, &leftOut, &refused);
    return refused.appliedTo(
        importResult(QStringLiteral("Imported %1 COCO annotation(s).").arg(count), count, leftOut));
}

Result importCocoPerImage(
    QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &folder)
{
    if (!canListFolder(folder))
        return cannotOpenFolder(folder);
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files);
    int count = 0;
    int unread = 0;
    QMap<QString, int> leftOut;
    ImportRefusals refused;
    for (const QString &fileName : files) {
        QJsonObject root;
        QString error;
        if (readDocumentFile(QDir(folder).filePath(fileName), &root, &error) == DocumentRead::Read)
            count += readCocoDocument(images, labels, root, &leftOut, &refused);
        else
            ++unread;
    }
    const QString skipped
        = unread == 0 ? QString() : QStringLiteral(" (%1 file(s) could not be read)").arg(unread);
    return refused.appliedTo(
        importResult(QStringLiteral("Imported %1 annotation(s) from per-image JSON files%2.")
                         .arg(QString::number(count), skipped),
            count, leftOut));
}

} // namespace ExportImport
