#include "model/atomicfile.h"

#include <QByteArray>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Forces the written bytes of an open file to the disk. QSaveFile::commit() syncs too but
// ignores the result, and a failed sync may be the only sign of a lost write.
bool syncFile(QSaveFile &file)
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

} // namespace

namespace AtomicFile {

bool write(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Qt 6.4's commit() ignores a failed final flush: on a full disk a small file would be
    // replaced by an empty one and reported as written. Flush and check before committing.
    if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError
        || !syncFile(file)) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    if (!file.commit())
        return false;
    syncFolder(path);
    return true;
}

} // namespace AtomicFile
