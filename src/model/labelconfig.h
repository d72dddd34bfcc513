#pragma once

#include "model/labeldef.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The label list's file and the rules for growing the list. No user interface: failures
// are return values, and the main window decides whether to mention them.
namespace LabelConfig {

// The label file's name inside the annotations folder.
QString fileName();

// The file's bytes for labels: an indented array of {"color": "#rrggbb", "name": ...}.
QByteArray toJson(const QList<LabelDef> &labels);

// Replaces the file at path atomically; false (and the old file untouched) on failure.
bool write(const QString &path, const QList<LabelDef> &labels);

// Appends the valid elements of the file at path whose names are not in *labels yet, in
// file order; labels already present keep their colour and the first element of a name
// wins. A missing, unreadable or malformed file adds nothing. Returns the number added.
int merge(const QString &path, QList<LabelDef> *labels);

// Keeps the first label of each name, in order.
void removeDuplicates(QList<LabelDef> *labels);

// Appends name with the palette colour for its position unless a label of that exact name
// exists. Returns whether it was added.
bool addWithPaletteColor(QList<LabelDef> *labels, const QString &name);

// Adds the label names found in the annotation files (*.xml) of folder, with palette
// colours. Returns whether any was added.
bool addFromAnnotations(const QString &folder, QList<LabelDef> *labels);

} // namespace LabelConfig
