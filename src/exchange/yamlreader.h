#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace ExportImport {

// The parts of an ultralytics dataset file the YOLO import uses. No YAML library is at hand,
// so only the forms ultralytics writes are read: "names:" as a block list ("  - a"), a block
// map ("  0: a"), a flow list ("[a, b]") or a flow map ("{0: a, 1: b}"); "kpt_shape: [k, d]";
// and "kpt_names:", a map of class index to a list of names in either form, or one list for
// every class. A block list may stand at its key's own indentation, as PyYAML writes it.
// Scalars may be plain, single- or double-quoted.
struct DataYaml
{
    // By class index; a map's missing indices are empty.
    QStringList names;
    int keypoints = 0;
    int keypointDims = 0;
    // The names of a class's keypoints in slot order, by class index; everyClassKeypointNames
    // when kpt_names is a single list.
    QMap<int, QStringList> keypointNames;
    QStringList everyClassKeypointNames;
};

DataYaml readDataYaml(const QString &text);

} // namespace ExportImport
