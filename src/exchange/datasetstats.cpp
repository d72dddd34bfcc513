/*
 * Turns a dataset of images and annotation files into counts and a list of problems, then prints
 * them as text or JSON. Data flows one way: recordsToCount lists the images, readImageFacts loads
 * one image's shapes and sizes, summarizeImage runs the checks on them, and DatasetStatistics adds
 * the summaries up. collect runs that chain in blocks on worker threads, where the per-image steps
 * share only read-only input. The label list has to be set before the first image is added, and
 * partial statistics have to be merged in list order. Two kinds of problem wait for more than the
 * image: unknown labels are found in add, loose keypoints are settled in problems.
 */
#include "exchange/datasetstats.h"

#include "exchange/keypointgrouping.h"
#include "model/datasetscan.h"
#include "model/imagefolder.h"
#include "model/imageinfo.h"
#include "model/labelconfig.h"
#include "model/parallel.h"
#include "model/regularfile.h"
#include "model/shapekinds.h"
#include "model/vocextras.h"
#include "model/vocxml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRectF>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace DatasetStats {

namespace {

// COCO's area limits between small, medium and large boxes.
constexpr double kSmallArea = 32.0 * 32.0;
constexpr double kMediumArea = 96.0 * 96.0;
// A box narrower or lower than this is too small to train on; the drawing tools drop such
// boxes too.
constexpr double kTinySide = 4.0;
// The limit is inclusive. Two 100 x 100 boxes shifted by 5 px share 9500 of a union of 10500, an
// IoU of 0.905, and are reported; shifted by 6 px they reach 9400 / 10600 = 0.887 and are not.
constexpr double kDuplicateIoU = 0.9;
// Images read and counted by one worker before it hands its part over.
constexpr int kImagesPerRun = 256;

// Six significant digits without trailing zeros, for the problem details: 12.50 becomes "12.5" and
// 0.904762 stays as it is.
QString number(double value)
{
    return QString::number(value, 'g', 6);
}

// The region a shape covers, in unrounded pixels.
QRectF extent(const BoxAnnotation &shape)
{
    // A shape without points gives a null rectangle at 0, 0, which passes the bounds check and is
    // left out of the duplicate check.
    if (shape.points.isEmpty())
        return {};
    // An ellipse's first point is its centre, so the smallest and largest of its points would not
    // give its region; the half extents are laid off on both sides of the centre instead.
    if (shape.type == ShapeType::Ellipse) {
        const QPointF half = shape.ellipseHalfExtents();
        const QPointF centre = shape.points.first();
        return QRectF(centre - half, centre + half);
    }
    // Only the leading points that count as positions take part, and never more than the shape
    // really has, so a shape cut short by a damaged file does not read past its list.
    const int count = std::min(ShapeKinds::positionCount(shape), int(shape.points.size()));
    double left = shape.points.first().x();
    double top = shape.points.first().y();
    double right = left;
    double bottom = top;
    for (int i = 1; i < count; ++i) {
        const QPointF &p = shape.points.at(i);
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Width and height of a box or rotated box along its own sides; nullopt for other kinds.
std::optional<QSizeF> boxSides(const BoxAnnotation &shape)
{
    // Rotated sides are the distances between neighbouring corners, not the span of the upright
    // extent: corners 0,0 then 30,40 give a first side of 50. Too few points give nullopt, so such
    // a shape has no size class and cannot be tiny.
    const QList<QPointF> &p = shape.points;
    switch (shape.type) {
    case ShapeType::BBox:
        if (p.size() < 2)
            return std::nullopt;
        return QSizeF(std::abs(p[1].x() - p[0].x()), std::abs(p[1].y() - p[0].y()));
    case ShapeType::RotatedBox:
        if (p.size() < 4)
            return std::nullopt;
        return QSizeF(std::hypot(p[1].x() - p[0].x(), p[1].y() - p[0].y()),
            std::hypot(p[2].x() - p[1].x(), p[2].y() - p[1].y()));
    case ShapeType::Polygon:
    case ShapeType::Line:
    case ShapeType::KeyPoint:
    case ShapeType::Cuboid:
    case ShapeType::Ellipse:
        return std::nullopt;
    }
    return std::nullopt;
}

// Both limits belong to the larger class: 32 x 32 is an area of 1024 and counts as medium, 96 x 96
// is 9216 and counts as large. Shapes without box sides get None.
SizeClass sizeClass(const std::optional<QSizeF> &sides)
{
    if (!sides)
        return SizeClass::None;
    const double area = sides->width() * sides->height();
    if (area < kSmallArea)
        return SizeClass::Small;
    return area < kMediumArea ? SizeClass::Medium : SizeClass::Large;
}

// Shared area over the area of the union. Two 10 x 10 squares shifted by 5 share 50 of 150, which
// gives 0.333.
double iou(const QRectF &a, const QRectF &b)
{
    const QRectF common = a.intersected(b);
    // Rectangles that only touch have an empty intersection and end here. Past this point both
    // areas are positive, so the division below cannot be by zero.
    if (common.isEmpty())
        return 0.0;
    const double shared = common.width() * common.height();
    return shared / (a.width() * a.height() + b.width() * b.height() - shared);
}

// A shape prepared for the duplicate search. index is its place in ImageFacts::shapes, which
// sorting would otherwise lose; shape points into that same list, so the list must outlive the
// entry and stay unchanged.
struct Placed
{
    int index;
    QRectF rect;
    const BoxAnnotation *shape;
};

// Must test the same kind and label that the sort in checkDuplicates puts first; the inner loop
// there stops at the first shape for which this is false.
bool sameGroup(const Placed &a, const Placed &b)
{
    return a.shape->type == b.shape->type && a.shape->label == b.shape->label;
}

// Shapes sorted by kind, label and left edge, so that each label's shapes of one kind stand
// together. Two rectangles whose IoU reaches t overlap by at least t of the earlier one's
// width, so the later one's left edge lies within (1 - t) of that width: each shape is
// compared only with the few of its group that start that close.
void checkDuplicates(const ImageFacts &facts, QList<Problem> *problems)
{
    std::vector<Placed> placed;
    placed.reserve(std::size_t(facts.shapes.size()));
    for (int i = 0; i < facts.shapes.size(); ++i) {
        const QRectF rect = extent(facts.shapes.at(i));
        // Points and exactly level or upright lines cover no area and have no IoU, so they are
        // left out. Other kinds are compared by their upright extent, polygons and rotated boxes
        // included.
        if (rect.width() > 0 && rect.height() > 0)
            placed.push_back({i, rect, &facts.shapes.at(i)});
    }
    if (placed.size() < 2)
        return;
    // The left edge has to be the last key: within one group it then only grows, which is what
    // lets the inner loop stop at the first shape beyond reach.
    std::sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) {
        if (a.shape->type != b.shape->type)
            return a.shape->type < b.shape->type;
        const int byLabel = QString::compare(a.shape->label, b.shape->label);
        return byLabel != 0 ? byLabel < 0 : a.rect.left() < b.rect.left();
    });
    QList<Problem> found;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const QRectF &a = placed[i].rect;
        // The furthest left edge that can still give a duplicate. For a box at left 100 with a
        // width of 50 it is 105: a box starting at 106 overlaps at most 44 of the 50, below 0.9.
        const double reach = a.left() + (1.0 - kDuplicateIoU) * a.width();
        for (std::size_t j = i + 1;
             j < placed.size() && sameGroup(placed[i], placed[j]) && placed[j].rect.left() <= reach;
             ++j) {
            const double overlap = iou(a, placed[j].rect);
            if (overlap < kDuplicateIoU)
                continue;
            // The problem is booked on the shape with the higher index and names the lower one,
            // whichever of them stands further left. Three identical shapes 0, 1 and 2 give three
            // problems: 1 with 0, 2 with 0 and 2 with 1.
            const int first = std::min(placed[i].index, placed[j].index);
            found.append({ProblemType::Duplicate, facts.imageName,
                std::max(placed[i].index, placed[j].index),
                QStringLiteral("IoU %1 with shape %2 of the same label")
                    .arg(number(overlap), QString::number(first))});
        }
    }
    // The pairs were found by label and left edge; sorting by shape index brings them back to the
    // order of the annotation file, as the other checks report.
    std::sort(found.begin(), found.end(),
        [](const Problem &a, const Problem &b) { return a.shape < b.shape; });
    problems->append(found);
}

