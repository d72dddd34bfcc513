/*
 * Runs the dataset tools from the command line. Option values with a range are checked first, then
 * the dataset is loaded and handed to an ExportImport function, whose result becomes the printed
 * text and the exit code. A bad option value therefore costs no loading time and gives UsageError,
 * while a tool that could not do all its work gives Failure. The two conversions share
 * runConversion() and differ only in the direction and the radius they pass.
 */
#include "exchange/toolcommands.h"

#include "exchange/collage.h"
#include "exchange/datasetsplit.h"
#include "exchange/shapeconversion.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>

using ExportImport::Dataset;
using ExportImport::ShapeConversion;

namespace ToolCommands {

namespace {

// The default is kept in the option as text, so intValue() reads and range-checks it just like a
// typed value.
QCommandLineOption intOption(const QString &name, const QString &description, int value)
{
    return {name, description, QStringLiteral("N"), QString::number(value)};
}

// The option's value when it is an integer within [low, high]; otherwise a usage error
// has been printed and false is returned.
bool intValue(
    const CommandLine::Invocation &call, const QString &name, int low, int high, int *value)
{
    // Text that is no integer, or one too large for an int, leaves ok false and puts 0 in *value.
    // The target is thus overwritten on failure too, and callers must not use it then.
    bool ok = false;
    *value = call.parser.value(name).toInt(&ok);
    if (ok && *value >= low && *value <= high)
        return true;
    CommandLine::usageError(call,
        QStringLiteral("--%1 takes a whole number from %2 to %3.").arg(name).arg(low).arg(high));
    return false;
}

// Has no default value; seedValue() goes by isSet() to decide whether a random seed is drawn.
QCommandLineOption seedOption()
{
    return {QStringLiteral("seed"),
        QStringLiteral("Seed of the random order, 0 to 4294967295; the same seed on the same "
                       "dataset repeats a run. By default a random one, printed."),
        QStringLiteral("N")};
}

// The seed asked for with --seed, or a random one; printed either way, so that any run can be
// repeated. False (a usage error printed) when the value is no seed.
bool seedValue(const CommandLine::Invocation &call, quint32 *seed)
{
    const QString name = QStringLiteral("seed");
    if (call.parser.isSet(name)) {
        bool ok = false;
        // Parsed as 64 bits so that a number just past the range is still seen as such: 4294967296
        // parses, exceeds the limit and is refused, where a plain cast to quint32 would turn it
        // into 0.
        const qulonglong value = call.parser.value(name).toULongLong(&ok);
        if (!ok || value > 0xffffffffULL) {
            CommandLine::usageError(
                call, QStringLiteral("--seed takes a whole number from 0 to 4294967295."));
            return false;
        }
        *seed = quint32(value);
    } else {
        *seed = ExportImport::randomSeed();
    }
    // Printed before the dataset is loaded, so the seed is known even when the run fails later.
    call.out << "Seed: " << *seed << '\n';
    return true;
}

// Prints a tool's summary, on the error stream when the tool did not do all it should.
int finish(const CommandLine::Invocation &call, const QString &summary, bool ok)
{
    QTextStream &stream = ok ? call.out : call.err;
    stream << summary << '\n';
    stream.flush();
    return ok ? CommandLine::Success : CommandLine::Failure;
}

// The steps depend on their order: the folder is chosen, then compared with the dataset's own
// annotation folders, and only then created, so a refused run leaves no new folder behind.
int runConversion(const CommandLine::Invocation &call, ShapeConversion conversion, int radius)
{
    Dataset dataset;
    int code = CommandLine::Success;
    if (!CommandLine::loadDatasetFrom(call, &dataset, &code))
        return code;
    if (ExportImport::countAnnotationFiles(dataset.images) == 0) {
        call.err << "No annotation files found for the loaded images.\n";
        return CommandLine::Failure;
    }
    QString folder = call.parser.value(QStringLiteral("out"));
    // An empty --out counts as none given. The default avoids earlier output, so a filled
    // key_points leads to key_points_2; a folder named with --out is taken as it stands.
    if (folder.isEmpty())
        folder = ExportImport::conversionFolderToWrite(dataset.annotationsFolder, conversion);
    if (ExportImport::holdsAnnotationFilesOf(dataset.images, folder)) {
        call.err << ExportImport::annotationsFolderRefusal(folder) << '\n';
        return CommandLine::Failure;
    }
    // mkpath() also succeeds when the folder is already there. It has to exist before
    // convertDataset() is called.
    if (!QDir().mkpath(folder)) {
        call.err << "Could not create output directory:\n" << folder << '\n';
        return CommandLine::Failure;
    }
    // cleanPath() drops a trailing slash, after which fileName() would be empty: "data/images/"
    // becomes "data/images" and gives "images".
    const ExportImport::ConversionSummary summary = ExportImport::convertDataset(dataset.images,
        conversion, radius, folder, QFileInfo(QDir::cleanPath(dataset.imagesFolder)).fileName());
    return finish(
        call, ExportImport::conversionSummaryText(conversion, summary, folder), summary.ok());
}

// folderName only fills in the help text. The folder really used comes from
// conversionFolderToWrite(), so a change of name there has to be repeated in the callers here.
QCommandLineOption conversionOutOption(const char *folderName)
{
    return {QStringLiteral("out"),
        QStringLiteral("The folder to write; by default \"%1\" beside the annotations folder.")
            .arg(QLatin1String(folderName)),
        QStringLiteral("DIR")};
}

} // namespace

QList<QCommandLineOption> splitOptions()
{
    // The default stands twice, in the help text and as the value, and the range is enforced in
    // runSplit(); change them together.
    return {CommandLine::imagesOption(), CommandLine::annotationsOption(), CommandLine::outOption(),
        intOption(QStringLiteral("train-percent"),
            QStringLiteral("Share of the images that go to Train, 1 to 99 (default 80)."), 80),
        seedOption()};
}

QList<QCommandLineOption> toKeyPointsOptions()
{
    return {CommandLine::imagesOption(), CommandLine::annotationsOption(),
        conversionOutOption("key_points")};
}

QList<QCommandLineOption> toBoxesOptions()
{
    return {CommandLine::imagesOption(), CommandLine::annotationsOption(),
        conversionOutOption("bounding_boxes"),
        intOption(QStringLiteral("radius"),
            QStringLiteral("Pixels on each side of a key point, 1 to 9999 (default 20)."), 20)};
}

QList<QCommandLineOption> collageOptions()
{
    return {CommandLine::imagesOption(), CommandLine::annotationsOption(),
        {QStringLiteral("out"), QStringLiteral("The PNG file to write."), QStringLiteral("FILE")},
        intOption(QStringLiteral("count"),
            QStringLiteral("Number of annotated images to take (default 9)."), 9),
        {QStringLiteral("random"),
            QStringLiteral("Pick the images at random instead of top to bottom.")},
        seedOption()};
}

int runSplit(const CommandLine::Invocation &call)
{
    QString out;
    int percent = 0;
    quint32 seed = 0;
    // The chain stops at the first failure, so one error is printed at a time, and the seed is
    // drawn and printed only once the other options are valid.
    if (!CommandLine::requiredValue(call, QStringLiteral("out"), &out)
        || !intValue(call, QStringLiteral("train-percent"), 1, 99, &percent)
        || !seedValue(call, &seed))
        return CommandLine::UsageError;
    Dataset dataset;
    int code = CommandLine::Success;
    if (!CommandLine::loadDatasetFrom(call, &dataset, &code))
        return code;
    const ExportImport::SplitSummary summary
        = ExportImport::splitDataset(dataset.images, percent, out, seed, dataset.labels);
    // The Test share is whatever Train leaves: 80 gives 20. With percent limited to 1 to 99,
    // neither share is 0.
    return finish(
        call, ExportImport::splitSummaryText(summary, percent, 100 - percent, out), summary.ok());
}

int runToKeyPoints(const CommandLine::Invocation &call)
{
    // A key point has no extent, so the radius is passed as 0 in this direction.
    return runConversion(call, ShapeConversion::BoxesToKeyPoints, 0);
}

int runToBoxes(const CommandLine::Invocation &call)
{
    int radius = 0;
    if (!intValue(call, QStringLiteral("radius"), 1, 9999, &radius))
        return CommandLine::UsageError;
    return runConversion(call, ShapeConversion::KeyPointsToBoxes, radius);
}

int runCollage(const CommandLine::Invocation &call)
{
    QString out;
    int count = 0;
    if (!CommandLine::requiredValue(call, QStringLiteral("out"), &out)
        || !intValue(call, QStringLiteral("count"), 1, 1000000, &count))
        return CommandLine::UsageError;
    // The cast gives null for a plain QCoreApplication as well as for no application at all.
    // Testing here, before the loading, ends the run early.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        call.err << "The collage needs a GUI application for its fonts.\n";
        return CommandLine::Failure;
    }
    ExportImport::CollageOrder order;
    order.randomize = call.parser.isSet(QStringLiteral("random"));
    // Only a random pick has a seed to tell.
    if (order.randomize && !seedValue(call, &order.seed))
        return CommandLine::UsageError;
    Dataset dataset;
    int code = CommandLine::Success;
    if (!CommandLine::loadDatasetFrom(call, &dataset, &code))
        return code;
    // Filled in the same way as the window's colour map: of two labels with one name, the later
    // colour stays.
    QMap<QString, QColor> colors;
    for (const LabelDef &label : std::as_const(dataset.labels))
        colors.insert(label.name, label.color);
    return CommandLine::report(
        call, ExportImport::exportCollage(dataset.images, colors, count, order, out));
}

} // namespace ToolCommands
