/*
 * Collects a model file, a video and an output folder, runs a Python script on them as a child
 * process and shows what it reports. A run goes from onRun() through checkInputs() to the runner,
 * whose signals bring each line back to onReadOutput() or onReadError() and end in
 * onProcessFinished(). The dependency installer uses the same runner and the same slots, so the
 * two cannot run side by side. setRunning() switches the controls between idle and busy, and the
 * progress bar is a percentage for the script but a busy indicator for the installer.
 */
#include "video/yoloannotatedialog.h"

#include "model/pythonenv.h"
#include "video/scriptlog.h"
#include "video/scriptrunner.h"
#include "video/yolodialogparts.h"
#include "video/yoloprotocol.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace YoloDialogParts;

namespace {
const QString kScriptName = QStringLiteral("yolo_annotate_video.py");
const QString kRunText = QStringLiteral("▶  Run Inference");
} // namespace

// The signals are connected after buildUI() because the slots write to the log, the status label
// and the progress bar, which are null until then.
YoloAnnotateDialog::YoloAnnotateDialog(QWidget *parent)
    : QDialog(parent), runner(new ScriptRunner(this))
{
    setWindowTitle(QStringLiteral("YOLO Annotate Video"));
    // The minimum has to be set before fitToScreen(), which lowers it on a small screen; set
    // afterwards, it would force the window back to 700 × 480.
    setMinimumSize(700, 480);
    fitToScreen(this, 860, 580);
    buildUI();
    connect(runner, &ScriptRunner::outputLine, this, &YoloAnnotateDialog::onReadOutput);
    connect(runner, &ScriptRunner::errorLine, this, &YoloAnnotateDialog::onReadError);
    connect(runner, &ScriptRunner::finished, this, &YoloAnnotateDialog::onProcessFinished);
}

// The runner, a child, ends a process that still runs (see ~ScriptRunner).
YoloAnnotateDialog::~YoloAnnotateDialog() = default;

// Stacks three parts: the scrolled options with stretch 0, the status and log area with stretch 1,
// and the button bar. Extra height therefore goes to the middle part, and within it to the log,
// the one widget there with a stretch.
void YoloAnnotateDialog::buildUI()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QVBoxLayout *optionColumn = scrolledOptions(outer, QMargins(16, 16, 16, 0), 0);
    // The column is the layout of the widget inside the scroll area, so its parentWidget() is the
    // right parent for labels and lines that should scroll with the options.
    QWidget *options = optionColumn->parentWidget();
    auto *description = new QLabel(
        QStringLiteral("Runs YOLO inference on every frame of a video and writes an annotated "
                       "output video.\nBounding boxes, keypoints, labels and confidence scores "
                       "are drawn on each frame."),
        options);
    description->setWordWrap(true);
    description->setStyleSheet(QStringLiteral("color:#888;font-size:12px;"));
    optionColumn->addWidget(description);
    optionColumn->addWidget(horizontalLine(options));
    optionColumn->addWidget(buildConfigGroup());
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(10);
    column->addWidget(horizontalLine(content));
    statusLabel
        = new QLabel(QStringLiteral("Ready — configure options above then click Run"), content);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setStyleSheet(QStringLiteral("color:#888;"));
    column->addWidget(statusLabel);
    progressBar = new QProgressBar(content);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    // The bar counts in percent. onInstallDeps() replaces this range for the time of an
    // installation, and onProcessFinished() puts it back.
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setFixedHeight(14);
    column->addWidget(progressBar);
    log = new ScriptLog(content);
    log->setObjectName(QStringLiteral("log"));
    log->setMinimumHeight(100);
    log->setStyleSheet(QStringLiteral("font-size:11px;"));
    column->addWidget(log, 1);
    outer->addWidget(content, 1);
    outer->addWidget(buildButtonBar());
}

