#include "exchange/exchangecommon.h"

#include "model/labelconfig.h"
#include "model/vocxml.h"

#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>

#include <algorithm>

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
    QImageReader reader(record.imagePath);
    reader.setAutoTransform(true);
    // The header is enough for the size; decoding the whole file is only the fallback for
    // formats whose handler cannot tell the size without it.
    QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        QImageReader decoder(record.imagePath);
        decoder.setAutoTransform(false);
        size = decoder.read().size();
        if (size.isEmpty())
            return QSize(1, 1);
    }
    if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        size.transpose();
    return size;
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

} // namespace ExportImport
