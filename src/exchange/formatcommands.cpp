/*
 * Runs the export and import subcommands from a parsed command line to an exit code. Both look up
 * the format in the registry, check the options it takes and load the dataset; an export then
 * hands images and labels to the format's exporter. An import holds the annotations folder's lock
 * from before the load until the changed dataset is stored, and begins a fresh change journal
 * between importing and storing. With --revert it loads no dataset and puts files back from that
 * journal instead. Helpers that meet a usage error print it themselves, so their callers just
 * return the code.
 */
#include "exchange/formatcommands.h"

#include "exchange/dataset.h"
#include "exchange/exchangecommon.h"
#include "exchange/formatregistry.h"
#include "model/changejournal.h"
#include "model/folderlock.h"

#include <QTextStream>

#include <cmath>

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
    // Exactly one argument is accepted: none and two both end in the same message, which lists the
    // formats that work in the wanted direction.
    const QStringList args = call.parser.positionalArguments();
    if (args.size() != 1) {
        CommandLine::usageError(
            call, QStringLiteral("Give one FORMAT: %1.").arg(formatNames(call, exporting)));
        return nullptr;
    }
    const Format *format = call.formats.find(args[0]);
    // A format that lacks the wanted direction is refused like an unknown one: yolo-pose has no
    // importer, so "import yolo-pose" ends in the message below. Callers may therefore call the
    // exporter or importer without a null check.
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
    // An empty message from storing means it has nothing to add, so the import's result passes
    // through unchanged, with its own count and report.
    if (stored.message.isEmpty())
        return imported;
    // The count drops to 0 when storing failed: an import that counted 5 but could not be written
    // reports 0, with both messages one below the other.
    Result result(imported.ok && stored.ok, imported.message + '\n' + stored.message,
        stored.ok ? imported.count : 0);
    result.report = imported.report;
    return result;
}

// Shared by both subcommands: an export to ultralytics requires the task, while an import may
// leave it out and let the importer tell it from the rows.
QCommandLineOption taskOption()
{
    return {QStringLiteral("task"),
        QStringLiteral("ultralytics: the task, detect, segment, obb or pose."),
        QStringLiteral("TASK")};
}

// The options that trainingOptions() refuses for other formats. An ultralytics option added to
// exportOptions() must be named here too, or the other formats would ignore it without a word.
const QStringList &trainingOptionNames()
{
    static const QStringList names {QStringLiteral("task"), QStringLiteral("val-percent"),
        QStringLiteral("seed"), QStringLiteral("copy"), QStringLiteral("replace")};
    return names;
}

