#include "model/imageannotations.h"
#include "model/vocxml.h"
#include "support/dialogdriver.h"
#include "support/testdata.h"
#include "model/pythonenv.h"
#include "video/scriptlog.h"
#include "video/videoinferencedialog.h"
#include "video/yoloannotatedialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The system interpreter: discovery tests expect it by this path, and the last test runs the real
// scripts with it.
const QString kPython = QStringLiteral("/usr/bin/python3");
// How long a stand-in script may take to reach a point: Python starting (and importing OpenCV
// for a preview) is slow on a busy machine, under the sanitizers slower still.
constexpr int kWaitMs = 30000;

// Writes the text first and the permissions second, because they can only be set on an existing
// file. The set replaces whatever was there, leaving the owner to read, write and execute; a shell
// script needs the read bit as well, since the shell opens it as a file.
bool writeExecutable(const QString &path, const QByteArray &text)
{
    if (!TestData::writeFile(path, text))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Searches at any depth, and both object name and type must match, so renaming a widget in a
// dialog or changing its class has to be followed up in these tests. A miss is reported by name
// and gives null.
template<typename T> T *child(QWidget *dialog, const char *name)
{
    T *widget = dialog->findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qWarning("no child %s", name);
    return widget;
}

QStringList logOf(QWidget *dialog)
{
    return child<ScriptLog>(dialog, "log")->lines();
}

// Judges by the Stop button, not by the process. After a click on Stop this turns false at once
// although the script may still be ending; use processAlive to ask about the process itself.
bool isRunning(QWidget *dialog)
{
    return child<QPushButton>(dialog, "stopButton")->isEnabled();
}

// Whether the stand-in that wrote pidFile still runs. Its command line names its scenario,
// so neither a zombie waiting to be reaped (whose command line is empty) nor another process
// that has since been given the same id, as happens on a busy machine, counts.
bool processAlive(const QString &pidFile)
{
    const QByteArray pid = TestData::readFile(pidFile).trimmed();
    // No id on record means the script has not got as far as writing it, which counts as not
    // running.
    if (pid.isEmpty())
        return false;
    const QByteArray commandLine
        = TestData::readFile(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid)));
    // The scenario path is the id file's path without its suffix: "/tmp/x/first.pt.pid" loses 4
    // characters and becomes "/tmp/x/first.pt", which the dialog passed to the script as its
    // --model argument.
    QString scenario = pidFile;
    scenario.chop(int(qstrlen(".pid")));
    return commandLine.contains(QFile::encodeName(scenario));
}

// Answers the numpy probe with "too new" and records every "-m" call in log.
QByteArray fakeNumpy2Python(const QString &log)
{
    // Anything other than -c and -m goes on to the real Python, so a script started through this
    // fake still runs. The single quotes keep a log path with spaces in one piece for the shell.
    return QStringLiteral("#!/bin/sh\nif [ \"$1\" = -c ]; then exit 1; fi\n"
                          "if [ \"$1\" = -m ]; then echo \"$*\" >> '%1'; exit 0; fi\n"
                          "exec /usr/bin/python3 \"$@\"\n")
        .arg(log)
        .toUtf8();
}

} // namespace

// Qt Test calls initTestCase once and init before each test and each data row, and fills a test's
// rows from the slot of the same name ending in _data. The fields are set in initTestCase and then
// only read by the tests; what lies on disk under them is shared, so leftovers of one test are
// visible to the next.
class TestYoloDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void discoveryPrefersDedicatedEnvironment();
    void discoveryWantsNumpyAndOpencv_data();
    void discoveryWantsNumpyAndOpencv();
    void inferenceArguments_data();
    void inferenceArguments();
    void addLabel();
    void missingInputs_data();
    void missingInputs();
    void fitsA1280x800Screen_data();
    void fitsA1280x800Screen();
    void failedRunShowsInPreview();
    void inferenceLines();
    void inferenceRun();
    void previewOfEarlierRunIsNotShown();
    void numpyGuard_data();
    void numpyGuard();
    void stopLogsExitCode_data();
    void stopLogsExitCode();
    void stopThenRestart();
    void closingKillsScript_data();
    void closingKillsScript();
    void annotateRun_data();
    void annotateRun();
    void annotateProgressWithoutTotal();
    void logKeepsRecentLinesAsWritten();
    void installer_data();
    void installer();
    void scriptXmlLoadsInProgram();

private:
    QString scenario(const QString &name, const QStringList &commands);
    void fill(QWidget *dialog, const QString &model);
    std::unique_ptr<QDialog> makeDialog(bool inference);

    // Owns the folder that the paths below point into, and deletes it with everything in it when
    // the test object goes.
    QTemporaryDir m_root;
    QString m_dir;
    // Holds a shell wrapper as its interpreter. numpyGuard and installer move it aside for a
    // while.
    QString m_envDir;
    QString m_video;
    QString m_output;
};

void TestYoloDialogs::initTestCase()
{
    // A failed check in this function makes Qt Test skip all the tests, so none of them runs
    // against a half-prepared folder.
    QVERIFY(m_root.isValid());
    m_dir = m_root.path();
    // Everything the dialogs and their children write lands in the temporary folder: the
    // data folder (through HOME) and the preview file (through TMPDIR).
    qputenv("HOME", QFile::encodeName(m_dir + "/home"));
    QVERIFY(QDir().mkpath(m_dir + "/tmp"));
    qputenv("TMPDIR", QFile::encodeName(m_dir + "/tmp"));
    QStandardPaths::setTestModeEnabled(true);
    // Asked for after HOME and the test mode are set, because the answer depends on them.
    m_envDir = PythonEnv::dedicatedEnvDir();
    // Must hold before anything is written: later tests rename and delete this folder, which would
    // hit the user's own environment if it lay outside the temporary one.
    QVERIFY2(m_envDir.startsWith(m_dir), qPrintable(m_envDir));
    // The wrapper hands its arguments on unchanged. Through exec, Python takes over the shell's
    // process id, so a signal sent by the dialog reaches the script and not a shell in between.
    QVERIFY(writeExecutable(
        PythonEnv::envInterpreter(m_envDir), "#!/bin/sh\nexec /usr/bin/python3 \"$@\"\n"));
    m_video = m_dir + "/clip.mp4";
    // Has to exist, because the dialogs refuse to start with a video path that leads nowhere; its
    // contents do not matter here.
    QVERIFY(TestData::writeFile(m_video, "not decoded by the stand-in"));
    m_output = m_dir + "/out";
    QVERIFY(QDir().mkpath(m_output));
}

QString TestYoloDialogs::scenario(const QString &name, const QStringList &commands)
{
    const QString path = m_dir + "/" + name + ".pt";
    TestData::writeFile(path, commands.join('\n').toUtf8());
    QFile::remove(path + ".args");
    QFile::remove(path + ".pid");
    return path;
}

