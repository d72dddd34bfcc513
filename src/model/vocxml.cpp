#include "model/vocxml.h"

#include "model/atomicfile.h"
#include "model/decimaltext.h"
#include "model/filelimits.h"
#include "model/imageannotations.h"
#include "model/labelscan.h"
#include "model/regularfile.h"
#include "model/utf8prefixdevice.h"
#include "model/vocextras.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// One numeric child of a geometry element: which point and coordinate it holds, and what the
// file adds to the value (a bndbox stores the last column and row, the model the one past).
struct Field
{
    const char *name;
    int point;
    bool isY;
    double fileOffset;
};

const Field kBoxFields[] = {{"xmin", 0, false, 0.0}, {"ymin", 0, true, 0.0},
    {"xmax", 1, false, -1.0}, {"ymax", 1, true, -1.0}};
const Field kLineFields[]
    = {{"x1", 0, false, 0.0}, {"y1", 0, true, 0.0}, {"x2", 1, false, 0.0}, {"y2", 1, true, 0.0}};
const Field kKeyPointFields[] = {{"x", 0, false, 0.0}, {"y", 0, true, 0.0}};
const Field kEllipseFields[]
    = {{"cx", 0, false, 0.0}, {"cy", 0, true, 0.0}, {"rx", 1, false, 0.0}, {"ry", 1, true, 0.0}};

// What the geometry element of a kind holds.
struct Geometry
{
    const Field *fields = nullptr;
    int fieldCount = 0;
    int pointCount = -1; // the point list is resized to this on opening; -1 keeps it
    bool hasPts = false;
    bool hasAngle = false;
    bool hasVisible = false;
};

template<int N> Geometry fixedGeometry(const Field (&fields)[N], int pointCount)
{
    Geometry g;
    g.fields = fields;
    g.fieldCount = N;
    g.pointCount = pointCount;
    return g;
}

Geometry geometryOf(ShapeType type)
{
    Geometry g;
    switch (type) {
    case ShapeType::BBox:
        return fixedGeometry(kBoxFields, 2);
    case ShapeType::Polygon:
    case ShapeType::Cuboid:
        g.hasPts = true;
        return g;
    case ShapeType::RotatedBox:
        g.hasPts = true;
        g.hasAngle = true;
        return g;
    case ShapeType::Line:
        return fixedGeometry(kLineFields, 2);
    case ShapeType::KeyPoint:
        g = fixedGeometry(kKeyPointFields, 1);
        g.hasVisible = true;
        return g;
    case ShapeType::Ellipse:
        g = fixedGeometry(kEllipseFields, 2);
        g.hasAngle = true;
        return g;
    }
    return g;
}

// Kinds outside the enumeration are stored as boxes, matching their type name.
ShapeType normalised(ShapeType type)
{
    return shapeTypeFromName(shapeTypeName(type));
}

// ---- writing ----

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
        || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Text without the characters XML 1.0 cannot carry (most control characters, unpaired
// surrogates). Qt's writer would otherwise emit a broken element, and the reader would then
// lose every shape from that point on.
QString xmlText(const QString &text)
{
    const QList<uint> codes = text.toUcs4();
    if (std::all_of(codes.cbegin(), codes.cend(), isXmlChar))
        return text;
    QString clean;
    for (const uint c : codes) {
        if (isXmlChar(c))
            clean += QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
    }
    return clean;
}

QString twoDecimals(double v)
{
    return QString::number(v, 'f', 2);
}

// The coordinate texts of a shape whose geometry is still the one read; null otherwise.
const VocExtras *geometryAsRead(const BoxAnnotation &box, ShapeType type)
{
    const VocExtras *g = box.voc.get();
    if (!g || g->geometryType != type || g->points != box.points || g->angle != box.angle)
        return nullptr;
    return g;
}

// Coordinate text number index as read, or the program's own.
QString coordinate(const VocExtras *asRead, qsizetype index, const QString &own)
{
    if (asRead && index < asRead->coordinates.size() && !asRead->coordinates[index].isNull())
        return asRead->coordinates[index];
    return own;
}

QString angleText(const VocExtras *asRead, double angle)
{
    if (asRead && !asRead->angleText.isNull())
        return asRead->angleText;
    return QString::number(angle, 'f', 4);
}

void writePoints(QXmlStreamWriter &w, const QList<QPointF> &points, const VocExtras *asRead)
{
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF &p = points[i];
        w.writeStartElement(QStringLiteral("pt"));
        w.writeTextElement(QStringLiteral("x"), coordinate(asRead, 2 * i, twoDecimals(p.x())));
        w.writeTextElement(QStringLiteral("y"), coordinate(asRead, 2 * i + 1, twoDecimals(p.y())));
        w.writeEndElement();
    }
}

