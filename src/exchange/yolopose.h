#pragma once

#include "exchange/exportimport.h"
#include "model/imageannotations.h"
#include "model/labeldef.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace ExportImport {

using KeypointOrder = QMap<QString, QList<QString>>;

// The labels of all boxes, distinct and sorted case-sensitively: the pose classes.
QStringList poseClasses(const QList<ImageAnnotations> &images);
// The labels of all keypoints, distinct and sorted the same way.
QStringList poseKeypointNames(const QList<ImageAnnotations> &images);
// Where the slot editing starts: each class's keypoint template, or the names found in its
// boxes (KeypointGrouping::classKeypoints); classes without keypoints get no slots.
KeypointOrder defaultKeypointOrder(
    const QList<ImageAnnotations> &images, const QList<LabelDef> &labels);

// For each slot, the slot of its mirror image (l_/r_, left_/right_, _l/_r, Left/Right pairs
// in the names), or its own where the name has no partner among the slots: the flip_idx
// training tools swap with a horizontally flipped image.
QList<int> flipIndex(const QStringList &slotNames);

// YOLO pose labels: folder/labels/<base name>.txt per image with a box, one line per box of
// a listed class with its keypoints in the slot order of its class (the keypoints
// KeypointGrouping gives the box under that order; "0 0 0" for an empty slot, visibility 2
// for a visible keypoint and 1 for an occluded one), every line padded to the largest slot
// count; the images of those files hard-linked (copied where links cannot be made) into
// folder/images; and folder/data.yaml with the folder's absolute path, kpt_shape and
// flip_idx. Boxes and keypoints are clamped to the image. count is the number of label
// files; fails when any file cannot be written, or when a later image's label file would
// have an earlier one's name (PerImageFiles; it is left out).
Result exportYoloPose(const QList<ImageAnnotations> &images, const KeypointOrder &keypointOrder,
    const QList<QString> &classes, const QString &folder);

// A YAML scalar that reads back as text: text itself where a plain scalar would, otherwise
// a double-quoted scalar.
QString yamlScalar(const QString &text);

} // namespace ExportImport
