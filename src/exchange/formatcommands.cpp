/*
 * Runs the export and import commands from one table that maps a format name to its two functions.
 * A call first has its format and folder or file option checked, then its dataset loaded, and then
 * the table's function is run on that dataset. An export writes its output directly, while an
 * import changes the dataset in memory and storeDataset has to follow. Outcomes after loading go
 * through CommandLine::report, which supplies the exit code.
 */
#include "exchange/formatcommands.h"

#include "exchange/classnames.h"
#include "exchange/coco.h"
#include "exchange/csv.h"
#include "exchange/dota.h"
#include "exchange/exchangecommon.h"
#include "exchange/yolo.h"
#include "exchange/yolopose.h"

#include <QDir>
#include <QTextStream>

using ExportImport::Dataset;
using ExportImport::Result;

namespace FormatCommands {

namespace {

using Exporter = Result (*)(const Dataset &dataset, const QString &out);
using Importer = Result (*)(Dataset &dataset, const QString &in);

// The pose export as the menu command runs it with the dialog left as it opens: every
// class gets every keypoint name in sorted order.
Result exportPose(const Dataset &dataset, const QString &out)
{
    // The annotation files are read up front because the class and keypoint names must be gathered
    // from all images before the pose export can start.
    ExportImport::ReadDamage damage;
    const QList<ImageAnnotations> images
        = ExportImport::withAnnotationsRead(dataset.images, &damage);
    const QStringList classes = ExportImport::poseClasses(images);
    const ExportImport::KeypointOrder order
        = ExportImport::defaultKeypointOrder(classes, ExportImport::poseKeypointNames(images));
    Result result = ExportImport::exportYoloPose(images, order, classes, out);
    // The export was given copies already read, so damage found while reading is known here and
    // has to be added to its result afterwards.
    ExportImport::reportDamaged(damage, result);
    return result;
}

struct Format
{
    const char *name;
    // A null function means the format does not work in that direction; formatNames then leaves it
    // out and chosenFormat refuses it.
    Exporter exporter;
    Importer importer;
};

// Table order is the order in which messages list the names. The lambdas must stay without
// captures, since just those convert to the plain function pointers of Format.
const Format kFormats[] = {
    {"yolo",
        [](const Dataset &d, const QString &out) {
            return ExportImport::exportYolo(d.images, d.labels, out);
        },
        [](Dataset &d, const QString &in) {
            return ExportImport::importYolo(d.images, d.labels, in);
        }},
    {"yolo-pose", exportPose, nullptr},
    {"coco",
        [](const Dataset &d, const QString &out) {
            return ExportImport::exportCoco(d.images, d.labels, out);
        },
        [](Dataset &d, const QString &in) {
            return ExportImport::importCoco(d.images, d.labels, in);
        }},
    {"coco-per-image", nullptr,
        [](Dataset &d, const QString &in) {
            return ExportImport::importCocoPerImage(d.images, d.labels, in);
        }},
    {"dota",
        [](const Dataset &d, const QString &out) {
            // The window's folder dialog hands over a folder that exists; one named on the
            // command line is made here, as the YOLO exports make theirs.
            QDir().mkpath(out);
            return ExportImport::exportDota(d.images, out);
        },
        [](Dataset &d, const QString &in) {
            return ExportImport::importDota(d.images, d.labels, in);
        }},
    {"csv",
        [](const Dataset &d, const QString &out) { return ExportImport::exportCsv(d.images, out); },
        [](Dataset &d, const QString &in) {
            return ExportImport::importCsv(d.images, d.labels, in);
        }},
    {"classes",
        [](const Dataset &d, const QString &out) {
            // Class names come from the label list alone, so the images play no part in this
            // format.
            return ExportImport::exportObjectNames(d.labels, out);
        },
        [](Dataset &d, const QString &in) {
            return ExportImport::importObjectNames(d.labels, in);
        }},
};

QString formatNames(bool exporting)
{
    QStringList names;
    for (const Format &format : kFormats) {
        // Filtering by direction keeps the list true for the command in use: "yolo-pose" is
        // offered for export and not for import, "coco-per-image" the other way round.
        if (exporting ? format.exporter != nullptr : format.importer != nullptr)
            names.append(QLatin1String(format.name));
    }
    return names.join(QStringLiteral(", "));
}

// The format named by the one positional argument, or nullptr after a usage error.
const Format *chosenFormat(const CommandLine::Invocation &call, bool exporting)
{
    const QStringList args = call.parser.positionalArguments();
    if (args.size() != 1) {
        CommandLine::usageError(
            call, QStringLiteral("Give one FORMAT: %1.").arg(formatNames(exporting)));
        return nullptr;
    }
    for (const Format &format : kFormats) {
        // Name and direction must both match, so importing "yolo-pose" ends in the same
        // unknown-format error as a misspelt name. The comparison is case-sensitive. The returned
        // pointer stays valid, as the table is static.
        if (args[0] == QLatin1String(format.name)
            && (exporting ? format.exporter != nullptr : format.importer != nullptr))
            return &format;
    }
    CommandLine::usageError(call,
        QStringLiteral("Unknown format \"%1\"; one of: %2.").arg(args[0], formatNames(exporting)));
    return nullptr;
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
    // Format and output are checked before the dataset is loaded, so a mistyped command ends
    // without reading it.
    const Format *format = chosenFormat(call, true);
    if (!format)
        return CommandLine::UsageError;
    QString out;
    if (!CommandLine::requiredValue(call, QStringLiteral("out"), &out))
        return CommandLine::UsageError;
    Dataset dataset;
    int code = CommandLine::Success;
    // When loading fails, the command ends with the code the loader put here instead of a reported
    // Result.
    if (!CommandLine::loadDatasetFrom(call, &dataset, &code))
        return code;
    return CommandLine::report(call, format->exporter(dataset, out));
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
    // A failed import is reported at once and nothing is stored, even if it had already changed
    // part of the dataset in memory.
    const Result imported = format->importer(dataset, in);
    if (!imported.ok)
        return CommandLine::report(call, imported);
    const Result stored = ExportImport::storeDataset(dataset);
    // The shapes were imported but not all stored, so both messages are shown and the count is 0.
    if (!stored.ok)
        return CommandLine::report(call, {false, imported.message + '\n' + stored.message, 0});
    // Storing can succeed and still have something to say; its text goes below the import's, and
    // the count remains the import's.
    if (!stored.message.isEmpty())
        return CommandLine::report(
            call, {true, imported.message + '\n' + stored.message, imported.count});
    return CommandLine::report(call, imported);
}

} // namespace FormatCommands
