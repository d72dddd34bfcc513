#include "model/changejournal.h"

#include "model/atomicfile.h"
#include "model/batchwriter.h"
#include "model/fileops.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Keeps the file info looks at under the name kept, by a second hard link. Every writer of the
// program replaces a file by renaming a new one over it, never rewriting it in place, so the
// old bytes stay whole under the link while the path moves on to a new file. A symbolic link
// is copied instead: a writer that follows it may replace the file it names, which a link to
// the symbolic link itself would not keep. False also across file systems and where the file
// system has no hard links; the caller copies then.
bool keepByLink(const QFileInfo &info, const QString &kept)
{
    if (info.isSymLink() || !info.isFile())
        return false;
    bool exists = false;
    return FileOps::link(info.filePath(), kept, &exists);
}

// Makes the linked files durable: their names in the journal folder and the bytes they name,
// which another program may have written just before without syncing them. One sync of the
// file system (the links share it with their files) where the system has one, else file by
// file. folderFd was opened before the links were made, so that the sync reports every write
// error since.
bool syncLinks(
    int folderFd, const QString &folder, const QStringList &kept, const QStringList &paths)
{
    if (FileOps::syncFileSystem(folderFd, paths))
        return true;
    for (int i = 0; i < kept.size(); ++i) {
        QFile file(kept[i]);
        if (!file.open(QIODevice::ReadOnly) || !FileOps::syncFile(file, paths[i]))
            return false;
    }
    return FileOps::syncFolder(folder);
}

// What tells one state of the file at path from the next: its identity, size and time of
// change, or "-" when nothing is there. Every writer of the program replaces a file by a new
// one, which has an identity of its own; another tool writing in place changes the time.
QString stampOf(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("-");
    return QStringLiteral("%1:%2:%3.%4")
        .arg(quint64(status.st_ino))
        .arg(qint64(status.st_size))
        .arg(qint64(status.st_mtim.tv_sec))
        .arg(qint64(status.st_mtim.tv_nsec));
#else
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return QStringLiteral("-");
    return QStringLiteral("%1:%2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
#endif
}

} // namespace

ChangeJournal::ChangeJournal(const QString &base, const QString &name) : m_base(base), m_name(name)
{ }

QString ChangeJournal::folder() const
{
    return QDir(m_base).filePath(m_name);
}

QString ChangeJournal::listPath() const
{
    return QDir(folder()).filePath(QStringLiteral("changes.json"));
}

bool ChangeJournal::canRevert() const
{
    return QFileInfo(listPath()).isFile();
}

bool ChangeJournal::begin(QString *error)
{
    m_entries.clear();
    m_order.clear();
    m_after.clear();
    QDir dir(folder());
    // The list goes first: without it the copies are no journal, whatever else is left.
    if ((dir.exists(QStringLiteral("changes.json")) && !QFile::remove(listPath()))
        || (dir.exists() && !dir.removeRecursively())) {
        *error = QStringLiteral("Could not empty the folder that keeps the files as they "
                                "were:\n%1")
                     .arg(folder());
        return false;
    }
    return true;
}

