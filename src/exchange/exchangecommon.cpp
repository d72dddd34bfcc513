#include "exchange/exchangecommon.h"

#include "model/batchwriter.h"
#include "model/decimaltext.h"
#include "model/filelimits.h"
#include "model/imageinfo.h"
#include "model/labelconfig.h"
#include "model/parallel.h"
#include "model/regularfile.h"
#include "model/vocxml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace ExportImport {

void ensureAnnotationsRead(ImageAnnotations &record, bool *damaged)
{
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
    result.report.damaged.count += damage.count;
    if (result.report.damaged.first.isEmpty())
        result.report.damaged.first = damage.first;
    result.refresh();
}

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
    auto it = m_sizes.find(index);
    if (it == m_sizes.end())
        it = m_sizes.insert(index, effectiveImageSize(images[index]));
    return it.value();
}

void ImageSizes::prefetch(const QList<ImageAnnotations> &images, const QList<int> &indices)
{
    QList<int> missing;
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
    for (int i = 0; i < images.size(); ++i)
        index.insert(QFileInfo(images[i].imagePath).completeBaseName(), i);
    return index;
}

bool ensureLabel(QList<LabelDef> &labels, const QString &name)
{
    // The label file's reader refuses longer names; the shapes carrying one are refused too.
    if (name.size() > FileLimits::kMaxLabelLength)
        return false;
    return LabelConfig::addWithPaletteColor(&labels, name);
}

QRect clampToImage(const QRect &rect, const QSize &size)
{
    // 64-bit arithmetic so that rectangles near the int limits cannot overflow.
    qint64 left = rect.x(), top = rect.y();
    qint64 width = rect.width(), height = rect.height();
    if (width < 0) {
        left += width;
        width = -width;
    }
    if (height < 0) {
        top += height;
        height = -height;
    }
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
    const int left = truncToInt(minX);
    const int top = truncToInt(minY);
    return QRect(left, top, truncToInt(maxX) - left, truncToInt(maxY) - top);
}

QRect pointsRect(const QList<QPointF> &points)
{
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
    const QPointF c = shape.points[0];
    const QPointF e = shape.ellipseHalfExtents();
    return spanRect(c.x() - e.x(), c.y() - e.y(), c.x() + e.x(), c.y() + e.y());
}

} // namespace

std::optional<QRect> exportRect(const BoxAnnotation &shape)
{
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
    if (count > 0)
        report.shapesLeftOut[noBoxReason()] += count;
}

QList<ImageAnnotations> withAnnotationsRead(
    const QList<ImageAnnotations> &images, ReadDamage *damage)
{
    QList<ImageAnnotations> copies = images;
    ImageAnnotations *records = copies.data();
    const QList<bool> damaged = Parallel::mapIndices<bool>(int(copies.size()), [records](int i) {
        bool fault = false;
        ensureAnnotationsRead(records[i], &fault);
        return fault;
    });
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
    if (m_taken.contains(path) || m_removed.contains(path)
        || QFileInfo(path).fileName() == QLatin1String("classes.txt"))
        return;
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink())
        return;
    m_removed.insert(path);
    m_files.remove(path);
}

