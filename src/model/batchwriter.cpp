#include "model/batchwriter.h"

#include "model/atomicfile.h"
#include "model/fileops.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <optional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Writes a new temporary file in folder with fill, given permissions when there are any; its
// name on success, else empty. Short names, so that a long annotation file name cannot push
// one past the file system's name limit, and the program's own, so that a leftover after a
// crash is recognisable.
QString writeTemporary(const QString &folder, std::optional<QFileDevice::Permissions> permissions,
    const std::function<bool(QFile &)> &fill)
{
    QFile file;
    if (!FileOps::createTemporary(folder, file))
        return QString();
    if (permissions)
        file.setPermissions(*permissions);
    const bool written = fill(file) && file.flush() && file.error() == QFileDevice::NoError;
    file.close();
    if (written && file.error() == QFileDevice::NoError)
        return file.fileName();
    file.remove();
    return QString();
}

// The permissions of the file at info, following links; none when nothing is there.
std::optional<QFileDevice::Permissions> permissionsOf(const QFileInfo &info)
{
    if (!info.exists())
        return std::nullopt;
    return info.permissions();
}

// Syncs the temporary file standing for target.
bool syncTemporary(const QString &temporary, const QString &target)
{
    QFile file(temporary);
    return file.open(QIODevice::ReadOnly) && FileOps::syncFile(file, target);
}

} // namespace

BatchWriter::~BatchWriter()
{
    abort();
}

QString BatchWriter::resolveTarget(const QFileInfo &info) const
{
    if (info.isSymLink()) {
        if (m_links == Links::Replace)
            return info.filePath();
        const QString target = info.symLinkTarget();
        return QFileInfo(target).isDir() ? QString() : target;
    }
    return info.isDir() ? QString() : info.filePath();
}

bool BatchWriter::isProtected(const QFileInfo &info) const
{
    if (m_links == Links::Replace && info.isSymLink())
        return false;
    return info.exists() && !info.isDir() && !(info.permissions() & QFileDevice::WriteOwner);
}

bool BatchWriter::addWith(const QString &path, const QFileInfo &info,
    std::optional<QFileDevice::Permissions> permissions, const std::function<bool(QFile &)> &fill)
{
    const QString target = isProtected(info) ? QString() : resolveTarget(info);
    QString temporary;
    if (!target.isEmpty()) {
        const QString folder = QFileInfo(target).absolutePath();
        watchFolder(folder);
        temporary = writeTemporary(folder, permissions, fill);
    }
    if (temporary.isEmpty()) {
        m_failed.append(path);
        return false;
    }
    m_entries.append({path, target, temporary});
    return true;
}

std::optional<bool> BatchWriter::addInPlace(const QString &path,
    std::optional<QFileDevice::Permissions> permissions, const std::function<bool(QFile &)> &fill)
{
    if (m_newFiles != NewFiles::InPlace)
        return std::nullopt;
    watchFolder(QFileInfo(path).absolutePath());
    QFile file;
    bool exists = false;
    if (!FileOps::createNew(path, file, &exists)) {
        if (exists)
            return std::nullopt;
        // The folder that refuses the file would refuse its temporary as well.
        m_failed.append(path);
        return false;
    }
    if (permissions)
        file.setPermissions(*permissions);
    const bool written = fill(file) && file.flush() && file.error() == QFileDevice::NoError;
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        QFile::remove(path);
        m_failed.append(path);
        return false;
    }
    m_entries.append({path, path, QString(), true});
    return true;
}

bool BatchWriter::add(const QString &path, const QByteArray &bytes)
{
    return add(path, QList<QByteArray> {bytes});
}

bool BatchWriter::add(const QString &path, const QList<QByteArray> &pieces)
{
    const auto fill = [&pieces](QFile &file) {
        return std::all_of(pieces.cbegin(), pieces.cend(),
            [&file](const QByteArray &bytes) { return file.write(bytes) == bytes.size(); });
    };
    // Tried before any look at path: a new file needs none, and the look costs a system call.
    if (const std::optional<bool> created = addInPlace(path, std::nullopt, fill))
        return *created;
    // One look at path serves every question about it: each costs a system call.
    const QFileInfo info(path);
    // A replaced file keeps its permissions; a link being replaced has none of its own.
    const bool replacesLink = m_links == Links::Replace && info.isSymLink();
    return addWith(path, info, replacesLink ? std::nullopt : permissionsOf(info), fill);
}

bool BatchWriter::addCopy(const QString &source, const QString &path)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        m_failed.append(path);
        return false;
    }
    std::optional<QFileDevice::Permissions> permissions = permissionsOf(QFileInfo(source));
    if (permissions)
        *permissions |= QFileDevice::WriteOwner;
    const auto fill = [&in, &path](QFile &file) {
        return FileOps::copy(in, file, path);
    };
    if (const std::optional<bool> created = addInPlace(path, permissions, fill))
        return *created;
    return addWith(path, QFileInfo(path), permissions, fill);
}

void BatchWriter::remove(const QString &path)
{
    watchFolder(QFileInfo(path).absolutePath());
    m_entries.append({path, path, QString()});
}

bool BatchWriter::commit(const ProgressFn &progress)
{
    m_stopped = false;
    makeDurable();
    const int total = int(m_entries.size());
    int next = 0;
    for (; next < total; ++next) {
        if (progress && !progress(next, total)) {
            m_stopped = true;
            break;
        }
        if (apply(m_entries[next]))
            m_done.append(m_entries[next].path);
        else
            m_failed.append(m_entries[next].path);
    }
    for (int i = next; i < total; ++i)
        discard(m_entries[i]);
    m_entries.clear();
    // The renames themselves become durable with their folders.
    closeFolders(true);
    if (!m_stopped && progress)
        progress(total, total);
    return !m_stopped && m_failed.isEmpty();
}

