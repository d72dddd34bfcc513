#include "exchange/dota.h"

#include "exchange/exchangecommon.h"
#include "model/batchwriter.h"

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

std::optional<Corners> dotaCorners(const BoxAnnotation &shape)
{
    if (shape.type == ShapeType::RotatedBox && shape.points.size() == 4)
        return rotatedCorners(shape);
    const std::optional<QRect> r = exportRect(shape);
    if (!r)
        return std::nullopt;
    return Corners {r->topLeft(), r->topRight(), r->bottomRight(), r->bottomLeft()};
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

QByteArray dotaLines(const ImageAnnotations &record)
{
    QByteArray text;
    for (const BoxAnnotation &shape : record.boxes) {
        const std::optional<Corners> corners = dotaCorners(shape);
        if (!corners)
            continue;
        for (const QPoint &p : *corners)
            text += QByteArray::number(p.x()) + ' ' + QByteArray::number(p.y()) + ' ';
        text += dotaClassName(shape.label) + " 0\n";
    }
    return text;
}

std::optional<BoxAnnotation> dotaBox(const QString &line, const QSize &size)
{
    if (line.isEmpty() || line.startsWith(QLatin1String("imagesource"))
        || line.startsWith(QLatin1String("gsd")))
        return std::nullopt;
    const QStringList pieces = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() < 9)
        return std::nullopt;
    double minX = parseNumber(pieces[0]), maxX = minX;
    double minY = parseNumber(pieces[1]), maxY = minY;
    for (int i = 2; i < 8; i += 2) {
        const double x = parseNumber(pieces[i]), y = parseNumber(pieces[i + 1]);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // The largest values are the last column and row inside the box, as the export writes.
    const QRect rect(
        QPoint(truncToInt(minX), truncToInt(minY)), QPoint(truncToInt(maxX), truncToInt(maxY)));
    return BoxAnnotation::fromPixelRect(clampToImage(rect, size), pieces[8]);
}

} // namespace

Result exportDota(const QList<ImageAnnotations> &images, const QString &folder)
{
    BatchWriter files(BatchWriter::Links::Replace);
    PerImageFiles perImage(files);
    ReadDamage damage;
    // The lines are made on several threads at once.
    std::atomic<int> withoutBox {0};
    addPerImageText(
        images, folder,
        [&withoutBox](const ImageAnnotations &record) {
            withoutBox += shapesWithoutBox(record);
            return dotaLines(record);
        },
        perImage, &damage);
    Report report;
    report.written = commitCounted(files, QString(), &perImage);
    report.summary = QStringLiteral("Exported %1 DOTA file(s) to:\n%2")
                         .arg(QString::number(report.written), folder);
    if (withoutBox > 0)
        report.shapesLeftOut.insert(noBoxReason(), withoutBox);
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
    const int count = importPerImageText(images, labels, folder, dotaBox, QString(), &refused);
    return refused.appliedTo(
        {true, QStringLiteral("Imported DOTA annotations for %1 image(s).").arg(count), count});
}

} // namespace ExportImport
