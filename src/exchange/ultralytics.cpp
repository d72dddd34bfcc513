/*
 * Writes annotated images as an ultralytics dataset (images, label text files and data.yaml) and
 * reads such a dataset back into the images' annotations. Export builds the label text in memory,
 * checks it, writes the dataset into a temporary folder beside the target, syncs it and then swaps
 * it in, so that a failure before the swap leaves the target's content alone. The preview uses the
 * same split and label text functions but writes nothing. Import finds the label files through
 * data.yaml, settles the task, matches files to images by base name and replaces the shapes of
 * those images.
 */
#include "exchange/ultralytics.h"

#include "exchange/datasetsplit.h"
#include "exchange/exchangecommon.h"
#include "exchange/yamlreader.h"
#include "exchange/yolopose.h"
#include "model/fileops.h"
#include "model/shapekinds.h"
#include "model/parallel.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fcntl.h>
#include <unistd.h>

namespace ExportImport {

namespace {

QString kindPlural(ShapeType type)
{
    switch (type) {
    case ShapeType::BBox:
        return QStringLiteral("boxes");
    case ShapeType::Polygon:
        return QStringLiteral("polygons");
    case ShapeType::Line:
        return QStringLiteral("lines");
    case ShapeType::KeyPoint:
        return QStringLiteral("keypoints");
    case ShapeType::RotatedBox:
        return QStringLiteral("rotated boxes");
    case ShapeType::Cuboid:
        return QStringLiteral("cuboids");
    case ShapeType::Ellipse:
        return QStringLiteral("ellipses");
    }
    // Reached for a type without a case above. As the switch has no default, a compiler that
    // checks enum switches can point out a kind added later.
    return {};
}

// "a detect", "an obb".
QString aTask(UltralyticsTask task)
{
    const QString name = ultralyticsTaskName(task);
    return (name.startsWith(QLatin1Char('o')) ? QStringLiteral("an ") : QStringLiteral("a "))
        + name;
}

QString noSuchShape(ShapeType type, UltralyticsTask task)
{
    return QStringLiteral("%1: no such shape in %2 dataset").arg(kindPlural(type), aTask(task));
}

QByteArray fraction(double value, double extent)
{
    // Clamping keeps a coordinate past the image's edge within 0 to 1. A value of 50 in an extent
    // of 200 gives "0.250000".
    return QByteArray::number(std::clamp(value / extent, 0.0, 1.0), 'f', 6);
}

// As KeypointGrouping tells a box's keypoints: edges included.
bool contains(const QRectF &box, const QPointF &p)
{
    return p.x() >= box.left() && p.x() <= box.right() && p.y() >= box.top()
        && p.y() <= box.bottom();
}

// The check for a point matters to the callers, which read points[0] of what passes.
bool isKeypoint(const BoxAnnotation &shape)
{
    return shape.type == ShapeType::KeyPoint && !shape.points.isEmpty();
}

// Two points are needed because the box's rectangle is built from points[0] and points[1].
bool isPoseBox(const BoxAnnotation &shape)
{
    return shape.type == ShapeType::BBox && shape.points.size() >= 2;
}

QList<QPointF> rectCorners(const QRect &r)
{
    // Adds width and height rather than using right() and bottom(), which in QRect are one less:
    // left 10 and width 20 put the right corners at 30, not 29. The corners run round the box from
    // the top left.
    return {QPointF(r.left(), r.top()), QPointF(r.left() + r.width(), r.top()),
        QPointF(r.left() + r.width(), r.top() + r.height()),
        QPointF(r.left(), r.top() + r.height())};
}

// The outline a segmentation row holds for shape, before clamping; empty for kinds without
// an area. A box takes its pixel rectangle's corners, as the detect rows do.
QList<QPointF> outline(const BoxAnnotation &shape)
{
    if (shape.type == ShapeType::BBox)
        return shape.points.size() >= 2 ? rectCorners(shape.pixelRect()) : QList<QPointF>();
    return shapeOutline(shape);
}

double area(const QList<QPointF> &points)
{
    // The sign is dropped, so it does not matter which way round the points run.
    return std::abs(outlineArea(points));
}

// Moves each point to the nearest place on the image and keeps the number of points; it does not
// cut the outline at the border. On an image 100 wide, points at x 120, 150 and 130 all land on
// 100, which leaves an outline without area.
QList<QPointF> clamped(QList<QPointF> points, const QSize &size)
{
    for (QPointF &p : points)
        p = QPointF(std::clamp(p.x(), 0.0, double(size.width())),
            std::clamp(p.y(), 0.0, double(size.height())));
    return points;
}

QByteArray pointsText(const QList<QPointF> &points, const QSize &size)
{
    QByteArray text;
    // Each number brings its own leading space, so the text can follow a class index or earlier
    // values directly.
    for (const QPointF &p : points)
        text += ' ' + fraction(p.x(), size.width()) + ' ' + fraction(p.y(), size.height());
    return text;
}

// "cx cy w h" of the box the YOLO export writes for shape; empty when nothing of it is on
// the image.
QByteArray boxText(const BoxAnnotation &shape, const QSize &size)
{
    const std::optional<QRect> rect = exportRect(shape);
    if (!rect)
        return {};
    const QRect r = clampToImage(*rect, size);
    // A negative side after clamping means that the box missed the image. A side of zero passes
    // here and still gives a row.
    if (r.width() < 0 || r.height() < 0)
        return {};
    // The row holds the centre, not the corner. A rectangle at 10, 20 of 40 by 20 on a 100 by 100
    // image has its centre at 30, 30 and gives 0.300000 0.300000 0.400000 0.200000.
    return ' ' + fraction(r.left() + 0.5 * r.width(), size.width()) + ' '
        + fraction(r.top() + 0.5 * r.height(), size.height()) + ' '
        + fraction(r.width(), size.width()) + ' ' + fraction(r.height(), size.height());
}

QStringList labelNames(const QList<LabelDef> &labels)
{
    QStringList names;
    for (const LabelDef &label : labels)
        names.append(label.name);
    return names;
}

// The longest name list decides, because the pose rows of one dataset share one number of columns.
// Classes with 5 and 17 names give 17, and no classes give 0.
int keypointSlots(const ClassKeypoints &classKeypoints)
{
    int count = 0;
    for (const QStringList &names : classKeypoints)
        count = std::max(count, int(names.size()));
    return count;
}

// The keypoints no box took, by why: no box of a class taking the name contains them, or
// the box that does holds another of that name, nearer its centre.
struct PoseLeftOut
{
    int outsideEveryBox = 0;
    int slotTaken = 0;
};

PoseLeftOut unplacedKeypoints(const ImageAnnotations &record, const ClassKeypoints &classKeypoints,
    const KeypointGrouping &grouping)
{
    PoseLeftOut out;
    for (int k = 0; k < record.boxes.size(); ++k) {
        const BoxAnnotation &point = record.boxes[k];
        // boxOf gives the index of the box that took the keypoint; a negative one marks the
        // keypoints to be explained here.
        if (!isKeypoint(point) || grouping.boxOf(k) >= 0)
            continue;
        const bool inABox = std::any_of(
            record.boxes.cbegin(), record.boxes.cend(), [&](const BoxAnnotation &box) {
                // The same test for class and position as a box has to pass to take the keypoint.
                // A class without keypoints yields an empty list and so matches nothing;
                // normalized() allows for corners stored in either order.
                return isPoseBox(box) && classKeypoints.value(box.label).contains(point.label)
                    && contains(QRectF(box.points[0], box.points[1]).normalized(), point.points[0]);
            });
        ++(inABox ? out.slotTaken : out.outsideEveryBox);
    }
    return out;
}

} // namespace

// Gives, for each slot, the slot that takes its place when the image is mirrored. A name without a
// partner in names points to itself: nose, left_eye, right_eye gives 0, 2, 1.
QList<int> flipIndices(const QStringList &names)
{
    // Each pair of forms: a name that starts (or ends) with the first has a partner with the
    // second in its place.
    static const QList<QPair<QString, QString>> prefixes
        = {{QStringLiteral("l_"), QStringLiteral("r_")},
            {QStringLiteral("left_"), QStringLiteral("right_")},
            {QStringLiteral("Left"), QStringLiteral("Right")}};
    static const QList<QPair<QString, QString>> suffixes
        = {{QStringLiteral("_l"), QStringLiteral("_r")}};
    const auto partner = [](const QString &name) -> QString {
        for (const auto &[a, b] : prefixes) {
            // The longer-than test keeps a bare "l_" from counting as a side. The first form that
            // fits decides: if its partner is not in names, no other form is tried.
            if (name.startsWith(a) && name.size() > a.size())
                return b + name.mid(a.size());
            if (name.startsWith(b) && name.size() > b.size())
                return a + name.mid(b.size());
        }
        for (const auto &[a, b] : suffixes) {
            if (name.endsWith(a) && name.size() > a.size())
                return name.chopped(a.size()) + b;
            if (name.endsWith(b) && name.size() > b.size())
                return name.chopped(b.size()) + a;
        }
        return {};
    };
    QList<int> flip;
    for (int i = 0; i < names.size(); ++i) {
        const QString other = partner(names[i]);
        const qsizetype j = other.isEmpty() ? -1 : names.indexOf(other);
        flip.append(j >= 0 ? int(j) : i);
    }
    return flip;
}

// Picks the validation images by shuffling the indices with seed and keeping the front. The seed
// decides which images are taken, while their number depends on count and valPercent alone.
QList<int> validationIndices(int count, int valPercent, quint32 seed)
{
    QList<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    shuffleIndices(order, seed);
    // Rounds to the nearest whole number, halves up, in integers: 10 images at 25 percent give
    // (500 + 100) / 200 = 3, and 2 images at 20 percent give 180 / 200 = 0. The 64-bit product
    // cannot overflow, and the clamp keeps val from exceeding count.
    const int val = int((qint64(count) * std::clamp(valPercent, 0, 100) * 2 + 100) / 200);
    order.resize(val);
    // Back in ascending order, as the shuffle has already settled the choice.
    std::sort(order.begin(), order.end());
    return order;
}

// Builds the label file of one image in memory, one row per shape that the task can hold, and
// counts what it leaves out by reason. classes gives the class numbers by position, so it has to
// be the same list that data.yaml is written from.
LabelText trainingLabelText(const ImageAnnotations &record, const QStringList &classes,
    UltralyticsTask task, const ClassKeypoints &classKeypoints, int keypointCount)
{
    LabelText out;
    const QSize size = effectiveImageSize(record);
    QSet<QByteArray> rows;
    const auto addRow = [&](const QString &label, const QByteArray &values) {
        // A label missing from classes would get number 0. The callers here avoid that by building
        // classes with withShapeLabels from the same records.
        const QByteArray row
            = QByteArray::number(std::max<qsizetype>(0, classes.indexOf(label))) + values;
        // Compared as text, after rounding to six decimals, so two shapes that differ by less than
        // that also count as the same row.
        if (rows.contains(row)) {
            ++out.leftOut[QStringLiteral("rows: the same row twice")];
            return;
        }
        rows.insert(row);
        out.text += row + '\n';
    };
    // Filled for the pose task alone; the pose case below is the one place in the loop that reads
    // it.
    std::optional<KeypointGrouping> grouping;
    if (task == UltralyticsTask::Pose) {
        grouping.emplace(record.boxes, classKeypoints);
        const PoseLeftOut unplaced = unplacedKeypoints(record, classKeypoints, *grouping);
        // Tested first because operator[] would otherwise create an entry with a count of 0, which
        // would then show up in the list of what was left out.
        if (unplaced.outsideEveryBox > 0)
            out.leftOut[QStringLiteral("keypoints outside every box")] += unplaced.outsideEveryBox;
        if (unplaced.slotTaken > 0)
            out.leftOut[QStringLiteral(
                "keypoints: their box has one of that name nearer its centre")]
                += unplaced.slotTaken;
    }
    for (int i = 0; i < record.boxes.size(); ++i) {
        const BoxAnnotation &shape = record.boxes[i];
        switch (task) {
        case UltralyticsTask::Detect: {
            const QByteArray box = boxText(shape, size);
            // boxText is empty both for a kind without a box and for a box off the image; asking
            // exportRect first tells the two reasons apart.
            if (!exportRect(shape))
                ++out.leftOut[noSuchShape(shape.type, task)];
            else if (box.isEmpty())
                ++out.leftOut[kindPlural(shape.type) + QStringLiteral(": outside the image")];
            else
                addRow(shape.label, box);
            break;
        }
        case UltralyticsTask::Segment: {
            // Clamped before the area is measured, so a shape wholly off the image collapses onto
            // the border and is left out for having no area there.
            const QList<QPointF> points = clamped(outline(shape), size);
            if (points.isEmpty()
                && (shape.type == ShapeType::Line || shape.type == ShapeType::KeyPoint))
                ++out.leftOut[noSuchShape(shape.type, task)];
            else if (points.size() < 3 || area(points) <= 0)
                ++out.leftOut[kindPlural(shape.type)
                    + QStringLiteral(": no area inside the image")];
            else
                addRow(shape.label, pointsText(points, size));
            break;
        }
        case UltralyticsTask::Obb: {
            QList<QPointF> corners;
            // A rotated box needs its four corners and a plain box its two points; anything else
            // leaves corners empty and is counted as a kind the task cannot hold.
            if (shape.type == ShapeType::RotatedBox && shape.points.size() == 4)
                corners = shape.points;
            else if (shape.type == ShapeType::BBox && shape.points.size() >= 2)
                corners = rectCorners(shape.pixelRect());
            if (corners.isEmpty())
                ++out.leftOut[noSuchShape(shape.type, task)];
            else
                addRow(shape.label, pointsText(clamped(corners, size), size));
            break;
        }
        case UltralyticsTask::Pose: {
            // Keypoints get no row of their own: they are written with the box that took them, and
            // the others were counted before the loop.
            if (shape.type == ShapeType::KeyPoint)
                break;
            const auto slotNames = classKeypoints.constFind(shape.label);
            if (!isPoseBox(shape) || slotNames == classKeypoints.cend()) {
                ++out.leftOut[shape.type == ShapeType::BBox
                        ? QStringLiteral("boxes of a class without keypoints")
                        : noSuchShape(shape.type, task)];
                break;
            }
            const QByteArray box = boxText(shape, size);
            if (box.isEmpty()) {
                ++out.leftOut[QStringLiteral("boxes: outside the image")];
                break;
            }
            QByteArray values = box;
            // Runs to keypointCount, not to the class's own number of names, so that pose rows are
            // equally long. With 3 slots and a class of 2 names, the third slot is " 0 0 0", the
            // same as for a named keypoint that the box lacks.
            for (int s = 0; s < keypointCount; ++s) {
                const int k
                    = s < slotNames->size() ? grouping->keypointOf(i, slotNames->at(s)) : -1;
                if (k < 0) {
                    values += " 0 0 0";
                    continue;
                }
                const BoxAnnotation &point = record.boxes[k];
                // The third value is the visibility: 1 for a labelled but occluded keypoint, 2 for
                // a visible one.
                values += pointsText(clamped({point.points[0]}, size), size)
                    + (point.occluded ? " 1" : " 2");
            }
            addRow(shape.label, values);
            break;
        }
        }
    }
    return out;
}

// Runs the label text of the given records and adds up rows and omissions without touching the
// disk. The records need their annotations read beforehand, as nothing is loaded here.
TrainingPreview previewTraining(const QList<ImageAnnotations> &records,
    const QList<LabelDef> &labels, UltralyticsTask task, int valPercent, quint32 seed)
{
    TrainingPreview preview;
    const QList<LabelDef> all = withShapeLabels(labels, records);
    const QStringList classes = labelNames(all);
    const ClassKeypoints keypoints = task == UltralyticsTask::Pose
        ? KeypointGrouping::classKeypoints(records, all)
        : ClassKeypoints();
    preview.val = int(validationIndices(int(records.size()), valPercent, seed).size());
    preview.train = int(records.size()) - preview.val;
    for (const ImageAnnotations &record : records) {
        const LabelText text
            = trainingLabelText(record, classes, task, keypoints, keypointSlots(keypoints));
        // Each row ends in a newline, so counting newlines counts rows.
        preview.rows += int(text.text.count('\n'));
        for (auto it = text.leftOut.cbegin(); it != text.leftOut.cend(); ++it)
            preview.leftOut[it.key()] += it.value();
    }
    return preview;
}

namespace {

QString yamlText(const QString &folder, const QStringList &classes, UltralyticsTask task,
    bool withVal, const ClassKeypoints &classKeypoints, int keypointCount)
{
    // Both values go in through one arg() call, so a "%2" within the folder's name is not taken
    // for a placeholder. Without validation images, val names the training images, so that the key
    // still points to a folder with images.
    QString text = QStringLiteral("path: %1\ntrain: images/train\nval: %2\nnames:\n")
                       .arg(yamlScalar(folder),
                           withVal ? QStringLiteral("images/val") : QStringLiteral("images/train"));
    for (int i = 0; i < classes.size(); ++i)
        text += QStringLiteral("  %1: %2\n").arg(i).arg(yamlScalar(classes[i]));
    if (task != UltralyticsTask::Pose)
        return text;
    // One flip order serves every class: the slot names of the first class in label order.
    QStringList slotNames;
    for (const QString &name : classes) {
        if (classKeypoints.contains(name)) {
            slotNames = classKeypoints.value(name);
            break;
        }
    }
    QList<int> flip = flipIndices(slotNames);
    // Slots past the end of that class's names map to themselves. For l_eye and r_eye with
    // keypointCount 3, flip goes from 1, 0 to 1, 0, 2.
    while (flip.size() < keypointCount)
        flip.append(int(flip.size()));
    QStringList flipText;
    for (const int i : flip)
        flipText.append(QString::number(i));
    text += QStringLiteral("kpt_shape: [%1, 3]\nflip_idx: [%2]\nkpt_names:\n")
                .arg(keypointCount)
                .arg(flipText.join(QStringLiteral(", ")));
    // The names are listed under the class number, and classes without keypoints are passed over.
    for (int i = 0; i < classes.size(); ++i) {
        if (!classKeypoints.contains(classes[i]))
            continue;
        text += QStringLiteral("  %1:\n").arg(i);
        for (const QString &name : classKeypoints.value(classes[i]))
            text += QStringLiteral("    - %1\n").arg(yamlScalar(name));
    }
    return text;
}

// QMap keeps its keys sorted, so the reasons come out in a steady order. The text starts with a
// blank line, as it is appended to a summary, and is empty when nothing was left out.
QString leftOutText(const QMap<QString, int> &leftOut)
{
    QStringList lines;
    for (auto it = leftOut.cbegin(); it != leftOut.cend(); ++it)
        lines.append(QStringLiteral("%1 %2").arg(it.value()).arg(it.key()));
    return lines.isEmpty() ? QString()
                           : QStringLiteral("\n\nLeft out:\n") + lines.join(QLatin1Char('\n'));
}

// Whether folder is, or lies above, the folder of an image or an annotation file: replacing
// it would take the dataset's own files with it.
bool holdsDatasetFiles(const QList<ImageAnnotations> &images, const QString &folder)
{
    // Canonical paths resolve symbolic links, so a folder reached by another name is still
    // recognised. A folder that does not exist has an empty canonical path and can hold nothing.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    QSet<QString> folders;
    for (const ImageAnnotations &record : images) {
        folders.insert(QFileInfo(record.imagePath).absolutePath());
        folders.insert(QFileInfo(record.xmlPath).absolutePath());
    }
    for (const QString &path : folders) {
        const QString held = QFileInfo(path).canonicalFilePath();
        // The added slash keeps siblings apart: /data/set lies above /data/set/a but not above
        // /data/set2.
        if (!held.isEmpty() && (held == canonical || held.startsWith(canonical + QLatin1Char('/'))))
            return true;
    }
    return false;
}

Result failure(const QString &message)
{
    return {false, message, 0};
}

// Hidden and system entries count too, so a folder holding nothing but a dot file is not empty.
// Both callers make sure first that the folder exists.
bool isEmptyFolder(const QString &folder)
{
    return QDir(folder).isEmpty(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Gives the image at target a second name, or copies it when linking is not possible or
// not wanted.
bool placeImage(const QString &source, const QString &target, bool copy, QStringList *copied)
{
    // Set by link when the target's name is taken. A copy is not tried then, since it could not
    // create the file either.
    bool exists = false;
    if (!copy && FileOps::link(source, target, &exists))
        return true;
    if (exists)
        return false;
    QFile in(source), out(target);
    // NewOnly makes the open fail on an existing file instead of overwriting it.
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    if (!FileOps::copy(in, out, target))
        return false;
    // The caller syncs the paths gathered here. A linked image is not added, because it brings no
    // new data, just a new name.
    copied->append(target);
    return true;
}

// Succeeds when the whole text was taken and flushed, so a full disk shows up here as a failure.
// Empty bytes are fine: an image without shapes gets an empty label file.
bool writeNew(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(bytes) == bytes.size()
        && file.flush();
}

// Makes every written file durable: one sync of the file system when it can, otherwise
// file by file.
bool syncWritten(int folderFd, const QStringList &files, const QStringList &folders)
{
    if (FileOps::syncFileSystem(folderFd, files))
        return true;
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite) || !FileOps::syncFile(file, path))
            return false;
    }
    // The folders need a sync of their own, because a new file's name is stored in its folder and
    // not in the file.
    return std::all_of(folders.cbegin(), folders.cend(), FileOps::syncFolder);
}

// Puts staging in folder's place: into a missing or empty folder by one rename; over a full
// one by moving it aside first, so that a failed second rename can put it back.
bool swapIn(const QString &staging, const QString &folder, QString *error)
{
    // Remembered before the folder is removed, so that an empty one can be made again if the
    // rename fails. If rmdir fails, the folder still exists and is moved aside like a full one.
    const bool wasEmpty = QFileInfo(folder).isDir() && isEmptyFolder(folder);
    if (wasEmpty)
        QDir().rmdir(folder);
    if (!QFileInfo::exists(folder)) {
        if (FileOps::rename(staging, folder))
            return true;
        if (wasEmpty)
            QDir().mkdir(folder);
        *error = QStringLiteral("Cannot move the new dataset into place at ") + folder;
        return false;
    }
    // Lies beside staging, not inside it, so removing the temporary folder after a failure does
    // not take the old dataset along.
    const QString aside = staging + QStringLiteral(".old");
    if (!FileOps::rename(folder, aside)) {
        *error = QStringLiteral("Cannot move the old dataset aside: ") + folder;
        return false;
    }
    if (!FileOps::rename(staging, folder)) {
        *error = QStringLiteral("Cannot move the new dataset into place at ") + folder;
        // If the old dataset cannot be put back either, the message tells where it now lies.
        if (!FileOps::rename(aside, folder))
            *error += QStringLiteral("\nThe old dataset is kept whole at ") + aside;
        return false;
    }
    // Removed last, once the new dataset stands in its place.
    QDir(aside).removeRecursively();
    return true;
}

} // namespace

