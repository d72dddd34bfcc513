#pragma once

#include <QString>

// Naming a dataset tool's output files so that they cannot leave their folder, and the
// tally of what could not be written. The writing itself goes through BatchWriter.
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

// Makes sure folder/name is a folder of its own inside folder: a symbolic link there (to a
// folder elsewhere, or dangling) is removed and a real folder made in its place, so that
// nothing written into it lands outside folder. Returns folder/name, or an empty string when
// no such folder could be made (a file is in the way, the folder cannot be written).
QString ownSubfolder(const QString &folder, const QString &name);

} // namespace ToolFiles
