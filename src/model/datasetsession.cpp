#include "model/datasetsession.h"

#include "model/atomicfile.h"
#include "model/datasetscan.h"
#include "model/imagefolder.h"
#include "model/imageinfo.h"
#include "model/vocxml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace {

QString lastPathComponent(const QString &folder)
{
    return QFileInfo(QDir::cleanPath(folder)).fileName();
}

} // namespace

void DatasetSession::setFolders(const QString &imagesFolder, const QString &annotationsFolder)
{
    if (imagesFolder != m_imagesFolder || annotationsFolder != m_annotationsFolder)
        m_namedNamesakes.clear();
    m_imagesFolder = imagesFolder;
    m_annotationsFolder = annotationsFolder;
}

QStringList DatasetSession::rebuildRecords()
{
    const QStringList names = ImageFolder::listImageFiles(m_imagesFolder);
    m_shownIndex = -1;
    clearHistory();
    m_records.clear();
    m_damaged.clear();
    m_whole.clear();
    m_namesakes.clear();
    m_unlisted = ImageFolder::undecodableImageNames(m_imagesFolder);
    m_records = DatasetScan::records(m_imagesFolder, m_annotationsFolder, names, &m_namesakes);
    return names;
}

QList<DatasetScan::Namesake> DatasetSession::takeNamesakes()
{
    QList<DatasetScan::Namesake> fresh;
    for (const DatasetScan::Namesake &namesake : std::exchange(m_namesakes, {})) {
        if (!m_namedNamesakes.contains(namesake.image)) {
            m_namedNamesakes.insert(namesake.image);
            fresh.append(namesake);
        }
    }
    return fresh;
}

void DatasetSession::removeRecord(int index)
{
    if (!isValidIndex(index))
        return;
    m_shownIndex = -1;
    clearHistory();
    m_records.removeAt(index);
}

void DatasetSession::show(int index, const QSize &imageSize)
{
    if (!isValidIndex(index))
        return;
    clearHistory();
    ImageAnnotations &record = m_records[index];
    record.width = imageSize.width();
    record.height = imageSize.height();
    // A missing file simply leaves no shapes; a damaged one gives the shapes read before
    // the damage, and is remembered so that they are not written over the whole file.
    if (record.boxes.isEmpty() && !record.dirty) {
        VocXml::ReadReport report;
        VocXml::load(record, &report);
        noteRead(record.xmlPath, record.boxes, report);
    }
    m_shownIndex = index;
}

void DatasetSession::noteRead(
    const QString &path, const QList<BoxAnnotation> &boxes, const VocXml::ReadReport &report)
{
    if (report.damaged) {
        if (!m_damaged.contains(path))
            m_damaged.insert(path, Damage {boxes, report.objectsRead, {}});
    } else if (report.opened) {
        m_whole.insert(path);
    }
}

// Commands outside the session (the imports) read files into records too, so a file the
// session has not read or written itself is read once before it is first replaced.
void DatasetSession::classify(const QString &path)
{
    if (m_whole.contains(path) || m_damaged.contains(path))
        return;
    ImageAnnotations probe;
    probe.xmlPath = path;
    VocXml::ReadReport report;
    VocXml::load(probe, &report);
    noteRead(path, probe.boxes, report);
}

bool DatasetSession::isDamaged(int index) const
{
    return isValidIndex(index) && m_damaged.contains(m_records.at(index).xmlPath);
}

bool DatasetSession::isProtected(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.permissions().testFlag(QFileDevice::WriteOwner);
}

DatasetSession::Guard DatasetSession::guardFile(const ImageAnnotations &record)
{
    if (isProtected(record.xmlPath))
        return Guard::Refuse;
    if (QFileInfo::exists(record.xmlPath))
        classify(record.xmlPath);
    const auto found = m_damaged.find(record.xmlPath);
    if (found == m_damaged.end())
        return Guard::Write;
    // A damaged file removed from outside holds nothing more to lose.
    if (!QFileInfo::exists(record.xmlPath)) {
        m_damaged.erase(found);
        return Guard::Write;
    }
    if (record.boxes == found->readBoxes)
        return Guard::Skip;
    if (found->copyPath.isEmpty()) {
        found->copyPath = AtomicFile::keepAside(record.xmlPath);
        if (found->copyPath.isEmpty())
            return Guard::Refuse;
        m_keptAside.append(KeptAside {record.xmlPath, found->objectsRead, found->copyPath});
    }
    return Guard::Write;
}

QList<DatasetSession::KeptAside> DatasetSession::takeKeptAside()
{
    return std::exchange(m_keptAside, {});
}

