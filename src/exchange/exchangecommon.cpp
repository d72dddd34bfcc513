/*
 * Shared ground of the exporters and importers: it reads an image's shapes and size when they are
 * needed, fits shapes to the image, gathers the files a batch writes, and turns text files back
 * into shapes. An export reads a copy of each record, turns it into text on worker threads and
 * hands the text to PerImageFiles, whose batch is then committed and counted. A text import parses
 * its files in parallel and changes the images afterwards in one serial pass, where ImportRefusals
 * and LabelAdder decide which labels enter. A merging import runs the importer on emptied copies,
 * reads the stored shapes and then joins the two, in that order. The int conversions at the end
 * bound what the geometry above them computes.
 */
#include "exchange/exchangecommon.h"

#include "model/batchwriter.h"
#include "model/decimaltext.h"
#include "model/filelimits.h"
#include "model/imageinfo.h"
#include "model/labelconfig.h"
#include "model/labelpalette.h"
#include "model/labelset.h"
#include "model/parallel.h"
#include "model/shapekinds.h"
#include "model/regularfile.h"
#include "model/vocxml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineF>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtMath>

#include <algorithm>
#include <cmath>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace ExportImport {

void ensureAnnotationsRead(ImageAnnotations &record, bool *damaged)
{
    // Cleared before the early return, so a record that needs no reading reports no damage
    // whatever the caller's flag held.
    if (damaged)
        *damaged = false;
    // A dirty record is newer than its file: when it holds no shape, the user deleted them
    // and the delete of the file has not gone through yet.
    if (!record.boxes.isEmpty() || record.dirty || record.xmlPath.isEmpty())
        return;
    // load() leaves boxes alone when the file is missing, so no existence check is needed.
    VocXml::ReadReport report;
    VocXml::load(record, &report);
    if (damaged)
        *damaged = report.damaged;
}

void reportDamaged(const ReadDamage &damage, Result &result)
{
    if (!damage.any())
        return;
    // Counts add up over several calls, while the first path stays the one from the earliest call
    // that had any.
    result.report.damaged.count += damage.count;
    if (result.report.damaged.first.isEmpty())
        result.report.damaged.first = damage.first;
    result.refresh();
}

// Tries the recorded size, then the image header, then a full decode, and settles on 1x1. The
// result is at least one pixel each way, which the clamps to width - 1 and height - 1 rely on:
// with a size of zero the upper bound would be -1, below the lower bound of 0.
QSize effectiveImageSize(const ImageAnnotations &record)
{
    if (record.width >= 1 && record.height >= 1)
        return QSize(record.width, record.height);
    // The header is enough for the size; decoding the whole file is only the fallback for
    // formats whose handler cannot tell the size without it.
    QSize size = ImageInfo::uprightSize(record.imagePath);
    if (!size.isValid() || size.isEmpty())
        size = ImageInfo::readUpright(record.imagePath).size();
    if (size.isEmpty())
        return QSize(1, 1);
    return size;
}

QSize ImageSizes::of(const QList<ImageAnnotations> &images, int index)
{
    // Sizes are kept by position in the list, so one ImageSizes serves one list whose order does
    // not change between calls.
    auto it = m_sizes.find(index);
    if (it == m_sizes.end())
        it = m_sizes.insert(index, effectiveImageSize(images[index]));
    return it.value();
}

void ImageSizes::prefetch(const QList<ImageAnnotations> &images, const QList<int> &indices)
{
    QList<int> missing;
    // The empty size put in here marks an index as taken, so a repeated one is measured once: 4,
    // 4, 7 leaves 4 and 7 in missing. The placeholders are overwritten after the parallel part,
    // which itself does not touch m_sizes.
    for (const int index : indices) {
        if (!m_sizes.contains(index)) {
            m_sizes.insert(index, QSize());
            missing.append(index);
        }
    }
    const QList<QSize> sizes = Parallel::mapIndices<QSize>(
        int(missing.size()), [&](int i) { return effectiveImageSize(images[missing[i]]); });
    for (qsizetype i = 0; i < missing.size(); ++i)
        m_sizes[missing[i]] = sizes[i];
}

QMap<QString, int> baseNameIndex(const QList<ImageAnnotations> &images)
{
    QMap<QString, int> index;
    // Of two images with the same base name the later one takes the entry. The complete base name
    // drops just the last suffix, so "a.b.jpg" is found under "a.b".
    for (int i = 0; i < images.size(); ++i)
        index.insert(QFileInfo(images[i].imagePath).completeBaseName(), i);
    return index;
}

// The list growing is the sign of success, so false covers both a label that was there already and
// a name LabelAdder refuses.
bool ensureLabel(QList<LabelDef> &labels, const QString &name)
{
    const qsizetype before = labels.size();
    LabelAdder(labels).add(name);
    return labels.size() > before;
}

QString importedLabel(const QString &label)
{
    const QString entered = LabelSet::normalizedName(label);
    const QString trimmed = label.trimmed();
    // A label that normalizes to nothing but was over the length limit is passed on trimmed.
    // ImportRefusals::admits then counts it as too long; an empty string would be counted as
    // having no label.
    return entered.isEmpty() && trimmed.size() > FileLimits::kMaxLabelLength ? trimmed : entered;
}

LabelAdder::LabelAdder(QList<LabelDef> &labels) : m_labels(labels)
{
    // The index mirrors the list so that add() need not search it. The list must not be changed by
    // other means while the adder is in use, or the two drift apart.
    m_index.reserve(labels.size());
    for (int i = 0; i < labels.size(); ++i)
        m_index.insert(labels[i].name, i);
}

