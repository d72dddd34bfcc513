/*
 * Builds output paths inside a given folder and answers with an empty string when that cannot be
 * done. ownSubfolder() leaves the check of the name to childPath() and then sees to what is
 * already on disk under it.
 */
#include "exchange/toolfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ToolFiles {

QString childPath(const QString &folder, const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')))
        return {};
#ifdef Q_OS_WIN
    // On Windows a backslash separates folders too, and a colon can follow a drive letter.
    if (name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')))
        return {};
#endif
    return folder + QLatin1Char('/') + name;
}

QString ownSubfolder(const QString &folder, const QString &name)
{
    const QString path = childPath(folder, name);
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    // remove() deletes the link itself, not the folder it points to.
    if (info.isSymLink() && !QFile::remove(path))
        return {};
    if (!QDir().mkpath(path))
        return {};
    // Looks at the disk anew, since info describes the path as it was before the link was removed
    // and the folder made.
    const QFileInfo made(path);
    return made.isDir() && !made.isSymLink() ? path : QString();
}

} // namespace ToolFiles
