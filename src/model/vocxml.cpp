#include "model/vocxml.h"

#include "model/atomicfile.h"
#include "model/decimaltext.h"
#include "model/filelimits.h"
#include "model/imageannotations.h"
#include "model/regularfile.h"
#include "model/utf8prefixdevice.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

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

void writePoints(QXmlStreamWriter &w, const QList<QPointF> &points)
{
    for (const QPointF &p : points) {
        w.writeStartElement(QStringLiteral("pt"));
        w.writeTextElement(QStringLiteral("x"), twoDecimals(p.x()));
        w.writeTextElement(QStringLiteral("y"), twoDecimals(p.y()));
        w.writeEndElement();
    }
}

void writeFields(QXmlStreamWriter &w, const Geometry &g, const QList<QPointF> &points)
{
    for (int i = 0; i < g.fieldCount; ++i) {
        const Field &f = g.fields[i];
        const QPointF &p = points.at(f.point);
        w.writeTextElement(QLatin1String(f.name), twoDecimals(f.isY ? p.y() : p.x()));
    }
}

void writeBox(QXmlStreamWriter &w, const BoxAnnotation &box)
{
    const QRect r = box.pixelRect();
    w.writeStartElement(QStringLiteral("bndbox"));
    w.writeTextElement(QStringLiteral("xmin"), QString::number(r.left()));
    w.writeTextElement(QStringLiteral("ymin"), QString::number(r.top()));
    w.writeTextElement(QStringLiteral("xmax"), QString::number(r.left() + r.width() - 1));
    w.writeTextElement(QStringLiteral("ymax"), QString::number(r.top() + r.height() - 1));
    w.writeEndElement();
}

void writeGeometry(QXmlStreamWriter &w, const BoxAnnotation &box, ShapeType type)
{
    const Geometry g = geometryOf(type);
    if (type == ShapeType::BBox) {
        writeBox(w, box);
        return;
    }
    // Fixed-point kinds need all their points; without them the object carries no geometry.
    if (box.points.size() < g.pointCount)
        return;
    w.writeStartElement(shapeTypeName(type));
    if (g.hasPts && g.hasAngle)
        w.writeTextElement(QStringLiteral("angle"), QString::number(box.angle, 'f', 4));
    writeFields(w, g, box.points);
    if (g.hasVisible)
        w.writeTextElement(
            QStringLiteral("visible"), box.visible ? QStringLiteral("1") : QStringLiteral("0"));
    if (g.hasPts)
        writePoints(w, box.points);
    else if (g.hasAngle)
        w.writeTextElement(QStringLiteral("angle"), QString::number(box.angle, 'f', 4));
    w.writeEndElement();
}

void writeObject(QXmlStreamWriter &w, const BoxAnnotation &box)
{
    const ShapeType type = normalised(box.type);
    w.writeStartElement(QStringLiteral("object"));
    w.writeTextElement(QStringLiteral("name"), xmlText(box.label));
    w.writeTextElement(QStringLiteral("type"), shapeTypeName(type));
    w.writeTextElement(QStringLiteral("pose"), QStringLiteral("Unspecified"));
    w.writeTextElement(QStringLiteral("truncated"), QStringLiteral("0"));
    w.writeTextElement(QStringLiteral("difficult"), QStringLiteral("0"));
    writeGeometry(w, box, type);
    w.writeEndElement();
}

void writeHeader(QXmlStreamWriter &w, const ImageAnnotations &record, const QString &folderName)
{
    w.writeTextElement(QStringLiteral("folder"), xmlText(folderName));
    w.writeTextElement(QStringLiteral("filename"), xmlText(QFileInfo(record.imagePath).fileName()));
    w.writeTextElement(QStringLiteral("path"), xmlText(record.imagePath));
    w.writeStartElement(QStringLiteral("source"));
    w.writeTextElement(QStringLiteral("database"), QStringLiteral("Unknown"));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("size"));
    w.writeTextElement(QStringLiteral("width"), QString::number(record.width));
    w.writeTextElement(QStringLiteral("height"), QString::number(record.height));
    w.writeTextElement(QStringLiteral("depth"), QStringLiteral("3"));
    w.writeEndElement();
    w.writeTextElement(QStringLiteral("segmented"), QStringLiteral("0"));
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

QPointF readPoint(QXmlStreamReader &xml)
{
    QPointF p;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("x"))
            p.setX(parseNumber(elementText(xml)));
        else if (xml.name() == QLatin1String("y"))
            p.setY(parseNumber(elementText(xml)));
        else
            xml.skipCurrentElement();
    }
    return p;
}

