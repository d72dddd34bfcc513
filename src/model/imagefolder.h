#pragma once

#include <QString>
#include <QStringList>

// How a dataset's images folder is listed and where each image's annotation file lives.
namespace ImageFolder {

// The image file names of folder in list order: regular files and links to them only (no
// FIFO, socket or device, which would block or fail when opened), hidden ones left out, names
// matching imageNameFilters() in any letter case, sorted by UTF-16 code units ("B.jpg"
// before "a.jpg"). A missing or unreadable folder gives an empty list.
QStringList listImageFiles(const QString &folder);
// How many listImageFiles() calls so far ran on the application's main thread, where a large
// folder would hold the window up.
int listingsOnMainThread();

// The image files of folder whose names are no valid UTF-8 (bytes from another system's
// encoding): the program cannot name them, so listImageFiles() leaves them out and the user
// is told. Shown with each bad byte as U+FFFD, sorted. Empty where names are not bytes.
QStringList undecodableImageNames(const QString &folder);

// listImageFiles() and undecodableImageNames() of folder from one pass over its entries.
struct Listing
{
    QStringList names;
    QStringList undecodable;
};
Listing listImages(const QString &folder);

// The annotation file of the image called imageName: its name without the last extension,
// plus ".xml", inside annotationsFolder ("a.b.jpg" gives "a.b.xml").
QString annotationPathFor(const QString &annotationsFolder, const QString &imageName);
// The part of imageName that names its annotation file: all before the last '.'.
QStringView annotationBaseName(const QString &imageName);

} // namespace ImageFolder
