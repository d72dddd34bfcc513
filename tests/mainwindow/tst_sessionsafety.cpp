/*
 * Drives the real main window on throw-away datasets and checks that annotations on disk and in
 * memory survive damaged files, refused writes, reloads and closing. A test builds a Dataset,
 * plants its fault before opening, opens the dataset, then acts through keys, the mouse or window
 * calls and compares file contents, records, the status text and the dialogs that appeared.
 * Dialogs are answered by the driver in Dataset, so an answer must be registered before the action
 * that opens the box. Many tests end by checking that no unexpected box came up.
 */
#include "canvas/imagecanvas.h"
#include "mainwindow/annotationspanel.h"
#include "mainwindow/imagelistdelegate.h"
#include "mainwindow/imagelistwidget.h"
#include "mainwindow/mainwindow.h"
#include "model/labelconfig.h"
#include "model/vocxml.h"
#include "support/dialogdriver.h"
#include "support/loaddataset.h"
#include "support/testdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

namespace {

// Reads the shapes back from disk through a fresh record, so the result shows what was really
// written and not what the window holds in memory.
QList<BoxAnnotation> readShapes(const QString &xmlPath)
{
    ImageAnnotations record;
    record.xmlPath = xmlPath;
    VocXml::load(record);
    return record.boxes;
}

// The file's identity and time: an atomic write replaces the inode, so a file that was
// written again, even with the same bytes, shows a new one.
QPair<quint64, qint64> identity(const QString &path)
{
    struct stat st
    {
    };
    // A path that cannot be examined gives {0, 0}. Two such results compare equal, so a caller
    // must first check that the inode is not 0.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, 0};
    // Joins seconds and nanoseconds into one number: 2 s and 5 ns give 2000000005. The cast comes
    // before the multiplication so that it is done in 64 bits.
    return {quint64(st.st_ino), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Takes write permission from the file alone. Its folder stays writable, and on POSIX that is
// enough to delete the file or rename another over it, so the tests that use this check that the
// program itself respects the file's mode.
bool makeReadOnly(const QString &path)
{
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
}

// A dataset of images in a temporary folder, its annotation files and the window on it.
struct Dataset
{
    // Members are initialised in this order: the two paths need dir, and the window, declared
    // last, is destroyed first, while the driver and the folder still exist.
    QTemporaryDir dir;
    QString images = dir.path() + QStringLiteral("/images");
    QString annotations = dir.path() + QStringLiteral("/annotations");
    DialogDriver driver;
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();

    // Prepares files only and leaves the window unopened, so a test can add or damage annotation
    // files before open(). The images are 400 x 300, which leaves room for all the rectangles the
    // tests use.
    explicit Dataset(const QStringList &names)
    {
        QDir().mkpath(annotations);
        for (const QString &name : names)
            TestData::writeImage(imagePath(name), 400, 300);
    }
    QString imagePath(const QString &name) const { return images + '/' + name; }
    QString xmlPath(const QString &name) const
    {
        // Only the last suffix is dropped: "a.png" gives "a.xml" and "a.b.png" would give
        // "a.b.xml".
        return annotations + '/' + QFileInfo(name).completeBaseName() + ".xml";
    }
    // Returns the XML without writing it, so a test can alter the bytes before they reach the
    // disk.
    QByteArray fileText(const QString &name, const QList<BoxAnnotation> &boxes) const
    {
        ImageAnnotations record;
        record.imagePath = imagePath(name);
        record.xmlPath = xmlPath(name);
        record.boxes = boxes;
        return VocXml::toXml(record, QStringLiteral("images"));
    }
    void writeShapes(const QString &name, const QList<BoxAnnotation> &boxes)
    {
        // A failing QVERIFY returns from this helper only. The failure is recorded, but the
        // calling test carries on.
        QVERIFY(TestData::writeFile(xmlPath(name), fileText(name, boxes)));
    }
    // Opens the dataset through "Load Data"; the scan starts after a moment.
    void startOpening()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        loadThroughDialog(*window, driver, images, annotations);
    }
    void waitForScan()
    {
        // Both conditions are needed: isScanning() may still be false just after loading, before
        // the scan has begun, and the status text shows that an image is up.
        QTRY_VERIFY(!window->isScanning() && status().startsWith(QStringLiteral("Image ")));
    }
    void open()
    {
        startOpening();
        waitForScan();
    }
    ImageCanvas *canvas() const { return window->imageCanvas(); }
    // Takes the first QLabel found under the status bar, so adding another label there could
    // change what the tests read.
    QString status() const { return window->statusBar()->findChild<QLabel *>()->text(); }
    const ImageAnnotations &record(int row) const { return window->imageRecords().at(row); }
    // Takes image coordinates and drags between the matching widget points: QRectF(100, 200, 50,
    // 50) is pressed at (100, 200) and released at (150, 250). Rounding to whole widget pixels can
    // shift the result slightly, so tests compare with the canvas's boxes or count shapes. A box
    // raised by the new shape's save opens during this call, so its answer must already be
    // registered.
    void drawBox(const QRectF &r)
    {
        canvas()->deselect();
        const QPoint a = canvas()->imageToWidget(r.topLeft()).toPoint();
        const QPoint b = canvas()->imageToWidget(r.bottomRight()).toPoint();
        QTest::mousePress(canvas(), Qt::LeftButton, Qt::NoModifier, a);
        QTest::mouseMove(canvas(), b);
        QTest::mouseRelease(canvas(), Qt::LeftButton, Qt::NoModifier, b);
    }
    // Covers everything the driver has seen since the Dataset was made, so counts add up over a
    // test: a second save error gives 2, not 1.
    QList<DialogDriver::Seen> seenTitled(const QString &title) const
    {
        QList<DialogDriver::Seen> found;
        for (const DialogDriver::Seen &seen : driver.seen()) {
            if (seen.title == title)
                found.append(seen);
        }
        return found;
    }
};

// Five 40-pixel squares in a row with gaps of 20: car0 starts at x = 10, car1 at 70 and car4 at
// 250. The centre of number i is therefore (30 + 60 * i, 30), which the click test relies on.
QList<BoxAnnotation> fiveCars()
{
    QList<BoxAnnotation> boxes;
    for (int i = 0; i < 5; ++i)
        boxes.append(BoxAnnotation::fromPixelRect(
            QRect(10 + 60 * i, 10, 40, 40), QStringLiteral("car%1").arg(i)));
    return boxes;
}

} // namespace

// Qt Test runs the private slots in this order, and a test with a matching _data slot once per
// row, so the two names must change together. Each test makes its own Dataset, so none depends on
// an earlier one.
class TestSessionSafety : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void damagedFileKeptUntilChangedThenKeptAside_data();
    void damagedFileKeptUntilChangedThenKeptAside();
    void damagedLabelFileKeptAside();
    void protectedFileSurvivesRemovalOfLastShape();
    void selectOnlyClickWritesNothing();
    void reloadWithoutImagesClearsCanvas();
    void notSavedShownWhileSaveErrorOpen();
    void closingAfterFailedWriteAsks_data();
    void closingAfterFailedWriteAsks();
    void reloadAfterFailedWriteAsks_data();
    void reloadAfterFailedWriteAsks();
    void datasetWideFailuresInOneBox();
    void failedImageDeleteIsReported();
};

