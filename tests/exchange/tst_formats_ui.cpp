/*
 * Drives the program's import and export through the dialogs a user sees and through its command
 * line, and compares the files, messages and records that result. A test first queues handlers on
 * a DialogDriver, one for each dialog in the order it will open, then calls the window's command;
 * the pending count must reach zero, and most tests also check that no unexpected dialog appeared.
 * The data lives in a temporary folder made afresh before each test, with a small two-image
 * dataset where a window needs one. Command-line runs go either through a child process or through
 * CommandLine::run in this process. The last tests build a format of their own and follow it from
 * a registry into a menu and the command line.
 */
#include "exchange/commandline.h"
#include "exchange/ui/formatscontroller.h"
#include "exchange/ui/yoloposeexportdialog.h"
#include "mainwindow/imagelistwidget.h"
#include "mainwindow/mainwindow.h"
#include "model/vocxml.h"
#include "support/dialogdriver.h"
#include "support/testdata.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

// Qt Test runs the private slots as tests in the order they are declared, apart from initTestCase,
// init and names ending in _data, which it calls around them. A helper that is to stay out of the
// run therefore belongs under plain private.
class TestFormatsUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void poseDialogStartsFromTemplates();
    void poseDialogEditsSlots();
    void poseDialogNeedsClasses();
    void poseCommandWritesOrder();
    void menuExportMatchesCommandLine_data();
    void menuExportMatchesCommandLine();
    void importEndsInRefresh();
    void undoImportRestoresBytes();
    void undoImportAsksBeforeLosingLaterEdits();
    void twoImportsAtOnceLoseNothing();
    void renameAfterCommandLineImportKeepsIt();
    void classNamesImportWithoutDataset();
    void commandLineNeedsNoDisplay();
    void windowMenuIsTheRegistry();
    void addedFormatReachesMenuAndCommandLine();

private:
    // Builds a path inside the current temporary folder without creating anything there, so
    // folders have to be made before a file is written into them by other means. It needs tmp,
    // which init() sets.
    QString path(const QString &name) const { return tmp->filePath(name); }
    // Two images, shapes stored for the second only, loaded into w with its scan finished.
    void loadDataset(MainWindow &w);
    void importCsvKeeping(MainWindow &w, DialogDriver &driver, const QByteArray &csv);
    // Looks a list up by its object name. The result is null when the dialog has no such list, and
    // the tests use it directly, so the names here must follow the dialog's.
    QListWidget *list(QWidget *dialog, const char *name) const
    {
        return dialog->findChild<QListWidget *>(QLatin1String(name));
    }
    QStringList texts(QListWidget *widget) const;

    // Replaced by init() before each test and each data row. Resetting it destroys the previous
    // QTemporaryDir, which removes its folder and the files in it.
    QScopedPointer<QTemporaryDir> tmp;
};

namespace {

// The person box spans (100, 100) to (200, 300) and holds all three keypoints: nose at (150, 150),
// knee at (150, 250) and eye at (120, 150). The dog box ends at (50, 50) and holds none, so a dog
// has no names to offer unless its label brings a template.
QList<ImageAnnotations> poseImages()
{
    ImageAnnotations r;
    r.imagePath = "/none/p.jpg";
    r.width = r.height = 400;
    r.boxes = {TestData::shape(ShapeType::BBox, {{100, 100}, {200, 300}}, "person"),
        TestData::shape(ShapeType::BBox, {{0, 0}, {50, 50}}, "dog"),
        TestData::shape(ShapeType::KeyPoint, {{150, 150}}, "nose"),
        TestData::shape(ShapeType::KeyPoint, {{150, 250}}, "knee"),
        TestData::shape(ShapeType::KeyPoint, {{120, 150}}, "eye")};
    return {r};
}

// Types path into a file dialog's name field and accepts, as a user would.
void chooseFile(QWidget *dialog, const QString &path)
{
    // The checks below expand to a plain return, so this helper has to return void, and a failed
    // check leaves this function rather than the test that called it.
    auto *fd = qobject_cast<QFileDialog *>(dialog);
    QVERIFY(fd);
    // This is the object name Qt gives the name field in its own widget-based file dialog. A
    // native system dialog has no such child, so the lookup works only while the Qt dialog is in
    // use.
    auto *name = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(path);
    // QFileDialog declares accept() as protected while QDialog has it public. Calling through the
    // base class compiles, and the virtual call still reaches the file dialog's own version, which
    // takes the typed path.
    static_cast<QDialog *>(fd)->accept();
}

QStringList labelsOf(const QList<BoxAnnotation> &shapes)
{
    QStringList labels;
    for (const BoxAnnotation &shape : shapes)
        labels.append(shape.label);
    return labels;
}

// The labels of the shapes the annotation file at xml holds, in file order.
QStringList labelsInFile(const QString &xml)
{
    ImageAnnotations read;
    // A fresh record with just the path set: what comes back is the content of the file, not
    // anything a window holds in memory.
    read.xmlPath = xml;
    VocXml::load(read);
    return labelsOf(read.boxes);
}

// Presses a button found by object name. The name must belong to a button in the dialog, as the
// result of the lookup is used at once.
void click(QWidget *dialog, const char *name)
{
    dialog->findChild<QPushButton *>(QLatin1String(name))->click();
}

} // namespace