// The size shapes are held against: the image's own, else the one its file states.
QSize frameSize(const ImageFacts &facts)
{
    // When neither size is usable the result is an invalid QSize, which turns the bounds check
    // off. A stated size with a zero side is not used, since nearly any shape would lie outside
    // it.
    if (facts.imageSize.isValid())
        return facts.imageSize;
    return facts.fileSize.width() > 0 && facts.fileSize.height() > 0 ? facts.fileSize : QSize();
}

// A keypoint is outside when it belongs to no box: the exports would write it with none.
// The names a class without a template takes are those found in its boxes; a keypoint lying
// in a box is found in it, so this image's own boxes tell as much as the whole dataset's.
void checkShapes(const ImageFacts &facts, const QList<LabelDef> &labels, ImageSummary *summary)
{
    // Fills summary->sizes and summary->hasBox besides the problems, so it has to run for each
    // image, also for one without problems.
    const QSize frame = frameSize(facts);
    // Only upright boxes with both corners count here; a rotated box does not make the image one
    // with boxes.
    summary->hasBox = std::any_of(facts.shapes.cbegin(), facts.shapes.cend(),
        [](const BoxAnnotation &s) { return s.type == ShapeType::BBox && s.points.size() >= 2; });
    const bool anyKeypoint = std::any_of(facts.shapes.cbegin(), facts.shapes.cend(),
        [](const BoxAnnotation &s) { return s.type == ShapeType::KeyPoint; });
    ImageAnnotations image;
    // The grouping gets shapes only when there is both a keypoint and a box to pair. The list is
    // handed over whole, not filtered, so that boxOf below can be asked with the index i of
    // facts.shapes.
    if (anyKeypoint && summary->hasBox)
        image.boxes = facts.shapes;
    const KeypointGrouping grouping(image.boxes, KeypointGrouping::classKeypoints({image}, labels));
    for (int i = 0; i < facts.shapes.size(); ++i) {
        const BoxAnnotation &shape = facts.shapes.at(i);
        const QRectF rect = extent(shape);
        // Touching the border is allowed: on an image 640 wide a right edge of 640 passes and
        // 640.5 is reported.
        if (frame.isValid()
            && (rect.left() < 0 || rect.top() < 0 || rect.right() > frame.width()
                || rect.bottom() > frame.height())) {
            summary->problems.append({ProblemType::OutOfBounds, facts.imageName, i,
                QStringLiteral("spans %1, %2 to %3, %4 on an image of %5 x %6")
                    .arg(number(rect.left()), number(rect.top()), number(rect.right()),
                        number(rect.bottom()), QString::number(frame.width()),
                        QString::number(frame.height()))});
        }
        // One entry is added for each shape, None included. DatasetStatistics::add reads sizes,
        // labels and kinds with the same index, so skipping a shape here would shift the rest.
        const std::optional<QSizeF> sides = boxSides(shape);
        summary->sizes.append(sizeClass(sides));
        // One short side is enough: a box of 3.5 x 200 is tiny although its area of 700 is far
        // from zero. A side of exactly 4 passes.
        if (sides && (sides->width() < kTinySide || sides->height() < kTinySide)) {
            summary->problems.append({ProblemType::Tiny, facts.imageName, i,
                QStringLiteral("%1 x %2 px").arg(number(sides->width()), number(sides->height()))});
        }
        if (shape.type != ShapeType::KeyPoint || shape.points.isEmpty() || grouping.boxOf(i) >= 0)
            continue;
        const QPointF point = shape.points.first();
        const Problem outside {ProblemType::KeypointOutside, facts.imageName, i,
            QStringLiteral("\"%1\" at %2, %3 lies in no box of a class that takes it")
                .arg(shape.label, number(point.x()), number(point.y()))};
        (summary->hasBox ? summary->problems : summary->looseKeypoints).append(outside);
    }
}

