#pragma once

#include "model/reviewstatus.h"

#include <QString>
#include <QStringList>

class QByteArray;
struct ImageAnnotations;

// The per-image annotation file: PASCAL VOC layout with a type element and one geometry
// element per shape kind. No user interface; callers show any message.
namespace VocXml {

// What a read met, for callers that must not write a damaged file back as if it were whole.
struct ReadReport
{
    // The file existed and opened; false for a missing or unreadable file.
    bool opened = false;
    // The file opened but could not be read to its end: malformed XML (a control character,
    // invalid UTF-8, a cut), a document type declaration, or more than FileLimits allows.
    // What was read before the fault is kept.
    bool damaged = false;
    // The fault and its line, for a message; empty unless damaged.
    QString error;
    // Shapes kept (load) or labels kept (readLabels).
    int objectsRead = 0;
    // The file's review status (readLabels; load puts it into the record).
    ReviewStatus review = ReviewStatus::ToDo;
};

// The complete file text save() writes for record; save() is this plus an atomic write.
// Characters that XML cannot carry are left out of the texts. Empty if writing failed.
QByteArray toXml(const ImageAnnotations &record, const QString &folderName);

// Writes record.boxes to record.xmlPath, with what load() kept in record.voc and in the
// shapes, replacing the previous file atomically. Returns false when the new content did not
// reach the disk completely; the previous file is then left exactly as it was. folderName goes
// into <folder> unless the file read had one; an undecoded record (size 0) keeps the file's
// size. Every object gets a <bndbox>: a box its own, any other kind its extent beside its own
// geometry element, for readers that know only boxes. Does not touch dirty.
bool save(const ImageAnnotations &record, const QString &folderName);

// Reads the shapes of record.xmlPath into record.boxes. False when the file is missing or
// unreadable (boxes untouched) or damaged (boxes holds the shapes completed before the
// fault); report, when given, tells the two apart. A document type declaration, a label
// longer than FileLimits::kMaxLabelLength, a shape of more than kMaxPointsPerShape points
// and more than kMaxObjectsPerFile objects count as damage. Objects are the children of the
// root element. The kind's own geometry element wins over a bndbox beside it. Never touches
// width, height or dirty.
// Whatever else the file holds that save() would not write by itself goes into record.voc
// and each shape's voc, for save() to write back: elements and attributes the program does
// not model (of the annotation and of each object, whole and in file order), the folder,
// source, size, depth and segmented values, an object's pose and occluded element, and the
// text of coordinates the program's notation would change (a fractional bndbox corner, a
// third decimal), written while the shape keeps the geometry read.
bool load(ImageAnnotations &record, ReadReport *report = nullptr);

// Fast label scan for dataset-wide work: replaces *labels with the label texts of the
// objects in the file at path, in file order, trimmed, empty ones left out and repeats kept.
// A label is a name or n element that is a direct child of an object; nothing else is read
// and no coordinate is parsed. Reading ends at the first XML error or at a document type
// declaration, or at the first label or object beyond the limits of load(); the labels read
// before it are kept and false is returned. False with an empty list when the file is
// missing or unreadable; true otherwise. report as for load().
bool readLabels(const QString &path, QStringList *labels, ReadReport *report = nullptr);

// What readLabels() finds in a file holding bytes when Qt's XML reader reads it, as it does
// every document LabelScan does not take; for checks that the two agree.
bool readLabelsWithReader(
    const QByteArray &bytes, QStringList *labels, ReadReport *report = nullptr);

// load() and readLabels() of the record's file from one read of it, for work that needs
// both of every file (an export from the command line); report as for load().
bool loadWithLabels(ImageAnnotations &record, QStringList *labels, ReadReport *report = nullptr);

} // namespace VocXml