void TestFormatsUi::initTestCase()
{
    // Sends the standard settings and data locations of this process to Qt's test folders, so that
    // the windows made here neither read nor change the user's own files.
    QStandardPaths::setTestModeEnabled(true);
}

void TestFormatsUi::init()
{
    // A new folder for each test keeps files such as in.csv or ann/b.xml from one test out of the
    // next.
    tmp.reset(new QTemporaryDir);
    QVERIFY(tmp->isValid());
}

QStringList TestFormatsUi::texts(QListWidget *widget) const
{
    QStringList result;
    for (int i = 0; i < widget->count(); ++i)
        result.append(widget->item(i)->text());
    return result;
}

// After this call record 0 is a.png, without shapes, and record 1 is b.jpg, with four. The tests
// rely on these indexes and on that count. It reports through QVERIFY and so returns void, with
// the window passed in by the caller.
void TestFormatsUi::loadDataset(MainWindow &w)
{
    QVERIFY(TestData::writeImage(path("img/a.png"), 64, 48));
    QVERIFY(TestData::writeImage(path("img/b.jpg"), 200, 100));
    ImageAnnotations b;
    b.imagePath = path("img/b.jpg");
    b.xmlPath = path("ann/b.xml");
    // The shapes are chosen to be awkward. The first box runs to x = 250 in an image 200 wide, so
    // exporters have to clip it, and its label holds a comma and quotes, which matter to CSV and
    // YAML. An ellipse, a rotated box and a keypoint follow, so that the formats meet more than
    // plain boxes.
    b.boxes = {TestData::shape(ShapeType::BBox, {{10, 10}, {250, 50}}, "cat, \"tabby\""),
        TestData::shape(ShapeType::Ellipse, {{100, 50}, {20, 10}}, "ball", true, 30),
        TestData::shape(ShapeType::RotatedBox, {{50, 10}, {90, 50}, {50, 90}, {10, 50}}, "no"),
        TestData::shape(ShapeType::KeyPoint, {{60, 30}}, "nose", false)};
    QDir().mkpath(path("ann"));
    QVERIFY(VocXml::save(b, "img"));
    w.loadDataset(path("img"), path("ann"));
    // Scanning goes on after loadDataset() returns. Waiting here runs the event loop until it
    // ends; otherwise a test could look at records that are not filled yet.
    QTRY_VERIFY(!w.isScanning());
}

// A class with a template starts with it; one without, with the names found in its boxes in
// label-list order; one whose boxes hold no keypoint, with none.
void TestFormatsUi::poseDialogStartsFromTemplates()
{
    QList<ImageAnnotations> images = poseImages();
    images[0].boxes.append(TestData::shape(ShapeType::BBox, {{300, 300}, {390, 390}}, "car"));
    // Only dog has a template. The names nose, knee and eye stand in that order in this list,
    // which differs from their alphabetical order, so the two orders can be told apart below.
    const QList<LabelDef> labels {{"car", Qt::red}, {"dog", Qt::red, 0, {"tail", "nose"}},
        {"nose", Qt::red}, {"knee", Qt::red}, {"person", Qt::red}, {"eye", Qt::red}};
    YoloPoseExportDialog dialog(images, labels, nullptr);
    QCOMPARE(
        dialog.windowTitle(), QStringLiteral("Export YOLO Pose \u2014 Configure Keypoint Order"));
    QCOMPARE(texts(list(&dialog, "classList")), QStringList({"car", "dog", "person"}));
    QCOMPARE(list(&dialog, "classList")->currentRow(), 0);
    // The car box, (300, 300) to (390, 390), contains none of the three keypoints and car has no
    // template, so its slots start empty.
    QCOMPARE(texts(list(&dialog, "slotList")), QStringList());
    list(&dialog, "classList")->setCurrentRow(1);
    // The template wins over the image: dog gets tail and nose although no keypoint lies in its
    // box and no shape is labelled tail.
    QCOMPARE(texts(list(&dialog, "slotList")), QStringList({"tail", "nose"}));
    list(&dialog, "classList")->setCurrentRow(2);
    // The person's slots follow the label list, nose, knee, eye, whereas the list of available
    // keypoints in the next check is alphabetical: eye, knee, nose.
    QCOMPARE(texts(list(&dialog, "slotList")), QStringList({"nose", "knee", "eye"}));
    QCOMPARE(texts(list(&dialog, "keypointList")), QStringList({"eye", "knee", "nose"}));
    QCOMPARE(dialog.detectionClasses(), QStringList({"car", "dog", "person"}));
}

