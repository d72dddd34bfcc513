#pragma once

#include <functional>

class QByteArray;
class QIODevice;
class QString;

// Whole-file writes that either replace the target completely or leave it as it was.
namespace AtomicFile {

// Writes bytes to a temporary file beside path, forces them to the disk and renames the
// temporary file over path, then syncs the folder so that the rename survives a power cut.
// Returns false when any step before the rename fails (folder missing or not writable, path
// is a folder, disk full, I/O error); the temporary file is then removed and a previous file
// at path is left byte for byte as it was. Keeps the permissions of a file it replaces and
// writes through a symbolic link to its target. Every step goes through FileOps.
bool write(const QString &path, const QByteArray &bytes);
// The same with the content streamed by fill into the temporary file (a large picture need
// not be held whole in memory); fill returning false is a failure like a full disk.
bool writeStreamed(const QString &path, const std::function<bool(QIODevice &)> &fill);

// Whether fileName (no folder) has the form of write()'s temporary files: ".vmk-", six
// letters or digits, ".tmp". The name is short so that a target name of up to 255 bytes
// still leaves room for it, and hidden so that no listing of the program shows it.
bool isTemporaryName(const QString &fileName);

// Removes from folder the regular files named as write()'s temporary files that were last
// changed more than a minute ago: those a write left behind when the program was killed.
// Younger ones may belong to a write in progress in another instance. Returns the number
// removed.
int removeStaleTemporaries(const QString &folder);

// Keeps a copy of the file at path beside it, byte for byte, as path + ".damaged", or
// ".damaged.1", ".damaged.2" and so on when that name is taken; an existing file is never
// replaced. The program lists neither name, so the copy stays as it is. Returns the copy's
// path, or an empty string when path is not a readable regular file or the copy could not
// be made completely (nothing is left behind then).
QString keepAside(const QString &path);

} // namespace AtomicFile
