#pragma once

#include <QtGlobal>

// Bounds on what one annotation or label file may hold. Real files stay orders of magnitude
// below them. A file beyond a bound is read as damaged, up to the bound: otherwise a hostile
// or broken file (one label of 50 MB, a polygon of a million points) would hold the window
// for minutes and take gigabytes before anyone could see what it is.
namespace FileLimits {

// Characters (UTF-16 code units) of one label, in annotation files and the label file.
constexpr int kMaxLabelLength = 1000;
// Points of one shape.
constexpr int kMaxPointsPerShape = 100000;
// Objects of one annotation file, kept or dropped.
constexpr int kMaxObjectsPerFile = 100000;
// Bytes of one file an import reads (a COCO document, a CSV table, a text label file, a class
// list). The whole file is held in memory while it is parsed.
constexpr qint64 kMaxImportFileBytes = qint64(1) << 30;

} // namespace FileLimits