void writeFields(
    QXmlStreamWriter &w, const Geometry &g, const QList<QPointF> &points, const VocExtras *asRead)
{
    for (int i = 0; i < g.fieldCount; ++i) {
        const Field &f = g.fields[i];
        const QPointF &p = points.at(f.point);
        w.writeTextElement(
            QLatin1String(f.name), coordinate(asRead, i, twoDecimals(f.isY ? p.y() : p.x())));
    }
}

// r in the file's notation: the last column and row inside. minSize keeps the extent of a
// keypoint or a flat line one pixel wide, which readers that compute xmax - xmin need.
void writeBox(QXmlStreamWriter &w, const QRect &r, const VocExtras *asRead, int minSize = 0)
{
    const int right = r.left() + std::max(r.width(), minSize) - 1;
    const int bottom = r.top() + std::max(r.height(), minSize) - 1;
    w.writeStartElement(QStringLiteral("bndbox"));
    w.writeTextElement(QStringLiteral("xmin"), coordinate(asRead, 0, QString::number(r.left())));
    w.writeTextElement(QStringLiteral("ymin"), coordinate(asRead, 1, QString::number(r.top())));
    w.writeTextElement(QStringLiteral("xmax"), coordinate(asRead, 2, QString::number(right)));
    w.writeTextElement(QStringLiteral("ymax"), coordinate(asRead, 3, QString::number(bottom)));
    w.writeEndElement();
}

void writeGeometry(QXmlStreamWriter &w, const BoxAnnotation &box, ShapeType type)
{
    const Geometry g = geometryOf(type);
    const VocExtras *asRead = geometryAsRead(box, type);
    if (type == ShapeType::BBox) {
        writeBox(w, box.pixelRect(), asRead);
        return;
    }
    // Fixed-point kinds need all their points; without them the object carries no geometry.
    if (box.points.size() < g.pointCount)
        return;
    w.writeStartElement(shapeTypeName(type));
    if (g.hasPts && g.hasAngle)
        w.writeTextElement(QStringLiteral("angle"), angleText(asRead, box.angle));
    writeFields(w, g, box.points, asRead);
    if (g.hasVisible)
        w.writeTextElement(
            QStringLiteral("visible"), box.visible ? QStringLiteral("1") : QStringLiteral("0"));
    if (g.hasPts)
        writePoints(w, box.points, asRead);
    else if (g.hasAngle)
        w.writeTextElement(QStringLiteral("angle"), angleText(asRead, box.angle));
    w.writeEndElement();
    // Readers that know only boxes need one in every object; this reader takes the kind's own
    // element first.
    if (!box.points.isEmpty())
        writeBox(w, box.extentRect(), nullptr, 1);
}

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

void writeObject(QXmlStreamWriter &w, const BoxAnnotation &box)
{
    const ShapeType type = normalised(box.type);
    const VocExtras *extras = box.voc.get();
    w.writeStartElement(QStringLiteral("object"));
    VocFragments::writeAttributes(w, extras);
    w.writeTextElement(QStringLiteral("name"), xmlText(box.label));
    w.writeTextElement(QStringLiteral("type"), shapeTypeName(type));
    w.writeTextElement(QStringLiteral("pose"),
        VocFragments::textOr(extras, QLatin1String("pose"), QStringLiteral("Unspecified")));
    w.writeTextElement(QStringLiteral("truncated"), flag(box.truncated));
    w.writeTextElement(QStringLiteral("difficult"), flag(box.difficult));
    if (box.occluded || (extras && extras->occludedElement))
        w.writeTextElement(QStringLiteral("occluded"), flag(box.occluded));
    if (box.locked)
        w.writeTextElement(QStringLiteral("vellumark_locked"), flag(true));
    writeGeometry(w, box, type);
    VocFragments::writeElements(w, extras, QLatin1String(), false);
    w.writeEndElement();
}