QString LabelAdder::add(const QString &name)
{
    const QString entered = LabelSet::normalizedName(name);
    // The label file's reader refuses longer names; the shapes carrying one are refused too.
    if (entered.isEmpty() || entered.size() > FileLimits::kMaxLabelLength)
        return QString();
    if (!m_index.contains(entered)) {
        // The size before the append is the position the new label will get, and the same number
        // picks its palette colour. Labels added in the same order to the same list therefore get
        // the same colours.
        m_index.insert(entered, int(m_labels.size()));
        m_labels.append({entered, labelPalette(int(m_labels.size()))});
    }
    return entered;
}

QRect clampToImage(const QRect &rect, const QSize &size)
{
    // 64-bit arithmetic so that rectangles near the int limits cannot overflow.
    qint64 left = rect.x(), top = rect.y();
    qint64 width = rect.width(), height = rect.height();
    // A negative extent is turned round first: x 10 with width -4 becomes left 6 with width 4.
    if (width < 0) {
        left += width;
        width = -width;
    }
    if (height < 0) {
        top += height;
        height = -height;
    }
    // Edges are the last pixel inside, hence the -1 here and the +1 at the end. In a 12x8 image, a
    // 20x10 box at (-5, 2) spans 0 to 11 and 2 to 7 and comes out as 12x6 at (0, 2). A box wholly
    // outside ends with a width or height of zero or less, such as 20 - 10 for its near and far
    // limits swapped, so callers have to test for that.
    qint64 right = left + width - 1;
    qint64 bottom = top + height - 1;
    left = std::max<qint64>(left, 0);
    top = std::max<qint64>(top, 0);
    right = std::min<qint64>(right, size.width() - 1);
    bottom = std::min<qint64>(bottom, size.height() - 1);
    return QRect(int(left), int(top), int(right - left + 1), int(bottom - top + 1));
}