// Checks the target, prepares and checks the label text, fills a staging folder, syncs it and
// swaps it in. The steps depend on this order: nothing is written into the target before the swap.
Result exportUltralytics(const QList<ImageAnnotations> &images, const QList<LabelDef> &labels,
    const QString &out, const TrainingOptions &options)
{
    const QString folder = QFileInfo(out).absoluteFilePath();
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return failure(QStringLiteral("Not a folder: ") + folder);
    if (info.isDir() && !isEmptyFolder(folder) && !options.replace)
        return failure(QStringLiteral("The folder is not empty: %1\nChoose a new or empty folder, "
                                      "or replace it (--replace).")
                           .arg(folder));
    // Checked even when options.replace is set, since replacing the folder would delete the files
    // that the export reads.
    if (holdsDatasetFiles(images, folder))
        return failure(QStringLiteral("The folder holds images or annotation files of the "
                                      "dataset: %1\nChoose a folder outside them.")
                           .arg(folder));
    const QString parent = info.absolutePath();
    if (!QDir().mkpath(parent))
        return failure(QStringLiteral("Cannot make the folder ") + parent);

    ReadDamage damage;
    const QList<ImageAnnotations> read = withAnnotationsRead(images, &damage);
    // Needs the annotations read above: labels that occur on shapes alone have to be in the list
    // before class numbers are given out by position.
    const QList<LabelDef> all = withShapeLabels(labels, read);
    const QStringList classes = labelNames(all);
    const ClassKeypoints keypoints = options.task == UltralyticsTask::Pose
        ? KeypointGrouping::classKeypoints(read, all)
        : ClassKeypoints();
    const int keypointCount = keypointSlots(keypoints);

    Report report;
    // One label file per base name: later images of a taken name are left out.
    QList<ImageAnnotations> records;
    QSet<QString> taken;
    for (const ImageAnnotations &record : read) {
        const QString base = QFileInfo(record.imagePath).completeBaseName();
        // cat.jpg and cat.png would both need cat.txt. The first one stays, and the check spans
        // train and val together.
        if (taken.contains(base)) {
            report.clashes.add(record.imagePath);
            continue;
        }
        taken.insert(base);
        records.append(record);
    }
    // A random seed is named in the summary, so the same split can be asked for again.
    const quint32 seed = options.seed ? *options.seed : randomSeed();
    const QList<int> valList = validationIndices(int(records.size()), options.valPercent, seed);
    const QSet<int> val(valList.cbegin(), valList.cend());
    // The work for one index reads shared data and returns its own text, so indices can run in
    // parallel. texts[i] belongs to records[i].
    const QList<LabelText> texts = Parallel::mapIndices<LabelText>(int(records.size()), [&](int i) {
        return trainingLabelText(records[i], classes, options.task, keypoints, keypointCount);
    });

    const auto subset = [&val](int i) {
        return val.contains(i) ? QStringLiteral("val") : QStringLiteral("train");
    };
    const auto labelPath = [&](int i) {
        return QStringLiteral("labels/%1/%2.txt")
            .arg(subset(i), QFileInfo(records[i].imagePath).completeBaseName());
    };
    const LabelRules rules {options.task, int(classes.size()), keypointCount};
    QStringList rejected;
    for (int i = 0; i < records.size(); ++i) {
        // Label files are checked before anything is created, and the loop goes on after a bad
        // one, so that the message lists them together.
        const QString broken = labelRuleBreak(texts[i].text, rules);
        if (!broken.isEmpty())
            rejected.append(labelPath(i) + QStringLiteral(": ") + broken);
        for (auto it = texts[i].leftOut.cbegin(); it != texts[i].leftOut.cend(); ++it)
            report.shapesLeftOut[it.key()] += it.value();
    }
    if (!rejected.isEmpty())
        return failure(QStringLiteral("Nothing was written: ultralytics would reject %1 label "
                                      "file(s):\n")
                           .arg(rejected.size())
            + rejected.join(QLatin1Char('\n')));

    // Made in the target's parent so that it can be renamed into place, which does not work across
    // file systems. Its destructor removes it on the early returns below.
    QTemporaryDir staging(
        parent + QStringLiteral("/.vmk-") + info.fileName() + QStringLiteral("-XXXXXX"));
    if (!staging.isValid())
        return failure(QStringLiteral("Cannot write beside ") + folder);
    const QString root = staging.path();
    // A temporary folder is the owner's alone; the dataset is read as any new folder is.
    QFile::setPermissions(root,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
            | QFileDevice::ExeOther);
    QStringList folders {root};
    for (const QString &kind : {QStringLiteral("images"), QStringLiteral("labels")}) {
        for (const QString &name : {QStringLiteral("train"), QStringLiteral("val")}) {
            folders.append(root + '/' + kind + '/' + name);
            if (!QDir().mkpath(folders.last()))
                return failure(QStringLiteral("Cannot write beside ") + folder);
        }
    }
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Closes the descriptor on whichever return ends the function; the test skips an open that
    // failed.
    const auto closeFd = qScopeGuard([fd] {
        if (fd >= 0)
            ::close(fd);
    });
    QStringList written;
    int rows = 0;
    for (int i = 0; i < records.size(); ++i) {
        const QString image = QStringLiteral("/images/%1/").arg(subset(i))
            + QFileInfo(records[i].imagePath).fileName();
        const QString labelFile = root + '/' + labelPath(i);
        if (!placeImage(records[i].imagePath, root + image, options.copy, &written)) {
            // Reported under the final folder, as the staging path means nothing to the user. The
            // first failure ends the loop, because an incomplete dataset is not swapped in.
            report.unwritten.add(folder + image);
            break;
        }
        if (!writeNew(labelFile, texts[i].text)) {
            report.unwritten.add(folder + '/' + labelPath(i));
            break;
        }
        written.append(labelFile);
        rows += int(texts[i].text.count('\n'));
    }
    const QString yamlPath = root + QStringLiteral("/data.yaml");
    // Written with the final folder as its path, because the staging name is gone after the swap.
    if (!report.unwritten.any()
        && !writeNew(yamlPath,
            yamlText(folder, classes, options.task, !val.isEmpty(), keypoints, keypointCount)
                .toUtf8()))
        report.unwritten.add(folder + QStringLiteral("/data.yaml"));
    written.append(yamlPath);
    // Synced before the swap, so that a crash after the rename does not leave a dataset in place
    // whose files never reached the disk.
    if (!report.unwritten.any() && !syncWritten(fd, written, folders))
        report.unwritten.add(folder);
    if (report.unwritten.any()) {
        report.summary = QStringLiteral("Nothing was written to ") + folder;
        return Result::fromReport(report, 0);
    }
    QString error;
    if (!swapIn(root, folder, &error))
        return failure(error);
    // The staging folder now carries the target's name, so there is nothing left to remove under
    // the old one. Syncing the parent then makes the rename itself durable.
    staging.setAutoRemove(false);
    FileOps::syncFolder(parent);

    report.written = int(records.size());
    report.summary
        = QStringLiteral("Exported %1 dataset of %2 image(s) (%3 train, %4 val, seed %5) with "
                         "%6 row(s) to:\n%7")
              .arg(aTask(options.task))
              .arg(records.size())
              .arg(records.size() - val.size())
              .arg(val.size())
              .arg(seed)
              .arg(rows)
              .arg(folder)
        + leftOutText(report.shapesLeftOut);
    Result result = Result::fromReport(report, report.written);
    reportDamaged(damage, result);
    return result;
}

