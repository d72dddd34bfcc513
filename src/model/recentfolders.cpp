/*
 * Keeps a most-recent-first list of folder pairs and one export folder in the user's INI settings.
 * Each function that touches the settings opens its own QSettings object for the call, so nothing
 * is cached here between calls. Remembering a dataset reads the list, reorders it in withOpened(),
 * which touches no settings, and writes the whole array back.
 */
#include "model/recentfolders.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace RecentFolders {

namespace {

const char *const kDatasetsKey = "recentDatasets";
const char *const kImagesKey = "images";
const char *const kAnnotationsKey = "annotations";
const char *const kExportKey = "lastExportFolder";

// Named explicitly, so that the file is the same whatever the application object was told.
QSettings settings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vellumark"),
        QStringLiteral("Vellumark"));
}

DatasetFolders cleaned(const DatasetFolders &folders)
{
    return {QDir::cleanPath(folders.images), QDir::cleanPath(folders.annotations)};
}

// The size written with the array limits what a later read sees, so entries left over from a
// longer list are ignored.
void store(const QList<DatasetFolders> &list)
{
    QSettings s = settings();
    s.beginWriteArray(QLatin1String(kDatasetsKey), int(list.size()));
    for (int i = 0; i < list.size(); ++i) {
        s.setArrayIndex(i);
        s.setValue(QLatin1String(kImagesKey), list[i].images);
        s.setValue(QLatin1String(kAnnotationsKey), list[i].annotations);
    }
    s.endArray();
}

} // namespace

QList<DatasetFolders> withOpened(const QList<DatasetFolders> &list, const DatasetFolders &opened)
{
    const DatasetFolders front = cleaned(opened);
    QList<DatasetFolders> result {front};
    // Older entries keep their order and stored spelling; only the comparison cleans them. With
    // ten other pairs stored, the new one goes in front, nine follow and the oldest falls off.
    for (const DatasetFolders &entry : list) {
        if (result.size() == kMaxDatasets)
            break;
        if (!(cleaned(entry) == front))
            result.append(entry);
    }
    return result;
}

QList<DatasetFolders> datasets()
{
    QSettings s = settings();
    QList<DatasetFolders> list;
    const int count = s.beginReadArray(QLatin1String(kDatasetsKey));
    // The limit counts usable entries, so a skipped incomplete pair does not take a place.
    for (int i = 0; i < count && list.size() < kMaxDatasets; ++i) {
        s.setArrayIndex(i);
        const DatasetFolders entry {s.value(QLatin1String(kImagesKey)).toString(),
            s.value(QLatin1String(kAnnotationsKey)).toString()};
        if (!entry.images.isEmpty() && !entry.annotations.isEmpty())
            list.append(entry);
    }
    s.endArray();
    return list;
}

void rememberDataset(const DatasetFolders &opened)
{
    if (opened.images.isEmpty() || opened.annotations.isEmpty())
        return;
    store(withOpened(datasets(), opened));
}

void clearDatasets()
{
    QSettings s = settings();
    // Removing the array's key removes its size and entries together; the export folder has its
    // own key and stays.
    s.remove(QLatin1String(kDatasetsKey));
}

QString exportStartFolder(const QString &datasetFolder)
{
    const QString last = settings().value(QLatin1String(kExportKey)).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    if (!datasetFolder.isEmpty() && QFileInfo(datasetFolder).isDir())
        return datasetFolder;
    return QString();
}

void rememberExport(const QString &path, bool isFolder)
{
    if (path.isEmpty())
        return;
    // A file gives its parent, so "/data/out/a.csv" is kept as "/data/out"; a chosen folder is
    // kept itself.
    const QString folder = isFolder ? QDir::cleanPath(path) : QFileInfo(path).absolutePath();
    QSettings s = settings();
    s.setValue(QLatin1String(kExportKey), folder);
}

} // namespace RecentFolders
