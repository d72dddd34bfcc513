#include "exchange/yolopose.h"

#include "exchange/exchangecommon.h"
#include "exchange/keypointgrouping.h"
#include "model/batchwriter.h"
#include "model/fileops.h"
#include "model/parallel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace ExportImport {

namespace {

// Collects into a set, so a label used by many shapes appears once, then sorts. Shapes of other
// types are ignored, even when they carry the same label.
QStringList sortedLabels(const QList<ImageAnnotations> &images, ShapeType type)
{
    QSet<QString> names;
    for (const ImageAnnotations &record : images) {
        for (const BoxAnnotation &shape : record.boxes) {
            if (shape.type == type)
                names.insert(shape.label);
        }
    }
    // A QSet has no dependable order. Without the sort, class indices and slots could differ
    // between two exports of the same data.
    QStringList sorted(names.cbegin(), names.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Written as a text stream writes a double by default: 6 significant digits, general form.
QByteArray general(double value)
{
    // Trailing zeros are dropped and very small values switch to exponent form: 0.5 gives "0.5",
    // 0.123456789 gives "0.123457" and 0.00001234 gives "1.234e-05".
    return QByteArray::number(value, 'g', 6);
}

QByteArray poseLine(int classIndex, int boxIndex, const QList<BoxAnnotation> &shapes,
    const QList<QString> &slotNames, int slotCount, const KeypointGrouping &grouping,
    const QSize &size)
{
    const BoxAnnotation &box = shapes[boxIndex];
    const double w = size.width(), h = size.height();
    const QPointF a = box.points[0], b = box.points[1];
    const QRectF rect = QRectF(a, b).normalized();
    // Clamped to the image so that every value lies in 0..1 as training tools check.
    const QRectF inside = rect.intersected(QRectF(0, 0, w, h));
    const QRectF written = inside.isValid()
        ? inside
        : QRectF(std::clamp(rect.x(), 0.0, w), std::clamp(rect.y(), 0.0, h), 0, 0);
    QByteArray line = QByteArray::number(classIndex) + ' ' + general(written.center().x() / w) + ' '
        + general(written.center().y() / h) + ' ' + general(written.width() / w) + ' '
        + general(written.height() / h);
    for (int i = 0; i < slotCount; ++i) {
        const int kp = i < slotNames.size() ? grouping.keypointOf(boxIndex, slotNames[i]) : -1;
        if (kp < 0) {
            line += " 0 0 0";
            continue;
        }
        const QPointF p = shapes[kp].points[0];
        line += ' ' + general(std::clamp(p.x(), 0.0, w) / w) + ' '
            + general(std::clamp(p.y(), 0.0, h) / h) + (shapes[kp].visible ? " 2" : " 1");
    }
    return line + '\n';
}

QByteArray poseLines(const ImageAnnotations &record, const KeypointOrder &order,
    const QList<QString> &classes, int slotCount)
{
    const QSize size = effectiveImageSize(record);
    const KeypointGrouping grouping(record.boxes, order);
    QByteArray text;
    for (int i = 0; i < record.boxes.size(); ++i) {
        const BoxAnnotation &box = record.boxes[i];
        if (box.type != ShapeType::BBox || box.points.size() < 2)
            continue;
        const int classIndex = int(classes.indexOf(box.label));
        if (classIndex < 0)
            continue;
        text += poseLine(
            classIndex, i, record.boxes, order.value(box.label), slotCount, grouping, size);
    }
    return text;
}

// The shapes the pose lines have no place for: only boxes of a listed class carry a line,
// and only key points fill its slots.
void countPoseLeftOut(
    const QList<ImageAnnotations> &images, const QList<QString> &classes, Report &report)
{
    const QSet<QString> listed(classes.cbegin(), classes.cend());
    int otherKinds = 0;
    int unlisted = 0;
    for (const ImageAnnotations &record : images) {
        for (const BoxAnnotation &shape : record.boxes) {
            if (shape.type == ShapeType::BBox)
                unlisted += listed.contains(shape.label) ? 0 : 1;
            else if (shape.type != ShapeType::KeyPoint)
                ++otherKinds;
        }
    }
    if (otherKinds > 0)
        report.shapesLeftOut.insert(QStringLiteral("not a box or key point"), otherKinds);
    if (unlisted > 0)
        report.shapesLeftOut.insert(QStringLiteral("box of a class not listed"), unlisted);
}

// The slot names flip_idx is made from: those of the first class with the most slots, which
// every line's slot count comes from.
QStringList widestSlots(const KeypointOrder &order, const QList<QString> &classes)
{
    QStringList widest;
    for (const QString &name : classes) {
        if (order.value(name).size() > widest.size())
            widest = order.value(name);
    }
    return widest;
}

QByteArray dataYaml(
    const QString &folder, const QList<QString> &classes, const KeypointOrder &order, int slotCount)
{
    // Training tools resolve train and val against path; one relative to the folder the
    // export was started from would point elsewhere once they run from another.
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QByteArray text
        = "path: " + yamlScalar(root).toUtf8() + "\ntrain: images\nval: images\n\nnames:\n";
    for (const QString &name : classes)
        text += "  - " + yamlScalar(name).toUtf8() + '\n';
    if (!classes.isEmpty()) {
        text += "\nkpt_shape: [" + QByteArray::number(slotCount) + ", 3]\n";
        QList<int> flip = flipIndex(widestSlots(order, classes));
        for (int i = int(flip.size()); i < slotCount; ++i)
            flip.append(i);
        QByteArrayList numbers;
        for (const int i : std::as_const(flip))
            numbers.append(QByteArray::number(i));
        text += "flip_idx: [" + numbers.join(", ") + "]\n";
    }
    return text;
}

// The name's mirror image by the naming pairs l_/r_, left_/right_, _l/_r and Left/Right;
// empty for a name without a side.
QString mirrored(const QString &name)
{
    struct Pair
    {
        QLatin1String left, right;
        bool prefix;
    };
    static const Pair pairs[] = {
        {QLatin1String("l_"), QLatin1String("r_"), true},
        {QLatin1String("left_"), QLatin1String("right_"), true},
        {QLatin1String("Left"), QLatin1String("Right"), true},
        {QLatin1String("_l"), QLatin1String("_r"), false},
        {QLatin1String("_left"), QLatin1String("_right"), false},
        {QLatin1String("Left"), QLatin1String("Right"), false},
    };
    for (const Pair &pair : pairs) {
        for (const bool fromLeft : {true, false}) {
            const QLatin1String from = fromLeft ? pair.left : pair.right;
            const QLatin1String to = fromLeft ? pair.right : pair.left;
            if (name.size() <= from.size())
                continue;
            if (pair.prefix && name.startsWith(from))
                return to + name.mid(from.size());
            if (!pair.prefix && name.endsWith(from))
                return name.chopped(from.size()) + to;
        }
    }
    return {};
}

// A new hidden name in folder for a link on its way to its target.
QString linkTemporary(const QString &folder)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString name = QStringLiteral(".vmk-");
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(letters[QRandomGenerator::global()->bounded(36)]);
    return folder + QLatin1Char('/') + name + QStringLiteral(".tmp");
}

// Gives the image source the name target by a hard link: no bytes are copied and an
// existing target is replaced whole. False where the file system cannot link the two (the
// caller copies instead).
bool linkImage(const QString &source, const QString &target)
{
    const QString folder = QFileInfo(target).absolutePath();
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString temporary = linkTemporary(folder);
        bool exists = false;
        if (!FileOps::link(source, temporary, &exists)) {
            if (exists)
                continue;
            return false;
        }
        const bool renamed = FileOps::rename(temporary, target);
        // Renaming a name over another name of the same file leaves both: the target already
        // is the image.
        QFile::remove(temporary);
        return renamed;
    }
    return false;
}

// Puts the images beside their label files as folder/images/<file name>, so that the export
// trains as it stands; images already there from an earlier export are replaced. An image
// no longer on the disk has nothing to place and is passed over.
void placeImages(const QStringList &imagePaths, const QString &folder, Result &result)
{
    const QString imagesFolder = folder + QStringLiteral("/images");
    BatchWriter copies(BatchWriter::Links::Replace, BatchWriter::NewFiles::InPlace);
    bool linked = false;
    for (const QString &image : imagePaths) {
        // A hard link to a symbolic link would be a second symbolic link, broken wherever
        // its text is relative: the file it names is linked instead.
        const QFileInfo info(image);
        const QString source = info.canonicalFilePath();
        if (source.isEmpty() || !info.isFile())
            continue;
        const QString target = imagesFolder + QLatin1Char('/') + info.fileName();
        if (linkImage(source, target))
            linked = true;
        else
            copies.addCopy(source, target);
    }
    if (linked)
        FileOps::syncFolder(imagesFolder);
    copies.commit();
    if (copies.failedCount() == 0)
        return;
    for (const QString &path : copies.failedPaths())
        result.report.unwritten.add(path);
    result.refresh();
}

} // namespace