// The problems of one image, in shape order within each check.
void checkImage(const ImageFacts &facts, const QList<LabelDef> &labels, ImageSummary *summary)
{
    // Problems of the image or its file carry shape -1 and come first; those of single shapes
    // follow from the two calls at the end.
    if (!facts.sharesFileWith.isEmpty()) {
        summary->problems.append({ProblemType::NameClash, facts.imageName, -1,
            QStringLiteral("shares %1 with %2")
                .arg(QFileInfo(facts.xmlPath).fileName(), facts.sharesFileWith)});
    }
    if (facts.damaged) {
        summary->problems.append({ProblemType::DamagedFile, facts.imageName, -1,
            QStringLiteral("%1 was not read to its end: %2; %3 shape(s) read")
                .arg(QFileInfo(facts.xmlPath).fileName(), facts.damageError,
                    QString::number(facts.shapes.size()))});
    }
    // Compared only when both sizes are known. A stated 0 x 0 is valid in QSize's terms, so it is
    // reported here although frameSize does not use it.
    if (facts.fileSize.isValid() && facts.imageSize.isValid()
        && facts.fileSize != facts.imageSize) {
        summary->problems.append({ProblemType::SizeMismatch, facts.imageName, -1,
            QStringLiteral("the file says %1 x %2, the upright image is %3 x %4")
                .arg(QString::number(facts.fileSize.width()),
                    QString::number(facts.fileSize.height()),
                    QString::number(facts.imageSize.width()),
                    QString::number(facts.imageSize.height()))});
    }
    // Independent of the damage check: a file that broke off before its first shape is reported
    // both as damaged and as empty.
    if (facts.shapes.isEmpty()) {
        summary->problems.append({ProblemType::EmptyImage, facts.imageName, -1,
            facts.hasFile ? QStringLiteral("no shapes") : QStringLiteral("no annotation file")});
    }
    checkShapes(facts, labels, summary);
    checkDuplicates(facts, &summary->problems);
}