QWidget *YoloAnnotateDialog::buildConfigGroup()
{
    // Created without a parent: adding it to the option column in buildUI() hands it to the
    // scrolled widget, which then owns it.
    auto *group = new QGroupBox(QStringLiteral("Configuration"));
    auto *column = new QVBoxLayout(group);
    column->setSpacing(8);
    // The qualifier is needed because the member of the same name hides the function. The choice
    // does not reach the script, since scriptArguments() reads just the three path fields.
    versionCombo = YoloDialogParts::versionCombo(group);
    column->addWidget(new QLabel(QStringLiteral("YOLO Version:"), group));
    column->addWidget(versionCombo);
    QPushButton *browse = nullptr;
    // Adds a caption and a path row, and stores the new line edit in the member passed as field,
    // which is a reference to the pointer. The name is the stem of both object names: "model"
    // gives "modelEdit" and "modelBrowse".
    const auto addPath = [&](const QString &caption, QLineEdit *&field, const QString &name,
                             const QString &placeholder, void (YoloAnnotateDialog::*slot)()) {
        column->addWidget(new QLabel(caption, group));
        // The field needs its parent before pathRow() is called, which takes the parent of the
        // browse button from it.
        field = new QLineEdit(group);
        field->setObjectName(name + QStringLiteral("Edit"));
        column->addLayout(pathRow(field, placeholder, &browse, name + QStringLiteral("Browse")));
        // pathRow() has just pointed browse at this row's button. The next addPath() call
        // overwrites the variable, so the connection must be made here.
        connect(browse, &QPushButton::clicked, this, slot);
    };
    addPath(QStringLiteral("Model File (.pt):"), modelEdit, QStringLiteral("model"),
        QStringLiteral("Path to YOLO .pt model file..."), &YoloAnnotateDialog::onBrowseModel);
    addPath(QStringLiteral("Input Video:"), videoEdit, QStringLiteral("video"),
        QStringLiteral("Path to input video file..."), &YoloAnnotateDialog::onBrowseVideo);
    addPath(QStringLiteral("Output Folder:"), outputEdit, QStringLiteral("output"),
        QStringLiteral("Folder where annotated video will be saved..."),
        &YoloAnnotateDialog::onBrowseOutput);
    return group;
}

