#pragma once

class QByteArray;
class QString;

// Whole-file writes that either replace the target completely or leave it as it was.
namespace AtomicFile {

// Writes bytes to a temporary file beside path, forces them to the disk and renames the
// temporary file over path, then syncs the folder so that the rename survives a power cut.
// Returns false when any step before the rename fails (folder missing or not writable, path
// is a folder, disk full, I/O error); the temporary file is then removed and a previous file
// at path is left byte for byte as it was. Keeps the permissions of a file it replaces.
bool write(const QString &path, const QByteArray &bytes);

} // namespace AtomicFile