QString sizeName(SizeClass size)
{
    switch (size) {
    case SizeClass::Small:
        return QStringLiteral("small");
    case SizeClass::Medium:
        return QStringLiteral("medium");
    case SizeClass::Large:
        return QStringLiteral("large");
    case SizeClass::None:
        break;
    }
    return QString();
}

// The order in which both reports list the sizes. None is left out, so the three counts add up to
// the boxes and rotated boxes with sides, not to the number of shapes.
constexpr SizeClass kSizeClasses[] = {SizeClass::Small, SizeClass::Medium, SizeClass::Large};

} // namespace

// The switch has no default, so compilers that check enum switches can point out a new problem
// type without a name here. Both reports print these texts.
QString problemTypeName(ProblemType type)
{
    switch (type) {
    case ProblemType::EmptyImage:
        return QStringLiteral("empty_image");
    case ProblemType::OutOfBounds:
        return QStringLiteral("out_of_bounds");
    case ProblemType::Tiny:
        return QStringLiteral("tiny");
    case ProblemType::Duplicate:
        return QStringLiteral("duplicate");
    case ProblemType::KeypointOutside:
        return QStringLiteral("keypoint_outside");
    case ProblemType::UnknownLabel:
        return QStringLiteral("unknown_label");
    case ProblemType::DamagedFile:
        return QStringLiteral("damaged_file");
    case ProblemType::NameClash:
        return QStringLiteral("name_clash");
    case ProblemType::SizeMismatch:
        return QStringLiteral("size_mismatch");
    }
    return QString();
}

QString kindName(ShapeType type)
{
    switch (type) {
    case ShapeType::BBox:
        return QStringLiteral("box");
    case ShapeType::Polygon:
        return QStringLiteral("polygon");
    case ShapeType::Line:
        return QStringLiteral("line");
    case ShapeType::KeyPoint:
        return QStringLiteral("keypoint");
    case ShapeType::RotatedBox:
        return QStringLiteral("rotated_box");
    case ShapeType::Cuboid:
        return QStringLiteral("cuboid");
    case ShapeType::Ellipse:
        return QStringLiteral("ellipse");
    }
    return QString();
}

