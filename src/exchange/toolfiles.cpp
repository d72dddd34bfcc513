/*
 * Joins a folder and a file name only when the name is a single path component, and answers others
 * with an empty string.
 */
#include "exchange/toolfiles.h"

namespace ToolFiles {

QString childPath(const QString &folder, const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')))
        return {};
#ifdef Q_OS_WIN
    // Windows also separates folders with a backslash, and a colon can start a drive or stream
    // name.
    if (name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')))
        return {};
#endif
    return folder + QLatin1Char('/') + name;
}

} // namespace ToolFiles