void writeHeader(QXmlStreamWriter &w, const ImageAnnotations &record, const QString &folderName)
{
    const VocExtras *extras = record.voc.get();
    w.writeTextElement(QStringLiteral("folder"),
        xmlText(VocFragments::textOr(extras, QLatin1String("folder"), folderName)));
    w.writeTextElement(QStringLiteral("filename"), xmlText(QFileInfo(record.imagePath).fileName()));
    w.writeTextElement(QStringLiteral("path"), xmlText(record.imagePath));
    if (extras && extras->hasElement(QLatin1String("source"))) {
        VocFragments::writeElements(w, extras, QLatin1String("source"), true);
    } else {
        w.writeStartElement(QStringLiteral("source"));
        w.writeTextElement(QStringLiteral("database"), QStringLiteral("Unknown"));
        w.writeEndElement();
    }
    // An image not decoded since the dataset was loaded keeps the size its file gave.
    const bool decoded = record.width > 0 && record.height > 0;
    w.writeStartElement(QStringLiteral("size"));
    w.writeTextElement(QStringLiteral("width"),
        QString::number(decoded || !extras ? record.width : extras->width));
    w.writeTextElement(QStringLiteral("height"),
        QString::number(decoded || !extras ? record.height : extras->height));
    w.writeTextElement(QStringLiteral("depth"),
        VocFragments::textOr(extras, QLatin1String("depth"), QStringLiteral("3")));
    w.writeEndElement();
    w.writeTextElement(QStringLiteral("segmented"),
        VocFragments::textOr(extras, QLatin1String("segmented"), QStringLiteral("0")));
    VocFragments::writeElements(w, extras, QLatin1String("source"), false);
}

// ---- reading ----

// Decimal floating point; text that does not parse, and nan or inf, give 0.
double parseNumber(const QString &text)
{
    bool ok = false;
    const double v = DecimalText::toDouble(text, &ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

QString elementText(QXmlStreamReader &xml)
{
    return xml.readElementText(QXmlStreamReader::SkipChildElements);
}

// The text of a label element (child elements skipped, as elementText does), or an error
// raised on the reader once it passes the label limit, so that a label of megabytes is never
// collected.
QString labelText(QXmlStreamReader &xml)
{
    QString text;
    int depth = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            if (depth == 0)
                text += xml.text();
            if (text.size() > FileLimits::kMaxLabelLength) {
                xml.raiseError(QStringLiteral("A label is longer than %1 characters")
                                   .arg(FileLimits::kMaxLabelLength));
                return {};
            }
            break;
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            if (depth-- == 0)
                return text.trimmed();
            break;
        default:
            break;
        }
    }
    return {};
}

bool isLabelElement(QStringView name)
{
    return name == QLatin1String("name") || name == QLatin1String("n");
}

// Whether writing the number in text in the program's notation (decimals digits after the
// point, 0 for an integer) stands for the same number, so that the text need not be kept.
bool plainNumber(QStringView text, int decimals, int maxDigits)
{
    text = text.trimmed();
    if (text.startsWith(u'-'))
        text = text.mid(1);
    const auto isDigit = [](QChar c) {
        return c >= u'0' && c <= u'9';
    };
    qsizetype i = 0;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    if (i == 0 || i > maxDigits)
        return false;
    if (i == text.size())
        return true;
    if (decimals == 0 || text[i] != u'.' || text.size() - i - 1 > decimals)
        return false;
    return std::all_of(text.begin() + i + 1, text.end(), isDigit);
}

constexpr int kMaxPlainDigits = 12;
// A bndbox corner of more digits would be held to the range pixelRect() allows.
constexpr int kMaxPlainBoxDigits = 9;

// The coordinate texts of one geometry element that the program's notation would change.
struct ReadTexts
{
    QStringList coordinates;
    QString angle;
    bool any = false;

