#pragma once

#include "exchange/exportimport.h"
#include "model/datasetscan.h"
#include "model/imageannotations.h"
#include "model/labeldef.h"

#include <QList>
#include <QString>

namespace ExportImport {

// A dataset as the window holds it once loading it and its background scan have finished,
// for work without a window.
struct Dataset
{
    QString imagesFolder;
    QString annotationsFolder;
    QList<ImageAnnotations> images;
    QList<LabelDef> labels;
    // Images left without an annotation file, as an earlier image keeps theirs.
    QList<DatasetScan::Namesake> namesakes;
};

// The image list of imagesFolder, and the label list: the window's starting label, the
// label file of annotationsFolder merged in, then the labels of the annotation files in
// list order with palette colours. No shape is read yet.
Dataset loadDataset(const QString &imagesFolder, const QString &annotationsFolder);

// Writes what an import changed, as the window's session does: every dirty record's
// annotation file (deleted when no shape is left), then the label file with the labels of
// the annotation files added. Fails when any file could not be written or deleted; the
// message names the first. count is the number of annotation files written or deleted.
// A damaged annotation file is kept aside before it is replaced; the message then says
// where each original went (also on success, when it is otherwise empty).
Result storeDataset(Dataset &dataset);

} // namespace ExportImport
