#pragma once

#include <QFileDevice>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QByteArray;
class QFile;
class QFileInfo;

// Replaces or deletes many files so that each one is either wholly new or as it was, and pays
// for durability once instead of once per file: add() writes every new content to a
// temporary file of its own (".vmk-XXXXXX.tmp" in the target's folder), or, for a target that
// does not exist yet, to the target itself when asked to (NewFiles::InPlace); commit() forces
// them all to the disk together, then renames each temporary over its target and syncs the
// folders.
// Neither a failure nor a stop ever leaves a target cut short. Every file-system step goes
// through FileOps, as AtomicFile's do. Single-threaded; not copyable.
class BatchWriter
{
public:
    // Called during commit() with the operations done and their total; returning false
    // stops before the next one.
    using ProgressFn = std::function<bool(int done, int total)>;

    // What happens to a symbolic link at a target. Follow gives the file it names the new
    // content (an annotation file linked from elsewhere stays linked); Replace puts a plain
    // file in the link's place, so that writing into a chosen folder never writes outside it.
    enum class Links { Follow, Replace };

    // Where the content of a target that does not exist yet goes. Temporary gives it a
    // temporary file renamed in commit(), as every replacement has. InPlace creates it under
    // its own name at once (exclusively: nothing that appears there meanwhile is written
    // over), which saves a name and a rename per file for outputs into new folders. Such a
    // file is removed again by every failure, stop and abort that leaves the targets as they
    // were; only a crash before commit() can leave one, and no earlier file is lost with it.
    enum class NewFiles { Temporary, InPlace };

    explicit BatchWriter(Links links = Links::Follow, NewFiles newFiles = NewFiles::Temporary)
        : m_links(links), m_newFiles(newFiles)
    { }
    // Removes the temporary files of everything not committed.
    ~BatchWriter();
    BatchWriter(const BatchWriter &) = delete;
    BatchWriter &operator=(const BatchWriter &) = delete;

    // Writes bytes to a new temporary file in path's folder; nothing at path changes yet.
    // False when that fails (folder missing or not writable, path is a folder, disk full) or
    // when path is a file its owner protected (no owner-write bit), which is never replaced;
    // path is then listed in failedPaths() and takes no part in commit(). The first time a
    // folder is written to, the program's temporary files a killed run left there are removed
    // (AtomicFile::removeStaleTemporaries).
    bool add(const QString &path, const QByteArray &bytes);
    // The same for the bytes of pieces one after another, so that a large file made in parts
    // is never joined in memory first.
    bool add(const QString &path, const QList<QByteArray> &pieces);
    // Copies source into a new temporary file for path in the same way, piece by piece so
    // that a large image is never held whole; the copy gets source's permissions. False
    // (path listed as failed) also when source cannot be read to its end. The copy gets
    // source's permissions with the owner's write bit added, so that a later run may replace
    // it; a protected file at path is refused as add() refuses it.
    bool addCopy(const QString &source, const QString &path);
    // Deletes path in commit(), in order with the replacements; a missing file counts as
    // deleted.
    void remove(const QString &path);

    // Makes every temporary file durable, then replaces or deletes the targets in the order
    // they were given and syncs their folders. A target whose new bytes could not be made
    // durable, or that cannot be replaced or deleted, is left as it was and listed in
    // failedPaths(). Stopping through progress leaves the targets not reached as they were.
    // Returns true when every operation given was done.
    bool commit(const ProgressFn &progress = ProgressFn());
    // The same, all or nothing: when any add() failed or any new content cannot be made
    // durable, no target changes at all. Otherwise each existing target is first kept under a
    // second name (a hard link), so that when a replacement or deletion fails part way every
    // target done so far is put back as it was. Returns true when every operation was done;
    // on false donePaths() is empty and failedPaths() names what failed. On a file system
    // without hard links a target already replaced cannot be put back.
    bool commitWhole();
    // Removes the temporary files of everything not committed; no target changes.
    void abort();

    // Targets replaced or deleted by commit(), and targets that failed (in add() or
    // commit()), in the order they were given.
    const QStringList &donePaths() const { return m_done; }
    const QStringList &failedPaths() const { return m_failed; }
    int failedCount() const { return int(m_failed.size()); }
    // The first target that failed; empty when none did.
    QString firstFailed() const { return m_failed.value(0); }
    // Whether the last commit() was stopped through its progress function.
    bool wasStopped() const { return m_stopped; }

private:
    struct Entry
    {
        // As given, and the file it names once a symbolic link is followed.
        QString path;
        QString target;
        // Empty for a deletion and for a file created in place.
        QString temporary;
        // The new content is already at target, which did not exist before (NewFiles::InPlace).
        bool created = false;
    };

    // Where the new content of the path info looks at goes, or empty when it cannot go
    // anywhere (a folder).
    QString resolveTarget(const QFileInfo &info) const;
    // Adds path (info looks at it) with a temporary file that fill writes, given permissions
    // when there are any.
    bool addWith(const QString &path, const QFileInfo &info,
        std::optional<QFileDevice::Permissions> permissions,
        const std::function<bool(QFile &)> &fill);
    // With NewFiles::InPlace, writes path in place with fill when nothing is there, and gives
    // whether that worked; nullopt when something is there (or the writer makes no file in
    // place), so that the usual way is taken.
    std::optional<bool> addInPlace(const QString &path,
        std::optional<QFileDevice::Permissions> permissions,
        const std::function<bool(QFile &)> &fill);
    // Forces the temporary files to the disk; those that fail are dropped from m_entries.
    void makeDurable();
    bool apply(const Entry &entry);
    // Removes what add() left of entry: its temporary file, or the file it created.
    static void discard(const Entry &entry);
    // Whether the file at info (a link in Replace mode being no file of its own) lacks the
    // owner's write bit: the user protected it.
    bool isProtected(const QFileInfo &info) const;
    void watchFolder(const QString &folder);
    void closeFolders(bool sync);

    QList<Entry> m_entries;
    // An open descriptor per folder written to (-1 when it could not be opened), opened
    // before the first write there so that a sync reports every write error since.
    QHash<QString, int> m_folders;
    QStringList m_done;
    QStringList m_failed;
    Links m_links;
    NewFiles m_newFiles;
    bool m_stopped = false;
};
