#pragma once

#include "model/imageannotations.h"

#include <QList>
#include <QString>

#include <functional>

// The loops behind the dataset-wide label rename and removal, apart from their dialogs so
// that tools and benchmarks can run them. Labels match exactly (case-sensitive).
namespace LabelEdits {

struct Counts
{
    // Shapes changed or deleted, and images whose change reached the disk.
    int shapes = 0;
    int images = 0;
};

// Stores one changed record: writes its file when it has shapes, deletes it when it has
// none. Returns whether the disk now holds the record's shapes; a record that is not stored
// is not counted.
using StoreFn = std::function<bool(int index)>;

// Gives every shape labelled from the label to. A record whose shapes are not in memory is
// read from its file first and keeps them; a file that cannot be read whole is left alone.
// The record at shownIndex is taken as it is in memory.
Counts renameLabel(QList<ImageAnnotations> &images, const QString &from, const QString &to,
    int shownIndex, const StoreFn &store);

// Deletes every shape labelled name, keeping the order of the others; records are read
// first as for renameLabel.
Counts removeLabel(
    QList<ImageAnnotations> &images, const QString &name, int shownIndex, const StoreFn &store);

} // namespace LabelEdits
