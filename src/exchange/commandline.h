#pragma once

#include "exchange/dataset.h"
#include "exchange/exportimport.h"
#include "exchange/formatregistry.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QStringList>

class QTextStream;

// The program's command line for pipelines without a screen: "vellumark SUBCOMMAND ...".
// Exit codes: 0 success, 1 failure, 2 usage error. Results go to standard output, errors
// to standard error. Needs a QCoreApplication, never a window.
//
// Adding a subcommand is one row in the table in commandline.cpp: its name, synopsis,
// description, options and a function taking an Invocation and returning the exit code.
namespace CommandLine {

enum ExitCode { Success = 0, Failure = 1, UsageError = 2 };

// What a subcommand's function is given: the parsed command line (its positional
// arguments start after the subcommand's name), the two output streams and the formats
// "export" and "import" offer.
struct Invocation
{
    const QCommandLineParser &parser;
    QTextStream &out;
    QTextStream &err;
    const ExportImport::FormatRegistry &formats;
};

// The options most subcommands share.
QCommandLineOption imagesOption();
QCommandLineOption annotationsOption();
QCommandLineOption outOption();
QCommandLineOption inOption();

// Prints message and a pointer to --help on the error stream; returns UsageError.
int usageError(const Invocation &call, const QString &message);
// The value of a required option; on false a usage error has been printed.
bool requiredValue(const Invocation &call, const QString &name, QString *value);
// The dataset named by --images and --annotations, loaded as the window loads it. False
// (with the message printed and *exitCode set) when an option is missing or the images
// folder does not exist. shapes as for ExportImport::loadDataset.
bool loadDatasetFrom(const Invocation &call, ExportImport::Dataset *dataset, int *exitCode,
    ExportImport::Shapes shapes = ExportImport::Shapes::Later);
// Prints the result's message on the stream its outcome calls for; Success or Failure.
int report(const Invocation &call, const ExportImport::Result &result);

// Whether the arguments ask for the command line rather than the window: a first argument
// that is a word (a subcommand), or -h, --help, --help-all, -v, --version. Qt's own window
// options such as -platform keep starting the window.
bool wanted(int argc, char **argv);

// Whether the subcommand draws text and so needs a QGuiApplication rather than a core one.
bool needsFonts(int argc, char **argv);
// Sets the allocator up for a command's run, before its work starts: the heaps of the worker
// threads grow in large steps instead of a few pages at a time.
void tuneAllocator();

// Runs the command line on arguments (arguments[0] is the program) and returns the exit
// code, writing to out and err. The formats are the program's own unless given.
int run(const QStringList &arguments, QTextStream &out, QTextStream &err);
int run(const QStringList &arguments, QTextStream &out, QTextStream &err,
    const ExportImport::FormatRegistry &formats);
// run() on standard output and standard error.
int run(const QStringList &arguments);

} // namespace CommandLine