namespace {

// Where ultralytics looks for an image's labels: the last "/images/" of its path turned
// into "/labels/".
QString labelsFor(const QString &imagePath)
{
    const qsizetype at = imagePath.lastIndexOf(QLatin1String("/images/"));
    if (at < 0)
        return {};
    // 8 is the length of "/images/". /d/images/train/a.jpg becomes /d/labels/train/a.jpg; when
    // "/images/" occurs twice, the earlier one stays.
    return imagePath.left(at) + QStringLiteral("/labels/") + imagePath.mid(at + 8);
}

// The label files of one split entry: a folder of images, or a text file listing them.
QStringList splitLabelFiles(const QString &entry)
{
    QStringList files;
    if (QFileInfo(entry).isDir()) {
        // The added slash lets an entry that ends in "images" itself match "/images/".
        const QString labels = labelsFor(entry + QLatin1Char('/'));
        if (labels.isEmpty())
            return files;
        QDirIterator it(
            labels, {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        // The iterator promises no order; sorting makes it repeatable which file comes first when
        // two have the same base name.
        std::sort(files.begin(), files.end());
        return files;
    }
    QString text;
    if (!readTextFile(entry, &text))
        return files;
    const QDir base = QFileInfo(entry).absoluteDir();
    for (const QString &line : trimmedLines(text)) {
        if (line.isEmpty())
            continue;
        // Relative lines count from the text file's own folder, and cleanPath removes a leading
        // "./". The label's path is built without checking that it exists; if it cannot be read,
        // it later gives no rows.
        const QString label = labelsFor(QDir::cleanPath(base.absoluteFilePath(line)));
        if (!label.isEmpty())
            files.append(QFileInfo(label).path() + '/' + QFileInfo(label).completeBaseName()
                + QStringLiteral(".txt"));
    }
    return files;
}

using Rows = QList<QList<double>>;

// Gives one list of numbers per line that is not blank, the class number first. Column counts are
// not checked here, as they depend on a task that may yet have to be worked out from these rows.
Rows parseRows(const QString &text)
{
    Rows rows;
    for (const QString &line : trimmedLines(text)) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.isEmpty())
            continue;
        QList<double> row;
        for (const QString &field : fields)
            row.append(parseNumber(field));
        rows.append(row);
    }
    return rows;
}

// Guesses the task from data.yaml and the column counts. Five columns are a class and a box, nine
// a class and four corners, and other counts make it segmentation. A mix of five and nine reads as
// Obb, as does a set of nothing but four-point polygons, which is why importUltralytics lets the
// caller name the task. No rows at all give Detect.
UltralyticsTask taskOfRows(const QList<Rows> &files, const DataYaml &yaml)
{
    if (yaml.keypoints > 0)
        return UltralyticsTask::Pose;
    bool onlyFive = true, onlyBoxLike = true;
    for (const Rows &rows : files) {
        for (const QList<double> &row : rows) {
            onlyFive = onlyFive && row.size() == 5;
            onlyBoxLike = onlyBoxLike && (row.size() == 5 || row.size() == 9);
        }
    }
    if (onlyFive)
        return UltralyticsTask::Detect;
    return onlyBoxLike ? UltralyticsTask::Obb : UltralyticsTask::Segment;
}

// Hundredths of a pixel: the six decimals of a fraction carry no more.
double toPixels(double fraction, int extent)
{
    // For example, 0.333333 of 640 is 213.33312 and becomes 213.33.
    return std::round(fraction * extent * 100) / 100;
}

QRect boxFromRow(const QList<double> &row, const QSize &size)
{
    const double cx = row[1], cy = row[2], bw = row[3], bh = row[4];
    // The edges are rounded and the size is taken from them, so boxes that share an edge still
    // share it. With cx 0.3 and bw 0.4 on a width of 100, left is 10, right is 50 and the width
    // 40. The row needs at least five values, which the callers check.
    const int left = roundToInt((cx - 0.5 * bw) * size.width());
    const int top = roundToInt((cy - 0.5 * bh) * size.height());
    const int right = roundToInt((cx + 0.5 * bw) * size.width());
    const int bottom = roundToInt((cy + 0.5 * bh) * size.height());
    return clampToImage(QRect(left, top, right - left, bottom - top), size);
}

QList<QPointF> pointsFromRow(const QList<double> &row, const QSize &size)
{
    QList<QPointF> points;
    // Starts after the class number and takes values in pairs; a last value without a partner is
    // ignored.
    for (int i = 1; i + 1 < row.size(); i += 2)
        points.append(QPointF(toPixels(row[i], size.width()), toPixels(row[i + 1], size.height())));
    return points;
}

// The shapes of one label file's rows; rows of no shape of the task count as skipped. A
// class's keypoints are named by kpt_names, else by the class's template in templates, else
// kpt_1, kpt_2, ...
QList<BoxAnnotation> shapesFromRows(const Rows &rows, UltralyticsTask task, const DataYaml &yaml,
    const QHash<QString, QStringList> &templates, const QSize &size, int *skipped)
{
    QList<BoxAnnotation> shapes;
    for (const QList<double> &row : rows) {
        const int c = row.isEmpty() ? -1 : int(row[0]);
        const QString named = c >= 0 ? yaml.names.value(c) : QString();
        const QString label = named.isEmpty() ? QStringLiteral("class_%1").arg(c) : named;
        // Within the switch, continue means that the row gave its shapes, while break leads to the
        // skipped count below the switch. A new case has to keep to this.
        switch (task) {
        case UltralyticsTask::Detect:
            if (row.size() < 5)
                break;
            shapes.append(BoxAnnotation::fromPixelRect(boxFromRow(row, size), label));
            continue;
        case UltralyticsTask::Segment:
        case UltralyticsTask::Obb: {
            const bool obb = task == UltralyticsTask::Obb;
            // An outline needs the class and at least three pairs, so 7, 9, 11 and so on, always
            // odd. An oriented box needs exactly the class and four pairs.
            if (obb ? row.size() != 9 : (row.size() < 7 || row.size() % 2 == 0))
                break;
            BoxAnnotation shape;
            shape.label = label;
            shape.type = obb ? ShapeType::RotatedBox : ShapeType::Polygon;
            shape.points = pointsFromRow(row, size);
            if (obb) {
                const QPointF edge = shape.points[1] - shape.points[0];
                // The angle is that of the first edge, in degrees. As y grows downwards, it grows
                // clockwise on screen: an edge from 0, 0 to 10, 10 gives 45.
                shape.angle = std::atan2(edge.y(), edge.x()) * 180.0 / kPi;
            }
            shapes.append(shape);
            continue;
        }
        case UltralyticsTask::Pose: {
            const int dims = yaml.keypointDims;
            // Five values for class and box, then dims per keypoint: 17 keypoints of 3 values make
            // 56 columns.
            if (row.size() != 5 + dims * yaml.keypoints)
                break;
            shapes.append(BoxAnnotation::fromPixelRect(boxFromRow(row, size), label));
            const QStringList listed = yaml.keypointNames.value(c);
            const QStringList names = listed.isEmpty() ? templates.value(label) : listed;
            for (int k = 0; k < yaml.keypoints; ++k) {
                const double x = row[5 + dims * k], y = row[6 + dims * k];
                // Without a visibility column a keypoint counts as visible.
                const double v = dims == 3 ? row[7 + dims * k] : 2;
                // Without visibilities an unlabelled keypoint is written at 0 0.
                if (v <= 0 || (dims == 2 && x == 0 && y == 0))
                    continue;
                BoxAnnotation point;
                point.type = ShapeType::KeyPoint;
                // Slots past the end of the names are numbered from 1, so slot 0 without a name
                // becomes kpt_1.
                point.label = k < names.size() ? names[k] : QStringLiteral("kpt_%1").arg(k + 1);
                point.points = {QPointF(toPixels(x, size.width()), toPixels(y, size.height()))};
                // Halfway between the values 1 (occluded) and 2 (visible).
                point.occluded = v < 1.5;
                shapes.append(point);
            }
            continue;
        }
        }
        ++*skipped;
    }
    return shapes;
}

} // namespace

