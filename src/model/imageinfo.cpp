#include "model/imageinfo.h"

#include "model/imageannotations.h"
#include "model/regularfile.h"

#include <QFile>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QSize>
#include <QString>

namespace {

// The stored size turned by the orientation. The 90-degree bit is set for every orientation
// that exchanges the sides (90 and 270 degrees, with or without a mirror).
QSize upright(QImageReader &reader)
{
    const QSize stored = reader.size();
    if (!stored.isValid())
        return {};
    if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        return stored.transposed();
    return stored;
}

} // namespace

namespace ImageInfo {

QSize uprightSize(const QString &path)
{
    QFile file;
    if (!RegularFile::open(file, path))
        return {};
    QImageReader reader(&file);
    return upright(reader);
}

QImage readUpright(const QString &path, qint64 maxPixels)
{
    QFile file;
    if (!RegularFile::open(file, path))
        return {};
    QImageReader reader(&file);
    const QSize size = reader.size();
    if (maxPixels > 0 && size.isValid() && qint64(size.width()) * size.height() > maxPixels)
        return {};
    reader.setAutoTransform(true);
    return reader.read();
}

void takeSizeFromHeader(ImageAnnotations &record)
{
    if (record.width > 0 && record.height > 0)
        return;
    const QSize size = uprightSize(record.imagePath);
    if (!size.isValid())
        return;
    record.width = size.width();
    record.height = size.height();
}

} // namespace ImageInfo
