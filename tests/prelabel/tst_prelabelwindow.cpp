/*
 * Drives a real MainWindow through pre-labelling, from a key press or a controller call to
 * proposals on the canvas and shapes in the annotation files. Every scenario builds a Bench, which
 * lays out a temporary dataset, writes the worker's answers into a JSON fixture and loads the
 * dataset into the window. Results are then looked for on the canvas, in the files read back from
 * disk and in the count of requests. Dialogs are answered by a DialogDriver, so an expected dialog
 * has to be queued before the action that opens it. Byte snapshots of the annotation folder show
 * that an undo leaves nothing behind.
 */
#include "canvas/imagecanvas.h"
#include "mainwindow/imagelistwidget.h"
#include "mainwindow/mainwindow.h"
#include "model/labelconfig.h"
#include "model/vocxml.h"
#include "support/dialogdriver.h"
#include "support/loaddataset.h"
#include "support/testdata.h"
#include "ui/datasethost.h"
#include "model/prelabelclient.h"
#include "video/prelabelcontroller.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Builds one detection for the fixture. The two points are opposite corners, so 10, 10, 100, 100
// describes a square 90 wide; the score is what the threshold is compared with.
QJsonObject box(const QString &className, double score, double x1, double y1, double x2, double y2)
{
    return {{"class", className}, {"score", score}, {"kind", "box"},
        {"points", QJsonArray {QJsonArray {x1, y1}, QJsonArray {x2, y2}}}};
}

// Reads the shapes back from disk, so a check made with it covers what was saved and not just what
// the canvas holds.
QList<BoxAnnotation> shapesIn(const QString &xmlPath)
{
    ImageAnnotations record;
    record.xmlPath = xmlPath;
    VocXml::load(record);
    return record.boxes;
}

// The files of folder (the hidden undo folder left out), with their bytes.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    // Keys are paths relative to folder and values are whole contents, so comparing two maps
    // catches a file that was added, removed or changed by a single byte.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), TestData::readFile(path));
    }
    return files;
}

// A dataset of three images (c.png labelled with one car), the window on it, and the
// stand-in worker's fixture as the model file.
struct Bench
{
    // The paths below are built from dir, so it has to be declared first. Members are destroyed in
    // reverse order: the window goes before the driver, and the temporary folder is removed last.
    QTemporaryDir dir;
    QString images = dir.path() + QStringLiteral("/images");
    QString annotations = dir.path() + QStringLiteral("/annotations");
    QString model = dir.path() + QStringLiteral("/model.json");
    DialogDriver driver;
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();

