#pragma once

#include "model/imageannotations.h"
#include "exchange/exportimport.h"
#include "exchange/toolfiles.h"
#include "model/labeldef.h"
#include "model/regularfile.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class BatchWriter;

// Rules every interchange format and dataset tool shares.
namespace ExportImport {

// Reads the record's annotation file into boxes when boxes is empty and the file exists;
// otherwise leaves the record as it is. Never touches dirty. Exports apply it to copies so
// that images not shown yet are exported with their stored shapes. *damaged, when given,
// tells whether the file was read here and could not be read to its end (VocXml::load keeps
// the shapes before the fault).
void ensureAnnotationsRead(ImageAnnotations &record, bool *damaged = nullptr);

// The annotation files an export read that could not be read whole, so that the export can
// say its output lacks the shapes after the damage.
using ReadDamage = ToolFiles::Failures;
// Turns result into a failure saying how many files were damaged and naming the first;
// unchanged when none was.
void reportDamaged(const ReadDamage &damage, Result &result);

// The record's width and height when both are at least 1; otherwise the size in the image
// file's header, turned as the canvas shows the image (a 90 or 270 degree orientation
// swaps the two). A file whose size cannot be read counts as 1 x 1. Never stored back.
QSize effectiveImageSize(const ImageAnnotations &record);

// effectiveImageSize of images[index], looked up once per image for importers that add
// many shapes to the same image.
class ImageSizes
{
public:
    QSize of(const QList<ImageAnnotations> &images, int index);
    // Looks up the sizes of the images at indices not known yet all at once, across the
    // processor's cores.
    void prefetch(const QList<ImageAnnotations> &images, const QList<int> &indices);

private:
    QHash<int, QSize> m_sizes;
};

// Complete base name of each image's file to its index; the later of two images with the
// same base name wins. Case-sensitive keys.
QMap<QString, int> baseNameIndex(const QList<ImageAnnotations> &images);

// Appends a label called name, with the palette colour for its position, unless a label of
// exactly that name exists, or when name is longer than FileLimits::kMaxLabelLength. Returns
// whether it was added.
bool ensureLabel(QList<LabelDef> &labels, const QString &name);

// The label a shape takes on import: as the label list takes it in (LabelSet::normalizedName),
// except that one too long for the files stays as it is (trimmed), so that the import's
// limits count it under its reason. Empty for a label the list refuses for what it holds.
QString importedLabel(const QString &label);

// Adds labels to a list in time linear in the names met: an import meets a name per shape,
// and a scan of the list for each would make a large import quadratic. A name enters as
// LabelSet::normalizedName gives it (trimmed); one it refuses (control characters, nothing
// left) or one past FileLimits::kMaxLabelLength is not added.
class LabelAdder
{
public:
    explicit LabelAdder(QList<LabelDef> &labels);
    // The name as it enters the list; empty when refused. Appended, with the palette colour
    // of its position, when the list lacks it.
    QString add(const QString &name);
    // The position of name in the list; -1 when it is not there.
    int indexOf(const QString &name) const { return m_index.value(name, -1); }

private:
    QList<LabelDef> &m_labels;
    QHash<QString, int> m_index;
};

// Normalises rect (a negative extent becomes the same span with positive extent), then
// raises its left column and top row to at least 0 and lowers its last column to at most
// size.width() - 1 and its last row to at most size.height() - 1. A rectangle wholly
// outside the image keeps the inverted span the limits leave; it is not dropped.
QRect clampToImage(const QRect &rect, const QSize &size);

// The axis-aligned pixel rectangle a box format writes for shape: a box's pixelRect(); for
// polygons, rotated boxes and cuboids the same rule over all their points; for an ellipse
// its turned extent. Lines and keypoints have no box: nullopt.
std::optional<QRect> exportRect(const BoxAnnotation &shape);

// The shapes of record a box format has no place for (exportRect gives none), and the
// reason a report counts them under.
int shapesWithoutBox(const ImageAnnotations &record);
QString noBoxReason();
// Counts the shapes of records without a box into report.shapesLeftOut.
void countShapesWithoutBox(const QList<ImageAnnotations> &records, Report &report);

// Copies of the records with ensureAnnotationsRead applied, in list order. The files are
// read across the processor's cores.
QList<ImageAnnotations> withAnnotationsRead(
    const QList<ImageAnnotations> &images, ReadDamage *damage = nullptr);
// labels followed by every label that shapes of records carry and labels lacks, in the
// order the records and their shapes come (empty names left out): the list the background
// scan gives once it has read every file. Exports name their classes from it, so that a
// shape whose label the list does not hold yet (the scan still running, a file changed by
// another tool) keeps a class of its own instead of taking another's.
QList<LabelDef> withShapeLabels(
    const QList<LabelDef> &labels, const QList<ImageAnnotations> &records);

// The label files of an export with one file per image, each name given to one image only:
// images whose names differ only in the extension (photo.jpg, photo.png) would share
// photo.txt, one image's labels then silently standing for the other's. The first image in
// list order to add a file keeps the name; later ones are left out and counted as clashes.
class PerImageFiles
{
public:
    explicit PerImageFiles(BatchWriter &files) : m_files(files) { }

