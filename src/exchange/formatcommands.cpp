#include "exchange/formatcommands.h"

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

QCommandLineOption taskOption()
{
    return {QStringLiteral("task"),
        QStringLiteral("ultralytics: the task, detect, segment, obb or pose."),
        QStringLiteral("TASK")};
}

const QStringList &trainingOptionNames()
{
    static const QStringList names {QStringLiteral("task"), QStringLiteral("val-percent"),
        QStringLiteral("seed"), QStringLiteral("copy"), QStringLiteral("replace")};
    return names;
}

// The --task value, or false after a usage error.
bool chosenTask(const CommandLine::Invocation &call, ExportImport::UltralyticsTask *task)
{
    const QString name = call.parser.value(QStringLiteral("task"));
    if (ExportImport::ultralyticsTaskFromName(name, task))
        return true;
    CommandLine::usageError(
        call, QStringLiteral("Unknown task \"%1\"; one of: detect, segment, obb, pose.").arg(name));
    return false;
}

// The training options of the command line, or nullopt after a usage error. Only a format
// that writes training datasets takes them.
std::optional<ExportImport::TrainingOptions> trainingOptions(
    const CommandLine::Invocation &call, const Format &format)
{
    if (format.exportOptions != ExportImport::OptionsKind::TrainingDataset) {
        for (const QString &name : trainingOptionNames()) {
            if (call.parser.isSet(name)) {
                CommandLine::usageError(
                    call, QStringLiteral("--%1 is only for the ultralytics format.").arg(name));
                return std::nullopt;
            }
        }
        return ExportImport::TrainingOptions();
    }
    ExportImport::TrainingOptions options;
    QString task;
    if (!CommandLine::requiredValue(call, QStringLiteral("task"), &task)
        || !chosenTask(call, &options.task))
        return std::nullopt;
    if (call.parser.isSet(QStringLiteral("val-percent"))) {
        bool ok = false;
        options.valPercent = call.parser.value(QStringLiteral("val-percent")).toInt(&ok);
        if (!ok || options.valPercent < 0 || options.valPercent > 100) {
            CommandLine::usageError(call, QStringLiteral("--val-percent takes 0 to 100."));
            return std::nullopt;
        }
    }
    if (call.parser.isSet(QStringLiteral("seed"))) {
        bool ok = false;
        options.seed = call.parser.value(QStringLiteral("seed")).toUInt(&ok);
        if (!ok) {
            CommandLine::usageError(call, QStringLiteral("--seed takes 0 to 4294967295."));
            return std::nullopt;
        }
    }
    options.copy = call.parser.isSet(QStringLiteral("copy"));
    options.replace = call.parser.isSet(QStringLiteral("replace"));
    return options;
}

} // namespace

QList<QCommandLineOption> exportOptions()
{
    return {CommandLine::imagesOption(), CommandLine::annotationsOption(), CommandLine::outOption(),
        taskOption(),
        {QStringLiteral("val-percent"),
            QStringLiteral("ultralytics: the share of images for val (default 20)."),
            QStringLiteral("N")},
        {QStringLiteral("seed"),
            QStringLiteral("ultralytics: repeats the split of the run that printed N."),
            QStringLiteral("N")},
        {QStringLiteral("copy"), QStringLiteral("ultralytics: copy images instead of linking.")},
        {QStringLiteral("replace"),
            QStringLiteral("ultralytics: replace a non-empty output folder whole.")}};
}

QList<QCommandLineOption> importOptions()
{
    return {CommandLine::imagesOption(), CommandLine::annotationsOption(), CommandLine::inOption(),
        taskOption()};
}

int runExport(const CommandLine::Invocation &call)
{
    const Format *format = chosenFormat(call, true);
    if (!format)
        return CommandLine::UsageError;
    QString out;
    if (!CommandLine::requiredValue(call, QStringLiteral("out"), &out))
        return CommandLine::UsageError;
    ExportImport::ExportOptions options;
    options.training = trainingOptions(call, *format);
    if (!options.training)
        return CommandLine::UsageError;
    Dataset dataset;
    int code = CommandLine::Success;
    if (!CommandLine::loadDatasetFrom(call, &dataset, &code))
        return code;
    // Without a dialog an export takes the options its dialog opens with.
    return CommandLine::report(
        call, format->exporter(dataset.images, dataset.labels, out, options));
}

int runImport(const CommandLine::Invocation &call)
{
    const Format *format = chosenFormat(call, false);
    if (!format)
        return CommandLine::UsageError;
    QString in;
    if (!CommandLine::requiredValue(call, QStringLiteral("in"), &in))
        return CommandLine::UsageError;
    ExportImport::UltralyticsTask task = ExportImport::UltralyticsTask::Detect;
    const bool taskGiven = call.parser.isSet(QStringLiteral("task"));
    if (taskGiven && !format->taskImporter)
        return CommandLine::usageError(
            call, QStringLiteral("--task is only for the ultralytics format."));
    if (taskGiven && !chosenTask(call, &task))
        return CommandLine::UsageError;
    Dataset dataset;
    int code = CommandLine::Success;
    if (!CommandLine::loadDatasetFrom(call, &dataset, &code))
        return code;
    const Result imported = taskGiven
        ? format->taskImporter(dataset.images, dataset.labels, in, task)
        : format->importer(dataset.images, dataset.labels, in);
    if (!imported.ok)
        return CommandLine::report(call, imported);
    return CommandLine::report(call, withStored(imported, ExportImport::storeDataset(dataset)));
}

} // namespace FormatCommands
