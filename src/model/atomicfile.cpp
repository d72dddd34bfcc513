#include "model/atomicfile.h"

#include "model/regularfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QString>

#include <cerrno>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr int kNameAttempts = 100;
constexpr int kMaxKeptCopies = 10000;
constexpr qint64 kCopyChunk = 1 << 20;
constexpr qint64 kStaleAfterSeconds = 60;

// Forces the written bytes of an open file to the disk. A failed sync may be the only sign
// of a lost write.
bool syncFile(QFile &file)
{
#ifdef Q_OS_UNIX
    const int fd = file.handle();
    return fd >= 0 && ::fsync(fd) == 0;
#else
    Q_UNUSED(file);
    return true;
#endif
}

// Makes the rename itself durable. Best effort: the new content is already in place, so a
// folder that cannot be synced does not turn the write into a failure.
void syncFolder(const QString &filePath)
{
#ifdef Q_OS_UNIX
    const QByteArray dir = QFile::encodeName(QFileInfo(filePath).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
#else
    Q_UNUSED(filePath);
#endif
}

QString randomTemporaryName()
{
    static const char kAlphabet[]
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = QStringLiteral(".vmk-");
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(62)]);
    return name + QStringLiteral(".tmp");
}

// Creates a new, empty temporary file in folder, never reusing an existing name. New files
// get the usual permissions (0666 less the umask), as the target would.
bool createTemporary(const QString &folder, QFile &file)
{
    for (int i = 0; i < kNameAttempts; ++i) {
        file.setFileName(QDir(folder).filePath(randomTemporaryName()));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        if (file.error() != QFileDevice::OpenError || !QFileInfo::exists(file.fileName()))
            return false;
    }
    return false;
}

// The file a write to path lands in: the end of a chain of symbolic links.
QString finalTarget(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

// Flushes, syncs and closes a temporary file whose content went in whole when written;
// removes it and returns false on any failure.
bool completeTemporary(QFile &file, bool written)
{
    const bool ok
        = written && file.flush() && file.error() == QFileDevice::NoError && syncFile(file);
    file.close();
    if (!ok || file.error() != QFileDevice::NoError) {
        file.remove();
        return false;
    }
    return true;
}

bool renameOver(const QString &from, const QString &to)
{
    // rename(2) replaces the target atomically; QFile::rename refuses an existing target.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool copyInto(QFile &source, QFile &target)
{
    QByteArray chunk;
    while (!source.atEnd()) {
        chunk = source.read(kCopyChunk);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            return false;
        if (target.write(chunk) != chunk.size())
            return false;
    }
    return source.error() == QFileDevice::NoError;
}

// Gives the complete temporary file the name to, unless to exists. A hard link fails on an
// existing name without a window between check and rename; file systems without links fall
// back to a check and a rename.
enum class Claim { Done, Taken, Failed };
Claim claimName(const QString &temporary, const QString &to)
{
#ifdef Q_OS_UNIX
    const QByteArray from = QFile::encodeName(temporary);
    if (::link(from.constData(), QFile::encodeName(to).constData()) == 0) {
        ::unlink(from.constData());
        return Claim::Done;
    }
    if (errno == EEXIST)
        return Claim::Taken;
#endif
    if (QFileInfo(to).exists() || QFileInfo(to).isSymLink())
        return Claim::Taken;
    return renameOver(temporary, to) ? Claim::Done : Claim::Failed;
}

} // namespace

namespace AtomicFile {

bool write(const QString &path, const QByteArray &bytes)
{
    const QString target = finalTarget(path);
    const QFileInfo info(target);
    if (info.isDir())
        return false;
    QFile file;
    if (!createTemporary(info.absolutePath(), file))
        return false;
    if (info.exists())
        file.setPermissions(QFile::permissions(target));
    if (!completeTemporary(file, file.write(bytes) == bytes.size()))
        return false;
    if (!renameOver(file.fileName(), target)) {
        file.remove();
        return false;
    }
    syncFolder(target);
    return true;
}

bool isTemporaryName(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.vmk-[A-Za-z0-9]{6}\\.tmp$"));
    return pattern.match(fileName).hasMatch();
}

int removeStaleTemporaries(const QString &folder)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(
        {QStringLiteral(".vmk-*.tmp")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    const QDateTime staleBefore = QDateTime::currentDateTime().addSecs(-kStaleAfterSeconds);
    int removed = 0;
    for (const QFileInfo &entry : entries) {
        if (isTemporaryName(entry.fileName()) && entry.lastModified() < staleBefore
            && QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}

QString keepAside(const QString &path)
{
    QFile source;
    if (!RegularFile::open(source, path))
        return {};
    QFile copy;
    if (!createTemporary(QFileInfo(path).absolutePath(), copy))
        return {};
    if (!completeTemporary(copy, copyInto(source, copy)))
        return {};
    for (int n = 0; n < kMaxKeptCopies; ++n) {
        const QString name = path + QStringLiteral(".damaged")
            + (n == 0 ? QString() : QStringLiteral(".%1").arg(n));
        const Claim claim = claimName(copy.fileName(), name);
        if (claim == Claim::Done) {
            syncFolder(name);
            return name;
        }
        if (claim == Claim::Failed)
            break;
    }
    copy.remove();
    return {};
}

} // namespace AtomicFile