// Sets the three paths a run insists on, so that what follows depends on the scenario and not on a
// message box about missing input.
void TestYoloDialogs::fill(QWidget *dialog, const QString &model)
{
    child<QLineEdit>(dialog, "modelEdit")->setText(model);
    child<QLineEdit>(dialog, "videoEdit")->setText(m_video);
    child<QLineEdit>(dialog, "outputEdit")->setText(m_output);
}

// Gives both dialogs back as a plain QDialog. Tests that cover both reach the widgets by object
// name, so the names they use have to stay the same in the two classes.
std::unique_ptr<QDialog> TestYoloDialogs::makeDialog(bool inference)
{
    if (inference)
        return std::make_unique<VideoInferenceDialog>(QList<QString> {"car", "person"});
    return std::make_unique<YoloAnnotateDialog>();
}

// Each test finds its interpreter afresh: several change the search path or the environment.
void TestYoloDialogs::init()
{
    // An empty list stands for the usual search, not for having no candidates: tests that run
    // after this call expect the dedicated interpreter again.
    PythonEnv::overrideCandidates({});
}

void TestYoloDialogs::discoveryPrefersDedicatedEnvironment()
{
    const QString dedicated = PythonEnv::envInterpreter(m_envDir);
    const QStringList candidates = PythonEnv::interpreterCandidates();
    // value() gives an empty string for a missing index, so a list that is too short fails the
    // comparison instead of stopping the program.
    QCOMPARE(candidates.value(0), dedicated);
    QCOMPARE(candidates.value(1), QStringLiteral("/usr/bin/python3"));
    QCOMPARE(candidates.value(2), QStringLiteral("python3"));
    QCOMPARE(candidates.value(3), QStringLiteral("python"));
    QCOMPARE(candidates.size(), 11);
    // A system interpreter that does not exist is left out of the list, so the bare name moves up
    // from index 2 to index 1.
    QCOMPARE(PythonEnv::interpreterCandidates(m_envDir, m_dir + "/no-system-python").value(1),
        QStringLiteral("python3"));
    QCOMPARE(PythonEnv::findInterpreter(), dedicated);
    QVERIFY(PythonEnv::isDedicated(dedicated));
    QVERIFY(!PythonEnv::isDedicated(kPython));
    // Without the environment the usual list is all there is; a candidate that fails
    // "--version" is passed over.
    QCOMPARE(PythonEnv::interpreterCandidates(m_dir + "/nowhere").value(0),
        QStringLiteral("/usr/bin/python3"));
    // Exits with 3 whatever it is asked. In the list below it is passed over, the missing path is
    // too, and the third entry wins; on its own it leaves an empty result.
    const QString broken = m_dir + "/broken-python";
    QVERIFY(writeExecutable(broken, "#!/bin/sh\nexit 3\n"));
    QCOMPARE(PythonEnv::findInterpreter({broken, m_dir + "/missing", kPython}), kPython);
    QCOMPARE(PythonEnv::findInterpreter({broken}), QString());
    // The expected folder is in canonical form, so the comparison also holds when the program is
    // started through a symbolic link.
    QCOMPARE(PythonEnv::installerPath(),
        QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath()
            + "/install_python_deps_mac.sh");
}

// Fake interpreters on a search path of their own: one answers every import, one lacks cv2,
// one lacks NumPy, one does not run at all.
void TestYoloDialogs::discoveryWantsNumpyAndOpencv_data()
{
    // Each entry reads "name:body": the file name to create on the search path and the key of the
    // script text to put in it. An empty chosen name means that no interpreter was found.
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("hasLibraries");
    QTest::newRow("python without NumPy loses to python3")
        << QStringList {"python:nonumpy", "python3:full"} << "python3" << true;
    // Here python3 comes first and runs, yet the search has to go on to python, because running is
    // not enough while a later candidate has both libraries.
    QTest::newRow("python3 without cv2, python with both")
        << QStringList {"python3:nocv2", "python:full"} << "python" << true;
    QTest::newRow("none has them: the first that runs")
        << QStringList {"python3:broken", "python:nonumpy"} << "python" << false;
    QTest::newRow("nothing runs") << QStringList {"python3:broken"} << "" << false;
}

void TestYoloDialogs::discoveryWantsNumpyAndOpencv()
{
    QFETCH(QStringList, present);
    QFETCH(QString, chosen);
    QFETCH(bool, hasLibraries);
    QTemporaryDir bin;
    // With "-c" the code to run is the second argument, so the case patterns look for the library
    // name in the import statement. Asked for "--version" the same script has no second argument
    // and succeeds: it counts as an interpreter that runs but lacks a library.
    const QHash<QString, QByteArray> bodies {
        {"full", "exit 0"},
        {"nonumpy", "case \"$2\" in *numpy*) exit 1 ;; esac; exit 0"},
        {"nocv2", "case \"$2\" in *cv2*) exit 1 ;; esac; exit 0"},
        {"broken", "exit 3"},
    };
    for (const QString &entry : present) {
        const QStringList parts = entry.split(':');
        QVERIFY(
            writeExecutable(bin.filePath(parts.at(0)), "#!/bin/sh\n" + bodies.value(parts.at(1))));
    }
    const QByteArray path = qgetenv("PATH");
    // Replaces the search path instead of extending it, so that a Python installed on the machine
    // cannot be found by its bare name. The fakes still work, as they name /bin/sh in full and use
    // shell built-ins only.
    qputenv("PATH", QFile::encodeName(bin.path()));
    const auto putBack = qScopeGuard([&] { qputenv("PATH", path); });
    // Starts as the opposite of the expected value, so the comparison below fails if the search
    // does not write its answer.
    bool libraries = !hasLibraries;
    // An environment folder that does not exist and an empty system path take away the candidates
    // given by full path at the head of the list, leaving python3 and then python in front.
    const QStringList candidates = PythonEnv::interpreterCandidates(m_dir + "/nowhere", QString());
    QCOMPARE(PythonEnv::findInterpreter(candidates, 5000, &libraries), chosen);
    QCOMPARE(libraries, hasLibraries);
    // The dialogs ask once and keep the answer until told to forget it.
    PythonEnv::overrideCandidates(candidates);
    QCOMPARE(PythonEnv::interpreter(), chosen);
    // In each row that finds an interpreter, the last entry is the chosen one. With its file gone,
    // an unchanged answer can only come from memory.
    QVERIFY(QFile::remove(bin.filePath(present.last().split(':').at(0))));
    QCOMPARE(PythonEnv::interpreter(), chosen);
    PythonEnv::forgetInterpreter();
    // After forgetting, the search runs again over what is left. With one entry nothing remains;
    // with two, the other one is examined: in the first row "python" without NumPy now wins, in
    // the third the broken python3 leaves an empty answer.
    if (present.size() == 1)
        QCOMPARE(PythonEnv::interpreter(), QString());
    else
        QVERIFY(PythonEnv::interpreter() != chosen);
}