QStringList poseClasses(const QList<ImageAnnotations> &images)
{
    return sortedLabels(images, ShapeType::BBox);
}

QStringList poseKeypointNames(const QList<ImageAnnotations> &images)
{
    return sortedLabels(images, ShapeType::KeyPoint);
}

KeypointOrder defaultKeypointOrder(
    const QList<ImageAnnotations> &images, const QList<LabelDef> &labels)
{
    return KeypointGrouping::classKeypoints(images, labels);
}

QList<int> flipIndex(const QStringList &slotNames)
{
    QList<int> flip;
    for (int i = 0; i < slotNames.size(); ++i) {
        const int partner = int(slotNames.indexOf(mirrored(slotNames[i])));
        flip.append(partner >= 0 ? partner : i);
    }
    return flip;
}

Result exportYoloPose(const QList<ImageAnnotations> &images, const KeypointOrder &keypointOrder,
    const QList<QString> &classes, const QString &folder)
{
    QDir().mkpath(folder);
    // A link in the output's place is replaced, never written through.
    ToolFiles::ownSubfolder(folder, QStringLiteral("labels"));
    ToolFiles::ownSubfolder(folder, QStringLiteral("images"));
    // Every line carries the same number of slotNames, the largest any class has, so that the
    // one kpt_shape describes every line.
    int slotCount = 0;
    for (const QString &name : classes)
        slotCount = std::max(slotCount, int(keypointOrder.value(name).size()));
    // The image headers are most of the time: read across the cores while the files are
    // written.
    BatchWriter files(BatchWriter::Links::Replace, BatchWriter::NewFiles::InPlace);
    PerImageFiles perImage(files);
    QHash<QString, QString> imageOf;
    Parallel::mapInOrder(
        int(images.size()),
        [&](int i) -> std::optional<QByteArray> {
            const ImageAnnotations &record = images[i];
            const bool hasBox = std::any_of(record.boxes.cbegin(), record.boxes.cend(),
                [](const BoxAnnotation &s) { return s.type == ShapeType::BBox; });
            if (!hasBox)
                return std::nullopt;
            return poseLines(record, keypointOrder, classes, slotCount);
        },
        [&](int i, const std::optional<QByteArray> &text) {
            const QString path = folder + QStringLiteral("/labels/")
                + QFileInfo(images[i].imagePath).completeBaseName() + QStringLiteral(".txt");
            if (!text)
                perImage.removeStale(path);
            else if (perImage.add(path, images[i].imagePath, *text))
                imageOf.insert(path, images[i].imagePath);
            return true;
        });
    const QString yaml = folder + QStringLiteral("/data.yaml");
    files.add(yaml, dataYaml(folder, classes, keypointOrder, slotCount));
    Report report;
    const int count = commitCounted(files, yaml, &perImage);
    report.written = files.donePaths().isEmpty() ? 0 : count + 1;
    report.summary = QStringLiteral("Exported YOLO Pose for %1 image(s) to:\n%2")
                         .arg(QString::number(count), folder);
    countPoseLeftOut(images, classes, report);
    Result result = Result::fromReport(report, count);
    reportUnwritten(files, result);
    perImage.reportClashes(result);
    QStringList written;
    for (const QString &path : files.donePaths()) {
        if (imageOf.contains(path))
            written.append(imageOf.value(path));
    }
    placeImages(written, folder, result);
    return result;
}

} // namespace ExportImport