void TestSessionSafety::initTestCase()
{
    // Sends the QStandardPaths locations to test folders, so a run stays away from the user's own
    // files there. It has to happen before the first window is made.
    QStandardPaths::setTestModeEnabled(true);
    MainWindow::configureImageReading();
}

void TestSessionSafety::damagedFileKeptUntilChangedThenKeptAside_data()
{
    QTest::addColumn<QByteArray>("fault");
    // Each fault goes into the second object's label, or cuts the file there.
    QTest::newRow("form feed") << QByteArray("ca\x0cr1");
    // The length is given because a QByteArray built from a plain C string would stop at the NUL
    // and hold only "ca".
    QTest::newRow("NUL") << QByteArray("ca\0r1", 5);
    QTest::newRow("character reference 0") << QByteArray("ca&#0;r1");
    // The bytes ff and fe cannot occur anywhere in valid UTF-8.
    QTest::newRow("invalid UTF-8") << QByteArray("ca\xff\xfer1");
    // An empty fault is the sign for the test to cut the file short instead of replacing the
    // label.
    QTest::newRow("cut") << QByteArray();
}

void TestSessionSafety::damagedFileKeptUntilChangedThenKeptAside()
{
    QFETCH(QByteArray, fault);
    Dataset d({"a.png", "b.png"});
    QByteArray bytes = d.fileText("a.png", fiveCars());
    const int second = bytes.indexOf("car1");
    QVERIFY(second > 0);
    // The cut keeps the first two letters of the label, so the file ends in "ca". Otherwise the
    // four bytes of "car1" give way to the fault.
    bytes = fault.isEmpty() ? bytes.left(second + 2) : bytes.replace(second, 4, fault);
    QVERIFY(TestData::writeFile(d.xmlPath("a.png"), bytes));
    d.open();
    // Only car0, which is complete before the fault, is expected to load. The other four cars
    // exist only in the file's bytes, which is why overwriting it would lose them.
    QCOMPARE(d.canvas()->boxes(), fiveCars().mid(0, 1));

    // Leaving, coming back, reloading and closing-time writes leave the file as it is.
    QTest::keyClick(d.canvas(), Qt::Key_Right);
    QCOMPARE(d.window->shownIndex(), 1);
    QCOMPARE(TestData::readFile(d.xmlPath("a.png")), bytes);
    QTest::keyClick(d.canvas(), Qt::Key_Left);
    d.window->onReloadData();
    QTRY_VERIFY(!d.window->isLoading());
    QTRY_VERIFY(!d.window->isScanning());
    // Loading a damaged file must not mark its record as changed, or this call would write the one
    // readable shape over the original.
    d.window->saveAllDirty();
    QCOMPARE(TestData::readFile(d.xmlPath("a.png")), bytes);
    QCOMPARE(d.window->shownIndex(), 0);

    // The first change keeps the original beside it and says so, once.
    d.driver.expectClick(QStringLiteral("OK"));
    d.drawBox(QRectF(100, 200, 50, 50));
    const QList<DialogDriver::Seen> told = d.seenTitled(QStringLiteral("Damaged annotation file"));
    QCOMPARE(told.size(), 1);
    const QString copy = d.xmlPath("a.png") + QStringLiteral(".damaged");
    QVERIFY(told.first().text.contains(d.xmlPath("a.png")));
    // The number matches the one object that could be read, out of five in the original.
    QVERIFY(told.first().text.contains(QStringLiteral("1 object(s)")));
    QVERIFY(told.first().text.endsWith(":\n" + copy));
    QCOMPARE(TestData::readFile(copy), bytes);
    QCOMPARE(readShapes(d.xmlPath("a.png")), d.canvas()->boxes());
    QCOMPARE(d.canvas()->boxes().size(), 2);

    // No answer is registered for this second change: another box would show up in the unexpected
    // count, and a second copy under the ".1" name checked below.
    d.drawBox(QRectF(200, 200, 50, 50));
    QCOMPARE(readShapes(d.xmlPath("a.png")).size(), 3);
    QVERIFY(!QFileInfo::exists(copy + QStringLiteral(".1")));
    QCOMPARE(d.driver.unexpectedCount(), 0);
}

