#pragma once

#include <QString>
#include <QStringList>

// The line protocol the YOLO helper scripts speak on standard output: one message per line,
// a case-sensitive prefix ending in ':' and fields separated by ':'.
namespace YoloProtocol {

enum class Kind { Empty, Total, Progress, Saved, Detected, Preview, Info, Done, Error, Other };

struct Line
{
    Kind kind = Kind::Empty;
    // Everything after the prefix, untrimmed (for Other: the whole line).
    QString rest;
};

// Classifies one already trimmed line.
Line parse(const QString &line);

// Splits rest at ':' into exactly count fields: missing fields are empty, and the last field
// keeps any further ':' so free text (labels, paths) survives whole.
QStringList fields(const QString &rest, int count);

// The field as a decimal integer, 0 when it is not one.
int toInt(const QString &field);

// True when the line reads "INFO:Output folder:<path>"; path receives the trimmed path.
bool outputFolderAnnouncement(const Line &line, QString *path);

} // namespace YoloProtocol
