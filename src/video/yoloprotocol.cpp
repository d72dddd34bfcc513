/*
 * Turns the text lines of the helper scripts into a kind and a payload, and cuts payloads into
 * fields. The functions keep no state, and malformed input yields defaults, not errors.
 */
#include "video/yoloprotocol.h"

namespace YoloProtocol {

Line parse(const QString &line)
{
    struct Prefix
    {
        const char *text;
        Kind kind;
    };
    static const Prefix prefixes[] = {
        {"TOTAL:", Kind::Total},
        {"PROGRESS:", Kind::Progress},
        {"SAVED:", Kind::Saved},
        {"PREVIEW:", Kind::Preview},
        {"DETECTED:", Kind::Detected},
        {"INFO:", Kind::Info},
        {"DONE:", Kind::Done},
        {"ERROR:", Kind::Error},
    };
    if (line.isEmpty())
        return {Kind::Empty, QString()};
    // No prefix begins another, so the order of the table does not matter.
    for (const Prefix &p : prefixes) {
        const QLatin1String prefix(p.text);
        if (line.startsWith(prefix))
            return {p.kind, line.mid(prefix.size())};
    }
    return {Kind::Other, line};
}

QStringList fields(const QString &rest, int count)
{
    QStringList parts = rest.split(QLatin1Char(':'));
    // With count 3, "3:a:b:c" becomes "3", "a", "b:c". count must be at least 1.
    if (parts.size() > count) {
        const QStringList tail = parts.mid(count - 1);
        parts = parts.mid(0, count - 1);
        parts.append(tail.join(QLatin1Char(':')));
    }
    while (parts.size() < count)
        parts.append(QString());
    return parts;
}

int toInt(const QString &field)
{
    bool ok = false;
    // Numbers beyond the range of int fail as well and give 0.
    const int value = field.trimmed().toInt(&ok);
    return ok ? value : 0;
}

bool outputFolderAnnouncement(const Line &line, QString *path)
{
    static const QLatin1String marker("Output folder:");
    // On false, path is left untouched.
    if (line.kind != Kind::Info || !line.rest.startsWith(marker))
        return false;
    *path = line.rest.mid(marker.size()).trimmed();
    return true;
}

} // namespace YoloProtocol
