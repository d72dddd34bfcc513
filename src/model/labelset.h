#pragma once

#include "model/labelconfig.h"
#include "model/labeldef.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// The dataset's label list and the rules that keep it true: every name is held once, a
// label's position is its class number in exports (new labels are appended, nothing is
// renumbered behind the user's back), and the label file is written over only when that
// loses nothing. It shows nothing; the window shows what the results say.
class LabelSet
{
public:
    // The one rule for what a label may hold, applied wherever a name enters: the name
    // trimmed of surrounding white space; empty (refused) when nothing is left, when it holds
    // a control character or a line or paragraph break, or when it is longer than
    // FileLimits::kMaxLabelLength.
    static QString normalizedName(const QString &name);
    // The label of a dataset that has none: "object".
    static QString defaultName();

    // Before any dataset: the default label alone, and no file.
    LabelSet();

    const QList<LabelDef> &list() const { return m_labels; }
    QStringList names() const;
    int size() const { return int(m_labels.size()); }
    bool isEmpty() const { return m_labels.isEmpty(); }
    // The label's position (its class number), -1 when the exact name is not listed.
    int indexOf(const QString &name) const { return m_index.value(name, -1); }
    bool contains(const QString &name) const { return m_index.contains(name); }
    // The colour of name, fallbackLabelColor() for a name not listed.
    QColor colorFor(const QString &name) const;
    QMap<QString, QColor> colors() const;
    // The keypoint template of the label name: empty for a name not listed or without one.
    QStringList keypointTemplate(const QString &name) const;
    // The labels whose shapes are all locked.
    QSet<QString> lockedNames() const;
    // Locks or unlocks the label name; false when it is not listed or already so.
    bool setLocked(const QString &name, bool locked);

    // --- the label file ---
    // What load() found in the dataset's label file.
    struct LoadResult
    {
        LabelConfig::FileStatus status = LabelConfig::FileStatus::Missing;
        int read = 0;
    };
    // Replaces the list with the label file of annotationsFolder (labels of earlier datasets
    // never carry over). With no label in it, the default label stands in until names are
    // found (mergeFound) or the list is saved. A damaged file is remembered so that save() keeps it
    // aside first.
    LoadResult load(const QString &annotationsFolder);
    QString filePath() const { return m_path; }
    // True while a damaged label file has not been kept aside yet.
    bool isDamaged() const { return !m_damaged.isEmpty(); }

    struct SaveResult
    {
        bool written = false;
        // The copy of a damaged file made before writing over it: the caller tells the user
        // once. Empty when no copy was made.
        QString keptAside;
    };
    // Writes the list to the label file atomically. Without a file (no dataset) nothing is
    // written. A damaged file is written over only once a copy of it exists; when the copy
    // cannot be made, nothing is written and the next save tries again.
    SaveResult save();

    // --- growing and editing the list ---
    // Appends the names not listed yet, in order, each normalized and with the palette colour
    // of its position; refused names are skipped. Linear in the sizes. Returns the number
    // added.
    int add(const QStringList &names);
    // The same for labels that bring their colour (an import's own palette).
    int add(const QList<LabelDef> &labels);
    // add() for names found in the dataset's annotation files. The default label that only
    // stood in for an empty list gives way to the first names found.
    int mergeFound(const QStringList &names);
    // Whether the list is the default label alone, put in only because the dataset had none.
    bool defaultStandsIn() const { return m_standIn; }
    // A shape now carries the stand-in default label: it stays when names are found.
    void keepDefault() { m_standIn = false; }
    // add() for the label names of the annotation files (*.xml) of folder.
    int mergeFromAnnotations(const QString &folder);
    // Takes the label editor's list: names normalized, refused ones dropped, the first of a
    // name kept; the default label when nothing is left.
    void replace(const QList<LabelDef> &labels);
    // After a dataset-wide rename of from to to. Complete, the label takes the new name in
    // its place (into an existing name, the one earlier in the list stays); stopped half-way
    // (partial), both names are in use and the new one is appended with from's colour.
    void renamed(const QString &from, const QString &to, bool partial);
    // After a dataset-wide removal: a complete one drops the label, a partial one keeps it
    // (shapes still carry it). The default label when nothing is left.
    void removed(const QString &name, bool partial);

private:
    void rebuildIndex();
    bool append(const QString &name, const QColor &color, const QStringList &keypoints = {},
        qint64 categoryId = 0, bool locked = false);
    void ensureNotEmpty();

    QList<LabelDef> m_labels;
    QHash<QString, int> m_index;
    QString m_path;
    // The label file last read when it was damaged, until it has been kept aside.
    QString m_damaged;
    // The default label was put in only because the list was empty.
    bool m_standIn = false;
};
