#pragma once

#include <QString>

// An advisory lock on a folder that several programs write to (the annotations folder): the
// window and every command-line run take it around a run of writes, so that two writers
// never read, change and write the same files at once and silently undo each other. The
// lock lives on a hidden file in the folder and is given back by the system when the
// holder ends, even when it crashes, so a stale lock never blocks anyone.
//
// Locks taken through two objects conflict also within one process.
class FolderLock
{
public:
    explicit FolderLock(const QString &folder) : m_folder(folder) { }
    ~FolderLock() { unlock(); }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // The hidden file the lock is taken on.
    static QString fileName();

    // Takes the lock, trying again for up to waitMs while another holder has it. False with
    // *error saying who to wait for when it could not be had in time. A folder where the
    // lock file cannot be made (missing, read-only) is not locked, and true is returned: a
    // writer there fails on its own files anyway, with the message that belongs to them.
    bool lock(int waitMs, QString *error);
    void unlock();
    bool isLocked() const { return m_fd >= 0; }

private:
    QString m_folder;
    int m_fd = -1;
};
