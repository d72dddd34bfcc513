#include "exchange/yolopose.h"

#include "exchange/exchangecommon.h"
#include "model/batchwriter.h"
#include "model/parallel.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace ExportImport {

namespace {

constexpr double kSearchMargin = 30.0;

QStringList sortedLabels(const QList<ImageAnnotations> &images, ShapeType type)
{
    QSet<QString> names;
    for (const ImageAnnotations &record : images) {
        for (const BoxAnnotation &shape : record.boxes) {
            if (shape.type == type)
                names.insert(shape.label);
        }
    }
    QStringList sorted(names.cbegin(), names.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Written as a text stream writes a double by default: 6 significant digits, general form.
QByteArray general(double value)
{
    return QByteArray::number(value, 'g', 6);
}

struct PoseImage
{
    QList<BoxAnnotation> boxes;
    QList<const BoxAnnotation *> keypoints;
};

// The nearest keypoint of each name whose point lies within the box grown by the margin.
QHash<QString, const BoxAnnotation *> chooseKeypoints(
    const QList<const BoxAnnotation *> &keypoints, const QRectF &box)
{
    const QRectF area = box.adjusted(-kSearchMargin, -kSearchMargin, kSearchMargin, kSearchMargin);
    const QPointF centre = box.center();
    QHash<QString, const BoxAnnotation *> chosen;
    QHash<QString, double> distance;
    for (const BoxAnnotation *kp : keypoints) {
        const QPointF p = kp->points[0];
        if (p.x() < area.left() || p.x() > area.right() || p.y() < area.top()
            || p.y() > area.bottom())
            continue;
        const double d = std::hypot(p.x() - centre.x(), p.y() - centre.y());
        const auto it = distance.constFind(kp->label);
        if (it == distance.constEnd() || d < it.value()) {
            chosen.insert(kp->label, kp);
            distance.insert(kp->label, d);
        }
    }
    return chosen;
}

QByteArray poseLine(int classIndex, const BoxAnnotation &box, const QList<QString> &slotNames,
    int slotCount, const QList<const BoxAnnotation *> &keypoints, const QSize &size)
{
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
    const QHash<QString, const BoxAnnotation *> chosen = chooseKeypoints(keypoints, rect);
    for (int i = 0; i < slotCount; ++i) {
        const BoxAnnotation *kp = i < slotNames.size() ? chosen.value(slotNames[i]) : nullptr;
        if (!kp) {
            line += " 0 0 0";
            continue;
        }
        const QPointF p = kp->points[0];
        line += ' ' + general(std::clamp(p.x(), 0.0, w) / w) + ' '
            + general(std::clamp(p.y(), 0.0, h) / h) + (kp->visible ? " 2" : " 1");
    }
    return line + '\n';
}

QByteArray poseLines(const ImageAnnotations &record, const QList<const BoxAnnotation *> &keypoints,
    const KeypointOrder &order, const QList<QString> &classes, int slotCount)
{
    const QSize size = effectiveImageSize(record);
    QByteArray text;
    for (const BoxAnnotation &box : record.boxes) {
        if (box.type != ShapeType::BBox || box.points.size() < 2)
            continue;
        const int classIndex = int(classes.indexOf(box.label));
        if (classIndex < 0)
            continue;
        text += poseLine(classIndex, box, order.value(box.label), slotCount, keypoints, size);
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

QByteArray dataYaml(const QString &folder, const QList<QString> &classes, int slotCount)
{
    QByteArray text
        = "path: " + yamlScalar(folder).toUtf8() + "\ntrain: images\nval: images\n\nnames:\n";
    for (const QString &name : classes)
        text += "  - " + yamlScalar(name).toUtf8() + '\n';
    if (!classes.isEmpty())
        text += "\nkpt_shape: [" + QByteArray::number(slotCount) + ", 3]\n";
    return text;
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

KeypointOrder defaultKeypointOrder(const QStringList &classes, const QStringList &keypointNames)
{
    KeypointOrder order;
    for (const QString &name : classes)
        order.insert(name, keypointNames);
    return order;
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
    BatchWriter files(BatchWriter::Links::Replace);
    PerImageFiles perImage(files);
    Parallel::mapInOrder(
        int(images.size()),
        [&](int i) -> std::optional<QByteArray> {
            const ImageAnnotations &record = images[i];
            const bool hasBox = std::any_of(record.boxes.cbegin(), record.boxes.cend(),
                [](const BoxAnnotation &s) { return s.type == ShapeType::BBox; });
            if (!hasBox)
                return std::nullopt;
            QList<const BoxAnnotation *> keypoints;
            for (const BoxAnnotation &shape : record.boxes) {
                if (shape.type == ShapeType::KeyPoint && !shape.points.isEmpty())
                    keypoints.append(&shape);
            }
            return poseLines(record, keypoints, keypointOrder, classes, slotCount);
        },
        [&](int i, const std::optional<QByteArray> &text) {
            const QString path = folder + QStringLiteral("/labels/")
                + QFileInfo(images[i].imagePath).completeBaseName() + QStringLiteral(".txt");
            if (text)
                perImage.add(path, images[i].imagePath, *text);
            else
                perImage.removeStale(path);
            return true;
        });
    const QString yaml = folder + QStringLiteral("/data.yaml");
    files.add(yaml, dataYaml(folder, classes, slotCount));
    Report report;
    const int count = commitCounted(files, yaml, &perImage);
    report.written = files.donePaths().isEmpty() ? 0 : count + 1;
    report.summary = QStringLiteral("Exported YOLO Pose for %1 image(s) to:\n%2")
                         .arg(QString::number(count), folder);
    countPoseLeftOut(images, classes, report);
    Result result = Result::fromReport(report, count);
    reportUnwritten(files, result);
    perImage.reportClashes(result);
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
    if (text.contains(QLatin1String(": ")) || text.contains(QLatin1String(" #"))
        || text.endsWith(QLatin1Char(':')))
        return false;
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
