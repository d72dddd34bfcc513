#include "model/labelset.h"

#include "model/atomicfile.h"
#include "model/filelimits.h"
#include "model/labelpalette.h"
#include "model/vocxml.h"

#include <QDir>
#include <QFileInfo>

QString LabelSet::normalizedName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.size() > FileLimits::kMaxLabelLength)
        return {};
    for (const QChar c : trimmed) {
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return {};
        default:
            break;
        }
    }
    return trimmed;
}

QString LabelSet::defaultName()
{
    return QStringLiteral("object");
}

LabelSet::LabelSet()
{
    ensureNotEmpty();
}

QStringList LabelSet::names() const
{
    QStringList names;
    names.reserve(m_labels.size());
    for (const LabelDef &label : m_labels)
        names.append(label.name);
    return names;
}

QColor LabelSet::colorFor(const QString &name) const
{
    const int i = indexOf(name);
    return i >= 0 ? m_labels.at(i).color : fallbackLabelColor();
}

QMap<QString, QColor> LabelSet::colors() const
{
    QMap<QString, QColor> colors;
    for (const LabelDef &label : m_labels)
        colors.insert(label.name, label.color);
    return colors;
}

LabelSet::LoadResult LabelSet::load(const QString &annotationsFolder)
{
    LoadResult result;
    m_path = QDir(annotationsFolder).filePath(LabelConfig::fileName());
    QList<LabelDef> read;
    LabelConfig::merge(m_path, &read, &result.status);
    m_damaged = result.status == LabelConfig::FileStatus::Damaged ? m_path : QString();
    m_labels.clear();
    m_index.clear();
    m_standIn = false;
    for (const LabelDef &label : std::as_const(read))
        append(normalizedName(label.name), label.color, label.keypoints, label.categoryId,
            label.locked);
    result.read = size();
    ensureNotEmpty();
    return result;
}

LabelSet::SaveResult LabelSet::save()
{
    SaveResult result;
    // Without a dataset there is no folder: never write beside the working directory.
    if (m_path.isEmpty())
        return result;
    // A label file its owner protected (no owner-write bit) is refused as a protected
    // annotation file is; the check holds for root too, whom the file system lets through.
    const QFileInfo info(m_path);
    if (info.exists() && !info.permissions().testFlag(QFileDevice::WriteOwner))
        return result;
    if (m_damaged == m_path && QFileInfo::exists(m_path)) {
        result.keptAside = AtomicFile::keepAside(m_path);
        if (result.keptAside.isEmpty())
            return result;
    }
    m_damaged.clear();
    // Once on disk the default label is the dataset's own and no longer gives way.
    m_standIn = false;
    result.written = LabelConfig::write(m_path, m_labels);
    return result;
}

bool LabelSet::append(const QString &name, const QColor &color, const QStringList &keypoints,
    qint64 categoryId, bool locked)
{
    if (name.isEmpty() || m_index.contains(name))
        return false;
    m_index.insert(name, int(m_labels.size()));
    m_labels.append({name, color, categoryId, LabelConfig::cleanTemplate(keypoints), locked});
    return true;
}

QStringList LabelSet::keypointTemplate(const QString &name) const
{
    const int i = indexOf(name);
    return i < 0 ? QStringList() : m_labels.at(i).keypoints;
}

int LabelSet::add(const QStringList &names)
{
    int added = 0;
    for (const QString &name : names) {
        // The index holds names as normalizedName gives them, which it gives back unchanged:
        // a name found there is known, without the work of normalising it. A scan meets the
        // same few names in every file.
        if (m_index.contains(name))
            continue;
        if (append(normalizedName(name), labelPalette(size())))
            ++added;
    }
    if (added > 0)
        m_standIn = false;
    return added;
}

int LabelSet::add(const QList<LabelDef> &labels)
{
    int added = 0;
    for (const LabelDef &label : labels) {
        if (append(normalizedName(label.name), label.color, label.keypoints, label.categoryId,
                label.locked))
            ++added;
    }
    if (added > 0)
        m_standIn = false;
    return added;
}

int LabelSet::mergeFound(const QStringList &names)
{
    if (!m_standIn)
        return add(names);
    // The stand-in leaves only for a name that really enters, so that a file of refused
    // names does not leave the list empty.
    const QList<LabelDef> before = m_labels;
    m_labels.clear();
    m_index.clear();
    const int added = add(names);
    if (added == 0) {
        m_labels = before;
        rebuildIndex();
    }
    return added;
}

int LabelSet::mergeFromAnnotations(const QString &folder)
{
    const QStringList files
        = QDir(folder).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::NoSort);
    int added = 0;
    QStringList found;
    for (const QString &file : files) {
        // The labels before an XML error count; the error itself ends that file silently.
        VocXml::readLabels(QDir(folder).filePath(file), &found);
        added += mergeFound(found);
    }
    return added;
}

void LabelSet::replace(const QList<LabelDef> &labels)
{
    m_labels.clear();
    m_index.clear();
    m_standIn = false;
    for (const LabelDef &label : labels)
        append(normalizedName(label.name), label.color, label.keypoints, label.categoryId,
            label.locked);
    ensureNotEmpty();
}

void LabelSet::renamed(const QString &from, const QString &to, bool partial)
{
    const int i = indexOf(from);
    const QString name = normalizedName(to);
    if (i < 0 || name.isEmpty() || name == from)
        return;
    m_standIn = false;
    if (partial) {
        // A new label beside the old one: the COCO id stays with the old one.
        append(name, m_labels.at(i).color, m_labels.at(i).keypoints);
        return;
    }
    // A keypoint renamed everywhere keeps its place in the templates that name it.
    for (LabelDef &label : m_labels) {
        for (QString &keypoint : label.keypoints) {
            if (keypoint == from)
                keypoint = name;
        }
        label.keypoints = LabelConfig::cleanTemplate(label.keypoints);
    }
    if (contains(name)) {
        const int j = indexOf(name);
        if (j < i) {
            m_labels.removeAt(i);
        } else {
            m_labels[i].name = name;
            m_labels.removeAt(j);
        }
    } else {
        m_labels[i].name = name;
    }
    rebuildIndex();
}

void LabelSet::removed(const QString &name, bool partial)
{
    const int i = indexOf(name);
    if (i < 0 || partial)
        return;
    m_labels.removeAt(i);
    rebuildIndex();
    ensureNotEmpty();
}

void LabelSet::rebuildIndex()
{
    m_index.clear();
    m_index.reserve(m_labels.size());
    for (int i = 0; i < m_labels.size(); ++i)
        m_index.insert(m_labels.at(i).name, i);
}

void LabelSet::ensureNotEmpty()
{
    if (!m_labels.isEmpty())
        return;
    append(defaultName(), fallbackLabelColor());
    m_standIn = true;
}

QSet<QString> LabelSet::lockedNames() const
{
    QSet<QString> names;
    for (const LabelDef &label : m_labels) {
        if (label.locked)
            names.insert(label.name);
    }
    return names;
}

bool LabelSet::setLocked(const QString &name, bool locked)
{
    const int i = indexOf(name);
    if (i < 0 || m_labels.at(i).locked == locked)
        return false;
    m_labels[i].locked = locked;
    return true;
}
