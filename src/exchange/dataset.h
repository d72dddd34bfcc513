#pragma once

#include "exchange/exportimport.h"
#include "model/datasetscan.h"
#include "model/imageannotations.h"
#include "model/labeldef.h"

#include <QList>
#include <QString>

class ChangeJournal;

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

// Whether loadDataset reads the shapes too, for work that reads every file anyway.
enum class Shapes { Later, Read };

// The image list of imagesFolder, and the label list as the window loads it (LabelSet): the
// label file of annotationsFolder, then the labels of the annotation files in list order
// with palette colours, the default label only when there is none. With Shapes::Later no
// shape is read yet; with Shapes::Read every file that reads whole is loaded into its record
// in the same read (VocXml::loadWithLabels), and a damaged one is left unread, so that the
// work that reads it reports the damage; each record also takes its image's size from the
// image's header, as effectiveImageSize would find it.
Dataset loadDataset(
    const QString &imagesFolder, const QString &annotationsFolder, Shapes shapes = Shapes::Later);

// Writes what an import changed, as the window's session does: every dirty record's
// annotation file (deleted when no shape is left) in one durable batch, then the label file
// with the labels of the records added. Fails when any file could not be written or
// deleted; the message names the first. count is the number of annotation files written or
// deleted. A damaged annotation or label file is kept aside before it is replaced (a label
// file whose copy cannot be made is not written, and counts as failed); the message then
// says where each original went (also on success, when it is otherwise empty). With a
// journal, the earlier bytes of every file about to change (the label file too) are kept
// in it first; if that fails, nothing is written.
Result storeDataset(Dataset &dataset, ChangeJournal *journal = nullptr);

} // namespace ExportImport