    void keep(qsizetype index, const QString &text)
    {
        if (coordinates.size() <= index)
            coordinates.resize(index + 1);
        coordinates[index] = text;
        any = true;
    }
};

// The flags: a decimal integer, non-zero for set.
bool readFlag(QXmlStreamReader &xml)
{
    bool ok = false;
    const int v = elementText(xml).trimmed().toInt(&ok);
    return ok && v != 0;
}

QPointF readPoint(QXmlStreamReader &xml, qsizetype index, ReadTexts &texts)
{
    QPointF p;
    while (xml.readNextStartElement()) {
        const bool isX = xml.name() == QLatin1String("x");
        if (!isX && xml.name() != QLatin1String("y")) {
            xml.skipCurrentElement();
            continue;
        }
        const QString text = elementText(xml);
        const double v = parseNumber(text);
        if (isX)
            p.setX(v);
        else
            p.setY(v);
        if (!plainNumber(text, 2, kMaxPlainDigits))
            texts.keep(2 * index + (isX ? 0 : 1), text);
    }
    return p;
}

bool readField(QXmlStreamReader &xml, const Geometry &g, QList<QPointF> &points, QString *texts)
{
    for (int i = 0; i < g.fieldCount; ++i) {
        const Field &f = g.fields[i];
        if (xml.name() != QLatin1String(f.name))
            continue;
        texts[i] = elementText(xml);
        const double v = parseNumber(texts[i]) - f.fileOffset;
        if (f.isY)
            points[f.point].setY(v);
        else
            points[f.point].setX(v);
        return true;
    }
    return false;
}

void readGeometryChild(QXmlStreamReader &xml, const Geometry &g, BoxAnnotation &box,
    ReadTexts &texts, QString *fieldTexts)
{
    if (readField(xml, g, box.points, fieldTexts))
        return;
    const QStringView name = xml.name();
    if (g.hasPts && name == QLatin1String("pt")) {
        if (box.points.size() >= FileLimits::kMaxPointsPerShape) {
            xml.raiseError(QStringLiteral("A shape has more than %1 points")
                               .arg(FileLimits::kMaxPointsPerShape));
            return;
        }
        box.points.append(readPoint(xml, box.points.size(), texts));
    } else if (g.hasAngle && name == QLatin1String("angle")) {
        const QString text = elementText(xml);
        box.angle = parseNumber(text);
        if (!plainNumber(text, 4, kMaxPlainDigits)) {
            texts.angle = text;
            texts.any = true;
        }
    } else if (g.hasVisible && name == QLatin1String("visible")) {
        bool ok = false;
        const int v = elementText(xml).trimmed().toInt(&ok);
        box.visible = ok && v != 0;
    } else {
        xml.skipCurrentElement();
    }
}

// Keeps the texts of the fixed fields that would not be written back as they stand. A box
// whose corners come in the other order would be written with them swapped: all four are
// kept then.
void keepFieldTexts(
    const Geometry &g, const BoxAnnotation &box, const QString *fieldTexts, ReadTexts &texts)
{
    const bool isBox = g.fields == kBoxFields;
    const bool swapped
        = isBox && (box.points[0].x() > box.points[1].x() || box.points[0].y() > box.points[1].y());
    for (int i = 0; i < g.fieldCount; ++i) {
        const QString &text = fieldTexts[i];
        if (text.isNull())
            continue;
        if (swapped
            || !plainNumber(text, isBox ? 0 : 2, isBox ? kMaxPlainBoxDigits : kMaxPlainDigits))
            texts.keep(i, text);
    }
}

void readGeometry(
    QXmlStreamReader &xml, ShapeType type, BoxAnnotation &box, VocExtrasBuilder &extras)
{
    const Geometry g = geometryOf(type);
    box.type = type;
    if (g.pointCount >= 0)
        box.points.resize(g.pointCount);
    ReadTexts texts;
    QString fieldTexts[4];
    while (xml.readNextStartElement())
        readGeometryChild(xml, g, box, texts, fieldTexts);
    keepFieldTexts(g, box, fieldTexts, texts);
    if (!texts.any && !extras.made)
        return;
    VocExtras &e = extras.get();
    e.geometryType = type;
    e.points = box.points;
    e.angle = box.angle;
    e.coordinates = texts.coordinates;
    e.angleText = texts.angle;
}

