#include "model/labelscan.h"

#include "model/filelimits.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <vector>

namespace {

// What an open element means for the labels, as readLabels() walks the document.
enum class Role {
    // Searched for objects and review statuses.
    Plain,
    // An object readLabels() reads: its direct children are labels or skipped.
    Object,
    // A label of an object: its direct text is the label.
    Label,
    // The program's review element, read whole: its direct text is the status.
    Review,
    // Read past: nothing in it counts.
    Skipped,
};

struct Open
{
    QByteArrayView name;
    Role role;
};

bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// bytes as text, a byte-order mark at their start kept as the character it is (as the reader
// keeps one inside a document), where QString::fromUtf8 would drop it.
QString decoded(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The length of the UTF-8 sequence at p (of at most left bytes) when it is a character the
// scan takes in text: no control character but tab and line ends, no C1 control, nothing
// XML refuses (surrogates, U+FFFE, U+FFFF, past U+10FFFF); 0 otherwise.
int characterLength(const unsigned char *p, qsizetype left)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return c >= 0x20 ? (c == 0x7f ? 0 : 1) : (c == '\t' || c == '\n' || c == '\r' ? 1 : 0);
    int length = 0;
    char32_t code = 0;
    if (c >= 0xc2 && c <= 0xdf) {
        length = 2;
        code = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        length = 3;
        code = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        length = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((p[k] & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (p[k] & 0x3f);
    }
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) || code == 0xfffe
        || code == 0xffff || (code >= 0x80 && code <= 0x9f))
        return 0;
    return length;
}

class Scanner
{
public:
    explicit Scanner(QByteArrayView bytes) : m_bytes(bytes) { }

    std::optional<LabelScan::Found> run()
    {
        if (m_bytes.startsWith("\xef\xbb\xbf"))
            m_at = 3;
        if (!declaration())
            return std::nullopt;
        skipSpace();
        if (!element())
            return std::nullopt;
        skipSpace();
        if (m_at != m_bytes.size())
            return std::nullopt;
        return m_found;
    }

private:
    bool atEnd() const { return m_at >= m_bytes.size(); }
    char peek(qsizetype ahead = 0) const
    {
        return m_at + ahead < m_bytes.size() ? m_bytes[m_at + ahead] : '\0';
    }
    bool lookingAt(QByteArrayView word) const { return m_bytes.sliced(m_at).startsWith(word); }

    void skipSpace()
    {
        while (!atEnd() && isSpace(m_bytes[m_at]))
            ++m_at;
    }

    // The equals sign after an attribute's name, with any space around it, and the quote that
    // opens the value, which is passed; '\0' when they are not there.
    char valueQuote()
    {
        skipSpace();
        if (peek() != '=')
            return '\0';
        ++m_at;
        skipSpace();
        const char quote = peek();
        if (quote != '"' && quote != '\'')
            return '\0';
        ++m_at;
        return quote;
    }

    // `<?xml version="1.0"` with an optional UTF-8 encoding and standalone, when there is a
    // declaration at all; anything else is left to the reader.
    bool declaration()
    {
        if (!lookingAt("<?xml"))
            return true;
        m_at += 5;
        const auto pseudoAttribute = [this](QByteArrayView name, QByteArrayView *value) {
            const qsizetype start = m_at;
            if (!isSpace(peek()))
                return false;
            skipSpace();
            if (!lookingAt(name)) {
                m_at = start;
                return false;
            }
            m_at += name.size();
            const char quote = valueQuote();
            if (quote == '\0')
                return false;
            const qsizetype from = m_at;
            while (!atEnd() && m_bytes[m_at] != quote)
                ++m_at;
            if (atEnd())
                return false;
            *value = m_bytes.sliced(from, m_at - from);
            ++m_at;
            return true;
        };
        QByteArrayView value;
        if (!pseudoAttribute("version", &value) || value != "1.0")
            return false;
        const qsizetype afterVersion = m_at;
        if (pseudoAttribute("encoding", &value)) {
            if (value.compare("utf-8", Qt::CaseInsensitive) != 0)
                return false;
        } else if (m_at != afterVersion) {
            return false;
        }
        const qsizetype afterEncoding = m_at;
        if (pseudoAttribute("standalone", &value)) {
            if (value != "yes" && value != "no")
                return false;
        } else if (m_at != afterEncoding) {
            return false;
        }
        skipSpace();
        if (!lookingAt("?>"))
            return false;
        m_at += 2;
        return true;
    }

    bool name(QByteArrayView *out)
    {
        const qsizetype from = m_at;
        if (atEnd() || !isNameStart(m_bytes[m_at]))
            return false;
        while (!atEnd() && isNameChar(m_bytes[m_at]))
            ++m_at;
        // A prefix, or a name character beyond ASCII, is the reader's to judge.
        if (peek() == ':' || static_cast<unsigned char>(peek()) >= 0x80)
            return false;
        *out = m_bytes.sliced(from, m_at - from);
        return true;
    }

