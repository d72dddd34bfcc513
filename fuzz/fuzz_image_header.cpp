#include "model/imageheader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QSize>

#include <cstdint>
#include <cstdlib>

namespace {

// What Qt's reader tells of the same bytes, picking its format by them.
QSize readerUprightSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        return size.transposed();
    return size;
}

} // namespace

// Any bytes: no crash, no hang, and any size given is the one Qt's reader gives.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QSize quick = ImageHeader::uprightSize(bytes);
    if (quick.isValid() && quick != readerUprightSize(bytes))
        abort();
    return 0;
}