namespace {

// The pixelRect rule (truncated corners, width as the difference of the truncated far and
// near edges) applied to the span from (minX, minY) to (maxX, maxY).
QRect spanRect(double minX, double minY, double maxX, double maxY)
{
    // Both edges are truncated before they are subtracted. A span from 10.9 to 20.2 gives left 10
    // and width 10, whereas truncating the length 9.3 would give 9.
    const int left = truncToInt(minX);
    const int top = truncToInt(minY);
    return QRect(left, top, truncToInt(maxX) - left, truncToInt(maxY) - top);
}

QRect pointsRect(const QList<QPointF> &points)
{
    // A shape without points yields a zero-sized rectangle at the origin, which clampToImage keeps
    // at zero size, so dotaCorners counts it as degenerate.
    if (points.isEmpty())
        return QRect(0, 0, 0, 0);
    double minX = points[0].x(), maxX = minX, minY = points[0].y(), maxY = minY;
    for (const QPointF &p : points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    return spanRect(minX, minY, maxX, maxY);
}

QRect ellipseRect(const BoxAnnotation &shape)
{
    if (shape.points.size() < 2)
        return QRect(0, 0, 0, 0);
    // The first point is the centre, so the box reaches the half extents to either side of it. The
    // second point holds the radii and is no position, which is why pointsRect cannot serve here.
    const QPointF c = shape.points[0];
    const QPointF e = shape.ellipseHalfExtents();
    return spanRect(c.x() - e.x(), c.y() - e.y(), c.x() + e.x(), c.y() + e.y());
}

} // namespace

std::optional<QRect> exportRect(const BoxAnnotation &shape)
{
    // A missing value means the kind of shape has no box at all; a box of no size is still a value
    // and is left for the caller to judge. The switch has no default, so a compiler can point out
    // a kind added later without a case.
    switch (shape.type) {
    case ShapeType::BBox:
        return shape.pixelRect();
    case ShapeType::Polygon:
    case ShapeType::RotatedBox:
    case ShapeType::Cuboid:
        return pointsRect(shape.points);
    case ShapeType::Ellipse:
        return ellipseRect(shape);
    case ShapeType::Line:
    case ShapeType::KeyPoint:
        return std::nullopt;
    }
    return std::nullopt;
}

int shapesWithoutBox(const ImageAnnotations &record)
{
    return int(std::count_if(record.boxes.cbegin(), record.boxes.cend(),
        [](const BoxAnnotation &shape) { return !exportRect(shape); }));
}

QString noBoxReason()
{
    return QStringLiteral("no box (lines and key points)");
}

void countShapesWithoutBox(const QList<ImageAnnotations> &records, Report &report)
{
    int count = 0;
    for (const ImageAnnotations &record : records)
        count += shapesWithoutBox(record);
    // Adds to a count already stored under the same reason, and leaves no entry behind when there
    // is nothing to report.
    if (count > 0)
        report.shapesLeftOut[noBoxReason()] += count;
}

QList<ImageAnnotations> withAnnotationsRead(
    const QList<ImageAnnotations> &images, ReadDamage *damage)
{
    QList<ImageAnnotations> copies = images;
    // Taking the pointer here detaches the copied list once, before the threads start. Each of
    // them then writes to its own record, and the caller's images stay as they were.
    ImageAnnotations *records = copies.data();
    const QList<bool> damaged = Parallel::mapIndices<bool>(int(copies.size()), [records](int i) {
        bool fault = false;
        ensureAnnotationsRead(records[i], &fault);
        return fault;
    });
    // Damage is gathered after the threads have finished, in list order, so the first path
    // reported does not depend on which thread was quicker.
    for (qsizetype i = 0; damage && i < copies.size(); ++i) {
        if (damaged[i])
            damage->add(copies[i].xmlPath);
    }
    return copies;
}

QList<LabelDef> withShapeLabels(
    const QList<LabelDef> &labels, const QList<ImageAnnotations> &records)
{
    QStringList names;
    // A label used by many shapes is listed as many times; sorting that out is left to
    // addAllWithPaletteColor. Shapes without a label contribute nothing, and the caller's list is
    // not altered.
    for (const ImageAnnotations &record : records) {
        for (const BoxAnnotation &shape : record.boxes) {
            if (!shape.label.isEmpty())
                names.append(shape.label);
        }
    }
    QList<LabelDef> all = labels;
    LabelConfig::addAllWithPaletteColor(&all, names);
    return all;
}

bool PerImageFiles::add(const QString &path, const QString &imagePath, const QByteArray &bytes)
{
    // The first image to claim a path keeps it. With a/cat.jpg and b/cat.png both leading to
    // cat.txt, the second is recorded as a clash under its image path and its text is dropped.
    if (m_taken.contains(path)) {
        m_clashes.add(imagePath);
        return false;
    }
    m_taken.insert(path);
    m_files.add(path, bytes);
    return true;
}

void PerImageFiles::removeStale(const QString &path)
{
    // A path written in this run is not stale, and one already marked needs no second removal. The
    // classes.txt exception keeps an image that happens to be called classes, and has no shapes,
    // from costing the folder that file.
    if (m_taken.contains(path) || m_removed.contains(path)
        || QFileInfo(path).fileName() == QLatin1String("classes.txt"))
        return;
    const QFileInfo info(path);
    // Links and folders are left in place; just a regular file of that name is removed.
    if (!info.isFile() || info.isSymLink())
        return;
    m_removed.insert(path);
    m_files.remove(path);
}

int PerImageFiles::removedCount() const
{
    // An image without shapes can mark a path stale before a later image of the same base name
    // writes to it. Such a path ends up written, so it is not counted among the removed ones.
    int count = 0;
    for (const QString &path : m_removed)
        count += m_taken.contains(path) ? 0 : 1;
    return count;
}

void PerImageFiles::reportClashes(Result &result) const
{
    if (!m_clashes.any())
        return;
    result.report.clashes = m_clashes;
    result.refresh();
}

void addPerImageText(const QList<ImageAnnotations> &images, const QString &folder,
    const std::function<QByteArray(const ImageAnnotations &)> &lines, PerImageFiles &files,
    ReadDamage *damage)
{
    // Each image's text, when it has shapes, and whether its file was damaged.
    using Text = QPair<std::optional<QByteArray>, bool>;
    // The first function runs on several threads at once, so lines must guard anything it shares,
    // as exportDota does with its atomic counters. The batch and the damage list are touched in
    // the second function alone.
    Parallel::mapInOrder(
        int(images.size()),
        [&](int i) -> Text {
            // Shapes are read into a copy, so the export leaves the caller's record unread and the
            // shapes are freed again with the copy.
            ImageAnnotations record = images[i];
            bool damaged = false;
            ensureAnnotationsRead(record, &damaged);
            // No text and empty text differ. An image without shapes has its old file removed,
            // while one whose shapes were all left out by lines still gets a file, an empty one.
            if (record.boxes.isEmpty())
                return {std::nullopt, damaged};
            return {lines(record), damaged};
        },
        [&](int i, const Text &text) {
            if (damage && text.second)
                damage->add(images[i].xmlPath);
            const QString path = folder + QLatin1Char('/')
                + QFileInfo(images[i].imagePath).completeBaseName() + QStringLiteral(".txt");
            if (text.first)
                files.add(path, images[i].imagePath, *text.first);
            else
                files.removeStale(path);
            return true;
        });
}

namespace {

// The names of files as the system finds them: each folder's links resolved once, so that
// the names of a whole dataset cost a lookup per folder and none per file.
class ResolvedNames
{
public:
    // The file name under its folder's resolved path (the clean absolute path when the
    // folder does not exist). A link in the file's own place is not followed.
    QString inFolder(const QString &name)
    {
        const QFileInfo info(name);
        const QString folder = info.absolutePath();
        auto found = m_folders.constFind(folder);
        if (found == m_folders.cend()) {
            // The canonical path is empty for a folder that does not exist, hence the fallback. If
            // /data/link leads to /mnt/set, then /data/link/a.xml becomes /mnt/set/a.xml.
            const QString canonical = QFileInfo(folder).canonicalFilePath();
            found = m_folders.insert(
                folder, canonical.isEmpty() ? QDir::cleanPath(folder) : canonical);
        }
        return *found + QLatin1Char('/') + info.fileName();
    }

private:
    QHash<QString, QString> m_folders;
};

#ifdef Q_OS_UNIX
// Whether name is, or links to, the file with the identity of target.
bool sameFile(const QString &name, const struct stat &target)
{
    struct stat st;
    // stat follows links, so a link compares as the file it leads to. A name that does not exist
    // fails the call and matches nothing.
    return ::stat(QFile::encodeName(name).constData(), &st) == 0 && st.st_dev == target.st_dev
        && st.st_ino == target.st_ino;
}
#endif

} // namespace

// An empty return means the output may go ahead. Otherwise the refusal is ready to hand to the
// user, with path as the caller spelled it.
std::optional<Result> datasetFileRefusal(
    const QList<ImageAnnotations> &images, const QString &annotationsFolder, const QString &path)
{
    const QFileInfo out(path);
    // Every file of the dataset is a file; an output folder is none of them.
    if (out.isDir())
        return std::nullopt;
    ResolvedNames names;
    // An output that exists is compared by identity too, which finds a dataset file that is
    // a link to it (or a second name of it); one that does not can only be a file the
    // dataset names and lacks (an annotation file not written yet), found by its name.
    const bool exists = out.exists();
    // For an existing output its own link is followed as well; for a new one just its folder can
    // be resolved.
    const QString target = exists ? out.canonicalFilePath() : names.inFolder(path);
#ifdef Q_OS_UNIX
    struct stat targetStat;
    const bool byIdentity = exists && ::stat(QFile::encodeName(path).constData(), &targetStat) == 0;
#endif
    // A name resolved in its folder keeps its file name, so only names that end in the
    // target's need resolving.
    const QString fileName = QFileInfo(target).fileName();
    const auto isTarget = [&](const QString &name) {
        if (name.isEmpty())
            return false;
        // The character before the ending must be a slash, or "/d/xa.xml" would pass for "a.xml":
        // at position 9 - 5 - 1 = 3 it has an x. The equal sizes are tested first because the
        // position would be -1 for a bare file name.
        const bool sameName = name.endsWith(fileName)
            && (name.size() == fileName.size() || name[name.size() - fileName.size() - 1] == u'/');
        if (sameName && names.inFolder(name) == target)
            return true;
#ifdef Q_OS_UNIX
        // Reached by names that differ too, since a link or a second name of the output can be
        // called anything.
        return byIdentity && sameFile(name, targetStat);
#else
        return exists && QFileInfo(name).canonicalFilePath() == target;
#endif
    };
    // The label list in the annotations folder belongs to the dataset as much as the images and
    // their annotation files do. The search ends at the first match.
    bool own = isTarget(QDir(annotationsFolder).filePath(LabelConfig::fileName()));
    for (qsizetype i = 0; !own && i < images.size(); ++i)
        own = isTarget(images[i].imagePath) || isTarget(images[i].xmlPath);
    if (!own)
        return std::nullopt;
    return Result(false,
        QStringLiteral("The output names one of the dataset's own files, which an export never "
                       "replaces:\n")
            + path,
        0);
}

bool canListFolder(const QString &folder)
{
    const QFileInfo info(folder);
    return info.isDir() && info.isReadable();
}

Result cannotOpenFolder(const QString &folder)
{
    return {false, QStringLiteral("Cannot open folder ") + folder, 0};
}

namespace {

// clampToImage, with a box wholly outside the image held to the nearest edge instead of
// keeping an inverted span: an import never stores a box of negative size.
QRect clampInside(const QRect &rect, const QSize &size)
{
    const QRect clamped = clampToImage(rect, size);
    // The left and top tests catch a box that starts right at the far edge. In an image 100 wide,
    // a box at x 100 with width 20 is clamped to left 100 and width 0, which is not negative but
    // lies outside.
    if (clamped.width() >= 0 && clamped.height() >= 0 && clamped.left() < size.width()
        && clamped.top() < size.height())
        return clamped;
    const auto inside = [](int value, int extent) {
        return std::clamp(value, 0, extent - 1);
    };
    // In a 100x100 image, a 20x20 box at (550, 10) arrives as left 550 and width -450. Left is
    // held to 99 and the far edge, 550 - 450 - 1, is 99 too, so a column one pixel wide remains.
    // The max below keeps right and bottom from falling short of left and top.
    const int left = inside(clamped.left(), size.width());
    const int top = inside(clamped.top(), size.height());
    const int right = std::max(left, inside(clamped.left() + clamped.width() - 1, size.width()));
    const int bottom = std::max(top, inside(clamped.top() + clamped.height() - 1, size.height()));
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

namespace {

// The text files importPerImageText reads: which image each is for, and where it is.
QList<QPair<int, QString>> perImageTextFiles(
    const QList<ImageAnnotations> &images, const QString &folder, const QString &skipped)
{
    // Files are matched to images by base name, so text files that belong to no image are passed
    // over. An empty skipped leaves out nothing; otherwise it is the base name of a file that
    // holds no shapes.
    const QMap<QString, int> index = baseNameIndex(images);
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files);
    QList<QPair<int, QString>> matched;
    for (const QString &fileName : files) {
        const QString base = QFileInfo(fileName).completeBaseName();
        const auto it = index.constFind(base);
        if (it != index.constEnd() && (skipped.isEmpty() || base != skipped))
            matched.append({it.value(), QDir(folder).filePath(fileName)});
    }
    return matched;
}

} // namespace

namespace {

// Whether an annotation file keeps any character of label: XML 1.0 carries no control
// characters but tab and line ends, and no unpaired surrogate, and the writer leaves them out.
bool survivesXml(const QString &label)
{
    // Whole code points are judged, so a surrogate pair counts as one character. One character
    // that can be kept is enough, and an empty label has none, which is how admits finds shapes
    // without a label.
    const QList<uint> codes = label.toUcs4();
    return std::any_of(codes.cbegin(), codes.cend(), [](uint c) {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
            || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    });
}

} // namespace

bool ImportRefusals::admits(const QString &label, qsizetype count)
{
    // The first test that fails takes the count, so a refused shape appears under one reason.
    // count is the number of shapes the image holds already: at the limit itself the next one is
    // refused.
    if (!survivesXml(label)) {
        ++unlabelled;
        return false;
    }
    if (label.size() > FileLimits::kMaxLabelLength) {
        ++longLabels;
        return false;
    }
    if (count >= FileLimits::kMaxObjectsPerFile) {
        ++pastObjectLimit;
        return false;
    }
    return true;
}

Result ImportRefusals::appliedTo(Result result) const
{
    if (longLabels > 0)
        result.message += QStringLiteral("\n\n%1 shape(s) left out: their label is longer than "
                                         "%2 characters.")
                              .arg(longLabels)
                              .arg(FileLimits::kMaxLabelLength);
    if (unlabelled > 0)
        result.message += QStringLiteral("\n\n%1 shape(s) left out: they have no label, which "
                                         "an annotation file cannot hold.")
                              .arg(unlabelled);
    if (pastObjectLimit > 0)
        result.message += QStringLiteral("\n\n%1 shape(s) left out: an image holds at most %2.")
                              .arg(pastObjectLimit)
                              .arg(FileLimits::kMaxObjectsPerFile);
    return result;
}

TextImport importPerImageText(QList<ImageAnnotations> &images, QList<LabelDef> &labels,
    const QString &folder, const LineReader &readLine, const QString &skipped,
    ImportRefusals *refused)
{
    const QList<QPair<int, QString>> files = perImageTextFiles(images, folder, skipped);
    // Read only through a const view: indexing images itself could detach it from threads.
    const QList<ImageAnnotations> &records = images;
    // opened tells a file that could not be read, which is passed over without a count, from one
    // that was read but held no shapes, which is reported as unchanged.
    struct Read
    {
        bool opened = false;
        QList<BoxAnnotation> shapes;
        QMap<QString, int> skipped;
    };
    const QList<Read> read = Parallel::mapIndices<Read>(int(files.size()), [&](int i) {
        Read file;
        QString text;
        if (!readTextFile(files[i].second, &text))
            return file;
        file.opened = true;
        const QSize size = effectiveImageSize(records[files[i].first]);
        for (const QString &line : trimmedLines(text)) {
            LineShapes shapes = readLine(line, size);
            // A blank or header line yields neither shapes nor a reason and so goes uncounted.
            // Counts are kept per file here and summed later, so the threads share no map.
            if (!shapes.skipped.isEmpty())
                ++file.skipped[shapes.skipped];
            for (BoxAnnotation &shape : shapes.shapes) {
                // A box beyond the image (a centre of 5.5 image widths) is held to it, never
                // stored inverted.
                if (shape.type == ShapeType::BBox)
                    shape.points = BoxAnnotation::fromPixelRect(
                        clampInside(shape.pixelRect(), size), shape.label)
                                       .points;
                file.shapes.append(std::move(shape));
            }
        }
        return file;
    });
    TextImport result;
    // From here on the work is serial, as the images, the label list and the refusals are shared
    // between files. Going through the files in their listed order also gives new labels the same
    // places and colours on every run.
    LabelAdder adder(labels);
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (!read[i].opened)
            continue;
        for (auto it = read[i].skipped.cbegin(); it != read[i].skipped.cend(); ++it)
            result.skipped[it.key()] += it.value();
        if (read[i].shapes.isEmpty()) {
            result.unchanged.add(files[i].second);
            continue;
        }
        ImageAnnotations &record = images[files[i].first];
        ImportRefusals local;
        // Without a caller's object the limits still apply; the counts are simply dropped.
        ImportRefusals &limits = refused ? *refused : local;
        record.boxes.clear();
        for (BoxAnnotation box : read[i].shapes) {
            // The label as the list takes it in; refused labels (now empty) are counted.
            box.label = importedLabel(box.label);
            // The size is that of the shapes taken so far, so refused ones use up none of the
            // image's allowance.
            if (!limits.admits(box.label, record.boxes.size()))
                continue;
            adder.add(box.label);
            record.boxes.append(box);
        }
        record.dirty = true;
        ++result.files;
    }
    return result;
}

Result importResult(const QString &summary, int count, const QMap<QString, int> &leftOut,
    const ToolFiles::Failures &unchanged)
{
    QString text = summary;
    if (unchanged.any())
        text += QStringLiteral("\n\nLeft unchanged, as nothing in their file could be read: %1 "
                               "image(s). The first file:\n%2")
                    .arg(QString::number(unchanged.count), unchanged.first);
    if (!leftOut.isEmpty()) {
        QStringList parts;
        // The map is sorted by reason, so the parts come in a stable order: 3 under "a" and 1
        // under "b" read "Left out: 3 a; 1 b."
        for (auto it = leftOut.cbegin(); it != leftOut.cend(); ++it)
            parts.append(QString::number(it.value()) + QLatin1Char(' ') + it.key());
        text += QStringLiteral("\n\nLeft out: ") + parts.join(QStringLiteral("; "))
            + QLatin1Char('.');
    }
    Result result(true, text, count);
    result.report.summary = summary;
    result.report.shapesLeftOut = leftOut;
    return result;
}

namespace {

QPointF heldTo(const QPointF &p, const QSize &size)
{
    // Points lie on the plane rather than on pixels, so the upper bound is the full size: in an
    // image 100 wide the last pixel is 99 and its far edge 100.
    return QPointF(std::clamp(p.x(), 0.0, double(size.width())),
        std::clamp(p.y(), 0.0, double(size.height())));
}

BoxAnnotation clampedShape(BoxAnnotation shape, const QSize &size)
{
    switch (shape.type) {
    case ShapeType::BBox: {
        // The corners anew, the rest (flags, visibility) as the format gave it.
        const QRect r = clampInside(shape.pixelRect(), size);
        shape.points = BoxAnnotation::fromPixelRect(r, shape.label).points;
        return shape;
    }
    // Just the centre is a position. The second point holds the radii, and clamping it as if it
    // were a place in the image would change the ellipse's size.
    case ShapeType::Ellipse:
        if (!shape.points.isEmpty())
            shape.points[0] = heldTo(shape.points[0], size);
        return shape;
    case ShapeType::Polygon:
    case ShapeType::Line:
    case ShapeType::KeyPoint:
    case ShapeType::RotatedBox:
    case ShapeType::Cuboid:
        for (QPointF &p : shape.points)
            p = heldTo(p, size);
        return shape;
    }
    return shape;
}

} // namespace

int addImportedBoxes(
    QList<ImageAnnotations> &images, const QList<ImportedBox> &boxes, ImportRefusals *refused)
{
    QList<ImportedShape> shapes;
    shapes.reserve(boxes.size());
    for (const ImportedBox &box : boxes)
        shapes.append({box.index, BoxAnnotation::fromPixelRect(box.rect, box.label)});
    return addImportedShapes(images, shapes, refused);
}

// Works in two stages: the images concerned are read and measured in parallel, then the shapes are
// appended one by one in the order given. Every index must be valid for images, as none is checked
// here. Returns the number of shapes added, without the refused ones.
int addImportedShapes(
    QList<ImageAnnotations> &images, const QList<ImportedShape> &shapes, ImportRefusals *refused)
{
    QList<int> indices;
    indices.reserve(shapes.size());
    for (const ImportedShape &shape : shapes)
        indices.append(shape.index);
    // Several shapes may belong to one image, and two threads must not read into the same record.
    // Sorting and removing repeats turns 5, 2, 5 into 2, 5.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    QList<QSize> sizes(images.size());
    ImageAnnotations *records = images.data();
    QSize *sizeOf = sizes.data();
    Parallel::forEachIndex(int(indices.size()), [&](int i) {
        ImageAnnotations &record = records[indices[i]];
        // The stored shapes have to come in before anything is appended: ensureAnnotationsRead
        // does nothing for a record that has shapes or is dirty, so they could not be loaded
        // afterwards.
        ensureAnnotationsRead(record);
        sizeOf[indices[i]] = effectiveImageSize(record);
    });
    ImportRefusals local;
    ImportRefusals &limits = refused ? *refused : local;
    int added = 0;
    for (const ImportedShape &shape : shapes) {
        ImageAnnotations &record = records[shape.index];
        BoxAnnotation taken = shape.shape;
        taken.label = importedLabel(taken.label);
        // The size includes the shapes read from the file, so the limit covers old and new
        // together.
        if (!limits.admits(taken.label, record.boxes.size()))
            continue;
        record.boxes.append(clampedShape(taken, sizeOf[shape.index]));
        record.dirty = true;
        ++added;
    }
    return added;
}

BoxAnnotation quadShape(const QList<QPointF> &corners, const QString &label, bool lastPixelInside)
{
    BoxAnnotation shape;
    shape.label = label;
    // Polygon is the answer whenever the corners are not four or do not pass the tests below; the
    // corners are then kept exactly as given.
    shape.type = ShapeType::Polygon;
    shape.points = corners;
    if (corners.size() != 4)
        return shape;
    // A quadrilateral whose diagonals halve each other and are as long as each other is a
    // rectangle.
    constexpr double kPixel = 1.5;
    // The corners (0, 0), (10, 0), (13, 5), (3, 5) share the midpoint (6.5, 2.5), but their
    // diagonals are about 13.9 and 8.6 long, so they stay a polygon. The tolerance lets through
    // rectangles whose corners were rounded to whole pixels, as exportDota writes them.
    const QPointF m1 = (corners[0] + corners[2]) / 2, m2 = (corners[1] + corners[3]) / 2;
    const double d1 = QLineF(corners[0], corners[2]).length();
    const double d2 = QLineF(corners[1], corners[3]).length();
    if (QLineF(m1, m2).length() > kPixel || std::abs(d1 - d2) > kPixel)
        return shape;
    double minX = corners[0].x(), maxX = minX, minY = corners[0].y(), maxY = minY;
    for (const QPointF &p : corners) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    const auto near = [](double a, double b) {
        return std::abs(a - b) <= 0.5;
    };
    // Which corner comes first and which way they run does not matter here, as each is just tested
    // against the extremes.
    const bool alongAxes = std::all_of(corners.cbegin(), corners.cend(), [&](const QPointF &p) {
        return (near(p.x(), minX) || near(p.x(), maxX)) && (near(p.y(), minY) || near(p.y(), maxY));
    });
    if (alongAxes) {
        const int left = roundToInt(minX), top = roundToInt(minY);
        // With lastPixelInside the far corners name the last pixel of the box, as
        // QRect::bottomRight does in dotaCorners. Corners at 10 and 19 then give right 20 and
        // width 10, so an exported box comes back at its own width.
        const int right = roundToInt(maxX) + (lastPixelInside ? 1 : 0);
        const int bottom = roundToInt(maxY) + (lastPixelInside ? 1 : 0);
        return BoxAnnotation::fromPixelRect(QRect(left, top, right - left, bottom - top), label);
    }
    // Screen winding (y down) runs clockwise from the first corner; the other winding is
    // the same rectangle read from the other side.
    QList<QPointF> c = corners;
    // Swapping the second and fourth corners reverses the winding but keeps the first corner, from
    // which width and angle are taken.
    if (outlineArea(c) < 0)
        std::swap(c[1], c[3]);
    shape.type = ShapeType::RotatedBox;
    const QPointF centre = (c[0] + c[1] + c[2] + c[3]) / 4;
    // Width is the side from the first to the second corner, and the angle is that side's
    // direction. For (10, 0), (20, 10), (10, 20), (0, 10) the centre is (10, 10), both sides are
    // about 14.1 and the angle is 45 degrees. The corners are then built anew from these values,
    // so points and angle agree even if the input was slightly off square.
    const double w = QLineF(c[0], c[1]).length(), h = QLineF(c[1], c[2]).length();
    shape.angle = std::atan2(c[1].y() - c[0].y(), c[1].x() - c[0].x()) * 180.0 / kPi;
    shape.points = ShapeKinds::rotatedBoxCorners(centre, w, h, shape.angle);
    return shape;
}

namespace {

// The convex hull (monotone chain), clockwise on screen from the leftmost point.
QList<QPointF> convexHull(QList<QPointF> points)
{
    std::sort(points.begin(), points.end(), [](const QPointF &a, const QPointF &b) {
        return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y());
    });
    if (points.size() < 3)
        return points;
    const auto cross = [](const QPointF &o, const QPointF &a, const QPointF &b) {
        return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
    };
    // Either pass adds at most one entry per point, so twice the number of points is room enough.
    QList<QPointF> hull(2 * points.size());
    qsizetype k = 0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        // A point is dropped when it makes the chain turn the wrong way or lies straight on it.
        // This pass runs left to right along the upper side on screen: for a square with corners
        // at 0 and 4 and a point at (2, 2) it leaves (0, 0), (4, 0), (4, 4).
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    // The way back adds the lower side; t keeps it from removing points of the first chain. It
    // ends on the starting point again, which the resize cuts off.
    for (qsizetype i = points.size() - 2, t = k + 1; i >= 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    hull.resize(k - 1);
    return hull;
}

} // namespace

// Gives the shape as a closed polygon without repeating the first point. An empty list stands for
// a shape that encloses nothing or has too few points.
QList<QPointF> shapeOutline(const BoxAnnotation &shape)
{
    switch (shape.type) {
    case ShapeType::BBox: {
        if (shape.points.size() < 2)
            return {};
        // The two stored corners may be any opposite pair; normalizing puts them in order so that
        // the outline runs clockwise on screen.
        const QRectF r = QRectF(shape.points[0], shape.points[1]).normalized();
        return {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    }
    case ShapeType::Polygon:
    case ShapeType::RotatedBox:
        return shape.points;
    case ShapeType::Cuboid:
        return convexHull(shape.points);
    case ShapeType::Ellipse: {
        if (shape.points.size() < 2)
            return {};
        constexpr int kRimPoints = 32;
        const QPointF c = shape.points[0], r = shape.points[1];
        const double a = shape.angle * kPi / 180.0;
        QList<QPointF> rim;
        for (int i = 0; i < kRimPoints; ++i) {
            const double t = 2 * kPi * i / kRimPoints;
            // The rim point is found on the unturned ellipse and then turned about the centre.
            // With radii 10 and 5 and an angle of 90 degrees, the first point (10, 0) lands 10
            // below the centre on screen. As the 32 points lie on the rim, the polygon's area is
            // about 0.6 percent less than the ellipse's.
            const double x = r.x() * std::cos(t), y = r.y() * std::sin(t);
            rim.append(
                c + QPointF(x * std::cos(a) - y * std::sin(a), x * std::sin(a) + y * std::cos(a)));
        }
        return rim;
    }
    case ShapeType::Line:
    case ShapeType::KeyPoint:
        return {};
    }
    return {};
}

double outlineArea(const QList<QPointF> &outline)
{
    double twice = 0;
    // The sign gives the winding: (0, 0), (4, 0), (4, 4), (0, 4), clockwise on screen, sums to 32
    // and returns 16; the reverse order returns -16. The remainder joins the last point to the
    // first, and an empty outline gives 0 without entering the loop.
    for (qsizetype i = 0; i < outline.size(); ++i) {
        const QPointF &a = outline[i], &b = outline[(i + 1) % outline.size()];
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return twice / 2;
}

QString degenerateReason()
{
    return QStringLiteral("smaller than a pixel or outside the image");
}

QString importJournalFolder()
{
    return QStringLiteral(".vellumark-import");
}

QString ImportCounts::text(ImportChoice choice) const
{
    if (choice == ImportChoice::Replace)
        return QStringLiteral("%1 image(s) changed: %2 imported shape(s) replaced %3.")
            .arg(QString::number(images), QString::number(added), QString::number(replaced));
    const QString line
        = QStringLiteral("%1 image(s) changed: %2 imported shape(s) added to %3 kept")
              .arg(QString::number(images), QString::number(added), QString::number(kept));
    if (duplicates == 0)
        return line + QLatin1Char('.');
    return line
        + QStringLiteral("; %1 identical to one already there not added again.")
              .arg(QString::number(duplicates));
}

ImportedShapes readImport(const QList<ImageAnnotations> &images, const ImportFn &importer)
{
    ImportedShapes imported;
    imported.targets = images;
    // The importer sees images without shapes, so what it leaves in them is what it read. With the
    // path cleared, ensureAnnotationsRead cannot bring stored shapes in, and with dirty reset, a
    // set flag afterwards marks an image the importer changed.
    for (ImageAnnotations &target : imported.targets) {
        target.boxes.clear();
        target.xmlPath.clear();
        target.dirty = false;
    }
    imported.result = importer(imported.targets);
    for (int i = 0; i < imported.targets.size(); ++i) {
        if (imported.targets.at(i).dirty)
            imported.found.append(i);
    }
    return imported;
}

// Has to run between readImport and mergeImport. An image not read yet looks empty, so the merge
// would neither keep its stored shapes nor recognize duplicates among them. Returns how many of
// the found images already have shapes.
int readStoredShapes(QList<ImageAnnotations> &images, const ImportedShapes &imported)
{
    ImageAnnotations *records = images.data();
    const QList<int> &found = imported.found;
    Parallel::forEachIndex(int(found.size()), [&](int i) {
        ImageAnnotations &record = records[found[i]];
        if (!record.dirty)
            ensureAnnotationsRead(record);
    });
    return int(std::count_if(found.cbegin(), found.cend(),
        [&images](int index) { return !images.at(index).boxes.isEmpty(); }));
}

Result mergeImport(QList<ImageAnnotations> &images, const ImportedShapes &imported,
    ImportChoice choice, QList<int> *changed, ImportCounts *counts)
{
    // Emptied even when the import failed, so the caller does not act on an older list. counts, by
    // contrast, is left alone on failure.
    changed->clear();
    Result result = imported.result;
    if (!result.ok)
        return result;
    ImportCounts tally;
    for (int index : imported.found) {
        ImageAnnotations &record = images[index];
        const QList<BoxAnnotation> &shapes = imported.targets.at(index).boxes;
        QList<BoxAnnotation> merged;
        int duplicates = 0;
        if (choice == ImportChoice::Replace) {
            merged = shapes;
        } else {
            merged = record.boxes;
            for (const BoxAnnotation &shape : shapes) {
                // The comparison is with the shapes the image had before the import, not with the
                // growing result, so two equal shapes that are both new are both added.
                if (record.boxes.contains(shape))
                    ++duplicates;
                else
                    merged.append(shape);
            }
        }
        // An image the import leaves as it was still counts what was found on it already.
        tally.duplicates += duplicates;
        // An image whose list comes out the same is neither marked dirty nor listed as changed, so
        // importing the same data a second time touches nothing.
        if (merged == record.boxes)
            continue;
        ++tally.images;
        if (choice == ImportChoice::Replace) {
            tally.added += int(shapes.size());
            tally.replaced += int(record.boxes.size());
        } else {
            tally.added += int(merged.size() - record.boxes.size());
            tally.kept += int(record.boxes.size());
        }
        record.boxes = merged;
        record.dirty = true;
        changed->append(index);
    }
    if (counts)
        *counts = tally;
    if (tally.images > 0 || tally.duplicates > 0)
        result.message += QLatin1Char('\n') + tally.text(choice);
    return result;
}

Result importMerged(QList<ImageAnnotations> &images, const ImportFn &importer, ImportChoice choice,
    QList<int> *changed, ImportCounts *counts)
{
    const ImportedShapes imported = readImport(images, importer);
    // A failed import has nothing to merge, so the annotation files are not read for it;
    // mergeImport then returns the failure as it is.
    if (imported.result.ok)
        readStoredShapes(images, imported);
    return mergeImport(images, imported, choice, changed, counts);
}

bool writeOutputFile(const QString &path, const QList<QByteArray> &pieces)
{
    BatchWriter file(BatchWriter::Links::Replace, BatchWriter::NewFiles::InPlace);
    return file.add(path, pieces) && file.commitWhole();
}

bool writeOutputFile(const QString &path, const QByteArray &bytes)
{
    return writeOutputFile(path, QList<QByteArray> {bytes});
}

int commitCounted(BatchWriter &files, const QString &uncounted, const PerImageFiles *perImage)
{
    // A batch that does not go through whole counts as no files written.
    if (!files.commitWhole())
        return 0;
    const QStringList &done = files.donePaths();
    // The finished paths include the removals and any side file such as a class list. With 8 paths
    // done, of which 1 is uncounted and 2 were removed, the result is 5.
    return int(done.size()) - (uncounted.isEmpty() ? 0 : int(done.count(uncounted)))
        - (perImage ? perImage->removedCount() : 0);
}

void reportUnwritten(const BatchWriter &files, Result &result)
{
    if (files.failedCount() == 0)
        return;
    result.report.unwritten.count = files.failedCount();
    result.report.unwritten.first = files.firstFailed();
    result.refresh();
}

QString readRefusal(RegularFile::ReadResult result, const QString &path)
{
    switch (result) {
    case RegularFile::ReadResult::Read:
        return QString();
    case RegularFile::ReadResult::NotRegular:
        return QStringLiteral("Not a regular file (a FIFO, device or folder is never read):\n")
            + path;
    case RegularFile::ReadResult::TooLarge:
        return QStringLiteral("The file is larger than the %1 MiB an import reads:\n")
                   .arg(FileLimits::kMaxImportFileBytes >> 20)
            + path;
    // Shares the message after the switch, which thus also answers for a value without a case.
    case RegularFile::ReadResult::Failed:
        break;
    }
    return QStringLiteral("Cannot open ") + path;
}

bool readTextFile(const QString &path, QString *text, QString *refusal)
{
    QByteArray bytes;
    const RegularFile::ReadResult read
        = RegularFile::readAll(path, FileLimits::kMaxImportFileBytes, &bytes);
    // On failure *text is left as it was, and a reason is given just when the caller passed a
    // place for it.
    if (read != RegularFile::ReadResult::Read) {
        if (refusal)
            *refusal = readRefusal(read, path);
        return false;
    }
    // A byte order mark decides the encoding; without one the bytes are taken as UTF-8.
    const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(bom.value_or(QStringConverter::Utf8));
    *text = decoder.decode(bytes);
    return true;
}

QStringList trimmedLines(const QString &text)
{
    // The two-character ending has to come first, or a "\r\n" would split twice and leave an empty
    // line after every real one. Text that ends in a line break still yields a last empty line,
    // which line readers must accept.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(lineEnd);
    for (QString &line : lines)
        line = line.trimmed();
    return lines;
}

QList<QStringView> whitespaceFields(QStringView line)
{
    QList<QStringView> fields;
    qsizetype start = -1;
    // The loop runs one step past the end and treats that as white space, which closes a field
    // reaching the end of the line. Runs of space yield no empty fields. The fields are views into
    // line, so its text must outlive them.
    for (qsizetype i = 0; i <= line.size(); ++i) {
        const bool space = i == line.size() || line[i].isSpace();
        if (space && start >= 0) {
            fields.append(line.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return fields;
}

double parseNumber(QStringView text)
{
    bool ok = false;
    const double value = DecimalText::toDouble(text, &ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

int truncToInt(double value)
{
    // The limit keeps the cast within int, where a larger value would be undefined behaviour. It
    // also leaves room for one subtraction: two results differ by at most 2e9, which still fits,
    // as spanRect needs. The fraction is cut towards zero, so -3.7 becomes -3.
    constexpr double kLimit = 1e9;
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

int roundToInt(double value)
{
    // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    return std::isfinite(value) ? truncToInt(std::round(value)) : 0;
}

} // namespace ExportImport