// The geometry element names; "bndbox" is the only one that shapeTypeFromName does not know.
bool geometryType(QStringView name, ShapeType *type)
{
    if (name == QLatin1String("bndbox")) {
        *type = ShapeType::BBox;
        return true;
    }
    *type = shapeTypeFromName(name.toString());
    return *type != ShapeType::BBox;
}

// Reads the object's own children that are not its label, kind or geometry.
bool readObjectDetail(QXmlStreamReader &xml, BoxAnnotation &box, VocExtrasBuilder &extras)
{
    const QStringView name = xml.name();
    if (name == QLatin1String("pose")) {
        extras.keepText(xml, QLatin1String("pose"), QLatin1String("Unspecified"));
    } else if (name == QLatin1String("truncated")) {
        box.truncated = readFlag(xml);
    } else if (name == QLatin1String("difficult")) {
        box.difficult = readFlag(xml);
    } else if (name == QLatin1String("occluded")) {
        extras.get().occludedElement = true;
        box.occluded = readFlag(xml);
    } else if (name == QLatin1String("vellumark_locked")) {
        box.locked = readFlag(xml);
    } else {
        return false;
    }
    return true;
}

// Reads one object from its start element to its end element. False when the stream failed
// before the object closed. The kind's own geometry element wins over a bndbox, which the
// program writes beside it as the shape's extent. labels, when given, takes the text of each
// label element that is not empty, as readLabels() finds them.
bool readObject(QXmlStreamReader &xml, BoxAnnotation &box, QStringList *labels)
{
    VocExtrasBuilder extras;
    extras.keepAttributes(xml);
    bool kindGeometry = false;
    bool boxRead = false;
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        ShapeType type;
        if (isLabelElement(name)) {
            box.label = labelText(xml);
            if (labels && !box.label.isEmpty())
                labels->append(box.label);
        } else if (name == QLatin1String("type")) {
            box.type = shapeTypeFromName(elementText(xml).trimmed());
        } else if (geometryType(name, &type)) {
            if (type == ShapeType::BBox && kindGeometry) {
                xml.skipCurrentElement();
                continue;
            }
            if (type != ShapeType::BBox && boxRead)
                box.points.clear();
            kindGeometry = kindGeometry || type != ShapeType::BBox;
            boxRead = boxRead || type == ShapeType::BBox;
            readGeometry(xml, type, box, extras);
        } else if (!readObjectDetail(xml, box, extras)) {
            extras.keepElement(xml);
        }
    }
    box.voc = std::move(extras.made);
    return !xml.hasError();
}

// The program's own element for the statuses other tools have no word for.
const QLatin1String kReviewElement("vellumark_review");

const QLatin1String kDefaultSource("<source><database>Unknown</database></source>");

void readSize(QXmlStreamReader &xml, VocExtrasBuilder &extras)
{
    bool widthRead = false;
    bool heightRead = false;
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        if (name == QLatin1String("width"))
            extras.get().width = elementText(xml).trimmed().toInt(&widthRead);
        else if (name == QLatin1String("height"))
            extras.get().height = elementText(xml).trimmed().toInt(&heightRead);
        else if (name == QLatin1String("depth"))
            extras.keepText(xml, QLatin1String("depth"), QLatin1String("3"));
        else
            xml.skipCurrentElement();
    }
    if (widthRead && heightRead)
        extras.get().sizeRead = true;
}

// Reads a child of the annotation element other than an object into extras.
void readHeaderElement(QXmlStreamReader &xml, VocExtrasBuilder &extras)
{
    const QStringView name = xml.name();
    if (name == QLatin1String("folder")) {
        VocExtras &e = extras.get();
        e.texts.append(QStringLiteral("folder"));
        e.texts.append(elementText(xml));
    } else if (name == QLatin1String("filename") || name == QLatin1String("path")) {
        // Written from the record: the image may have moved since.
        xml.skipCurrentElement();
    } else if (name == QLatin1String("size")) {
        readSize(xml, extras);
    } else if (name == QLatin1String("segmented")) {
        extras.keepText(xml, QLatin1String("segmented"), QLatin1String("0"));
    } else if (name == QLatin1String("source")) {
        QString fragment = VocFragments::capture(xml);
        if (fragment == kDefaultSource)
            return;
        VocExtras &e = extras.get();
        e.elements.append(QStringLiteral("source"));
        e.elements.append(std::move(fragment));
    } else {
        extras.keepElement(xml);
    }
}

