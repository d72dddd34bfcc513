#include "exchange/yamlreader.h"

#include "exchange/exchangecommon.h"

#include <QMap>

namespace ExportImport {

namespace {

// A scalar with its quotes and a trailing comment removed.
QString scalar(QString text)
{
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\'')))
        return text.mid(1, text.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
        QString out;
        const QString inner = text.mid(1, text.size() - 2);
        for (qsizetype i = 0; i < inner.size(); ++i) {
            if (inner[i] == QLatin1Char('\\') && i + 1 < inner.size()) {
                const QChar next = inner[++i];
                out += next == QLatin1Char('n') ? QChar(QLatin1Char('\n'))
                    : next == QLatin1Char('t')  ? QChar(QLatin1Char('\t'))
                                                : next;
            } else {
                out += inner[i];
            }
        }
        return out;
    }
    const qsizetype comment = text.indexOf(QStringLiteral(" #"));
    return (comment < 0 ? text : text.left(comment)).trimmed();
}

// The items of a flow collection's inside, split at commas outside quotes and outside the
// collections nested in it.
QStringList flowItems(const QString &inside)
{
    QStringList items;
    QString item;
    QChar quote;
    int depth = 0;
    for (const QChar c : inside) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('[') || c == QLatin1Char('{')) {
            ++depth;
        } else if ((c == QLatin1Char(']') || c == QLatin1Char('}')) && depth > 0) {
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            items.append(item);
            item.clear();
            continue;
        }
        item += c;
    }
    if (!item.trimmed().isEmpty())
        items.append(item);
    return items;
}

// "key: value" of a map entry, the key unquoted; false without a colon outside quotes.
bool splitEntry(const QString &text, QString *key, QString *value)
{
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char(':') && (i + 1 == text.size() || text[i + 1].isSpace())) {
            *key = scalar(text.left(i));
            *value = text.mid(i + 1);
            return true;
        }
    }
    return false;
}

QStringList fromIndexMap(const QMap<int, QString> &map)
{
    QStringList names;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        while (names.size() < it.key())
            names.append(QString());
        names.append(it.value());
    }
    return names;
}

// The class index a map key stands for; -1 for any other key. An index beyond any
// dataset's is taken for a typo, not a list that long.
int classKey(const QString &key)
{
    bool ok = false;
    const int index = key.toInt(&ok);
    return ok && index >= 0 && index < 100000 ? index : -1;
}

// Names by index from "key: value" entries whose keys are class indices.
void addIndexEntry(const QString &entry, QMap<int, QString> *map)
{
    QString key, value;
    if (splitEntry(entry, &key, &value) && classKey(key) >= 0)
        map->insert(classKey(key), scalar(value));
}

bool isListItem(const QString &item)
{
    return item.startsWith(QLatin1String("- ")) || item == QLatin1String("-");
}

// The lines of the block collection under the key on line at, comments and blank lines left
// out: those indented below it, and the "- " items of a list, which PyYAML writes at the
// key's own indentation.
QStringList blockItems(const QStringList &lines, qsizetype at)
{
    QStringList items;
    for (qsizetype j = at + 1; j < lines.size(); ++j) {
        const QString &line = lines[j];
        if (!line.isEmpty() && !line[0].isSpace() && !isListItem(line))
            break;
        const QString item = line.trimmed();
        if (!item.isEmpty() && !item.startsWith(QLatin1Char('#')))
            items.append(item);
    }
    return items;
}

QStringList flowNames(const QString &value)
{
    const QString v = value.trimmed();
    QStringList names;
    if (v.startsWith(QLatin1Char('[')) && v.endsWith(QLatin1Char(']'))) {
        for (const QString &item : flowItems(v.mid(1, v.size() - 2)))
            names.append(scalar(item));
    } else if (v.startsWith(QLatin1Char('{')) && v.endsWith(QLatin1Char('}'))) {
        QMap<int, QString> map;
        for (const QString &item : flowItems(v.mid(1, v.size() - 2)))
            addIndexEntry(item, &map);
        names = fromIndexMap(map);
    }
    return names;
}

// kpt_names with value on its own line and the items of its block: a list for every class,
// or a map of class index to a flow list or to a block list on the lines that follow it.
void readKeypointNames(const QString &value, const QStringList &items, DataYaml *yaml)
{
    const QString v = scalar(value);
    if (v.startsWith(QLatin1Char('['))) {
        yaml->everyClassKeypointNames = flowNames(v);
        return;
    }
    if (v.startsWith(QLatin1Char('{')) && v.endsWith(QLatin1Char('}'))) {
        for (const QString &item : flowItems(v.mid(1, v.size() - 2))) {
            QString key, names;
            if (splitEntry(item, &key, &names) && classKey(key) >= 0)
                yaml->keypointNames.insert(classKey(key), flowNames(scalar(names)));
        }
        return;
    }
    // The class whose block list the "- " items belong to: -1 before any key, -2 under a key
    // that is no class index, whose items are dropped.
    int current = -1;
    for (const QString &item : items) {
        QString key, names;
        if (isListItem(item)) {
            if (current >= 0)
                yaml->keypointNames[current].append(scalar(item.mid(1)));
            else if (current == -1)
                yaml->everyClassKeypointNames.append(scalar(item.mid(1)));
        } else if (splitEntry(item, &key, &names)) {
            current = classKey(key) >= 0 ? classKey(key) : -2;
            if (current >= 0 && !scalar(names).isEmpty()) {
                yaml->keypointNames.insert(current, flowNames(scalar(names)));
                current = -2;
            }
        }
    }
}

} // namespace

DataYaml readDataYaml(const QString &text)
{
    DataYaml yaml;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.isEmpty() || line[0].isSpace() || line.startsWith(QLatin1Char('#')))
            continue;
        QString key, value;
        if (!splitEntry(line, &key, &value))
            continue;
        if (key == QLatin1String("kpt_shape")) {
            const QString v = scalar(value);
            const QStringList items = flowItems(v.mid(1, v.size() - 2));
            if (v.startsWith(QLatin1Char('[')) && items.size() == 2) {
                yaml.keypoints = items[0].trimmed().toInt();
                yaml.keypointDims = items[1].trimmed().toInt();
            }
        } else if (key == QLatin1String("names")) {
            if (!scalar(value).isEmpty()) {
                yaml.names = flowNames(value);
                continue;
            }
            QStringList list;
            QMap<int, QString> map;
            for (const QString &item : blockItems(lines, i)) {
                if (isListItem(item))
                    list.append(scalar(item.mid(1)));
                else
                    addIndexEntry(item, &map);
            }
            yaml.names = list.isEmpty() ? fromIndexMap(map) : list;
        } else if (key == QLatin1String("kpt_names")) {
            readKeypointNames(value, blockItems(lines, i), &yaml);
        }
    }
    for (QString &name : yaml.names)
        name = name.trimmed();
    for (QStringList &names : yaml.keypointNames) {
        for (QString &name : names)
            name = name.trimmed();
    }
    for (QString &name : yaml.everyClassKeypointNames)
        name = name.trimmed();
    return yaml;
}

} // namespace ExportImport