    // Works in the order things are needed: files on disk, then the window, the client and its
    // options, and the dataset last. At the end row 0, a.png, is shown. A fixture without "images"
    // gets the default answers, so a test can pass just a delay or a failure.
    explicit Bench(QJsonObject fixture = {}, int extraImages = 0)
    {
        QDir().mkpath(annotations);
        QStringList names {"a.png", "b.png", "c.png"};
        for (int i = 0; i < extraImages; ++i)
            names << QStringLiteral("x%1.png").arg(i);
        for (const QString &name : names)
            TestData::writeImage(images + '/' + name, 400, 300);
        ImageAnnotations labelled;
        labelled.imagePath = images + QStringLiteral("/c.png");
        labelled.xmlPath = xml(QStringLiteral("c"));
        labelled.boxes = {TestData::box(10, 10, 100, 100)};
        VocXml::save(labelled, QStringLiteral("images"));
        // car is the one label in the list. A class that matches no label gives no proposal until
        // it is mapped.
        LabelConfig::write(annotations + '/' + LabelConfig::fileName(),
            {{QStringLiteral("car"), QColor(Qt::green)}});
        // With these answers a.png gives two proposals out of three detections, b.png one and
        // c.png two. The 0.4 of "Car" lies between the thresholds 0.3 and 0.5 used by a test. On
        // c.png the first box nearly covers the saved car: 86 x 86 inside 90 x 90 is an IoU of
        // 7396 / 8100, about 0.91.
        if (!fixture.contains("images")) {
            QJsonObject perImage {{"a.png",
                                      QJsonArray {box("car", 0.9, 10, 10, 100, 100),
                                          box("Car", 0.4, 150, 150, 250, 250),
                                          box("person", 0.8, 200, 20, 300, 120)}},
                {"b.png", QJsonArray {box("car", 0.7, 20, 20, 120, 120)}},
                {"c.png",
                    QJsonArray {
                        box("car", 0.9, 12, 12, 98, 98), box("car", 0.8, 200, 150, 300, 250)}}};
            for (int i = 0; i < extraImages; ++i)
                perImage.insert(
                    QStringLiteral("x%1.png").arg(i), QJsonArray {box("car", 0.9, 30, 30, 60, 60)});
            fixture.insert("images", perImage);
        }
        TestData::writeFile(model, QJsonDocument(fixture).toJson());
        window->resize(1280, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Interpreter and model are set before the dataset is loaded, so both are in place for the
        // first request.
        controller()->client()->setInterpreter(QStringLiteral("/usr/bin/python3"));
        PrelabelOptions options;
        options.modelPath = model;
        controller()->setOptions(options);
        loadThroughDialog(*window, driver, images, annotations);
        QCOMPARE(window->shownIndex(), 0);
    }
    // The body runs while window still exists, which controller() needs for its lookup, and the
    // client is shut down before the folder with the model file goes.
    ~Bench() { controller()->client()->shutdown(); }

    PrelabelController *controller() const { return window->findChild<PrelabelController *>(); }
    ImageCanvas *canvas() const { return window->imageCanvas(); }
    QString xml(const QString &base) const { return annotations + '/' + base + ".xml"; }
    // Counts the lines of a file kept beside the model, one per request. An unchanged count shows
    // that the proposals were already at hand and the worker was not asked again.
    int requests() const { return int(TestData::readFile(model + ".requests").count('\n')); }
    // The check follows at once, so the switch has to be finished when setCurrentRow returns.
    // Helpers like this one return void because the QTest macros leave a function with a bare
    // return.
    void show(int row)
    {
        window->imageListWidget()->setCurrentRow(row);
        QCOMPARE(window->shownIndex(), row);
    }
    void key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(canvas(), static_cast<Qt::Key>(key), mods);
    }
    // Pre-labels the shown image with the key and waits for count proposals.
    void prelabel(int count)
    {
        key(Qt::Key_I, Qt::ControlModifier);
        // The answer comes from another process, so the count is polled while events are handled.
        // count means proposals, not detections: 2 for a.png, although the fixture lists three
        // boxes.
        QTRY_COMPARE(canvas()->proposals().size(), count);
    }
    // Clicks the centre of the proposal's first shape, converted to widget coordinates so that the
    // zoom does not matter. index must be below the current number of proposals, which shrinks as
    // they are accepted or rejected.
    void clickProposal(int index)
    {
        const QRect extent = canvas()->proposals().at(index).shapes.first().extentRect();
        QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier,
            canvas()->imageToWidget(QRectF(extent).center()).toPoint());
        QCOMPARE(canvas()->selectedProposal(), index);
    }
    void clickPanel(const QString &name)
    {
        auto *button = window->findChild<QPushButton *>(name);
        QVERIFY(button);
        button->click();
    }
    // Runs "Pre-label Dataset..." under policy and answers its summary.
    void runDataset(AutolabelPolicy policy)
    {
        // Starts from the current options so that the model path set by Bench is kept.
        PrelabelOptions options = controller()->options();
        options.policy = policy;
        controller()->setOptions(options);
        // Replace asks for confirmation first, so its Yes is queued ahead of the OK for the
        // summary.
        if (policy == AutolabelPolicy::Replace)
            driver.expectClick(QStringLiteral("Yes"));
        driver.expectClick(QStringLiteral("OK"));
        // Connected before the run starts, or an early runFinished would be missed.
        QSignalSpy finished(controller(), &PrelabelController::runFinished);
        controller()->prelabelDataset();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(driver.unexpectedCount(), 0);
    }
};

} // namespace

// Each test makes its own Bench, so none depends on files, labels or proposals left by another.
class TestPrelabelWindow : public QObject
{
    Q_OBJECT

private slots:
    void proposalsAreShownNotShapes();
    void acceptAllIsOneUndoStepAndThresholdAsksNothing();
    void enterAcceptsOneDeleteRejectsOne();
    void proposalsStayWithTheirImage();
    void mappedClassBecomesANewLabel();
    void datasetRunThenUndo_data();
    void datasetRunThenUndo();
    void undoAsksBeforeLosingLaterEdits();
    void shapesShowWhileTheRunGoesOn();
    void cancelWritesNothingMore();
    void deadWorkerIsReported();
};

