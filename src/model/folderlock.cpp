/*
 * Takes an exclusive flock on a hidden file in the folder by polling until a deadline, and holds
 * it for as long as the descriptor stays open.
 */
#include "model/folderlock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

QString FolderLock::fileName()
{
    return QStringLiteral(".vellumark.lock");
}

bool FolderLock::lock(int waitMs, QString *error)
{
    if (isLocked())
        return true;
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(QDir(m_folder).filePath(fileName()));
    // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor, which would hold
    // the lock beyond unlock().
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return true;
    // flock locks belong to the open file, so a second object in this process conflicts as
    // another process would.
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return true;
        }
        // The deadline is checked after each attempt, so waitMs 0 still tries once; 50 tries at
        // about 0, 20, 40 and 60 ms.
        if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired())
            break;
        QThread::msleep(20);
    }
    ::close(fd);
    *error = QStringLiteral("Another Vellumark window or command is writing to this annotations "
                            "folder. Try again once it has finished:\n%1")
                 .arg(m_folder);
    return false;
#else
    Q_UNUSED(waitMs);
    Q_UNUSED(error);
    return true;
#endif
}

void FolderLock::unlock()
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
    // Resetting to -1 makes a second call, as from the destructor, do nothing.
    m_fd = -1;
}
