#pragma once

#include <QString>
#include <QStringList>

namespace ExportImport {

// The parts of an ultralytics dataset file the YOLO import uses. No YAML library is at hand,
// so only the forms ultralytics writes are read: "names:" as a block list ("  - a"), a block
// map ("  0: a"), a flow list ("[a, b]") or a flow map ("{0: a, 1: b}"), and
// "kpt_shape: [k, d]". Scalars may be plain, single- or double-quoted.
struct DataYaml
{
    // By class index; a map's missing indices are empty.
    QStringList names;
    int keypoints = 0;
    int keypointDims = 0;
};

DataYaml readDataYaml(const QString &text);

} // namespace ExportImport
