#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Keeps what a dataset-wide run changes as it was before, so the run can be undone byte for
// byte: the earlier bytes of each file the run replaces or deletes, and the names of the
// files it creates. Everything lives in a hidden folder of the base folder until the next
// run begins. No user interface.
//
// The record of a file is on the disk before the file changes (keep() writes the copies
// and the list durably and returns only then), so a run killed halfway is still undone
// whole; a file kept but then left unchanged is simply written back as it already is.
//
// A file is kept by a second hard link where the file system allows, and copied otherwise.
// That relies on every writer of the program replacing a file whole (a new file renamed over
// it) rather than rewriting it in place; a writer that rewrote a file in place would change
// its kept bytes with it.
class ChangeJournal
{
public:
    // base is the folder the journal belongs to (the annotations folder); name the hidden
    // folder inside it.
    ChangeJournal(const QString &base, const QString &name);

    QString folder() const;
    // Whether an earlier run left something to undo.
    bool canRevert() const;

    // Starts a new run: what the previous run kept is discarded. False (*error set) when
    // the hidden folder cannot be emptied or made.
    bool begin(QString *error);
    // Records the present state of every path not recorded yet in this run: its bytes, or
    // that it does not exist. Durable on return. False (*error names the file) when a copy
    // or the list could not be written; the files must then not be changed.
    bool keep(const QStringList &paths, QString *error);

    // Notes how the run left every file it recorded, for changedSinceRun(); called once the
    // run has written all it writes. False (*error set) when the note could not be written;
    // the run can still be undone, only without telling what changed since.
    bool noteRunEnd(QString *error);
    // The recorded files (absolute paths) that were written, made or deleted after the run
    // ended, by the program or any other: undoing the run puts them back as well, and their
    // later changes are lost with it. Empty when the run's end was never noted.
    QStringList changedSinceRun();
    // What the user is told of the files changedSinceRun() gave before a run (called run, as
    // "the import") is undone: how many, the first, and that their later changes are lost.
    static QString laterChangesText(const QStringList &changed, const QString &run);
    // Whether the run recorded the file at path; after keep(), changedSinceRun() or revert().
    bool records(const QString &path) const;

    // Puts every recorded file back: the earlier bytes written atomically, created files
    // removed; then discards the journal. Returns the number of files put back; -1 with
    // *error naming the first file that could not be, and the journal kept for a retry.
    int revert(QString *error);

private:
    QString listPath() const;
    bool writeList(QString *error) const;
    bool readList(QString *error);

    QString m_base;
    QString m_name;
    // Path relative to the base folder, to the name of its copy in the journal folder
    // (empty: the file did not exist).
    QHash<QString, QString> m_entries;
    QStringList m_order;
    // Path relative to the base folder, to how the run left it (stampOf); none before
    // noteRunEnd().
    QHash<QString, QString> m_after;
};
