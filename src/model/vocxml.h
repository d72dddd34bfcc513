#pragma once

#include <QStringList>

class QByteArray;
class QString;
struct ImageAnnotations;

// The per-image annotation file: PASCAL VOC layout with a type element and one geometry
// element per shape kind. No user interface; callers show any message.
namespace VocXml {

// The complete file text save() writes for record; save() is this plus an atomic write.
// Characters that XML cannot carry are left out of the texts. Empty if writing failed.
QByteArray toXml(const ImageAnnotations &record, const QString &folderName);

// Writes record.boxes to record.xmlPath, replacing the previous file atomically. Returns
// false when the new content did not reach the disk completely; the previous file is then
// left exactly as it was. folderName goes into <folder>. Does not touch dirty.
bool save(const ImageAnnotations &record, const QString &folderName);

// Reads the shapes of record.xmlPath into record.boxes. False when the file is missing or
// unreadable (boxes untouched) or malformed (boxes holds the shapes completed before the
// fault). A document type declaration counts as malformed. Only the direct children of an
// object and the children of its geometry element are read; anything nested in another
// child (VOC body parts, attribute lists) is skipped whole. Never touches width, height or
// dirty.
bool load(ImageAnnotations &record);

// Fast label scan for dataset-wide work: replaces *labels with the label texts of the
// objects in the file at path, in file order, trimmed, empty ones left out and repeats kept.
// A label is a name or n element that is a direct child of an object; nothing else is read
// and no coordinate is parsed. Reading ends at the first XML error or at a document type
// declaration; the labels read before it are kept and false is returned. False with an
// empty list when the file is missing or unreadable; true otherwise.
bool readLabels(const QString &path, QStringList *labels);

} // namespace VocXml