namespace {

// A second name for the file (or link) at target in its folder, or empty when there is
// nothing there or the file system cannot give one.
QString keepUnderSecondName(const QString &target)
{
    const QFileInfo info(target);
    if (!info.exists() && !info.isSymLink())
        return QString();
    for (int attempt = 0; attempt < 100; ++attempt) {
        QFile probe;
        if (!FileOps::createTemporary(info.absolutePath(), probe))
            return QString();
        const QString name = probe.fileName();
        probe.close();
        probe.remove();
        bool exists = false;
        if (FileOps::link(target, name, &exists))
            return name;
        if (!exists)
            return QString();
    }
    return QString();
}

} // namespace

bool BatchWriter::commitWhole()
{
    m_stopped = false;
    if (!m_failed.isEmpty()) {
        abort();
        return false;
    }
    makeDurable();
    if (!m_failed.isEmpty()) {
        abort();
        return false;
    }
    // kept[i]: the second name of entry i's previous file; done: the entries applied.
    QStringList kept;
    int done = 0;
    bool failed = false;
    for (; done < m_entries.size(); ++done) {
        const Entry &entry = m_entries[done];
        kept.append(entry.created ? QString() : keepUnderSecondName(entry.target));
        if (!apply(entry)) {
            m_failed.append(entry.path);
            failed = true;
            break;
        }
    }
    if (failed) {
        // Put back what was done, newest first; the entry that failed left its target alone.
        if (!kept.last().isEmpty())
            QFile::remove(kept.last());
        for (int i = done - 1; i >= 0; --i) {
            const Entry &entry = m_entries[i];
            if (!kept[i].isEmpty())
                FileOps::rename(kept[i], entry.target);
            else if (!entry.temporary.isEmpty() || entry.created)
                QFile::remove(entry.target);
        }
        for (int i = done + 1; i < m_entries.size(); ++i)
            discard(m_entries[i]);
    } else {
        for (const Entry &entry : std::as_const(m_entries))
            m_done.append(entry.path);
        for (const QString &name : std::as_const(kept)) {
            if (!name.isEmpty())
                QFile::remove(name);
        }
    }
    m_entries.clear();
    closeFolders(true);
    return !failed;
}

void BatchWriter::abort()
{
    for (const Entry &entry : std::as_const(m_entries))
        discard(entry);
    m_entries.clear();
    closeFolders(false);
}

void BatchWriter::discard(const Entry &entry)
{
    if (!entry.temporary.isEmpty())
        QFile::remove(entry.temporary);
    else if (entry.created)
        QFile::remove(entry.target);
}

void BatchWriter::makeDurable()
{
#ifdef Q_OS_LINUX
    // One sync of each file system written to. It reports write errors without naming the
    // file, so on an error every file is synced on its own to find the ones that failed.
    bool synced = true;
    QStringList targets;
    for (const Entry &entry : std::as_const(m_entries)) {
        if (!entry.temporary.isEmpty() || entry.created)
            targets.append(entry.target);
    }
    QSet<dev_t> fileSystems;
    for (const int fd : std::as_const(m_folders)) {
        struct stat status;
        if (fd < 0 || ::fstat(fd, &status) != 0) {
            synced = false;
            continue;
        }
        if (fileSystems.contains(status.st_dev))
            continue;
        fileSystems.insert(status.st_dev);
        if (!FileOps::syncFileSystem(fd, targets))
            synced = false;
    }
    if (synced)
        return;
#endif
    QList<Entry> durable;
    for (const Entry &entry : std::as_const(m_entries)) {
        const QString &written = entry.created ? entry.target : entry.temporary;
        if (written.isEmpty() || syncTemporary(written, entry.target)) {
            durable.append(entry);
            continue;
        }
        QFile::remove(written);
        m_failed.append(entry.path);
    }
    m_entries = durable;
}

bool BatchWriter::apply(const Entry &entry)
{
    if (entry.created)
        return true;
    if (entry.temporary.isEmpty()) {
        // A link is removed itself, also when what it names is gone.
        const QFileInfo info(entry.target);
        if (!info.exists() && !info.isSymLink())
            return true;
        return !(info.isDir() && !info.isSymLink()) && QFile::remove(entry.target);
    }
    if (FileOps::rename(entry.temporary, entry.target))
        return true;
    QFile::remove(entry.temporary);
    return false;
}

void BatchWriter::watchFolder(const QString &folder)
{
    if (m_folders.contains(folder))
        return;
    // A killed run of any command leaves its temporary files in the folders it wrote.
    AtomicFile::removeStaleTemporaries(folder);
#ifdef Q_OS_UNIX
    m_folders.insert(
        folder, ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
#else
    m_folders.insert(folder, -1);
#endif
}

void BatchWriter::closeFolders(bool sync)
{
#ifdef Q_OS_UNIX
    for (auto folder = m_folders.cbegin(); folder != m_folders.cend(); ++folder) {
        if (folder.value() < 0)
            continue;
        // Best effort, as for a single atomic write: the new contents are already in place.
        if (sync)
            FileOps::syncDescriptor(folder.value(), folder.key());
        ::close(folder.value());
    }
#else
    Q_UNUSED(sync);
#endif
    m_folders.clear();
}
