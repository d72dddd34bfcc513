#pragma once

#include "exchange/toolfiles.h"

#include <QMap>
#include <QString>
#include <QStringList>

// The interchange formats and dataset tools: free functions without any user interface.
// Each format declares its functions in its own header; they all return a Result.
namespace ExportImport {

// What one export or import did, item by item. The window, the command line and the tests
// read the items; the text the user sees is made from them (message()), so that every
// format words the same outcome the same way.
struct Report
{
    // The command's own first paragraph ("Exported 3 CSV row(s) to:\n..."); it names what
    // was done, whatever went wrong besides.
    QString summary;
    // Output files put in place.
    int written = 0;
    // Output files that could not be written (folder missing or read-only, a folder where
    // the file belongs, disk full).
    ToolFiles::Failures unwritten;
    // Images left out because an earlier image's file has the same name.
    ToolFiles::Failures clashes;
    // Images left out because their label file would replace the class list beside it.
    QStringList classListClashes;
    // Annotation files read only up to a fault: the shapes after it are missing.
    ToolFiles::Failures damaged;
    // Shapes a format could not express, counted by the reason; they do not make the
    // command fail, as the format simply has no place for them.
    QMap<QString, int> shapesLeftOut;

    // Whether nothing was lost: no file unwritten, no image left out, no input damaged.
    bool complete() const
    {
        return !unwritten.any() && !clashes.any() && classListClashes.isEmpty() && !damaged.any();
    }
    // The summary followed by one paragraph per kind of loss, in a fixed order.
    QString message() const;
};

// What one export or import did. message is shown to the user as it is; count means what
// the function that returns it says. A format fills report and takes ok and message from
// it (fromReport); the dataset tools still give ok and message directly.
struct Result
{
    Result() = default;
    Result(bool ok, const QString &message, int count) : ok(ok), message(message), count(count) { }

    // ok when the report is complete, the message made from it.
    static Result fromReport(const Report &report, int count);
    // Takes ok and message from report again after an item was added to it.
    void refresh();

    bool ok = false;
    QString message;
    int count = 0;
    Report report;
};

} // namespace ExportImport
