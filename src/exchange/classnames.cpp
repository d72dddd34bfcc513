#include "exchange/classnames.h"

#include "exchange/exchangecommon.h"
#include "model/labelset.h"
#include "model/labelpalette.h"

#include <QColor>
#include <QSet>

namespace ExportImport {

QByteArray classNamesText(const QList<LabelDef> &labels)
{
    QByteArray text;
    for (const LabelDef &label : labels) {
        // The line number is the class index: a line break inside a name (possible in an
        // annotation file made elsewhere) would move every later class to the wrong index.
        QString name = label.name;
        name.replace(QLatin1Char('\r'), QLatin1Char(' '))
            .replace(QLatin1Char('\n'), QLatin1Char(' '));
        text += name.toUtf8() + '\n';
    }
    return text;
}

QColor objectNamesPalette(int index)
{
    static const QColor extra[] = {QColor(0xFF, 0x78, 0x78), QColor(0x78, 0xFF, 0x78),
        QColor(0x78, 0x78, 0xFF), QColor(0xFF, 0xFF, 0x50)};
    // Repeats every 12 labels: 0 to 7 use the label palette, 8 to 11 the extra colours, and 13 is
    // slot 1 again. The index must not be negative.
    const int slot = index % 12;
    return slot < 8 ? labelPalette(slot) : extra[slot - 8];
}

Result exportObjectNames(const QList<LabelDef> &labels, const QString &path)
{
    if (!writeOutputFile(path, classNamesText(labels)))
        return {false, QStringLiteral("Cannot write to ") + path, 0};
    const int count = int(labels.size());
    return {
        true, QStringLiteral("Wrote %1 label(s) to:\n%2").arg(QString::number(count), path), count};
}

Result importObjectNames(QList<LabelDef> &labels, const QString &path)
{
    QString text;
    QString refusal;
    if (!readTextFile(path, &text, &refusal))
        return {false, refusal, 0};
    int added = 0;
    int skipped = 0;
    // Known names in a set (compared without case, as the list is), so that a list of many
    // names takes linear time.
    QSet<QString> known;
    for (const LabelDef &label : std::as_const(labels))
        known.insert(label.name.toCaseFolded());
    for (const QString &line : trimmedLines(text)) {
        const QString name = LabelSet::normalizedName(line);
        if (name.isEmpty())
            continue;
        if (known.contains(name.toCaseFolded())) {
            ++skipped;
            continue;
        }
        known.insert(name.toCaseFolded());
        labels.append({name, objectNamesPalette(int(labels.size()))});
        ++added;
    }
    QString message = QStringLiteral("Imported %1 label(s)").arg(added);
    if (skipped > 0)
        message += QStringLiteral(" (%1 already existed, skipped)").arg(skipped);
    return {true, message + QStringLiteral(":\n") + path, added};
}

} // namespace ExportImport
