#include "model/datasetscan.h"

#include "model/imagefolder.h"

#include <QDir>

namespace DatasetScan {

QList<ImageAnnotations> records(
    const QString &imagesFolder, const QString &annotationsFolder, const QStringList &names)
{
    QString imageDir = QDir(imagesFolder).absolutePath();
    if (!imageDir.endsWith(QLatin1Char('/')))
        imageDir += QLatin1Char('/');
    QList<ImageAnnotations> list;
    list.reserve(names.size());
    for (const QString &name : names) {
        ImageAnnotations record;
        record.imagePath = imageDir + name;
        record.xmlPath = ImageFolder::annotationPathFor(annotationsFolder, name);
        list.append(record);
    }
    return list;
}

} // namespace DatasetScan
