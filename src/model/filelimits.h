#pragma once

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

} // namespace FileLimits
