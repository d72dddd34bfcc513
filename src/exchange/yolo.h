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

// Replaces the shapes of every image that has a "<base name>.txt" in folder with the shapes
// its lines give, marking it dirty. Each line is recognised by its number of fields: 5 a box,
// 6 a box with a confidence (kept at or above minConfidence), 9 an oriented box (a rotated
// box, or a polygon when its corners are no rectangle), 5 + k * d a box with k keypoints
// when a data.yaml gives kpt_shape [k, d], any other odd count of 7 or more a polygon.
// Class names come from classes.txt, or else from the names of the data.yaml beside the
// folder or above it; unknown class indices become "class_N" labels. A class's keypoints are
// named from the data.yaml's kpt_names, else from the class's keypoint template in labels,
// else numbered "kpt_0", "kpt_1", ... in slot order. Lines that cannot be
// read are counted by reason; a file none of whose lines can be read changes nothing. count
// is the number of images whose shapes were replaced. Fails only when folder cannot be
// listed.
Result importYoloWithMinConfidence(QList<ImageAnnotations> &images, QList<LabelDef> &labels,
    const QString &folder, double minConfidence);
// importYoloWithMinConfidence keeping every box whatever its confidence.
Result importYolo(QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &folder);

} // namespace ExportImport