    // Checks the characters from m_at to the next '<' (or the end) and, with text, appends
    // them with the predefined entities resolved.
    bool characters(QByteArray *text)
    {
        const auto *data = reinterpret_cast<const unsigned char *>(m_bytes.data());
        while (!atEnd() && m_bytes[m_at] != '<') {
            const char c = m_bytes[m_at];
            if (c == '&') {
                static const struct
                {
                    QByteArrayView entity;
                    char character;
                } kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'},
                    {"&apos;", '\''}};
                bool known = false;
                for (const auto &entity : kEntities) {
                    if (lookingAt(entity.entity)) {
                        if (text)
                            text->append(entity.character);
                        m_at += entity.entity.size();
                        known = true;
                        break;
                    }
                }
                if (!known)
                    return false;
                continue;
            }
            if (c == ']' && lookingAt("]]>"))
                return false;
            const int length = characterLength(data + m_at, m_bytes.size() - m_at);
            if (length == 0)
                return false;
            if (text)
                text->append(m_bytes.sliced(m_at, length));
            m_at += length;
        }
        return true;
    }

    // The attributes of a start tag, up to its end; *verified tells whether one named
    // verified says yes, as readLabels() reads it on an annotation element.
    bool attributes(bool *verified, bool *empty)
    {
        std::vector<QByteArrayView> names;
        for (;;) {
            const bool spaced = isSpace(peek());
            skipSpace();
            if (lookingAt("/>")) {
                m_at += 2;
                *empty = true;
                return true;
            }
            if (peek() == '>') {
                ++m_at;
                *empty = false;
                return true;
            }
            QByteArrayView attribute;
            if (!spaced || !name(&attribute) || attribute == "xmlns")
                return false;
            for (const QByteArrayView &seen : names) {
                if (seen == attribute)
                    return false;
            }
            names.push_back(attribute);
            const char quote = valueQuote();
            if (quote == '\0')
                return false;
            const qsizetype from = m_at;
            const auto *data = reinterpret_cast<const unsigned char *>(m_bytes.data());
            while (!atEnd() && m_bytes[m_at] != quote) {
                const char c = m_bytes[m_at];
                if (c == '<' || c == '&')
                    return false;
                const int length = characterLength(data + m_at, m_bytes.size() - m_at);
                if (length == 0)
                    return false;
                m_at += length;
            }
            if (atEnd())
                return false;
            if (attribute == "verified") {
                const QString value = decoded(m_bytes.sliced(from, m_at - from));
                *verified = value.trimmed().compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
            }
            ++m_at;
        }
    }

    // The role of a child named name of an element of role parent.
    Role childRole(Role parent, QByteArrayView name, bool verified)
    {
        switch (parent) {
        case Role::Object:
            return name == "name" || name == "n" ? Role::Label : Role::Skipped;
        case Role::Label:
        case Role::Review:
        case Role::Skipped:
            return Role::Skipped;
        case Role::Plain:
            break;
        }
        if (name == "vellumark_review" && m_found.review != ReviewStatus::Verified)
            return Role::Review;
        if (name == "annotation" && verified) {
            m_found.review = ReviewStatus::Verified;
            return Role::Plain;
        }
        if (name == "object") {
            ++m_objects;
            return Role::Object;
        }
        return Role::Plain;
    }

    // Ends the element on top of the stack, taking its text as a label or a status.
    bool close()
    {
        const Open &top = m_open.back();
        if (top.role == Role::Label || top.role == Role::Review) {
            QString text = decoded(m_text);
            text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            if (top.role == Role::Review) {
                m_found.review = Review::fromFileText(text);
            } else {
                // Past the limit the reader stops with an error, which is its to report.
                if (text.size() > FileLimits::kMaxLabelLength)
                    return false;
                text = text.trimmed();
                if (!text.isEmpty())
                    m_found.labels.append(text);
            }
        }
        m_open.pop_back();
        return true;
    }

    // The root element and everything in it.
    bool element()
    {
        do {
            if (peek() != '<')
                return false;
            ++m_at;
            if (peek() == '/') {
                ++m_at;
                QByteArrayView closing;
                if (m_open.empty() || !name(&closing) || closing != m_open.back().name)
                    return false;
                skipSpace();
                if (peek() != '>')
                    return false;
                ++m_at;
                if (!close())
                    return false;
            } else {
                QByteArrayView opened;
                bool verified = false;
                bool empty = false;
                if (!name(&opened) || !attributes(&verified, &empty))
                    return false;
                const Role parent = m_open.empty() ? Role::Plain : m_open.back().role;
                const Role role = childRole(parent, opened, verified);
                // An object past the limit ends the reader's reading with an error.
                if (m_objects > FileLimits::kMaxObjectsPerFile)
                    return false;
                m_open.push_back({opened, role});
                if (role == Role::Label || role == Role::Review)
                    m_text.clear();
                if (empty && !close())
                    return false;
            }
            if (m_open.empty())
                return true;
            const Role role = m_open.back().role;
            if (!characters(role == Role::Label || role == Role::Review ? &m_text : nullptr))
                return false;
        } while (!atEnd());
        return false;
    }

    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    std::vector<Open> m_open;
    QByteArray m_text;
    int m_objects = 0;
    LabelScan::Found m_found;
};

} // namespace

namespace LabelScan {

std::optional<Found> scan(QByteArrayView bytes)
{
    return Scanner(bytes).run();
}

} // namespace LabelScan
