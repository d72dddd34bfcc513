/*
 * Runs the main window's split, conversion and collage commands through their real dialogs and
 * checks the messages shown and the files left on disk. A test loads a small dataset, queues the
 * answers to the dialogs it expects, calls the command, and then reads what the driver recorded.
 * The answers have to be queued first, because the command returns to the test after its dialogs
 * have been dealt with. Every test has its own temporary folder and dialog driver. Loading a
 * dataset replaces that driver, so a script that refers to it must be built after the load.
 */
#include "exchange/ui/collagedialog.h"
#include "exchange/ui/splitdialog.h"
#include "mainwindow/loaddatadialog.h"
#include "mainwindow/mainwindow.h"
#include "model/vocxml.h"
#include "support/dialogdriver.h"
#include "support/filefaults.h"
#include "support/testdata.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {

using Handler = DialogDriver::Handler;

// Answers a command's dialogs in order through one pending handler at a time, so that the
// progress dialog of a loop, which may come and go before the driver looks, is passed over
// unless a step asks for it.
class DialogScript
{
public:
    // One expected dialog. The flag is compared with the real type of the dialog that turns up,
    // and the handler runs once they agree.
    struct Step
    {
        bool progress = false;
        Handler handler;
    };

    // Keeps a reference to the driver, and the pending handler captures this object. The script
    // must therefore be made after loadDataset() has swapped the driver, and must live until the
    // command has returned.
    explicit DialogScript(DialogDriver &driver) : m_driver(driver) { }

    // Steps run in the order they were added. More may be added after earlier ones have been used
    // up, as splitCancelledDoesNothing() does between two commands.
    DialogScript &then(const Handler &handler) { return add({false, handler}); }
    // The button text is captured by value, since the handler runs long after this call has
    // returned.
    DialogScript &click(const QString &button)
    {
        // A missing button must not leave the dialog open for the rest of the run.
        return then([button](QWidget *d) {
            if (!DialogDriver::clickButton(d, button)) {
                if (auto *dialog = qobject_cast<QDialog *>(d))
                    dialog->reject();
                // QFAIL returns from this handler, not from the test, so the dialog has to be
                // closed before it.
                QFAIL(qPrintable("no button " + button + " in " + d->windowTitle()));
            }
        });
    }
    // This step waits for a progress dialog. If none is ever seen, the step stays in the list and
    // done() is false at the end.
    DialogScript &onProgress(const Handler &handler) { return add({true, handler}); }
    // A step leaves the list just before its handler runs, so this is meaningful after the command
    // has returned. It then tells that no expected dialog failed to appear.
    bool done() const { return m_steps.isEmpty(); }

private:
    DialogScript &add(const Step &step)
    {
        m_steps.append(step);
        // A handler is pending whenever steps are waiting, so one is armed here just for the step
        // that ends an empty list. In a chain of three steps the first arms, and answer() arms for
        // the other two.
        if (m_steps.size() == 1)
            arm();
        return *this;
    }
    void arm()
    {
        m_driver.expect([this](QWidget *w) { answer(w); });
    }
    // Matches the dialog against the first step. A progress dialog nobody asked for is left to
    // itself, an ordinary dialog where progress was expected fails the test, and a match uses up
    // the step.
    void answer(QWidget *w)
    {
        const bool isProgress = qobject_cast<QProgressDialog *>(w) != nullptr;
        if (m_steps.isEmpty())
            return;
        if (isProgress != m_steps.first().progress) {
            if (isProgress) {
                // This dialog has used up the pending handler. Without a new one the dialog that
                // the step is really meant for would find no answer.
                arm();
                return;
            }
            // Returns with the step still listed and nothing armed, so the test's check of done()
            // fails as well.
            QFAIL(qPrintable("unexpected dialog " + w->windowTitle()));
        }
        // Taken out as a copy before it runs, so that the list already describes the next dialog
        // while the handler is at work.
        const Step step = m_steps.takeFirst();
        // Armed before the handler runs, because closing this dialog may bring up the next one
        // before the handler has returned.
        if (!m_steps.isEmpty())
            arm();
        step.handler(w);
    }

    DialogDriver &m_driver;
    // Steps still to come; the first one is what the pending handler will be compared with.
    QList<Step> m_steps;
};

void acceptFolder(QWidget *dialog, const QString &path)
{
    DialogDriver::acceptFileDialog(dialog, path);
}

} // namespace