// A document type declaration is an error: annotation files never carry one, and its
// entities could make a small file expand without bound.
bool refusedDtd(QXmlStreamReader &xml, QXmlStreamReader::TokenType token)
{
    if (token != QXmlStreamReader::DTD)
        return false;
    xml.raiseError(QStringLiteral("Document type declarations are not accepted"));
    return true;
}

// Counts one more object in *objects; past the limit, raises the error and gives true.
bool pastObjectLimit(QXmlStreamReader &xml, int *objects)
{
    if (++*objects <= FileLimits::kMaxObjectsPerFile)
        return false;
    xml.raiseError(
        QStringLiteral("The file has more than %1 objects").arg(FileLimits::kMaxObjectsPerFile));
    return true;
}

// Advances to the root element.
bool toRoot(QXmlStreamReader &xml)
{
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (refusedDtd(xml, token))
            return false;
        if (token == QXmlStreamReader::StartElement)
            return true;
    }
    return false;
}

// The annotation element's verified attribute is the status other tools read and write; it
// is taken out of the kept attributes so that a rewrite writes it once, from the record.
bool takeVerified(const QXmlStreamReader &xml, VocExtrasBuilder &extras)
{
    const QLatin1String name("verified");
    if (!xml.attributes().hasAttribute(name))
        return false;
    const bool yes
        = xml.attributes().value(name).trimmed().compare(QLatin1String("yes"), Qt::CaseInsensitive)
        == 0;
    QStringList &attributes = extras.get().attributes;
    for (qsizetype i = 0; i + 1 < attributes.size(); i += 2) {
        if (attributes.at(i) == name) {
            attributes.remove(i, 2);
            break;
        }
    }
    return yes;
}

// Reads the annotation element: its objects into record's boxes, its review status into
// record, everything else into extras. Returns the number of objects met, kept or not;
// labels as for readObject().
int readAnnotation(QXmlStreamReader &xml, ImageAnnotations &record, VocExtrasBuilder &extras,
    QStringList *labels = nullptr)
{
    QList<BoxAnnotation> &boxes = record.boxes;
    record.review = ReviewStatus::ToDo;
    if (!toRoot(xml))
        return 0;
    extras.keepAttributes(xml);
    const bool verified = takeVerified(xml, extras);
    if (verified)
        record.review = ReviewStatus::Verified;
    int objects = 0;
    while (xml.readNextStartElement()) {
        if (xml.name() == kReviewElement) {
            const ReviewStatus own = Review::fromFileText(elementText(xml));
            if (!verified && own != ReviewStatus::Verified)
                record.review = own;
            continue;
        }
        if (xml.name() != QLatin1String("object")) {
            readHeaderElement(xml, extras);
            continue;
        }
        if (pastObjectLimit(xml, &objects))
            return objects;
        BoxAnnotation box;
        if (!readObject(xml, box, labels))
            return objects;
        if (!box.label.isEmpty() && !box.points.isEmpty())
            boxes.append(box);
    }
    return objects;
}

// Advances to the next object start element, at any depth. False at the end of the stream
// or on an error. objects counts the objects met; *review takes the status met on the way
// (the root's verified attribute, the program's own element).
bool nextObject(QXmlStreamReader &xml, int *objects, ReviewStatus *review)
{
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (refusedDtd(xml, token))
            return false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == kReviewElement && *review != ReviewStatus::Verified) {
            *review = Review::fromFileText(elementText(xml));
            continue;
        }
        if (xml.name() == QLatin1String("annotation")
            && xml.attributes()
                    .value(QLatin1String("verified"))
                    .trimmed()
                    .compare(QLatin1String("yes"), Qt::CaseInsensitive)
                == 0) {
            *review = ReviewStatus::Verified;
            continue;
        }
        if (xml.name() != QLatin1String("object"))
            continue;
        return !pastObjectLimit(xml, objects);
    }
    return false;
}

