#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The rules by which ultralytics accepts a label file, checked before a training dataset is
// written so that a dataset it would reject is never written.
namespace ExportImport {

enum class UltralyticsTask { Detect, Segment, Obb, Pose };

// "detect", "segment", "obb", "pose".
QString ultralyticsTaskName(UltralyticsTask task);
// The task called name; false when there is none.
bool ultralyticsTaskFromName(const QString &name, UltralyticsTask *task);

// What every row of one task's label files must hold.
struct LabelRules
{
    UltralyticsTask task = UltralyticsTask::Detect;
    int classCount = 0;
    // Keypoint slots per row for pose (each x y visibility).
    int keypointCount = 0;
};

// The first rule text breaks, as "line 3: 7 columns, a detect row has 5"; empty when every
// row keeps every rule: one row per line of white-space separated numbers; a class index that
// is a whole number below classCount; coordinates in 0..1; detect rows of 5 columns, obb rows
// of 9, segment rows of a class and at least 3 points (an odd count of at least 7), pose rows
// of 5 + 3k columns with visibilities 0, 1 or 2; no row twice. An empty file is a background
// image and passes.
QString labelRuleBreak(const QByteArray &text, const LabelRules &rules);

} // namespace ExportImport
