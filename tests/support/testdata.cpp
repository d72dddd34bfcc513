#include "support/testdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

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

} // namespace TestData
