/*
 * Carries out the system calls behind durable file writing and reports each outcome as a bool. The
 * steps named in FileOps::Step first ask the installed fault function, reached through one
 * process-wide pointer, and fail without being done when it says so. File and folder syncs end in
 * the same descriptor call. Creation uses the system's exclusive mode, so that testing for a name
 * and taking it are one step.
 */
#include "model/fileops.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <filesystem>
#include <system_error>
#endif

namespace {

constexpr int kNameAttempts = 100;
constexpr qint64 kCopyChunk = 1 << 20;

// The innermost test scope's fault, or none. Writes may run on worker threads while a test
// holds a scope, so it is read atomically.
std::atomic<const FileOps::FaultFn *> g_fault {nullptr};

bool injected(FileOps::Step step, const QString &path)
{
    const FileOps::FaultFn *fault = g_fault.load(std::memory_order_acquire);
    if (!fault || !(*fault)(step, path))
        return false;
    // Callers such as link() read errno after a failure, so it must hold a value that is not
    // EEXIST.
    errno = EIO;
    return true;
}

QString randomTemporaryName()
{
    static const char kAlphabet[]
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = QStringLiteral(".vmk-");
    // The alphabet has 26 + 26 + 10 = 62 characters; bounded(62) gives 0 to 61 and so never picks
    // the terminating null.
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(62)]);
    return name + QStringLiteral(".tmp");
}

} // namespace

namespace FileOps {

// m_fault must stay declared before m_previous: members are built in that order, so the function
// is complete before the exchange lets other threads see it.
FaultScope::FaultScope(FaultFn fault)
    : m_fault(std::move(fault)), m_previous(g_fault.exchange(&m_fault))
{ }

FaultScope::~FaultScope()
{
    // Scopes must end in reverse order of creation, or the pointer put back could lead to a fault
    // already destroyed.
    g_fault.store(m_previous);
}

bool syncFile(QFile &file, const QString &forPath)
{
    return syncDescriptor(file.handle(), forPath);
}

bool syncDescriptor(int fd, const QString &forPath)
{
    if (injected(Step::Sync, forPath))
        return false;
#ifdef Q_OS_UNIX
    return fd >= 0 && ::fsync(fd) == 0;
#else
    Q_UNUSED(fd);
    return true;
#endif
}

bool syncFolder(const QString &folder)
{
#ifdef Q_OS_UNIX
    const int fd
        = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = syncDescriptor(fd, folder);
    ::close(fd);
    return ok;
#else
    Q_UNUSED(folder);
    return true;
#endif
}

bool syncFileSystem(int fd, const QStringList &forPaths)
{
    // The paths serve only the fault check; what gets synced depends on fd alone.
    for (const QString &path : forPaths) {
        if (injected(Step::Sync, path))
            return false;
    }
#ifdef Q_OS_LINUX
    return fd >= 0 && ::syncfs(fd) == 0;
#else
    Q_UNUSED(fd);
    return false;
#endif
}

bool rename(const QString &from, const QString &to)
{
    if (injected(Step::Rename, to))
        return false;
        // rename(2) replaces the target atomically; QFile::rename refuses an existing target.
#ifdef Q_OS_WIN
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(from.toStdWString()),
        std::filesystem::path(to.toStdWString()), error);
    return !error;
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

bool link(const QString &from, const QString &to, bool *exists)
{
    *exists = false;
    if (injected(Step::Link, to))
        return false;
#ifdef Q_OS_UNIX
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *exists = errno == EEXIST;
    return false;
#else
    Q_UNUSED(from);
    return false;
#endif
}

bool copy(QIODevice &in, QIODevice &out, const QString &to)
{
    if (injected(Step::Copy, to))
        return false;
    // A file of 2.5 MiB takes three rounds of 1, 1 and 0.5 MiB. An empty read before the end or a
    // short write fails the copy, leaving in out what was written so far.
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kCopyChunk);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size())
            return false;
    }
    // A read error also ends the loop through atEnd() on some devices.
    const auto *file = qobject_cast<const QFileDevice *>(&in);
    // A device that is not a file has no such error to ask for, so reaching its end counts as
    // success.
    return !file || file->error() == QFileDevice::NoError;
}

bool createNew(const QString &path, QFile &file, bool *exists)
{
    *exists = false;
    file.setFileName(path);
    if (injected(Step::Create, path))
        return false;
#ifdef Q_OS_UNIX
    // O_EXCL also refuses a link, dangling or not, so nothing is ever written through one.
    const int fd = ::open(QFile::encodeName(path).constData(),
        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        *exists = errno == EEXIST;
        return false;
    }
    // With AutoCloseHandle the QFile owns fd from here on. If it does not take it, fd is closed
    // here and the empty file just made is removed.
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        QFile::remove(path);
        return false;
    }
    return true;
#else
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return true;
    // exists() follows links and is false for a dangling one, hence the second test.
    const QFileInfo info(path);
    *exists = info.exists() || info.isSymLink();
    return false;
#endif
}

bool createTemporary(const QString &folder, QFile &file)
{
    for (int i = 0; i < kNameAttempts; ++i) {
        file.setFileName(QDir(folder).filePath(randomTemporaryName()));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        // Another name is tried only when this one is taken; a missing folder, for example, fails
        // at once instead of after 100 attempts.
        if (file.error() != QFileDevice::OpenError || !QFileInfo::exists(file.fileName()))
            return false;
    }
    return false;
}

} // namespace FileOps
