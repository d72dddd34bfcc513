#pragma once

#include "model/boxannotation.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <memory>

class QXmlStreamReader;
class QXmlStreamWriter;

// What one element of an annotation file (the annotation or an object) held beyond what the
// program writes by itself, as VocXml::load() found it and VocXml::save() writes it back.
// Pairs are kept in flat lists: most files carry none or a few, and a flat list is one
// allocation.
struct VocExtras
{
    // Attributes and namespace declarations: qualified name, value, ... in file order.
    QStringList attributes;
    // Children the program does not model, and a source other than the default: element
    // name, XML fragment, ... in file order.
    QStringList elements;
    // Known text elements whose read text the program would write otherwise (folder, depth,
    // segmented, pose): element name, text, ...
    QStringList texts;
    // The object had an occluded element, written back even when it says 0.
    bool occludedElement = false;
    // The annotation's size, for a record whose image has not been decoded; sizeRead when
    // both elements were there and held whole numbers.
    int width = 0;
    int height = 0;
    bool sizeRead = false;
    // An object's geometry as read, with the texts of the coordinates whose value the
    // program's notation would change, indexed as written (fields in order; x, y per pt); a
    // null entry is written in the program's notation. Used while the shape still has exactly
    // this geometry.
    ShapeType geometryType = ShapeType::BBox;
    QList<QPointF> points;
    double angle = 0.0;
    QStringList coordinates;
    QString angleText;

    // The text kept for the known element name; null when none was.
    const QString *text(QLatin1String name) const;
    bool hasElement(QLatin1String name) const;
};

// Makes the extras of one element while it is read, only once the file holds some: a file the
// program wrote itself costs no allocation per object.
struct VocExtrasBuilder
{
    std::shared_ptr<VocExtras> made;

    VocExtras &get();
    // The attributes and namespace declarations of the reader's current start element.
    void keepAttributes(const QXmlStreamReader &xml);
    // The reader's current element whole; the reader is left on its end element.
    void keepElement(QXmlStreamReader &xml);
    // The text of the reader's current element, kept as name's when it is not own.
    void keepText(QXmlStreamReader &xml, QLatin1String name, QLatin1String own);
};

// Elements kept as XML text.
namespace VocFragments {

// The reader's current element and everything in it as compact XML text, the reader left on
// its end element. White space between elements is left out (the writer indents anew); the
// white space that is an element's whole text is kept.
QString capture(QXmlStreamReader &xml);
// Copies a fragment made by capture() into w, in w's formatting.
void write(QXmlStreamWriter &w, const QString &fragment);
// The attributes kept in extras, onto the element w has just started. Nothing for null.
void writeAttributes(QXmlStreamWriter &w, const VocExtras *extras);
// The kept elements named name, or with only false all the others, in file order.
void writeElements(QXmlStreamWriter &w, const VocExtras *extras, QLatin1String name, bool only);
// The text kept for the known element name, or own.
QString textOr(const VocExtras *extras, QLatin1String name, const QString &own);

} // namespace VocFragments
