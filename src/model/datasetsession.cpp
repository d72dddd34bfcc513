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

void pushBounded(QList<QList<BoxAnnotation>> &stack, const QList<BoxAnnotation> &snapshot)
{
    stack.append(snapshot);
    while (stack.size() > DatasetSession::kHistoryDepth)
        stack.removeFirst();
}

// A record whose image was not shown since the load holds no size, and its file would be
// written with 0 x 0, which training tools divide by. The header gives the size without
// decoding the pixels.
void takeSizeFromImageHeader(ImageAnnotations &record)
{
    if (record.width > 0 && record.height > 0)
        return;
    const QSize size = ImageInfo::uprightSize(record.imagePath);
    if (!size.isValid())
        return;
    record.width = size.width();
    record.height = size.height();
}

QString lastPathComponent(const QString &folder)
{
    return QFileInfo(QDir::cleanPath(folder)).fileName();
}

} // namespace

void DatasetSession::setFolders(const QString &imagesFolder, const QString &annotationsFolder)
{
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
    m_records = DatasetScan::records(m_imagesFolder, m_annotationsFolder, names);
    return names;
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
    if (record.boxes.isEmpty()) {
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

bool DatasetSession::save(int index)
{
    if (!isValidIndex(index))
        return false;
    ImageAnnotations &record = m_records[index];
    const Guard guard = guardFile(record);
    if (guard == Guard::Skip) {
        record.dirty = false;
        return true;
    }
    takeSizeFromImageHeader(record);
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
    if (!QFileInfo::exists(record.xmlPath)) {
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
    return m_records.at(index).boxes.isEmpty() ? removeFile(index) : save(index);
}

DatasetSession::StoreReport DatasetSession::storeAllDirty()
{
    StoreReport report;
    for (int i = 0; i < m_records.size(); ++i) {
        if (!m_records.at(i).dirty)
            continue;
        report.touched.append(i);
        const bool stored = i == m_shownIndex ? store(i) : save(i);
        if (!stored)
            report.failedPaths.append(m_records.at(i).xmlPath);
    }
    return report;
}

LabelEdits::StoreFn DatasetSession::storeInto(StoreReport *report)
{
    return [this, report](int index) {
        const bool stored = store(index);
        if (report) {
            report->touched.append(index);
            if (!stored)
                report->failedPaths.append(m_records.at(index).xmlPath);
        }
        return stored;
    };
}

LabelEdits::Counts DatasetSession::renameLabel(
    const QString &from, const QString &to, StoreReport *report)
{
    return LabelEdits::renameLabel(m_records, from, to, m_shownIndex, storeInto(report));
}

LabelEdits::Counts DatasetSession::removeLabel(const QString &name, StoreReport *report)
{
    return LabelEdits::removeLabel(m_records, name, m_shownIndex, storeInto(report));
}

void DatasetSession::pushUndo(const QList<BoxAnnotation> &current)
{
    pushBounded(m_undoStack, current);
    m_redoStack.clear();
}

std::optional<QList<BoxAnnotation>> DatasetSession::undo(const QList<BoxAnnotation> &current)
{
    if (m_undoStack.isEmpty())
        return std::nullopt;
    pushBounded(m_redoStack, current);
    return m_undoStack.takeLast();
}

std::optional<QList<BoxAnnotation>> DatasetSession::redo(const QList<BoxAnnotation> &current)
{
    if (m_redoStack.isEmpty())
        return std::nullopt;
    pushBounded(m_undoStack, current);
    return m_redoStack.takeLast();
}

void DatasetSession::clearHistory()
{
    m_undoStack.clear();
    m_redoStack.clear();
}
