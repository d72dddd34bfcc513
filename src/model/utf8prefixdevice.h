#pragma once

#include <QIODevice>

// Reads a device up to the first byte that does not belong to valid UTF-8, and ends there.
// Qt's XML reader decodes a whole block at a time and fails on the block when any byte in it
// is bad, losing the objects before the fault; behind this device it sees a clean prefix,
// ends with a cut, and keeps them. Read-only and sequential; the source must stay open for
// the device's lifetime.
class Utf8PrefixDevice : public QIODevice
{
public:
    explicit Utf8PrefixDevice(QIODevice *source);

    bool isSequential() const override { return true; }
    // Whether reading stopped at a bad byte, and that byte's offset in the source.
    bool stoppedAtInvalidByte() const { return m_invalidAt >= 0; }
    qint64 invalidByteOffset() const { return m_invalidAt; }

    // Whether a document starting with head is UTF-8 by its byte-order mark or declaration
    // (no declared encoding means UTF-8). Others are read by Qt's own decoder as they are.
    static bool isUtf8Document(const QByteArray &head);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    // The length of the valid prefix of bytes; *invalid is set when a bad byte ends it
    // (an incomplete sequence at the end is not bad: the rest may follow).
    static qsizetype validPrefix(const QByteArray &bytes, bool *invalid);

    QIODevice *m_source;
    QByteArray m_pending; // the start of a sequence cut by the end of the last chunk
    qint64 m_consumed = 0; // source bytes handed on
    qint64 m_invalidAt = -1;
};