// The --task value, or false after a usage error.
bool chosenTask(const CommandLine::Invocation &call, ExportImport::UltralyticsTask *task)
{
    // Leaves the task in *task on success. Both callers make sure first that --task was given, so
    // a missing option is not reported as an unknown task.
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
        // Default options rather than nullopt, because the caller takes nullopt to mean a usage
        // error that has already been printed.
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
        // toInt clears ok for text that is not a whole number, such as "20.5" or "abc". The ends
        // of the range are allowed: 0 and 100 pass, -1 and 101 do not.
        if (!ok || options.valPercent < 0 || options.valPercent > 100) {
            CommandLine::usageError(call, QStringLiteral("--val-percent takes 0 to 100."));
            return std::nullopt;
        }
    }
    if (call.parser.isSet(QStringLiteral("seed"))) {
        bool ok = false;
        // toUInt itself enforces the range: 4294967295 is the largest 32-bit value, so 4294967296
        // and -1 both clear ok.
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

// Here --replace is about the output folder and belongs to ultralytics; the import option of the
// same name is about the shapes of the images.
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

// --keep-existing and --replace exclude each other, and without either the format's importReplaces
// decides; runImport() checks this, as the parser knows nothing of it.
QList<QCommandLineOption> importOptions()
{
    return {CommandLine::imagesOption(), CommandLine::annotationsOption(), CommandLine::inOption(),
        QCommandLineOption(QStringLiteral("min-conf"),
            QStringLiteral("Leave out boxes whose confidence is below N (default 0)."),
            QStringLiteral("N")),
        {QStringLiteral("keep-existing"),
            QStringLiteral("Keep the shapes an image has and add the imported ones (shapes "
                           "identical to one already there are not added again).")},
        {QStringLiteral("replace"),
            QStringLiteral("Replace the shapes of each image the import has shapes for.")},
        {QStringLiteral("journal"),
            QStringLiteral("Keep the files as they were before the import, so that "
                           "--revert can put them back.")},
        {QStringLiteral("revert"),
            QStringLiteral("Put back the files the last import with --journal changed into "
                           "--annotations DIR, byte for byte; no FORMAT.")},
        taskOption()};
}

int runExport(const CommandLine::Invocation &call)
{
    // The format and its options are checked before the dataset is loaded, so a mistyped command
    // ends without reading the annotations.
    const Format *format = chosenFormat(call, true);
    if (!format)
        return CommandLine::UsageError;
    QString out;
    if (!CommandLine::requiredValue(call, QStringLiteral("out"), &out))
        return CommandLine::UsageError;
    ExportImport::ExportOptions options;
    // Filled for every format, with defaults where the format takes no training options. The
    // keypoint order stays empty, which makes the pose export work out its own.
    options.training = trainingOptions(call, *format);
    if (!options.training)
        return CommandLine::UsageError;
    Dataset dataset;
    int code = CommandLine::Success;
    // An export that reads every file takes the shapes with the labels, in one read of each.
    if (!CommandLine::loadDatasetFrom(call, &dataset, &code,
            format->exportReadsShapes ? ExportImport::Shapes::Read : ExportImport::Shapes::Later))
        return code;
    // Asked before the exporter runs, as the exporter writes to out: a refusal ends the command
    // with nothing exported.
    if (const std::optional<Result> refused
        = ExportImport::datasetFileRefusal(dataset.images, dataset.annotationsFolder, out))
        return CommandLine::report(call, *refused);
    // Without a dialog an export takes the options its dialog opens with.
    return CommandLine::report(
        call, format->exporter(dataset.images, dataset.labels, out, options));
}

namespace {

// Holds the lock on the annotations folder for a command's whole read, change and write, so
// that two writers never undo each other; a second writer is told and stops.
bool lockAnnotations(const CommandLine::Invocation &call, FolderLock *lock, int *code)
{
    QString error;
    if (lock->lock(0, &error))
        return true;
    call.err << error << '\n';
    call.err.flush();
    *code = CommandLine::Failure;
    return false;
}

// Needs no format and no dataset: the journal in the annotations folder holds what is to be put
// back. The lock is taken before the journal is opened, so the check for later changes and the
// revert happen under the same lock.
int revertImport(const CommandLine::Invocation &call)
{
    QString annotations;
    if (!CommandLine::requiredValue(call, QStringLiteral("annotations"), &annotations))
        return CommandLine::UsageError;
    FolderLock lock(annotations);
    int code = CommandLine::Success;
    if (!lockAnnotations(call, &lock, &code))
        return code;
    ChangeJournal journal(annotations, ExportImport::importJournalFolder());
    // Asked for by name, the undo goes ahead; what it costs is said all the same.
    const QStringList changed = journal.changedSinceRun();
    // This is a warning and does not stop the revert.
    if (!changed.isEmpty())
        call.err << ChangeJournal::laterChangesText(changed, QStringLiteral("the import")) << '\n';
    QString error;
    // -1 stands for "no journal to revert" as well as for a failed revert; the two are told apart
    // by error, which is still empty in the first case. A count of 0 is a success.
    const int count = journal.canRevert() ? journal.revert(&error) : -1;
    if (count < 0) {
        if (error.isEmpty())
            error = QStringLiteral("There is no import to undo in:\n%1").arg(annotations);
        return CommandLine::report(call, Result(false, error, 0));
    }
    return CommandLine::report(call,
        Result(true,
            QStringLiteral("Put back %1 file(s) as they were before the import.")
                .arg(QString::number(count)),
            count));
}

} // namespace

int runImport(const CommandLine::Invocation &call)
{
    // Handled before chosenFormat(), which would reject a command line without a FORMAT. A FORMAT
    // given along with --revert is an error rather than ignored.
    if (call.parser.isSet(QStringLiteral("revert"))) {
        if (!call.parser.positionalArguments().isEmpty())
            return CommandLine::usageError(call, QStringLiteral("--revert takes no FORMAT."));
        return revertImport(call);
    }
    const Format *format = chosenFormat(call, false);
    if (!format)
        return CommandLine::UsageError;
    QString in;
    if (!CommandLine::requiredValue(call, QStringLiteral("in"), &in))
        return CommandLine::UsageError;
    // Detect is a mere initial value: the task is read only when taskGiven is set, and then
    // chosenTask() has replaced it.
    ExportImport::UltralyticsTask task = ExportImport::UltralyticsTask::Detect;
    const bool taskGiven = call.parser.isSet(QStringLiteral("task"));
    if (taskGiven && !format->taskImporter)
        return CommandLine::usageError(
            call, QStringLiteral("--task is only for the ultralytics format."));
    if (taskGiven && !chosenTask(call, &task))
        return CommandLine::UsageError;
    const bool keep = call.parser.isSet(QStringLiteral("keep-existing"));
    if (keep && call.parser.isSet(QStringLiteral("replace")))
        return CommandLine::usageError(
            call, QStringLiteral("Give --keep-existing or --replace, not both."));
    // With neither option yolo replaces, as its importReplaces is set, while csv adds to what is
    // there. With --keep-existing yolo adds as well, and with --replace csv replaces.
    const bool replace
        = call.parser.isSet(QStringLiteral("replace")) || (!keep && format->importReplaces);
    QString annotations;
    if (!CommandLine::requiredValue(call, QStringLiteral("annotations"), &annotations))
        return CommandLine::UsageError;
    // Locked before the load, not just before storing: otherwise another command could write
    // between the two, and storing would put back the older state over its changes.
    FolderLock lock(annotations);
    int code = CommandLine::Success;
    if (!lockAnnotations(call, &lock, &code))
        return code;
    Dataset dataset;
    if (!CommandLine::loadDatasetFrom(call, &dataset, &code))
        return code;
    const bool confidence = call.parser.isSet(QStringLiteral("min-conf"));
    bool isNumber = false;
    // Without --min-conf the value is empty and isNumber false; that does no harm, as both are
    // looked at only when confidence is set.
    const double minConfidence = call.parser.value(QStringLiteral("min-conf")).toDouble(&isNumber);
    if (confidence && (!format->confidenceImporter || !isNumber || !std::isfinite(minConfidence)))
        return CommandLine::usageError(call,
            format->confidenceImporter
                ? QStringLiteral("--min-conf takes a number.")
                : QStringLiteral("--min-conf does not apply to %1.").arg(format->name));
    // Picks the importer variant the options call for. The images come in as a parameter so that
    // importMerged() can decide which list is filled, while the labels go straight into
    // dataset.labels.
    const auto importInto = [&](QList<ImageAnnotations> &targets) {
        if (taskGiven)
            return format->taskImporter(targets, dataset.labels, in, task);
        return confidence ? format->confidenceImporter(targets, dataset.labels, in, minConfidence)
                          : format->importer(targets, dataset.labels, in);
    };
    QList<int> changed;
    // An import that changes the label list alone, such as classes, has no shapes to merge and
    // runs on the dataset directly, so keeping or replacing makes no difference to it.
    const Result imported = !format->importChangesRecords
        ? importInto(dataset.images)
        : ExportImport::importMerged(dataset.images, importInto,
            replace ? ExportImport::ImportChoice::Replace
                    : ExportImport::ImportChoice::KeepExisting,
            &changed);
    // A failed import stops here, before the journal is begun and the dataset stored, so an
    // earlier import's journal can still be reverted.
    if (!imported.ok)
        return CommandLine::report(call, imported);
    // What an earlier import kept is no longer what this one would undo: it goes either way.
    ChangeJournal journal(dataset.annotationsFolder, ExportImport::importJournalFolder());
    QString error;
    // Must come before storing: if the journal cannot be begun, the command fails while the
    // annotations are still as they were.
    if (!journal.begin(&error))
        return CommandLine::report(call, Result(false, error, 0));
    const bool keepJournal = call.parser.isSet(QStringLiteral("journal"));
    // Without --journal storing gets nullptr and keeps no earlier files, so a later --revert has
    // nothing from this import to put back.
    return CommandLine::report(call,
        withStored(
            imported, ExportImport::storeDataset(dataset, keepJournal ? &journal : nullptr)));
}

} // namespace FormatCommands
