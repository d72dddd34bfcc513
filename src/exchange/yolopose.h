#pragma once

#include "exchange/exportimport.h"
#include "model/imageannotations.h"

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
// Every class with every keypoint name in sorted order: where the slot editing starts.
KeypointOrder defaultKeypointOrder(const QStringList &classes, const QStringList &keypointNames);

// YOLO pose labels: folder/labels/<base name>.txt per image with a box, one line per box of
// a listed class with its keypoints in the slot order of its class (the nearest keypoint of
// each name within 30 pixels of the box; "0 0 0" for an empty slot, visibility 2 for a
// visible keypoint and 1 for an occluded one), every line padded to the largest slot count;
// an empty folder/images and folder/data.yaml. Boxes and keypoints are clamped to the
// image. count is the number of label files; fails when any file cannot be written, or
// when a later image's label file would have an earlier one's name (PerImageFiles; it is
// left out).
Result exportYoloPose(const QList<ImageAnnotations> &images, const KeypointOrder &keypointOrder,
    const QList<QString> &classes, const QString &folder);

// A YAML scalar that reads back as text: text itself where a plain scalar would, otherwise
// a double-quoted scalar.
QString yamlScalar(const QString &text);

} // namespace ExportImport
