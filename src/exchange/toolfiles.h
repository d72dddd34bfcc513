#pragma once

#include <QString>

// Writing a dataset tool's output files: names that cannot leave their folder, atomic
// copies, and a tally of what could not be written.
namespace ToolFiles {

// Files that could not be written (or replaced or removed), with the first one kept for the
// message the user sees.
struct Failures
{
    int count = 0;
    QString first;

    void add(const QString &path)
    {
        if (count++ == 0)
            first = path;
    }
    bool any() const { return count > 0; }
    // "N file(s) could not be <verb>. The first of them:\n<path>"
    QString message(const QString &verb) const
    {
        return QStringLiteral("%1 file(s) could not be %2. The first of them:\n%3")
            .arg(count)
            .arg(verb, first);
    }
};

// folder + "/" + name, or an empty string when name could lead out of folder: empty, "."
// or "..", or holding a path separator. Names come from other files' names, which an
// import or a command line may have filled with anything.
QString childPath(const QString &folder, const QString &name);

// Copies source to target (with source's permissions), replacing a previous target in one
// step: until the copy is complete a previous file at target stays as it was. A symbolic
// link at target is removed first, so the copy never writes through it into another folder.
// False when source cannot be read or target cannot be written completely; nothing is left
// half-written. The copy is not forced to the disk; see syncFolderTree().
bool copyReplacing(const QString &source, const QString &target);

// Writes bytes to target in the same way: complete or not at all, a previous file (whose
// permissions are kept) untouched until then, a link replaced rather than written through.
// False for empty bytes, which only a failed serialisation gives here.
bool writeReplacing(const QString &target, const QByteArray &bytes);

// Forces everything written on folder's file system to the disk (Linux: syncfs), for the
// end of a bulk copy. Best effort.
void syncFolderTree(const QString &folder);

// Removes a symbolic link at path, so that the file written there next replaces the link
// instead of writing through it into another folder. True when no link is left.
bool dropSymLink(const QString &path);

// Removes a regular file or symbolic link at path. True when nothing is left there (also
// when there was nothing); false when a file stays or a folder is in the way.
bool removeIfPresent(const QString &path);

} // namespace ToolFiles