ImageFacts readImageFacts(const ImageAnnotations &record)
{
    ImageFacts facts;
    facts.imageName = QFileInfo(record.imagePath).fileName();
    facts.xmlPath = record.xmlPath;
    // load fills the record it is given, so it works on a copy and the caller's record keeps its
    // own shapes.
    ImageAnnotations copy = record;
    VocXml::ReadReport report;
    VocXml::load(copy, &report);
    facts.shapes = std::move(copy.boxes);
    facts.hasFile = report.opened;
    facts.damaged = report.damaged;
    facts.damageError = report.error;
    // A file that is there but does not open (no permission, not a regular file) holds
    // shapes nobody can see; it must not pass for an image without a file.
    if (!report.opened && QFileInfo::exists(record.xmlPath)) {
        facts.damaged = true;
        facts.damageError = QStringLiteral("the file could not be opened");
    }
    // Without an annotation file there is no shape to hold against the image, nor a size.
    if (report.opened) {
        // The reader keeps the size elements it read, so the file is not opened again.
        if (copy.voc && copy.voc->sizeRead)
            facts.fileSize = QSize(copy.voc->width, copy.voc->height);
        // The upright size, because the annotation's coordinates and stated size are held against
        // the image as it is shown after turning.
        facts.imageSize = ImageInfo::uprightSize(record.imagePath);
    }
    return facts;
}

// Only the first image of a path is entered as its owner and later ones never replace it. With
// photo.jpg, photo.png and photo.bmp on one file, both later images name photo.jpg.
QStringList earlierSharers(const QList<ImageAnnotations> &records)
{
    QStringList sharers(records.size());
    QHash<QString, QString> owner;
    for (int i = 0; i < records.size(); ++i) {
        const auto it = owner.constFind(records[i].xmlPath);
        if (it != owner.cend())
            sharers[i] = *it;
        else
            owner.insert(records[i].xmlPath, QFileInfo(records[i].imagePath).fileName());
    }
    return sharers;
}

// labels, kinds and firstOfLabel are filled here and sizes in checkShapes, in the same shape
// order, so the four lists match index by index. Shapes labelled car, car, bus give firstOfLabel
// true, false, true.
ImageSummary summarizeImage(const ImageFacts &facts, const QList<LabelDef> &labels)
{
    ImageSummary summary;
    summary.imageName = facts.imageName;
    summary.labels.reserve(facts.shapes.size());
    summary.kinds.reserve(facts.shapes.size());
    QSet<QString> seen;
    for (const BoxAnnotation &shape : facts.shapes) {
        summary.labels.append(shape.label);
        summary.kinds.append(shape.type);
        const bool first = !seen.contains(shape.label);
        if (first)
            seen.insert(shape.label);
        summary.firstOfLabel.append(first);
    }
    checkImage(facts, labels, &summary);
    return summary;
}

// Call this before the first add: labels are checked as images come in, and earlier ones are not
// looked at again. The flag is kept apart from the set so that an empty list still counts as a
// list, against which no label is known.
void DatasetStatistics::setLabelList(const QStringList &names)
{
    m_checkLabels = true;
    m_labelList = QSet<QString>(names.cbegin(), names.cend());
}

// Counts an image as annotated by its shapes, not by its file, so an image with an empty
// annotation file is not among them.
void DatasetStatistics::add(const ImageSummary &image)
{
    ++m_images;
    m_shapes += int(image.labels.size());
    if (!image.labels.isEmpty())
        ++m_annotated;
    m_anyBox = m_anyBox || image.hasBox;
    m_problems.append(image.problems);
    m_looseKeypoints.append(image.looseKeypoints);
    for (int i = 0; i < image.labels.size(); ++i) {
        const QString &label = image.labels.at(i);
        LabelCount &count = m_labels[label];
        ++count.shapes;
        // Counting the image only at the label's first shape keeps images per label right: three
        // cars on one image add 3 to shapes and 1 to images.
        if (image.firstOfLabel.at(i)) {
            ++count.images;
            m_labelImages[label].append(image.imageName);
        }
        // The enum value is the array index, so a new ShapeType or SizeClass needs a longer array
        // in the header as well.
        ++m_kinds[std::size_t(image.kinds.at(i))];
        ++m_sizes[std::size_t(image.sizes.at(i))];
        // Reported once per shape, not once per label, and after the problems the image brought
        // with it.
        if (m_checkLabels && !m_labelList.contains(label)) {
            m_problems.append({ProblemType::UnknownLabel, image.imageName, i,
                QStringLiteral("\"%1\" is not in the label list").arg(label)});
        }
    }
}

