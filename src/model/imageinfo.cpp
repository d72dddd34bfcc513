#include "model/imageinfo.h"

#include "model/imageannotations.h"
#include "model/imageheader.h"
#include "model/regularfile.h"

#include <QFile>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QSize>
#include <QString>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

namespace {

// Up to the first size bytes of file, wherever its position is, leaving the position alone.
// QFile would spend a dozen system calls on it; one pread is enough for a regular file.
QByteArray readHead(QFile &file, qint64 size)
{
#ifdef Q_OS_UNIX
    QByteArray head(size, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::pread(file.handle(), head.data() + done, size_t(size - done), done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // A regular file reads short only at its end.
        const bool atEnd = got < size - done;
        done += got;
        if (atEnd)
            break;
    }
    head.truncate(done);
    return head;
#else
    // Opened by name, the file gives Qt's reader a suffix to go by, which ImageHeader does
    // not: every file is left to the reader.
    Q_UNUSED(file);
    Q_UNUSED(size);
    return {};
#endif
}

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

// The size from ImageHeader, where it is sure to give what Qt's reader would. The reader
// is given no file name (the file was opened by descriptor), so it, too, goes by the bytes.
QSize quickUprightSize(QFile &file)
{
    // Most headers fit the first read; a large EXIF block or text chunk takes the second.
    constexpr qint64 kFirstRead = 16 * 1024, kMostRead = 1024 * 1024;
    QByteArray head = readHead(file, kFirstRead);
    QSize size = ImageHeader::uprightSize(head);
    if (!size.isValid() && head.size() == kFirstRead)
        size = ImageHeader::uprightSize(readHead(file, kMostRead));
    return size;
}

// Qt's PNG reader, too, takes a scaled size, but it decodes the whole image and scales it
// afterwards, which costs more than the whole image alone; JPEG decodes reduced for a fraction
// of the work.
bool reducesWhileDecoding(QImageReader &reader)
{
    return reader.format() == "jpeg" && reader.supportsOption(QImageIOHandler::ScaledSize);
}

// Whether the header claims more than maxPixels pixels (0: no limit), so that a small file
// claiming a huge size is refused before any pixel memory is taken.
bool claimsMoreThan(QImageReader &reader, qint64 maxPixels)
{
    const QSize size = reader.size();
    return maxPixels > 0 && size.isValid() && qint64(size.width()) * size.height() > maxPixels;
}

} // namespace

namespace ImageInfo {

QSize uprightSize(const QString &path)
{
    QFile file;
    if (!RegularFile::open(file, path))
        return {};
    const QSize quick = quickUprightSize(file);
    if (quick.isValid())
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
    if (claimsMoreThan(reader, maxPixels))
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
    if (claimsMoreThan(reader, maxPixels))
        return {};
    *uprightSize = upright(reader);
    const QSize whole = *uprightSize;
    if (whole.isValid() && fit.isValid()
        && (whole.width() > fit.width() || whole.height() > fit.height())
        && reducesWhileDecoding(reader)) {
        const QSize fitted = whole.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        // The reduced size applies to the stored pixels, which are turned afterwards.
        const bool turned = whole != reader.size();
        reader.setScaledSize(turned ? fitted.transposed() : fitted);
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
