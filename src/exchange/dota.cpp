#include "exchange/dota.h"

#include "exchange/exchangecommon.h"
#include "model/batchwriter.h"
#include "model/decimaltext.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace ExportImport {

namespace {

using Corners = std::array<QPoint, 4>;

// The four corners of a rotated box as stored, starting from the corner that was top-left
// before the turn and running clockwise on screen (y down), as DOTA orders them. Corners
// edited into the other winding are given in reverse, still from the same first corner.
Corners rotatedCorners(const BoxAnnotation &shape)
{
    Corners c;
    for (int i = 0; i < 4; ++i)
        c[i] = QPoint(truncToInt(std::round(shape.points[i].x())),
            truncToInt(std::round(shape.points[i].y())));
    double area = 0;
    for (int i = 0; i < 4; ++i) {
        const QPointF &a = shape.points[i], &b = shape.points[(i + 1) % 4];
        area += a.x() * b.y() - b.x() * a.y();
    }
    if (area < 0)
        std::swap(c[1], c[3]);
    return c;
}

// The corners of shape held to the image of size; nullopt for a shape without a box or with
// nothing of it inside the image (*degenerate then set).
std::optional<Corners> dotaCorners(const BoxAnnotation &shape, const QSize &size, bool *degenerate)
{
    const std::optional<QRect> extent = exportRect(shape);
    if (!extent)
        return std::nullopt;
    const QRect r = clampToImage(*extent, size);
    if (r.width() <= 0 || r.height() <= 0) {
        *degenerate = true;
        return std::nullopt;
    }
    if (shape.type != ShapeType::RotatedBox || shape.points.size() != 4)
        return Corners {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    Corners c = rotatedCorners(shape);
    for (QPoint &p : c)
        p = QPoint(std::clamp(p.x(), 0, size.width() - 1), std::clamp(p.y(), 0, size.height() - 1));
    return c;
}

// Readers split a line at white space, so a label holding some would end the class at its
// first word and shift the fields after it: each run is written as one underscore
// ("red car" as red_car).
QByteArray dotaClassName(const QString &label)
{
    const auto isSpace = [](QChar c) {
        return c.isSpace();
    };
    if (std::none_of(label.cbegin(), label.cend(), isSpace))
        return label.toUtf8();
    QString name;
    name.reserve(label.size());
    bool inRun = false;
    for (const QChar c : label) {
        if (!isSpace(c))
            name += c;
        else if (!inRun)
            name += QLatin1Char('_');
        inRun = isSpace(c);
    }
    return name.toUtf8();
}

// DOTA's difficult flag is the tenth field, "1" for a hard object.
bool isDifficult(const BoxAnnotation &shape)
{
    return shape.difficult;
}
void setDifficult(BoxAnnotation &shape, bool on)
{
    shape.difficult = on;
}

QByteArray dotaLines(const ImageAnnotations &record, int *degenerate)
{
    const QSize size = effectiveImageSize(record);
    QByteArray text;
    for (const BoxAnnotation &shape : record.boxes) {
        bool tooSmall = false;
        const std::optional<Corners> corners = dotaCorners(shape, size, &tooSmall);
        *degenerate += tooSmall ? 1 : 0;
        if (!corners)
            continue;
        for (const QPoint &p : *corners)
            text += QByteArray::number(p.x()) + ' ' + QByteArray::number(p.y()) + ' ';
        text += dotaClassName(shape.label) + (isDifficult(shape) ? " 1\n" : " 0\n");
    }
    return text;
}

LineShapes dotaLine(const QString &line, const QSize &size)
{
    if (line.isEmpty() || line.startsWith(QLatin1String("imagesource"))
        || line.startsWith(QLatin1String("gsd")))
        return {};
    const QList<QStringView> pieces = whitespaceFields(line);
    if (pieces.size() < 9)
        return LineShapes::skip(QStringLiteral("line(s) without four corners and a class"));
    QList<QPointF> corners;
    for (int i = 0; i < 8; i += 2) {
        bool okX = false, okY = false;
        const double x = DecimalText::toDouble(pieces[i], &okX);
        const double y = DecimalText::toDouble(pieces[i + 1], &okY);
        if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y))
            return LineShapes::skip(QStringLiteral("line(s) with a corner that is not a number"));
        corners.append(QPointF(x, y));
    }
    BoxAnnotation shape = quadShape(corners, pieces[8].toString(), true);
    setDifficult(shape, pieces.size() > 9 && pieces[9] == QLatin1String("1"));
    if (shape.type == ShapeType::BBox) {
        shape.points
            = BoxAnnotation::fromPixelRect(clampToImage(shape.pixelRect(), size), shape.label)
                  .points;
        return LineShapes::of(shape);
    }
    for (QPointF &p : shape.points)
        p = QPointF(std::clamp(p.x(), 0.0, double(size.width())),
            std::clamp(p.y(), 0.0, double(size.height())));
    return LineShapes::of(shape);
}

} // namespace

Result exportDota(const QList<ImageAnnotations> &images, const QString &folder)
{
    BatchWriter files(BatchWriter::Links::Replace, BatchWriter::NewFiles::InPlace);
    PerImageFiles perImage(files);
    ReadDamage damage;
    // The lines are made on several threads at once.
    std::atomic<int> withoutBox {0};
    std::atomic<int> degenerate {0};
    addPerImageText(
        images, folder,
        [&withoutBox, &degenerate](const ImageAnnotations &record) {
            withoutBox += shapesWithoutBox(record);
            int tooSmall = 0;
            QByteArray lines = dotaLines(record, &tooSmall);
            degenerate += tooSmall;
            return lines;
        },
        perImage, &damage);
    Report report;
    report.written = commitCounted(files, QString(), &perImage);
    report.summary = QStringLiteral("Exported %1 DOTA file(s) to:\n%2")
                         .arg(QString::number(report.written), folder);
    if (withoutBox > 0)
        report.shapesLeftOut.insert(noBoxReason(), withoutBox);
    if (degenerate > 0)
        report.shapesLeftOut.insert(degenerateReason(), degenerate);
    Result result = Result::fromReport(report, report.written);
    reportUnwritten(files, result);
    perImage.reportClashes(result);
    reportDamaged(damage, result);
    return result;
}

Result importDota(QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &folder)
{
    if (!canListFolder(folder))
        return cannotOpenFolder(folder);
    ImportRefusals refused;
    const TextImport read
        = importPerImageText(images, labels, folder, dotaLine, QString(), &refused);
    return refused.appliedTo(
        importResult(QStringLiteral("Imported DOTA annotations for %1 image(s).").arg(read.files),
            read.files, read.skipped, read.unchanged));
}

} // namespace ExportImport
