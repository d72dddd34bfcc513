#pragma once

#include "exchange/exportimport.h"
#include "model/labeldef.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace ExportImport {

// Every label's name followed by a line break, in list order: the class-name list form,
// also written as classes.txt beside YOLO labels. A line break inside a name is written as a
// space, so that each label keeps its line.
QByteArray classNamesText(const QList<LabelDef> &labels);

// Writes the class-name list of labels to path. count is the number of labels.
Result exportObjectNames(const QList<LabelDef> &labels, const QString &path);

// Appends the names of the file at path that are new, compared ignoring letter case, with
// colours of a twelve-colour palette. count is the number of labels added. Fails only when
// the file cannot be opened; labels is then unchanged.
Result importObjectNames(QList<LabelDef> &labels, const QString &path);

// The twelve-colour palette of the class-name import: the label palette, then four more.
QColor objectNamesPalette(int index);

} // namespace ExportImport