int PerImageFiles::removedCount() const
{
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
    Parallel::mapInOrder(
        int(images.size()),
        [&](int i) -> Text {
            ImageAnnotations record = images[i];
            bool damaged = false;
            ensureAnnotationsRead(record, &damaged);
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

std::optional<Result> datasetFileRefusal(
    const QList<ImageAnnotations> &images, const QString &annotationsFolder, const QString &path)
{
    // The file a name stands for: the link's target when there is one, else the clean
    // absolute name, so that "a/../a.xml" and a link to a.xml are found too.
    const auto fileOf = [](const QString &name) {
        const QFileInfo info(name);
        const QString canonical = info.canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    };
    const QString target = fileOf(path);
    bool own = target == fileOf(QDir(annotationsFolder).filePath(LabelConfig::fileName()));
    for (qsizetype i = 0; !own && i < images.size(); ++i) {
        own = target == fileOf(images[i].imagePath)
            || (!images[i].xmlPath.isEmpty() && target == fileOf(images[i].xmlPath));
    }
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
    if (clamped.width() >= 0 && clamped.height() >= 0 && clamped.left() < size.width()
        && clamped.top() < size.height())
        return clamped;
    const auto inside = [](int value, int extent) {
        return std::clamp(value, 0, extent - 1);
    };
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
    const QList<uint> codes = label.toUcs4();
    return std::any_of(codes.cbegin(), codes.cend(), [](uint c) {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
            || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    });
}

} // namespace

bool ImportRefusals::admits(const QString &label, qsizetype count)
{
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

int importPerImageText(QList<ImageAnnotations> &images, QList<LabelDef> &labels,
    const QString &folder, const LineReader &readLine, const QString &skipped,
    ImportRefusals *refused)
{
    const QList<QPair<int, QString>> files = perImageTextFiles(images, folder, skipped);
    // Read only through a const view: indexing images itself could detach it from threads.
    const QList<ImageAnnotations> &records = images;
    // nullopt for a file that cannot be read.
    const QList<std::optional<QList<BoxAnnotation>>> read
        = Parallel::mapIndices<std::optional<QList<BoxAnnotation>>>(
            int(files.size()), [&](int i) -> std::optional<QList<BoxAnnotation>> {
                QString text;
                if (!readTextFile(files[i].second, &text))
                    return std::nullopt;
                const QSize size = effectiveImageSize(records[files[i].first]);
                QList<BoxAnnotation> boxes;
                for (const QString &line : trimmedLines(text)) {
                    std::optional<BoxAnnotation> box = readLine(line, size);
                    if (!box)
                        continue;
                    // A box beyond the image (a centre of 5.5 image widths) is held to it,
                    // never stored inverted.
                    if (box->type == ShapeType::BBox)
                        box = BoxAnnotation::fromPixelRect(
                            clampInside(box->pixelRect(), size), box->label);
                    boxes.append(std::move(*box));
                }
                return boxes;
            });
    int count = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (!read[i])
            continue;
        ImageAnnotations &record = images[files[i].first];
        ImportRefusals local;
        ImportRefusals &limits = refused ? *refused : local;
        record.boxes.clear();
        for (const BoxAnnotation &box : *read[i]) {
            if (!limits.admits(box.label, record.boxes.size()))
                continue;
            ensureLabel(labels, box.label);
            record.boxes.append(box);
        }
        record.dirty = true;
        ++count;
    }
    return count;
}

int addImportedBoxes(
    QList<ImageAnnotations> &images, const QList<ImportedBox> &boxes, ImportRefusals *refused)
{
    QList<int> indices;
    indices.reserve(boxes.size());
    for (const ImportedBox &box : boxes)
        indices.append(box.index);
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    // Each image's file and header in one go, so that the cores pass over the images once.
    QList<QSize> sizes(images.size());
    ImageAnnotations *records = images.data();
    QSize *sizeOf = sizes.data();
    Parallel::forEachIndex(int(indices.size()), [&](int i) {
        ImageAnnotations &record = records[indices[i]];
        ensureAnnotationsRead(record);
        sizeOf[indices[i]] = effectiveImageSize(record);
    });
    ImportRefusals local;
    ImportRefusals &limits = refused ? *refused : local;
    int added = 0;
    for (const ImportedBox &box : boxes) {
        ImageAnnotations &record = records[box.index];
        if (!limits.admits(box.label, record.boxes.size()))
            continue;
        record.boxes.append(
            BoxAnnotation::fromPixelRect(clampInside(box.rect, sizeOf[box.index]), box.label));
        record.dirty = true;
        ++added;
    }
    return added;
}

bool writeOutputFile(const QString &path, const QByteArray &bytes)
{
    BatchWriter file(BatchWriter::Links::Replace);
    return file.add(path, bytes) && file.commitWhole();
}

int commitCounted(BatchWriter &files, const QString &uncounted, const PerImageFiles *perImage)
{
    if (!files.commitWhole())
        return 0;
    const QStringList &done = files.donePaths();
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
    if (read != RegularFile::ReadResult::Read) {
        if (refusal)
            *refusal = readRefusal(read, path);
        return false;
    }
    const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(bom.value_or(QStringConverter::Utf8));
    *text = decoder.decode(bytes);
    return true;
}

QStringList trimmedLines(const QString &text)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(lineEnd);
    for (QString &line : lines)
        line = line.trimmed();
    return lines;
}

double parseNumber(QStringView text)
{
    bool ok = false;
    const double value = DecimalText::toDouble(text, &ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

int truncToInt(double value)
{
    constexpr double kLimit = 1e9;
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

int roundToInt(double value)
{
    return std::isfinite(value) ? truncToInt(std::round(value)) : 0;
}

} // namespace ExportImport
