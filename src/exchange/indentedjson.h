#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Writes a JSON document in the layout of QJsonDocument::Indented, byte for byte, without
// building it in memory first: a document of millions of values is written at the speed of
// appending text. Members must be given in the order QJsonObject keeps them (sorted by key).
// Keys are plain ASCII literals; string values are escaped as Qt escapes them.
class IndentedJson
{
public:
    IndentedJson();

    // An object or array as the next value: key names it inside an object, nullptr inside
    // an array (or for the document itself).
    void beginObject(const char *key = nullptr);
    void endObject();
    void beginArray(const char *key = nullptr);
    void endArray();
    void value(const char *key, qint64 number);
    void value(const char *key, const QString &text);
    // A real number written as QJsonDocument writes a double: integral values without a
    // fraction, others in the shortest form that reads back the same.
    void real(const char *key, double number);
    void real(double number) { real(nullptr, number); }
    void value(qint64 number) { value(nullptr, number); }
    void boolean(const char *key, bool on);

    // The whole document once every object and array is closed.
    QByteArray text() const;
    // The same in the pieces it was made of, to be written one after another.
    QList<QByteArray> pieces() const;

    // A writer for values that go into this one's innermost object or array, for parts of a
    // large document made on other threads; its text() is given to appendValues() in order.
    // reserve: the bytes it is expected to take.
    IndentedJson valuesWriter(qsizetype reserve = 0) const;
    // Adds values, text() of a valuesWriter() of this writer (empty when it wrote none), as
    // the next values of the innermost object or array. Taken as a piece of its own, never
    // copied.
    void appendValues(const QByteArray &values);

private:
    // Starts the next value of the innermost object or array: the separator after the one
    // before it, the indentation and the key.
    void startValue(const char *key);
    void open(const char *key, char bracket);
    void close(char bracket);
    struct Unreserved
    {
    };
    explicit IndentedJson(Unreserved) { }

    // The text before m_text, in order.
    QList<QByteArray> m_pieces;
    QByteArray m_text;
    int m_depth = 0;
    // Whether the innermost object or array has no value yet.
    bool m_empty = true;
};

// text as a JSON string, quotes included, escaped exactly as QJsonDocument escapes it.
QByteArray jsonString(const QString &text);