QWidget *YoloAnnotateDialog::buildButtonBar()
{
    auto *bar = new QWidget(this);
    bar->setFixedHeight(54);
    bar->setStyleSheet(QStringLiteral("border-top:1px solid #444;"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(8);
    auto *install = new QPushButton(QStringLiteral("Install AI Dependencies"), bar);
    install->setObjectName(QStringLiteral("installButton"));
    install->setStyleSheet(installButtonStyle());
    runButton = new QPushButton(kRunText, bar);
    runButton->setObjectName(QStringLiteral("runButton"));
    runButton->setStyleSheet(runButtonStyle(16));
    // Qualified for the same reason as versionCombo() above. The button comes disabled, which
    // matches the idle state before the first run.
    stopButton = YoloDialogParts::stopButton(bar);
    auto *close = new QPushButton(QStringLiteral("Close"), bar);
    close->setObjectName(QStringLiteral("closeButton"));
    row->addWidget(install);
    row->addWidget(runButton);
    row->addWidget(stopButton);
    row->addStretch();
    row->addWidget(close);
    connect(install, &QPushButton::clicked, this, &YoloAnnotateDialog::onInstallDeps);
    connect(runButton, &QPushButton::clicked, this, &YoloAnnotateDialog::onRun);
    connect(stopButton, &QPushButton::clicked, this, &YoloAnnotateDialog::onStop);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    return bar;
}

void YoloAnnotateDialog::onBrowseModel()
{
    browseFile(this, modelEdit, QStringLiteral("Select YOLO Model"),
        QStringLiteral("YOLO model (*.pt);;All files (*.*)"));
}

void YoloAnnotateDialog::onBrowseVideo()
{
    browseFile(this, videoEdit, QStringLiteral("Select Input Video"),
        QStringLiteral("Video files (*.mp4 *.avi *.mov *.mkv *.wmv *.m4v *.webm);;"
                       "All files (*.*)"));
}

void YoloAnnotateDialog::onBrowseOutput()
{
    browseFolder(this, outputEdit, QStringLiteral("Select Output Folder"));
}

// Reads the fields as they are now and checks nothing; onRun() calls checkInputs() first. A
// relative name is resolved against the current directory: with /data current, "-a.mp4" becomes
// "/data/-a.mp4".
QStringList YoloAnnotateDialog::scriptArguments() const
{
    return {QStringLiteral("--model"), QFileInfo(modelEdit->text()).absoluteFilePath(),
        QStringLiteral("--video"), QFileInfo(videoEdit->text()).absoluteFilePath(),
        QStringLiteral("--output"), QFileInfo(outputEdit->text()).absoluteFilePath()};
}

// Stops at the first problem, so the user sees one message at a time. Empty fields are reported
// before files that do not exist, in the order of the form. The output folder just has to be
// filled in; whether it exists is not checked here.
bool YoloAnnotateDialog::checkInputs()
{
    const struct
    {
        QLineEdit *field;
        const char *missing;
    } required[] = {{modelEdit, "Select a YOLO model file."},
        {videoEdit, "Select an input video file."}, {outputEdit, "Select an output folder."}};
    for (const auto &entry : required) {
        if (entry.field->text().isEmpty()) {
            QMessageBox::warning(this, QStringLiteral("Missing"), QString::fromUtf8(entry.missing));
            return false;
        }
    }
    // isFile() is also false for a folder, so a directory typed into the field is turned down like
    // a missing file.
    if (!QFileInfo(modelEdit->text()).isFile()) {
        QMessageBox::critical(this, QStringLiteral("Not Found"),
            QStringLiteral("Model file not found:\n") + modelEdit->text());
        return false;
    }
    if (!QFileInfo(videoEdit->text()).isFile()) {
        QMessageBox::critical(this, QStringLiteral("Not Found"),
            QStringLiteral("Video file not found:\n") + videoEdit->text());
        return false;
    }
    return true;
}

// Everything that can be checked beforehand comes first, and the log is cleared after that. An
// early return thus leaves the output of the previous run readable.
void YoloAnnotateDialog::onRun()
{
    if (!checkInputs())
        return;
    // Missing libraries do not prevent the run: they add advice to the log below, and the script
    // is started all the same.
    bool hasLibraries = false;
    const QString python = PythonEnv::interpreter(&hasLibraries);
    if (python.isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Python Not Found"),
            QStringLiteral("Could not find Python 3.\nInstall Python from python.org or use "
                           "Edit → AI Video Frame Extraction → Install AI Dependencies."));
        return;
    }
    const QString script = PythonEnv::scriptPath(kScriptName);
    if (!QFileInfo(script).isFile()) {
        QMessageBox::critical(this, QStringLiteral("Script Not Found"),
            kScriptName + QStringLiteral(" not found at:\n") + script
                + QStringLiteral("\n\nRe-run the installer."));
        return;
    }
    log->clear();
    // Forgets the count of the previous run, which totalFrameCount() would otherwise return until
    // the script announces a new one.
    totalFrames = 0;
    progressBar->setValue(0);
    appendLog(QStringLiteral("Python: ") + python, QStringLiteral("#6890cc"));
    if (!hasLibraries)
        appendLog(PythonEnv::missingLibrariesAdvice(python), QStringLiteral("#ffb040"));
    statusLabel->setText(QStringLiteral("Starting..."));
    QString error;
    // The script path must be the first argument: Python takes it as the program to run and passes
    // what follows on to the script.
    if (!runner->start(python, QStringList {script} + scriptArguments(), 5000, &error)) {
        appendLog(QStringLiteral("ERROR: ") + error, QStringLiteral("#ff6060"));
        return;
    }
    // Reached after a successful start; when the start fails, the controls have not been touched
    // and stay usable.
    setRunning(true);
}

// The log line appears if stop() reports true, while the controls are released in either case. The
// wording of the status line is left to onProcessFinished(), which asks the runner whether it was
// stopped.
void YoloAnnotateDialog::onStop()
{
    if (runner->stop())
        appendLog(QStringLiteral("Stopped by user."), QStringLiteral("#ffb040"));
    setRunning(false);
}

void YoloAnnotateDialog::onInstallDeps()
{
    // Starting the installer would end the script that runs now without a word.
    if (runner->isHeld()) {
        appendLog(QStringLiteral("Stop the running process before installing."),
            QStringLiteral("#ffb040"));
        return;
    }
    const QString installer
        = YoloDialogParts::confirmInstall(this, QStringLiteral("Installer script not found:\n"),
            QStringLiteral("This will install Python (if needed) and:\n  - ultralytics\n"
                           "  - opencv-python\n  - numpy<2.0\n\nMay take 5-15 min.\n\nContinue?"));
    // Empty means that the installer is missing or the user declined. confirmInstall() has already
    // shown its message, so nothing is logged.
    if (installer.isEmpty())
        return;
    appendLog(QStringLiteral("Installing dependencies..."), QStringLiteral("#5ab0e8"));
    // A range of 0 to 0 turns a QProgressBar into a busy indicator without a percentage.
    progressBar->setRange(0, 0);
    setRunning(true);
    QString error;
    // The environment the installer makes is the one to use from now on.
    PythonEnv::forgetInterpreter();
    // Unlike in onRun(), the busy state is set before the start, so a failure has to undo both the
    // controls and the range of the bar.
    if (!runner->start(QStringLiteral("/bin/bash"), {installer}, 3000, &error,
            PythonEnv::installerEnvironment())) {
        appendLog(QStringLiteral("ERROR: Could not launch installer."), QStringLiteral("#ff6060"));
        setRunning(false);
        progressBar->setRange(0, 100);
    }
}

// The install button is not switched here and stays clickable during a run, which is why
// onInstallDeps() asks the runner itself.
void YoloAnnotateDialog::setRunning(bool running)
{
    runButton->setEnabled(!running);
    stopButton->setEnabled(running);
    // The element type is spelled out because the list mixes QLineEdit and QComboBox pointers,
    // from which no common type can be deduced.
    for (QWidget *widget :
        std::initializer_list<QWidget *> {modelEdit, videoEdit, outputEdit, versionCombo})
        widget->setEnabled(!running);
}

void YoloAnnotateDialog::appendLog(const QString &text, const QString &colour)
{
    log->appendLine(text, colour);
}

// Takes "current:total" and ignores further fields; a text with fewer than two is dropped.
// "30:120" sets the bar to 30 * 100 / 120 = 25.
void YoloAnnotateDialog::handleProgress(const QString &rest)
{
    const QStringList parts = rest.split(QLatin1Char(':'));
    if (parts.size() < 2)
        return;
    const int current = YoloProtocol::toInt(parts.at(0));
    const int total = YoloProtocol::toInt(parts.at(1));
    // A total that is not a number arrives as 0, so this test also prevents a division by zero.
    // The product is computed in 64 bits because 100 times a frame number above 21474836 does not
    // fit into a 32-bit int.
    if (total >= 1)
        progressBar->setValue(int(qint64(current) * 100 / total));
    statusLabel->setText(QStringLiteral("Processing frame %1 / %2").arg(current).arg(total));
    appendLog(QStringLiteral("Frame %1 / %2").arg(current).arg(total), QStringLiteral("#555555"));
}

// Receives the installer's output as well as the script's. The switch names each Kind and has no
// default, so a compiler that warns about unhandled enumerators can point here when one is added.
void YoloAnnotateDialog::onReadOutput(const QString &line)
{
    using YoloProtocol::Kind;
    const YoloProtocol::Line parsed = YoloProtocol::parse(line);
    switch (parsed.kind) {
    case Kind::Empty:
        return;
    // Just stored for totalFrameCount(); the bar uses the total that comes with each progress
    // line.
    case Kind::Total:
        totalFrames = YoloProtocol::toInt(parsed.rest);
        return;
    case Kind::Progress:
        return handleProgress(parsed.rest);
    // Sets the texts but leaves the controls alone, as the process has not ended yet. The status
    // stays afterwards, because onProcessFinished() does not change it on exit code 0.
    case Kind::Done:
        statusLabel->setText(QStringLiteral("Done — output saved to:\n") + parsed.rest);
        appendLog(QStringLiteral("✓ Done: ") + parsed.rest, QStringLiteral("#50d898"));
        return;
    case Kind::Info:
        appendLog(parsed.rest, QStringLiteral("#6890cc"));
        return;
    // An error line is logged and nothing more; the exit code decides how the run is reported.
    case Kind::Error:
        appendLog(QStringLiteral("ERROR: ") + parsed.rest, QStringLiteral("#ff5050"));
        return;
    // These show the whole line rather than rest, which for the first three lacks the prefix that
    // tells what the line is about.
    case Kind::Saved:
    case Kind::Detected:
    case Kind::Preview:
    case Kind::Other:
        appendLog(line, QStringLiteral("#aaaaaa"));
        return;
    }
}

// These lines are not parsed, so even one that looks like a protocol message is shown as plain
// text and moves neither the bar nor the status.
void YoloAnnotateDialog::onReadError(const QString &line)
{
    appendLog(line, QStringLiteral("#ff9060"));
}

// Ends both kinds of run. The percentage range is restored before the value is set, since an
// installation leaves it at 0 to 0.
void YoloAnnotateDialog::onProcessFinished(int exitCode, QProcess::ExitStatus)
{
    setRunning(false);
    progressBar->setRange(0, 100);
    if (exitCode == 0) {
        progressBar->setValue(100);
        return;
    }
    appendLog(
        QStringLiteral("Process exited with code %1.").arg(exitCode), QStringLiteral("#ff6060"));
    statusLabel->setText(YoloDialogParts::endedStatus(runner->wasStopped()));
}
