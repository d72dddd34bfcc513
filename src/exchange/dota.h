#pragma once

#include "exchange/exportimport.h"
#include "model/imageannotations.h"
#include "model/labeldef.h"

#include <QList>
#include <QString>

namespace ExportImport {

// One "<base name>.txt" per image with shapes into folder (which must exist): a line
// "x1 y1 x2 y2 x3 y3 x4 y4 class 0" per shape with four corners clockwise on screen, each
// run of white space in the class written as "_". A rotated box gives its own corners,
// other shapes with a box their axis-aligned rectangle from its top-left corner; corners
// are held to the image, and a shape with less than a pixel inside it is left out and
// counted (degenerateReason). count is
// the number of files written; fails when any file cannot be written, when a later image's
// file would have an earlier one's name (PerImageFiles; it is left out), or when an
// annotation file it read was damaged (reportDamaged; what could be read is still written).
Result exportDota(const QList<ImageAnnotations> &images, const QString &folder);

// Replaces the shapes of every image that has a "<base name>.txt" in folder with the
// quadrilaterals it lists (quadShape: a box, a rotated box or a polygon), marking it dirty.
// Lines that cannot be read are counted; a file without a readable line changes nothing.
// count is the number of images whose shapes were replaced. Fails only when folder cannot
// be listed.
Result importDota(QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &folder);

} // namespace ExportImport