// Parses the open source with parse and fills report; returns whether it was read to its
// end. A UTF-8 document is read through Utf8PrefixDevice, so that a bad byte costs only what
// follows it.
template<typename Parse>
bool parseDevice(QIODevice &source, VocXml::ReadReport *report, Parse parse)
{
    Utf8PrefixDevice prefix(&source);
    const bool utf8 = Utf8PrefixDevice::isUtf8Document(source.peek(256));
    QXmlStreamReader xml(utf8 ? static_cast<QIODevice *>(&prefix) : &source);
    const int kept = parse(xml);
    const bool damaged = xml.hasError() || prefix.stoppedAtInvalidByte();
    if (report) {
        report->opened = true;
        report->damaged = damaged;
        if (prefix.stoppedAtInvalidByte()
            && (!xml.hasError() || xml.error() == QXmlStreamReader::PrematureEndOfDocumentError))
            report->error
                = QStringLiteral("Invalid UTF-8 at byte %1").arg(prefix.invalidByteOffset());
        else if (xml.hasError())
            report->error
                = QStringLiteral("%1 (line %2)").arg(xml.errorString()).arg(xml.lineNumber());
        report->objectsRead = kept;
    }
    return !damaged;
}

// Files up to this size are read whole with one read and parsed in memory; larger ones are
// parsed as they are read, so that a huge file stops at the first limit it passes without
// ever being held.
constexpr qint64 kWholeReadBytes = qint64(16) << 20;

// What readFile read: the file's bytes when it was read whole.
enum class FileRead { Whole, TooLarge, Failed };

FileRead readWhole(const QString &path, QByteArray *bytes)
{
    // Never blocks: a FIFO in the annotations folder is refused, not waited on.
    switch (RegularFile::readAll(path, kWholeReadBytes, bytes)) {
    case RegularFile::ReadResult::Read:
        return FileRead::Whole;
    case RegularFile::ReadResult::TooLarge:
        return FileRead::TooLarge;
    case RegularFile::ReadResult::NotRegular:
    case RegularFile::ReadResult::Failed:
        break;
    }
    return FileRead::Failed;
}

// Parses bytes read by readWhole, or the file at path when it was too large to read whole.
template<typename Parse>
bool parseRead(
    FileRead read, QByteArray &bytes, const QString &path, VocXml::ReadReport *report, Parse parse)
{
    if (report)
        *report = VocXml::ReadReport();
    if (read == FileRead::Whole) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        return parseDevice(buffer, report, parse);
    }
    QFile file;
    if (read == FileRead::Failed || !RegularFile::open(file, path))
        return false;
    return parseDevice(file, report, parse);
}

// Reads the file at path with parse, which returns the number of objects or labels it kept,
// and fills report. Returns whether the file was read to its end.
template<typename Parse> bool readFile(const QString &path, VocXml::ReadReport *report, Parse parse)
{
    QByteArray bytes;
    return parseRead(readWhole(path, &bytes), bytes, path, report, parse);
}

} // namespace

namespace VocXml {

QByteArray toXml(const ImageAnnotations &record, const QString &folderName)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&buffer);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("annotation"));
    VocFragments::writeAttributes(w, record.voc.get());
    if (record.review == ReviewStatus::Verified)
        w.writeAttribute(QStringLiteral("verified"), QStringLiteral("yes"));
    writeHeader(w, record, folderName);
    if (record.review == ReviewStatus::Done || record.review == ReviewStatus::NeedsReview)
        w.writeTextElement(QString(kReviewElement), Review::fileText(record.review));
    for (const BoxAnnotation &box : record.boxes)
        writeObject(w, box);
    w.writeEndElement();
    w.writeEndDocument();
    return w.hasError() ? QByteArray() : bytes;
}

bool save(const ImageAnnotations &record, const QString &folderName)
{
    const QByteArray bytes = toXml(record, folderName);
    return !bytes.isEmpty() && AtomicFile::write(record.xmlPath, bytes);
}