bool ChangeJournal::keep(const QStringList &paths, QString *error)
{
    const QDir base(m_base);
    if (!QDir().mkpath(folder())) {
        *error = QStringLiteral("Could not create the folder that keeps the files as they "
                                "were:\n%1")
                     .arg(folder());
        return false;
    }
#ifdef Q_OS_UNIX
    const int folderFd
        = ::open(QFile::encodeName(folder()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#else
    const int folderFd = -1;
#endif
    const auto closeFolder = qScopeGuard([folderFd] {
#ifdef Q_OS_UNIX
        if (folderFd >= 0)
            ::close(folderFd);
#else
        Q_UNUSED(folderFd);
#endif
    });
    BatchWriter copies(BatchWriter::Links::Replace);
    QStringList linked;
    QStringList linkedFrom;
    QStringList added;
    for (const QString &path : paths) {
        const QString relative = base.relativeFilePath(QFileInfo(path).absoluteFilePath());
        if (relative.startsWith(QLatin1String(".."))) {
            *error = QStringLiteral("Only files inside %1 can be kept, not:\n%2").arg(m_base, path);
            return false;
        }
        if (m_entries.contains(relative) || added.contains(relative))
            continue;
        QString copy;
        const QFileInfo info(path);
        if (info.exists()) {
            copy = QStringLiteral("%1.kept").arg(m_order.size() + added.size());
            const QString kept = QDir(folder()).filePath(copy);
            if (keepByLink(info, kept)) {
                linked.append(kept);
                linkedFrom.append(path);
            } else if (!copies.addCopy(path, kept)) {
                *error = QStringLiteral("Could not keep a copy of:\n%1").arg(path);
                return false;
            }
        }
        m_entries.insert(relative, copy);
        added.append(relative);
    }
    if (added.isEmpty())
        return true;
    m_order += added;
    const bool copied = copies.commit();
    if (!copied)
        *error = QStringLiteral("Could not write the copy:\n%1").arg(copies.firstFailed());
    const bool linksKept
        = !copied || linked.isEmpty() || syncLinks(folderFd, folder(), linked, linkedFrom);
    if (!linksKept)
        *error = QStringLiteral("Could not keep a copy of:\n%1").arg(linkedFrom.first());
    if (!copied || !linksKept || !writeList(error)) {
        for (const QString &relative : std::as_const(added))
            m_entries.remove(relative);
        m_order.resize(m_order.size() - added.size());
        return false;
    }
    return true;
}

bool ChangeJournal::writeList(QString *error) const
{
    QJsonArray files;
    for (const QString &relative : m_order) {
        QJsonObject entry {{QStringLiteral("path"), relative},
            {QStringLiteral("copy"), m_entries.value(relative)}};
        const auto after = m_after.constFind(relative);
        if (after != m_after.cend())
            entry.insert(QStringLiteral("after"), *after);
        files.append(entry);
    }
    const QByteArray bytes = QJsonDocument(QJsonObject {{QStringLiteral("files"), files}}).toJson();
    if (AtomicFile::write(listPath(), bytes))
        return true;
    *error = QStringLiteral("Could not write:\n%1").arg(listPath());
    return false;
}

bool ChangeJournal::readList(QString *error)
{
    m_entries.clear();
    m_order.clear();
    m_after.clear();
    QFile file(listPath());
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("There is no run to undo in:\n%1").arg(m_base);
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    for (const QJsonValue &value : document.object().value(QLatin1String("files")).toArray()) {
        const QJsonObject entry = value.toObject();
        const QString relative = entry.value(QLatin1String("path")).toString();
        const QString copy = entry.value(QLatin1String("copy")).toString();
        // A name from the list never leads out of the base folder or the journal folder.
        if (relative.isEmpty() || QDir::isAbsolutePath(relative)
            || QDir::cleanPath(relative).startsWith(QLatin1String(".."))
            || copy.contains(QLatin1Char('/')) || copy.contains(QLatin1Char('\\'))
            || m_entries.contains(relative))
            continue;
        m_entries.insert(relative, copy);
        m_order.append(relative);
        const QJsonValue after = entry.value(QLatin1String("after"));
        if (after.isString())
            m_after.insert(relative, after.toString());
    }
    if (!document.isObject()) {
        *error = QStringLiteral("The list of changed files cannot be read:\n%1").arg(listPath());
        return false;
    }
    return true;
}

bool ChangeJournal::noteRunEnd(QString *error)
{
    if (m_order.isEmpty() && !readList(error))
        return false;
    const QDir base(m_base);
    for (const QString &relative : std::as_const(m_order))
        m_after.insert(relative, stampOf(QDir::cleanPath(base.absoluteFilePath(relative))));
    return writeList(error);
}

QStringList ChangeJournal::changedSinceRun()
{
    QString ignored;
    if (!readList(&ignored))
        return {};
    const QDir base(m_base);
    QStringList changed;
    for (const QString &relative : std::as_const(m_order)) {
        const auto after = m_after.constFind(relative);
        const QString path = QDir::cleanPath(base.absoluteFilePath(relative));
        if (after != m_after.cend() && *after != stampOf(path))
            changed.append(path);
    }
    return changed;
}

bool ChangeJournal::records(const QString &path) const
{
    return m_entries.contains(QDir(m_base).relativeFilePath(QFileInfo(path).absoluteFilePath()));
}

QString ChangeJournal::laterChangesText(const QStringList &changed, const QString &run)
{
    return QStringLiteral("%1 file(s) changed after %2, the first:\n%3\nUndoing %2 puts them "
                          "back as they were before it, and their later changes are lost.")
        .arg(QString::number(changed.size()), run, changed.value(0));
}

int ChangeJournal::revert(QString *error)
{
    if (!readList(error))
        return -1;
    const QDir base(m_base);
    BatchWriter writer(BatchWriter::Links::Follow);
    for (const QString &relative : std::as_const(m_order)) {
        const QString path = QDir::cleanPath(base.absoluteFilePath(relative));
        const QString copy = m_entries.value(relative);
        if (copy.isEmpty()) {
            writer.remove(path);
        } else if (!writer.addCopy(QDir(folder()).filePath(copy), path)) {
            *error = QStringLiteral("Could not put back:\n%1").arg(path);
            return -1;
        }
    }
    if (!writer.commit()) {
        *error = QStringLiteral("Could not put back %1 file(s), the first:\n%2")
                     .arg(writer.failedCount())
                     .arg(writer.firstFailed());
        return -1;
    }
    QFile::remove(listPath());
    QDir(folder()).removeRecursively();
    const int count = int(m_order.size());
    m_entries.clear();
    m_order.clear();
    return count;
}
