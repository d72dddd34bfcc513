#pragma once

#include "exchange/toolfiles.h"
#include "model/imageannotations.h"
#include "model/labeldef.h"

#include <QList>
#include <QString>

// The random train/test split: every image, with its annotation file when there is one,
// copied into <folder>/Train/{images,annotations} or <folder>/Test/{images,annotations}.
namespace ExportImport {

struct SplitSummary
{
    int trainCount = 0;
    int testCount = 0;
    // Copies that could not be written and same-named files of the other subset that could
    // not be removed.
    ToolFiles::Failures failures;
    // Why nothing was done, when the split was refused (the dataset lies inside the output's
    // subsets); empty otherwise.
    QString refusal;
    bool ok() const { return refusal.isEmpty() && !failures.any(); }
};

// The summary the user sees: images per subset with the percentages asked for; a refused or
// failed split says so instead.
QString splitSummaryText(
    const SplitSummary &summary, int trainPercent, int testPercent, const QString &folder);

// A seed from the system's source of randomness, for runs not asked to repeat another.
quint32 randomSeed();
// Fisher-Yates driven by std::mt19937 seeded with seed: for i from the last position down to
// 1, swap i with a uniform draw from 0 .. i. The same seed gives the same order on every
// platform (the draw is the program's own, not a standard library distribution).
void shuffleIndices(QList<int> &indices, quint32 seed);
// The number of images that go to Train: imageCount * trainPercent / 100 rounded half up,
// at least 1; it may equal imageCount.
int splitTrainCount(int imageCount, int trainPercent);

// Shuffles the image order with seed and copies; the same seed on the same images gives the
// same subsets. The source files are never changed: a dataset with a file inside the
// output's Train or Test folder is refused (summary.refusal) before anything is written.
// The copies are put in place whole or not at all (BatchWriter::commitWhole); when any fails,
// nothing is replaced or removed. labels, when given, is written as the label file of both
// subsets' annotations folders. A record marked dirty (changed by an
// import and not written yet) takes its shapes in memory into the subset instead of its
// out-of-date file. An image placed in one subset loses a same-named image and annotation
// file in the other subset's folders, so that a second split into the same folder cannot
// leave an image in both; that happens only once every copy of the record is in place, so a
// failed copy removes nothing. Other files already there stay.
SplitSummary splitDataset(const QList<ImageAnnotations> &images, int trainPercent,
    const QString &folder, quint32 seed, const QList<LabelDef> &labels = {});
// The same with a seed of randomSeed().
SplitSummary splitDataset(const QList<ImageAnnotations> &images, int trainPercent,
    const QString &folder, const QList<LabelDef> &labels = {});
// The copying alone: images[order[k]] goes to Train for k < trainCount, to Test otherwise.
SplitSummary splitDatasetInOrder(const QList<ImageAnnotations> &images, const QList<int> &order,
    int trainCount, const QString &folder, const QList<LabelDef> &labels = {});

} // namespace ExportImport