// The test folder holds set/images and set/annotations as the dataset and out as the target. The
// conversions write beside the annotations, so their results appear under set as well.
class TestDatasetToolsUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void splitDialogLooks();
    void splitDialogCoupling_data();
    void splitDialogCoupling();
    void splitCommand();
    void splitCommandWarnsOfFailedCopies();
    void splitCancelledDoesNothing();

    void conversionNeedsData();
    void boxesToKeyPointsCommand();
    void keyPointsToBoxesCommand();
    void conversionSkipsOccupiedFolder();
    void conversionWarnsOfFailedWrites();

    void collageDialogLooks();
    void collageDialogBounds_data();
    void collageDialogBounds();
    void collageCommand();
    void collageCommandCancel();
    void collageCommandSaveFailure();
    void collageWithoutAnnotations();

private:
    // Images a.png, b.png, ... of 60 x 40 with the given shapes in an annotation file (none
    // for an empty list); loads them into window and waits for the scan to end.
    void loadDataset(MainWindow &window, const QList<QList<BoxAnnotation>> &perImage);
    QString seenText(const QString &title) const;
    QString imagesDir() const { return m_dir->path() + "/set/images"; }
    QString annotationsDir() const { return m_dir->path() + "/set/annotations"; }
    // Not created by init(). Tests that need the folder make it themselves, and
    // splitCancelledDoesNothing() relies on its absence.
    QString outDir() const { return m_dir->path() + "/out"; }

    std::unique_ptr<QTemporaryDir> m_dir;
    // Belongs to one test, and is replaced once more by each call of loadDataset().
    std::unique_ptr<DialogDriver> m_driver;
};

void TestDatasetToolsUi::initTestCase()
{
    // Switches QStandardPaths to its test locations, so that whatever is stored through it stays
    // apart from the user's own files.
    QStandardPaths::setTestModeEnabled(true);
}

void TestDatasetToolsUi::init()
{
    // The assignment also destroys the previous test's QTemporaryDir, which removes that folder
    // from disk.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_driver = std::make_unique<DialogDriver>();
    // The scripts below take progress dialogs in their stride and cancel some.
    m_driver->setAnswerProgressDialogs(true);
}

// Runs after each test, so a dialog that nobody expected fails the test even if its own checks
// passed.
void TestDatasetToolsUi::cleanup()
{
    QCOMPARE(m_driver->unexpectedCount(), 0);
    m_driver.reset();
}

// Goes through the real load dialog, so the window ends up in the state a user would reach. A
// failed check in here leaves this helper, not the calling test.
void TestDatasetToolsUi::loadDataset(
    MainWindow &window, const QList<QList<BoxAnnotation>> &perImage)
{
    for (int i = 0; i < perImage.size(); ++i) {
        // Index 0 gives a and index 1 gives b. The longest list used here has 25 entries and ends
        // at y, still within the alphabet.
        const QString name = QString(QChar(u'a' + i));
        ImageAnnotations record;
        record.imagePath = imagesDir() + '/' + name + ".png";
        record.xmlPath = annotationsDir() + '/' + name + ".xml";
        QVERIFY(TestData::writeImage(record.imagePath, 60, 40));
        QDir().mkpath(annotationsDir());
        record.boxes = perImage[i];
        // An image with an empty list gets no file at all, which is how the tests make an image
        // without annotations.
        if (!record.boxes.isEmpty())
            QVERIFY(VocXml::save(record, "images"));
    }
    QDir().mkpath(annotationsDir());
    // Queued before onLoadData() is called, since that call opens the dialog.
    m_driver->expect([this](QWidget *d) {
        auto *dialog = qobject_cast<LoadDataDialog *>(d);
        dialog->imagesEdit->setText(imagesDir());
        dialog->annotationsEdit->setText(annotationsDir());
        DialogDriver::clickButton(d, QStringLiteral("OK"));
    });
    window.onLoadData();
    // Loading goes on after onLoadData() has returned. These two checks keep the event loop
    // running, first until all records are there and then until the scan has ended.
    QTRY_COMPARE(window.imageRecords().size(), perImage.size());
    QTRY_VERIFY(!window.isScanning());
    // Has to be checked here, because the new driver below starts from zero and cleanup() will see
    // that one.
    QCOMPARE(m_driver->unexpectedCount(), 0);
    // With a fresh driver, seen() holds the dialogs of the command alone. Tests that expect
    // exactly three dialogs depend on that, and references to the old driver are dead from here
    // on.
    m_driver = std::make_unique<DialogDriver>();
    // The scripts below take progress dialogs in their stride and cancel some.
    m_driver->setAnswerProgressDialogs(true);
}