void TestSessionSafety::damagedLabelFileKeptAside()
{
    Dataset d({"a.png"});
    const QString labelFile = d.annotations + '/' + LabelConfig::fileName();
    // The comma after the only entry makes this invalid JSON.
    const QByteArray broken(R"([{"color": "#ff0000", "name": "car"},])");
    QVERIFY(TestData::writeFile(labelFile, broken));
    // The scan's end writes the label file: the original goes aside first, with one box.
    d.startOpening();
    d.driver.expectClick(QStringLiteral("OK"));
    d.waitForScan();
    const QList<DialogDriver::Seen> told = d.seenTitled(QStringLiteral("Damaged label file"));
    QCOMPARE(told.size(), 1);
    QVERIFY(told.first().text.endsWith(":\n" + labelFile + QStringLiteral(".damaged")));
    QCOMPARE(TestData::readFile(labelFile + QStringLiteral(".damaged")), broken);
    // Starts as Missing so that the check below passes only if merge() really reports a valid
    // file.
    LabelConfig::FileStatus status = LabelConfig::FileStatus::Missing;
    QList<LabelDef> read;
    LabelConfig::merge(labelFile, &read, &status);
    QCOMPARE(status, LabelConfig::FileStatus::Valid);

    // The file was replaced by a valid one at the end of the scan, so saving again must neither
    // ask nor set another copy aside.
    d.window->saveLabelConfig();
    QCOMPARE(d.driver.unexpectedCount(), 0);
    QVERIFY(!QFileInfo::exists(labelFile + QStringLiteral(".damaged.1")));
}

void TestSessionSafety::protectedFileSurvivesRemovalOfLastShape()
{
    Dataset d({"a.png"});
    d.writeShapes("a.png", fiveCars().mid(0, 1));
    QVERIFY(makeReadOnly(d.xmlPath("a.png")));
    const QByteArray before = TestData::readFile(d.xmlPath("a.png"));
    d.open();

    d.driver.expectClick(QStringLiteral("OK"));
    d.canvas()->setSelectedIndex(0);
    QTest::keyClick(d.canvas(), Qt::Key_Delete);
    QCOMPARE(d.seenTitled(QStringLiteral("Save error")).size(), 1);
    QCOMPARE(d.driver.seen().last().text, "Could not write:\n" + d.xmlPath("a.png"));
    QCOMPARE(TestData::readFile(d.xmlPath("a.png")), before);
    // The record stays dirty after the refusal, so the removal still counts as unsaved.
    QVERIFY(d.record(0).dirty);

    // Writing it is refused the same way.
    d.driver.expectClick(QStringLiteral("OK"));
    d.drawBox(QRectF(100, 100, 50, 50));
    QCOMPARE(d.seenTitled(QStringLiteral("Save error")).size(), 2);
    QCOMPARE(TestData::readFile(d.xmlPath("a.png")), before);
    QCOMPARE(d.driver.unexpectedCount(), 0);
}

void TestSessionSafety::selectOnlyClickWritesNothing()
{
    Dataset d({"a.png"});
    d.writeShapes("a.png", fiveCars().mid(0, 2));
    d.open();
    const auto before = identity(d.xmlPath("a.png"));
    // Without this check, a file that could not be examined would give {0, 0} both times and the
    // comparison below would pass for nothing.
    QVERIFY(before.first != 0);

    // Selects a shape, moves to the other and comes back. The clicks land on the centres, (30, 30)
    // and (90, 30), so they change the selection without resizing anything.
    for (int i : {0, 1, 0}) {
        const QPoint inside = d.canvas()->imageToWidget(QPointF(30 + 60 * i, 30)).toPoint();
        QTest::mouseClick(d.canvas(), Qt::LeftButton, Qt::NoModifier, inside);
        QCOMPARE(d.canvas()->selectedIndex(), i);
    }
    QCOMPARE(identity(d.xmlPath("a.png")), before);
    QVERIFY(d.status().endsWith(QStringLiteral("2 annotation(s) - saved")));
    QCOMPARE(d.driver.unexpectedCount(), 0);
}

void TestSessionSafety::reloadWithoutImagesClearsCanvas()
{
    Dataset d({"a.png"});
    d.writeShapes("a.png", fiveCars().mid(0, 2));
    d.open();
    QCOMPARE(d.canvas()->boxes().size(), 2);

    // Only the images go. The annotation file stays, so the end of the test can check that
    // clearing the canvas did not empty it.
    QVERIFY(QDir(d.images).removeRecursively());
    d.window->onReloadData();
    QTRY_VERIFY(!d.window->isLoading());
    QVERIFY(d.canvas()->boxes().isEmpty());
    QCOMPARE(d.window->annotationsPane()->list->count(), 0);
    QCOMPARE(d.status(), "No images found in: " + d.images);
    // Nothing is left to edit: a drag draws no shape that would never be saved.
    d.drawBox(QRectF(10, 10, 80, 80));
    QVERIFY(d.canvas()->boxes().isEmpty());
    QCOMPARE(readShapes(d.xmlPath("a.png")).size(), 2);
    QCOMPARE(d.driver.unexpectedCount(), 0);
}

void TestSessionSafety::notSavedShownWhileSaveErrorOpen()
{
    // A folder where the annotation file should be makes its writes fail, even for root.
    Dataset d({"a.png"});
    QVERIFY(QDir().mkpath(d.xmlPath("a.png")));
    d.open();
    QString whileOpen;
    // The status is read inside the handler because that runs while the box is still open; after
    // drawBox() returns it would be too late to see what the user saw behind the box.
    d.driver.expect([&d, &whileOpen](QWidget *box) {
        whileOpen = d.status();
        DialogDriver::clickButton(box, QStringLiteral("OK"));
    });
    d.drawBox(QRectF(10, 10, 40, 40));
    QCOMPARE(d.seenTitled(QStringLiteral("Save error")).size(), 1);
    QVERIFY2(
        whileOpen.endsWith(QStringLiteral("1 annotation(s) - not saved")), qPrintable(whileOpen));
}

void TestSessionSafety::closingAfterFailedWriteAsks_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("back to the window") << QStringLiteral("Back to Window") << false;
    QTest::newRow("close without them") << QStringLiteral("Close Without Saving") << true;
}