void TestFormatsUi::poseDialogEditsSlots()
{
    // Just dog is in the label list here. The classes are then dog in row 0 and person in row 1,
    // and the keypoint names have no label-list order to follow.
    YoloPoseExportDialog dialog(
        poseImages(), {{"dog", Qt::red, 0, {"eye", "knee", "nose"}}}, nullptr);
    QListWidget *slotList = list(&dialog, "slotList");
    // dog: remove "eye", move "nose" up to the front, try to add "knee" twice.
    slotList->setCurrentRow(0);
    click(&dialog, "removeButton");
    // Removing eye left knee and nose, so row 1 is nose. The first click on up gives nose, knee;
    // the second finds it at the top already and must change nothing.
    slotList->setCurrentRow(1);
    click(&dialog, "upButton");
    click(&dialog, "upButton");
    QCOMPARE(texts(slotList), QStringList({"nose", "knee"}));
    // The available keypoints are eye, knee, nose. Row 1 is knee, which has a slot already, so
    // adding it is ignored; row 0 is eye, which is appended.
    list(&dialog, "keypointList")->setCurrentRow(1);
    click(&dialog, "addButton");
    list(&dialog, "keypointList")->setCurrentRow(0);
    click(&dialog, "addButton");
    QCOMPARE(texts(slotList), QStringList({"nose", "knee", "eye"}));
    slotList->setCurrentRow(2);
    click(&dialog, "downButton");
    // Moving the last slot down must leave the selection where it was, in row 2.
    QCOMPARE(slotList->currentRow(), 2);

    // person: an internal move, as a drag makes it, then OK without another selection.
    list(&dialog, "classList")->setCurrentRow(1);
    // None of the three names is in the label list, so they come alphabetically, unlike in the
    // test above where the label list set the order.
    QCOMPARE(texts(slotList), QStringList({"eye", "knee", "nose"}));
    // Moves row 2, nose, in front of row 0 through the model. No button is pressed, so the dialog
    // has to pick up the new order from the list itself.
    slotList->model()->moveRow(QModelIndex(), 2, QModelIndex(), 0);
    QCOMPARE(texts(slotList), QStringList({"nose", "eye", "knee"}));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The dog edits must have survived the switch to person, and the person's order must be stored
    // on accept, though no further change of class followed it.
    const ExportImport::KeypointOrder order = dialog.keypointOrder();
    QCOMPARE(order.value("dog"), QStringList({"nose", "knee", "eye"}));
    QCOMPARE(order.value("person"), QStringList({"nose", "eye", "knee"}));
}

void TestFormatsUi::poseDialogNeedsClasses()
{
    DialogDriver driver;
    // The handler has to be queued before accept(), since the message is answered while that call
    // runs: the pending count is checked straight after it, without waiting.
    driver.expect([](QWidget *box) {
        auto *message = qobject_cast<QMessageBox *>(box);
        QVERIFY(message);
        QCOMPARE(message->windowTitle(), QStringLiteral("No Classes"));
        message->accept();
    });
    QList<ImageAnnotations> images = poseImages();
    // Keeps just the last shape, the eye keypoint. Without a box there is no class to export, so
    // accept() must refuse and the dialog stay open.
    images[0].boxes = {images[0].boxes.last()};
    YoloPoseExportDialog dialog(images, {}, nullptr);
    dialog.show();
    dialog.accept();
    QCOMPARE(driver.pendingCount(), 0);
    QVERIFY(dialog.isVisible());
    QCOMPARE(driver.unexpectedCount(), 0);
}

void TestFormatsUi::poseCommandWritesOrder()
{
    DialogDriver driver;
    MainWindow w;
    // With no dataset loaded the command must stop at this message, before it shows the keypoint
    // dialog or asks for a folder.
    driver.expect([](QWidget *box) {
        QCOMPARE(box->windowTitle(), QStringLiteral("No Data"));
        box->close();
    });
    w.onExportYoloPose();
    QCOMPARE(driver.pendingCount(), 0);
    loadDataset(w);
    // The only keypoint inside the cat box is nose at (60, 30), so one slot is expected. Three
    // dialogs follow one another from here: the keypoint order, the output folder and the closing
    // message.
    driver.expect([this](QWidget *dialog) {
        QListWidget *slotList = dialog->findChild<QListWidget *>("slotList");
        QCOMPARE(slotList->count(), 1);
        qobject_cast<QDialog *>(dialog)->accept();
    });
    QVERIFY(QDir().mkpath(path("pose")));
    driver.expect([this](QWidget *d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("Select output folder for YOLO Pose files"));
        DialogDriver::acceptFileDialog(d, path("pose"));
    });
    driver.expectClick("OK");
    w.onExportYoloPose();
    QTRY_COMPARE(driver.pendingCount(), 0);
    QCOMPARE(driver.seen().last().title, QStringLiteral("Export Complete"));
    // The image is 200 by 100. The box is clipped from x = 250 to 200 and spans 10 to 200 by 10 to
    // 50: centre 105/200 = 0.525 and 30/100 = 0.3, size 190/200 = 0.95 and 40/100 = 0.4. The
    // keypoint gives 60/200 = 0.3 and 30/100 = 0.3, followed by its visibility value. The ellipse
    // and the rotated box add no lines.
    QCOMPARE(TestData::readFile(path("pose/labels/b.txt")),
        QByteArray("0 0.525 0.3 0.95 0.4 0.3 0.3 1\n"));
    // The class name is written with its comma and quotes as they are, and the blank line right
    // after it shows that it is the last class. The shape [1, 3] means one keypoint with three
    // values: x, y and visibility.
    QVERIFY(TestData::readFile(path("pose/data.yaml"))
                .contains("  - cat, \"tabby\"\n\nkpt_shape: [1, 3]\n"));
    QCOMPARE(driver.unexpectedCount(), 0);
}

