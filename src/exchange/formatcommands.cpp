#include "exchange/formatcommands.h"

#include "exchange/exchangecommon.h"
#include "exchange/formatregistry.h"

#include <QTextStream>

using ExportImport::Dataset;
using ExportImport::Format;
using ExportImport::Result;

namespace FormatCommands {

namespace {

QString formatNames(const CommandLine::Invocation &call, bool exporting)
{
    return call.formats.names(exporting).join(QStringLiteral(", "));
}

// The format named by the one positional argument, or nullptr after a usage error.
const Format *chosenFormat(const CommandLine::Invocation &call, bool exporting)
{
    const QStringList args = call.parser.positionalArguments();
    if (args.size() != 1) {
        CommandLine::usageError(
            call, QStringLiteral("Give one FORMAT: %1.").arg(formatNames(call, exporting)));
        return nullptr;
    }
    const Format *format = call.formats.find(args[0]);
    if (format && (exporting ? format->exporter != nullptr : format->importer != nullptr))
        return format;
    CommandLine::usageError(call,
        QStringLiteral("Unknown format \"%1\"; one of: %2.")
            .arg(args[0], formatNames(call, exporting)));
    return nullptr;
}

// The import's own result followed by what writing its changes did: a file that could not
// be written makes the whole command fail, whatever the import itself found.
Result withStored(const Result &imported, const Result &stored)
{
    if (stored.message.isEmpty())
        return imported;
    Result result(imported.ok && stored.ok, imported.message + '\n' + stored.message,
        stored.ok ? imported.count : 0);
    result.report = imported.report;
    return result;
}

} // namespace

QList<QCommandLineOption> exportOptions()
{
    return {
        CommandLine::imagesOption(), CommandLine::annotationsOption(), CommandLine::outOption()};
}

QList<QCommandLineOption> importOptions()
{
    return {CommandLine::imagesOption(), CommandLine::annotationsOption(), CommandLine::inOption()};
}

int runExport(const CommandLine::Invocation &call)
{
    const Format *format = chosenFormat(call, true);
    if (!format)
        return CommandLine::UsageError;
    QString out;
    if (!CommandLine::requiredValue(call, QStringLiteral("out"), &out))
        return CommandLine::UsageError;
    Dataset dataset;
    int code = CommandLine::Success;
    if (!CommandLine::loadDatasetFrom(call, &dataset, &code))
        return code;
    if (const std::optional<Result> refused
        = ExportImport::datasetFileRefusal(dataset.images, dataset.annotationsFolder, out))
        return CommandLine::report(call, *refused);
    // Without a dialog an export takes the options its dialog opens with.
    return CommandLine::report(
        call, format->exporter(dataset.images, dataset.labels, out, ExportImport::ExportOptions()));
}

int runImport(const CommandLine::Invocation &call)
{
    const Format *format = chosenFormat(call, false);
    if (!format)
        return CommandLine::UsageError;
    QString in;
    if (!CommandLine::requiredValue(call, QStringLiteral("in"), &in))
        return CommandLine::UsageError;
    Dataset dataset;
    int code = CommandLine::Success;
    if (!CommandLine::loadDatasetFrom(call, &dataset, &code))
        return code;
    const Result imported = format->importer(dataset.images, dataset.labels, in);
    if (!imported.ok)
        return CommandLine::report(call, imported);
    return CommandLine::report(call, withStored(imported, ExportImport::storeDataset(dataset)));
}

} // namespace FormatCommands
