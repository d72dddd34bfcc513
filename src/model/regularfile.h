#pragma once

#include <QtGlobal>

class QByteArray;
class QFile;
class QString;

// Opening files that come from the user's folders. A name there may be, or link to, a FIFO,
// a socket or a device: opening a FIFO for reading waits for a writer that never comes, and
// the GUI thread would wait with it. A listing cannot rule this out, since the name may be
// replaced after it was listed.
namespace RegularFile {

// Whether path is, or links to, a regular file. Only for listing: open() is the safe test.
bool isRegular(const QString &path);

// Opens file (whose name is set to path) read-only when path is, or links to, a regular
// file. The type is checked on the opened descriptor, and the open itself cannot block, so
// the check holds even if the name changes at the same moment. False for anything else,
// and for a file that does not open; file is then closed.
bool open(QFile &file, const QString &path);

enum class ReadResult { Read, NotRegular, TooLarge, Failed };
// The whole content of the regular file at path (opened as open() does) into *bytes when it
// holds at most limit bytes. A longer file is TooLarge and read no further than the limit, so
// that a file that grows while it is read cannot hold the caller either.
ReadResult readAll(const QString &path, qint64 limit, QByteArray *bytes);

} // namespace RegularFile
