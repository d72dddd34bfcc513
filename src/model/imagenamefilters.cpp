/*
 * Builds the wildcard list once, on the first call, in a function-local static that callers then
 * share by const reference.
 */
#include "model/imagenamefilters.h"

const QStringList &imageNameFilters()
{
    static const QStringList filters = {
        QStringLiteral("*.jpg"),
        QStringLiteral("*.jpeg"),
        QStringLiteral("*.png"),
        QStringLiteral("*.bmp"),
        QStringLiteral("*.gif"),
        QStringLiteral("*.tiff"),
        QStringLiteral("*.tif"),
        QStringLiteral("*.webp"),
    };
    return filters;
}
