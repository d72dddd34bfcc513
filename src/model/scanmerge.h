#pragma once

#include "model/imageannotations.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class AnnotationScanner;

// Brings the entries of a background scan of the annotation files (AnnotationScanner) to the
// records, in list order and a slice of images at a time, so that the window only has to
// mark their rows. The records are the scanner's paths with some removed, in the same order,
// so the entry of a record is the next one with its path.
//
// A file the window wrote or deleted while the scan ran is read again when its slice is
// merged (touch): the scanner's read of it may be older than the window's change.
class ScanMerge
{
public:
    // Images per slice: the unit in which rows are marked and progress is counted.
    static constexpr int kSliceSize = 8;

    // What the scan found for a record that has an annotation file.
    struct Row
    {
        int index = -1;
        // Label names in file order.
        QStringList labels;
        ReviewStatus review = ReviewStatus::ToDo;
    };

    // Starts scanner on the records' files. The scanner is not owned; it must outlive the
    // scan (stop() or the last slice).
    void start(AnnotationScanner &scanner, const QList<ImageAnnotations> &records);
    // The same with the records' annotation paths made already, in order.
    void start(AnnotationScanner &scanner, const QStringList &xmlPaths);
    // Abandons the scan; position() stays where it was.
    // afterFree as for AnnotationScanner::cancel().
    void stop(std::function<void()> afterFree = {});
    // Work for a worker once the scan started next has run to its end and freed its entries.
    void setAfterEnd(std::function<void()> afterEnd) { m_afterEnd = std::move(afterEnd); }
    // Abandons the scan and goes back to the first record.
    void reset();
    // True from start() until the last slice was taken or the scan stopped.
    bool isActive() const { return m_active; }
    // The index of the first record not merged yet.
    int position() const { return m_position; }

    // Notes that the window wrote or deleted xmlPath; nothing when no scan runs.
    void touch(const QString &xmlPath);
    // The record at index was taken out of the list the scan follows.
    void recordRemoved(int index);

    // Whether every entry of the next slice has been read by the workers.
    bool nextSliceReady(const QList<ImageAnnotations> &records) const;
    // Merges the next slice, reading here what the workers have not read yet, and gives the
    // rows of the records with a file. The last slice ends the scan.
    QList<Row> takeSlice(const QList<ImageAnnotations> &records);

private:
    AnnotationScanner *m_scanner = nullptr;
    bool m_active = false;
    int m_position = 0;
    // The scanner's index of the next entry to merge.
    int m_cursor = 0;
    QSet<QString> m_touched;
    std::function<void()> m_afterEnd;
};
