/*
 * Pairs records with scanner entries by walking two indexes forward: m_position over the records
 * and m_cursor over the scanner's paths, which runs ahead once records have been removed. After
 * start(), the caller can ask nextSliceReady() and then call takeSlice() until the scan is no
 * longer active.
 */
#include "model/scanmerge.h"

#include "model/annotationscanner.h"
#include "model/datasetscan.h"

#include <algorithm>
#include <utility>

void ScanMerge::start(AnnotationScanner &scanner, const QList<ImageAnnotations> &records)
{
    start(scanner, DatasetScan::xmlPaths(records));
}

void ScanMerge::start(AnnotationScanner &scanner, const QStringList &xmlPaths)
{
    m_scanner = &scanner;
    m_touched.clear();
    m_position = 0;
    m_cursor = 0;
    m_active = true;
    scanner.start(xmlPaths);
}

void ScanMerge::stop(std::function<void()> afterFree)
{
    // The scanner pointer outlives the scan, so cancel() is also called when no scan is active.
    // Without a scanner, afterFree runs at once in the caller's thread.
    if (m_scanner)
        m_scanner->cancel(std::move(afterFree));
    else if (afterFree)
        afterFree();
    m_active = false;
    m_touched.clear();
}

void ScanMerge::reset()
{
    stop();
    m_position = 0;
    m_cursor = 0;
}

void ScanMerge::touch(const QString &xmlPath)
{
    if (m_active)
        m_touched.insert(xmlPath);
}

void ScanMerge::recordRemoved(int index)
{
    // With position 16, removing record 3 makes it 15, so the same record stays next; removing
    // record 16 changes nothing. The cursor stays, as the scanner still lists the removed path.
    if (m_position > index)
        --m_position;
}

bool ScanMerge::nextSliceReady(const QList<ImageAnnotations> &records) const
{
    if (!m_active)
        return false;
    const int end = std::min(m_position + kSliceSize, int(records.size()));
    // A copy, so that asking does not move the merge forward.
    int cursor = m_cursor;
    for (int i = m_position; i < end; ++i) {
        const int j = m_scanner->find(records.at(i).xmlPath, cursor);
        if (j < 0)
            continue;
        if (!m_scanner->isReady(j))
            return false;
        cursor = j + 1;
    }
    return true;
}

QList<ScanMerge::Row> ScanMerge::takeSlice(const QList<ImageAnnotations> &records)
{
    QList<Row> rows;
    if (!m_active)
        return rows;
    const int end = std::min(m_position + kSliceSize, int(records.size()));
    for (int i = m_position; i < end; ++i) {
        const QString &xmlPath = records.at(i).xmlPath;
        const int j = m_scanner->find(xmlPath, m_cursor);
        const bool useRead = j >= 0 && m_scanner->isReady(j) && !m_touched.contains(xmlPath);
        const AnnotationScanner::Entry entry
            = useRead ? m_scanner->entryAt(j) : AnnotationScanner::read(xmlPath);
        if (j >= 0)
            m_cursor = j + 1;
        if (entry.exists)
            rows.append(Row {i, entry.labels, entry.review});
    }
    m_position = end;
    if (end >= records.size())
        stop(std::exchange(m_afterEnd, {}));
    return rows;
}
