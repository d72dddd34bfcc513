#pragma once

#include <QList>
#include <QString>

// The folders the user worked in lately, kept between runs in the user's settings: the
// datasets opened (File > Open Recent, the Load Data dialog's start) and the folder of the
// last export (where the next export's dialog starts).
namespace RecentFolders {

struct DatasetFolders
{
    QString images;
    QString annotations;

    bool operator==(const DatasetFolders &other) const
    {
        return images == other.images && annotations == other.annotations;
    }
};

inline constexpr int kMaxDatasets = 10;

// list with opened in front: an earlier entry of the same pair (paths compared cleaned) is
// dropped and the list is cut to kMaxDatasets.
QList<DatasetFolders> withOpened(const QList<DatasetFolders> &list, const DatasetFolders &opened);

// The stored list, most recent first; entries with an empty folder are left out.
QList<DatasetFolders> datasets();
// Puts opened in front of the stored list.
void rememberDataset(const DatasetFolders &opened);
void clearDatasets();

// The folder an export's file or folder dialog starts in: the last export's folder while it
// exists, otherwise datasetFolder (the images folder), otherwise empty (the dialog's own
// choice).
QString exportStartFolder(const QString &datasetFolder);
// Keeps the folder of path, a file or a folder the user chose for an export.
void rememberExport(const QString &path, bool isFolder);

} // namespace RecentFolders
