#include "exchange/indentedjson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kIndent = 4;

} // namespace

IndentedJson::IndentedJson()
{
    m_text.reserve(1 << 16);
}

QByteArray IndentedJson::text() const
{
    if (m_pieces.isEmpty())
        return m_text;
    return pieces().join();
}

QList<QByteArray> IndentedJson::pieces() const
{
    QList<QByteArray> all = m_pieces;
    all.append(m_text);
    return all;
}

IndentedJson IndentedJson::valuesWriter(qsizetype reserve) const
{
    // Parts are many and small: only the reservation asked for.
    IndentedJson part {Unreserved()};
    part.m_depth = m_depth;
    part.m_text.reserve(reserve);
    return part;
}

void IndentedJson::appendValues(const QByteArray &values)
{
    if (values.isEmpty())
        return;
    // The part's first value had no value before it there; here it may have.
    if (!m_empty)
        m_text += ",\n";
    m_pieces.append(std::move(m_text));
    m_pieces.append(values);
    m_text = QByteArray();
    m_empty = false;
}

void IndentedJson::startValue(const char *key)
{
    if (m_depth == 0)
        return;
    if (!m_empty)
        m_text += ",\n";
    m_empty = false;
    m_text.append(kIndent * m_depth, ' ');
    if (key) {
        m_text += '"';
        m_text += key;
        m_text += "\": ";
    }
}

void IndentedJson::open(const char *key, char bracket)
{
    startValue(key);
    m_text += bracket;
    m_text += '\n';
    ++m_depth;
    m_empty = true;
}

void IndentedJson::close(char bracket)
{
    // A container with values ends its last line; an empty one is only its two lines.
    if (!m_empty)
        m_text += '\n';
    --m_depth;
    m_text.append(kIndent * m_depth, ' ');
    m_text += bracket;
    m_empty = false;
    if (m_depth == 0)
        m_text += '\n';
}

void IndentedJson::beginObject(const char *key)
{
    open(key, '{');
}

void IndentedJson::endObject()
{
    close('}');
}

void IndentedJson::beginArray(const char *key)
{
    open(key, '[');
}

void IndentedJson::endArray()
{
    close(']');
}

void IndentedJson::value(const char *key, qint64 number)
{
    startValue(key);
    m_text += QByteArray::number(number);
}

void IndentedJson::boolean(const char *key, bool on)
{
    startValue(key);
    m_text += on ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
}

void IndentedJson::value(const char *key, const QString &text)
{
    startValue(key);
    m_text += jsonString(text);
}

void IndentedJson::real(const char *key, double number)
{
    startValue(key);
    m_text += std::isfinite(number)
        ? QByteArray::number(number, 'g', QLocale::FloatingPointShortest)
        : QByteArray("null");
}

QByteArray jsonString(const QString &text)
{
    const bool plain = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x80 && c != QLatin1Char('"')
            && c != QLatin1Char('\\');
    });
    if (plain)
        return '"' + text.toLatin1() + '"';
    // Anything else goes through Qt's own writer, which holds the rules for control
    // characters, UTF-8 and unpaired surrogates: the one string inside "[" and "]".
    const QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}
