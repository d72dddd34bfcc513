#pragma once

#include "exchange/exchangecommon.h"
#include "exchange/exportimport.h"
#include "model/imageannotations.h"
#include "model/labeldef.h"

#include <QList>
#include <QString>

class QJsonObject;

namespace ExportImport {

// One COCO document at path: every image, every label as a category (followed by the
// labels of shapes that labels lacks, see withShapeLabels; a label's categoryId when it has
// one, else an id no label holds) and one annotation per shape with a box: "bbox" clamped to
// the image, "segmentation" the polygon of its outline, "area" its own area, and for a box
// the keypoints within reach of it ("keypoints", "num_keypoints"; the category lists their
// names). A shape with less than a pixel inside the image is left out and counted. count is
// the number of annotations written. Fails when the file cannot be written, or when an annotation
// file it read was damaged (reportDamaged; what could be read is still written).
Result exportCoco(
    const QList<ImageAnnotations> &images, const QList<LabelDef> &labels, const QString &path);

// Adds the shapes of the COCO document at path to the images matched by base name, keeping
// their stored shapes: its polygons (a rectangle as a box), or else its box with each edge
// rounded, and its keypoints named by the category's list. Ids match by their JSON value;
// crowd regions and annotations whose image or category is missing are counted and left
// out. A category without a usable name is called "category_<id>"; a label made from a
// category keeps its id (categoryId). count is the number of shapes added. Fails, adding nothing,
// when the file cannot be opened or is not a JSON document with an object at its top level.
Result importCoco(QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &path);

// importCoco for every "*.json" file of folder, each read on its own; files that cannot be
// read are skipped and counted in the message. Fails only when the folder cannot be listed.
Result importCocoPerImage(
    QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &folder);

// Adds the shapes of one parsed COCO document; returns how many. What it leaves out is
// added to *leftOut by reason; shapes past the annotation files' limits are counted in
// *refused instead.
int readCocoDocument(QList<ImageAnnotations> &images, QList<LabelDef> &labels,
    const QJsonObject &root, QMap<QString, int> *leftOut = nullptr,
    ImportRefusals *refused = nullptr);

} // namespace ExportImport
