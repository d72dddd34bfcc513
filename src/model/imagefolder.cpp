#include "model/imagefolder.h"

#include "model/imagenamefilters.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <atomic>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace {

std::atomic<int> mainThreadListings {0};

} // namespace

namespace ImageFolder {

int listingsOnMainThread()
{
    return mainThreadListings.load();
}

namespace {

QStringList imageSuffixes()
{
    QStringList suffixes;
    for (const QString &pattern : imageNameFilters())
        suffixes.append(pattern.mid(1));
    return suffixes;
}

// Every filter is "*" and an extension, so a suffix test matches as the pattern does, at a
// fraction of the cost of matching six wildcard expressions per file.
bool hasImageSuffix(const QString &name, const QStringList &suffixes)
{
    return std::any_of(suffixes.cbegin(), suffixes.cend(),
        [&name](const QString &suffix) { return name.endsWith(suffix, Qt::CaseInsensitive); });
}

void countListing()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        ++mainThreadListings;
}

} // namespace

Listing listImages(const QString &folder)
{
    countListing();
    Listing listing;
    const QStringList suffixes = imageSuffixes();
#ifdef Q_OS_UNIX
    // One pass over the raw entries serves both lists: a name is decoded once, the type comes
    // with the entry, and only links (or file systems that give no type) cost a look.
    const QByteArray encoded = QFile::encodeName(folder);
    DIR *dir = ::opendir(encoded.constData());
    if (!dir)
        return listing;
    const int dirFd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        // Hidden files are left out, and "." and ".." with them.
        if (entry->d_name[0] == '.')
            continue;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString name = decoder.decode(QByteArrayView(entry->d_name));
        if (!hasImageSuffix(name, suffixes))
            continue;
        if (decoder.hasError()) {
            listing.undecodable.append(name);
            continue;
        }
        // Only names that end at a regular file are images: a link to a FIFO, socket or
        // device would block or fail when opened.
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat status;
            regular = ::fstatat(dirFd, entry->d_name, &status, 0) == 0 && S_ISREG(status.st_mode);
        }
        if (regular)
            listing.names.append(name);
    }
    ::closedir(dir);
#else
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (hasImageSuffix(name, suffixes) && it.fileInfo().isFile())
            listing.names.append(name);
    }
#endif
    // QString's operator< compares UTF-16 code units: "B.jpg" sorts before "a.jpg".
    std::sort(listing.names.begin(), listing.names.end());
    std::sort(listing.undecodable.begin(), listing.undecodable.end());
    return listing;
}

QStringList listImageFiles(const QString &folder)
{
    return listImages(folder).names;
}

QStringList undecodableImageNames(const QString &folder)
{
    return listImages(folder).undecodable;
}

QString annotationPathFor(const QString &annotationsFolder, const QString &imageName)
{
    QString dir = annotationsFolder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir.append(annotationBaseName(imageName)).append(QLatin1String(".xml"));
}

QStringView annotationBaseName(const QString &imageName)
{
    const qsizetype dot = imageName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QStringView(imageName) : QStringView(imageName).left(dot);
}

} // namespace ImageFolder