bool readField(QXmlStreamReader &xml, const Geometry &g, QList<QPointF> &points)
{
    for (int i = 0; i < g.fieldCount; ++i) {
        const Field &f = g.fields[i];
        if (xml.name() != QLatin1String(f.name))
            continue;
        const double v = parseNumber(elementText(xml)) - f.fileOffset;
        if (f.isY)
            points[f.point].setY(v);
        else
            points[f.point].setX(v);
        return true;
    }
    return false;
}

void readGeometryChild(QXmlStreamReader &xml, const Geometry &g, BoxAnnotation &box)
{
    if (readField(xml, g, box.points))
        return;
    const QStringView name = xml.name();
    if (g.hasPts && name == QLatin1String("pt")) {
        if (box.points.size() >= FileLimits::kMaxPointsPerShape) {
            xml.raiseError(QStringLiteral("A shape has more than %1 points")
                               .arg(FileLimits::kMaxPointsPerShape));
            return;
        }
        box.points.append(readPoint(xml));
    } else if (g.hasAngle && name == QLatin1String("angle")) {
        box.angle = parseNumber(elementText(xml));
    } else if (g.hasVisible && name == QLatin1String("visible")) {
        bool ok = false;
        const int v = elementText(xml).trimmed().toInt(&ok);
        box.visible = ok && v != 0;
    } else {
        xml.skipCurrentElement();
    }
}

void readGeometry(QXmlStreamReader &xml, ShapeType type, BoxAnnotation &box)
{
    const Geometry g = geometryOf(type);
    box.type = type;
    if (g.pointCount >= 0)
        box.points.resize(g.pointCount);
    while (xml.readNextStartElement())
        readGeometryChild(xml, g, box);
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

// Reads one object from its start element to its end element. False when the stream failed
// before the object closed.
bool readObject(QXmlStreamReader &xml, BoxAnnotation &box)
{
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        ShapeType type;
        if (isLabelElement(name))
            box.label = labelText(xml);
        else if (name == QLatin1String("type"))
            box.type = shapeTypeFromName(elementText(xml).trimmed());
        else if (geometryType(name, &type))
            readGeometry(xml, type, box);
        else
            xml.skipCurrentElement();
    }
    return !xml.hasError();
}

// Advances to the next object start element. False at the end of the stream or on an
// error. A document type declaration is an error: annotation files never carry one, and its
// entities could make a small file expand without bound. objects counts the objects met.
bool nextObject(QXmlStreamReader &xml, int *objects)
{
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD) {
            xml.raiseError(QStringLiteral("Document type declarations are not accepted"));
            return false;
        }
        if (token != QXmlStreamReader::StartElement || xml.name() != QLatin1String("object"))
            continue;
        if (++*objects > FileLimits::kMaxObjectsPerFile) {
            xml.raiseError(QStringLiteral("The file has more than %1 objects")
                               .arg(FileLimits::kMaxObjectsPerFile));
            return false;
        }
        return true;
    }
    return false;
}

// Reads the file at path with parse, which returns the number of objects or labels it kept,
// and fills report. Returns whether the file was read to its end. A UTF-8 document is read
// through Utf8PrefixDevice, so that a bad byte costs only what follows it.
template<typename Parse> bool readFile(const QString &path, VocXml::ReadReport *report, Parse parse)
{
    if (report)
        *report = VocXml::ReadReport();
    // Never blocks: a FIFO in the annotations folder is refused, not waited on.
    QFile file;
    if (!RegularFile::open(file, path))
        return false;
    Utf8PrefixDevice prefix(&file);
    const bool utf8 = Utf8PrefixDevice::isUtf8Document(file.peek(256));
    QXmlStreamReader xml(utf8 ? static_cast<QIODevice *>(&prefix) : &file);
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
    writeHeader(w, record, folderName);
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

bool load(ImageAnnotations &record, ReadReport *report)
{
    return readFile(record.xmlPath, report, [&record](QXmlStreamReader &xml) {
        record.boxes.clear();
        int objects = 0;
        while (nextObject(xml, &objects)) {
            BoxAnnotation box;
            if (!readObject(xml, box))
                break;
            if (!box.label.isEmpty() && !box.points.isEmpty())
                record.boxes.append(box);
        }
        return int(record.boxes.size());
    });
}

bool readLabels(const QString &path, QStringList *labels, ReadReport *report)
{
    labels->clear();
    return readFile(path, report, [labels](QXmlStreamReader &xml) {
        int objects = 0;
        while (nextObject(xml, &objects)) {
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
    });
}

} // namespace VocXml