// Sums the counts and appends the lists, so the order of the calls decides the order of problems
// and of the images under a label. An image must not be in both parts, or it counts twice.
void DatasetStatistics::merge(const DatasetStatistics &other)
{
    m_images += other.m_images;
    m_annotated += other.m_annotated;
    m_shapes += other.m_shapes;
    m_anyBox = m_anyBox || other.m_anyBox;
    for (auto it = other.m_labels.cbegin(); it != other.m_labels.cend(); ++it) {
        LabelCount &count = m_labels[it.key()];
        count.shapes += it->shapes;
        count.images += it->images;
    }
    for (auto it = other.m_labelImages.cbegin(); it != other.m_labelImages.cend(); ++it)
        m_labelImages[it.key()].append(it.value());
    for (std::size_t i = 0; i < m_kinds.size(); ++i)
        m_kinds[i] += other.m_kinds[i];
    for (std::size_t i = 0; i < m_sizes.size(); ++i)
        m_sizes[i] += other.m_sizes[i];
    m_problems.append(other.m_problems);
    m_looseKeypoints.append(other.m_looseKeypoints);
}

// Decided on each call rather than in add, because a box on the last image turns the loose
// keypoints of the first into problems. The list is built anew each time.
QList<Problem> DatasetStatistics::problems() const
{
    return m_anyBox ? m_problems + m_looseKeypoints : m_problems;
}

QList<ImageAnnotations> recordsToCount(
    const QString &imagesFolder, const QString &annotationsFolder)
{
    const QStringList names = ImageFolder::listImageFiles(imagesFolder);
    QList<DatasetScan::Namesake> namesakes;
    QList<ImageAnnotations> records
        = DatasetScan::records(imagesFolder, annotationsFolder, names, &namesakes);
    // The loader leaves a later namesake without its file, so that nothing writes it; here it
    // reads the shared file, so that the clash is reported and its shapes are counted.
    QHash<QString, QString> sharedFile;
    // Maps the image's name to the annotation file it shares; the loop below is skipped when there
    // are no such images.
    for (const DatasetScan::Namesake &namesake : std::as_const(namesakes))
        sharedFile.insert(namesake.image, namesake.annotationPath);
    for (qsizetype i = 0; !sharedFile.isEmpty() && i < records.size(); ++i) {
        // records[i] belongs to names[i], which is how the name is found again. An image that is
        // no namesake gets an empty path from the lookup and so stays without a file.
        if (records[i].xmlPath.isEmpty())
            records[i].xmlPath = sharedFile.value(names.value(i));
    }
    return records;
}

QList<LabelDef> readLabelFile(const QString &annotationsFolder, bool *valid)
{
    QList<LabelDef> labels;
    // Starting from Missing makes *valid false unless merge reports a readable file. The labels
    // are returned either way, so the caller has to look at *valid before using the names as a
    // list.
    LabelConfig::FileStatus status = LabelConfig::FileStatus::Missing;
    LabelConfig::merge(QDir(annotationsFolder).filePath(LabelConfig::fileName()), &labels, &status);
    *valid = status == LabelConfig::FileStatus::Valid;
    return labels;
}

