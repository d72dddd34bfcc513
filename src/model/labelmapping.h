#pragma once

#include "model/labeldef.h"

#include <QHash>
#include <QList>
#include <QString>

// Which dataset label a model's class becomes. By default a class becomes the label of the
// same name, compared without regard to case; the user may map a class to another label
// (a new name adds that label) or ignore it. A class with neither a mapping nor a label of
// its name proposes nothing, so running a model never invents labels by itself.
class LabelMapping
{
public:
    // Maps className (any case) to label; an empty label ignores the class.
    void map(const QString &className, const QString &label);
    void ignore(const QString &className) { map(className, QString()); }
    // Forgets the user's choice for className.
    void reset(const QString &className);
    // The label className becomes given the dataset's labels, spelled as the dataset spells
    // it when one matches without regard to case; empty when the class is ignored or has no
    // label of its name.
    QString labelFor(const QString &className, const QList<LabelDef> &labels) const;
    // Whether the user chose for className.
    bool isMapped(const QString &className) const;

    // The choices, keyed by the class name as the user gave it.
    const QHash<QString, QString> &choices() const { return m_choices; }
    bool operator==(const LabelMapping &other) const { return m_choices == other.m_choices; }

    // Reads "class=label,class=label" ("class=" ignores); false with *error on an entry
    // without "=" or without a class name. Entries are added on top of the present ones.
    bool parse(const QString &text, QString *error);

    // The file that keeps the mapping of every model in an annotations folder; entries are
    // keyed by the model's file name, so a model keeps its mapping wherever it is stored.
    static QString fileName();
    // The mapping stored for modelFile in annotationsFolder; empty without a file or entry.
    // False (mapping empty) when the file exists but cannot be read as a whole, so that
    // saving over it does not lose the other models' mappings.
    static bool load(
        const QString &annotationsFolder, const QString &modelFile, LabelMapping *mapping);
    // Stores mapping for modelFile, keeping the other models' entries; atomic.
    static bool save(
        const QString &annotationsFolder, const QString &modelFile, const LabelMapping &mapping);

private:
    // Case-folded class name to the user's spelling and the label.
    QHash<QString, QString> m_choices;
    QHash<QString, QString> m_folded;
};
