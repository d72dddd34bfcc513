#pragma once

#include "exchange/exportimport.h"
#include "model/imageannotations.h"
#include "model/labeldef.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace ExportImport {

// One file: a header row, then "filename,width,height,class,xmin,ymin,xmax,ymax" per shape
// with a box (max = last column and row inside), clamped to the image; a shape with less
// than a pixel inside it is left out and counted (degenerateReason). Fields holding a comma, a
// quote or a line break are quoted as RFC 4180 says. count is the number of rows. Fails when the
// file cannot be written, or when an annotation file it read was damaged (reportDamaged; what could
// be read is still written).
Result exportCsv(const QList<ImageAnnotations> &images, const QString &path);

// Adds one box per row (after the first) to the image of that file name, keeping the
// image's stored shapes, and marks it dirty. Coordinates may have decimals: each edge is
// rounded to the nearest pixel; a row with a coordinate that is no number is counted and
// left out. count is the number of boxes added. Fails only when the file cannot be opened.
Result importCsv(QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &path);

// The records of CSV text: quoted fields as RFC 4180 reads them (a quoted field may hold
// commas, doubled quotes and line breaks); unquoted fields split at every comma. Records
// are separated by LF, CRLF or CR; every record is given, empty ones included.
QList<QStringList> parseCsvRecords(const QString &text);

} // namespace ExportImport
