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
#endif

namespace {

std::atomic<int> mainThreadListings {0};

} // namespace

namespace ImageFolder {

int listingsOnMainThread()
{
    return mainThreadListings.load();
}

QStringList listImageFiles(const QString &folder)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        ++mainThreadListings;
    // Every filter is "*" and an extension, so a suffix test matches as the pattern does, at
    // a fraction of the cost of matching six wildcard expressions per file.
    QStringList suffixes;
    for (const QString &pattern : imageNameFilters())
        suffixes.append(pattern.mid(1));
    const auto isImage = [&suffixes](const QString &name) {
        return std::any_of(suffixes.cbegin(), suffixes.cend(),
            [&name](const QString &suffix) { return name.endsWith(suffix, Qt::CaseInsensitive); });
    };
    // QDirIterator and one sort of the names is much faster than a sorted QDir::entryList on
    // large folders. Without QDir::Hidden, hidden files are left out.
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        // QDir::Files lets a link to a FIFO, socket or device through; only names that end at
        // a regular file are images. The iterator has the link's target type at hand already.
        if (isImage(name) && it.fileInfo().isFile())
            names.append(name);
    }
    // QString's operator< compares UTF-16 code units: "B.jpg" sorts before "a.jpg".
    std::sort(names.begin(), names.end());
    return names;
}

QStringList undecodableImageNames(const QString &folder)
{
    QStringList names;
#ifdef Q_OS_UNIX
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    QStringList suffixes;
    for (const QString &pattern : imageNameFilters())
        suffixes.append(pattern.mid(1));
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray bytes(entry->d_name);
        if (bytes.startsWith('.'))
            continue;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString name = decoder.decode(bytes);
        if (!decoder.hasError())
            continue;
        if (std::any_of(suffixes.cbegin(), suffixes.cend(), [&name](const QString &suffix) {
                return name.endsWith(suffix, Qt::CaseInsensitive);
            }))
            names.append(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
#else
    Q_UNUSED(folder);
#endif
    return names;
}

QString annotationPathFor(const QString &annotationsFolder, const QString &imageName)
{
    QString dir = annotationsFolder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const int dot = imageName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? imageName : imageName.left(dot);
    return dir + base + QStringLiteral(".xml");
}

} // namespace ImageFolder
