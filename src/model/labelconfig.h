#pragma once

#include "model/labeldef.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The label list's file and the rules for growing the list. No user interface: failures
// are return values, and the main window decides whether to mention them.
namespace LabelConfig {

// The label file's name inside the annotations folder.
QString fileName();

// The file's bytes for labels: an indented array of {"color": "#rrggbb", "name": ...}; a
// label with a keypoint template also has "keypoints": [names in order]. Readers that know
// only the name and colour pass over that key, so older versions read the file as before.
QByteArray toJson(const QList<LabelDef> &labels);

// Replaces the file at path atomically; false (and the old file untouched) on failure.
bool write(const QString &path, const QList<LabelDef> &labels);

// What reading the label file found. Damaged means the file is there but cannot be taken
// as a whole: it does not open, does not parse as JSON (a trailing comma, a bad byte,
// trailing garbage), is not an array, or holds a label longer than
// FileLimits::kMaxLabelLength. Writing the list over such a file would lose the user's
// colours, so a caller keeps it aside first (AtomicFile::keepAside).
enum class FileStatus { Missing, Valid, Damaged };

// Appends the valid elements of the file at path whose names are not in *labels yet, in
// file order, each with its keypoint template when it has one (non-text entries of the
// template are passed over); labels already present keep their colour and the first element
// of a name wins. Elements that are not objects, lack a name or have no valid colour are skipped (a
// file with them is still Valid); an over-long label is skipped and makes the file Damaged.
// A missing or unparsable file adds nothing. Returns the number added; *status, when given,
// says what was found.
int merge(const QString &path, QList<LabelDef> *labels, FileStatus *status = nullptr);

// A keypoint template as it may be kept: each name trimmed, refused names (the label name
// rule) and repeats dropped, order kept.
QStringList cleanTemplate(const QStringList &keypoints);

// Keeps the first label of each name, in order.
void removeDuplicates(QList<LabelDef> *labels);

// Appends name with the palette colour for its position unless a label of that exact name
// exists. Returns whether it was added.
bool addWithPaletteColor(QList<LabelDef> *labels, const QString &name);

// addWithPaletteColor for each name in order, in time linear in the sizes (a file may bring
// tens of thousands of labels). Returns the number added.
int addAllWithPaletteColor(QList<LabelDef> *labels, const QStringList &names);

// Adds the label names found in the annotation files (*.xml) of folder, with palette
// colours. Returns whether any was added.
bool addFromAnnotations(const QString &folder, QList<LabelDef> *labels);

} // namespace LabelConfig
