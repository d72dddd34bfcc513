#include "model/labelconfig.h"

#include "model/labelpalette.h"
#include "model/atomicfile.h"
#include "model/vocxml.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace LabelConfig {

QString fileName()
{
    return QStringLiteral("label_colors.json");
}

QByteArray toJson(const QList<LabelDef> &labels)
{
    QJsonArray array;
    for (const LabelDef &label : labels) {
        // QJsonObject keeps its keys sorted, which puts "color" before "name".
        QJsonObject object;
        object.insert(QStringLiteral("name"), label.name);
        object.insert(QStringLiteral("color"), label.color.name(QColor::HexRgb));
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

bool write(const QString &path, const QList<LabelDef> &labels)
{
    return AtomicFile::write(path, toJson(labels));
}

int merge(const QString &path, QList<LabelDef> *labels)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QJsonArray array = QJsonDocument::fromJson(file.readAll()).array();
    QSet<QString> known;
    for (const LabelDef &label : std::as_const(*labels))
        known.insert(label.name);
    int added = 0;
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        const QString name = object.value(QStringLiteral("name")).toString();
        const QColor color = QColor::fromString(object.value(QStringLiteral("color")).toString());
        if (name.isEmpty() || !color.isValid() || known.contains(name))
            continue;
        labels->append({name, color});
        known.insert(name);
        ++added;
    }
    return added;
}

void removeDuplicates(QList<LabelDef> *labels)
{
    QSet<QString> seen;
    labels->removeIf([&seen](const LabelDef &label) {
        if (seen.contains(label.name))
            return true;
        seen.insert(label.name);
        return false;
    });
}

bool addWithPaletteColor(QList<LabelDef> *labels, const QString &name)
{
    for (const LabelDef &label : std::as_const(*labels)) {
        if (label.name == name)
            return false;
    }
    labels->append({name, labelPalette(int(labels->size()))});
    return true;
}

bool addFromAnnotations(const QString &folder, QList<LabelDef> *labels)
{
    const QStringList files
        = QDir(folder).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::NoSort);
    bool changed = false;
    QStringList found;
    for (const QString &file : files) {
        // The labels before an XML error count; the error itself ends that file silently.
        VocXml::readLabels(QDir(folder).filePath(file), &found);
        for (const QString &name : std::as_const(found))
            changed = addWithPaletteColor(labels, name) || changed;
    }
    return changed;
}

} // namespace LabelConfig