// The file column also selects the kind of output: a name means that the format writes into a
// folder and that this file is to be compared, while an empty one means that the format writes a
// single file.
void TestFormatsUi::menuExportMatchesCommandLine_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("file");
    QTest::newRow("yolo") << "yolo"
                          << "b.txt";
    QTest::newRow("coco") << "coco"
                          << "";
    QTest::newRow("dota") << "dota"
                          << "b.txt";
    QTest::newRow("csv") << "csv"
                         << "";
    QTest::newRow("classes") << "classes"
                             << "";
}

void TestFormatsUi::menuExportMatchesCommandLine()
{
    QFETCH(QString, format);
    QFETCH(QString, file);
    DialogDriver driver;
    MainWindow w;
    loadDataset(w);
    // For yolo the outputs are the folders menu and cli; for coco they are menu/out.coco and
    // cli/out.coco. Both parent folders are made beforehand in either case.
    const bool folder = !file.isEmpty();
    const QString menuOut = path("menu") + (folder ? QString() : "/out." + format);
    const QString cliOut = path("cli") + (folder ? QString() : "/out." + format);
    QDir().mkpath(path("menu"));
    QDir().mkpath(path("cli"));
    // Captures by reference are fine here, as the handler runs before the wait further down ends
    // and the captured variables live to the end of the test.
    driver.expect([&](QWidget *d) {
        if (folder)
            DialogDriver::acceptFileDialog(d, menuOut);
        else
            chooseFile(d, menuOut);
    });
    driver.expect([](QWidget *box) {
        // Titles are compared exactly. This one has a small c in "complete", unlike the one the
        // pose export shows.
        QCOMPARE(box->windowTitle(), QStringLiteral("Export complete"));
        box->close();
    });
    if (format == "yolo")
        w.onExportYolo();
    else if (format == "coco")
        w.onExportCoco();
    else if (format == "dota")
        w.onExportDota();
    else if (format == "csv")
        w.onExportCsv();
    else
        w.onExportObjectNames();
    QTRY_COMPARE(driver.pendingCount(), 0);

    QProcess cli;
    // The child process reads the dataset from disk, whereas the menu command works from the
    // window's records, so equal output shows that both ways see the same data.
    cli.start(VELLUMARK_EXECUTABLE,
        {"export", format, "--images", path("img"), "--annotations", path("ann"), "--out", cliOut});
    // Waits up to 30 seconds, and gives false if the program did not start or finish. The exit
    // code means something only after this.
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
    const QString menuFile = folder ? menuOut + "/" + file : menuOut;
    const QString cliFile = folder ? cliOut + "/" + file : cliOut;
    // Without this check two empty results would count as equal.
    QVERIFY(!TestData::readFile(menuFile).isEmpty());
    QCOMPARE(TestData::readFile(cliFile), TestData::readFile(menuFile));
    if (format == "yolo")
        QCOMPARE(TestData::readFile(cliOut + "/classes.txt"),
            TestData::readFile(menuOut + "/classes.txt"));
    QCOMPARE(driver.unexpectedCount(), 0);
}

void TestFormatsUi::importEndsInRefresh()
{
    DialogDriver driver;
    MainWindow w;
    loadDataset(w);
    // The first line is a header and gives no shape. The one row is for a.png, which has no shapes
    // yet, so no question about keeping existing ones is expected and two dialogs are enough.
    QVERIFY(TestData::writeFile(path("in.csv"), "h\na.png,1,1,truck,1,2,10,20\n"));
    driver.expect([this](QWidget *d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("Open CSV file"));
        chooseFile(d, path("in.csv"));
    });
    driver.expect([](QWidget *box) {
        QCOMPARE(box->windowTitle(), QStringLiteral("Import complete"));
        box->close();
    });
    w.onImportCsv();
    QTRY_COMPARE(driver.pendingCount(), 0);
    QCOMPARE(w.imageRecords()[0].boxes.size(), 1);
    // Written at once: on disk, and the record holds nothing left to save.
    QVERIFY(!w.imageRecords()[0].dirty);
    // Reads the new file into a separate record, to compare what was written with what the window
    // shows.
    ImageAnnotations onDisk;
    onDisk.xmlPath = path("ann/a.xml");
    QVERIFY(VocXml::load(onDisk));
    QCOMPARE(onDisk.boxes, w.imageRecords()[0].boxes);
    QVERIFY(w.labelChooser()->findText("truck") >= 0);
    QCOMPARE(driver.unexpectedCount(), 0);
}

