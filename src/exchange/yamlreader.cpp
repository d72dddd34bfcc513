/*
 * Reads the part of YAML that a dataset description needs and copies the keys it knows into a
 * DataYaml. readDataYaml reduces the text to indented lines without comments or blanks, blockNode
 * turns them into a tree, and the root's keys are then matched by name. blockNode and sequenceAt
 * call each other over one line list and share the cursor at, which each leaves on the first line
 * it did not consume; values written on one line go to flowNode instead. Unknown keys are ignored,
 * and after a bad entry reading goes on with the first fault kept.
 */
#include "exchange/yamlreader.h"

#include <QList>
#include <QRegularExpression>

namespace ExportImport {

namespace {

// A comment starts at a '#' outside quotes that begins the line or follows a blank.
QString withoutComment(const QString &line)
{
    // A null quote means outside quotes. Only the mark that opened a quote closes it, so an
    // apostrophe within double quotes changes nothing.
    QChar quote;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('#') && (i == 0 || line[i - 1].isSpace())) {
            // "a #b" is cut to "a ", while "a#b" stays whole.
            return line.left(i);
        }
    }
    return line;
}

QString unquoted(const QString &raw)
{
    const QString text = raw.trimmed();
    // The size test keeps a lone quote mark from counting as both the opening and the closing one.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\'')))
        return text.mid(1, text.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
        QString out;
        const QString body = text.mid(1, text.size() - 2);
        for (int i = 0; i < body.size(); ++i) {
            if (body[i] == QLatin1Char('\\') && i + 1 < body.size()) {
                // Stepping over the escaped character here keeps the second of two backslashes
                // from starting an escape of its own. Characters other than n and t stand for
                // themselves, which covers \" and \\.
                const QChar e = body[++i];
                out += e == QLatin1Char('n') ? QChar(QLatin1Char('\n'))
                    : e == QLatin1Char('t')  ? QChar(QLatin1Char('\t'))
                                             : e;
            } else {
                out += body[i];
            }
        }
        return out;
    }
    return text;
}

// The items of a flow sequence or mapping body, split at commas outside quotes and brackets.
QStringList flowItems(const QString &body)
{
    // The body "a, [b, c], 'd, e'" gives three items, because the inner commas stand at depth 1 or
    // inside quotes.
    QStringList items;
    QString current;
    QChar quote;
    int depth = 0;
    for (const QChar c : body) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('[') || c == QLatin1Char('{')) {
            ++depth;
        } else if (c == QLatin1Char(']') || c == QLatin1Char('}')) {
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            items.append(current.trimmed());
            current.clear();
            continue;
        }
        // Quotes and brackets stay in the item, since flowNode and unquoted still need them to
        // tell what it is.
        current += c;
    }
    // A trailing comma adds no item, so "a, b," gives two; an empty place between two commas is
    // kept as an empty item.
    if (!current.trimmed().isEmpty())
        items.append(current.trimmed());
    return items;
}

// "key: value" at the first ": " (or a final ':') outside quotes.
bool splitKey(const QString &text, QString *key, QString *value)
{
    // The blank required after the colon keeps "C:/data" in one piece. A final colon gives an
    // empty value, which blockNode takes as a sign to look at the lines below. On false, key and
    // value are untouched.
    QChar quote;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char(':') && (i + 1 == text.size() || text[i + 1].isSpace())) {
            *key = unquoted(text.left(i));
            *value = text.mid(i + 1).trimmed();
            return true;
        }
    }
    return false;
}

// One type serves for scalars, sequences and mappings. In a mapping, keys[i] belongs to items[i],
// so the two lists must grow together; in a sequence keys stays empty. A default node reads as an
// empty scalar.
struct YamlNode
{
    QString scalar;
    // A sequence, or a mapping's entries in order (keys in keys).
    QList<YamlNode> items;
    QStringList keys;
    bool mapping = false;
};

YamlNode flowNode(const QString &text)
{
    YamlNode node;
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
        for (const QString &item : flowItems(t.mid(1, t.size() - 2)))
            node.items.append(flowNode(item));
    } else if (t.startsWith(QLatin1Char('{')) && t.endsWith(QLatin1Char('}'))) {
        node.mapping = true;
        for (const QString &item : flowItems(t.mid(1, t.size() - 2))) {
            QString key, value;
            // An entry without a key is dropped before either list grows, which keeps keys and
            // items in step.
            if (!splitKey(item, &key, &value))
                continue;
            node.keys.append(key);
            node.items.append(flowNode(value));
        }
    } else {
        node.scalar = unquoted(t);
    }
    return node;
}

// indent is the count of leading spaces, and text is trimmed and never empty.
struct YamlLine
{
    int indent;
    QString text;
};

bool isItem(const QString &text)
{
    // The blank after the dash matters: "-5" is a scalar, not an item.
    return text == QLatin1String("-") || text.startsWith(QLatin1String("- "));
}

// Declared ahead because sequenceAt and blockNode call each other.
YamlNode blockNode(const QList<YamlLine> &lines, int *at, int parentIndent);

// The items of a block sequence whose dashes stand at indent.
YamlNode sequenceAt(const QList<YamlLine> &lines, int *at, int indent)
{
    YamlNode node;
    while (*at < lines.size() && lines[*at].indent == indent && isItem(lines[*at].text)) {
        const QString rest = lines[*at].text.mid(1).trimmed();
        // The cursor must pass the dash line before blockNode runs, as a bare dash takes its
        // content from the deeper lines that follow.
        ++*at;
        node.items.append(rest.isEmpty() ? blockNode(lines, at, indent) : flowNode(rest));
    }
    return node;
}

