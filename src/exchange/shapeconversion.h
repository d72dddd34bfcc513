#pragma once

#include "exchange/toolfiles.h"
#include "model/imageannotations.h"

#include <QList>
#include <QString>

#include <functional>

// Deriving a second set of annotation files from the dataset: every box as a keypoint at
// its centre, or every keypoint as a square box around it. The dataset's own files and
// records are never changed.
namespace ExportImport {

enum class ShapeConversion {
    BoxesToKeyPoints,
    KeyPointsToBoxes,
};

struct ConversionSummary
{
    // Images whose file was written (or attempted: see failures), shapes created, and
    // images that had nothing to convert and got no file.
    int written = 0;
    int created = 0;
    int skipped = 0;
    ToolFiles::Failures failures;
    // Annotation files read only up to a fault: their shapes after it are not converted.
    ToolFiles::Failures damaged;
    // Whether every file was written from a whole annotation file.
    bool ok() const { return !failures.any() && !damaged.any(); }
};

// The new shapes for one image's shapes; shapes of other kinds are dropped. For
// KeyPointsToBoxes each box spans radius on every side of its keypoint, its x values limited
// to 0 .. width - 1 when width is at least 1 and its y values likewise with height.
QList<BoxAnnotation> convertShapes(const QList<BoxAnnotation> &shapes, ShapeConversion conversion,
    int radius = 0, int width = 0, int height = 0);

// The output folder beside the annotations folder: its absolute parent + "/key_points" or
// "/bounding_boxes".
QString conversionFolder(const QString &annotationsFolder, ShapeConversion conversion);

// conversionFolder(), or when that already holds files (an earlier run's), the first of
// its name + "_2", "_3", ... that does not exist or is an empty folder: a second run never
// replaces the first one's output.
QString conversionFolderToWrite(const QString &annotationsFolder, ShapeConversion conversion);

// "Conversion complete!" with the three counts and the folder, worded for the conversion;
// a conversion that wrote nothing because a file failed, or that read a damaged annotation
// file, says so in its first line instead.
QString conversionSummaryText(
    ShapeConversion conversion, const ConversionSummary &summary, const QString &outputFolder);

// Whether folder is (after resolving links) the folder of any image's annotation file, so
// that converting into it would replace the dataset's own files. A folder that does not exist
// yet is none.
bool holdsAnnotationFilesOf(const QList<ImageAnnotations> &images, const QString &folder);
// What the commands say when holdsAnnotationFilesOf() refuses folder.
QString annotationsFolderRefusal(const QString &folder);

// The number of images whose annotation file exists or that hold shapes not written yet
// (dirty after an import).
int countAnnotationFiles(const QList<ImageAnnotations> &images);

// Converts every image that has an annotation file, or is dirty (its shapes in memory are
// then used, not its out-of-date file), into outputFolder (which must exist),
// one file per image named after its annotation file. progress(i, total) is called before
// image i; false ends the loop with the counts reached so far. An empty progress never
// cancels. folderName goes into each file's <folder>. The files are put in place whole or
// not at all (BatchWriter::commitWhole): when any fails, no file in outputFolder changes and
// written is 0.
ConversionSummary convertDataset(const QList<ImageAnnotations> &images, ShapeConversion conversion,
    int radius, const QString &outputFolder, const QString &folderName,
    const std::function<bool(int, int)> &progress = {});

} // namespace ExportImport
