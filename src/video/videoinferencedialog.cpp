/*
 * Lets the user set up a YOLO run over a video, starts it as a Python script in a child process
 * and shows what it reports. The constructor builds the widgets and connects the runner's signals.
 * onRun checks the inputs, turns the widgets into script arguments and starts the process, and
 * parseLine then sorts each output line to a handler that updates the log, status, progress bar or
 * preview. A timer also polls a preview picture during a run. The dependency installer goes
 * through the same runner, so its output and its end arrive in the same slots.
 */
#include "video/videoinferencedialog.h"

#include "model/pythonenv.h"
#include "video/scriptlog.h"
#include "video/scriptrunner.h"
#include "video/yolodialogparts.h"
#include "video/yoloprotocol.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

using namespace YoloDialogParts;

namespace {

const QString kScriptName = QStringLiteral("yolo_inference.py");
const QString kHintStyle = QStringLiteral("color:#888;font-size:11px;");
const QString kSubHintStyle = QStringLiteral("color:#888888; font-size:11px;");

// Makes the small grey explanatory labels. Pass wrap as false for a text that shares a row with
// other widgets or should stay on one line.
QLabel *hint(const QString &text, const QString &style, QWidget *parent, bool wrap = true)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(style);
    label->setWordWrap(wrap);
    return label;
}

} // namespace

