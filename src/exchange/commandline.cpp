/*
 * Turns the program's arguments into one run of a subcommand and an exit code. The table
 * kSubcommands drives lookup, help texts and dispatch: run answers the general help and version
 * flags itself, finds the entry for the first argument and passes it to runSubcommand, which
 * parses the remaining arguments and calls the entry's function. That function receives an
 * Invocation with the parser, both streams and the format registry, and can use the helpers here
 * to load the dataset and report its result. Results go to out, errors and warnings to err.
 */
#include "exchange/commandline.h"

#include "exchange/autolabelcommand.h"
#include "exchange/formatcommands.h"
#include "exchange/statscommand.h"
#include "exchange/toolcommands.h"
#include "model/datasetscan.h"
#include "model/imagefolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace CommandLine {

namespace {

// One row of the table. It holds literals and function pointers, so options are built when a
// subcommand is run and not at program start.
struct Subcommand
{
    const char *name;
    // Printed in the help and not parsed, so it has to be kept in step with options by hand.
    const char *synopsis;
    const char *description;
    QList<QCommandLineOption> (*options)();
    // Returns the exit code of the process.
    int (*run)(const Invocation &call);
};

// The subcommands, in the order --help lists them. A description holding "%1" is given the
// names of the formats the subcommand takes, from the registry.
const Subcommand kSubcommands[] = {
    {"export", "FORMAT --images DIR --annotations DIR --out PATH",
        "Writes the dataset in a training format; FORMAT is one of %1.",
        FormatCommands::exportOptions, FormatCommands::runExport},
    {"import",
        "FORMAT --images DIR --annotations DIR --in PATH [--keep-existing|--replace] "
        "[--journal] | --revert --annotations DIR",
        "Reads a training format into the dataset's annotation files; FORMAT is one of %1.",
        FormatCommands::importOptions, FormatCommands::runImport},
    {"split", "--images DIR --annotations DIR --out DIR [--train-percent N] [--seed N]",
        "Copies every image with its annotation file at random into DIR/Train and DIR/Test.",
        ToolCommands::splitOptions, ToolCommands::runSplit},
    {"to-keypoints", "--images DIR --annotations DIR [--out DIR]",
        "Writes every bounding box as a key point at its centre into a second folder.",
        ToolCommands::toKeyPointsOptions, ToolCommands::runToKeyPoints},
    {"to-boxes", "--images DIR --annotations DIR [--out DIR] [--radius N]",
        "Writes every key point as a square bounding box around it into a second folder.",
        ToolCommands::toBoxesOptions, ToolCommands::runToBoxes},
    {"collage", "--images DIR --annotations DIR --out FILE [--count N] [--random [--seed N]]",
        "Draws annotated crops of the dataset side by side into one PNG picture.",
        ToolCommands::collageOptions, ToolCommands::runCollage},
    {"autolabel", "--model FILE --images DIR --annotations DIR | --revert --annotations DIR",
        "Writes the shapes a detection model proposes into the annotation files, or undoes "
        "the last such run.",
        AutolabelCommand::options, AutolabelCommand::run},
    {"stats", "--images DIR --annotations DIR [--json]",
        "Counts images, shapes, labels, kinds and box sizes, and lists the dataset's problems.",
        StatsCommand::options, StatsCommand::run},
};

// The match is exact and case-sensitive. The result points into the static table and stays valid;
// an empty or unknown name gives null.
const Subcommand *findSubcommand(const QString &name)
{
    for (const Subcommand &command : kSubcommands) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

QString descriptionOf(const Subcommand &command, const ExportImport::FormatRegistry &formats)
{
    const QString text = QLatin1String(command.description);
    // Texts without the marker are returned early, as arg() would print a warning for them.
    if (!text.contains(QLatin1String("%1")))
        return text;
    // Told apart by the function pointer: the entry that runs runExport gets the names for
    // exporting, any other text with a marker those for importing.
    const bool exporting = command.run == FormatCommands::runExport;
    return text.arg(formats.names(exporting).join(QStringLiteral(", ")));
}

// The folder is dropped, so usage lines show the bare name; a fixed name stands in when the
// argument list is empty.
QString programName(const QStringList &arguments)
{
    return arguments.isEmpty() ? QStringLiteral("vellumark")
                               : QFileInfo(arguments.first()).fileName();
}

QString overview(const QString &program, const ExportImport::FormatRegistry &formats)
{
    QString text = QStringLiteral("Usage: %1 [SUBCOMMAND [OPTIONS]]\n\n"
                                  "Without arguments the window starts. Subcommands:\n")
                       .arg(program);
    for (const Subcommand &command : kSubcommands) {
        // One arg() call with all three values, so a percent sign followed by a digit inside one
        // of them is not taken for a marker, as it could be with chained calls.
        text += QStringLiteral("  %1 %2\n      %3\n")
                    .arg(QLatin1String(command.name), QLatin1String(command.synopsis),
                        descriptionOf(command, formats));
    }
    text += QStringLiteral("\nRun \"%1 SUBCOMMAND --help\" for its options.\n").arg(program);
    text += QStringLiteral("Exit codes: 0 success, 1 failure, 2 usage error.\n");
    return text;
}

// The parser's help with its first line, which names the running binary's path, replaced
// by the program's name, the subcommand and its synopsis.
QString subcommandHelp(const Subcommand &command, const QString &program, const QString &help)
{
    const qsizetype lineEnd = help.indexOf(QLatin1Char('\n'));
    // help.mid(lineEnd) starts with the line break itself, so the new first line needs none of its
    // own, except when the help has no line break at all.
    return QStringLiteral("Usage: %1 %2 [options] %3")
               .arg(program, QLatin1String(command.name), QLatin1String(command.synopsis))
        + (lineEnd < 0 ? QStringLiteral("\n") : help.mid(lineEnd));
}

int runSubcommand(const Subcommand &command, const QStringList &arguments, QTextStream &out,
    QTextStream &err, const ExportImport::FormatRegistry &formats)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(descriptionOf(command, formats));
    const QCommandLineOption help = parser.addHelpOption();
    parser.addOptions(command.options());
    // Refers to the parser instead of copying it, so it can be made before parsing and shows the
    // parsed values afterwards. It must not outlive this function.
    const Invocation call {parser, out, err, formats};
    // The parser skips its first element as the program's name, so the subcommand is moved there:
    // "prog export coco" becomes "prog export" followed by "coco", and the format is the first
    // positional argument. args[0] exists because the subcommand was found at index 1.
    QStringList args = arguments.mid(1);
    args[0] = programName(arguments) + QLatin1Char(' ') + args[0];
    // parse() is used and not process(), which would print the error and end the process itself
    // instead of returning an exit code.
    if (!parser.parse(args))
        return usageError(call, parser.errorText());
    // Asked before the command runs, so help works without the required options. An unknown option
    // next to --help is still a usage error, since parsing fails first.
    if (parser.isSet(help)) {
        out << subcommandHelp(command, programName(arguments), parser.helpText());
        return Success;
    }
    return command.run(call);
}

} // namespace