DatasetStatistics collect(const QString &imagesFolder, const QString &annotationsFolder)
{
    const QList<ImageAnnotations> records = recordsToCount(imagesFolder, annotationsFolder);
    DatasetStatistics stats;
    bool valid = false;
    const QList<LabelDef> labelFile = readLabelFile(annotationsFolder, &valid);
    // Without a valid file no list is set and labels go unchecked; an empty list would report each
    // shape as unknown.
    if (valid) {
        QStringList names;
        for (const LabelDef &label : std::as_const(labelFile))
            names.append(label.name);
        stats.setLabelList(names);
    }
    const QStringList sharesWith = earlierSharers(records);
    // Each run of images is read and added into statistics of its own on a worker thread;
    // the runs are merged in list order, so the problems keep the images' order.
    const int count = int(records.size());
    // Rounded up so that the rest gets a run of its own: 600 images make 3 runs of 256, 256 and
    // 88, and no images make no run.
    const int runs = (count + kImagesPerRun - 1) / kImagesPerRun;
    const QList<DatasetStatistics> parts = Parallel::mapIndices<DatasetStatistics>(
        runs, [&](int run) {
            // stats holds the label list but no images yet, so the copy starts at zero with the
            // list in place. Adding images to stats before this point would count them again in
            // every run.
            DatasetStatistics part = stats;
            for (int i = run * kImagesPerRun; i < std::min(count, (run + 1) * kImagesPerRun); ++i) {
                ImageFacts facts = readImageFacts(records[i]);
                // Has to be set between reading and summarizing: readImageFacts sees one record
                // only, and the name clash check runs inside summarizeImage.
                facts.sharesFileWith = sharesWith[i];
                part.add(summarizeImage(facts, labelFile));
            }
            return part;
        });
    for (const DatasetStatistics &part : parts)
        stats.merge(part);
    return stats;
}

QString textReport(const DatasetStatistics &stats)
{
    QString text = QStringLiteral("Images: %1\nAnnotated images: %2\nShapes: %3\n")
                       .arg(stats.images())
                       .arg(stats.annotated())
                       .arg(stats.shapes());
    text += QStringLiteral("\nLabels:\n");
    if (stats.labels().isEmpty())
        text += QStringLiteral("  none\n");
    for (auto it = stats.labels().cbegin(); it != stats.labels().cend(); ++it) {
        text += QStringLiteral("  %1: %2 shape(s) in %3 image(s)\n")
                    .arg(it.key())
                    .arg(it->shapes)
                    .arg(it->images);
    }
    // Kinds are listed even when their count is 0, so the report keeps the same lines from one
    // dataset to the next.
    text += QStringLiteral("\nKinds:\n");
    for (const ShapeKind &kind : ShapeKinds::all())
        text += QStringLiteral("  %1: %2\n")
                    .arg(kindName(kind.type))
                    .arg(stats.kindCount(kind.type));
    text += QStringLiteral("\nBox sizes by area (small under 32², medium under 96²):\n");
    for (SizeClass size : kSizeClasses)
        text += QStringLiteral("  %1: %2\n").arg(sizeName(size)).arg(stats.sizeCount(size));
    const QList<Problem> problems = stats.problems();
    text += QStringLiteral("\nProblems: %1\n").arg(problems.size());
    for (const Problem &problem : problems) {
        // The shape index is printed from 0, as in the annotation file, and dropped for problems
        // of the whole image.
        text += QStringLiteral("  %1  %2%3: %4\n")
                    .arg(problemTypeName(problem.type), problem.image,
                        problem.shape < 0 ? QString()
                                          : QStringLiteral(" shape %1").arg(problem.shape),
                        problem.detail);
    }
    return text;
}

// Carries the same figures as textReport. QJsonObject sorts its keys, so the order of insertion
// here does not show in the output.
QByteArray jsonReport(const DatasetStatistics &stats)
{
    QJsonObject labels;
    for (auto it = stats.labels().cbegin(); it != stats.labels().cend(); ++it)
        labels.insert(it.key(), QJsonObject {{"shapes", it->shapes}, {"images", it->images}});
    QJsonObject kinds;
    for (const ShapeKind &kind : ShapeKinds::all())
        kinds.insert(kindName(kind.type), stats.kindCount(kind.type));
    QJsonObject sizes;
    for (SizeClass size : kSizeClasses)
        sizes.insert(sizeName(size), stats.sizeCount(size));
    QJsonArray problems;
    for (const Problem &problem : stats.problems()) {
        // shape is null for a problem of the whole image, since 0 is the index of a real shape and
        // the internal -1 should not reach a reader.
        problems.append(QJsonObject {{"type", problemTypeName(problem.type)},
            {"image", problem.image},
            {"shape", problem.shape < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(problem.shape)},
            {"detail", problem.detail}});
    }
    const QJsonObject root {{"images", stats.images()}, {"annotated", stats.annotated()},
        {"shapes", stats.shapes()}, {"labels", labels}, {"kinds", kinds}, {"sizes", sizes},
        {"problems", problems}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace DatasetStats
