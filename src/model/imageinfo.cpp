#include "model/imageinfo.h"

#include "model/imageannotations.h"
#include "model/imageheader.h"
#include "model/regularfile.h"

#include <QFile>
#include <QFileInfo>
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

// The size from ImageHeader where the name and the first bytes are JPEG or PNG: Qt picks its
// reader by the name's suffix first, so only a file both say the same of is certain to reach
// the reader ImageHeader stands in for. Invalid when ImageHeader is not sure.
QSize quickUprightSize(QFile &file)
{
    const QString suffix = QFileInfo(file.fileName()).suffix().toLower();
    ImageHeader::Format format;
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        format = ImageHeader::Format::Jpeg;
    else if (suffix == QLatin1String("png"))
        format = ImageHeader::Format::Png;
    else
        return {};
    // Most headers fit the first read; a large EXIF block or text chunk takes the second.
    constexpr qint64 kFirstRead = 16 * 1024, kMostRead = 1024 * 1024;
    QByteArray head = file.read(kFirstRead);
    QSize size = ImageHeader::uprightSize(head, format);
    if (!size.isValid() && head.size() == kFirstRead) {
        head += file.read(kMostRead - kFirstRead);
        size = ImageHeader::uprightSize(head, format);
    }
    return size;
}

// Qt's PNG reader, too, takes a scaled size, but it decodes the whole image and scales it
// afterwards, which costs more than the whole image alone; JPEG decodes reduced for a fraction
// of the work.
bool reducesWhileDecoding(QImageReader &reader)
{
    return reader.format() == "jpeg" && reader.supportsOption(QImageIOHandler::ScaledSize);
}

} // namespace

namespace ImageInfo {

QSize uprightSize(const QString &path)
{
    QFile file;
    if (!RegularFile::open(file, path))
        return {};
    const QSize quick = quickUprightSize(file);
    if (quick.isValid() || !file.seek(0))
        return quick;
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

bool decodesReduced(const QString &path)
{
    QFile file;
    if (!RegularFile::open(file, path))
        return false;
    QImageReader reader(&file);
    return reducesWhileDecoding(reader);
}

QImage readUprightFitted(
    const QString &path, const QSize &fit, qint64 maxPixels, QSize *uprightSize)
{
    *uprightSize = QSize();
    QFile file;
    if (!RegularFile::open(file, path))
        return {};
    QImageReader reader(&file);
    const QSize size = reader.size();
    if (maxPixels > 0 && size.isValid() && qint64(size.width()) * size.height() > maxPixels)
        return {};
    *uprightSize = upright(reader);
    const QSize whole = *uprightSize;
    if (whole.isValid() && fit.isValid()
        && (whole.width() > fit.width() || whole.height() > fit.height())
        && reducesWhileDecoding(reader)) {
        const QSize fitted = whole.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        // The reduced size applies to the stored pixels, which are turned afterwards.
        reader.setScaledSize(whole == size ? fitted : fitted.transposed());
    }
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