bool DatasetSession::writeFile(int index)
{
    if (!isValidIndex(index))
        return false;
    ImageAnnotations &record = m_records[index];
    // A namesake of an earlier image has no file of its own to write.
    if (record.xmlPath.isEmpty())
        return false;
    const Guard guard = guardFile(record);
    if (guard == Guard::Skip) {
        record.dirty = false;
        return true;
    }
    ImageInfo::takeSizeFromHeader(record);
    const bool written
        = guard == Guard::Write && VocXml::save(record, lastPathComponent(m_imagesFolder));
    if (written) {
        m_damaged.remove(record.xmlPath);
        m_whole.insert(record.xmlPath);
    }
    record.dirty = !written;
    return written;
}

bool DatasetSession::removeFile(int index)
{
    if (!isValidIndex(index))
        return false;
    ImageAnnotations &record = m_records[index];
    if (record.xmlPath.isEmpty() || !QFileInfo::exists(record.xmlPath)) {
        m_damaged.remove(record.xmlPath);
        record.dirty = false;
        return true;
    }
    const Guard guard = guardFile(record);
    if (guard == Guard::Skip) {
        record.dirty = false;
        return true;
    }
    const bool gone = guard == Guard::Write && QFile::remove(record.xmlPath);
    if (gone)
        m_damaged.remove(record.xmlPath);
    record.dirty = !gone;
    return gone;
}

bool DatasetSession::deleteImageFile(int index)
{
    if (!isValidIndex(index))
        return false;
    const QString path = m_records.at(index).imagePath;
    return QFile::remove(path) || !QFileInfo::exists(path);
}

bool DatasetSession::store(int index)
{
    if (!isValidIndex(index))
        return false;
    return m_records.at(index).boxes.isEmpty() ? removeFile(index) : writeFile(index);
}

DatasetSession::StoreReport DatasetSession::storeAllDirty()
{
    StoreReport report;
    for (int i = 0; i < m_records.size(); ++i) {
        if (!m_records.at(i).dirty)
            continue;
        report.touched.append(i);
        if (!store(i))
            report.failedPaths.append(m_records.at(i).xmlPath);
    }
    return report;
}

void DatasetSession::beginEdit(const QList<BoxAnnotation> &before)
{
    if (hasShown())
        m_history.begin(before);
}

void DatasetSession::takeShown(const QList<BoxAnnotation> &shapes)
{
    if (!hasShown())
        return;
    ImageAnnotations &record = shownRecord();
    if (record.boxes == shapes)
        return;
    record.boxes = shapes;
    record.dirty = true;
}

DatasetSession::EditResult DatasetSession::commitEdit(const QList<BoxAnnotation> &shapes)
{
    if (!hasShown())
        return {};
    m_history.settle(shapes);
    const bool changed = shownRecord().boxes != shapes;
    takeShown(shapes);
    // A record neither changed nor left dirty by a failure matches its file: a click that
    // only selects, or a step away from an image only viewed, writes nothing.
    return finishEdit(changed, shownRecord().dirty, false);
}

DatasetSession::EditResult DatasetSession::saveShown(const QList<BoxAnnotation> &shapes)
{
    if (!hasShown())
        return {};
    m_history.settle(shapes);
    const bool changed = shownRecord().boxes != shapes;
    takeShown(shapes);
    return finishEdit(changed, true, true);
}

DatasetSession::EditResult DatasetSession::finishEdit(bool changed, bool write, bool keepEmptyFile)
{
    EditResult result;
    result.changed = changed;
    result.xmlPath = shownRecord().xmlPath;
    if (!write)
        return result;
    result.attempted = true;
    result.stored = keepEmptyFile ? writeFile(m_shownIndex) : store(m_shownIndex);
    return result;
}

LabelEdits::Options DatasetSession::labelEditOptions(const LabelEdits::ProgressFn &progress)
{
    LabelEdits::Options options {m_shownIndex, lastPathComponent(m_imagesFolder), progress, {}};
    // The edits replace their files together, but by the same rules as a single save.
    options.mayReplace = [this](const ImageAnnotations &record) {
        return guardFile(record) != Guard::Refuse;
    };
    return options;
}

void DatasetSession::noteReplaced(const LabelEdits::Counts &counts)
{
    const QSet<QString> failed(counts.failedPaths.cbegin(), counts.failedPaths.cend());
    for (int index : counts.changed) {
        const QString &path = m_records.at(index).xmlPath;
        if (failed.contains(path))
            continue;
        m_damaged.remove(path);
        m_whole.insert(path);
    }
}

LabelEdits::Counts DatasetSession::renameLabel(
    const QString &from, const QString &to, const LabelEdits::ProgressFn &progress)
{
    const LabelEdits::Counts counts
        = LabelEdits::renameLabel(m_records, from, to, labelEditOptions(progress));
    noteReplaced(counts);
    return counts;
}

LabelEdits::Counts DatasetSession::removeLabel(
    const QString &name, const LabelEdits::ProgressFn &progress)
{
    const LabelEdits::Counts counts
        = LabelEdits::removeLabel(m_records, name, labelEditOptions(progress));
    noteReplaced(counts);
    return counts;
}
