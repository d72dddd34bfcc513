#pragma once

#include "exchange/exportimport.h"
#include "exchange/keypointgrouping.h"
#include "exchange/ultralyticscheck.h"
#include "model/imageannotations.h"
#include "model/labeldef.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Training datasets in the layout ultralytics reads: images/{train,val}, labels/{train,val}
// and data.yaml, for its detect, segment, obb and pose tasks; and the way back.
namespace ExportImport {

struct TrainingOptions
{
    UltralyticsTask task = UltralyticsTask::Detect;
    // The share of images that go to val, 0..100.
    int valPercent = 20;
    // nullopt: a fresh seed from randomSeed(), which the report names.
    std::optional<quint32> seed;
    // Copy every image instead of linking it where the file system allows.
    bool copy = false;
    // Write beside an existing, non-empty output folder and swap it in.
    bool replace = false;
};

// The keypoint slot names of each class, in slot order, as KeypointGrouping::classKeypoints
// gives them: the class's template, else the names found inside its boxes.
using ClassKeypoints = KeypointGrouping::ClassKeypoints;

// left/right partners by name: l_x/r_x, left_x/right_x, x_l/x_r, Leftx/Rightx. Each slot's
// partner's index, its own when it has none.
QList<int> flipIndices(const QStringList &names);

// The indices of images that go to val: valPercent of count rounded half up, the first ones
// of the order shuffleIndices gives with seed. The rest go to train.
QList<int> validationIndices(int count, int valPercent, quint32 seed);

// One image's label file for task, with classes numbered by their place in classes. Shapes
// the task has no row for are counted into leftOut by reason.
struct LabelText
{
    QByteArray text;
    QMap<QString, int> leftOut;
};
LabelText trainingLabelText(const ImageAnnotations &record, const QStringList &classes,
    UltralyticsTask task, const ClassKeypoints &classKeypoints, int keypointCount);

// What an export would write, without writing: the image counts per subset and the shapes.
struct TrainingPreview
{
    int train = 0;
    int val = 0;
    int rows = 0;
    QMap<QString, int> leftOut;
};
TrainingPreview previewTraining(const QList<ImageAnnotations> &records,
    const QList<LabelDef> &labels, UltralyticsTask task, int valPercent, quint32 seed);

// Writes the dataset of every image into folder, whole or not at all: it is built in a hidden
// folder beside folder and renamed into place. folder must be missing or empty unless
// options.replace; every label file is checked against ultralytics' rules first, and one
// that breaks them stops the export before anything is written. count is the number of
// images written.
Result exportUltralytics(const QList<ImageAnnotations> &images, const QList<LabelDef> &labels,
    const QString &folder, const TrainingOptions &options);

// Reads the label files of every split dataYaml names into the images of the same base
// name (their shapes are replaced; they are marked dirty). The task comes from the rows
// unless task is given: kpt_shape makes it pose; rows of 5 columns only, detect; otherwise
// rows of 9 columns only, obb; otherwise segment. count is the number of images changed.
Result importUltralytics(QList<ImageAnnotations> &images, QList<LabelDef> &labels,
    const QString &dataYaml, std::optional<UltralyticsTask> task = std::nullopt);

} // namespace ExportImport