// Returns the text of the first dialog with this title, so with two of the same title the later
// one stays hidden. A title never seen gives a readable text, which then shows up in the failed
// comparison.
QString TestDatasetToolsUi::seenText(const QString &title) const
{
    for (const DialogDriver::Seen &s : m_driver->seen()) {
        if (s.title == title)
            return s.text;
    }
    return QStringLiteral("<no dialog titled %1>").arg(title);
}

void TestDatasetToolsUi::splitDialogLooks()
{
    SplitDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Split Dataset into Train / Test Subsets"));
    QCOMPARE(dialog.minimumWidth(), 400);
    auto *layout = qobject_cast<QVBoxLayout *>(dialog.layout());
    QVERIFY(layout);
    QCOMPARE(layout->spacing(), 12);
    QCOMPARE(layout->contentsMargins(), QMargins(24, 20, 24, 20));
    // The spin boxes are looked up by object name, here and in the commands below, so renaming
    // them in the dialog breaks these tests.
    auto *train = dialog.findChild<QSpinBox *>("trainSpin");
    auto *test = dialog.findChild<QSpinBox *>("testSpin");
    QCOMPARE(train->value(), 80);
    QCOMPARE(test->value(), 20);
    QCOMPARE(train->suffix(), QStringLiteral(" %"));
    // The two limits belong together: with a sum of 100, a training share of at least 1 leaves at
    // most 99 for the test share.
    QCOMPARE(train->minimum(), 1);
    QCOMPARE(test->maximum(), 99);
    const auto buttons = dialog.findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 2);
    // With neither property set, pressing Return in a spin box does not trigger a button.
    for (QPushButton *button : buttons)
        QVERIFY(!button->isDefault() && !button->autoDefault());
    QStringList texts;
    for (QLabel *label : dialog.findChildren<QLabel *>())
        texts << label->text();
    QVERIFY(texts.contains("Each subset gets its own <code>images/</code> and "
                           "<code>annotations/</code> folders."));
}

void TestDatasetToolsUi::splitDialogCoupling_data()
{
    // The columns are the object name of the box to change, the value to set, and the two
    // percentages expected afterwards.
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("train");
    QTest::addColumn<int>("test");
    QTest::newRow("test 35") << "testSpin" << 35 << 65 << 35;
    QTest::newRow("train 35") << "trainSpin" << 35 << 35 << 65;
    // The spin box raises 0 to its minimum of 1, and the other share follows with 100 - 1 = 99.
    QTest::newRow("below the range") << "trainSpin" << 0 << 1 << 99;
    QTest::newRow("above the range") << "testSpin" << 100 << 1 << 99;
}

void TestDatasetToolsUi::splitDialogCoupling()
{
    QFETCH(QString, box);
    QFETCH(int, value);
    QFETCH(int, train);
    QFETCH(int, test);
    SplitDialog dialog;
    auto *spin = dialog.findChild<QSpinBox *>(box);
    // Counts the signals of the box that is set. Each row must end on a value other than the
    // starting 80 or 20, or there would be no signal to count.
    QSignalSpy changes(spin, &QSpinBox::valueChanged);
    spin->setValue(value);
    QCOMPARE(dialog.trainPercent(), train);
    QCOMPARE(dialog.testPercent(), test);
    // The update of the other box does not echo back into this one.
    QCOMPARE(changes.size(), 1);
}