namespace {

// The parse of load(), for readFile and parseRead; labels and *objects as readAnnotation()
// gives them, when given.
auto recordParse(ImageAnnotations &record, QStringList *labels = nullptr, int *objects = nullptr)
{
    return [&record, labels, objects](QXmlStreamReader &xml) {
        record.boxes.clear();
        record.scannedLabels.clear();
        VocExtrasBuilder extras;
        const int met = readAnnotation(xml, record, extras, labels);
        if (objects)
            *objects = met;
        record.voc = std::move(extras.made);
        return int(record.boxes.size());
    };
}

// An upper bound on the object elements of a UTF-8 or ASCII document: every start tag of one
// is "<object" or "<prefix:object", so counting "object" after '<' or ':' misses none.
int objectTagBound(const QByteArray &bytes)
{
    const QByteArrayView word("object");
    int count = 0;
    for (qsizetype at = bytes.indexOf(word); at >= 0; at = bytes.indexOf(word, at + 1)) {
        if (at > 0 && (bytes[at - 1] == '<' || bytes[at - 1] == ':'))
            ++count;
    }
    return count;
}

// The parse of readLabels(); *review takes the status met.
auto labelsParse(QStringList *labels, ReviewStatus *review)
{
    return [labels, review](QXmlStreamReader &xml) {
        int objects = 0;
        while (nextObject(xml, &objects, review)) {
            while (xml.readNextStartElement()) {
                if (!isLabelElement(xml.name())) {
                    xml.skipCurrentElement();
                    continue;
                }
                const QString label = labelText(xml);
                if (!label.isEmpty())
                    labels->append(label);
            }
        }
        return int(labels->size());
    };
}

} // namespace

bool load(ImageAnnotations &record, ReadReport *report)
{
    return readFile(record.xmlPath, report, recordParse(record));
}

namespace {

// The labels of the file at path that readWhole() read as read into bytes: by LabelScan when
// it takes the document, else by Qt's reader.
bool labelsOfRead(
    FileRead read, QByteArray &bytes, const QString &path, QStringList *labels, ReadReport *report)
{
    labels->clear();
    if (read == FileRead::Whole) {
        if (std::optional<LabelScan::Found> found = LabelScan::scan(bytes)) {
            *labels = std::move(found->labels);
            if (report) {
                *report = ReadReport();
                report->opened = true;
                report->objectsRead = int(labels->size());
                report->review = found->review;
            }
            return true;
        }
    }
    ReviewStatus review = ReviewStatus::ToDo;
    const bool whole = parseRead(read, bytes, path, report, labelsParse(labels, &review));
    if (report)
        report->review = review;
    return whole;
}

} // namespace

bool readLabels(const QString &path, QStringList *labels, ReadReport *report)
{
    QByteArray bytes;
    const FileRead read = readWhole(path, &bytes);
    return labelsOfRead(read, bytes, path, labels, report);
}

bool readLabelsWithReader(const QByteArray &bytes, QStringList *labels, ReadReport *report)
{
    labels->clear();
    QByteArray copy = bytes;
    ReviewStatus review = ReviewStatus::ToDo;
    const bool whole
        = parseRead(FileRead::Whole, copy, QString(), report, labelsParse(labels, &review));
    if (report)
        report->review = review;
    return whole;
}

bool loadWithLabels(ImageAnnotations &record, QStringList *labels, ReadReport *report)
{
    labels->clear();
    QByteArray bytes;
    const FileRead read = readWhole(record.xmlPath, &bytes);
    int objects = 0;
    ReadReport loaded;
    const bool whole
        = parseRead(read, bytes, record.xmlPath, &loaded, recordParse(record, labels, &objects));
    if (report)
        *report = loaded;
    // The objects load() reads are the annotation's own children; readLabels() takes objects
    // at any depth. When the file can hold no object besides those read, both found the same
    // labels, and the second parse is saved; otherwise (or after a fault, where the two may
    // stop apart) it is made.
    const bool sameObjects = read == FileRead::Whole && whole
        && Utf8PrefixDevice::isUtf8Document(bytes.left(256)) && objectTagBound(bytes) == objects;
    if (!sameObjects && loaded.opened)
        labelsOfRead(read, bytes, record.xmlPath, labels, nullptr);
    return whole;
}

} // namespace VocXml
