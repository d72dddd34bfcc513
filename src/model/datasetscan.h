#pragma once

#include "model/imageannotations.h"
#include "model/labeldef.h"

#include <QList>
#include <QString>
#include <QStringList>

// How a dataset is read when it is loaded: the records of its images and the label names
// the background scan collects. The window and the command line share these, so both see
// the same list.
namespace DatasetScan {

// One record per image file name of imagesFolder (as ImageFolder::listImageFiles gives
// them), in that order, with its absolute image path and its annotation path; no sizes, no
// shapes.
QList<ImageAnnotations> records(
    const QString &imagesFolder, const QString &annotationsFolder, const QStringList &names);

// Appends the label names read from one annotation file (AnnotationScanner::read) that are
// not in *labels yet, in file order, each with the palette colour for its position.
void addLabels(const QStringList &names, QList<LabelDef> *labels);

} // namespace DatasetScan
