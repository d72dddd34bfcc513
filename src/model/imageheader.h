#pragma once

class QByteArray;
class QSize;

// A quick look at the first bytes of the two formats datasets mostly hold, for the upright
// size ImageInfo gives. Qt's reader would tell the same, but each reader it makes looks its
// plugins up under a lock, so sizing thousands of images across cores runs one at a time.
//
// The answer is only given when it is certain to be the one QImageReader gives for the same
// bytes: a header that libjpeg or libpng could refuse, or one that uses anything beyond the
// plain markers and chunks, gets no answer, and the caller asks QImageReader.
namespace ImageHeader {

// The upright size the header says, for bytes that start as JPEG or PNG do (which is how
// Qt's reader, given no file name, picks those two): for JPEG the frame size of its SOF
// marker, exchanged when the EXIF orientation turns the image by 90 or 270 degrees; for PNG
// the size of its IHDR chunk. head holds the file's first bytes. Invalid for other formats,
// when head does not hold the whole header, or when the header is damaged or anything but
// plain.
QSize uprightSize(const QByteArray &head);

} // namespace ImageHeader
