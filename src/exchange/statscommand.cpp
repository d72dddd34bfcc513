/*
 * Checks the command's arguments, has the statistics collected once for both folders, and prints
 * them to the output stream as text or as JSON. Wrong usage and a folder that does not exist end
 * with different exit codes, both before any statistics are collected.
 */
#include "exchange/statscommand.h"

#include "exchange/datasetstats.h"

#include <QDir>
#include <QTextStream>

namespace StatsCommand {

QList<QCommandLineOption> options()
{
    return {CommandLine::imagesOption(), CommandLine::annotationsOption(),
        {QStringLiteral("json"), QStringLiteral("Prints one JSON object instead of the report.")}};
}

int run(const CommandLine::Invocation &call)
{
    QString images;
    QString annotations;
    if (!CommandLine::requiredValue(call, QStringLiteral("images"), &images)
        || !CommandLine::requiredValue(call, QStringLiteral("annotations"), &annotations))
        return CommandLine::UsageError;
    // mid(1) leaves out the first positional argument, the subcommand's own name, and gives an
    // empty list when there is none. "stats extra" leaves one entry and is a usage error.
    if (!call.parser.positionalArguments().mid(1).isEmpty())
        return CommandLine::usageError(call, QStringLiteral("stats takes no further arguments."));
    // Without its annotations folder every image would be reported empty, which says nothing
    // true about the dataset.
    for (const QString &folder : {images, annotations}) {
        if (!QDir(folder).exists()) {
            call.err << (folder == images ? "Images" : "Annotations") << " folder not found:\n"
                     << folder << '\n';
            return CommandLine::Failure;
        }
    }
    const DatasetStats::DatasetStatistics stats = DatasetStats::collect(images, annotations);
    if (call.parser.isSet(QStringLiteral("json")))
        call.out << DatasetStats::jsonReport(stats);
    else
        call.out << DatasetStats::textReport(stats);
    return CommandLine::Success;
}

} // namespace StatsCommand
