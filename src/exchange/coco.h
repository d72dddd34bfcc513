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
// labels of shapes that labels lacks, see withShapeLabels) and one "bbox" annotation
// (clamped to the image) per shape with a box. count is the number of
// annotations written. Fails when the file cannot be written, or when an annotation file it
// read was damaged (reportDamaged; what could be read is still written).
Result exportCoco(
    const QList<ImageAnnotations> &images, const QList<LabelDef> &labels, const QString &path);

// Adds the boxes of the COCO document at path to the images matched by base name, keeping
// their stored shapes. count is the number of boxes added. Fails, adding nothing, when the
// file cannot be opened or is not a JSON document with an object at its top level.
Result importCoco(QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &path);

// importCoco for every "*.json" file of folder, each read on its own; files that cannot be
// read are skipped and counted in the message. Fails only when the folder cannot be listed.
Result importCocoPerImage(
    QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &folder);

// Adds the boxes of one parsed COCO document; returns how many. Boxes past the annotation
// files' limits are counted in *refused instead.
int readCocoDocument(QList<ImageAnnotations> &images, QList<LabelDef> &labels,
    const QJsonObject &root, ImportRefusals *refused = nullptr);

} // namespace ExportImport
