#pragma once

#include "model/imageannotations.h"
#include "model/labeldef.h"

#include <QList>
#include <QString>
#include <QStringList>

// How a dataset is read when it is loaded: the records of its images. The label names the
// background scan collects go into a LabelSet, which the window and the command line share,
// so both see the same list.
namespace DatasetScan {

// One record per image file name of imagesFolder (as ImageFolder::listImageFiles gives
// them), in that order, with its absolute image path and its annotation path; no sizes, no
// shapes.
QList<ImageAnnotations> records(
    const QString &imagesFolder, const QString &annotationsFolder, const QStringList &names);

} // namespace DatasetScan
