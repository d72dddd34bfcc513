#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace ExportImport {

// What the importers read of an ultralytics dataset file. No YAML library is at hand, so
// only the forms ultralytics and people write are read: block and flow lists and maps,
// nested by indentation, with plain, single- or double-quoted scalars and comments.
struct DataYaml
{
    QString path;
    // "train", "val", "test": each one folder or list file, or a list of them.
    QMap<QString, QStringList> splits;
    // By class index, from a list or an index map; a map's missing indices are empty.
    QStringList names;
    // kpt_shape; both 0 without one.
    int keypoints = 0;
    // 3 with a visibility per keypoint, 2 without.
    int keypointDims = 0;
    // kpt_names: class index -> its keypoints' names in slot order; everyClassKeypointNames
    // when kpt_names is a single list, for every class.
    QMap<int, QStringList> keypointNames;
    QStringList everyClassKeypointNames;
    // The first fault of the file (not a map, a class key that is no number, a kpt_shape
    // that is not [count, 2] or [count, 3]); empty when there is none. The rest is read
    // regardless, so a reader that only wants the names may go on.
    QString error;
};

DataYaml readDataYaml(const QString &text);

} // namespace ExportImport
