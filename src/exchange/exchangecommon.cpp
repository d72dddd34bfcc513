#include "exchange/exchangecommon.h"

#include "model/imageinfo.h"
#include "model/labelconfig.h"
#include "model/vocxml.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace ExportImport {

void ensureAnnotationsRead(ImageAnnotations &record)
{
    if (!record.boxes.isEmpty() || record.xmlPath.isEmpty())
        return;
    // load() leaves boxes alone when the file is missing, so no existence check is needed.
    VocXml::load(record);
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

QMap<QString, int> baseNameIndex(const QList<ImageAnnotations> &images)
{
    QMap<QString, int> index;
    for (int i = 0; i < images.size(); ++i)
        index.insert(QFileInfo(images[i].imagePath).completeBaseName(), i);
    return index;
}

bool ensureLabel(QList<LabelDef> &labels, const QString &name)
{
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

// The extent of an ellipse with radii (rx, ry) turned by angle degrees: half-widths
// sqrt(rx^2 cos^2 + ry^2 sin^2) and sqrt(rx^2 sin^2 + ry^2 cos^2) about the centre.
QRect ellipseRect(const BoxAnnotation &shape)
{
    if (shape.points.size() < 2)
        return QRect(0, 0, 0, 0);
    const QPointF c = shape.points[0];
    const double rx = std::abs(shape.points[1].x()), ry = std::abs(shape.points[1].y());
    const double a = qDegreesToRadians(shape.angle);
    const double cs = std::cos(a), sn = std::sin(a);
    const double ex = std::sqrt(rx * rx * cs * cs + ry * ry * sn * sn);
    const double ey = std::sqrt(rx * rx * sn * sn + ry * ry * cs * cs);
    return spanRect(c.x() - ex, c.y() - ey, c.x() + ex, c.y() + ey);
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

QList<ImageAnnotations> withAnnotationsRead(const QList<ImageAnnotations> &images)
{
    QList<ImageAnnotations> copies = images;
    for (ImageAnnotations &record : copies)
        ensureAnnotationsRead(record);
    return copies;
}

bool readTextFile(const QString &path, QString *text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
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
    const double value = text.toDouble(&ok);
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