    // Adds bytes as path to the files, on behalf of the image at imagePath, unless an earlier
    // image added path. Returns whether it was added.
    bool add(const QString &path, const QString &imagePath, const QByteArray &bytes);
    // Deletes path, the file an earlier export wrote for an image that has no lines now, in
    // the same commit, so that the folder holds this export's files only and no image keeps
    // labels it no longer has. Nothing happens when no file is there, when an image added path
    // or when it is the class list (classes.txt).
    void removeStale(const QString &path);
    // The files removeStale() gave to the batch that no image added afterwards.
    int removedCount() const;
    // Turns result into a failure naming the first image left out and, when more were, their
    // number; unchanged when none was.
    void reportClashes(Result &result) const;

private:
    BatchWriter &m_files;
    QSet<QString> m_taken;
    QSet<QString> m_removed;
    // The images left out.
    ToolFiles::Failures m_clashes;
};

// For the formats with one text file per image: folder/<image base name>.txt holding
// lines(record) for every image that has shapes once its annotation file is read. The texts
// are made across the processor's cores (lines must be safe to call so) and added to files
// in list order as they come; nothing is committed. The files found damaged are added to
// damage.
void addPerImageText(const QList<ImageAnnotations> &images, const QString &folder,
    const std::function<QByteArray(const ImageAnnotations &)> &lines, PerImageFiles &files,
    ReadDamage *damage = nullptr);
// When path names one of the dataset's own files (an image, an annotation file, the label
// file of annotationsFolder), after links are resolved: the failure an export gives instead
// of replacing it. nullopt when path is none of them.
std::optional<Result> datasetFileRefusal(
    const QList<ImageAnnotations> &images, const QString &annotationsFolder, const QString &path);

// Whether folder is a folder whose entries can be listed. An importer given one that is not
// fails with cannotOpenFolder instead of finding nothing in it.
bool canListFolder(const QString &folder);
Result cannotOpenFolder(const QString &folder);
// What one trimmed line of a text file gave: its shapes, or the reason it could not be read
// (counted under it). Neither for a line that holds nothing, such as an empty one.
struct LineShapes
{
    QList<BoxAnnotation> shapes;
    QString skipped;

    static LineShapes of(const BoxAnnotation &shape) { return {{shape}, {}}; }
    static LineShapes skip(const QString &reason) { return {{}, reason}; }
};
// Reads one line for an image of size. Called from several threads at once.
using LineReader = std::function<LineShapes(const QString &line, const QSize &size)>;
// What importPerImageText did.
struct TextImport
{
    // Images whose shapes were replaced.
    int files = 0;
    // Files none of whose lines gave a shape: their images keep their shapes.
    ToolFiles::Failures unchanged;
    // Lines that could not be read, by reason.
    QMap<QString, int> skipped;
};
// Shapes an import refused because the annotation file would then break the reader's own
// limits (FileLimits): a label longer than kMaxLabelLength, objects past kMaxObjectsPerFile
// for one image. Every later read would treat such a file as damaged. A shape without a label
// (or with none of its characters kept in XML) is refused too: the reader skips it, so it
// would vanish at the next load.
struct ImportRefusals
{
    int longLabels = 0;
    int pastObjectLimit = 0;
    int unlabelled = 0;

