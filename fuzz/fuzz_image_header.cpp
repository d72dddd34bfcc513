#include "model/imageheader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QSize>

#include <cstdint>
#include <cstdlib>

namespace {

// What Qt's reader for format tells of the same bytes.
QSize readerUprightSize(const QByteArray &bytes, const char *format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    const QSize size = reader.size();
    if (size.isValid() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        return size.transposed();
    return size;
}

} // namespace

// Any bytes, read as either format: no crash, no hang, and any size given is the one Qt's
// reader gives.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const struct
    {
        ImageHeader::Format format;
        const char *name;
    } formats[] = {{ImageHeader::Format::Jpeg, "jpeg"}, {ImageHeader::Format::Png, "png"}};
    for (const auto &format : formats) {
        const QSize quick = ImageHeader::uprightSize(bytes, format.format);
        if (quick.isValid() && quick != readerUprightSize(bytes, format.name))
            abort();
    }
    return 0;
}