// Replaces the shapes of images that have a label file in the dataset. images and labels stay
// untouched until the last loop, so the failures returned early change nothing.
Result importUltralytics(QList<ImageAnnotations> &images, QList<LabelDef> &labels,
    const QString &dataYaml, std::optional<UltralyticsTask> task)
{
    QString text, error;
    if (!readTextFile(dataYaml, &text))
        return failure(QStringLiteral("Cannot read ") + dataYaml);
    const DataYaml yaml = readDataYaml(text);
    error = yaml.error;
    if (error.isEmpty() && yaml.splits.isEmpty())
        error = QStringLiteral("it names no train, val or test images");
    if (!error.isEmpty())
        return failure(QStringLiteral("Not a dataset file: %1\n%2").arg(dataYaml, error));
    const QDir yamlDir = QFileInfo(dataYaml).absoluteDir();
    // A dataset moved since it was written still names its old place; the folder of its
    // data.yaml stands in for a root that is gone.
    const QString root = yaml.path.isEmpty() ? QString() : yamlDir.absoluteFilePath(yaml.path);
    const QDir base(QFileInfo(root).isDir() ? root : yamlDir.absolutePath());
    QStringList files;
    QSet<QString> listed;
    for (const QString &split :
        {QStringLiteral("train"), QStringLiteral("val"), QStringLiteral("test")}) {
        for (const QString &entry : yaml.splits.value(split)) {
            for (const QString &file :
                splitLabelFiles(QDir::cleanPath(base.absoluteFilePath(entry)))) {
                // A file named by two splits is read once. The order of files matters further on,
                // as the first file of a base name gets the image.
                if (!listed.contains(file)) {
                    listed.insert(file);
                    files.append(file);
                }
            }
        }
    }
    // Keeps the order of files, so rows[f] belongs to files[f]. A file that cannot be read gives
    // no rows.
    const QList<Rows> rows = Parallel::mapIndices<Rows>(int(files.size()), [&files](int i) {
        QString content;
        return readTextFile(files[i], &content) ? parseRows(content) : Rows();
    });
    const UltralyticsTask readTask = task ? *task : taskOfRows(rows, yaml);

    const QMap<QString, int> byName = baseNameIndex(images);
    QList<int> targets;
    QSet<int> filled;
    QStringList unmatched;
    for (const QString &file : files) {
        const int index = byName.value(QFileInfo(file).completeBaseName(), -1);
        // An image takes one label file: with train/a.txt and val/a.txt the second one is listed
        // as unmatched. The -1 keeps targets in step with files.
        if (index < 0 || filled.contains(index)) {
            unmatched.append(file);
            targets.append(-1);
            continue;
        }
        filled.insert(index);
        targets.append(index);
    }
    // Collected before the last loop, which may add labels.
    QHash<QString, QStringList> templates;
    for (const LabelDef &label : labels) {
        if (!label.keypoints.isEmpty())
            templates.insert(label.name, label.keypoints);
    }
    ImageSizes sizes;
    sizes.prefetch(images, QList<int>(filled.cbegin(), filled.cend()));
    int skipped = 0, changed = 0;
    for (int f = 0; f < files.size(); ++f) {
        const int index = targets[f];
        if (index < 0)
            continue;
        const QList<BoxAnnotation> shapes
            = shapesFromRows(rows[f], readTask, yaml, templates, sizes.of(images, index), &skipped);
        ImageAnnotations &record = images[index];
        ensureAnnotationsRead(record);
        // The imported shapes replace the old ones and are not merged with them, so a label file
        // without rows leaves the image without shapes.
        record.boxes = shapes;
        record.dirty = true;
        ++changed;
        for (const BoxAnnotation &shape : shapes)
            ensureLabel(labels, shape.label);
    }
    QString summary = QStringLiteral("Imported ultralytics %1 labels for %2 image(s) from %3 "
                                     "label file(s).")
                          .arg(ultralyticsTaskName(readTask))
                          .arg(changed)
                          .arg(files.size());
    // Counts rows of matched files alone, since the others are passed over before their rows are
    // turned into shapes.
    if (skipped > 0)
        summary += QStringLiteral("\n\n%1 row(s) with a column count of no %2 row were skipped.")
                       .arg(skipped)
                       .arg(ultralyticsTaskName(readTask));
    if (!unmatched.isEmpty())
        summary += QStringLiteral("\n\n%1 label file(s) match no image of the images folder, the "
                                  "first:\n%2")
                       .arg(unmatched.size())
                       .arg(unmatched.first());
    return {true, summary, changed};
}

} // namespace ExportImport