// Imports the CSV text through the menu, keeping the shapes the images have.
void TestFormatsUi::importCsvKeeping(MainWindow &w, DialogDriver &driver, const QByteArray &csv)
{
    QVERIFY(TestData::writeFile(path("in.csv"), csv));
    driver.expect([this](QWidget *d) { chooseFile(d, path("in.csv")); });
    // This question is expected because the image has shapes already. The CSV must therefore name
    // an image with shapes, such as b.jpg; otherwise the box would not come and the handlers would
    // be out of step.
    driver.expect([](QWidget *box) {
        QCOMPARE(box->windowTitle(), QStringLiteral("Import"));
        QVERIFY(DialogDriver::clickButton(box, QStringLiteral("keepButton")));
    });
    driver.expect([](QWidget *box) {
        QCOMPARE(box->windowTitle(), QStringLiteral("Import complete"));
        box->close();
    });
    w.onImportCsv();
    QTRY_COMPARE(driver.pendingCount(), 0);
}

// The window's import is one step: Undo Import puts back every file it changed, byte for
// byte, removes the ones it made, and the records are read again.
void TestFormatsUi::undoImportRestoresBytes()
{
    DialogDriver driver;
    MainWindow w;
    loadDataset(w);
    // The bytes are taken before the import, so the comparison after the undo also covers
    // formatting, not just the shapes.
    const QByteArray bBytes = TestData::readFile(path("ann/b.xml"));
    importCsvKeeping(w, driver, "h\na.png,1,1,truck,1,2,10,20\nb.jpg,1,1,truck,1,2,10,20\n");
    ImageAnnotations b;
    b.xmlPath = path("ann/b.xml");
    QVERIFY(VocXml::load(b));
    // Four shapes from loadDataset() and the imported truck.
    QCOMPARE(b.boxes.size(), 5);
    QVERIFY(QFile::exists(path("ann/a.xml")));

    auto *undo = w.findChild<QAction *>(QStringLiteral("undoImportAction"));
    QVERIFY(undo);
    driver.expect([](QWidget *box) {
        QCOMPARE(box->windowTitle(), QStringLiteral("Undo Import"));
        // The count covers a.xml, b.xml and one more file besides the annotations. The next test
        // imports for b.jpg alone and accordingly gets 2.
        QCOMPARE(qobject_cast<QMessageBox *>(box)->text(),
            QStringLiteral("Put back 3 file(s) as they were before the import."));
        box->close();
    });
    undo->trigger();
    QTRY_COMPARE(driver.pendingCount(), 0);
    QCOMPARE(TestData::readFile(path("ann/b.xml")), bBytes);
    QVERIFY(!QFile::exists(path("ann/a.xml")));
    QVERIFY(w.imageRecords()[0].boxes.isEmpty());
    // The hidden folder the import kept under ann has to be gone once it is undone.
    QVERIFY(!QDir(path("ann/.vellumark-import")).exists());
    QCOMPARE(driver.unexpectedCount(), 0);
}

// A file edited after the import would lose the edit with the undo: the user is asked first,
// and cancelling keeps it.
void TestFormatsUi::undoImportAsksBeforeLosingLaterEdits()
{
    DialogDriver driver;
    MainWindow w;
    loadDataset(w);
    const QByteArray bBytes = TestData::readFile(path("ann/b.xml"));
    importCsvKeeping(w, driver, "h\nb.jpg,1,1,truck,1,2,10,20\n");
    // Leaves 20 milliseconds between the import's write and the edit, so that the two can differ
    // in file time.
    QTest::qWait(20);
    // An XML comment after the content changes the bytes while the file stays well-formed and its
    // shapes stay the same.
    const QByteArray edited = TestData::readFile(path("ann/b.xml")) + "<!-- edited -->\n";
    QVERIFY(TestData::writeFile(path("ann/b.xml"), edited));

    auto *undo = w.findChild<QAction *>(QStringLiteral("undoImportAction"));
    QVERIFY(undo);
    // Makes a handler for the question. With a button name it clicks that button; without one it
    // closes the box, which has to count as cancelling. The name is captured by value because the
    // handler runs after this lambda has returned.
    const auto asked = [this](const QString &button) {
        return [this, button](QWidget *box) {
            QCOMPARE(box->windowTitle(), QStringLiteral("Undo Import"));
            QVERIFY2(qobject_cast<QMessageBox *>(box)->text().startsWith(
                         "1 file(s) changed after the import, the first:\n" + path("ann/b.xml")),
                qPrintable(qobject_cast<QMessageBox *>(box)->text()));
            if (button.isEmpty())
                box->close();
            else
                QVERIFY(DialogDriver::clickButton(box, button));
        };
    };
    driver.expect(asked(QString()));
    undo->trigger();
    QTRY_COMPARE(driver.pendingCount(), 0);
    QCOMPARE(TestData::readFile(path("ann/b.xml")), edited);

    // Cancelling must not use up the undo: the same action asks again. This time it goes ahead, so
    // a second box with the result follows the question.
    driver.expect(asked(QStringLiteral("undoAnywayButton")));
    driver.expect([](QWidget *box) {
        QCOMPARE(qobject_cast<QMessageBox *>(box)->text(),
            QStringLiteral("Put back 2 file(s) as they were before the import."));
        box->close();
    });
    undo->trigger();
    QTRY_COMPARE(driver.pendingCount(), 0);
    QCOMPARE(TestData::readFile(path("ann/b.xml")), bBytes);
    QCOMPARE(driver.unexpectedCount(), 0);
}

