#include "model/utf8prefixdevice.h"

#include <QRegularExpression>

#include <algorithm>

#include <cstring>

namespace {

// The number of bytes of the sequence that starts with lead, 0 for a byte that cannot start
// one (a continuation byte, C0, C1, F5 to FF).
int sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xc2 && lead <= 0xdf)
        return 2;
    if (lead >= 0xe0 && lead <= 0xef)
        return 3;
    if (lead >= 0xf0 && lead <= 0xf4)
        return 4;
    return 0;
}

// The allowed range of the second byte after lead; the ranges shut out overlong forms,
// surrogates and code points past U+10FFFF.
bool secondByteFits(unsigned char lead, unsigned char second)
{
    unsigned char low = 0x80, high = 0xbf;
    if (lead == 0xe0)
        low = 0xa0;
    else if (lead == 0xed)
        high = 0x9f;
    else if (lead == 0xf0)
        low = 0x90;
    else if (lead == 0xf4)
        high = 0x8f;
    return second >= low && second <= high;
}

} // namespace

Utf8PrefixDevice::Utf8PrefixDevice(QIODevice *source) : m_source(source)
{
    open(QIODevice::ReadOnly);
}

bool Utf8PrefixDevice::isUtf8Document(const QByteArray &head)
{
    if (head.startsWith("\xef\xbb\xbf"))
        return true;
    // UTF-16 and UTF-32, with or without a byte-order mark, have a zero byte or a mark at once.
    if (head.startsWith("\xff\xfe") || head.startsWith("\xfe\xff")
        || (head.size() >= 2 && (head[0] == 0 || head[1] == 0)))
        return false;
    static const QRegularExpression declared(
        QStringLiteral("^<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
    const QRegularExpressionMatch m = declared.match(QString::fromLatin1(head));
    if (!m.hasMatch())
        return true;
    const QString name = m.captured(1).toLower();
    return name == QLatin1String("utf-8") || name == QLatin1String("utf8");
}

qsizetype Utf8PrefixDevice::validPrefix(const QByteArray &bytes, bool *invalid)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const int length = sequenceLength(p[i]);
        if (length == 0) {
            *invalid = true;
            return i;
        }
        for (int k = 1; k < length; ++k) {
            if (i + k >= size)
                return i;
            const bool fits
                = k == 1 ? secondByteFits(p[i], p[i + 1]) : (p[i + k] >= 0x80 && p[i + k] <= 0xbf);
            if (!fits) {
                *invalid = true;
                return i;
            }
        }
        i += length;
    }
    return i;
}

qint64 Utf8PrefixDevice::readData(char *data, qint64 maxSize)
{
    if (m_invalidAt >= 0 || maxSize <= 0)
        return m_invalidAt >= 0 ? -1 : 0;
    const qint64 want = std::max<qint64>(maxSize - m_pending.size(), 1);
    const QByteArray chunk = m_pending + m_source->read(want);
    if (chunk.isEmpty())
        return -1;
    bool invalid = false;
    qsizetype valid = validPrefix(chunk, &invalid);
    if (valid > maxSize) {
        valid = maxSize; // the rest is valid too and goes out with the next call
        invalid = false;
    } else if (!invalid && valid < chunk.size() && m_source->atEnd()) {
        invalid = true; // a sequence cut off by the end of the file
    }
    std::memcpy(data, chunk.constData(), size_t(valid));
    if (invalid)
        m_invalidAt = m_consumed + valid;
    m_pending = invalid ? QByteArray() : chunk.mid(valid);
    m_consumed += valid;
    return valid == 0 && invalid ? -1 : valid;
}