void TestDatasetToolsUi::splitCommand()
{
    MainWindow window;
    const QList<BoxAnnotation> one {TestData::shape(ShapeType::BBox, {{1, 1}, {9, 9}})};
    // Ten images, five of them annotated. A test share of 25% would be 2.5 images; two are
    // expected in Test and eight in Train.
    loadDataset(window, {one, {}, one, one, {}, one, {}, {}, one, {}});
    DialogScript script(*m_driver);
    script
        .then([](QWidget *d) {
            d->findChild<QSpinBox *>("testSpin")->setValue(25);
            DialogDriver::clickButton(d, "Split Dataset");
        })
        .then([this](QWidget *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Select output folder for Train/Test split"));
            acceptFolder(d, outDir());
        })
        .click("OK");
    QDir().mkpath(outDir());
    window.onExportSplit();
    QVERIFY(script.done());
    // The percentages in the message are the ones asked for, 75 and 25, not the 80 and 20 that the
    // rounded counts amount to.
    QCOMPARE(seenText("Split complete"),
        "Split complete:\n\nTrain: 8 images (75%)\nTest:  2 images (25%)\n\nOutput: " + outDir());
    // Numbers of files are compared, not names, so the test does not depend on which image lands
    // in which half.
    QCOMPARE(QDir(outDir() + "/Train/images").entryList(QDir::Files).size(), 8);
    QCOMPARE(QDir(outDir() + "/Test/images").entryList(QDir::Files).size(), 2);
    // The five annotation files, and the dataset's label file in each half.
    QCOMPARE(QDir(outDir() + "/Train/annotations").entryList(QDir::Files).size()
            + QDir(outDir() + "/Test/annotations").entryList(QDir::Files).size(),
        7);
    QVERIFY(QFileInfo(outDir() + "/Test/annotations/label_colors.json").isFile());
}

void TestDatasetToolsUi::splitCommandWarnsOfFailedCopies()
{
    MainWindow window;
    loadDataset(window, {{}, {}, {}});
    // A regular file where the Test folder must go.
    QVERIFY(TestData::writeFile(outDir() + "/Test", "x"));
    DialogScript script(*m_driver);
    script
        .then([](QWidget *d) {
            // Ten percent of three images is 0.3. All three images are then bound for Test, which
            // is why the warning counts three files and Train/images stays empty.
            d->findChild<QSpinBox *>("trainSpin")->setValue(10);
            DialogDriver::clickButton(d, "Split Dataset");
        })
        .then([this](QWidget *d) { acceptFolder(d, outDir()); })
        .click("OK");
    window.onExportSplit();
    QVERIFY(script.done());
    const QString warning = seenText("Split incomplete");
    // Just the start is compared, up to the folder, so the name of the first failed file is left
    // open.
    QVERIFY2(warning.startsWith("Split failed. When a copy fails, no file of the output is "
                                "replaced or removed.\n\n3 file(s) could not be copied. The "
                                "first of them:\n"
                 + outDir() + "/Test/images/"),
        qPrintable(warning));
    QVERIFY(QDir(outDir() + "/Train/images").isEmpty());
}

void TestDatasetToolsUi::splitCancelledDoesNothing()
{
    MainWindow window;
    loadDataset(window, {{}});
    DialogScript script(*m_driver);
    // The first run accepts the split dialog and then gives up at the folder chooser.
    script.click("Split Dataset").then([](QWidget *d) { qobject_cast<QDialog *>(d)->reject(); });
    window.onExportSplit();
    // The first two steps have been used up by now, so adding this one arms a new handler for the
    // second run.
    script.click("Cancel");
    window.onExportSplit();
    QVERIFY(script.done());
    // Two dialogs from the first run and one from the second. A message about a finished split
    // would make it four.
    QCOMPARE(m_driver->seen().size(), 3);
    QVERIFY(!QFileInfo::exists(outDir()));
}

void TestDatasetToolsUi::conversionNeedsData()
{
    MainWindow window;
    m_driver->expectClick("OK");
    window.onConvertBBoxesToKeyPoints();
    QCOMPARE(seenText("No Data"), QStringLiteral("Please click 'Load Data' first."));
    // Replaces the driver, so the next click has to be queued after this line.
    loadDataset(window, {{}, {}});
    m_driver->expectClick("OK");
    window.onConvertKeyPointsToBBoxes();
    QCOMPARE(seenText("No Annotations"),
        QStringLiteral("No annotation files found for the loaded images."));
    // Shows that the queued click was used, in other words that the message really appeared.
    QCOMPARE(m_driver->pendingCount(), 0);
}