// Two command-line imports into one folder at once: each either writes with the other's
// shapes kept or is told another writer is at work and exits 1; no shape is lost.
void TestFormatsUi::twoImportsAtOnceLoseNothing()
{
    QVERIFY(TestData::writeImage(path("img/a.png"), 100, 100));
    QVERIFY(QDir().mkpath(path("ann")));
    QList<QProcess *> runs;
    const QStringList names {"one", "two", "three"};
    // Prepares three runs, each with one label of its own and a box at x = 0, 20 or 40, so a lost
    // shape can be traced to its run by name.
    for (int i = 0; i < names.size(); ++i) {
        const QString json = path(QStringLiteral("c%1.json").arg(i));
        QVERIFY(TestData::writeFile(json,
            QStringLiteral(R"({"categories": [{"id": 1, "name": "%1"}],
                "images": [{"id": 1, "file_name": "a.png"}],
                "annotations": [{"image_id": 1, "category_id": 1, "bbox": [%2, 0, 10, 10]}]})")
                .arg(names[i], QString::number(i * 20))
                .toUtf8()));
        // The test object is the parent, so runs that are left over when a check ends the test
        // early are still deleted with it.
        auto *run = new QProcess(this);
        run->setProgram(QStringLiteral(VELLUMARK_EXECUTABLE));
        run->setArguments({"import", "coco", "--images", path("img"), "--annotations", path("ann"),
            "--in", json, "--keep-existing"});
        runs.append(run);
    }
    // The runs are started in a loop of their own, before any is waited for, so that they can
    // overlap.
    for (QProcess *run : std::as_const(runs))
        run->start();
    QStringList expected;
    for (int i = 0; i < runs.size(); ++i) {
        QVERIFY(runs[i]->waitForFinished(30000));
        const QByteArray err = runs[i]->readAllStandardError();
        // Which runs get through depends on timing. Only the names of those that exit with 0 are
        // expected in the file; a refused run must exit with 1 and say why on its error output.
        if (runs[i]->exitCode() == 0)
            expected.append(names[i]);
        else
            QVERIFY2(
                runs[i]->exitCode() == 1 && err.startsWith("Another Vellumark"), err.constData());
        delete runs[i];
    }
    // At least one run must have written, or a file without shapes would match an empty list.
    QVERIFY(!expected.isEmpty());
    QStringList found = labelsInFile(path("ann/a.xml"));
    // The order of the shapes depends on which run came first, so both lists are sorted before
    // they are compared.
    found.sort();
    expected.sort();
    QCOMPARE(found, expected);
}

// The window shows an image, a command-line import adds a box to it, then a label rename in
// the window rewrites its file: from what the file holds, the imported box kept.
void TestFormatsUi::renameAfterCommandLineImportKeepsIt()
{
    DialogDriver driver;
    MainWindow w;
    loadDataset(w);
    w.imageListWidget()->setCurrentRow(1);
    QCOMPARE(w.imageRecords()[1].boxes.size(), 4);
    QVERIFY(TestData::writeFile(path("in.csv"), "h\nb.jpg,1,1,truck,1,2,10,20\n"));
    QString out, err;
    QTextStream o(&out), e(&err);
    // Runs the command line inside this process, with its output going to strings. The window is
    // not told of it, so its record for b.jpg still holds four shapes while the file now has five.
    QCOMPARE(CommandLine::run({"vellumark", "import", "csv", "--images", path("img"),
                                  "--annotations", path("ann"), "--in", path("in.csv")},
                 o, e),
        0);
    driver.expect([](QWidget *d) {
        d->findChild<QComboBox *>(QStringLiteral("labelCombo"))->setCurrentText("ball");
        d->findChild<QLineEdit *>(QStringLiteral("newNameEdit"))->setText("toy");
        DialogDriver::clickButton(d, QStringLiteral("Rename"));
    });
    driver.expectClick(QStringLiteral("OK"));
    w.onRenameLabel();
    QTRY_COMPARE(driver.pendingCount(), 0);
    // The renamed shape keeps its place, so toy stands where ball was, and the imported truck
    // comes last. File and record must both show this list.
    const QStringList labels {"cat, \"tabby\"", "toy", "no", "nose", "truck"};
    QCOMPARE(labelsInFile(path("ann/b.xml")), labels);
    QCOMPARE(labelsOf(w.imageRecords()[1].boxes), labels);
    QCOMPARE(driver.unexpectedCount(), 0);
}

