#include "exchange/toolfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 kChunkSize = 1024 * 1024;

bool copyBytes(QFile &in, QFile &out)
{
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kChunkSize);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size())
            return false;
    }
    return in.error() == QFileDevice::NoError && out.flush() && out.error() == QFileDevice::NoError;
}

// Moves from over to, replacing a file at to in one step.
bool replaceWith(const QString &from, const QString &to)
{
#ifdef Q_OS_UNIX
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#else
    QFile::remove(to);
    return QFile::rename(from, to);
#endif
}

// A name beside path that no other copy of this run or another process uses.
QString temporaryName(const QString &path)
{
    static quint64 serial = 0;
    return path
        + QStringLiteral(".part-%1-%2").arg(QCoreApplication::applicationPid()).arg(++serial);
}

// Closes the temporary file out and, when everything was written, renames it over target.
// Not synced file by file: a split or a conversion writes tens of thousands of files, and
// syncFolderTree() makes them durable in one step at the end.
bool publish(QFile &out, bool written, QFileDevice::Permissions permissions, const QString &target)
{
    out.close();
    if (!written || out.error() != QFileDevice::NoError || !out.setPermissions(permissions)
        || !replaceWith(out.fileName(), target)) {
        out.remove();
        return false;
    }
    return true;
}

} // namespace

namespace ToolFiles {

QString childPath(const QString &folder, const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')))
        return {};
#ifdef Q_OS_WIN
    if (name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')))
        return {};
#endif
    return folder + QLatin1Char('/') + name;
}

bool copyReplacing(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly) || !dropSymLink(target))
        return false;
    QFile out(temporaryName(target));
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    return publish(out, copyBytes(in, out), in.permissions(), target);
}

bool writeReplacing(const QString &target, const QByteArray &bytes)
{
    if (bytes.isEmpty() || !dropSymLink(target))
        return false;
    QFile out(temporaryName(target));
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool written = out.write(bytes) == bytes.size() && out.flush();
    // A file that is replaced keeps its permissions; a new one gets the usual ones.
    const QFileDevice::Permissions permissions
        = QFileInfo::exists(target) ? QFile::permissions(target) : out.permissions();
    return publish(out, written, permissions, target);
}

void syncFolderTree(const QString &folder)
{
#ifdef Q_OS_LINUX
    const int fd
        = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::syncfs(fd);
    ::close(fd);
#elif defined(Q_OS_UNIX)
    Q_UNUSED(folder);
    ::sync();
#else
    Q_UNUSED(folder);
#endif
}

bool dropSymLink(const QString &path)
{
    return !QFileInfo(path).isSymLink() || QFile::remove(path);
}

bool removeIfPresent(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isDir() && !info.isSymLink())
        return false;
    return QFile::remove(path);
}

} // namespace ToolFiles