// The block at lines[*at] and after that is indented more than parentIndent.
YamlNode blockNode(const QList<YamlLine> &lines, int *at, int parentIndent)
{
    // The cursor stays put here, so a key with nothing below it gets an empty node and the next
    // line is still read by the caller.
    if (*at >= lines.size() || lines[*at].indent <= parentIndent)
        return {};
    // The first line sets the indent of the whole block; a shallower line ends it and is left to
    // the caller.
    const int indent = lines[*at].indent;
    if (isItem(lines[*at].text))
        return sequenceAt(lines, at, indent);
    YamlNode node;
    while (*at < lines.size() && lines[*at].indent >= indent) {
        const QString text = lines[*at].text;
        // Lines this reading has no place for (deeper than a flow value, a dash among keys)
        // are passed over, so that the keys after them are still read.
        if (lines[*at].indent > indent || isItem(text)) {
            ++*at;
            continue;
        }
        // Advancing before the split means that a line without a key is passed over instead of
        // being met again forever.
        ++*at;
        QString key, value;
        if (!splitKey(text, &key, &value))
            continue;
        node.keys.append(key);
        if (!value.isEmpty())
            node.items.append(flowNode(value));
        // PyYAML writes a map's sequences at the key's own indent.
        else if (*at < lines.size() && lines[*at].indent == indent && isItem(lines[*at].text))
            node.items.append(sequenceAt(lines, at, indent));
        else
            node.items.append(blockNode(lines, at, indent));
    }
    // Without a single key the node is no mapping, which is how readDataYaml notices empty or
    // unsuitable text.
    node.mapping = !node.keys.isEmpty();
    return node;
}

QStringList scalars(const YamlNode &node)
{
    // A single value becomes a list of one, so "train: a" and "train: [a]" read alike. Empty items
    // in a sequence are kept, so positions still match class numbers.
    if (node.items.isEmpty())
        return node.scalar.isEmpty() ? QStringList() : QStringList {node.scalar};
    QStringList out;
    for (const YamlNode &item : node.items)
        out.append(item.scalar);
    return out;
}

} // namespace

DataYaml readDataYaml(const QString &text)
{
    DataYaml yaml;
    const auto fault = [&yaml](const QString &error) {
        if (yaml.error.isEmpty())
            yaml.error = error;
    };
    QList<YamlLine> lines;
    for (const QString &raw : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        const QString line = withoutComment(raw);
        if (line.trimmed().isEmpty() || line.trimmed() == QLatin1String("---"))
            continue;
        int indent = 0;
        // Only spaces count towards the indent; a tab ends the count.
        while (indent < line.size() && line[indent] == QLatin1Char(' '))
            ++indent;
        lines.append({indent, line.trimmed()});
    }
    int at = 0;
    // The parent indent of -1 lets a block at indent 0 count as deeper than its parent.
    const YamlNode root = blockNode(lines, &at, -1);
    if (!root.mapping) {
        fault(QStringLiteral("not a mapping of keys"));
        return yaml;
    }
    for (int i = 0; i < root.keys.size(); ++i) {
        const QString &key = root.keys[i];
        const YamlNode &value = root.items[i];
        if (key == QLatin1String("path")) {
            yaml.path = value.scalar;
        } else if (key == QLatin1String("train") || key == QLatin1String("val")
            || key == QLatin1String("test")) {
            yaml.splits.insert(key, scalars(value));
        } else if (key == QLatin1String("names")) {
            // If the key is repeated, the last names win instead of being mixed with earlier ones.
            yaml.names.clear();
            if (!value.mapping) {
                yaml.names = scalars(value);
                continue;
            }
            for (int n = 0; n < value.keys.size(); ++n) {
                bool ok = false;
                const int index = value.keys[n].toInt(&ok);
                // A class index beyond any dataset's is taken for a typo, not a list that
                // long.
                if (!ok || index < 0 || index > 100000) {
                    fault(QStringLiteral("names: \"%1\" is not a class number").arg(value.keys[n]));
                    continue;
                }
                // Entries may come in any order and leave gaps: {2: dog, 0: cat} grows the list to
                // three and ends as "cat", "", "dog". The limit above bounds this growth.
                while (yaml.names.size() <= index)
                    yaml.names.append(QString());
                yaml.names[index] = value.items[n].scalar;
            }
        } else if (key == QLatin1String("kpt_shape")) {
            const QStringList shape = scalars(value);
            bool ok = false;
            const int count = shape.value(0).toInt(&ok);
            // The size is tested before shape[1] is read, and value(0) gives an empty text for an
            // empty list, which fails toInt. [17, 3] gives 17 keypoints of 3 dimensions.
            if (!ok || shape.size() != 2 || count < 0 || count > 10000
                || (shape[1] != QLatin1String("2") && shape[1] != QLatin1String("3"))) {
                fault(QStringLiteral("kpt_shape is not [count, 2] or [count, 3]"));
                continue;
            }
            yaml.keypoints = count;
            yaml.keypointDims = shape[1].toInt();
        } else if (key == QLatin1String("kpt_names") && value.mapping) {
            // A mapping holds one list of names per class number, while a plain list, in the next
            // branch, is stored once for every class.
            for (int n = 0; n < value.keys.size(); ++n)
                yaml.keypointNames.insert(value.keys[n].toInt(), scalars(value.items[n]));
        } else if (key == QLatin1String("kpt_names")) {
            yaml.everyClassKeypointNames = scalars(value);
        }
    }
    // unquoted trims only outside the quotes, so a name such as ' cat ' still carries blanks here.
    for (QString &name : yaml.names)
        name = name.trimmed();
    return yaml;
}

} // namespace ExportImport