void TestSessionSafety::closingAfterFailedWriteAsks()
{
    QFETCH(QString, answer);
    QFETCH(bool, closes);
    Dataset d({"a.png", "b.png"});
    QVERIFY(QDir().mkpath(d.xmlPath("a.png")));
    d.open();
    d.driver.expectClick(QStringLiteral("OK"));
    d.drawBox(QRectF(10, 10, 40, 40));
    QVERIFY(d.record(0).dirty);

    // The first OK answered the failed write after drawing. This answer is for the question that
    // closing raises after trying again; it has the same title, hence the count of 2 below.
    d.driver.expectClick(answer);
    QCOMPARE(d.window->close(), closes);
    QCOMPARE(d.window->isVisible(), !closes);
    QCOMPARE(d.seenTitled(QStringLiteral("Save error")).size(), 2);
    const DialogDriver::Seen asked = d.driver.seen().last();
    QCOMPARE(
        asked.text, "The annotations of 1 image(s) could not be written:\n" + d.xmlPath("a.png"));
    // The shape stays in its record and stays dirty with either answer, as closing without saving
    // does not discard it from memory.
    QCOMPARE(d.record(0).boxes.size(), 1);
    QCOMPARE(d.record(0).dirty, true);
    if (!closes) {
        // Once writing works again, closing writes the shapes and asks nothing.
        QVERIFY(QDir(d.xmlPath("a.png")).removeRecursively());
        QVERIFY(d.window->close());
        QCOMPARE(readShapes(d.xmlPath("a.png")).size(), 1);
    }
    QCOMPARE(d.driver.unexpectedCount(), 0);
}

