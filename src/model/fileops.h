#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QFile;
class QIODevice;

// The file-system steps of every durable write, in one place: forcing bytes to the disk,
// renaming a complete temporary file over its target, claiming a new name with a hard link,
// copying a file's content. AtomicFile and BatchWriter, and through them every output of the
// program, take each step through here, so that a test can make any one of them fail
// (FileOps::FaultScope) and watch that no target is ever cut short or lost.
namespace FileOps {

enum class Step { Sync, Rename, Link, Copy, Create };

// Asked before each step with the path it is about: for Sync the file whose bytes are being
// made durable (the target a temporary stands for, not the temporary) or the folder synced;
// for Rename and Link the new name; for Copy the file being written; for Create the file
// being made. Returning true makes
// the step fail as the system would (errno EIO) without doing it.
using FaultFn = std::function<bool(Step step, const QString &path)>;

// Installs fault for its lifetime, for tests. Scopes nest; the innermost one is asked. Not
// for production code: without a scope every step is the real system call.
class FaultScope
{
public:
    explicit FaultScope(FaultFn fault);
    ~FaultScope();
    FaultScope(const FaultScope &) = delete;
    FaultScope &operator=(const FaultScope &) = delete;

private:
    FaultFn m_fault;
    const FaultFn *m_previous;
};

// Forces the bytes written to the open file to the disk; forPath as for FaultFn. A failed
// sync may be the only sign of a lost write.
bool syncFile(QFile &file, const QString &forPath);
// The same for the open descriptor fd, a file's or a folder's.
bool syncDescriptor(int fd, const QString &forPath);
// Syncs the folder (by path) so that the renames and links in it survive a power cut.
bool syncFolder(const QString &folder);
// Syncs the whole file system holding the open folder fd, one call for the files forPaths
// (as for syncFile); false when any write to it since fd was opened failed, so that the
// caller syncs file by file to find the ones that failed. Where the system has no such call,
// false.
bool syncFileSystem(int fd, const QStringList &forPaths);

// Renames from over to, replacing a file there atomically.
bool rename(const QString &from, const QString &to);
// Gives the file from the second name to; fails when to exists. *exists tells that case
// apart from file systems without links.
bool link(const QString &from, const QString &to, bool *exists);
// Copies what is left of in into out, piece by piece; to is the file out will become.
bool copy(QIODevice &in, QIODevice &out, const QString &to);

// Creates a new, empty file at path itself, never over anything there (a file, a link, a
// folder), and leaves file open for writing; *exists tells that case apart from others (no
// such folder, no right to write). New files get the usual permissions.
bool createNew(const QString &path, QFile &file, bool *exists);

// Creates a new, empty hidden temporary file in folder (".vmk-", six letters or digits,
// ".tmp"), never reusing an existing name; file is left open for writing. New files get the
// usual permissions (0666 less the umask).
bool createTemporary(const QString &folder, QFile &file);

} // namespace FileOps