void TestDatasetToolsUi::boxesToKeyPointsCommand()
{
    MainWindow window;
    const BoxAnnotation car = TestData::shape(ShapeType::BBox, {{10, 20}, {30, 36}});
    const BoxAnnotation point = TestData::shape(ShapeType::KeyPoint, {{5, 5}});
    // Image a has a box and a point, b has nothing, and c has just a point. So two images count as
    // annotated, one is processed and one skipped, while b appears in neither number.
    loadDataset(window, {{car, point}, {}, {point}});
    DialogScript script(*m_driver);
    script.click("Yes").click("OK");
    window.onConvertBBoxesToKeyPoints();
    QVERIFY(script.done());
    QCOMPARE(seenText("Convert BBoxes to Key Points"),
        QStringLiteral("This will process 2 annotated image(s).\n\nFor each bounding box a "
                       "keypoint is placed at its center with the same label.\n\nOutput saved "
                       "to a 'key_points' folder next to your annotations folder.\n\nContinue?"));
    const QString out = m_dir->path() + "/set/key_points";
    QCOMPARE(seenText("Conversion Complete"),
        "Conversion complete!\n\nImages processed: 1\nKey points created: 1\nImages skipped (no "
        "bboxes): 1\n\nOutput folder:\n"
            + out);
    ImageAnnotations written;
    written.xmlPath = out + "/a.xml";
    QVERIFY(VocXml::load(written));
    // The centre of the box is ((10 + 30) / 2, (20 + 36) / 2) = (20, 28). The point that a already
    // had is not carried into the output.
    QCOMPARE(
        written.boxes, QList<BoxAnnotation> {TestData::shape(ShapeType::KeyPoint, {{20, 28}})});
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList {"a.xml"});
    // The conversion writes files and leaves the shapes held by the window as they were.
    QCOMPARE(window.imageRecords().at(0).boxes, (QList<BoxAnnotation> {car, point}));
}

void TestDatasetToolsUi::keyPointsToBoxesCommand()
{
    MainWindow window;
    const BoxAnnotation point = TestData::shape(ShapeType::KeyPoint, {{5, 30}});
    loadDataset(window, {{point}, {point, point}});
    DialogScript script(*m_driver);
    script
        .then([](QWidget *d) {
            auto *input = qobject_cast<QInputDialog *>(d);
            QCOMPARE(input->windowTitle(), QStringLiteral("Bounding Box Radius"));
            QCOMPARE(input->intValue(), 20);
            QCOMPARE(input->intMaximum(), 9999);
            // A radius of 8 gives boxes 16 pixels wide, the size that the question after this
            // dialog must name.
            input->setIntValue(8);
            input->accept();
        })
        .click("Yes")
        .click("OK");
    window.onConvertKeyPointsToBBoxes();
    QVERIFY(script.done());
    QVERIFY(seenText("Convert Key Points to BBoxes")
                .contains("Each key point becomes a 16x16 px bounding box centered on it"));
    const QString out = m_dir->path() + "/set/bounding_boxes";
    // One point in a and two in b make three boxes.
    QCOMPARE(seenText("Conversion Complete"),
        "Conversion complete!\n\nImages processed: 2\nBounding boxes created: 3\nImages "
        "skipped (no key points): 0\n\nOutput folder:\n"
            + out);
    // The shown image's size is known (60 x 40): its box is cut at the left border. b was
    // never shown, so its boxes reach outside.
    ImageAnnotations written;
    written.xmlPath = out + "/a.xml";
    QVERIFY(VocXml::load(written));
    // The point (5, 30) with radius 8 spans -3 to 13 across and 22 to 38 down; -3 becomes 0.
    QCOMPARE(written.boxes.at(0).points, (QList<QPointF> {{0, 22}, {13, 38}}));
    written.xmlPath = out + "/b.xml";
    QVERIFY(VocXml::load(written));
    // The right and bottom corners of a QRect are the last pixels inside it, so a span of -3 to 13
    // reads as -3 to 12.
    QCOMPARE(written.boxes.at(0).pixelRect(), QRect(QPoint(-3, 22), QPoint(12, 37)));
}

// A second run, or anything else already at the default output's name, is never replaced:
// the conversion writes the next numbered folder.
void TestDatasetToolsUi::conversionSkipsOccupiedFolder()
{
    MainWindow window;
    loadDataset(window, {{TestData::shape(ShapeType::BBox, {{1, 1}, {9, 9}})}});
    const QString out = m_dir->path() + "/set/key_points";
    QVERIFY(TestData::writeFile(out, "in the way"));
    DialogScript script(*m_driver);
    // Two answers for each of the two runs, queued together.
    script.click("Yes").click("OK").click("Yes").click("OK");
    window.onConvertBBoxesToKeyPoints();
    window.onConvertBBoxesToKeyPoints();
    QVERIFY(script.done());
    QCOMPARE(TestData::readFile(out), QByteArray("in the way"));
    // The first run finds the plain name taken and uses _2; the second finds both taken and uses
    // _3.
    QVERIFY(QFileInfo(out + "_2/a.xml").isFile());
    QVERIFY(QFileInfo(out + "_3/a.xml").isFile());
}

