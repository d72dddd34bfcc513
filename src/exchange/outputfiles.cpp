/*
 * Collects the output files of a batch and swaps them in together. write() stores the bytes under
 * a temporary name next to the target and queues the pair, and commit() syncs the data, renames
 * the queue over the targets and then syncs the folders. Both steps record failures in one tally,
 * so report() gives the full picture only after commit(). Until commit() runs no target has
 * changed, and the destructor deletes what is still queued.
 */
#include "exchange/outputfiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#ifdef Q_OS_UNIX
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ExportImport {

namespace {

// Forces everything written to the file system holding folder to the disk.
bool syncFileSystem(const QString &folder)
{
#ifdef Q_OS_LINUX
    // O_DIRECTORY makes the open fail when the path is not a folder, and O_CLOEXEC keeps the
    // descriptor out of child processes.
    const int fd
        = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
#elif defined(Q_OS_UNIX)
    Q_UNUSED(folder);
    ::sync();
    return true;
#else
    Q_UNUSED(folder);
    return true;
#endif
}

// Makes the renames into folder durable; best effort, as the files are already in place.
void syncFolder(const QString &folder)
{
#ifdef Q_OS_UNIX
    const int fd
        = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
#else
    Q_UNUSED(folder);
#endif
}

// Replaces target by temporary in one step (QFile::rename refuses an existing target).
bool replaceFile(const QString &temporary, const QString &target)
{
#ifdef Q_OS_UNIX
    return std::rename(
               QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData())
        == 0;
#else
    QFile::remove(target);
    return QFile::rename(temporary, target);
#endif
}

QString temporaryName(const QString &path)
{
    // The process id separates programs writing to the same folder and the serial separates files
    // of this process: "a.txt" becomes "a.txt.part-4711-1" in process 4711. Staying in the
    // target's folder keeps the later rename within one file system.
    static int serial = 0;
    return path
        + QStringLiteral(".part-%1-%2").arg(QCoreApplication::applicationPid()).arg(++serial);
}

} // namespace

OutputFiles::~OutputFiles()
{
    // commit() empties the list, so only files that were never committed are left here.
    for (const Pending &p : std::as_const(m_pending))
        QFile::remove(p.temporary);
}

void OutputFiles::fail(const QString &path)
{
    if (m_failed++ == 0)
        m_firstFailed = path;
}

bool OutputFiles::write(const QString &path, const QByteArray &bytes, bool counted)
{
    const QString temporary = temporaryName(path);
    QFile file(temporary);
    // NewOnly refuses an existing file, so nothing already on the disk under this name is
    // overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        fail(path);
        return false;
    }
    // flush() hands Qt's buffer to the system, so a full disk shows up here and not after the file
    // was queued.
    const bool written
        = file.write(bytes) == bytes.size() && file.flush() && file.error() == QFileDevice::NoError;
    file.close();
    // The error is read again because closing can fail too.
    if (!written || file.error() != QFileDevice::NoError) {
        QFile::remove(temporary);
        fail(path);
        return false;
    }
    // A file that is replaced keeps its permissions.
    if (QFileInfo::exists(path))
        QFile::setPermissions(temporary, QFile::permissions(path));
    m_pending.append({temporary, path, counted});
    return true;
}

int OutputFiles::commit()
{
    // The list is emptied first, so a second commit() returns 0 and the destructor finds nothing
    // to remove.
    const QList<Pending> pending = std::exchange(m_pending, {});
    if (pending.isEmpty())
        return 0;
    // The sync goes through the first file's folder and stands for the whole batch, which relies
    // on the batch lying on one file system.
    const bool synced = syncFileSystem(QFileInfo(pending.first().temporary).absolutePath());
    int placed = 0;
    QSet<QString> folders;
    for (const Pending &p : pending) {
        // A failed sync skips the renames: each old target stays, and each file of the batch
        // counts as failed.
        if (!synced || !replaceFile(p.temporary, p.target)) {
            QFile::remove(p.temporary);
            fail(p.target);
            continue;
        }
        // A set, so a folder that received many files is synced once, after the last rename.
        folders.insert(QFileInfo(p.target).absolutePath());
        placed += p.counted ? 1 : 0;
    }
    for (const QString &folder : std::as_const(folders))
        syncFolder(folder);
    return placed;
}

void OutputFiles::report(Result &result) const
{
    if (m_failed == 0)
        return;
    result.ok = false;
    // Both values go into one arg() call, so a "%1" inside the path is not taken for a
    // placeholder.
    result.message += QStringLiteral("\n\nCould not write %1 file(s), the first:\n%2")
                          .arg(QString::number(m_failed), m_firstFailed);
}

} // namespace ExportImport
