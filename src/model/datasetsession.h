#pragma once

#include "model/batchwriter.h"
#include "model/boxannotation.h"
#include "model/datasetscan.h"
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

#include <functional>
#include <optional>
#include <utility>

class ChangeJournal;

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
    // Later images whose annotation file an earlier one keeps (DatasetScan::records) have no
    // file: store() refuses to write their shapes.
    QStringList rebuildRecords();
    // What listing a dataset's folders gives, made without a session so that it can be made
    // on any thread and handed to the session in one step (adoptListing).
    struct Listing
    {
        QString imagesFolder;
        QString annotationsFolder;
        QStringList names;
        QList<ImageAnnotations> records;
        QList<DatasetScan::Namesake> namesakes;
        QStringList unlisted;
        // The records' annotation paths in order, made with them for the scan that follows.
        QStringList xmlPaths;
    };
    static Listing list(const QString &imagesFolder, const QString &annotationsFolder);
    // Takes listing's folders and records as rebuildRecords() would have made them; returns
    // the file names in list order.
    QStringList adoptListing(Listing listing);
    // The namesakes the last rebuildRecords() found that were not taken before for these
    // folders, for the window to name once: a reload does not name the same images again.
    QList<DatasetScan::Namesake> takeNamesakes();
    // The annotation paths the adopted listing made for the records as they are now; empty
    // when there are none or the records changed since.
    QStringList takeScanPaths();
    // The image files the last rebuildRecords() could not list (ImageFolder::
    // undecodableImageNames), for the window to name once.
    QStringList takeUnlisted() { return std::exchange(m_unlisted, {}); }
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
    // unless they are in memory already or the record is dirty (an empty dirty record is a
    // delete still to be done, whose file must not bring the shapes back), and the history
    // starts empty. A file that does not
    // read to its end is remembered as damaged together with the shapes read from it.
    void show(int index, const QSize &imageSize);
    // Whether the record's file was found damaged and has not been replaced since.
    bool isDamaged(int index) const;
    void clearShown() { m_shownIndex = -1; }

    // What an edit, a save or a step away did to the shown record's file.
    struct EditResult
    {
        // The shapes differ from what the record held before.
        bool changed = false;
        // The file was written or deleted, or that was tried.
        bool attempted = false;
        // False when the disk does not hold the record's shapes; the record stays dirty,
        // and the next commit, save or store tries again.
        bool stored = true;
        // The record's file, for the window to name when !stored.
        QString xmlPath;
        // The file had changed on disk since this session read or wrote it (another program
        // wrote it): the record was read again and the edit applied to what the file holds,
        // so the canvas must be given the record's shapes again. The history is cleared, as
        // its states no longer match the file.
        bool reloaded = false;
    };

    // One edit of the shown record. beginEdit notes the shapes before a change that may
    // still come to nothing (see UndoHistory); commitEdit takes the shapes after it: an undo
    // step only when they differ from the note, and the record brought to disk by the
    // write rule (store) whenever it changed or is still dirty from an earlier failure. The
    // window also commits what the canvas shows before it steps away from an image, so a
    // record only viewed is never written. Without a shown record nothing happens.
    void beginEdit(const QList<BoxAnnotation> &before);
    EditResult commitEdit(const QList<BoxAnnotation> &shapes);
    // The user's explicit save of the shown record: takes the shapes and writes the file
    // even with no shapes (an annotation file with no objects), the guards of store() kept.
    EditResult saveShown(const QList<BoxAnnotation> &shapes);
    // Takes the shapes into the shown record without writing; a difference marks it dirty,
    // so that the next commit, store or step away writes it.
    void takeShown(const QList<BoxAnnotation> &shapes);

    // The write rule, for any record: with shapes its file is written, with none it is
    // deleted (a file left behind would bring deleted shapes back on the next load). A
    // success clears dirty; a failure sets it, so that a later attempt brings the disk in
    // line. A protected file (its owner-write permission bit clear) is never replaced or
    // deleted: false. A damaged file whose shapes the record still holds unchanged is left
    // alone (true): writing would lose the objects after the damage. Once they differ, the
    // file is first kept aside (AtomicFile::keepAside, listed by takeKeptAside()); if that
    // fails, false. An image never shown is written with the size its header gives.
    bool store(int index);
    // Gives the record at index the status and writes its file at once (store()'s rule);
    // a record never shown is read first. Returns whether the file is in line.
    bool setReview(int index, ReviewStatus status);
    // Stores every record marked dirty.
    StoreReport storeAllDirty();

    // What storeBatch did.
    struct BatchReport
    {
        // Records whose file now holds their shapes (written, deleted, or left alone by the
        // damaged-file guard), in the order given.
        QList<int> stored;
        QStringList failedPaths;
        // Stopped through the progress function; the records not reached keep their change
        // in memory and stay dirty.
        bool cancelled = false;
        // Set when the journal could not keep the earlier bytes: then nothing was written.
        QString journalError;
        // The files replaced or deleted, for the journal's caller to tell apart.
        QStringList changedPaths;
    };
    struct BatchOptions
    {
        // Keeps the earlier bytes of every file about to change, durably, before any does.
        ChangeJournal *journal = nullptr;
        // Further files the caller changes itself right after (the label file), kept too.
        QStringList alsoKeep;
        BatchWriter::ProgressFn progress;
    };
    // The write rule of store() for many records at once, with the same guards (protected
    // files refused, damaged files kept aside or left alone), paid for as one batch: the
    // files and image headers are read across the cores, every new file is written beside
    // its target, and one sync of the file system makes them durable before the renames
    // (BatchWriter). The records given need not be dirty.
    BatchReport storeBatch(const QList<int> &indices, const BatchOptions &options);

    // Whether the record's file is not as this session last read or wrote it: another
    // program changed, replaced, made or deleted it. False for a file the session never
    // looked at.
    bool changedOnDisk(int index) const;
    // Records whose shapes are in memory, that hold no change of their own (not dirty) and
    // whose file changed on disk since: the shown one is read again, the others drop their
    // shapes so that the next use reads the file. Called before a command rewrites files
    // from memory, so that it never writes stale shapes over another program's. Returns
    // whether the shown record was read again.
    bool dropStale();

    // The damaged files kept aside since the last call, for the window to report once.
    QList<KeptAside> takeKeptAside();

    // Whether path names a file whose owner-write permission bit is clear. The bit decides,
    // not the caller's access, so that the answer is the same for every user, root included.
    static bool isProtected(const QString &path);

    // Deletes the image file of a record (the record stays). True when no file is left at
    // its path, also when there was none.
    bool deleteImageFile(int index);

    // Dataset-wide label edits: every changed file is replaced in one batch (see LabelEdits),
    // protected and damaged files treated as by save(). progress may cancel. They hold the
    // lock on the annotations folder (FolderLock), waiting a while for another writer to
    // finish; one that does not comes back cancelled with nothing changed.
    LabelEdits::Counts renameLabel(
        const QString &from, const QString &to, const LabelEdits::ProgressFn &progress = {});
    LabelEdits::Counts removeLabel(
        const QString &name, const LabelEdits::ProgressFn &progress = {});

    // The shown image's history of shape lists (see UndoHistory), fed by beginEdit and
    // commitEdit. Undo and redo take the current state and give the one to restore, or
    // nothing; the window commits what it restores.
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
    // Writes one record's file, even with no shapes (false on failure, dirty set).
    bool writeFile(int index);
    // Deletes one record's file if there is one (false on failure, dirty set).
    bool removeFile(int index);
    // commitEdit and saveShown: userSave writes the file even when nothing changed.
    EditResult applyEdit(const QList<BoxAnnotation> &shapes, bool userSave);
    EditResult finishEdit(bool changed, bool write, bool keepEmptyFile);
    LabelEdits::Options labelEditOptions(const LabelEdits::ProgressFn &progress);
    // Runs a dataset-wide label edit under the lock on the annotations folder, from shapes
    // brought in step with the files first.
    LabelEdits::Counts editLabels(const std::function<LabelEdits::Counts()> &edit);
    // Files a label edit replaced are whole and no longer damaged.
    void noteReplaced(const LabelEdits::Counts &counts);
    enum class Guard { Write, Skip, Refuse };
    // What may happen to the file of a record about to be written or deleted; keeps a
    // damaged file aside first when the record changed.
    Guard guardFile(const ImageAnnotations &record);
    void noteRead(
        const QString &path, const QList<BoxAnnotation> &boxes, const VocXml::ReadReport &report);
    void classify(const QString &path);
    // Reads the shown record's file again when it changed on disk and gives the shapes the
    // user's edit (from the record's shapes to shapes) applied to what the file holds.
    QList<BoxAnnotation> onDiskWithEdit(const QList<BoxAnnotation> &shapes, bool *reloaded);
    void readShownAgain();
    // What the file at path is now: its identity, size and time of change.
    struct Stamp
    {
        bool exists = false;
        bool regular = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 changedNs = 0;
        friend bool operator==(const Stamp &a, const Stamp &b)
        {
            return a.exists == b.exists && a.device == b.device && a.inode == b.inode
                && a.size == b.size && a.changedNs == b.changedNs;
        }
    };
    static Stamp stampOf(const QString &path);
    void noteStamp(const QString &path) { m_stamps.insert(path, stampOf(path)); }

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
    QList<DatasetScan::Namesake> m_namesakes;
    QSet<QString> m_namedNamesakes;
    QStringList m_unlisted;
    QStringList m_scanPaths;
    // Files read or written whole by this session.
    QSet<QString> m_whole;
    QList<KeptAside> m_keptAside;
    // Each file as this session last read or wrote it.
    QHash<QString, Stamp> m_stamps;
};
