/*
 * Builds image files, byte files, annotation shapes and an orientation-tagged JPEG for tests. The
 * two writers create the parent folder first and report failure only through their return value,
 * while readFile gives the same empty array for a file that cannot be opened and for one with no
 * content. box goes through shape, and orientedJpeg encodes a picture in memory and splices in the
 * segment that exifOrientation makes.
 */
#include "support/testdata.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

namespace {

// An APP1 segment holding a big-endian TIFF header and one IFD entry: Orientation (0x0112),
// type SHORT, count 1.
QByteArray exifOrientation(int orientation)
{
    QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8);
    tiff += QByteArray("\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01", 10);
    // A SHORT sits at the front of the four-byte value field, so orientation 6 is stored as 00 06
    // 00 00.
    tiff += char(0) + QByteArray(1, char(orientation)) + QByteArray(2, '\0');
    tiff += QByteArray(4, '\0');
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The length counts its own two bytes but not the marker: 6 bytes of header and 26 of TIFF
    // give 34, stored high byte first as 00 22.
    const int length = int(payload.size()) + 2;
    return QByteArray("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + payload;
}

} // namespace

namespace TestData {

bool writeImage(const QString &path, int width, int height, const QColor &color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    return f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

BoxAnnotation shape(
    ShapeType type, const QList<QPointF> &points, const QString &label, bool visible, double angle)
{
    BoxAnnotation box;
    box.label = label;
    box.type = type;
    box.points = points;
    box.visible = visible;
    box.angle = angle;
    return box;
}

BoxAnnotation box(double x1, double y1, double x2, double y2, const QString &label)
{
    return shape(ShapeType::BBox, {QPointF(x1, y1), QPointF(x2, y2)}, label);
}

// An 800 x 600 JPEG, red in its stored top-left quarter, with the orientation tag inserted
// after the start-of-image marker.
QByteArray orientedJpeg(int orientation)
{
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            image.setPixelColor(x, y, Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes.left(2) + exifOrientation(orientation) + bytes.mid(2);
}

} // namespace TestData