void TestDatasetToolsUi::conversionWarnsOfFailedWrites()
{
    MainWindow window;
    const BoxAnnotation car = TestData::shape(ShapeType::BBox, {{1, 1}, {9, 9}});
    loadDataset(window, {{car}, {car}});
    const QString out = m_dir->path() + "/set/key_points";
    DialogScript script(*m_driver);
    script.click("Yes").click("OK");
    {
        // The fault holds until the end of this block, so the checks that follow run without it.
        const FileOps::FaultScope full = FileFaults::failing(FileOps::Step::Sync, "/a.xml");
        window.onConvertBBoxesToKeyPoints();
    }
    QVERIFY(script.done());
    QCOMPARE(seenText("Conversion incomplete"),
        "Conversion failed: no file of the output folder was replaced.\n\n1 file(s) could not "
        "be written. The first of them:\n"
            + out + "/a.xml\n\nOutput folder:\n" + out);
    // The fault was set for a.xml, yet b.xml must be missing too: one failed write keeps the whole
    // set from being put in place.
    QVERIFY(!QFileInfo::exists(out + "/b.xml"));
}

void TestDatasetToolsUi::collageDialogLooks()
{
    // The argument is the number of images to choose from. It becomes the upper limit and, when
    // small enough, the proposed count.
    CollageDialog dialog(5);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Export Collage"));
    QCOMPARE(dialog.minimumWidth(), 400);
    auto *count = dialog.findChild<QLineEdit *>("countEdit");
    auto *random = dialog.findChild<QCheckBox *>("randomCheck");
    QCOMPARE(count->text(), QStringLiteral("5"));
    QCOMPARE(count->placeholderText(), QStringLiteral("1–5"));
    QCOMPARE(count->width(), 80);
    QCOMPARE(random->text(), QStringLiteral("On  (randomly pick images)"));
    QVERIFY(dialog.randomize());
    random->click();
    QCOMPARE(random->text(), QStringLiteral("Off  (top to bottom)"));
    QVERIFY(!dialog.randomize());
    // The proposal stops at 9 even when more images are available, here 20.
    QCOMPARE(CollageDialog(20).findChild<QLineEdit *>("countEdit")->text(), QStringLiteral("9"));
    // With no number of images to go by, the limit is 1000.
    QCOMPARE(CollageDialog(0).maximum(), 1000);
    for (QPushButton *button : dialog.findChildren<QPushButton *>())
        QVERIFY(!button->isDefault() && !button->autoDefault());
    // The test shows this dialog itself, so the driver must know before show() that it is not one
    // to answer.
    m_driver->leaveAlone(&dialog);
    dialog.show();
    // Keyboard focus can be relied on once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(QApplication::focusWidget(), count);
    // The number comes up selected, so that typing replaces it.
    QCOMPARE(count->selectedText(), QStringLiteral("5"));
}

void TestDatasetToolsUi::collageDialogBounds_data()
{
    // Each row gives the text typed, the text in the field after Return, and whether the dialog
    // closes as accepted.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("zero") << "0"
                          << "1" << false;
    QTest::newRow("above the maximum") << "7"
                                       << "5" << false;
    QTest::newRow("in range") << "3"
                              << "3" << true;
    QTest::newRow("not a number") << ""
                                  << "1" << false;
}