void TestSessionSafety::reloadAfterFailedWriteAsks_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("reloads");
    QTest::newRow("back to the window") << QStringLiteral("Back to Window") << false;
    QTest::newRow("load without them") << QStringLiteral("Load Without Them") << true;
}

// A reload replaces the records, so shapes that could not be written would be gone: it asks
// as closing does.
void TestSessionSafety::reloadAfterFailedWriteAsks()
{
    QFETCH(QString, answer);
    QFETCH(bool, reloads);
    Dataset d({"a.png", "b.png"});
    QVERIFY(QDir().mkpath(d.xmlPath("a.png")));
    d.open();
    d.driver.expectClick(QStringLiteral("OK"));
    d.drawBox(QRectF(10, 10, 40, 40));
    QVERIFY(d.record(0).dirty);

    d.driver.expectClick(answer);
    d.window->onReloadData();
    QCOMPARE(d.driver.seen().last().text,
        "The annotations of 1 image(s) could not be written:\n" + d.xmlPath("a.png"));
    QTRY_VERIFY(!d.window->isLoading());
    // After a reload the record is read afresh, and a folder at the XML path yields no shapes and
    // nothing unsaved. Going back keeps the drawn shape and its dirty mark.
    QCOMPARE(d.record(0).boxes.size(), reloads ? 0 : 1);
    QCOMPARE(d.record(0).dirty, !reloads);
    QCOMPARE(d.driver.unexpectedCount(), 0);
}