void TestYoloDialogs::inferenceArguments_data()
{
    // The tail holds what follows the three path options. Its fourth element, the confidence, is
    // also the text expected beside the slider, whose steps are hundredths: 5 becomes "0.05".
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<int>("slider");
    QTest::addColumn<bool>("nth");
    QTest::addColumn<bool>("xml");
    QTest::addColumn<bool>("invert");
    QTest::addColumn<QStringList>("tail");
    // With no label ticked, --labels is still passed with an empty value, so the positions of the
    // options after it do not shift.
    QTest::newRow("defaults") << QStringList() << 25 << false << false << false
                              << QStringList {
                                     "--labels", "", "--conf", "0.25", "--frame-skip", "1"};
    // The labels are ticked as person, car but expected as car,person: the order comes from the
    // list widget.
    QTest::newRow("labels in list order, lowest threshold")
        << QStringList {"person", "car"} << 5 << false << true << false
        << QStringList {
               "--labels", "car,person", "--conf", "0.05", "--frame-skip", "1", "--save-xml"};
    QTest::newRow("every 7th, highest threshold, inverse")
        << QStringList {"person"} << 95 << true << true << true
        << QStringList {"--labels", "person", "--conf", "0.95", "--frame-skip", "7", "--save-xml",
               "--invert"};
}

void TestYoloDialogs::inferenceArguments()
{
    QFETCH(QStringList, checked);
    QFETCH(int, slider);
    QFETCH(bool, nth);
    QFETCH(bool, xml);
    QFETCH(bool, invert);
    QFETCH(QStringList, tail);
    VideoInferenceDialog dialog({"car", "person"});
    auto *list = child<QListWidget>(&dialog, "labelList");
    // Sets the state of each row, ticked or not, so the outcome does not depend on how the dialog
    // starts out.
    for (int row = 0; row < list->count(); ++row)
        list->item(row)->setCheckState(
            checked.contains(list->item(row)->text()) ? Qt::Checked : Qt::Unchecked);
    child<QSlider>(&dialog, "confSlider")->setValue(slider);
    QCOMPARE(child<QLabel>(&dialog, "confValueLabel")->text(), tail.at(3));
    // Set to 7 in all rows. The first two still expect a frame skip of 1, which shows that the
    // check box decides whether the number counts.
    child<QSpinBox>(&dialog, "nthSpin")->setValue(7);
    child<QCheckBox>(&dialog, "nthCheck")->setChecked(nth);
    QCOMPARE(child<QSpinBox>(&dialog, "nthSpin")->isEnabled(), nth);
    child<QCheckBox>(&dialog, "xmlCheck")->setChecked(xml);
    child<QCheckBox>(&dialog, "invertCheck")->setChecked(invert);
    // Relative names, even one that looks like an option, reach the script absolute.
    const QString previous = QDir::currentPath();
    // Relative names are resolved against the current folder, so it has to be a known one while
    // the arguments are built.
    QDir::setCurrent(m_dir);
    child<QLineEdit>(&dialog, "modelEdit")->setText("-model.pt");
    child<QLineEdit>(&dialog, "videoEdit")->setText("--video");
    child<QLineEdit>(&dialog, "outputEdit")->setText(m_output);
    const QStringList expected = QStringList {"--model", m_dir + "/-model.pt", "--video",
                                     m_dir + "/--video", "--output", m_output}
        + tail;
    const QStringList arguments = dialog.scriptArguments();
    // Restored ahead of the comparison, because a failed QCOMPARE returns from the function at
    // once and would leave later tests in the wrong folder.
    QDir::setCurrent(previous);
    QCOMPARE(arguments, expected);
}

void TestYoloDialogs::addLabel()
{
    VideoInferenceDialog dialog({"car"});
    auto *list = child<QListWidget>(&dialog, "labelList");
    auto *field = child<QLineEdit>(&dialog, "addLabelEdit");
    QCOMPARE(list->item(0)->checkState(), Qt::Unchecked);
    // Differs from the existing "car" in case only, so it is refused. The text stays in the field,
    // where the user can still change it.
    field->setText("Car");
    child<QPushButton>(&dialog, "addLabelButton")->click();
    QCOMPARE(list->count(), 1);
    QCOMPARE(field->text(), QStringLiteral("Car"));
    // Return adds the label just as the button does. The spaces around it are trimmed, the new row
    // starts out ticked, and the field is emptied for the next one.
    field->setText("  truck ");
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(1)->text(), QStringLiteral("truck"));
    QCOMPARE(list->item(1)->checkState(), Qt::Checked);
    QVERIFY(field->text().isEmpty());
    child<QPushButton>(&dialog, "allButton")->click();
    QCOMPARE(list->item(0)->checkState(), Qt::Checked);
    child<QPushButton>(&dialog, "noneButton")->click();
    QCOMPARE(list->item(1)->checkState(), Qt::Unchecked);
    // Removal goes by the current row and not by the ticks, which were all cleared just before:
    // row 0, "car", goes and "truck" moves up.
    list->setCurrentRow(0);
    child<QPushButton>(&dialog, "removeButton")->click();
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QStringLiteral("truck"));
}

void TestYoloDialogs::missingInputs_data()
{
    QTest::addColumn<bool>("inference");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("video");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // This file must really exist, or the rows that are about another input would be stopped by a
    // message about the model. The path in "none" is not created.
    const QString model = m_dir + "/exists.pt";
    TestData::writeFile(model, "x");
    const QString none = m_dir + "/none.pt";
    // "v" and "o" name nothing that exists, but the empty model is reported ahead of them. The
    // rows thus also fix the order of the checks: model, then video, then output, and empty fields
    // before files that are not there.
    QTest::newRow("inference: no model") << true << ""
                                         << "v"
                                         << "o"
                                         << "Missing"
                                         << "Select a YOLO model file.";
    QTest::newRow("inference: no video") << true << model << ""
                                         << "o"
                                         << "Missing"
                                         << "Select a video file.";
    QTest::newRow("inference: no output") << true << model << m_video << ""
                                          << "Missing"
                                          << "Select an output folder.";
    QTest::newRow("inference: model not found") << true << none << m_video << "o"
                                                << "Not Found"
                                                << "Model file not found:\n" + none;
    QTest::newRow("annotate: no video") << false << model << ""
                                        << "o"
                                        << "Missing"
                                        << "Select an input video file.";
    QTest::newRow("annotate: video not found") << false << model << none << "o"
                                               << "Not Found"
                                               << "Video file not found:\n" + none;
}

