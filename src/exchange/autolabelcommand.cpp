/*
 * Carries the subcommand from parsed options to an exit code. run() either undoes the last
 * journalled run or checks the options, loads the dataset, settles the label mapping and drives an
 * AutolabelRun in a local event loop until it finishes. Results go to the call's out stream and
 * problems to err; the helpers here report their own errors before returning false, so callers
 * just pass a code on.
 */
#include "exchange/autolabelcommand.h"

#include "exchange/autolabelrun.h"
#include "model/changejournal.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTextStream>

namespace AutolabelCommand {

namespace {

// The option's value when it is a number within [0, 1]; otherwise a usage error has been
// printed.
bool fraction(const CommandLine::Invocation &call, const QString &name, double *value)
{
    bool ok = false;
    *value = call.parser.value(name).toDouble(&ok);
    // A NaN parses as a number but fails both comparisons, so it is turned away with the values
    // outside the range.
    if (ok && *value >= 0.0 && *value <= 1.0)
        return true;
    CommandLine::usageError(call, QStringLiteral("--%1 takes a number from 0 to 1.").arg(name));
    return false;
}

int revert(const CommandLine::Invocation &call)
{
    QString annotations;
    if (!CommandLine::requiredValue(call, QStringLiteral("annotations"), &annotations))
        return CommandLine::UsageError;
    // The journal is found by folder and name, so the name must be the one AutolabelRun writes
    // under.
    ChangeJournal journal(annotations, Autolabel::journalName());
    if (!journal.canRevert()) {
        call.err << "No pre-labelling run to undo in:\n" << annotations << '\n';
        return CommandLine::Failure;
    }
    // Asked for by name, the undo goes ahead; what it costs is said all the same.
    const QStringList changed = journal.changedSinceRun();
    if (!changed.isEmpty())
        call.err << ChangeJournal::laterChangesText(changed, QStringLiteral("the run")) << '\n';
    QString error;
    const int restored = journal.revert(&error);
    // A negative count marks a failed undo; zero restored files would still be a success.
    if (restored < 0) {
        call.err << error << '\n';
        return CommandLine::Failure;
    }
    call.out << "Restored " << restored << " file(s) as they were before the last run.\n";
    return CommandLine::Success;
}

// The options of a run, read from the command line; false when a usage error was printed.
bool readOptions(const CommandLine::Invocation &call, AutolabelOptions *options)
{
    PrelabelRequest &request = options->request;
    if (!CommandLine::requiredValue(call, QStringLiteral("model"), &request.modelPath)
        || !fraction(call, QStringLiteral("conf"), &request.conf)
        || !fraction(call, QStringLiteral("iou"), &request.iou))
        return false;
    // The same threshold goes to the worker with the request and to the rules that later accept
    // its proposals.
    options->rules.conf = request.conf;
    // Blank entries are passed over: "car, ,dog" gives car and dog, and an absent option leaves
    // the list empty, which stands for all classes.
    for (const QString &name : call.parser.value(QStringLiteral("classes")).split(QLatin1Char(',')))
        if (!name.trimmed().isEmpty())
            request.classes << name.trimmed();
    if (!Autolabel::parsePolicy(call.parser.value(QStringLiteral("policy")), &options->policy)) {
        CommandLine::usageError(
            call, QStringLiteral("--policy is one of skip-labelled, add and replace."));
        return false;
    }
    return true;
}

// The mapping kept for the model, with the command line's entries added and kept.
bool readMapping(const CommandLine::Invocation &call, const QString &annotations,
    AutolabelOptions *options, int *code)
{
    const QString model = options->request.modelPath;
    const QString mappingFile = QDir(annotations).filePath(LabelMapping::fileName());
    // An unreadable file ends the command here, before the save below could write over it.
    if (!LabelMapping::load(annotations, model, &options->mapping)) {
        call.err << "The label mapping file cannot be read; fix or remove it:\n"
                 << mappingFile << '\n';
        *code = CommandLine::Failure;
        return false;
    }
    const QString extra = call.parser.value(QStringLiteral("map"));
    if (extra.isEmpty())
        return true;
    QString error;
    if (!options->mapping.parse(extra, &error)) {
        *code = CommandLine::usageError(call, QStringLiteral("--map: ") + error);
        return false;
    }
    // The merged mapping is saved before the model runs, so the entries stay for this model even
    // when the run later fails.
    if (!LabelMapping::save(annotations, model, options->mapping)) {
        call.err << "Could not write:\n" << mappingFile << '\n';
        *code = CommandLine::Failure;
        return false;
    }
    return true;
}

int runModel(const CommandLine::Invocation &call)
{
    AutolabelOptions options;
    if (!readOptions(call, &options))
        return CommandLine::UsageError;
    ExportImport::Dataset dataset;
    int code = CommandLine::Success;
    if (!CommandLine::loadDatasetFrom(call, &dataset, &code))
        return code;
    // A name that is not a file would be fetched from the internet by ultralytics; the
    // worker refuses it too, but saying so here spares starting Python.
    if (!QFileInfo(options.request.modelPath).isFile()) {
        call.err << "Model file not found:\n" << options.request.modelPath << '\n';
        return CommandLine::Failure;
    }
    // The folder must exist before readMapping(), which may save the mapping file in it.
    if (!QDir().mkpath(dataset.annotationsFolder)) {
        call.err << "Could not create the annotations folder:\n"
                 << dataset.annotationsFolder << '\n';
        return CommandLine::Failure;
    }
    if (!readMapping(call, dataset.annotationsFolder, &options, &code))
        return code;
    PrelabelClient client;
    client.setInterpreter(call.parser.value(QStringLiteral("python")));
    // The run holds a pointer to the client, so the client is declared first and destroyed last.
    AutolabelRun run(&client);
    QEventLoop loop;
    // Connected before start(), whose first work is queued and so runs only inside exec(). A
    // finish before the loop began would quit nothing and leave exec() waiting.
    QObject::connect(&run, &AutolabelRun::finished, &loop, &QEventLoop::quit);
    QString error;
    if (!run.start(dataset, options, &error)) {
        call.err << error << '\n';
        return CommandLine::Failure;
    }
    loop.exec();
    const AutolabelSummary &summary = run.summary();
    call.out << summary.text() << '\n';
    // Flushed so that the summary comes before the failures when both streams reach one terminal.
    call.out.flush();
    for (const QString &failure : summary.failures)
        call.err << failure << '\n';
    if (!summary.stopReason.isEmpty())
        call.err << "Stopped: " << summary.stopReason << '\n';
    if (summary.revertible)
        call.out << "Undo with: vellumark autolabel --revert --annotations "
                 << dataset.annotationsFolder << '\n';
    // One failed image is enough for a failing exit code, though files already written for other
    // images stay.
    const bool failed = !summary.failures.isEmpty() || !summary.stopReason.isEmpty();
    return failed ? CommandLine::Failure : CommandLine::Success;
}

} // namespace

QList<QCommandLineOption> options()
{
    // The default texts pass through the same checks as typed values, so "0.25" must satisfy
    // fraction() and "skip-labelled" must be a name parsePolicy() knows. An option without a value
    // name, such as revert, is a plain switch.
    return {CommandLine::imagesOption(), CommandLine::annotationsOption(),
        {QStringLiteral("model"),
            QStringLiteral("The model file (.pt, .onnx, ...); never downloaded."),
            QStringLiteral("FILE")},
        {QStringLiteral("conf"),
            QStringLiteral("Lowest confidence of a shape written, 0 to 1 (default 0.25)."),
            QStringLiteral("X"), QStringLiteral("0.25")},
        {QStringLiteral("iou"),
            QStringLiteral("Overlap at which the model merges detections, 0 to 1 (default 0.7)."),
            QStringLiteral("X"), QStringLiteral("0.7")},
        {QStringLiteral("classes"),
            QStringLiteral("Model classes to look for, separated by commas (default all)."),
            QStringLiteral("a,b")},
        {QStringLiteral("map"),
            QStringLiteral("Model class to dataset label, kept for the model; an empty label "
                           "ignores the class."),
            QStringLiteral("class=label,...")},
        {QStringLiteral("policy"),
            QStringLiteral("Images with shapes: skip-labelled (default), add (no duplicates) "
                           "or replace."),
            QStringLiteral("NAME"), QStringLiteral("skip-labelled")},
        {QStringLiteral("python"),
            QStringLiteral("The Python interpreter with ultralytics (default: the YOLO tools' "
                           "environment)."),
            QStringLiteral("PATH")},
        {QStringLiteral("revert"),
            QStringLiteral("Undo the last run: put back every file it changed.")}};
}

int run(const CommandLine::Invocation &call)
{
    // With --revert the options other than the annotations folder are not looked at, so no model
    // is needed.
    if (call.parser.isSet(QStringLiteral("revert")))
        return revert(call);
    return runModel(call);
}

} // namespace AutolabelCommand