void TestSessionSafety::datasetWideFailuresInOneBox()
{
    QStringList names;
    for (int i = 0; i < 8; ++i)
        names.append(QStringLiteral("img%1.png").arg(i));
    Dataset d(names);
    for (const QString &name : names) {
        d.writeShapes(name, fiveCars().mid(0, 2));
        QVERIFY(makeReadOnly(d.xmlPath(name)));
    }
    d.open();

    d.driver.expectClick(QStringLiteral("OK"));
    // Each of the eight images holds one car0, so the rename needs eight writes and all are
    // refused. One registered answer must be enough for them.
    const LabelEdits::Counts counts = d.window->renameLabelInDataset("car0", "truck");
    const QList<DialogDriver::Seen> boxes = d.seenTitled(QStringLiteral("Save error"));
    QCOMPARE(boxes.size(), 1);
    QStringList expected {QStringLiteral("Could not write 8 files:")};
    // The box names the first five files in row order and sums up the rest: 8 - 5 = 3 more.
    for (int i = 0; i < 5; ++i)
        expected.append(d.xmlPath(names.at(i)));
    expected.append(QStringLiteral("... and 3 more"));
    QCOMPARE(boxes.first().text, expected.join('\n'));
    // The counts cover only changes that reached the disk, so they are zero here.
    QCOMPARE(counts.images, 0);
    QCOMPARE(counts.shapes, 0);
    QCOMPARE(d.driver.unexpectedCount(), 0);
}

void TestSessionSafety::failedImageDeleteIsReported()
{
    Dataset d({"a.png", "b.png"});
    d.open();
    // A folder that holds a file cannot be deleted as a file, by root either.
    QVERIFY(QFile::remove(d.imagePath("b.png")));
    QVERIFY(TestData::writeFile(d.imagePath("b.png") + QStringLiteral("/inside"), "x"));

    // Two boxes come one after the other: the confirmation, then the report of the failure. Both
    // answers must be registered before the signal is emitted, since the checks follow it
    // directly.
    d.driver.expectClick(QStringLiteral("Yes, delete file"));
    d.driver.expectClick(QStringLiteral("OK"));
    // Emits the delegate's signal for row 1, b.png, directly, so the test does not depend on where
    // the delegate paints its button.
    emit d.window->imageListWidget()->delegate->removeRequested(1);
    const QList<DialogDriver::Seen> told = d.seenTitled(QStringLiteral("Delete error"));
    QCOMPARE(told.size(), 1);
    QVERIFY(told.first().text.endsWith(":\n" + d.imagePath("b.png")));
    // The image leaves the list and the records even though its path could not be deleted; the
    // folder itself stays on disk.
    QCOMPARE(d.window->imageRecords().size(), 1);
    QCOMPARE(d.window->imageListWidget()->count(), 1);
    QVERIFY(QFileInfo(d.imagePath("b.png")).isDir());
    QCOMPARE(d.driver.unexpectedCount(), 0);
}

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSessionSafety)
#include "tst_sessionsafety.moc"