// loadDatasetFrom looks up "images" and "annotations" by name, so a subcommand that calls it must
// offer this option and annotationsOption. The value name, DIR, is what makes the parser expect a
// value.
QCommandLineOption imagesOption()
{
    return {QStringLiteral("images"), QStringLiteral("The images folder."), QStringLiteral("DIR")};
}

QCommandLineOption annotationsOption()
{
    return {QStringLiteral("annotations"), QStringLiteral("The annotations folder."),
        QStringLiteral("DIR")};
}

QCommandLineOption outOption()
{
    return {QStringLiteral("out"), QStringLiteral("The file or folder to write."),
        QStringLiteral("PATH")};
}

QCommandLineOption inOption()
{
    return {QStringLiteral("in"), QStringLiteral("The file or folder to read."),
        QStringLiteral("PATH")};
}

// Returns the code so that a caller can report and leave in one statement.
int usageError(const Invocation &call, const QString &message)
{
    call.err << message << "\nTry --help.\n";
    call.err.flush();
    return UsageError;
}

bool requiredValue(const Invocation &call, const QString &name, QString *value)
{
    *value = call.parser.value(name);
    // An option left out and one given with an empty value, such as "--out=", both count as
    // missing. The error is already printed when this returns false; the caller has only to return
    // UsageError.
    if (!value->isEmpty())
        return true;
    usageError(call, QStringLiteral("Missing --%1.").arg(name));
    return false;
}

