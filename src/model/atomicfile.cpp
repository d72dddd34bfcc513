#include "model/atomicfile.h"

#include "model/fileops.h"
#include "model/regularfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

namespace {

constexpr int kMaxKeptCopies = 10000;
constexpr qint64 kStaleAfterSeconds = 60;

// The file a write to path lands in: the end of a chain of symbolic links.
QString finalTarget(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

// Flushes, syncs and closes a temporary file whose content, meant for forPath, went in whole
// when written; removes it and returns false on any failure.
bool completeTemporary(QFile &file, bool written, const QString &forPath)
{
    const bool ok = written && file.flush() && file.error() == QFileDevice::NoError
        && FileOps::syncFile(file, forPath);
    file.close();
    if (!ok || file.error() != QFileDevice::NoError) {
        file.remove();
        return false;
    }
    return true;
}

// Gives the complete temporary file the name to, unless to exists. A hard link fails on an
// existing name without a window between check and rename; file systems without links fall
// back to a check and a rename.
enum class Claim { Done, Taken, Failed };
Claim claimName(const QString &temporary, const QString &to)
{
    bool exists = false;
    if (FileOps::link(temporary, to, &exists)) {
        QFile::remove(temporary);
        return Claim::Done;
    }
    if (exists || QFileInfo(to).exists() || QFileInfo(to).isSymLink())
        return Claim::Taken;
    return FileOps::rename(temporary, to) ? Claim::Done : Claim::Failed;
}

} // namespace

namespace AtomicFile {

bool write(const QString &path, const QByteArray &bytes)
{
    return writeStreamed(
        path, [&bytes](QIODevice &file) { return file.write(bytes) == bytes.size(); });
}

bool writeStreamed(const QString &path, const std::function<bool(QIODevice &)> &fill)
{
    const QString target = finalTarget(path);
    const QFileInfo info(target);
    if (info.isDir())
        return false;
    QFile file;
    if (!FileOps::createTemporary(info.absolutePath(), file))
        return false;
    if (info.exists())
        file.setPermissions(QFile::permissions(target));
    // The bytes reach the disk before the rename makes them the file's: a power cut after
    // it never leaves an empty or cut-short file under the name.
    if (!completeTemporary(file, fill(file), target))
        return false;
    if (!FileOps::rename(file.fileName(), target)) {
        file.remove();
        return false;
    }
    // Best effort: the new content is already in place, so a folder that cannot be synced
    // does not turn the write into a failure.
    FileOps::syncFolder(info.absolutePath());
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
    if (!FileOps::createTemporary(QFileInfo(path).absolutePath(), copy))
        return {};
    if (!completeTemporary(copy, FileOps::copy(source, copy, path + QStringLiteral(".damaged")),
            path + QStringLiteral(".damaged")))
        return {};
    for (int n = 0; n < kMaxKeptCopies; ++n) {
        const QString name = path + QStringLiteral(".damaged")
            + (n == 0 ? QString() : QStringLiteral(".%1").arg(n));
        const Claim claim = claimName(copy.fileName(), name);
        if (claim == Claim::Done) {
            FileOps::syncFolder(QFileInfo(name).absolutePath());
            return name;
        }
        if (claim == Claim::Failed)
            break;
    }
    copy.remove();
    return {};
}

} // namespace AtomicFile
