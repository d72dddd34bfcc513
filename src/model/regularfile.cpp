#include "model/regularfile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace RegularFile {

bool isRegular(const QString &path)
{
    // QFileInfo follows links; isFile() is true only for a regular file at the end.
    return QFileInfo(path).isFile();
}

bool open(QFile &file, const QString &path)
{
    file.setFileName(path);
#ifdef Q_OS_UNIX
    // O_NONBLOCK makes opening a FIFO return at once; it is cleared again before reading, as
    // regular files ignore it anyway but QFile should see an ordinary descriptor.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#else
    return isRegular(path) && file.open(QIODevice::ReadOnly);
#endif
}

ReadResult readAll(const QString &path, qint64 limit, QByteArray *bytes)
{
    bytes->clear();
#ifdef Q_OS_UNIX
    // Plain system calls: a dataset's files are read by the ten thousand, and QFile spends a
    // dozen calls on each where four do.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return QFileInfo::exists(path) && !isRegular(path) ? ReadResult::NotRegular
                                                           : ReadResult::Failed;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return ReadResult::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadResult::NotRegular;
    }
    if (st.st_size > limit) {
        ::close(fd);
        return ReadResult::TooLarge;
    }
    // Room for the size the file has now and one byte more, so that the read that finds its
    // end is the one that fills it; a file that grows meanwhile is read on in pieces, never
    // past the limit, and a small file never reserves the limit.
    constexpr qint64 kPiece = 1 << 20;
    qint64 capacity = std::min<qint64>(st.st_size + 1, limit + 1);
    bytes->resize(qsizetype(capacity));
    qint64 done = 0;
    bool failed = false;
    for (;;) {
        if (done == capacity) {
            if (capacity > limit)
                break;
            capacity = std::min(capacity + kPiece, limit + 1);
            bytes->resize(qsizetype(capacity));
        }
        const ssize_t got = ::read(fd, bytes->data() + done, size_t(capacity - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failed = true;
        if (got <= 0)
            break;
        done += got;
    }
    ::close(fd);
    if (done > limit) {
        bytes->clear();
        return ReadResult::TooLarge;
    }
    bytes->truncate(qsizetype(done));
    return failed ? ReadResult::Failed : ReadResult::Read;
#else
    QFile file;
    if (!open(file, path))
        return QFileInfo::exists(path) && !isRegular(path) ? ReadResult::NotRegular
                                                           : ReadResult::Failed;
    if (file.size() > limit)
        return ReadResult::TooLarge;
    // In pieces rather than one read of limit + 1 bytes, which would reserve that much memory
    // for the smallest file.
    constexpr qint64 kPiece = 1 << 20;
    bytes->reserve(qsizetype(std::min(file.size(), limit)));
    while (bytes->size() <= limit) {
        const QByteArray piece = file.read(std::min(kPiece, limit + 1 - bytes->size()));
        if (piece.isEmpty())
            break;
        bytes->append(piece);
    }
    if (bytes->size() > limit) {
        bytes->clear();
        return ReadResult::TooLarge;
    }
    return file.error() == QFileDevice::NoError ? ReadResult::Read : ReadResult::Failed;
#endif
}

} // namespace RegularFile