void TestPrelabelWindow::proposalsAreShownNotShapes()
{
    Bench bench;
    bench.prelabel(2);
    // Until a proposal is accepted there is neither a shape on the canvas nor an annotation file
    // on disk.
    QVERIFY(bench.canvas()->boxes().isEmpty());
    QVERIFY(!QFile::exists(bench.xml("a")));
    // "Car" is the dataset's "car"; "person" has no label and proposes nothing.
    for (const ImageCanvas::Proposal &proposal : bench.canvas()->proposals())
        QCOMPARE(proposal.shapes.first().label, QStringLiteral("car"));
    QCOMPARE(bench.requests(), 1);
}

void TestPrelabelWindow::acceptAllIsOneUndoStepAndThresholdAsksNothing()
{
    Bench bench;
    bench.prelabel(2);
    // The scores are 0.9 and 0.4, so 0.5 hides one proposal and 0.3 brings it back. The request
    // count stays at 1 because the filter works on the answer already received.
    bench.controller()->setThreshold(0.5);
    QCOMPARE(bench.canvas()->proposals().size(), 1);
    bench.controller()->setThreshold(0.3);
    QCOMPARE(bench.canvas()->proposals().size(), 2);
    QCOMPARE(bench.requests(), 1);
    bench.clickPanel(QStringLiteral("acceptAllButton"));
    QCOMPARE(bench.canvas()->boxes().size(), 2);
    QVERIFY(bench.canvas()->proposals().isEmpty());
    QCOMPARE(shapesIn(bench.xml("a")).size(), 2);
    // One Ctrl+Z takes back both shapes. a.png had no annotation file before, so the undo also has
    // to remove the file rather than leave an empty one.
    bench.key(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(bench.canvas()->boxes().isEmpty());
    QVERIFY(!QFile::exists(bench.xml("a")));
}

void TestPrelabelWindow::enterAcceptsOneDeleteRejectsOne()
{
    Bench bench;
    bench.prelabel(2);
    // Index 1 is the box from 150, 150 to 250, 250, hence the 100 x 100 rectangle below. Selecting
    // it must not create a shape yet.
    bench.clickProposal(1);
    QVERIFY(bench.canvas()->boxes().isEmpty());
    bench.key(Qt::Key_Return);
    QCOMPARE(bench.canvas()->boxes().size(), 1);
    QCOMPARE(bench.canvas()->boxes().first().pixelRect(), QRect(150, 150, 100, 100));
    QCOMPARE(bench.canvas()->proposals().size(), 1);
    // The accepted proposal is gone from the list, so the one left is now at index 0.
    bench.clickProposal(0);
    bench.key(Qt::Key_Delete);
    QVERIFY(bench.canvas()->proposals().isEmpty());
    // Delete took the proposal, not the shape.
    QCOMPARE(bench.canvas()->boxes().size(), 1);
    QCOMPARE(shapesIn(bench.xml("a")).size(), 1);
}

void TestPrelabelWindow::proposalsStayWithTheirImage()
{
    Bench bench;
    bench.prelabel(2);
    bench.show(1);
    QVERIFY(bench.canvas()->proposals().isEmpty());
    bench.prelabel(1);
    // Going back brings up both proposals of a.png again. Two requests in all, one per image, show
    // that they were kept and not asked for anew.
    bench.show(0);
    QCOMPARE(bench.canvas()->proposals().size(), 2);
    QCOMPARE(bench.requests(), 2);
}

void TestPrelabelWindow::mappedClassBecomesANewLabel()
{
    Bench bench;
    bench.prelabel(2);
    // Queued first because the dialog is answered while showSettings() runs. The handler finds the
    // row by its class name and writes the label into column 1.
    bench.driver.expect([](QWidget *dialog) {
        auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("mappingTable"));
        QVERIFY(table);
        const QList<QTableWidgetItem *> found
            = table->findItems(QStringLiteral("person"), Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        table->item(found.first()->row(), 1)->setText(QStringLiteral("pedestrian"));
        DialogDriver::clickButton(dialog, QStringLiteral("OK"));
    });
    bench.controller()->showSettings();
    QCOMPARE(bench.driver.unexpectedCount(), 0);
    // The person detection had been dropped for want of a label. With the mapping it becomes the
    // third proposal, without the image being pre-labelled again.
    QCOMPARE(bench.canvas()->proposals().size(), 3);
    const DatasetHost &host = *bench.window;
    const auto listed = [&host](const QString &name) {
        for (const LabelDef &label : host.labelList())
            if (label.name == name)
                return true;
        return false;
    };
    // Mapping alone adds no label: only a shape of it does.
    QVERIFY(!listed(QStringLiteral("pedestrian")));
    bench.clickPanel(QStringLiteral("acceptAllButton"));
    QVERIFY(listed(QStringLiteral("pedestrian")));
    QStringList labels;
    for (const BoxAnnotation &shape : shapesIn(bench.xml("a")))
        labels << shape.label;
    QCOMPARE(labels, (QStringList {"car", "car", "pedestrian"}));
    // Read back by annotation folder and model, to show that the mapping was saved and not just
    // held by the window.
    LabelMapping kept;
    QVERIFY(LabelMapping::load(bench.annotations, bench.model, &kept));
    QCOMPARE(
        kept.labelFor(QStringLiteral("person"), host.labelList()), QStringLiteral("pedestrian"));
}

// labelled is what c.xml must hold after the run; for example the corners 12 and 98 give a side of
// 86. a.png and b.png start without a file, so their outcome is the same under each policy.
void TestPrelabelWindow::datasetRunThenUndo_data()
{
    QTest::addColumn<AutolabelPolicy>("policy");
    QTest::addColumn<QList<QRect>>("labelled");
    const QRect kept(10, 10, 90, 90);
    const QRect far(200, 150, 100, 100);
    QTest::newRow("skip-labelled") << AutolabelPolicy::SkipLabelled << QList<QRect> {kept};
    // The first proposal covers the car already there and is left out.
    QTest::newRow("add") << AutolabelPolicy::Add << QList<QRect> {kept, far};
    QTest::newRow("replace") << AutolabelPolicy::Replace
                             << QList<QRect> {QRect(12, 12, 86, 86), far};
}

void TestPrelabelWindow::datasetRunThenUndo()
{
    QFETCH(AutolabelPolicy, policy);
    QFETCH(QList<QRect>, labelled);
    Bench bench;
    // Taken before the run, so a.xml and b.xml are not in it and the undo has to delete them
    // again.
    const QMap<QString, QByteArray> before = snapshot(bench.annotations);
    // Leaves open proposals on the shown image, to check that the run clears them.
    bench.prelabel(2);
    bench.runDataset(policy);
    QVERIFY(bench.canvas()->proposals().isEmpty());
    QList<QRect> rects;
    for (const BoxAnnotation &shape : shapesIn(bench.xml("c")))
        rects << shape.pixelRect();
    QCOMPARE(rects, labelled);
    QCOMPARE(shapesIn(bench.xml("a")).size(), 2);
    // The window reads what the run wrote.
    QCOMPARE(bench.canvas()->boxes().size(), 2);
    bench.show(1);
    QCOMPARE(bench.canvas()->boxes().size(), 1);
    bench.show(0);

    bench.controller()->undoPrelabelling();
    QCOMPARE(snapshot(bench.annotations), before);
    QVERIFY(bench.canvas()->boxes().isEmpty());
    QCOMPARE(bench.driver.unexpectedCount(), 0);
}

// A file edited after the run would lose the edit with the undo: the user is asked first,
// and cancelling keeps it.
void TestPrelabelWindow::undoAsksBeforeLosingLaterEdits()
{
    Bench bench;
    const QMap<QString, QByteArray> before = snapshot(bench.annotations);
    bench.prelabel(2);
    bench.runDataset(AutolabelPolicy::Add);
    QTest::qWait(20);
    // An XML comment after the root element changes the bytes but neither the shapes nor the
    // validity of the file.
    const QByteArray edited = TestData::readFile(bench.xml("c")) + "<!-- edited -->\n";
    QVERIFY(TestData::writeFile(bench.xml("c"), edited));
    // Makes a handler that checks the question and then answers it. An empty name closes the box,
    // which has to count as cancelling. button is captured by value because the handler runs after
    // asked() has returned.
    const auto asked = [&bench](const QString &button) {
        return [&bench, button](QWidget *box) {
            QCOMPARE(box->windowTitle(), QStringLiteral("Undo Pre-labelling"));
            const QString text = qobject_cast<QMessageBox *>(box)->text();
            QVERIFY2(text.startsWith(
                         "1 file(s) changed after pre-labelling, the first:\n" + bench.xml("c")),
                qPrintable(text));
            if (button.isEmpty())
                box->close();
            else
                QVERIFY(DialogDriver::clickButton(box, button));
        };
    };
    bench.driver.expect(asked(QString()));
    bench.controller()->undoPrelabelling();
    QTRY_COMPARE(bench.driver.pendingCount(), 0);
    QCOMPARE(TestData::readFile(bench.xml("c")), edited);

    // Cancelling must not use up the undo: the second call asks the same question, then puts back
    // the bytes from before the run, and the edit is lost.
    bench.driver.expect(asked(QStringLiteral("undoAnywayButton")));
    bench.controller()->undoPrelabelling();
    QTRY_COMPARE(bench.driver.pendingCount(), 0);
    QCOMPARE(snapshot(bench.annotations), before);
    QCOMPARE(bench.driver.unexpectedCount(), 0);
}

void TestPrelabelWindow::shapesShowWhileTheRunGoesOn()
{
    // The delay and the 30 extra images keep the run going after the result for a.png has reached
    // the canvas.
    Bench bench(QJsonObject {{"delay", 0.1}}, 30);
    bench.driver.expectClick(QStringLiteral("OK"));
    QSignalSpy finished(bench.controller(), &PrelabelController::runFinished);
    bench.controller()->prelabelDataset();
    QTRY_COMPARE_WITH_TIMEOUT(bench.canvas()->boxes().size(), 2, 10000);
    QCOMPARE(finished.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
}

void TestPrelabelWindow::cancelWritesNothingMore()
{
    // Twelve extra images make 15; c.png is labelled already, which leaves the 14 used below.
    Bench bench(QJsonObject {{"delay", 0.15}}, 12);
    const QMap<QString, QByteArray> before = snapshot(bench.annotations);
    // The progress window has to be answered here too: the first handler cancels it after at least
    // one step, the second closes the summary.
    bench.driver.setAnswerProgressDialogs(true);
    bench.driver.expect([](QWidget *dialog) {
        auto *progress = qobject_cast<QProgressDialog *>(dialog);
        QVERIFY(progress);
        QTRY_VERIFY(progress->value() >= 1);
        DialogDriver::clickButton(dialog, QStringLiteral("Cancel"));
    });
    bench.driver.expectClick(QStringLiteral("OK"));
    QSignalSpy finished(bench.controller(), &PrelabelController::runFinished);
    bench.controller()->prelabelDataset();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    const QMap<QString, QByteArray> atEnd = snapshot(bench.annotations);
    // Fewer than the 14 images not labelled yet were written, and nothing after the end.
    QVERIFY(atEnd.size() < before.size() + 14);
    // Gives an answer still under way time to arrive; it must not be written any more.
    QTest::qWait(800);
    QCOMPARE(snapshot(bench.annotations), atEnd);
    QVERIFY(bench.driver.seen().last().text.contains(QStringLiteral("Cancelled")));
    // A cancelled run can be undone like a complete one.
    bench.controller()->undoPrelabelling();
    QCOMPARE(snapshot(bench.annotations), before);
}

void TestPrelabelWindow::deadWorkerIsReported()
{
    Bench bench(QJsonObject {{"die_on", "a.png"}});
    QString message;
    // message is filled by the handler and polled below, so it has to outlive the dialog.
    bench.driver.expect([&message](QWidget *dialog) {
        message = qobject_cast<QMessageBox *>(dialog)->text();
        DialogDriver::clickButton(dialog, QStringLiteral("OK"));
    });
    bench.key(Qt::Key_I, Qt::ControlModifier);
    QTRY_VERIFY(!message.isEmpty());
    QVERIFY2(message.contains(QStringLiteral("fell over")), qPrintable(message));
    QVERIFY(bench.window->statusBar()->currentMessage().contains(QStringLiteral("failed")));
    QVERIFY(bench.canvas()->proposals().isEmpty());
    QCOMPARE(bench.driver.unexpectedCount(), 0);
    QCOMPARE(bench.driver.pendingCount(), 0);

    // The dataset run starts a new worker, which dies on the same image: the run stops and
    // says why, and its progress window goes.
    const QMap<QString, QByteArray> before = snapshot(bench.annotations);
    bench.runDataset(AutolabelPolicy::SkipLabelled);
    QVERIFY2(bench.driver.seen().last().text.contains(QStringLiteral("fell over")),
        qPrintable(bench.driver.seen().last().text));
    // Polled, since the progress window may be deleted only once events are handled.
    QTRY_VERIFY(bench.window->findChildren<QProgressDialog *>().isEmpty());
    QCOMPARE(snapshot(bench.annotations), before);
}

// Widgets need the application object that QTEST_MAIN creates. The moc output is included below
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestPrelabelWindow)
#include "tst_prelabelwindow.moc"