    bool any() const { return longLabels > 0 || pastObjectLimit > 0 || unlabelled > 0; }
    // Whether a shape labelled label may join an image that holds count shapes; counts it
    // when not.
    bool admits(const QString &label, qsizetype count);
    // result with a paragraph per kind of refusal appended to its message.
    Result appliedTo(Result result) const;
};

// For the formats with one text file per image: the *.txt files of folder, in name order,
// whose complete base name is that of an image (the last such image: see baseNameIndex) and
// not skipped, and that can be read. The shapes of each one's lines replace its image's
// shapes and mark it dirty; their labels are added (ensureLabel) in file and line order. A
// file whose lines give no shape changes nothing, so that a file of another format or
// encoding cannot wipe an image. The files and image headers are read and the lines turned
// into shapes across the processor's cores. Shapes past the limits are left out and counted in
// *refused.
TextImport importPerImageText(QList<ImageAnnotations> &images, QList<LabelDef> &labels,
    const QString &folder, const LineReader &readLine, const QString &skipped = QString(),
    ImportRefusals *refused = nullptr);
// The result of an import: summary, then a paragraph naming the files left unchanged and
// one counting what was left out by reason. The import succeeds all the same.
Result importResult(const QString &summary, int count, const QMap<QString, int> &leftOut,
    const ToolFiles::Failures &unchanged = {});

// A box an importer found for images[index], in the image's pixels before clamping.
struct ImportedBox
{
    int index = -1;
    QRect rect;
    QString label;
};
// Appends each box, clamped to its image's size, to its image's shapes after the stored
// ones (ensureAnnotationsRead), and marks the image dirty. A box wholly outside the image
// is held to its nearest edge. The annotation files and image headers are read first,
// across the processor's cores. Boxes past the limits are left out and counted in
// *refused. Returns the number of boxes added.
int addImportedBoxes(QList<ImageAnnotations> &images, const QList<ImportedBox> &boxes,
    ImportRefusals *refused = nullptr);

// A shape an importer found for images[index], in the image's pixels before clamping.
struct ImportedShape
{
    int index = -1;
    BoxAnnotation shape;
};
// addImportedBoxes for shapes of any kind: a box is clamped as there, the points of other
// kinds are held to the image (0 .. width, 0 .. height), an ellipse's centre only.
int addImportedShapes(QList<ImageAnnotations> &images, const QList<ImportedShape> &shapes,
    ImportRefusals *refused = nullptr);

// The geometry the formats share.
// The shape an outline of four corners stands for: a box when its sides run along the axes,
// a rotated box when it is a turned rectangle (within a pixel, as written corners are
// rounded), otherwise a polygon. lastPixelInside: the largest coordinates name the last
// column and row inside a box, as DOTA writes them, not the edge past them.
BoxAnnotation quadShape(const QList<QPointF> &corners, const QString &label, bool lastPixelInside);
// The outline of a shape as a polygon: a box's or rotated box's corners, a polygon's points,
// the hull around a cuboid's corners, an ellipse as points round its rim. Empty for lines
// and key points.
QList<QPointF> shapeOutline(const BoxAnnotation &shape);
// The area inside a closed outline (shoelace formula).
double outlineArea(const QList<QPointF> &outline);
// The reason an export counts a shape under when nothing of it is left inside the image,
// or it is thinner than a pixel: a width or height of 0 that training tools refuse.
QString degenerateReason();

// How an import's shapes meet the shapes an image already has: replaced by them, or kept
// with the imported ones added after them. Either way an image whose shapes come out as they
// were is left alone.
enum class ImportChoice { Replace, KeepExisting };

// What merging an import did, over the images whose shapes it changed.
struct ImportCounts
{
    int images = 0;
    // Imported shapes now on those images.
    int added = 0;
    // Shapes they had that the imported ones replaced.
    int replaced = 0;
    // Shapes they had that stay beside the imported ones.
    int kept = 0;
    // Imported shapes identical to one the image has (kind, label, points): not added again.
    int duplicates = 0;
    // One line for the import's report.
    QString text(ImportChoice choice) const;
};

// The hidden folder of the annotations folder that keeps the files as they were before the
// last import (ChangeJournal), for the window's Undo Import and the command line's --revert.
QString importJournalFolder();

// An import run so that its shapes can be merged by choice: the importer fills blank copies
// of the images (no shapes, no annotation file to read); found lists the copies it marked
// dirty, in list order.
using ImportFn = std::function<Result(QList<ImageAnnotations> &targets)>;
struct ImportedShapes
{
    Result result;
    QList<ImageAnnotations> targets;
    QList<int> found;
};
ImportedShapes readImport(const QList<ImageAnnotations> &images, const ImportFn &importer);
// Reads the stored shapes of the images the import found shapes for, across the cores
// (ensureAnnotationsRead; a dirty record keeps what it holds). Returns how many have shapes.
int readStoredShapes(QList<ImageAnnotations> &images, const ImportedShapes &imported);
// Merges each found copy into its image by choice; images whose shapes change are marked
// dirty and listed in *changed, in list order. Returns the import's result with the counts'
// line added; on a failed import nothing changes.
Result mergeImport(QList<ImageAnnotations> &images, const ImportedShapes &imported,
    ImportChoice choice, QList<int> *changed, ImportCounts *counts = nullptr);
// The three steps in a row.
Result importMerged(QList<ImageAnnotations> &images, const ImportFn &importer, ImportChoice choice,
    QList<int> *changed, ImportCounts *counts = nullptr);

// Writes bytes as the single file path of an export, as BatchWriter does: a link at path is
// replaced rather than written through, and a file its owner protected is never replaced.
// False when the file could not be written; path is then as it was.
bool writeOutputFile(const QString &path, const QByteArray &bytes);
// The same for a file of many pieces, written one after another.
bool writeOutputFile(const QString &path, const QList<QByteArray> &pieces);

// Commits files whole (BatchWriter::commitWhole: an output is all new or all as it was) and
// returns the number of targets put in place, not counting uncounted nor the stale files
// perImage removed.
int commitCounted(BatchWriter &files, const QString &uncounted = QString(),
    const PerImageFiles *perImage = nullptr);
// Turns result into a failure naming the files that could not be written, and saying that
// none was replaced when the commit was whole; unchanged when all were written.
void reportUnwritten(const BatchWriter &files, Result &result);

// The text of a file as an importer reads it: UTF-8 unless a byte-order mark names UTF-16
// or UTF-32 (the mark itself is dropped). Only a regular file (or a link to one) of at most
// FileLimits::kMaxImportFileBytes is read, so that a FIFO or a device never holds the
// import. False when the file cannot be read so; *refusal then says why.
bool readTextFile(const QString &path, QString *text, QString *refusal = nullptr);
// The message for a file RegularFile::readAll() did not read.
QString readRefusal(RegularFile::ReadResult result, const QString &path);
// The lines of text, trimmed; line ends may be LF, CRLF or CR.
QStringList trimmedLines(const QString &text);
// The fields of a line separated by runs of white space (spaces, tabs), as Python's split()
// takes them. The views point into line.
QList<QStringView> whitespaceFields(QStringView line);

// A decimal number as importers read them: text that does not parse, and NaN or infinite
// values, give 0.
double parseNumber(QStringView text);
// The value truncated toward zero into int, held to +-1e9 so that sums of coordinates
// stay within int.
int truncToInt(double value);
// The value rounded to the nearest integer, held to +-1e9 the same way.
int roundToInt(double value);

} // namespace ExportImport
