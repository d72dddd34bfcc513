#pragma once

#include "exchange/exportimport.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace ExportImport {

// The files of one export, each written whole or not at all, with the failures kept so
// that the result can name them.
//
// write() puts the bytes in a temporary file beside the target; commit() forces all of them
// to the disk with one file-system sync and only then renames each over its target, so an
// interrupted export leaves complete old or complete new files, never a cut one. One sync
// for the batch instead of one per file is what makes writing thousands of label files
// about as fast as writing them plainly. Temporary files not committed are removed.
class OutputFiles
{
public:
    OutputFiles() = default;
    OutputFiles(const OutputFiles &) = delete;
    OutputFiles &operator=(const OutputFiles &) = delete;
    ~OutputFiles();

    // False (and counted as failed) when the temporary file cannot be written. counted says
    // whether commit() includes the file in its count.
    bool write(const QString &path, const QByteArray &bytes, bool counted = true);
    // Puts every written file in place; returns how many counted files are in place.
    int commit();

    int failed() const { return m_failed; }
    // Turns result into a failure naming the unwritten files; unchanged when all were written.
    void report(Result &result) const;

private:
    struct Pending
    {
        QString temporary;
        QString target;
        bool counted;
    };
    void fail(const QString &path);

    QList<Pending> m_pending;
    int m_failed = 0;
    QString m_firstFailed;
};

} // namespace ExportImport
