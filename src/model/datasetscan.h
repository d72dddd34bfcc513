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

// An image whose annotation file would be that of an image listed before it: photo.jpg and
// photo.png both map to photo.xml.
struct Namesake
{
    // The image left without a file, the file, and the image that keeps it.
    QString image;
    QString annotationPath;
    QString keptBy;
};

// One record per image file name of imagesFolder (as ImageFolder::listImageFiles gives
// them), in that order, with its absolute image path and its annotation path; no sizes, no
// shapes. Two images never share a file: the first in list order keeps it, and each later
// namesake gets an empty annotation path, so that it is shown without shapes and nothing it
// holds is ever written (it can be annotated once renamed). Those are listed in *namesakes.
QList<ImageAnnotations> records(const QString &imagesFolder, const QString &annotationsFolder,
    const QStringList &names, QList<Namesake> *namesakes = nullptr);

// The annotation paths of records, in order.
QStringList xmlPaths(const QList<ImageAnnotations> &records);

// The message telling the user once which images share a file and what that means; the
// first twenty are named.
QString namesakeMessage(const QList<Namesake> &namesakes);
// The message naming the image files whose names cannot be listed (not UTF-8).
QString unlistedMessage(const QStringList &names);

} // namespace DatasetScan
