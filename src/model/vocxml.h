#pragma once

#include <QString>

struct ImageAnnotations;

// The per-image annotation file: PASCAL VOC layout with a type element and one geometry
// element per shape kind. No user interface; callers show any message.
namespace VocXml {

// Writes record.boxes to record.xmlPath, replacing the previous file atomically. Returns
// false when the new content did not reach the disk completely; the previous file is then
// left exactly as it was. folderName goes into <folder>. Does not touch dirty.
bool save(const ImageAnnotations &record, const QString &folderName);

// Reads the shapes of record.xmlPath into record.boxes. False when the file is missing or
// unreadable (boxes untouched) or malformed (boxes holds the shapes completed before the
// fault). Never touches width, height or dirty.
bool load(ImageAnnotations &record);

} // namespace VocXml
