#pragma once

#include "model/imageannotations.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The loops behind the dataset-wide label rename and removal, apart from their dialogs so
// that tools and benchmarks can run them. Labels match exactly (case-sensitive).
namespace LabelEdits {

struct Counts
{
    // Shapes changed or deleted, and images whose change reached the disk.
    int shapes = 0;
    int images = 0;
    // Stopped through the progress function. Stopped before any file was replaced, nothing
    // changed, on disk or in the records, and partial is false; stopped while files were
    // being replaced, the images counted are changed and every other image is as it was.
    bool cancelled = false;
    bool partial = false;
    // Annotation files that could not be written or deleted; their records hold the change
    // and stay dirty, and are not counted.
    QStringList failedPaths;
    // The records changed in memory, in list order.
    QList<int> changed;
};

// Reports done out of total steps (every image read and edited, then every changed file
// replaced); returning false cancels.
using ProgressFn = std::function<bool(int done, int total)>;

struct Options
{
    // The record taken as it is in memory (the shown image); -1 for none.
    int shownIndex = -1;
    // What written files give as their <folder>.
    QString folderName;
    ProgressFn progress;
    // Asked before a changed record's file is replaced or deleted; false counts the file as
    // not written (the record keeps the change and stays dirty). Unset, every file may be.
    std::function<bool(const ImageAnnotations &record)> mayReplace;
};

// Gives every shape labelled from the label to. A record whose shapes are not in memory is
// read from its file first and keeps them; a file that cannot be read whole is left alone.
// The changed files are replaced together once every new file is written (BatchWriter),
// each atomically: a failure or a cancel never leaves a file cut short.
Counts renameLabel(QList<ImageAnnotations> &images, const QString &from, const QString &to,
    const Options &options);

// Deletes every shape labelled name, keeping the order of the others, and deletes the files
// of records left without shapes; records are read and files replaced as for renameLabel.
Counts removeLabel(QList<ImageAnnotations> &images, const QString &name, const Options &options);

} // namespace LabelEdits