void TestYoloDialogs::missingInputs()
{
    QFETCH(bool, inference);
    QFETCH(QString, model);
    QFETCH(QString, video);
    QFETCH(QString, output);
    QFETCH(QString, title);
    QFETCH(QString, text);
    auto dialog = makeDialog(inference);
    child<QLineEdit>(dialog.get(), "modelEdit")->setText(model);
    child<QLineEdit>(dialog.get(), "videoEdit")->setText(video);
    child<QLineEdit>(dialog.get(), "outputEdit")->setText(output);
    DialogDriver driver;
    // Has to be arranged before the click: the message box is modal, so click() does not return
    // until the driver has pressed OK.
    driver.expectClick("OK");
    child<QPushButton>(dialog.get(), "runButton")->click();
    // No click left pending means that the box did appear, and no unexpected dialog means that a
    // single problem was reported and not several in a row.
    QCOMPARE(driver.pendingCount(), 0);
    QCOMPARE(driver.unexpectedCount(), 0);
    QCOMPARE(driver.seen().value(0).title, title);
    QCOMPARE(driver.seen().value(0).text, text);
    QVERIFY(!isRunning(dialog.get()));
    QVERIFY(logOf(dialog.get()).isEmpty());
}

void TestYoloDialogs::fitsA1280x800Screen_data()
{
    QTest::addColumn<bool>("inference");
    QTest::addColumn<QSize>("size");
    // What fitToScreen gives on a 1280 × 800 screen.
    QTest::newRow("inference") << true << QSize(1100, 720);
    QTest::newRow("annotate") << false << QSize(860, 580);
}

void TestYoloDialogs::fitsA1280x800Screen()
{
    QFETCH(bool, inference);
    QFETCH(QSize, size);
    auto dialog = makeDialog(inference);
    dialog->resize(size);
    dialog->show();
    // The layout has its final geometry once the window is on screen; positions read earlier would
    // mean nothing.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    auto *log = child<QWidget>(dialog.get(), "log");
    // The log may sit inside nested containers, so its corner is translated to dialog coordinates
    // before the rectangles are compared.
    const QRect onDialog(log->mapTo(dialog.get(), QPoint(0, 0)), log->size());
    QVERIFY2(dialog->rect().contains(onDialog),
        qPrintable(QStringLiteral("%1,%2 %3x%4")
                       .arg(onDialog.x())
                       .arg(onDialog.y())
                       .arg(onDialog.width())
                       .arg(onDialog.height())));
    QVERIFY(log->height() >= 100);
    // Inside a scroll area the log could be scrolled out of sight although its rectangle fits.
    if (auto *scroll = dialog->findChild<QScrollArea *>())
        QVERIFY(!scroll->isAncestorOf(log));
    // The square is drawn; no glyph a font may lack.
    auto *stop = child<QPushButton>(dialog.get(), "stopButton");
    QCOMPARE(stop->text(), QStringLiteral("Stop"));
    QVERIFY(!stop->icon().pixmap(16, 16).isNull());
}

void TestYoloDialogs::failedRunShowsInPreview()
{
    const QString model = scenario("fails", {"out INFO: ran", "exit 3"});
    VideoInferenceDialog dialog({});
    fill(&dialog, model);
    dialog.onRun();
    // The wait keeps the event loop turning, which is what delivers the script's output and the
    // news of its end to the dialog.
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(&dialog), kWaitMs);
    auto *preview = child<QLabel>(&dialog, "previewLabel");
    QCOMPARE(preview->text(), QStringLiteral("Run failed (exit code 3) — see the log"));
    QVERIFY(preview->pixmap().isNull());
}

void TestYoloDialogs::inferenceLines()
{
    // Lines go straight to the parser with no process behind them, so each effect can be checked
    // on its own and in order.
    VideoInferenceDialog dialog({});
    dialog.resize(1000, 700);
    dialog.show();
    auto *bar = child<QProgressBar>(&dialog, "progressBar");
    auto *status = child<QLabel>(&dialog, "statusLabel");
    auto *preview = child<QLabel>(&dialog, "previewLabel");
    dialog.parseLine("PROGRESS:5:10:2");
    QCOMPARE(bar->value(), 50);
    // A total of 0 cannot give a percentage: the bar stays at the 50 that 5 of 10 gave, while the
    // status and the saved count still follow the line.
    dialog.parseLine("PROGRESS:7:0:3");
    QCOMPARE(bar->value(), 50);
    QCOMPARE(status->text(), QStringLiteral("Frame 7 / 0  —  3 saved"));
    // One field short, so the whole line is ignored and the status keeps its text.
    dialog.parseLine("PROGRESS:9:10");
    QCOMPARE(status->text(), QStringLiteral("Frame 7 / 0  —  3 saved"));
    dialog.parseLine("TOTAL:abc");
    QCOMPARE(dialog.totalFrameCount(), 0);
    dialog.parseLine("TOTAL:42");
    QCOMPARE(dialog.totalFrameCount(), 42);
    QVERIFY(TestData::writeImage(m_output + "/f 1.png", 40, 20, Qt::red));
    // The count rises from the 3 of the last progress line to 4. The image exists, but no output
    // folder has been announced yet, so the bare file name cannot be turned into a preview.
    dialog.parseLine("SAVED:3:f 1.png:car");
    QCOMPARE(dialog.savedFrameCount(), 4);
    QVERIFY(preview->pixmap().isNull());
    // The space after "INFO:" makes this an ordinary message: it is logged, space included, but
    // does not set the folder. The next line matches exactly; its path is trimmed for use and
    // logged as written.
    dialog.parseLine("INFO: Output folder:" + m_output);
    QVERIFY(dialog.outputFolderPath().isEmpty());
    dialog.parseLine("INFO:Output folder:  " + m_output);
    QCOMPARE(dialog.outputFolderPath(), m_output);
    // Only the first two colons after the keyword separate fields. The rest, "car,person:extra",
    // is the label text with its own colon kept.
    dialog.parseLine("SAVED:4:f 1.png:car,person:extra");
    QVERIFY(!preview->pixmap().isNull());
    dialog.parseLine("DETECTED:5:<dog>");
    dialog.parseLine("PREVIEW:/somewhere");
    dialog.parseLine("ERROR:bad & worse");
    QCOMPARE(status->text(), QStringLiteral("Error — see log"));
    // The path starts after the second colon and keeps the colon of its drive letter.
    dialog.parseLine("DONE:2:C:/videos/out");
    QCOMPARE(status->text(), QStringLiteral("Done — 2 frames saved to: C:/videos/out"));
    dialog.parseLine("some <b>other</b> line");
    // PROGRESS, TOTAL, PREVIEW and DONE lines have no entry here: they change the widgets or
    // nothing, but add no line to the log. Text with markup characters comes back as it was sent.
    const QStringList expected = {"SAVED Frame 3  [car]  f 1.png", " Output folder:" + m_output,
        "Output folder:  " + m_output, "SAVED Frame 4  [car,person:extra]  f 1.png",
        "Frame 5  [<dog>]", "ERROR: bad & worse", "some <b>other</b> line"};
    QCOMPARE(logOf(&dialog), expected);
}

