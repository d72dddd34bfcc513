#include "exchange/outputfiles.h"

#include "model/atomicfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Annotation files are small; they go through AtomicFile, which also syncs them to the
// disk. Larger files are streamed so that a big image is never held in memory whole.
constexpr qint64 kWholeFileLimit = 4 * 1024 * 1024;
constexpr qint64 kChunkSize = 1024 * 1024;

bool streamCopy(QFile &in, const QString &target)
{
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kChunkSize);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            out.commit();
            return false;
        }
    }
    // commit() ignores a failed final flush, which on a full disk would publish a short
    // file; flush and check first.
    if (in.error() != QFileDevice::NoError || !out.flush() || out.error() != QFileDevice::NoError) {
        out.cancelWriting();
        out.commit();
        return false;
    }
    return out.commit();
}

} // namespace

namespace OutputFiles {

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
    if (!in.open(QIODevice::ReadOnly))
        return false;
    if (!dropSymLink(target))
        return false;
    if (in.size() > kWholeFileLimit)
        return streamCopy(in, target);
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return false;
    return AtomicFile::write(target, bytes);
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

} // namespace OutputFiles
