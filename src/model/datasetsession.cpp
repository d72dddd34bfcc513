#include "model/datasetsession.h"

#include "model/imagefolder.h"
#include "model/imageinfo.h"
#include "model/vocxml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

QString withTrailingSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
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
    const QString imageDir = withTrailingSlash(QDir(m_imagesFolder).absolutePath());
    m_records.reserve(names.size());
    for (const QString &name : names) {
        ImageAnnotations record;
        record.imagePath = imageDir + name;
        record.xmlPath = ImageFolder::annotationPathFor(m_annotationsFolder, name);
        m_records.append(record);
    }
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
    // the damage, which the next change writes back whole.
    if (record.boxes.isEmpty())
        VocXml::load(record);
    m_shownIndex = index;
}

bool DatasetSession::save(int index)
{
    if (!isValidIndex(index))
        return false;
    ImageAnnotations &record = m_records[index];
    takeSizeFromImageHeader(record);
    const bool written = VocXml::save(record, lastPathComponent(m_imagesFolder));
    record.dirty = !written;
    return written;
}

bool DatasetSession::removeFile(int index)
{
    if (!isValidIndex(index))
        return false;
    ImageAnnotations &record = m_records[index];
    const bool gone = !QFileInfo::exists(record.xmlPath) || QFile::remove(record.xmlPath);
    record.dirty = !gone;
    return gone;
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