void TestYoloDialogs::inferenceRun()
{
    // The script stops at this file's absence. That holds the run in the middle, so the state at
    // frame 1 of 4 can be checked before the test creates the file and lets it finish.
    const QString release = m_dir + "/release-run";
    const QString model = scenario("run",
        {"out INFO:Output folder:" + m_output, "out TOTAL:4", "out PROGRESS:1:4:0",
            "out SAVED:1:missing<&>.jpg:car", "err warn <x>", "out DETECTED:2:person",
            "preview 64 48", "out hello & <goodbye>", "wait " + release, "out PROGRESS:4:4:1",
            "tail DONE:1:" + m_output, "exit 0"});
    // A picture left by an earlier test must not be what ends the wait for a preview below.
    QFile::remove(m_dir + "/tmp/pt_preview_frame.jpg");
    VideoInferenceDialog dialog({"car", "person"});
    dialog.resize(1000, 700);
    dialog.show();
    fill(&dialog, model);
    child<QPushButton>(&dialog, "runButton")->click();
    // Checked without waiting: the running state has to be set by the click itself, or a second
    // click could start another run.
    QVERIFY(isRunning(&dialog));
    QVERIFY(!child<QPushButton>(&dialog, "runButton")->isEnabled());
    QVERIFY(!child<QLineEdit>(&dialog, "modelEdit")->isEnabled());
    QVERIFY(!child<QSlider>(&dialog, "confSlider")->isEnabled());
    QVERIFY(child<QCheckBox>(&dialog, "xmlCheck")->isEnabled());
    QVERIFY(child<QListWidget>(&dialog, "labelList")->isEnabled());
    auto *preview = child<QLabel>(&dialog, "previewLabel");
    QTRY_VERIFY_WITH_TIMEOUT(!preview->pixmap().isNull(), kWaitMs);
    // Compares the aspect ratio by cross-multiplying, which needs no division: 320 by 240 gives
    // 320 * 48 = 15360 and 240 * 64 = 15360. The label may scale the picture but must not stretch
    // it.
    QCOMPARE(preview->pixmap().width() * 48, preview->pixmap().height() * 64);
    QCOMPARE(child<QProgressBar>(&dialog, "progressBar")->value(), 25);
    QVERIFY(TestData::writeFile(release, "go"));
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(&dialog), kWaitMs);
    QCOMPARE(child<QProgressBar>(&dialog, "progressBar")->value(), 100);
    QCOMPARE(
        child<QLabel>(&dialog, "statusLabel")->text(), "Done — 1 frames saved to: " + m_output);
    const QStringList log = logOf(&dialog);
    QCOMPARE(log.value(0), "Python: " + PythonEnv::envInterpreter(m_envDir));
    QCOMPARE(log.value(1), QStringLiteral("Starting inference..."));
    // contains() on the list asks for an entry equal to the whole text, so these checks also cover
    // prefixes and markup characters. The warning was written to standard error and lands in the
    // same log.
    QVERIFY(log.contains("SAVED Frame 1  [car]  missing<&>.jpg"));
    QVERIFY(log.contains("warn <x>"));
    QVERIFY(log.contains("Frame 2  [person]"));
    QVERIFY(log.contains("hello & <goodbye>"));
    QCOMPARE(log.last(), QStringLiteral("Done — 1 frames saved."));
    // The first line is the script that was started, the rest are its arguments as received, which
    // have to equal what the dialog reports for the same fields.
    const QStringList args = QString::fromUtf8(TestData::readFile(model + ".args")).split('\n');
    QCOMPARE(args.value(0), QCoreApplication::applicationDirPath() + "/yolo_inference.py");
    QCOMPARE(args.mid(1), dialog.scriptArguments());
}

