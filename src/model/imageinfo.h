#pragma once

#include <QtGlobal>

struct ImageAnnotations;

class QImage;
class QSize;
class QString;

// Every image file of the dataset is sized and decoded here, so that the program sees each
// image in one frame: upright, as its orientation tag (EXIF) says, which is how OpenCV and
// the YOLO loaders read it. A phone photo stored sideways with orientation 6 is 600 x 800,
// not the 800 x 600 of its stored pixels, and its shapes are stored in the upright frame.
// Only regular files are opened (RegularFile::open), so a FIFO never blocks the caller.
namespace ImageInfo {

// The upright size from the file's header, without decoding the pixels: the stored size,
// with width and height exchanged when the orientation turns the image by 90 or 270
// degrees. Invalid when path is not a readable regular file or the header gives no size.
QSize uprightSize(const QString &path);

// The image decoded and turned upright. With maxPixels above 0, an image whose header claims
// more pixels is refused before any pixel memory is taken. Null when path is not a readable
// regular file, claims too many pixels or does not decode.
QImage readUpright(const QString &path, qint64 maxPixels = 0);

// Whether the file's format decodes at a reduced size for a fraction of the work of a whole
// decode (JPEG does), so that readUprightFitted with a small fit pays off. False when path is
// not a readable regular file.
bool decodesReduced(const QString &path);

// As readUpright, but an image larger than fit (upright pixels) comes at a size that fits it,
// keeping its shape, where the file's format decodes at a reduced size (decodesReduced);
// otherwise, and with an invalid fit, whole. *uprightSize receives the upright size of the
// whole image from the header (invalid when the header gives none).
QImage readUprightFitted(
    const QString &path, const QSize &fit, qint64 maxPixels, QSize *uprightSize);

// Gives a record that holds no size yet (its image was never shown) the upright size from its
// image's header, so that its file is not written with 0 x 0, which training tools divide
// by. A record with a size, or whose image cannot be read, is left as it is.
void takeSizeFromHeader(ImageAnnotations &record);

} // namespace ImageInfo
