#pragma once

#include "exchange/exportimport.h"
#include "model/imageannotations.h"
#include "model/labeldef.h"

#include <QList>
#include <QString>

namespace ExportImport {

// One labelme document "<image base name>.json" per image with shapes, into folder (created
// when missing): rectangle for a box, polygon, point for a keypoint, line, circle for a
// circular ellipse (centre and a point on the rim), rotation for a rotated box; a cuboid or
// an ellipse that is no circle as the polygon of its outline. imagePath is the image's path
// relative to the document, imageData null. An occluded keypoint carries the shape flag
// "occluded". count is the number of files written; fails when any cannot be written, when
// a later image's file would have an earlier one's name (left out), or when an annotation
// file it read was damaged (what could be read is still written).
Result exportLabelme(const QList<ImageAnnotations> &images, const QString &folder);

// Replaces the shapes of every image that has a "<base name>.json" in folder with the
// document's shapes, marking it dirty; their labels are added. Shapes of types without a
// kind here (linestrip, mask, ...) or without readable points are counted by reason; a
// document that gives no shape changes nothing and is named. count is the number of images
// whose shapes were replaced. Fails only when folder cannot be listed.
Result importLabelme(
    QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &folder);

} // namespace ExportImport
