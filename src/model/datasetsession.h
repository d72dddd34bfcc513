#pragma once

#include "model/boxannotation.h"
#include "model/imageannotations.h"
#include "model/labeledits.h"
#include "model/undohistory.h"
#include "model/vocxml.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// The dataset being edited, without any user interface: the two folders, one record per
// image in list order, which record is shown, the shown image's undo and redo history, and
// the writing and deleting of annotation files. The window decides what to show and what to
// ask; every failure comes back as a value for it to report.
class DatasetSession
{
public:
    // What a run of writes did: the records whose file was written or deleted (or tried),
    // and the files that could not be, in the order they were tried.
    struct StoreReport
    {
        QList<int> touched;
        QStringList failedPaths;
    };

    // A damaged annotation file that was copied aside before the first change to its shapes
    // was written over it: the user is to be told once where the original is.
    struct KeptAside
    {
        QString xmlPath;
        int objectsRead = 0;
        QString copyPath;
    };

    static constexpr int kHistoryDepth = UndoHistory::kDepth;

    QString imagesFolder() const { return m_imagesFolder; }
    QString annotationsFolder() const { return m_annotationsFolder; }
    void setFolders(const QString &imagesFolder, const QString &annotationsFolder);
    bool hasDataset() const { return !m_imagesFolder.isEmpty(); }

    // Lists the images folder and makes one fresh record per image file; nothing is shown
    // afterwards. Returns the file names in list order.
    QStringList rebuildRecords();
    // Takes a record out of the list; nothing is shown afterwards.
    void removeRecord(int index);

    QList<ImageAnnotations> &records() { return m_records; }
    const QList<ImageAnnotations> &records() const { return m_records; }
    bool isValidIndex(int index) const { return index >= 0 && index < m_records.size(); }

    int shownIndex() const { return m_shownIndex; }
    bool hasShown() const { return isValidIndex(m_shownIndex); }
    // The shown image's record; only while hasShown().
    ImageAnnotations &shownRecord() { return m_records[m_shownIndex]; }
    // Makes index the shown image, decoded at imageSize: its shapes are read from its file
    // unless they are in memory already, and the history starts empty. A file that does not
    // read to its end is remembered as damaged together with the shapes read from it.
    void show(int index, const QSize &imageSize);
    // Whether the record's file was found damaged and has not been replaced since.
    bool isDamaged(int index) const;
    void clearShown() { m_shownIndex = -1; }

    // Writes one record's file, even with no shapes. A success clears dirty; a failure sets
    // it, so that a later attempt has the shapes written. False on failure, and for a
    // protected file (its owner-write permission bit clear), which is never replaced.
    // A damaged file whose shapes the record still holds unchanged is not written (true):
    // that would lose the objects after the damage. Once they differ, the file is first kept
    // aside (AtomicFile::keepAside, listed by takeKeptAside()); if that fails, false.
    bool save(int index);
    // Deletes one record's file if there is one. A file left behind would bring the deleted
    // shapes back on the next load, so a failed delete keeps the record dirty and gives false.
    // A protected or damaged file is treated as by save().
    bool removeFile(int index);
    // Brings the disk in line with the record: its file written when it has shapes, deleted
    // when it has none. True when the disk holds the record's shapes.
    bool store(int index);
    // Stores every record marked dirty: the shown one with store(), the others with save().
    StoreReport storeAllDirty();

    // The damaged files kept aside since the last call, for the window to report once.
    QList<KeptAside> takeKeptAside();

    // Whether path names a file whose owner-write permission bit is clear. The bit decides,
    // not the caller's access, so that the answer is the same for every user, root included.
    static bool isProtected(const QString &path);

    // Deletes the image file of a record (the record stays). True when no file is left at
    // its path, also when there was none.
    bool deleteImageFile(int index);

    // Dataset-wide label edits: every changed file is replaced in one batch (see LabelEdits),
    // protected and damaged files treated as by save(). progress may cancel.
    LabelEdits::Counts renameLabel(
        const QString &from, const QString &to, const LabelEdits::ProgressFn &progress = {});
    LabelEdits::Counts removeLabel(
        const QString &name, const LabelEdits::ProgressFn &progress = {});

    // The shown image's history of shape lists (see UndoHistory). beginChange notes the
    // state before a change, settleChange ends it: an undo step only when the shapes differ,
    // which also forgets what could be redone. Undo and redo take the current state and give
    // the one to restore, or nothing.
    void beginChange(const QList<BoxAnnotation> &before) { m_history.begin(before); }
    void settleChange(const QList<BoxAnnotation> &current) { m_history.settle(current); }
    std::optional<QList<BoxAnnotation>> undo(const QList<BoxAnnotation> &current)
    {
        return m_history.undo(current);
    }
    std::optional<QList<BoxAnnotation>> redo(const QList<BoxAnnotation> &current)
    {
        return m_history.redo(current);
    }
    void clearHistory() { m_history.clear(); }
    int undoDepth() const { return m_history.undoDepth(); }
    int redoDepth() const { return m_history.redoDepth(); }

private:
    LabelEdits::Options labelEditOptions(const LabelEdits::ProgressFn &progress);
    // Files a label edit replaced are whole and no longer damaged.
    void noteReplaced(const LabelEdits::Counts &counts);
    enum class Guard { Write, Skip, Refuse };
    // What may happen to the file of a record about to be written or deleted; keeps a
    // damaged file aside first when the record changed.
    Guard guardFile(const ImageAnnotations &record);
    void noteRead(
        const QString &path, const QList<BoxAnnotation> &boxes, const VocXml::ReadReport &report);
    void classify(const QString &path);

    QString m_imagesFolder;
    QString m_annotationsFolder;
    QList<ImageAnnotations> m_records;
    int m_shownIndex = -1;
    UndoHistory m_history;
    // Damaged files by path, with the shapes read from them and, once copied, the copy.
    struct Damage
    {
        QList<BoxAnnotation> readBoxes;
        int objectsRead = 0;
        QString copyPath;
    };
    QHash<QString, Damage> m_damaged;
    // Files read or written whole by this session.
    QSet<QString> m_whole;
    QList<KeptAside> m_keptAside;
};
