#pragma once

#include "exchange/exportimport.h"
#include "model/imageannotations.h"
#include "model/labeldef.h"

#include <QList>
#include <QString>

namespace ExportImport {

// One "<base name>.txt" per image with shapes ("class cx cy w h", fractions of the image
// size, clamped to the image) and "classes.txt", into folder (created when missing). The
// classes are labels followed by the labels of shapes it lacks (withShapeLabels); labels
// itself is not changed. count is the number of label files written. Fails when
// classes.txt or any label file cannot be written, the message then naming the first file,
// when a later image's label file would have an earlier one's name or that of classes.txt
// (it is left out), or when an annotation file it read was damaged (reportDamaged; what
// could be read is still written).
Result exportYolo(
    const QList<ImageAnnotations> &images, const QList<LabelDef> &labels, const QString &folder);

// Replaces the shapes of every image that has a "<base name>.txt" in folder with the boxes
// it lists, marking it dirty; unknown class indices become "class_N" labels. count is the
// number of images that received a file. Fails only when folder cannot be listed.
Result importYolo(QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &folder);

} // namespace ExportImport