void TestFormatsUi::classNamesImportWithoutDataset()
{
    DialogDriver driver;
    MainWindow w;
    QVERIFY(TestData::writeFile(path("names.txt"), "zebra\nObject\n"));
    driver.expect([this](QWidget *d) { chooseFile(d, path("names.txt")); });
    driver.expect([](QWidget *box) {
        QCOMPARE(box->windowTitle(), QStringLiteral("Import Complete"));
        box->close();
    });
    w.onImportObjectNames();
    QTRY_COMPARE(driver.pendingCount(), 0);
    // The file names two labels and the window's list must end up with exactly two, so neither
    // name may appear twice.
    QCOMPARE(w.labelList().size(), 2);
    QVERIFY(w.labelChooser()->findText("zebra") >= 0);
    // With no dataset open there is no folder to keep the labels in, so no JSON file may appear at
    // the top of the temporary folder.
    QVERIFY(QDir(tmp->path()).entryList({"*.json"}, QDir::Files).isEmpty());
    QCOMPARE(driver.unexpectedCount(), 0);
}

void TestFormatsUi::commandLineNeedsNoDisplay()
{
    QVERIFY(TestData::writeImage(path("img/a.png"), 10, 10));
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removes what would let Qt find a display or choose a platform plugin. A program that needed
    // a window system would fail to start here.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    cli.setProcessEnvironment(env);
    cli.start(VELLUMARK_EXECUTABLE,
        {"export", "csv", "--images", path("img"), "--annotations", path("ann"), "--out",
            path("a.csv")});
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
    // The image has no annotations, so zero rows is a success and not an error. The output is
    // compared whole, and the error output must be empty, which also rules out warnings from Qt.
    QCOMPARE(
        cli.readAllStandardOutput(), "Exported 0 CSV row(s) to:\n" + path("a.csv").toUtf8() + "\n");
    QCOMPARE(cli.readAllStandardError(), QByteArray());
    // The pose format can be exported but is not among the import formats that the help lists, so
    // this must end with exit code 2. The process object keeps the reduced environment for its
    // second run.
    cli.start(VELLUMARK_EXECUTABLE, {"import", "yolo-pose", "--in", "x"});
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 2);
}

namespace {

// Section headings are included, since QMenu::addSection() adds a separator action that carries
// the heading as its text.
QStringList actionTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts.append(action->text());
    return texts;
}

// A format declared only here: it writes the number of images and reads one label.
ExportImport::Format dummyFormat()
{
    ExportImport::Format format;
    format.name = "dummy";
    format.section = "Dummy";
    // The lambda captures nothing, so it can be stored and called long after this function has
    // returned. A failed write gives written = 0 and puts the path among the unwritten files.
    format.exporter = [](const QList<ImageAnnotations> &images, const QList<LabelDef> &,
                          const QString &out, const ExportImport::ExportOptions &) {
        ExportImport::Report report;
        report.summary = "Wrote dummy to:\n" + out;
        report.written = TestData::writeFile(out, QByteArray::number(images.size())) ? 1 : 0;
        if (!report.written)
            report.unwritten.add(out);
        return ExportImport::Result::fromReport(report, int(images.size()));
    };
    format.exportCommand = {"Export Dummy file", "Save dummy file", "out.dummy", "Dummy (*.dummy)"};
    // Changes the images and labels it is given in place and marks the changed image dirty. It
    // needs at least one image, which loadDataset() provides, and uses the path for its message
    // without reading the file.
    format.importer
        = [](QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &in) {
              images[0].boxes.append(TestData::shape(ShapeType::BBox, {{1, 1}, {9, 9}}, "dummy"));
              images[0].dirty = true;
              labels.append({"dummy", QColor(1, 2, 3)});
              return ExportImport::Result(true, "Read dummy from:\n" + in, 1);
          };
    format.importCommand = {"Import Dummy file", "Open dummy file", {}, "Dummy (*.dummy)"};
    return format;
}

} // namespace

