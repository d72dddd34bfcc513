/*
 * Keeps the label chosen for each class name and stores these choices in one JSON file, under a
 * key for each model file. Two tables work together: m_folded leads from the trimmed, case-folded
 * class name to its spelling, and m_choices from that spelling to the label. map() and reset()
 * change both, so lookups can ignore case while save() writes the spelling last given. Loading and
 * saving both go through readFile().
 */
#include "model/labelmapping.h"

#include "model/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The whole file: an object of model file names, each an object of class name to label
// (an empty label ignores the class).
bool readFile(const QString &path, QJsonObject *root)
{
    QFile file(path);
    // No file yet counts as an empty object, so a first load() or save() succeeds.
    if (!file.exists()) {
        *root = {};
        return true;
    }
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *root = document.object();
    return true;
}

QString modelKey(const QString &modelFile)
{
    // The folder is dropped: a/net.bin and b/net.bin share one entry.
    return QFileInfo(modelFile).fileName();
}

} // namespace

void LabelMapping::map(const QString &className, const QString &label)
{
    const QString folded = className.trimmed().toCaseFolded();
    if (folded.isEmpty())
        return;
    // Drops the entry under its earlier spelling; otherwise mapping "Car" and then "car" would
    // leave both in m_choices.
    reset(className);
    m_folded.insert(folded, className.trimmed());
    m_choices.insert(className.trimmed(), label.trimmed());
}

void LabelMapping::reset(const QString &className)
{
    const QString folded = className.trimmed().toCaseFolded();
    const auto it = m_folded.constFind(folded);
    if (it == m_folded.constEnd())
        return;
    // Must come before the erase, which invalidates the iterator that *it is read through.
    m_choices.remove(*it);
    m_folded.erase(it);
}

bool LabelMapping::isMapped(const QString &className) const
{
    return m_folded.contains(className.trimmed().toCaseFolded());
}

QString LabelMapping::labelFor(const QString &className, const QList<LabelDef> &labels) const
{
    QString wanted = className.trimmed();
    const auto chosen = m_folded.constFind(wanted.toCaseFolded());
    const bool mapped = chosen != m_folded.constEnd();
    if (mapped)
        wanted = m_choices.value(*chosen);
    // Either the class is mapped to an empty label, which ignores it, or className itself is
    // blank.
    if (wanted.isEmpty())
        return QString();
    for (const LabelDef &label : labels) {
        if (label.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return label.name;
    }
    // A mapped label that is not in labels is returned as it was given, so the result may name a
    // label the list lacks; an unmapped class needs a match.
    return mapped ? wanted : QString();
}

bool LabelMapping::parse(const QString &text, QString *error)
{
    for (const QString &entry : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        // Covers a missing "=" (-1) and a leading one (0). Entries before the faulty one stay
        // mapped.
        if (equals <= 0 || entry.left(equals).trimmed().isEmpty()) {
            *error = QStringLiteral("\"%1\" is not of the form class=label.").arg(entry);
            return false;
        }
        // Split at the first "=": "a=b=c" maps a to "b=c", and "a=" maps a to the empty label.
        map(entry.left(equals), entry.mid(equals + 1));
    }
    return true;
}

QString LabelMapping::fileName()
{
    return QStringLiteral("prelabel_mapping.json");
}

bool LabelMapping::load(
    const QString &annotationsFolder, const QString &modelFile, LabelMapping *mapping)
{
    *mapping = LabelMapping();
    QJsonObject root;
    if (!readFile(QDir(annotationsFolder).filePath(fileName()), &root))
        return false;
    // A model without an entry gives an empty object, hence an empty mapping and still true.
    const QJsonObject entry = root.value(modelKey(modelFile)).toObject();
    for (auto it = entry.constBegin(); it != entry.constEnd(); ++it)
        mapping->map(it.key(), it.value().toString());
    return true;
}

bool LabelMapping::save(
    const QString &annotationsFolder, const QString &modelFile, const LabelMapping &mapping)
{
    const QString path = QDir(annotationsFolder).filePath(fileName());
    QJsonObject root;
    // Reads the file first to keep the other models' entries, and gives up when it does not parse,
    // leaving it as it is.
    if (!readFile(path, &root))
        return false;
    QJsonObject entry;
    for (auto it = mapping.m_choices.constBegin(); it != mapping.m_choices.constEnd(); ++it)
        entry.insert(it.key(), it.value());
    // Replaces the model's whole entry, so classes reset since the last save disappear from the
    // file.
    root.insert(modelKey(modelFile), entry);
    return AtomicFile::write(path, QJsonDocument(root).toJson(QJsonDocument::Indented));
}