void TestDatasetToolsUi::collageDialogBounds()
{
    QFETCH(QString, typed);
    QFETCH(QString, after);
    QFETCH(bool, accepted);
    CollageDialog dialog(5);
    m_driver->leaveAlone(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto *count = dialog.findChild<QLineEdit *>("countEdit");
    count->clear();
    QTest::keyClicks(count, typed);
    // The field itself takes any of these texts; the correction comes with Return.
    QCOMPARE(count->text(), typed);
    QTest::keyClick(count, Qt::Key_Return);
    QCOMPARE(count->text(), after);
    // A number out of range is corrected in the field and the dialog stays open, so the user sees
    // the new value before exporting.
    QCOMPARE(dialog.isVisible(), !accepted);
    QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
    QCOMPARE(dialog.imageCount(), after.toInt());
}

void TestDatasetToolsUi::collageCommand()
{
    MainWindow window;
    const BoxAnnotation car = TestData::shape(ShapeType::BBox, {{10, 10}, {30, 30}});
    loadDataset(window, {{car}, {}, {car}});
    const QString path = outDir() + "/collage.png";
    QDir().mkpath(outDir());
    DialogScript script(*m_driver);
    script
        .then([](QWidget *d) {
            auto *dialog = qobject_cast<CollageDialog *>(d);
            // Three images are loaded but two have shapes, and those two are what the dialog
            // offers.
            QCOMPARE(dialog->maximum(), 2);
            DialogDriver::clickButton(d, "Export");
        })
        .then([path](QWidget *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Save Collage PNG"));
            DialogDriver::acceptFileDialog(d, path);
        })
        .click("OK");
    window.onExportCollage();
    QVERIFY(script.done());
    // The options dialog and the final message share this title. seenText() would find the options
    // dialog first, hence the last entry is read.
    QCOMPARE(m_driver->seen().last().title, QStringLiteral("Export Collage"));
    QCOMPARE(m_driver->seen().last().text, "Collage saved with 2 image(s):\n" + path);
    // Also proves that the file can be decoded, since an unreadable image would have an empty
    // size.
    QCOMPARE(QImage(path).size(), QSize(2584, 1040));
}

void TestDatasetToolsUi::collageCommandCancel()
{
    MainWindow window;
    const BoxAnnotation car = TestData::shape(ShapeType::BBox, {{10, 10}, {30, 30}});
    // Enough images that the loop runs long after the progress dialog has appeared.
    loadDataset(window, QList<QList<BoxAnnotation>>(25, {car}));
    const QString path = outDir() + "/collage.png";
    QDir().mkpath(outDir());
    QString progressTitle;
    DialogScript script(*m_driver);
    script
        .then([](QWidget *d) {
            auto *count = d->findChild<QLineEdit *>("countEdit");
            // The dialog would propose 9 at most, so the full 25 has to be entered to keep the
            // loop busy.
            count->setText("25");
            DialogDriver::clickButton(d, "Export");
        })
        .then([path](QWidget *d) { DialogDriver::acceptFileDialog(d, path); })
        .onProgress([&progressTitle](QWidget *d) {
            // Noted here and compared after the command. A failed comparison in the handler would
            // return before Cancel is pressed.
            progressTitle = d->windowTitle();
            DialogDriver::clickButton(d, "Cancel");
        });
    window.onExportCollage();
    QVERIFY(script.done());
    QCOMPARE(progressTitle, QStringLiteral("Exporting Collage"));
    // The options, the file chooser and the progress dialog. No message follows a cancelled
    // export.
    QCOMPARE(m_driver->seen().size(), 3);
    QVERIFY(!QFileInfo::exists(path));
}

void TestDatasetToolsUi::collageCommandSaveFailure()
{
    MainWindow window;
    loadDataset(window, {{TestData::shape(ShapeType::BBox, {{10, 10}, {30, 30}})}});
    // The chosen file lies inside a regular file.
    QVERIFY(TestData::writeFile(outDir() + "/file", "x"));
    // No folder can exist below a regular file, so saving fails whatever the user's rights are.
    const QString path = outDir() + "/file/collage.png";
    DialogScript script(*m_driver);
    script.click("Export")
        .then([path](QWidget *d) { DialogDriver::acceptFileDialog(d, path); })
        .click("OK");
    window.onExportCollage();
    QVERIFY(script.done());
    QCOMPARE(seenText("Export Collage failed"), "Could not save collage to:\n" + path);
}

void TestDatasetToolsUi::collageWithoutAnnotations()
{
    MainWindow window;
    loadDataset(window, {{}, {}});
    // One message is expected, so a single queued click does without a script.
    m_driver->expectClick("OK");
    window.onExportCollage();
    QCOMPARE(seenText("Export Collage"),
        QStringLiteral("No annotated images found. Please annotate some images first."));
    QCOMPARE(m_driver->pendingCount(), 0);
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestDatasetToolsUi)
#include "tst_datasettools_ui.moc"