void TestYoloDialogs::previewOfEarlierRunIsNotShown()
{
    const QString preview = m_dir + "/tmp/pt_preview_frame.jpg";
    // Square and red, so that it differs in shape from the 64 by 48 frame of this run. The ratio
    // check at the end would fail if this one were shown.
    QImage earlier(32, 32, QImage::Format_RGB32);
    earlier.fill(Qt::red);
    QVERIFY(earlier.save(preview, "JPG"));
    QFile file(preview);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Dated back an hour, and after the image is written, since writing sets the time anew. An old
    // modification time marks the file as belonging to an earlier run.
    QVERIFY(file.setFileTime(
        QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    const QString release = m_dir + "/release-preview";
    QFile::remove(release);
    // The last wait is for a file that is not created, so the script is still running when the
    // second picture is checked; the dialog ends it when it is destroyed.
    const QString model = scenario("preview",
        {"out INFO:loading", "wait " + release, "preview 64 48", "out INFO:previewed",
            "wait " + m_dir + "/never"});
    VideoInferenceDialog dialog({});
    dialog.resize(1000, 700);
    dialog.show();
    fill(&dialog, model);
    dialog.onRun();
    QTRY_VERIFY_WITH_TIMEOUT(logOf(&dialog).contains("loading"), kWaitMs);
    auto *label = child<QLabel>(&dialog, "previewLabel");
    // Called directly, so the test does not depend on when the dialog's own timer fires. The
    // script is known to be waiting by now and has not written a frame.
    dialog.onPreviewTick();
    QVERIFY(label->pixmap().isNull());
    QCOMPARE(label->text(), QStringLiteral("Waiting for frames..."));
    QVERIFY(TestData::writeFile(release, "go"));
    QTRY_VERIFY_WITH_TIMEOUT(logOf(&dialog).contains("previewed"), kWaitMs);
    dialog.onPreviewTick();
    QVERIFY(!label->pixmap().isNull());
    QCOMPARE(label->pixmap().width() * 48, label->pixmap().height() * 64);
}

void TestYoloDialogs::numpyGuard_data()
{
    QTest::addColumn<bool>("dedicated");
    QTest::addColumn<bool>("imports");
    QTest::newRow("dedicated environment is fixed") << true << true;
    QTest::newRow("other interpreter is left alone") << false << true;
    QTest::newRow("other interpreter without the libraries") << false << false;
}

void TestYoloDialogs::numpyGuard()
{
    QFETCH(bool, dedicated);
    QFETCH(bool, imports);
    const QString pipLog = m_dir + "/pip-calls.log";
    QFile::remove(pipLog);
    const QString envPython = PythonEnv::envInterpreter(m_envDir);
    const QString saved = envPython + ".real";
    const QByteArray path = qgetenv("PATH");
    // Moved aside in all rows: the first puts a fake in its place, the others need the dedicated
    // environment to have no interpreter.
    QVERIFY(QFile::rename(envPython, saved));
    // Put back before the checks, and also when one fails half-way, so that a failure here
    // does not carry over into the tests after it.
    const auto putBack = [&] {
        qputenv("PATH", path);
        // Makes a second call harmless, since the function runs once by hand and again from the
        // guard. The fake is removed first because QFile::rename does not replace an existing
        // file.
        if (QFileInfo::exists(saved)) {
            QFile::remove(envPython);
            QFile::rename(saved, envPython);
        }
    };
    const auto putBackAtEnd = qScopeGuard(putBack);
    const QString fakeBin = m_dir + "/numpy2-bin";
    // Fails every "-c" probe as it stands. The line put in below lets the one that imports both
    // libraries succeed ahead of that, so only the check of the NumPy version fails.
    QByteArray body = fakeNumpy2Python(pipLog);
    // Imports both libraries, but its NumPy is 2.
    if (imports)
        body.replace("#!/bin/sh\n", "#!/bin/sh\n[ \"$2\" = 'import numpy, cv2' ] && exit 0\n");
    if (dedicated) {
        QVERIFY(writeExecutable(envPython, body));
    } else {
        QVERIFY(writeExecutable(fakeBin + "/python3", body));
        // Keeps the candidates whose text contains "python3". With the system path left empty, the
        // bare name is what resolves to the fake, which comes first on the search path set next.
        PythonEnv::overrideCandidates(
            PythonEnv::interpreterCandidates(m_envDir, QString()).filter("python3"));
        qputenv("PATH", QFile::encodeName(fakeBin) + ":" + path);
    }
    const QString model = scenario("numpy", {"out INFO: ran", "exit 0"});
    VideoInferenceDialog dialog({});
    fill(&dialog, model);
    dialog.onRun();
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(&dialog), kWaitMs);
    putBack();
    QVERIFY(QFileInfo::exists(envPython) && !QFileInfo::exists(saved));
    const QStringList log = logOf(&dialog);
    // Holds in all rows: whatever is found out about NumPy, the script is still started. The
    // leading space is the one that followed "INFO:" in the scenario.
    QVERIFY(log.contains(" ran"));
    const QString pipCalls = QString::fromUtf8(TestData::readFile(pipLog));
    if (dedicated) {
        // Entry 0 names the interpreter, so the repair is announced right after it. The recorded
        // text must be equal as a whole, which allows for one pip call and no more.
        QCOMPARE(log.value(1), QStringLiteral("Fixing NumPy version..."));
        QCOMPARE(log.value(2), QStringLiteral("NumPy fixed."));
        QCOMPARE(pipCalls, QStringLiteral("-m pip install numpy<2.0 -q\n"));
    } else {
        // An interpreter outside the dedicated environment gets advice in the log and nothing
        // installed: the advice itself does not mention pip, and the file of recorded calls is
        // empty.
        QCOMPARE(log.value(0), QStringLiteral("Python: python3"));
        QCOMPARE(log.value(1),
            imports ? PythonEnv::numpyAdvice("python3")
                    : PythonEnv::missingLibrariesAdvice("python3"));
        QVERIFY(!log.value(1).contains("pip"));
        QVERIFY(!log.contains("Fixing NumPy version..."));
        QVERIFY(pipCalls.isEmpty());
    }
}

void TestYoloDialogs::stopLogsExitCode_data()
{
    QTest::addColumn<QString>("termDelay");
    QTest::addColumn<int>("code");
    // The delay is how long the script lives on after being asked to end. After 0.3 seconds it
    // leaves with its own code 7; with 30 seconds the dialog loses patience and kills it, and on
    // Unix QProcess then reports the signal number, 9, as the exit code.
    QTest::newRow("script ends itself after the signal") << "0.3" << 7;
    QTest::newRow("script ignoring the signal is killed") << "30" << 9;
}

void TestYoloDialogs::stopLogsExitCode()
{
    QFETCH(QString, termDelay);
    QFETCH(int, code);
    // "ready" is printed after the reaction to the signal is set up, so waiting for it ensures
    // that Stop does not hit a script that is still starting.
    const QString model
        = scenario("stop", {"term " + termDelay, "out INFO:ready", "wait " + m_dir + "/never"});
    VideoInferenceDialog dialog({});
    fill(&dialog, model);
    dialog.onRun();
    QTRY_VERIFY_WITH_TIMEOUT(logOf(&dialog).contains("ready"), kWaitMs);
    child<QPushButton>(&dialog, "stopButton")->click();
    // Stop frees the dialog at once. The exit code follows as a later log line when the process
    // has really ended, and it must not turn the status or the preview text into a failure.
    QVERIFY(!isRunning(&dialog));
    QCOMPARE(logOf(&dialog).last(), QStringLiteral("Stopped by user."));
    QTRY_COMPARE_WITH_TIMEOUT(
        logOf(&dialog).last(), QStringLiteral("Process exited with code %1.").arg(code), kWaitMs);
    QCOMPARE(child<QLabel>(&dialog, "statusLabel")->text(), QStringLiteral("Stopped by user."));
    QCOMPARE(child<QLabel>(&dialog, "previewLabel")->text(), QStringLiteral("Stopped"));
}

void TestYoloDialogs::stopThenRestart()
{
    // The stopped script is left to close its output although the next run has begun.
    const QString closed = m_dir + "/first-closed";
    const QString first
        = scenario("first", {"closed " + closed, "out INFO:first", "wait " + m_dir + "/never"});
    const QString release = m_dir + "/release-second";
    const QString second = scenario(
        "second", {"out INFO:second", "wait " + release, "out DONE:0:" + m_output, "exit 0"});
    for (bool inference : {true, false}) {
        // Both files are left by the first pass of the loop; kept, they would let the second pass
        // run through without waiting and without proof.
        QFile::remove(release);
        QFile::remove(closed);
        auto dialog = makeDialog(inference);
        fill(dialog.get(), first);
        child<QPushButton>(dialog.get(), "runButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(logOf(dialog.get()).contains("first"), kWaitMs);
        // The installer does not take over a running script.
        child<QPushButton>(dialog.get(), "installButton")->click();
        QCOMPARE(logOf(dialog.get()).last(),
            QStringLiteral("Stop the running process before installing."));
        QVERIFY(processAlive(first + ".pid"));
        // The second run is started without waiting for the first script, so for a moment two
        // processes belong to one dialog.
        child<QPushButton>(dialog.get(), "stopButton")->click();
        child<QLineEdit>(dialog.get(), "modelEdit")->setText(second);
        child<QPushButton>(dialog.get(), "runButton")->click();
        QVERIFY(isRunning(dialog.get()));
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(first + ".pid"), kWaitMs);
        QCOMPARE(TestData::readFile(closed), QByteArray("closed"));
        QTRY_VERIFY_WITH_TIMEOUT(logOf(dialog.get()).contains("second"), kWaitMs);
        QVERIFY(isRunning(dialog.get()));
        // The first script's late end must neither add its exit code to the new run's log nor
        // reset the dialog to idle, as it would without a new run.
        QVERIFY(!logOf(dialog.get()).join('\n').contains("Process exited"));
        QVERIFY(TestData::writeFile(release, "go"));
        QTRY_VERIFY_WITH_TIMEOUT(!isRunning(dialog.get()), kWaitMs);
        QVERIFY(!logOf(dialog.get()).join('\n').contains("Process exited"));
        QCOMPARE(child<QProgressBar>(dialog.get(), "progressBar")->value(), 100);
    }
}

void TestYoloDialogs::closingKillsScript_data()
{
    QTest::addColumn<bool>("inference");
    QTest::newRow("frame extraction") << true;
    QTest::newRow("annotated video") << false;
}

void TestYoloDialogs::closingKillsScript()
{
    QFETCH(bool, inference);
    // A script killed outright cannot finish its output file (an MP4 without its index does
    // not play), so closing asks it to end first.
    const QString closed = m_dir + "/closed-output";
    QFile::remove(closed);
    const QString model
        = scenario("close", {"closed " + closed, "out INFO:up", "wait " + m_dir + "/never"});
    {
        // The inner scope destroys the dialog at its closing brace. The checks after it do not
        // wait, so the destructor itself has to stay until the script has ended and finished its
        // file.
        auto dialog = makeDialog(inference);
        fill(dialog.get(), model);
        child<QPushButton>(dialog.get(), "runButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(logOf(dialog.get()).contains("up"), kWaitMs);
        QVERIFY(processAlive(model + ".pid"));
    }
    QVERIFY(!processAlive(model + ".pid"));
    QCOMPARE(TestData::readFile(closed), QByteArray("closed"));
}

void TestYoloDialogs::annotateRun_data()
{
    // The log tail is compared in full, without the first line, which names the interpreter.
    // Unlike frame extraction, this dialog logs each valid progress line; TOTAL is not logged.
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("logTail");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("progress");
    QTest::newRow("progress lines, then a last DONE with the end of the process")
        << QStringList {"out TOTAL:3", "out PROGRESS:1:3", "out INFO: note", "out ERROR:oops",
               "out odd <line>", "tail DONE:/out/a:b.mp4", "exit 0"}
        << QStringList {"Frame 1 / 3", " note", "ERROR: oops", "odd <line>", "✓ Done: /out/a:b.mp4"}
        << "Done — output saved to:\n/out/a:b.mp4" << 100;
    // A clean exit alone fills the bar, even though the last progress was 1 of 2 and the status
    // still shows that frame.
    QTest::newRow("success without DONE")
        << QStringList {"out PROGRESS:1:2", "exit 0"} << QStringList {"Frame 1 / 2"}
        << "Processing frame 1 / 2" << 100;
    // The pause lets the progress line arrive before the error text. The two come through separate
    // streams, so their order in the log would otherwise be open. The bar stays at 25, from 1 of
    // 4.
    QTest::newRow("failure") << QStringList {"out PROGRESS:1:4", "sleep 0.2", "err Traceback",
        "exit 3"} << QStringList {"Frame 1 / 4", "Traceback", "Process exited with code 3."}
                             << "Error — see log" << 25;
}

void TestYoloDialogs::annotateRun()
{
    QFETCH(QStringList, commands);
    QFETCH(QStringList, logTail);
    QFETCH(QString, status);
    QFETCH(int, progress);
    const QString model = scenario("annotate", commands);
    YoloAnnotateDialog dialog;
    fill(&dialog, model);
    child<QPushButton>(&dialog, "runButton")->click();
    QVERIFY(isRunning(&dialog));
    QVERIFY(!child<QLineEdit>(&dialog, "outputEdit")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(&dialog), kWaitMs);
    const QStringList log = logOf(&dialog);
    QCOMPARE(log.value(0), "Python: " + PythonEnv::envInterpreter(m_envDir));
    QCOMPARE(log.mid(1), logTail);
    QCOMPARE(child<QLabel>(&dialog, "statusLabel")->text(), status);
    QCOMPARE(child<QProgressBar>(&dialog, "progressBar")->value(), progress);
    QVERIFY(child<QLineEdit>(&dialog, "outputEdit")->isEnabled());
    const QStringList args = QString::fromUtf8(TestData::readFile(model + ".args")).split('\n');
    // An exact list, unlike frame extraction with its extra options: the script path and the three
    // paths are all that is passed.
    QCOMPARE(args,
        QStringList {QCoreApplication::applicationDirPath() + "/yolo_annotate_video.py"}
            + dialog.scriptArguments());
    QCOMPARE(dialog.scriptArguments(),
        (QStringList {"--model", model, "--video", m_video, "--output", m_output}));
}

void TestYoloDialogs::annotateProgressWithoutTotal()
{
    YoloAnnotateDialog dialog;
    // 3 of 4 sets the bar to 75. The line with total 0 is logged and changes the status but leaves
    // the bar, the one without a total is dropped, and TOTAL changes the count alone.
    dialog.onReadOutput("PROGRESS:3:4");
    dialog.onReadOutput("PROGRESS:12:0");
    dialog.onReadOutput("PROGRESS:13");
    dialog.onReadOutput("TOTAL:9");
    QCOMPARE(dialog.totalFrameCount(), 9);
    QCOMPARE(child<QProgressBar>(&dialog, "progressBar")->value(), 75);
    QCOMPARE(
        child<QLabel>(&dialog, "statusLabel")->text(), QStringLiteral("Processing frame 12 / 0"));
    QCOMPARE(logOf(&dialog), (QStringList {"Frame 3 / 4", "Frame 12 / 0"}));
}

void TestYoloDialogs::logKeepsRecentLinesAsWritten()
{
    ScriptLog log;
    // A null string adds no line, not even an empty one.
    log.appendLine(QString(), "#fff");
    QVERIFY(log.lines().isEmpty());
    for (int i = 0; i < ScriptLog::maxLines + 500; ++i)
        log.appendLine(QStringLiteral("line %1 <&>").arg(i), "#aaaaaa");
    const QStringList lines = log.lines();
    QCOMPARE(lines.size(), ScriptLog::maxLines);
    QCOMPARE(lines.first(), QStringLiteral("line 500 <&>"));
    QCOMPARE(lines.last(), QStringLiteral("line %1 <&>").arg(ScriptLog::maxLines + 499));
    QVERIFY(log.toHtml().contains("color:#aaaaaa"));
}

void TestYoloDialogs::installer_data()
{
    QTest::addColumn<bool>("inference");
    QTest::addColumn<QString>("question");
    QTest::newRow("frame extraction")
        << true
        << "Installs Python (if needed) + ultralytics + opencv-python + numpy<2.0\n\n"
           "May take 5-15 min. Requires internet.\n\nContinue?";
    QTest::newRow("annotated video")
        << false
        << "This will install Python (if needed) and:\n  - ultralytics\n  - opencv-python\n"
           "  - numpy<2.0\n\nMay take 5-15 min.\n\nContinue?";
}

void TestYoloDialogs::installer()
{
    QFETCH(bool, inference);
    QFETCH(QString, question);
    // A python3 that makes a "venv" holding a copy of itself and answers pip without the
    // network.
    const QString fakeBin = m_dir + "/installer-bin";
    // "venv" copies the fake to where the new environment's interpreter belongs, so that copy
    // answers the later calls too. Other "-m" calls print "pip" and their arguments, which is how
    // the pip command can be read in the log.
    QVERIFY(writeExecutable(fakeBin + "/python3",
        "#!/bin/bash\ncase \"$1\" in\n--version) echo Python 3.11 ;;\n-c) exit 0 ;;\n"
        "-m) if [ \"$2\" = venv ]; then mkdir -p \"$3/bin\" && cp \"$0\" \"$3/bin/python\"; "
        "exit $?; fi; echo \"pip $*\" ;;\nesac\n"));
    const QString movedEnv = m_dir + "/env-aside";
    const QByteArray path = qgetenv("PATH");
    // With the environment gone, the installer has to create it; afterwards the folder can only be
    // the one it made.
    QVERIFY(QDir().rename(m_envDir, movedEnv));
    // As in numpyGuard: put back before the checks, and also when one fails half-way.
    const auto putBack = [&] {
        qputenv("PATH", path);
        if (QFileInfo::exists(movedEnv)) {
            // The folder the installer created has to go first, as a rename does not replace a
            // folder that has contents.
            QDir(m_envDir).removeRecursively();
            QDir().rename(movedEnv, m_envDir);
        }
    };
    const auto putBackAtEnd = qScopeGuard(putBack);
    // The fake comes first but the old path stays behind it, because the fake needs mkdir and cp.
    qputenv("PATH", QFile::encodeName(fakeBin) + ":" + path);
    auto dialog = makeDialog(inference);
    DialogDriver driver;
    // Declining must leave the dialog untouched. It is also the first question the driver has
    // seen, so the accepted one is at index 1 below.
    driver.expectClick("No");
    child<QPushButton>(dialog.get(), "installButton")->click();
    QVERIFY(logOf(dialog.get()).isEmpty());
    driver.expectClick("Yes");
    child<QPushButton>(dialog.get(), "installButton")->click();
    QCOMPARE(driver.unexpectedCount(), 0);
    QCOMPARE(driver.seen().value(1).title, QStringLiteral("Install AI Dependencies"));
    QCOMPARE(driver.seen().value(1).text, question);
    QVERIFY(isRunning(dialog.get()));
    // A maximum of 0 turns a QProgressBar into a busy indicator, as the length of an installation
    // is not known. It returns to 100 at the end.
    QCOMPARE(child<QProgressBar>(dialog.get(), "progressBar")->maximum(), 0);
    QVERIFY(!child<QPushButton>(dialog.get(), "runButton")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(dialog.get()), kWaitMs);
    qputenv("PATH", path);
    const QString envPython = PythonEnv::envInterpreter(m_envDir);
    // Asked while the new environment still exists, since putBack deletes it. PATH is already the
    // old one, so the answer does not come from the fake on it.
    const QString found = PythonEnv::findInterpreter();
    const QStringList log = logOf(dialog.get());
    putBack();
    QVERIFY(!QFileInfo::exists(movedEnv));
    QCOMPARE(log.value(0), QStringLiteral("Installing dependencies..."));
    QVERIFY2(log.contains(" Python environment: " + m_envDir), qPrintable(log.join('\n')));
    QVERIFY(log.contains(" The video tools will use " + envPython));
    QVERIFY(log.contains("pip -m pip install --progress-bar off ultralytics opencv-python "
                         "numpy<2.0"));
    QCOMPARE(child<QProgressBar>(dialog.get(), "progressBar")->maximum(), 100);
    QCOMPARE(found, envPython);
}

void TestYoloDialogs::scriptXmlLoadsInProgram()
{
    const QString dir = m_dir + "/xml-run";
    const QString scripts = QStringLiteral(VELLUMARK_SCRIPTS_DIR);
    QVERIFY(QDir().mkpath(dir + "/out"));
    QVERIFY(TestData::writeFile(dir + "/model.pt", "stand-in"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps Python from leaving a __pycache__ folder beside the imported test module.
    environment.insert("PYTHONDONTWRITEBYTECODE", "1");
    process.setProcessEnvironment(environment);
    // After "-c" the further arguments start at sys.argv[1]: first the folder to import from, then
    // the video to create.
    process.start(kPython,
        {"-c",
            "import sys; sys.path.insert(0, sys.argv[1]); import scripttest;"
            " scripttest.make_video(sys.argv[2])",
            scripts + "/tests", dir + "/clip.avi"});
    // The same QProcess is started again below, which requires the first run to have ended; the
    // script also needs the finished clip.
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    process.start(kPython,
        {scripts + "/yolo_inference.py", "--model", dir + "/model.pt", "--video", dir + "/clip.avi",
            "--output", dir + "/out", "--labels", "", "--conf", "0.25", "--frame-skip", "1",
            "--save-xml", "--stand-in-detector"});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
    QString folder;
    for (const QString &line : lines) {
        // The prefix "INFO:Output folder:" is 19 characters long, 5 for "INFO:" and 14 for the
        // rest, so mid(19) leaves the bare path.
        if (line.startsWith("INFO:Output folder:"))
            folder = line.mid(19);
    }
    QVERIFY(!folder.isEmpty());
    ImageAnnotations record;
    record.imagePath = folder + "/images/clip_frame_000006.jpg";
    record.xmlPath = folder + "/annotations/clip_frame_000006.xml";
    QVERIFY(QFileInfo(record.imagePath).isFile());
    // Fills the boxes of the record from its XML path.
    QVERIFY(VocXml::load(record));
    QCOMPARE(record.boxes.size(), 2);
    QCOMPARE(record.boxes.at(0).label, QStringLiteral("car"));
    QCOMPARE(record.boxes.at(0).type, ShapeType::BBox);
    // A box is held as two opposite corners: (8, 8) and (24, 24) span 16 by 16 pixels, as do the
    // corners of the second box.
    QCOMPARE(record.boxes.at(0).points, (QList<QPointF> {{8, 8}, {24, 24}}));
    QCOMPARE(record.boxes.at(1).label, QStringLiteral("person"));
    QCOMPARE(record.boxes.at(1).points, (QList<QPointF> {{36, 20}, {52, 36}}));
    QCOMPARE(QDir(folder + "/annotations").entryList(QDir::Files).size(), 8);
}

// Supplies main() with an application object. As the class with Q_OBJECT is declared in a source
// file and not in a header, its moc file has to be included after it.
QTEST_MAIN(TestYoloDialogs)
#include "tst_yolodialogs.moc"