// On false the message has been written and *exitCode set; on true *exitCode is left as it was.
// *dataset may be filled even when the result is false, as the last check comes after loading.
bool loadDatasetFrom(const Invocation &call, ExportImport::Dataset *dataset, int *exitCode,
    ExportImport::Shapes shapes)
{
    QString images;
    QString annotations;
    if (!requiredValue(call, QStringLiteral("images"), &images)
        || !requiredValue(call, QStringLiteral("annotations"), &annotations)) {
        *exitCode = UsageError;
        return false;
    }
    // Checked before loading, so a mistyped images path is reported as such and not met as a
    // folder without images.
    if (!QDir(images).exists()) {
        call.err << "Images folder not found:\n" << images << '\n';
        call.err.flush();
        *exitCode = Failure;
        return false;
    }
    *dataset = ExportImport::loadDataset(images, annotations, shapes);
    // Only a warning: the run goes on with the dataset as loaded.
    if (!dataset->namesakes.isEmpty())
        call.err << DatasetScan::namesakeMessage(dataset->namesakes) << '\n';
    // Left out of every command's work: a run that would otherwise report success fails.
    const QStringList unlisted = ImageFolder::undecodableImageNames(images);
    if (!unlisted.isEmpty()) {
        call.err << DatasetScan::unlistedMessage(unlisted) << '\n';
        call.err.flush();
        *exitCode = Failure;
        return false;
    }
    // Brings the warning out before the command begins its work.
    call.err.flush();
    return true;
}

// Success is written to out and failure to err, so redirected output holds no error text.
int report(const Invocation &call, const ExportImport::Result &result)
{
    QTextStream &stream = result.ok ? call.out : call.err;
    stream << result.message << '\n';
    stream.flush();
    return result.ok ? Success : Failure;
}

// The collage draws label texts. The name is compared with the raw argument, which needs no Qt
// application object, and has to match the table's entry when that is renamed.
bool needsFonts(int argc, char **argv)
{
    return argc >= 2 && std::strcmp(argv[1], "collage") == 0;
}

// Affects heap growth after the call, so it belongs before the work starts. The margin is 16 MiB;
// without glibc the function does nothing.
void tuneAllocator()
{
#if defined(__GLIBC__)
    // Each growth of a thread's heap is a call that stalls the page faults of every other
    // thread; grown a few pages at a time, the parallel passes over a dataset lose a fifth of
    // their time to it. A command runs once and exits, so its heaps may keep a margin.
    mallopt(M_TOP_PAD, 16 << 20);
#endif
}

bool wanted(int argc, char **argv)
{
    if (argc < 2)
        return false;
    const char *first = argv[1];
    // Anything without a leading dash counts, even a misspelt subcommand, so that run can answer
    // with a usage error. An empty argument counts as well.
    if (first[0] != '-')
        return true;
    // The same flags that run answers; a flag added there has to be added here. Other options,
    // such as "-style", give false.
    for (const char *flag : {"-h", "--help", "--help-all", "-v", "--version"}) {
        if (std::strcmp(first, flag) == 0)
            return true;
    }
    return false;
}

int run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    return run(arguments, out, err, ExportImport::FormatRegistry::standard());
}

int run(const QStringList &arguments, QTextStream &out, QTextStream &err,
    const ExportImport::FormatRegistry &formats)
{
    const QString program = programName(arguments);
    // value() gives an empty string when there is no such argument, which ends below as "No
    // subcommand given."
    const QString first = arguments.value(1);
    if (first == QLatin1String("-h") || first == QLatin1String("--help")
        || first == QLatin1String("--help-all")) {
        out << overview(program, formats);
        return Success;
    }
    if (first == QLatin1String("-v") || first == QLatin1String("--version")) {
        out << program << ' ' << QCoreApplication::applicationVersion() << '\n';
        return Success;
    }
    const Subcommand *command = findSubcommand(first);
    if (!command) {
        // The overview goes to err here and not to out, as this is a failed call.
        err << (first.isEmpty() ? QStringLiteral("No subcommand given.")
                                : QStringLiteral("Unknown subcommand: ") + first)
            << "\n\n"
            << overview(program, formats);
        return UsageError;
    }
    const int code = runSubcommand(*command, arguments, out, err, formats);
    // A caller with its own streams finds the complete output in them once this returns.
    out.flush();
    err.flush();
    return code;
}

// The streams are flushed when they are destroyed at the end, which also covers the returns in run
// that do not flush, such as help and version.
int run(const QStringList &arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    return run(arguments, out, err);
}

} // namespace CommandLine