namespace ExportImport {

namespace {

// Plain scalars that YAML 1.1 resolves to something other than a string: booleans (with
// the one-letter forms of the 1.1 type repository), null, integers in every base and
// sexagesimal, floats, timestamps, and the merge and value keys.
bool resolvesToNonString(const QString &text)
{
    // Anchored at both ends, so the whole text must have the form: "12:30", "1.2.3" and
    // "2024-01-05" match, while "v1" does not. The pattern object is static and so is built once.
    static const QRegularExpression special(QStringLiteral(
        "^(?:y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
        "|~|null|Null|NULL|<<|="
        "|[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(?:0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+"
        "|[-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+"
        "|[-+]?(?:[0-9][0-9_]*)?\\.[0-9_.]*(?:[eE][-+]?[0-9]+)?"
        "|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+\\.[0-9_]*"
        "|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN)"
        "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}(?:(?:[Tt]|[ \\t]+)[0-9]{1,2}:[0-9]{2}:[0-9]{2}"
        "(?:\\.[0-9]*)?(?:[ \\t]*(?:Z|[-+][0-9]{1,2}(?::[0-9]{2})?))?)?)$"));
    return special.match(text).hasMatch();
}

// Tab and line breaks count as unsafe here, as do surrogates, so a name with an emoji is quoted.
// Letters such as é pass and can stay unquoted.
bool isPlainSafeChar(QChar c)
{
    const char16_t u = c.unicode();
    return u >= 0x20 && u != 0x7f && u != 0x85 && u != 0x2028 && u != 0x2029 && u != 0xfeff
        && !(u >= 0x80 && u < 0xa0) && u != 0xfffe && u != 0xffff && !c.isSurrogate();
}

// Whether text, written unquoted after "- " or "key: " in block context, is read back as
// exactly text.
bool plainReadsBack(const QString &text)
{
    // An empty plain scalar is read as null, and a reader strips white space at either end. This
    // test also has to come first because front() needs a non-empty text.
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return false;
    if (!std::all_of(text.cbegin(), text.cend(), isPlainSafeChar))
        return false;
    const QChar first = text.front();
    static const QString indicators = QStringLiteral(",[]{}#&*!|>'\"%@`");
    if (indicators.contains(first))
        return false;
    // "-", "?" and ":" start a plain scalar only when a non-space follows.
    if ((first == QLatin1Char('-') || first == QLatin1Char('?') || first == QLatin1Char(':'))
        && (text.size() == 1 || text[1] == QLatin1Char(' ')))
        return false;
    // These would begin a mapping value or a comment in the middle of the text. "a:b" and "a#b"
    // contain neither sequence and stay plain.
    if (text.contains(QLatin1String(": ")) || text.contains(QLatin1String(" #"))
        || text.endsWith(QLatin1Char(':')))
        return false;
    // Three dashes or dots can be read as document markers.
    if (text.startsWith(QLatin1String("---")) || text.startsWith(QLatin1String("...")))
        return false;
    return !resolvesToNonString(text);
}

} // namespace

QString yamlScalar(const QString &text)
{
    if (plainReadsBack(text))
        return text;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\') + c;
        else if (u == '\n')
            quoted += QStringLiteral("\\n");
        else if (u == '\t')
            quoted += QStringLiteral("\\t");
        else if (c.isSurrogate())
            quoted += c;
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            quoted += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else if (!isPlainSafeChar(c))
            quoted += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            quoted += c;
    }
    return quoted + QLatin1Char('"');
}

} // namespace ExportImport