// buildUI has to run before the label loop, because labelList is created in there. The names
// passed in start unchecked, which the panel describes as keeping every detected frame, while a
// name typed later by the user starts checked.
VideoInferenceDialog::VideoInferenceDialog(const QList<QString> &labelNames, QWidget *parent)
    : QDialog(parent)
    , previewPath(QDir::tempPath() + QStringLiteral("/pt_preview_frame.jpg"))
    , runner(new ScriptRunner(this))
    , previewTimer(new QTimer(this))
{
    setWindowTitle(QStringLiteral("AI Video Frame Extraction — YOLO Inference"));
    setMinimumSize(900, 600);
    fitToScreen(this, 1100, 800);
    // The top margin of the group boxes is the strip their titles are drawn in, since the title's
    // origin is the margin. Without it a title would overlap the frame and the first row.
    setStyleSheet(
        QStringLiteral("QGroupBox{border:1px solid #444;border-radius:4px;margin-top:8px;"
                       "padding:8px 6px 6px 6px;font-size:12px;}"
                       "QGroupBox::title{subcontrol-origin:margin;subcontrol-position:top left;"
                       "padding:0 4px;color:#aaaaaa;}"
                       "QScrollArea{border:none;}"));
    buildUI();
    for (const QString &name : labelNames) {
        // Giving the list as parent appends the item to it, so no separate insert is needed and
        // the list owns the item.
        auto *item = new QListWidgetItem(name, labelList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // Only the interval is set here. onRun starts the timer once the script is running, and onStop
    // and onProcessFinished stop it.
    previewTimer->setInterval(500);
    connect(previewTimer, &QTimer::timeout, this, &VideoInferenceDialog::onPreviewTick);
    // These connections serve inference and installer alike, so a change to one of the slots has
    // to suit the output and the exit of both.
    connect(runner, &ScriptRunner::outputLine, this, &VideoInferenceDialog::parseLine);
    connect(runner, &ScriptRunner::errorLine, this, &VideoInferenceDialog::onReadError);
    connect(runner, &ScriptRunner::finished, this, &VideoInferenceDialog::onProcessFinished);
}

// The runner, a child, ends a process that still runs (see ~ScriptRunner).
VideoInferenceDialog::~VideoInferenceDialog()
{
    previewTimer->stop();
}

// Stacks three parts: the scrolled options, which take the spare height, then the run panel and
// the button bar. The groups are made without a parent and get one when their layout joins the
// column.
void VideoInferenceDialog::buildUI()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QVBoxLayout *column = scrolledOptions(outer, QMargins(14, 14, 14, 10), 1);
    // The helper returns the layout inside the scroll area; its parent widget is the scrolled
    // page, which the labels and the line below need as their parent.
    QWidget *content = column->parentWidget();
    column->addWidget(hint(QStringLiteral("Run a YOLO model on every frame of a video. Frames "
                                          "where selected objects are detected are saved to a "
                                          "dated output folder."),
        QStringLiteral("color:#888;font-size:12px;"), content));
    column->addWidget(horizontalLine(content));
    auto *groups = new QHBoxLayout;
    groups->setSpacing(14);
    groups->addWidget(buildConfigGroup(), 3);
    groups->addWidget(buildLabelsGroup(), 2);
    column->addLayout(groups);
    // The run's status, progress and log stay outside the scrolled options, so a short
    // screen never hides what a run says.
    auto *runPanel = new QWidget(this);
    auto *runColumn = new QVBoxLayout(runPanel);
    runColumn->setContentsMargins(14, 4, 14, 8);
    runColumn->setSpacing(6);
    runColumn->addWidget(horizontalLine(runPanel));
    statusLabel = new QLabel(
        QStringLiteral("Ready — configure options above then click Run Inference"), runPanel);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setStyleSheet(QStringLiteral("color:#888;"));
    runColumn->addWidget(statusLabel);
    progressBar = new QProgressBar(runPanel);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setFixedHeight(14);
    runColumn->addWidget(progressBar);
    runColumn->addWidget(buildLogArea());
    outer->addWidget(runPanel);
    outer->addWidget(buildButtonBar());
}

QGroupBox *VideoInferenceDialog::buildConfigGroup()
{
    auto *group = new QGroupBox(QStringLiteral("Configuration"));
    auto *column = new QVBoxLayout(group);
    column->setSpacing(8);
    QPushButton *browse = nullptr;
    // The namespace has to be spelled out here because the member versionCombo hides the helper of
    // the same name inside the class.
    versionCombo = YoloDialogParts::versionCombo(group);
    column->addWidget(new QLabel(QStringLiteral("YOLO Version:"), group));
    column->addWidget(versionCombo);
    // Builds one caption, path field and browse button. field is a reference to the member
    // pointer, so the call also sets modelEdit, videoEdit or outputEdit. The object names derive
    // from name: "model" gives "modelEdit" and "modelBrowse".
    const auto addPath = [&](const QString &caption, QLineEdit *&field, const QString &name,
                             const QString &placeholder, void (VideoInferenceDialog::*slot)()) {
        column->addWidget(new QLabel(caption, group));
        field = new QLineEdit(group);
        field->setObjectName(name + QStringLiteral("Edit"));
        // pathRow hands the new button back through browse, so the row must be made before the
        // connect below. The variable is reused by the next call, which is fine because the
        // connection is already bound to the button itself.
        column->addLayout(pathRow(field, placeholder, &browse, name + QStringLiteral("Browse")));
        connect(browse, &QPushButton::clicked, this, slot);
    };
    addPath(QStringLiteral("Model File (.pt):"), modelEdit, QStringLiteral("model"),
        QStringLiteral("Path to YOLO .pt model file..."), &VideoInferenceDialog::onBrowseModel);
    addPath(QStringLiteral("Video File:"), videoEdit, QStringLiteral("video"),
        QStringLiteral("Path to video file..."), &VideoInferenceDialog::onBrowseVideo);
    addPath(QStringLiteral("Output Folder:"), outputEdit, QStringLiteral("output"),
        QStringLiteral("Output root folder..."), &VideoInferenceDialog::onBrowseOutput);
    column->addWidget(new QLabel(QStringLiteral("Confidence Threshold:"), group));
    auto *confRow = new QHBoxLayout;
    confSlider = new QSlider(Qt::Horizontal, group);
    confSlider->setObjectName(QStringLiteral("confSlider"));
    // The slider holds whole hundredths, as QSlider has integer steps: 5 to 95 stands for 0.05 to
    // 0.95. onConfSlider and scriptArguments both divide by 100, so a change of scale has to be
    // made in all three places.
    confSlider->setRange(5, 95);
    confSlider->setValue(25);
    // The starting text is written by hand because the slider gets its value before valueChanged
    // is connected. If the default of 25 changes, this "0.25" must change with it.
    confValueLabel = new QLabel(QStringLiteral("0.25"), group);
    confValueLabel->setObjectName(QStringLiteral("confValueLabel"));
    confValueLabel->setFixedWidth(38);
    confValueLabel->setStyleSheet(QStringLiteral("color:#aaa;font-weight:bold;"));
    confRow->addWidget(confSlider, 1);
    confRow->addWidget(confValueLabel);
    column->addLayout(confRow);
    connect(confSlider, &QSlider::valueChanged, this, &VideoInferenceDialog::onConfSlider);
    column->addWidget(buildOptions(group));
    column->addStretch();
    return group;
}

QWidget *VideoInferenceDialog::buildOptions(QGroupBox *group)
{
    auto *options = new QWidget(group);
    auto *column = new QVBoxLayout(options);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(hint(QStringLiteral("Lower = more detections   Higher = more confident only"),
        kHintStyle, options, false));
    column->addSpacing(4);
    auto *nthRow = new QHBoxLayout;
    nthCheck = new QCheckBox(QStringLiteral("Save every Nth frame only:"), options);
    nthCheck->setObjectName(QStringLiteral("nthCheck"));
    nthSpin = new QSpinBox(options);
    nthSpin->setObjectName(QStringLiteral("nthSpin"));
    nthSpin->setRange(1, 9999);
    nthSpin->setValue(10);
    nthSpin->setFixedWidth(70);
    nthSpin->setEnabled(false);
    // The spin box follows its check box while the user edits. setRunning applies the same
    // condition when it enables the controls again, so the two rules must stay in step.
    connect(nthCheck, &QCheckBox::toggled, nthSpin, &QSpinBox::setEnabled);
    nthRow->addWidget(nthCheck);
    nthRow->addWidget(nthSpin);
    nthRow->addWidget(
        hint(QStringLiteral("(skips frames, speeds up processing)"), kHintStyle, options, false));
    nthRow->addStretch();
    column->addLayout(nthRow);
    xmlCheck = new QCheckBox(QStringLiteral("Save Annotation XML Files"), options);
    xmlCheck->setObjectName(QStringLiteral("xmlCheck"));
    xmlCheck->setToolTip(QStringLiteral(
        "When checked, output folder will contain:\n  images/       — saved frame JPGs\n"
        "  annotations/  — VOC XML files with detected bounding boxes"));
    column->addWidget(xmlCheck);
    column->addWidget(hint(QStringLiteral("(creates images/ and annotations/ subfolders, saves "
                                          "detection XML alongside each frame)"),
        kSubHintStyle, options));
    invertCheck = new QCheckBox(
        QStringLiteral("Save frames where labels are NOT detected (inverse mode)"), options);
    invertCheck->setObjectName(QStringLiteral("invertCheck"));
    invertCheck->setToolTip(
        QStringLiteral("Unchecked (default): save frames where selected labels ARE detected\n"
                       "Checked (inverse): save frames where selected labels are NOT detected"));
    column->addWidget(invertCheck);
    column->addWidget(hint(QStringLiteral("(useful for finding background/negative samples)"),
        kSubHintStyle, options));
    column->addSpacing(4);
    auto *requirements = new QGroupBox(QStringLiteral("Requirements"), options);
    requirements->setMaximumHeight(130);
    auto *reqLayout = new QVBoxLayout(requirements);
    reqLayout->addWidget(
        hint(QStringLiteral("Python 3.8+ with ultralytics, OpenCV and NumPy 1.x. Click Install "
                            "AI Dependencies\nto set up Vellumark's own Python environment."),
            kHintStyle, requirements));
    column->addWidget(requirements);
    return options;
}

// Builds the list that scriptArguments reads. The check state of an item decides whether its name
// is passed to the script; the current row matters just to the Remove button.
QGroupBox *VideoInferenceDialog::buildLabelsGroup()
{
    auto *group = new QGroupBox(QStringLiteral("Labels of Interest"));
    auto *column = new QVBoxLayout(group);
    column->setSpacing(6);
    column->addWidget(hint(QStringLiteral("Check labels to keep frames for.\nLeave all "
                                          "unchecked to save ALL detected frames."),
        kHintStyle, group));
    labelList = new QListWidget(group);
    labelList->setObjectName(QStringLiteral("labelList"));
    labelList->setMinimumHeight(160);
    column->addWidget(labelList, 1);
    auto *addRow = new QHBoxLayout;
    addLabelEdit = new QLineEdit(group);
    addLabelEdit->setObjectName(QStringLiteral("addLabelEdit"));
    addLabelEdit->setPlaceholderText(QStringLiteral("Add label..."));
    auto *plus = new QPushButton(QStringLiteral("+"), group);
    plus->setObjectName(QStringLiteral("addLabelButton"));
    plus->setFixedWidth(32);
    addRow->addWidget(addLabelEdit, 1);
    addRow->addWidget(plus);
    column->addLayout(addRow);
    connect(plus, &QPushButton::clicked, this, &VideoInferenceDialog::onAddLabel);
    connect(addLabelEdit, &QLineEdit::returnPressed, this, &VideoInferenceDialog::onAddLabel);
    auto *buttons = new QHBoxLayout;
    // Returns the new button so that each caller can set its own width rule. The slots share one
    // signature, which lets a plain member pointer select the action.
    const auto addButton
        = [&](const QString &text, const QString &name, void (VideoInferenceDialog::*slot)()) {
              auto *button = new QPushButton(text, group);
              button->setObjectName(name);
              buttons->addWidget(button);
              connect(button, &QPushButton::clicked, this, slot);
              return button;
          };
    addButton(
        QStringLiteral("All"), QStringLiteral("allButton"), &VideoInferenceDialog::onSelectAll)
        ->setFixedWidth(50);
    addButton(
        QStringLiteral("None"), QStringLiteral("noneButton"), &VideoInferenceDialog::onClearAll)
        ->setMinimumWidth(64);
    addButton(QStringLiteral("Remove"), QStringLiteral("removeButton"),
        &VideoInferenceDialog::onRemoveLabel)
        ->setFixedWidth(70);
    buttons->addStretch();
    column->addLayout(buttons);
    return group;
}

// Puts the log and the live preview side by side. The height is capped so that the run panel,
// which lies outside the scrolled options, leaves them room on a short screen.
QWidget *VideoInferenceDialog::buildLogArea()
{
    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->setMinimumHeight(100);
    splitter->setMaximumHeight(180);
    log = new ScriptLog(splitter);
    log->setObjectName(QStringLiteral("log"));
    log->setStyleSheet(QStringLiteral("font-size:11px;"));
    auto *panel = new QWidget(splitter);
    panel->setStyleSheet(QStringLiteral("background:#111;"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);
    auto *caption = new QLabel(QStringLiteral("Live Preview"), panel);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(
        QStringLiteral("color:#666;font-size:10px;text-align:center;background:#111;"));
    column->addWidget(caption);
    previewLabel = new QLabel(panel);
    previewLabel->setObjectName(QStringLiteral("previewLabel"));
    previewLabel->setAlignment(Qt::AlignCenter);
    previewLabel->setStyleSheet(QStringLiteral("background:#0a0a0a;color:#aaaaaa;"));
    previewLabel->setMinimumWidth(240);
    // Ignored keeps a shown picture from pushing the label (and the splitter) larger.
    previewLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    column->addWidget(previewLabel, 1);
    splitter->addWidget(log);
    splitter->addWidget(panel);
    // The splitter shares out its real width in this proportion, so the log gets about 70 percent
    // (600 of 860) and the preview the rest, until the user drags the handle.
    splitter->setSizes({600, 260});
    return splitter;
}

QWidget *VideoInferenceDialog::buildButtonBar()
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
    runButton = new QPushButton(QStringLiteral("Run Inference"), bar);
    runButton->setObjectName(QStringLiteral("runButton"));
    runButton->setStyleSheet(runButtonStyle(14));
    // Qualified for the same reason as the version box: the member stopButton hides the helper's
    // name.
    stopButton = YoloDialogParts::stopButton(bar);
    auto *close = new QPushButton(QStringLiteral("Close"), bar);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setStyleSheet(QStringLiteral(
        "QPushButton{color:#aaa;padding:4px 14px;border:1px solid #aaa;border-radius:3px;"
        "background:transparent;}QPushButton:hover{color:#ff4444;border-color:#ff4444;}"));
    row->addWidget(install);
    row->addWidget(runButton);
    row->addWidget(stopButton);
    row->addStretch();
    row->addWidget(close);
    connect(install, &QPushButton::clicked, this, &VideoInferenceDialog::onInstallDeps);
    connect(runButton, &QPushButton::clicked, this, &VideoInferenceDialog::onRun);
    connect(stopButton, &QPushButton::clicked, this, &VideoInferenceDialog::onStop);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    return bar;
}

void VideoInferenceDialog::onBrowseModel()
{
    browseFile(this, modelEdit, QStringLiteral("Select YOLO Model"),
        QStringLiteral("YOLO model (*.pt);;All files (*.*)"));
}

void VideoInferenceDialog::onBrowseVideo()
{
    browseFile(this, videoEdit, QStringLiteral("Select Video File"),
        QStringLiteral("Video files (*.mp4 *.avi *.mov *.mkv *.wmv *.m4v *.webm);;"
                       "All files (*.*)"));
}

void VideoInferenceDialog::onBrowseOutput()
{
    browseFolder(this, outputEdit, QStringLiteral("Select Output Folder"));
}

void VideoInferenceDialog::onAddLabel()
{
    // Surrounding blanks are dropped first, so an entry of spaces counts as empty and " car " is
    // compared and stored as "car".
    const QString text = addLabelEdit->text().trimmed();
    if (text.isEmpty())
        return;
    for (int row = 0; row < labelList->count(); ++row) {
        // Names are compared without regard to case, so "Car" is refused when "car" is listed. The
        // typed text stays in the field then, and the existing item keeps its check state.
        if (labelList->item(row)->text().compare(text, Qt::CaseInsensitive) == 0)
            return;
    }
    auto *item = new QListWidgetItem(text, labelList);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
    addLabelEdit->clear();
}

void VideoInferenceDialog::onRemoveLabel()
{
    // Deleting a QListWidgetItem also takes it out of its list. With no current row the pointer is
    // null and nothing happens.
    if (QListWidgetItem *item = labelList->currentItem())
        delete item;
}

void VideoInferenceDialog::setAllChecked(bool checked)
{
    for (int row = 0; row < labelList->count(); ++row)
        labelList->item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void VideoInferenceDialog::onSelectAll()
{
    setAllChecked(true);
}

void VideoInferenceDialog::onClearAll()
{
    setAllChecked(false);
}

void VideoInferenceDialog::onConfSlider(int value)
{
    confValueLabel->setText(QString::number(value / 100.0, 'f', 2));
}

// Turns the widgets into the script's command line. onRun calls it once per run, so later edits to
// the controls that stay enabled count from the next run on. Each value is a list entry of its
// own, so a path with spaces needs no quoting here.
QStringList VideoInferenceDialog::scriptArguments() const
{
    QStringList labels;
    for (int row = 0; row < labelList->count(); ++row) {
        if (labelList->item(row)->checkState() == Qt::Checked)
            labels << labelList->item(row)->text();
    }
    // The flag is passed in either case. An unticked box gives "1" whatever the disabled spin box
    // shows; a ticked one with 10 in the spin box gives "10".
    const QString skip
        = nthCheck->isChecked() ? QString::number(nthSpin->value()) : QStringLiteral("1");
    const QString conf
        = QString::number(confSlider->value() / 100.0, 'f', 2).replace(QLatin1Char(','), '.');
    // Relative paths are resolved against this program's working directory, the same way
    // checkInputs resolved them, so the script is given the very files that were tested. The
    // checked labels travel as one comma-joined value, for example "car,person"; with nothing
    // checked that value is an empty string, still passed so that --labels keeps its argument.
    QStringList args = {QStringLiteral("--model"), QFileInfo(modelEdit->text()).absoluteFilePath(),
        QStringLiteral("--video"), QFileInfo(videoEdit->text()).absoluteFilePath(),
        QStringLiteral("--output"), QFileInfo(outputEdit->text()).absoluteFilePath(),
        QStringLiteral("--labels"), labels.join(QLatin1Char(',')), QStringLiteral("--conf"), conf,
        QStringLiteral("--frame-skip"), skip};
    if (xmlCheck->isChecked())
        args << QStringLiteral("--save-xml");
    if (invertCheck->isChecked())
        args << QStringLiteral("--invert");
    return args;
}

// Tells the user about the first problem it finds and returns false, so one click shows at most
// one message. Empty fields are tested before files, in the order of the table. The output folder
// just has to be filled in; whether it exists is not tested here.
bool VideoInferenceDialog::checkInputs()
{
    const struct
    {
        QLineEdit *field;
        const char *missing;
    } required[] = {{modelEdit, "Select a YOLO model file."}, {videoEdit, "Select a video file."},
        {outputEdit, "Select an output folder."}};
    for (const auto &entry : required) {
        if (entry.field->text().isEmpty()) {
            QMessageBox::warning(this, QStringLiteral("Missing"), QString::fromUtf8(entry.missing));
            return false;
        }
    }
    // isFile is false for a folder as well as for a missing path, so both end in this message.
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

// Pinning NumPy is only done in the environment the program's installer owns; another
// interpreter may be the user's own (or refuse pip, as Debian's does), so there the user is
// told what to do instead.
void VideoInferenceDialog::runNumpyGuard(const QString &python, bool hasLibraries)
{
    // Returns nothing on purpose for the caller: onRun starts the script whichever way this goes,
    // and the outcome is seen in the log. An interpreter outside the dedicated environment that
    // lacks the libraries gets the advice at once, without a NumPy check. A dedicated one goes on
    // to the check even when the libraries were not found.
    if (!hasLibraries && !PythonEnv::isDedicated(python)) {
        appendLog(PythonEnv::missingLibrariesAdvice(python), QStringLiteral("#ffb040"));
        return;
    }
    // Any result other than TooNew ends the guard silently, so a check that yields some other
    // answer does not hold up the run.
    if (PythonEnv::checkNumpy(python) != PythonEnv::NumpyCheck::TooNew)
        return;
    if (!PythonEnv::isDedicated(python)) {
        appendLog(PythonEnv::numpyAdvice(python), QStringLiteral("#ffb040"));
        return;
    }
    appendLog(QStringLiteral("Fixing NumPy version..."), QStringLiteral("#ffb040"));
    if (PythonEnv::fixNumpy(python))
        appendLog(QStringLiteral("NumPy fixed."), QStringLiteral("#50d898"));
    else
        appendLog(QStringLiteral("Could not install numpy<2.0 into %1.").arg(python),
            QStringLiteral("#ff6060"));
}

// The order matters: everything that can refuse the run with a message box comes before the log is
// cleared, so a refused click leaves the previous run's log and progress on screen.
void VideoInferenceDialog::onRun()
{
    if (!checkInputs())
        return;
    bool hasLibraries = false;
    // The call reports two things: the interpreter's path, empty if there is none, and through
    // hasLibraries a flag that runNumpyGuard needs later.
    const QString python = PythonEnv::interpreter(&hasLibraries);
    if (python.isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Python Not Found"),
            QStringLiteral("Could not find Python 3.\nClick 'Install AI "
                           "Dependencies' or install from python.org"));
        return;
    }
    const QString script = PythonEnv::scriptPath(kScriptName);
    if (!QFileInfo(script).isFile()) {
        QMessageBox::critical(this, QStringLiteral("Script Not Found"),
            kScriptName + QStringLiteral(" not found at:\n") + script
                + QStringLiteral("\n\nPlease re-run the installer."));
        return;
    }
    log->clear();
    totalFrames = 0;
    savedCount = 0;
    progressBar->setValue(0);
    previewLabel->clear();
    previewLabel->setText(QStringLiteral("Waiting for frames..."));
    // onPreviewTick compares the preview file's time with this one, so it has to be taken before
    // the process starts. Taken later, it could make the run's own first picture look old.
    runStart = QDateTime::currentDateTime();
    const QStringList args = QStringList {script} + scriptArguments();
    appendLog(QStringLiteral("Python: ") + python, QStringLiteral("#6890cc"));
    statusLabel->setText(QStringLiteral("Starting..."));
    // Comes before the start because it may replace the NumPy package that the script is about to
    // import.
    runNumpyGuard(python, hasLibraries);
    appendLog(QStringLiteral("Starting inference..."), QStringLiteral("#5ab0e8"));
    QString error;
    if (!runner->start(python, args, 5000, &error)) {
        appendLog(QStringLiteral("ERROR: ") + error, QStringLiteral("#ff6060"));
        QMessageBox::critical(
            this, QStringLiteral("Failed"), QStringLiteral("Could not launch Python:\n") + error);
        return;
    }
    // Reached after a successful start, so a failed launch leaves the buttons as they were and the
    // preview timer idle.
    setRunning(true);
    previewTimer->start();
}

// The runner tells whether there was something to stop, and the log line depends on that. The
// controls are released at once; if the finished signal follows, onProcessFinished repeats these
// steps without effect and sets the final status text.
void VideoInferenceDialog::onStop()
{
    if (runner->stop())
        appendLog(QStringLiteral("Stopped by user."), QStringLiteral("#ffb040"));
    previewTimer->stop();
    setRunning(false);
}

// The install button is not among the widgets setRunning disables, so a click during a run does
// get here and has to be turned away.
void VideoInferenceDialog::onInstallDeps()
{
    // Starting the installer would end the script that runs now without a word.
    if (runner->isHeld()) {
        appendLog(QStringLiteral("Stop the running process before installing."),
            QStringLiteral("#ffb040"));
        return;
    }
    const QString installer
        = YoloDialogParts::confirmInstall(this, QStringLiteral("Script not found:\n"),
            QStringLiteral("Installs Python (if needed) + ultralytics + opencv-python + "
                           "numpy<2.0\n\nMay take 5-15 min. Requires internet.\n\nContinue?"));
    // An empty path means there is nothing to run, so the method leaves before any control or the
    // progress bar is touched.
    if (installer.isEmpty())
        return;
    appendLog(QStringLiteral("Installing dependencies..."), QStringLiteral("#5ab0e8"));
    // A range of 0 to 0 turns the bar into a busy indicator, as the length of an installation is
    // not known. It has to be set back to 0 to 100 afterwards: onProcessFinished does so at the
    // end, the failure branch below if the start fails.
    progressBar->setRange(0, 0);
    setRunning(true);
    QString error;
    // The environment the installer makes is the one to use from now on.
    PythonEnv::forgetInterpreter();
    if (!runner->start(QStringLiteral("/bin/bash"), {installer}, 3000, &error,
            PythonEnv::installerEnvironment())) {
        appendLog(QStringLiteral("ERROR: Could not launch installer."), QStringLiteral("#ff6060"));
        // The controls were locked before the start here, unlike in onRun, so a failed start has
        // to release them itself.
        setRunning(false);
        progressBar->setRange(0, 100);
    }
}

// Switches between the editing and the running state. It sets each widget outright rather than
// toggling it, so calling it twice with the same value, as a stop followed by the finished signal
// does, changes nothing.
void VideoInferenceDialog::setRunning(bool running)
{
    runButton->setEnabled(!running);
    stopButton->setEnabled(running);
    // The element type is written out because the list mixes several widget classes, from which no
    // common pointer type can be deduced.
    for (QWidget *widget : std::initializer_list<QWidget *> {
             modelEdit, videoEdit, outputEdit, confSlider, versionCombo, nthCheck})
        widget->setEnabled(!running);
    // The spin box also depends on its check box. Placed in the list above, it would become
    // editable after a run even with "every Nth frame" unticked.
    nthSpin->setEnabled(!running && nthCheck->isChecked());
}

void VideoInferenceDialog::appendLog(const QString &text, const QString &colour)
{
    log->appendLine(text, colour);
}

void VideoInferenceDialog::onReadError(const QString &line)
{
    appendLog(line, QStringLiteral("#ff9060"));
}

void VideoInferenceDialog::onPreviewTick()
{
    // A picture last written before runStart is left from an earlier run and must not appear as
    // this one's. Until a newer file exists, the label keeps "Waiting for frames..." or the last
    // saved frame.
    const QFileInfo file(previewPath);
    if (!file.exists() || file.lastModified() < runStart)
        return;
    QPixmap picture;
    // A file that cannot be read as a picture, for instance because it is still being written, is
    // passed over; the next tick tries again and the current picture stays. A label squeezed below
    // 10 pixels has no useful room to draw in.
    if (!picture.load(previewPath) || previewLabel->width() < 10 || previewLabel->height() < 10)
        return;
    // The fast scaling suits a picture replaced twice a second; handleSaved uses the smooth one
    // for the saved frames.
    previewLabel->setPixmap(
        picture.scaled(previewLabel->size(), Qt::KeepAspectRatio, Qt::FastTransformation));
}

void VideoInferenceDialog::onProcessFinished(int exitCode, QProcess::ExitStatus)
{
    previewTimer->stop();
    setRunning(false);
    // Must precede setValue(100) below, since after an installation the bar still has its busy
    // range of 0 to 0, which 100 does not fit.
    progressBar->setRange(0, 100);
    if (exitCode != 0) {
        appendLog(QStringLiteral("Process exited with code %1.").arg(exitCode),
            QStringLiteral("#ff6060"));
        // wasStopped separates a run the user ended from one that failed by itself, as both can
        // come back with a nonzero exit code.
        statusLabel->setText(YoloDialogParts::endedStatus(runner->wasStopped()));
        // The preview would otherwise go on showing the last frame, or "Waiting for
        // frames...", as if the run were still going.
        previewLabel->clear();
        previewLabel->setText(runner->wasStopped()
                ? QStringLiteral("Stopped")
                : QStringLiteral("Run failed (exit code %1) — see the log").arg(exitCode));
        return;
    }
    progressBar->setValue(100);
    appendLog(QStringLiteral("Done — %1 frames saved.").arg(savedCount), QStringLiteral("#50d898"));
}

// Expects current, total and saved count separated by colons: "120:480:7" sets the bar to 25 and
// the status to frame 120 of 480 with 7 saved. With fewer than three fields the line is dropped
// whole, and further fields are ignored.
void VideoInferenceDialog::handleProgress(const QString &rest)
{
    const QStringList parts = rest.split(QLatin1Char(':'));
    if (parts.size() < 3)
        return;
    const int current = YoloProtocol::toInt(parts.at(0));
    const int total = YoloProtocol::toInt(parts.at(1));
    savedCount = YoloProtocol::toInt(parts.at(2));
    // A total below 1 leaves the bar alone and avoids a division by zero, while the status text is
    // still updated. The product is taken in 64 bits because a 32-bit int would overflow from
    // frame 21,474,837 on.
    if (total >= 1)
        progressBar->setValue(int(qint64(current) * 100 / total));
    statusLabel->setText(
        QStringLiteral("Frame %1 / %2  —  %3 saved").arg(current).arg(total).arg(savedCount));
}

void VideoInferenceDialog::handleSaved(const QString &rest)
{
    // Nothing below checks the size, so fields has to return at least the three entries asked for.
    // They come as frame, file, labels but are logged as frame, labels, file.
    const QStringList parts = YoloProtocol::fields(rest, 3);
    const QString &frame = parts.at(0);
    const QString &file = parts.at(1);
    const QString &labels = parts.at(2);
    // This goes into the log as HTML, so each value is escaped; otherwise a "<" in a label or file
    // name would be read as markup. Passing the three values in one arg call also keeps a "%2"
    // inside a value from being replaced.
    log->appendHtml(QStringLiteral("<span style='color:#ff4444;font-weight:bold;'>SAVED</span>"
                                   "<span style='color:#50d060;'> Frame %1  [%2]  %3</span>")
                        .arg(frame.toHtmlEscaped(), labels.toHtmlEscaped(), file.toHtmlEscaped()));
    // The file name is relative to the folder that an info line announced earlier, see parseLine.
    // While no folder is known the frame is still logged and counted, just not shown.
    if (!outputFolder.isEmpty()) {
        QPixmap picture;
        if (picture.load(outputFolder + QLatin1Char('/') + file))
            previewLabel->setPixmap(picture.scaled(
                previewLabel->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    // Keeps the count current between progress lines; the next one overwrites it with the script's
    // own figure. onProcessFinished reports whatever it holds at the end.
    ++savedCount;
}

// Logs a detection in grey without touching the saved count or the preview, which belong to
// handleSaved. The values are escaped for the same reason as there.
void VideoInferenceDialog::handleDetected(const QString &rest)
{
    const QStringList parts = YoloProtocol::fields(rest, 2);
    log->appendHtml(QStringLiteral("<span style='color:#666666;'>Frame %1</span>"
                                   "<span style='color:#888888;'>  [%2]</span>")
                        .arg(parts.at(0).toHtmlEscaped(), parts.at(1).toHtmlEscaped()));
}

void VideoInferenceDialog::parseLine(const QString &line)
{
    using YoloProtocol::Kind;
    const YoloProtocol::Line parsed = YoloProtocol::parse(line);
    // There is no default branch, so a compiler can warn when a new Kind has no case here.
    switch (parsed.kind) {
    case Kind::Empty:
    case Kind::Preview:
        // Preview lines need no action because onPreviewTick looks at the picture file on its own
        // timer.
        return;
    case Kind::Total:
        totalFrames = YoloProtocol::toInt(parsed.rest);
        return;
    case Kind::Progress:
        return handleProgress(parsed.rest);
    case Kind::Saved:
        return handleSaved(parsed.rest);
    case Kind::Detected:
        return handleDetected(parsed.rest);
    case Kind::Info: {
        appendLog(parsed.rest, QStringLiteral("#6890cc"));
        QString folder;
        // An info line may also name the folder the run writes to. It is remembered because
        // handleSaved needs it to load the saved pictures, so the announcement has to arrive
        // before the first saved line.
        if (YoloProtocol::outputFolderAnnouncement(parsed, &folder))
            outputFolder = folder;
        return;
    }
    case Kind::Done: {
        const QStringList parts = YoloProtocol::fields(parsed.rest, 2);
        // Sets just the status text. The closing log line, the full bar and the release of the
        // controls wait for onProcessFinished, because the process is still running when this line
        // arrives.
        statusLabel->setText(
            QStringLiteral("Done — %1 frames saved to: %2").arg(parts.at(0), parts.at(1)));
        return;
    }
    case Kind::Error:
        // Reporting an error does not end the run here. If the process then exits with a nonzero
        // code, onProcessFinished replaces this status with its own.
        appendLog(QStringLiteral("ERROR: ") + parsed.rest, QStringLiteral("#ff5050"));
        statusLabel->setText(QStringLiteral("Error — see log"));
        return;
    case Kind::Other:
        // Logs the line as received rather than parsed.rest, so output outside the protocol, from
        // the script or the installer, appears unaltered.
        appendLog(line, QStringLiteral("#b0b8cc"));
        return;
    }
}
