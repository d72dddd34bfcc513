#pragma once

#include "model/boxannotation.h"
#include "model/imageannotations.h"
#include "model/labeldef.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>

// What a dataset holds and what is wrong with it, without a window: counts per label, kind
// and box size, and the problems found image by image. The work is split so that a caller
// can follow a scan as it runs: readImageFacts and summarizeImage are the per-image work
// (safe on any thread), DatasetStatistics takes their results one image at a time in list
// order, and two partial statistics merge.
namespace DatasetStats {

enum class ProblemType {
    EmptyImage,
    OutOfBounds,
    Tiny,
    Duplicate,
    KeypointOutside,
    UnknownLabel,
    DamagedFile,
    NameClash,
    SizeMismatch,
};

// The problem's name in reports: "empty_image", "out_of_bounds", ...
QString problemTypeName(ProblemType type);
// The kind's name in reports: "box", "polygon", "line", "keypoint", "rotated_box", "cuboid",
// "ellipse".
QString kindName(ShapeType type);

struct Problem
{
    ProblemType type = ProblemType::EmptyImage;
    // The image's file name.
    QString image;
    // The shape's index in its annotation file, from 0; -1 when the problem is the image's
    // or the file's.
    int shape = -1;
    QString detail;
};

// COCO's size classes of a box by area: small under 32², medium under 96², large otherwise.
enum class SizeClass { None, Small, Medium, Large };

// One image as read for statistics.
struct ImageFacts
{
    QString imageName;
    QString xmlPath;
    QList<BoxAnnotation> shapes;
    // The annotation file opened.
    bool hasFile = false;
    // The annotation file is there but could not be read to its end, or not at all;
    // damageError says why.
    bool damaged = false;
    QString damageError;
    // The image's upright size from its header; invalid when the header gives none, and not
    // read for an image without an annotation file.
    QSize imageSize;
    // The size elements of the annotation file; invalid when it has none.
    QSize fileSize;
    // The name of an earlier image of the list whose annotation file is this one's too;
    // empty when none.
    QString sharesFileWith;
};

// Reads record's annotation file (shapes, damage, size elements) and its image's header.
// Never fails: what cannot be read is left empty. Safe to call from several threads.
ImageFacts readImageFacts(const ImageAnnotations &record);

// For each record, the file name of the first earlier record with the same annotation
// file (photo.jpg and photo.png both keep their shapes in photo.xml), or an empty text:
// what ImageFacts::sharesFileWith takes.
QStringList earlierSharers(const QList<ImageAnnotations> &records);

// One image reduced to what the statistics keep: per shape its label, kind and size class,
// and the problems that need only the image itself.
struct ImageSummary
{
    QString imageName;
    QStringList labels;
    QList<ShapeType> kinds;
    QList<SizeClass> sizes;
    // Whether the shape is the first of its label on the image.
    QList<bool> firstOfLabel;
    QList<Problem> problems;
    // Keypoints of an image without any box: a problem only if the dataset holds boxes at
    // all (pose data), which is known once every image is in.
    QList<Problem> looseKeypoints;
    bool hasBox = false;
};

// The per-image checks of facts; labels give the keypoint templates of the box classes.
// Safe to call from several threads.
ImageSummary summarizeImage(const ImageFacts &facts, const QList<LabelDef> &labels = {});

struct LabelCount
{
    int shapes = 0;
    int images = 0;
};

// The running statistics of a dataset, fed one image at a time.
class DatasetStatistics
{
public:
    // Labels that shapes may carry without an unknown_label problem. Without a call, no
    // label is checked (a dataset without a label file has no list to hold them against).
    void setLabelList(const QStringList &names);

    void add(const ImageSummary &image);
    // Adds other's images after the ones added here; both must have the same label list.
    void merge(const DatasetStatistics &other);

    int images() const { return m_images; }
    int annotated() const { return m_annotated; }
    int shapes() const { return m_shapes; }
    // Sorted by name.
    const QMap<QString, LabelCount> &labels() const { return m_labels; }
    // The images holding the label, in the order they were added.
    QStringList imagesWith(const QString &label) const { return m_labelImages.value(label); }
    int kindCount(ShapeType type) const { return m_kinds[std::size_t(type)]; }
    int sizeCount(SizeClass size) const { return m_sizes[std::size_t(size)]; }
    // In the order the images were added; keypoint_outside problems of images without a box
    // come last, and only when some image holds a box.
    QList<Problem> problems() const;

private:
    bool m_checkLabels = false;
    QSet<QString> m_labelList;
    int m_images = 0;
    int m_annotated = 0;
    int m_shapes = 0;
    bool m_anyBox = false;
    QMap<QString, LabelCount> m_labels;
    QHash<QString, QStringList> m_labelImages;
    std::array<int, 7> m_kinds {};
    std::array<int, 4> m_sizes {};
    QList<Problem> m_problems;
    QList<Problem> m_looseKeypoints;
};

// The records of the dataset as the loader lists them, except that a later image sharing an
// earlier one's annotation file (which the loader leaves without a file, so that nothing
// writes it) reads that file, so that the clash is seen and its shapes are counted.
QList<ImageAnnotations> recordsToCount(
    const QString &imagesFolder, const QString &annotationsFolder);

// The label file of annotationsFolder; *valid tells whether it was there and readable, and
// so whether its names are the list unknown_label holds shapes against.
QList<LabelDef> readLabelFile(const QString &annotationsFolder, bool *valid);

// The statistics of the dataset in imagesFolder and annotationsFolder, its images listed
// and their files named as the window does. The label list is the label file's, when the
// annotations folder holds a readable one. The images are read across the processor's cores.
DatasetStatistics collect(const QString &imagesFolder, const QString &annotationsFolder);

// The readable report and the JSON object of the command line.
QString textReport(const DatasetStatistics &stats);
QByteArray jsonReport(const DatasetStatistics &stats);

} // namespace DatasetStats