void TestFormatsUi::windowMenuIsTheRegistry()
{
    MainWindow w;
    auto *menu = w.findChild<QMenu *>("exportImportMenu");
    QVERIFY(menu);
    // Fixes the order, headings and wording of the whole menu. A new standard format or a changed
    // menu text has to be entered here as well.
    QCOMPARE(actionTexts(menu),
        QStringList({"YOLO", "Export YOLO labels text files", "Export YOLO Pose labels...",
            "Export Training Dataset\u2026", "Import YOLO labels text files",
            "Import Training Dataset\u2026", "COCO", "Export COCO JSON file",
            "Import COCO JSON file", "DOTA", "Export DOTA text files", "Import DOTA text files",
            "CSV", "Export CSV file", "Import CSV file", "labelme", "Export labelme JSON files",
            "Import labelme JSON files", "Other", "Export Classes/Labels text file",
            "Import Classes/Labels text file", "Undo Import", "Collage", "Export Collage..."}));
}

// A format is one entry: added to a registry, the menu made from it offers it, and the
// command line given it runs it.
void TestFormatsUi::addedFormatReachesMenuAndCommandLine()
{
    // Works on a local copy of the standard registry, so the added format is unknown to the
    // window's own menu and to a command line run without this registry.
    ExportImport::FormatRegistry registry = ExportImport::FormatRegistry::standard();
    registry.add(dummyFormat());
    DialogDriver driver;
    MainWindow w;
    loadDataset(w);
    FormatsController controller(w, registry);
    QMenu menu;
    controller.addMenuEntries(
        &menu, [](QMenu *m, const QString &heading) { m->addSection(heading); });
    // Compares the last four entries: the added format comes after the standard ones, and Undo
    // Import closes the menu.
    QCOMPARE(actionTexts(&menu).mid(actionTexts(&menu).size() - 4),
        QStringList({"Dummy", "Export Dummy file", "Import Dummy file", "Undo Import"}));

    driver.expect([this](QWidget *d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("Save dummy file"));
        chooseFile(d, path("menu.dummy"));
    });
    driver.expect([this](QWidget *box) {
        QCOMPARE(box->windowTitle(), QStringLiteral("Export complete"));
        QCOMPARE(
            qobject_cast<QMessageBox *>(box)->text(), "Wrote dummy to:\n" + path("menu.dummy"));
        box->close();
    });
    // Counted from the end, Undo Import is 1, the import 2 and the export 3. The positions hold as
    // long as the comparison above does.
    menu.actions()[menu.actions().size() - 3]->trigger();
    QTRY_COMPARE(driver.pendingCount(), 0);
    // The exporter writes the number of images, and the dataset has two.
    QCOMPARE(TestData::readFile(path("menu.dummy")), QByteArray("2"));

    // Just two dialogs are expected, without a question about existing shapes: the importer
    // changes a.png, which had none.
    driver.expect([this](QWidget *d) { chooseFile(d, path("menu.dummy")); });
    driver.expect([](QWidget *box) {
        QCOMPARE(box->windowTitle(), QStringLiteral("Import complete"));
        box->close();
    });
    menu.actions()[menu.actions().size() - 2]->trigger();
    QTRY_COMPARE(driver.pendingCount(), 0);
    QCOMPARE(w.imageRecords()[0].boxes.size(), 1);
    QCOMPARE(w.labelList().last().name, QStringLiteral("dummy"));
    QCOMPARE(w.labelList().last().color, QColor(1, 2, 3));
    QCOMPARE(driver.unexpectedCount(), 0);

    QString out, err;
    QTextStream o(&out), e(&err);
    QCOMPARE(CommandLine::run({"vellumark", "--help"}, o, e, registry), 0);
    // The two lists differ: this one is for export and has yolo-pose, the next is for import and
    // has coco-per-image. The added format, having both an exporter and an importer, must end both
    // of them.
    QVERIFY2(out.contains("FORMAT is one of yolo, yolo-pose, ultralytics, coco, dota, csv, "
                          "labelme, classes, dummy."),
        qPrintable(out));
    QVERIFY2(out.contains("FORMAT is one of yolo, ultralytics, coco, coco-per-image, dota, csv, "
                          "labelme, classes, dummy."),
        qPrintable(out));
    // The help text is still in the string, and the next check compares the output as a whole.
    out.clear();
    QCOMPARE(CommandLine::run({"vellumark", "export", "dummy", "--images", path("img"),
                                  "--annotations", path("ann"), "--out", path("cli.dummy")},
                 o, e, registry),
        0);
    QCOMPARE(out, "Wrote dummy to:\n" + path("cli.dummy") + "\n");
    QCOMPARE(TestData::readFile(path("cli.dummy")), QByteArray("2"));
    // The program's own command line does not know it.
    QCOMPARE(CommandLine::run({"vellumark", "export", "dummy", "--images", path("img"),
                                  "--annotations", path("ann"), "--out", path("x.dummy")},
                 o, e),
        int(CommandLine::UsageError));
}

// Supplies main() with an application object and runs the class. The include after it brings in
// the moc output, which a Q_OBJECT class defined in a .cpp file needs.
QTEST_MAIN(TestFormatsUi)
#include "tst_formats_ui.moc"
