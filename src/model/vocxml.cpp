#include "model/vocxml.h"

#include "model/imageannotations.h"

namespace VocXml {

bool save(const ImageAnnotations &record, const QString &folderName)
{
    Q_UNUSED(record);
    Q_UNUSED(folderName);
    return false;
}

bool load(ImageAnnotations &record)
{
    Q_UNUSED(record);
    return false;
}

} // namespace VocXml
