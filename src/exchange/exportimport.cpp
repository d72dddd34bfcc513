/*
 * Turns the item-by-item record of an export or import into the text and verdict shown to the
 * user. A Report gathers the losses, message() words them, and a Result copies ok and message from
 * it, so both go stale when report changes until refresh() runs.
 */
#include "exchange/exportimport.h"

namespace ExportImport {

QString Report::message() const
{
    QString text = summary;
    // Both values go into one arg() call, so a %1 or %2 inside a file path is not taken for a
    // placeholder. The paragraphs below append their paths after formatting instead.
    if (unwritten.any())
        text += QStringLiteral("\n\nCould not write %1 file(s), the first:\n%2")
                    .arg(QString::number(unwritten.count), unwritten.first);
    if (clashes.any()) {
        text += QStringLiteral("\n\nNot written, as another image's label file has the same "
                               "name");
        if (clashes.count > 1)
            text += QStringLiteral(" (%1 images), the first").arg(clashes.count);
        text += QStringLiteral(":\n") + clashes.first;
    }
    if (damaged.any())
        text += QStringLiteral("\n\n%1 annotation file(s) could not be read whole; their "
                               "shapes after the damage are missing. The first: ")
                    .arg(damaged.count)
            + damaged.first;
    if (!classListClashes.isEmpty())
        text += QStringLiteral("\n\nNot written, as its label file would replace "
                               "classes.txt:\n")
            + classListClashes.join(QLatin1Char('\n'));
    return text;
}

Result Result::fromReport(const Report &report, int count)
{
    Result result(report.complete(), report.message(), count);
    result.report = report;
    return result;
}

void Result::refresh()
{
    // A result made without a report (a plain failure, a tool's result) keeps its text as
    // the summary the items are appended to.
    if (report.summary.isEmpty())
        report.summary = message;
    // ok is lowered here but never raised, so a plain failure stays one even with a complete
    // report. The text is rebuilt from summary, so a second refresh() repeats no paragraph.
    if (!report.complete())
        ok = false;
    message = report.message();
}

} // namespace ExportImport
