/*
 * Turns the label list into JSON and back, and grows it from names found elsewhere. Nothing is
 * kept between calls: the caller's list is both input and result, and names are compared exactly.
 * The file is read in two steps, first to an array with a verdict on the file, then element by
 * element into the list. Names from annotation files take the other path, which gives them palette
 * colours by position.
 */
#include "model/labelconfig.h"

#include "model/atomicfile.h"
#include "model/filelimits.h"
#include "model/labelpalette.h"
#include "model/labelset.h"
#include "model/regularfile.h"
#include "model/vocxml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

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
        // Keys are left out while they hold their default; merge() reads an absent key as that
        // same default, so a label without an id, template or lock comes back unchanged.
        object.insert(QStringLiteral("name"), label.name);
        // HexRgb writes no alpha, so a translucent colour is read back opaque.
        object.insert(QStringLiteral("color"), label.color.name(QColor::HexRgb));
        if (label.categoryId > 0)
            object.insert(QStringLiteral("category_id"), label.categoryId);
        if (!label.keypoints.isEmpty())
            object.insert(QStringLiteral("keypoints"), QJsonArray::fromStringList(label.keypoints));
        if (label.locked)
            object.insert(QStringLiteral("locked"), true);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

bool write(const QString &path, const QList<LabelDef> &labels)
{
    return AtomicFile::write(path, toJson(labels));
}

namespace {

QSet<QString> namesOf(const QList<LabelDef> &labels)
{
    QSet<QString> names;
    names.reserve(labels.size());
    for (const LabelDef &label : labels)
        names.insert(label.name);
    return names;
}

// The file's document as an array; false when the file is there but is not one.
bool readArray(const QString &path, QJsonArray *array, FileStatus *status)
{
    *status = FileStatus::Damaged;
    QFile file;
    if (!RegularFile::open(file, path)) {
        // exists() follows links, so a link whose target is gone looks absent; the isSymLink()
        // test keeps it Damaged instead of Missing.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            *status = FileStatus::Missing;
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before a read error, so only error() tells a cut-off read
    // from a whole one.
    if (file.error() != QFileDevice::NoError)
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return false;
    *status = FileStatus::Valid;
    *array = document.array();
    return true;
}

} // namespace

int merge(const QString &path, QList<LabelDef> *labels, FileStatus *status)
{
    FileStatus found;
    QJsonArray array;
    // The return value can be ignored: on failure array stays empty, the loop does nothing, and
    // found already holds the reason.
    readArray(path, &array, &found);
    QSet<QString> known = namesOf(*labels);
    int added = 0;
    for (const QJsonValue &value : std::as_const(array)) {
        // A value that is not an object becomes an empty one here, and is then skipped for its
        // empty name.
        const QJsonObject object = value.toObject();
        const QString name = object.value(QStringLiteral("name")).toString();
        // Tested before the colour and the duplicates, so an over-long name marks the file Damaged
        // even if its element would have been skipped anyway.
        if (name.size() > FileLimits::kMaxLabelLength) {
            found = FileStatus::Damaged;
            continue;
        }
        const QColor color = QColor::fromString(object.value(QStringLiteral("color")).toString());
        if (name.isEmpty() || !color.isValid() || known.contains(name))
            continue;
        QStringList keypoints;
        for (const QJsonValue &keypoint : object.value(QStringLiteral("keypoints")).toArray()) {
            if (keypoint.isString())
                keypoints.append(keypoint.toString());
        }
        // A negative id becomes 0, meaning none, as does one that is missing or not a whole
        // number: -3 and 2.5 both give 0.
        labels->append({name, color,
            std::max<qint64>(0, object.value(QStringLiteral("category_id")).toInteger()),
            cleanTemplate(keypoints), object.value(QStringLiteral("locked")).toBool()});
        known.insert(name);
        ++added;
    }
    if (status)
        *status = found;
    return added;
}

QStringList cleanTemplate(const QStringList &keypoints)
{
    QStringList clean;
    QSet<QString> seen;
    for (const QString &keypoint : keypoints) {
        const QString name = LabelSet::normalizedName(keypoint);
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        clean.append(name);
    }
    return clean;
}

void removeDuplicates(QList<LabelDef> *labels)
{
    QSet<QString> seen;
    // Relies on removeIf() visiting each label once, front to back: the predicate records names as
    // it goes.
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
    // The size before the append is the new label's index: with two labels present, the third
    // takes palette entry 2.
    labels->append({name, labelPalette(int(labels->size()))});
    return true;
}

int addAllWithPaletteColor(QList<LabelDef> *labels, const QStringList &names)
{
    QSet<QString> known = namesOf(*labels);
    int added = 0;
    for (const QString &name : names) {
        if (known.contains(name))
            continue;
        labels->append({name, labelPalette(int(labels->size()))});
        // Also catches repeats within names: adding cat, dog, cat to a list holding dog appends
        // one cat and returns 1.
        known.insert(name);
        ++added;
    }
    return added;
}

bool addFromAnnotations(const QString &folder, QList<LabelDef> *labels)
{
    // The files come unsorted, so the position of a new label, and with it its colour, can depend
    // on the directory's order.
    const QStringList files
        = QDir(folder).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::NoSort);
    bool changed = false;
    QStringList found;
    for (const QString &file : files) {
        // The labels before an XML error count; the error itself ends that file silently.
        VocXml::readLabels(QDir(folder).filePath(file), &found);
        // The call stands left of || so that it runs for every file; with changed first, adding
        // would end after the first file that brought a label.
        changed = addAllWithPaletteColor(labels, found) > 0 || changed;
    }
    return changed;
}

} // namespace LabelConfig
