/*
 * Drives a real MainWindow through simulated mouse, key and dialog input and checks that what the
 * user sees, the records in memory and the annotation files stay in step. Each test builds a
 * Session, fills its temporary folders with images and shapes, loads them, acts, and then compares
 * the canvas, record, file, status line and undo depths. Dialogs open inside the call that causes
 * them, so their answers are queued on the driver beforehand. Tests about background work wait for
 * the decoder or the thread pool and then run the event loop, so that late results have had their
 * chance to do harm.
 */
#include "canvas/imagecanvas.h"
#include "mainwindow/annotationspanel.h"
#include "mainwindow/imagelistwidget.h"
#include "mainwindow/mainwindow.h"
#include "model/imagefolder.h"
#include "model/imageloader.h"
#include "model/vocxml.h"
#include "support/dialogdriver.h"
#include "support/loaddataset.h"
#include "support/testdata.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QWheelEvent>
#include <QtEndian>

#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Wider and higher than the canvas of the 1280 x 800 window that load() sets up, so such a photo
// is first shown as a reduced frame and only later at full resolution.
constexpr int kPhotoWidth = 3000;
constexpr int kPhotoHeight = 2000;

// The width and height count pixels: box(10, 10, 50, 40) covers x 10 to 59 and y 10 to 49, and its
// far corner, where a resize handle can be grabbed, is the point (60, 50).
BoxAnnotation box(int x, int y, int w, int h, const QString &label = QStringLiteral("car"))
{
    return BoxAnnotation::fromPixelRect(QRect(x, y, w, h), label);
}

// Reads the file afresh, past the window's own records, so that a comparison tests what was really
// written to disk.
QList<BoxAnnotation> shapesInFile(const QString &xmlPath)
{
    ImageAnnotations record;
    record.xmlPath = xmlPath;
    VocXml::load(record);
    return record.boxes;
}

// The checksum each PNG chunk ends with. It is computed bit by bit, lowest bit first, starting
// from all ones and inverted at the end; a reader would reject the chunk for a wrong sum before
// looking at its size.
quint32 crc32(const QByteArray &bytes)
{
    quint32 c = 0xffffffffu;
    for (const char ch : bytes) {
        // The cast matters where char is signed: the byte 0x89 would otherwise widen to 0xffffff89
        // and flip the upper 24 bits of the sum as well.
        c ^= static_cast<unsigned char>(ch);
        // The mask 0 - (c & 1) is all ones when the lowest bit is set and zero when it is not, so
        // the polynomial is applied just for set bits, without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// PNG stores its numbers with the highest byte first: 60000, which is 0xEA60, becomes the bytes 00
// 00 EA 60 on every machine.
QByteArray bigEndian(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// A PNG whose header claims width x height RGBA pixels, followed by a token of pixel data:
// the reader learns the size at once, and only a decode would find the data missing.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // Appends one chunk as length, type, data and checksum. The length counts the data alone,
    // while the checksum covers type and data together; mixing the two up makes the file
    // unreadable for the wrong reason.
    const auto chunk = [&png](const char *type, const QByteArray &data) {
        const QByteArray body = QByteArray(type, 4) + data;
        png += bigEndian(static_cast<quint32>(data.size())) + body + bigEndian(crc32(body));
    };
    // Width, height and the five bytes after them make up the 13 bytes an IHDR needs. The explicit
    // length of 5 is required, since the literal contains zero bytes that would otherwise end it
    // early.
    chunk("IHDR", bigEndian(width) + bigEndian(height) + QByteArray("\x08\x06\x00\x00\x00", 5));
    // qCompress puts a four-byte length of its own before the zlib stream, which PNG does not
    // know, so mid(4) cuts it off. The 64 bytes inside are less than a single row: at 2600 pixels
    // of 4 bytes, a row needs 10400.
    chunk("IDAT", qCompress(QByteArray(64, '\0')).mid(4));
    chunk("IEND", {});
    return png;
}

// A tmpfs mounted over a folder, so that a test can turn it read-only under root, whom
// permissions do not stop.
class Mount
{
public:
    // The folder must exist already, and whatever it held is hidden while the mount lasts, so
    // files belong in it only after this. Without root, or when the mount command fails, mounted()
    // stays false and the caller has to skip.
    explicit Mount(const QString &folder) : m_folder(folder)
    {
#ifdef Q_OS_UNIX
        if (::geteuid() == 0)
            m_mounted = run({"-t", "tmpfs", "-o", "size=1m", "tmpfs", folder});
#endif
    }
    // Unmounts only what the constructor mounted. The object has to go before the temporary folder
    // around it, since a mount point cannot be removed while it is in use.
    ~Mount()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_folder});
    }
    bool mounted() const
    {
        return m_mounted;
    }
    // Remounts in place, so the files in the folder survive the change in both directions. Returns
    // false when the command fails, which a test must check before relying on the new state.
    bool setReadOnly(bool ro)
    {
        return run({"-o", ro ? "remount,ro" : "remount,rw", m_folder});
    }

private:
    static bool run(const QStringList &args)
    {
        // False covers a command that could not start, one that ran past 10 seconds, one that
        // crashed and one that returned an error code.
        QProcess p;
        p.start(QStringLiteral("mount"), args);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit
            && p.exitCode() == 0;
    }
    QString m_folder;
    bool m_mounted = false;
};

// One dataset in a temporary folder and the window that edits it.
struct Session
{
    // Declared first because the two folder paths below are built from it, and therefore destroyed
    // last: the window and the driver are gone before the folder is deleted.
    QTemporaryDir dir;
    QString imagesFolder = dir.path() + QStringLiteral("/images");
    QString annotationsFolder = dir.path() + QStringLiteral("/annotations");
    DialogDriver driver;
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();

    // Only the annotations folder is made here; a test that writes images without addImage()
    // creates the images folder itself.
    Session() { QDir().mkpath(annotationsFolder); }

    QString imagePath(const QString &name) const { return imagesFolder + '/' + name; }
    QString xmlPath(const QString &name) const
    {
        // Only the last suffix is dropped: "a.png" maps to "a.xml" and "a.b.png" to "a.b.xml".
        return annotationsFolder + '/' + QFileInfo(name).completeBaseName() + ".xml";
    }
    // A failed check in this or another helper marks the test as failed but returns from the
    // helper alone; the calling test goes on to its next line.
    void addImage(const QString &name, int w = 400, int h = 300, const QColor &c = Qt::gray)
    {
        QVERIFY(TestData::writeImage(imagePath(name), w, h, c));
    }
    // Writes the annotation file directly, without the window, so it has to be called before
    // load() for the shapes to be read with the dataset.
    void addShapes(const QString &name, const QList<BoxAnnotation> &boxes)
    {
        ImageAnnotations record;
        record.imagePath = imagePath(name);
        record.xmlPath = xmlPath(name);
        record.boxes = boxes;
        QVERIFY(VocXml::save(record, QStringLiteral("images")));
    }
    // Loads through the Load Data dialog and waits until the scan has finished.
    void load()
    {
        // The drawing positions assume the canvas of the full-size window, which a small test
        // screen would otherwise shrink.
        window->resize(1280, 800);
        // Showing the window lays out the canvas, and imageToWidget() gives lasting positions only
        // once the canvas has its size.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        loadThroughDialog(*window, driver, imagesFolder, annotationsFolder);
        QCOMPARE(window->shownIndex(), 0);
        QTRY_VERIFY(status().startsWith(QStringLiteral("Image ")));
    }
    // Suits images that can be decoded. For a damaged one the shown index would not reach the row
    // and this would wait out its 30 seconds, so the tests of failing images set the row in the
    // list themselves.
    void show(int row)
    {
        window->imageListWidget()->setCurrentRow(row);
        // A large image's first frame arrives from a worker.
        QTRY_COMPARE_WITH_TIMEOUT(window->shownIndex(), row, 30000);
    }
    ImageCanvas *canvas() const { return window->imageCanvas(); }
    // Takes the first QLabel found under the status bar. A second label put there could change
    // which text the tests read; the line edits that some tests add do not.
    QString status() const { return window->statusBar()->findChild<QLabel *>()->text(); }
    QString rowText(int row) const { return window->imageListWidget()->rowText(row); }
    const ImageAnnotations &record(int row) const { return window->imageRecords().at(row); }
    // Keys go to the canvas, where the user's focus is after a click; what it does not take
    // itself travels on to the window.
    void key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(canvas(), static_cast<Qt::Key>(key), mods);
    }
    // Drags a box with the mouse, as a user draws one with the box tool.
    void drawBox(const QRectF &r)
    {
        // A selected shape could take the press for itself, as a resize when it lands on a corner.
        // The rectangle must also start clear of other shapes, because a press on an unlocked one
        // drags it.
        canvas()->deselect();
        // Rounding to whole widget pixels can shift a corner by a few image pixels when the image
        // is shown reduced. Tests therefore compare against the boxes the canvas reports, or allow
        // some slack, and not against the rectangle they asked for.
        const QPoint a = canvas()->imageToWidget(r.topLeft()).toPoint();
        const QPoint b = canvas()->imageToWidget(r.bottomRight()).toPoint();
        QTest::mousePress(canvas(), Qt::LeftButton, Qt::NoModifier, a);
        QTest::mouseMove(canvas(), b);
        QTest::mouseRelease(canvas(), Qt::LeftButton, Qt::NoModifier, b);
    }
    // Counts over the whole life of the session, so a test that provokes a second error box
    // expects 2 and not 1 again.
    int seenTitled(const QString &title) const
    {
        int n = 0;
        for (const DialogDriver::Seen &s : driver.seen())
            n += s.title == title ? 1 : 0;
        return n;
    }
    // The invariant every handler keeps: record == canvas == file (no file when empty).
    void verifyShownConsistent() const
    {
        // Does not hold after an explicit save of an image without shapes, which leaves a file
        // with no shapes in it, so saveKeyWritesEmptyFile() does without this check.
        const ImageAnnotations &r = record(window->shownIndex());
        QCOMPARE(r.boxes, canvas()->boxes());
        QCOMPARE(QFileInfo::exists(r.xmlPath), !r.boxes.isEmpty());
        if (!r.boxes.isEmpty())
            QCOMPARE(shapesInFile(r.xmlPath), r.boxes);
    }
};

// The status line's zoom read-out for a scale of the view.
QString percent(double scale)
{
    // From 10 % upwards the figure is a whole number, below that it has one decimal: 0.5 gives "50
    // %" and 0.0534 gives "5.3 %". The choice is made before rounding, so 0.0996 gives "10.0 %".
    // The window must format the same way, since whole status lines are compared.
    const double p = scale * 100;
    return (p >= 10 ? QString::number(qRound(p)) : QString::number(p, 'f', 1)) + " %";
}

} // namespace

// A small image first, then three photos far larger than the canvas, each of its own colour.
void addPhotos(Session &s)
{
    // The names sort in the order of these calls, so the tests can count on row 0 being white, 1
    // red, 2 blue and 3 green.
    s.addImage("a.png", 400, 300, Qt::white);
    s.addImage("b.jpg", kPhotoWidth, kPhotoHeight, Qt::red);
    s.addImage("c.jpg", kPhotoWidth, kPhotoHeight, Qt::blue);
    s.addImage("d.jpg", kPhotoWidth, kPhotoHeight, Qt::green);
}

// The colour at the centre of what the canvas shows, near enough the file's after JPEG.
bool showsColour(const ImageCanvas *canvas, const QColor &colour)
{
    // Samples the pixmap at its own centre, so it works for a reduced first frame as well as for
    // the full image. A tolerance of 40 per channel absorbs JPEG loss, yet any two of the colours
    // used here differ by far more in at least one channel.
    const QImage image = canvas->pixmap().toImage();
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    return qAbs(c.red() - colour.red()) < 40 && qAbs(c.green() - colour.green()) < 40
        && qAbs(c.blue() - colour.blue()) < 40;
}

// Qt Test runs initTestCase() first and then the other slots in the order they are declared. A
// slot named after a test with _data added supplies its rows, and the test runs once for each row.
// The tests share no session, so one can be run alone.
class TestSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decodesOffTheWindowThread();
    void listsOffTheWindowThread();
    void laterLoadWins();
    void keyDuringDecodeNotLost_data();
    void keyDuringDecodeNotLost();
    void loadSweepsStaleTemporaries();
    void removingShownShowsLargeNext();
    void deletingLastShapeDeletesFileAndUndoRestoresIt();
    void undoKeepsTenStates();
    void strayPressesKeepHistory();
    void nudgeRunIsOneUndoStep_data();
    void nudgeRunIsOneUndoStep();
    void occludedToggleWrittenAndUndone_data();
    void occludedToggleWrittenAndUndone();
    void flagFromCanvasMenu_data();
    void flagFromCanvasMenu();
    void lockShapeAndLabel();
    void undoWaitsForRelease();
    void redoKeys_data();
    void redoKeys();
    void letterKeysInTextFields_data();
    void letterKeysInTextFields();
    void changeAfterUndoEmptiesRedo();
    void switchingImagesEmptiesHistory();
    void pasteOnAnotherImage();
    void selectAllCopyPasteDoublesShapes();
    void pasteWithEmptyClipboardRecordsNothing();
    void navigationKeys_data();
    void navigationKeys();
    void kindAndLabelKeys_data();
    void kindAndLabelKeys();
    void helpAndQuitKeys();
    void statusLine();
    void zoomInStatusLine();
    void tifAndWebpImagesOpen();
    void autoZoomOnShownImage();
    void saveKeyWritesEmptyFile_data();
    void saveKeyWritesEmptyFile();
    void undecodableImageKeepsPreviousShown_data();
    void undecodableImageKeepsPreviousShown();
    void stepsPastUndecodableImage();
    void imageBeyondDefaultQtLimitOpens();
    void waitCursorRestoredAfterLargeDecode();
    void failedWriteReportedOnceAndShapesKept();
    void steppingWithoutEditsLeavesFiles();
    void failedWriteRetriedOnStepAway();
    void readOnlyFolderKeepsOldFileAndWritesAtClose();
    void importEnding_data();
    void importEnding();
    void firstFrameThenFullResolution();
    void switchAwayBeforeFullDecode_data();
    void switchAwayBeforeFullDecode();
    void editBeforeFullDecodeInImageCoordinates();
    void prefetchedImageIsShown_data();
    void prefetchedImageIsShown();
};

void TestSession::initTestCase()
{
    // Points the standard locations at test folders, so that the windows made here do not touch
    // the user's own settings. It has to come before the first Session, whose window may look them
    // up.
    QStandardPaths::setTestModeEnabled(true);
    // Called once for all tests, before any window loads an image; the tests below open images
    // larger than Qt accepts by default.
    MainWindow::configureImageReading();
}

void TestSession::deletingLastShapeDeletesFileAndUndoRestoresIt()
{
    Session s;
    s.addImage("a.png");
    s.addShapes("a.png", {box(10, 10, 50, 40)});
    s.load();
    // The star marks an image that has an annotation file. The scan that finds those files may
    // finish after load() returns, hence the retry.
    QTRY_COMPARE(s.rowText(0), QStringLiteral("a.png  *"));

    s.canvas()->setSelectedIndex(0);
    QTest::keyClick(s.canvas(), Qt::Key_Delete);
    QVERIFY(s.canvas()->boxes().isEmpty());
    // Checked right after the key, without waiting: the file has to be gone by the time the key
    // press returns.
    QVERIFY(!QFileInfo::exists(s.xmlPath("a.png")));
    QCOMPARE(s.rowText(0), QStringLiteral("a.png"));
    s.verifyShownConsistent();

    // Undo does more than restore the canvas: it writes the file again and brings back the star in
    // the list.
    s.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(s.canvas()->boxes(), QList<BoxAnnotation> {box(10, 10, 50, 40)});
    QCOMPARE(s.rowText(0), QStringLiteral("a.png  *"));
    s.verifyShownConsistent();
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

void TestSession::undoKeepsTenStates()
{
    Session s;
    s.addImage("a.png");
    s.load();
    for (int i = 0; i < 11; ++i) {
        // The boxes start at x = 10, 40 and so on up to 310, each 20 wide with a gap of 10, so
        // every press lands on empty canvas and all of them fit into the 400 pixels of the image.
        s.drawBox(QRectF(10 + 30 * i, 10, 20, 20));
        QCOMPARE(s.canvas()->boxes().size(), i + 1);
        s.verifyShownConsistent();
    }
    // Eleven changes were made but ten states are kept; the oldest one, the empty canvas, has been
    // dropped. Ten undos therefore stop at the state with one box.
    QCOMPARE(s.window->undoDepth(), 10);
    for (int i = 0; i < 10; ++i)
        s.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(s.canvas()->boxes().size(), 1);
    s.verifyShownConsistent();
    // With nothing left to undo, the key must change neither the shapes nor the redo side, which
    // still holds its ten states.
    s.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(s.canvas()->boxes().size(), 1);
    QCOMPARE(s.window->redoDepth(), 10);
    s.verifyShownConsistent();
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

// Presses with the box tool on empty canvas that draw nothing (a click, a box under 4 px)
// record no undo step: the deletion before them stays undoable, and the next Ctrl+Z undoes
// the last real change.
void TestSession::strayPressesKeepHistory()
{
    Session s;
    s.addImage("a.png");
    QList<BoxAnnotation> eight;
    for (int i = 0; i < 8; ++i)
        eight.append(box(10 + 30 * i, 10, 20, 20));
    s.addShapes("a.png", eight);
    s.load();
    const auto strayClick = [&s](int i) {
        // The clicks fall on y = 250, far below the boxes at y 10 to 30, so they select and move
        // nothing.
        const QPoint at = s.canvas()->imageToWidget(QPointF(40 + 30 * i, 250)).toPoint();
        QTest::mouseClick(s.canvas(), Qt::LeftButton, Qt::NoModifier, at);
    };
    s.canvas()->setSelectedIndex(3);
    QTest::keyClick(s.canvas(), Qt::Key_Delete);
    QCOMPARE(s.canvas()->boxes().size(), 7);
    // Twice the depth of the history: if a click recorded a step, the deletion would have been
    // pushed out long before the end. The remainder keeps x between 40 and 310, inside the image.
    for (int i = 0; i < 2 * DatasetSession::kHistoryDepth; ++i)
        strayClick(i % 10);
    // Two pixels a side is below the four that make a box, so this drag is discarded like a click.
    s.drawBox(QRectF(300, 150, 2, 2));
    QCOMPARE(s.canvas()->boxes().size(), 7);
    QCOMPARE(s.window->undoDepth(), 1);
    s.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(s.canvas()->boxes(), eight);
    s.verifyShownConsistent();

    // A stray click keeps what can be redone, too.
    QCOMPARE(s.window->redoDepth(), 1);
    // Recording a step would empty the redo side, so this catches a click that records one even
    // when the shapes stay equal.
    strayClick(0);
    QCOMPARE(s.window->redoDepth(), 1);
    s.key(Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(s.canvas()->boxes().size(), 7);

    // A real box brings the count from 7 to 8. The undo after the next stray click has to remove
    // this box, which shows that the click did not slip in as a step of its own.
    s.drawBox(QRectF(300, 150, 40, 40));
    QCOMPARE(s.canvas()->boxes().size(), 8);
    strayClick(1);
    s.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(s.canvas()->boxes().size(), 7);
    s.verifyShownConsistent();
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

// Arrow-key nudges of one shape in a row are one undo step, so a long run leaves the
// history of earlier changes; any other change between two nudges starts a new step.
void TestSession::nudgeRunIsOneUndoStep_data()
{
    // "between" names what is done after the first run of nudges and before the second, with an
    // empty text for nothing; "steps" is the undo depth expected at the end. With a change
    // between, the two runs and the change make 3.
    QTest::addColumn<QString>("between");
    QTest::addColumn<int>("steps");
    QTest::newRow("fifteen nudges") << QString() << 1;
    QTest::newRow("another shape nudged between") << QStringLiteral("other") << 3;
    QTest::newRow("a label change between") << QStringLiteral("label") << 3;
    QTest::newRow("a drag of it between") << QStringLiteral("drag") << 3;
}

void TestSession::nudgeRunIsOneUndoStep()
{
    QFETCH(QString, between);
    QFETCH(int, steps);
    Session s;
    s.addImage("a.png");
    const QList<BoxAnnotation> original = {box(10, 10, 50, 40), box(100, 100, 140, 140)};
    s.addShapes("a.png", original);
    s.load();
    // Twelve nudges to the right here and three downwards below make up the fifteen of the first
    // row.
    s.canvas()->setSelectedIndex(0);
    for (int i = 0; i < 12; ++i)
        s.key(Qt::Key_Right);
    if (between == QLatin1String("other")) {
        s.canvas()->setSelectedIndex(1);
        s.key(Qt::Key_Up);
    } else if (between == QLatin1String("label")) {
        // Emits the request the canvas sends for a label change, so the window handles it without
        // a menu having to be opened.
        emit s.canvas()->labelChangeRequested(0, QStringLiteral("bus"));
    } else if (between == QLatin1String("drag")) {
        // After twelve nudges to the right the first box covers x 22 to 72 and y 10 to 50, so the
        // point (40, 30) is still inside it and the press takes hold of it.
        const QPoint from = s.canvas()->imageToWidget(QPointF(40, 30)).toPoint();
        QTest::mousePress(s.canvas(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(s.canvas(), from + QPoint(0, 30));
        QTest::mouseRelease(s.canvas(), Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 30));
        // Makes sure the drag did move the box. The nudges so far were sideways, so its top is
        // still 10 unless the drag worked.
        QCOMPARE_NE(s.canvas()->boxes().at(0).pixelRect().top(), 10);
    }
    // The row with the other shape has moved the selection. In the row without a change between,
    // selecting the same shape again must not end the run.
    s.canvas()->setSelectedIndex(0);
    const QList<BoxAnnotation> beforeLastRun = s.canvas()->boxes();
    for (int i = 0; i < 3; ++i)
        s.key(Qt::Key_Down);
    QCOMPARE(
        s.canvas()->boxes().at(0).pixelRect(), beforeLastRun.at(0).pixelRect().translated(0, 3));
    s.verifyShownConsistent();
    QCOMPARE(s.window->undoDepth(), steps);

    s.key(Qt::Key_Z, Qt::ControlModifier);
    // With a single step, one undo takes back all fifteen nudges at once. Otherwise it takes back
    // just the last three, and the loop below undoes the other steps one by one.
    QCOMPARE(s.canvas()->boxes(), steps == 1 ? original : beforeLastRun);
    for (int i = 1; i < steps; ++i)
        s.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(s.canvas()->boxes(), original);
    s.verifyShownConsistent();
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

// A keypoint is marked occluded by its key, the canvas's menu or the pane's menu: written to
// the file as such, shown in the pane, and one undo step.
void TestSession::occludedToggleWrittenAndUndone_data()
{
    // The three rows take different routes to the same change, so the checks after it are shared.
    QTest::addColumn<QString>("how");
    QTest::newRow("O key") << QStringLiteral("key");
    QTest::newRow("canvas menu") << QStringLiteral("canvas");
    QTest::newRow("pane menu") << QStringLiteral("pane");
}

void TestSession::occludedToggleWrittenAndUndone()
{
    QFETCH(QString, how);
    Session s;
    s.addImage("a.png");
    const BoxAnnotation point
        = TestData::shape(ShapeType::KeyPoint, {{200, 150}}, QStringLiteral("person"));
    s.addShapes("a.png", {point, box(10, 10, 50, 40, QStringLiteral("person"))});
    s.load();
    QListWidget *rows = s.window->annotationsPane()->list;
    QCOMPARE(rows->item(0)->text(), QStringLiteral("person  (keypoint)"));
    QCOMPARE(rows->item(1)->text(), QStringLiteral("person  (box)"));
    // Queues the answer to the menu that the next event opens. It must run before that event is
    // sent, since the menu is answered while the event is still being handled.
    const auto pickOccluded = [&s] {
        s.driver.expect([](QWidget *menu) {
            QVERIFY(DialogDriver::triggerMenuAction(menu, QStringLiteral("Occluded")));
        });
    };
    if (how == QLatin1String("key")) {
        s.canvas()->setSelectedIndex(0);
        s.key(Qt::Key_O);
    } else if (how == QLatin1String("canvas")) {
        pickOccluded();
        const QPoint at = s.canvas()->imageToWidget(QPointF(200, 150)).toPoint();
        QTest::mousePress(s.canvas(), Qt::RightButton, Qt::NoModifier, at);
        QTest::mouseRelease(s.canvas(), Qt::RightButton, Qt::NoModifier, at);
    } else {
        pickOccluded();
        // The pane's menu is opened by a context menu event on the list's viewport, which needs
        // the position of the row both in the viewport and on the screen.
        const QPoint at = rows->visualRect(rows->model()->index(0, 0)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, rows->viewport()->mapToGlobal(at));
        QApplication::sendEvent(rows->viewport(), &event);
    }
    // Nothing pending means that the menu did open and was answered; without this check a menu
    // that failed to appear would show up only as a wrong shape.
    QCOMPARE(s.driver.pendingCount(), 0);
    QVERIFY(!s.canvas()->boxes().at(0).visible);
    QVERIFY(!shapesInFile(s.xmlPath("a.png")).at(0).visible);
    s.verifyShownConsistent();
    QCOMPARE(rows->item(0)->text(), QStringLiteral("person  (keypoint, occluded)"));
    QCOMPARE(s.window->undoDepth(), 1);

    s.key(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(s.canvas()->boxes().at(0).visible);
    QVERIFY(shapesInFile(s.xmlPath("a.png")).at(0).visible);
    s.verifyShownConsistent();
    // The key leaves other kinds alone.
    s.canvas()->setSelectedIndex(1);
    // Index 1 is a plain box. The comparison covers the whole shape, so neither its geometry nor
    // its label or flags may change.
    s.key(Qt::Key_O);
    QCOMPARE(s.canvas()->boxes().at(1), box(10, 10, 50, 40, QStringLiteral("person")));
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

void TestSession::flagFromCanvasMenu_data()
{
    // "shape" is the index in the file written by the test: 0 is the keypoint, 1 the box. The flag
    // travels as an int and is turned back into a ShapeFlag in the test.
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("flag");
    QTest::newRow("box, difficult") << 1 << int(ShapeFlag::Difficult);
    QTest::newRow("box, truncated") << 1 << int(ShapeFlag::Truncated);
    QTest::newRow("box, occluded") << 1 << int(ShapeFlag::Occluded);
    QTest::newRow("keypoint, difficult") << 0 << int(ShapeFlag::Difficult);
}

// A shape's flags are set from the canvas's menu too, each written to the file at once as
// one undo step; a keypoint's one "Occluded" entry stays its visibility.
void TestSession::flagFromCanvasMenu()
{
    QFETCH(int, shape);
    QFETCH(int, flag);
    const ShapeFlag f = ShapeFlag(flag);
    Session s;
    s.addImage("a.png");
    const BoxAnnotation point
        = TestData::shape(ShapeType::KeyPoint, {{200, 150}}, QStringLiteral("person"));
    s.addShapes("a.png", {point, box(10, 10, 50, 40, QStringLiteral("person"))});
    s.load();
    QStringList entries;
    // Notes the entries before triggering one, because the menu can only be looked at while it is
    // open. The captures are references to locals of the test, which outlive the handler since the
    // menu is answered before the release returns.
    s.driver.expect([&](QWidget *menu) {
        for (const QAction *action : menu->actions()) {
            if (!action->isSeparator())
                entries.append(action->text());
        }
        QVERIFY(DialogDriver::triggerMenuAction(menu, shapeFlagTitle(f)));
    });
    // Right-clicks the keypoint itself, or a point within the box, which spans x 10 to 60 and y 10
    // to 50.
    const QPoint at
        = s.canvas()->imageToWidget(shape == 0 ? QPointF(200, 150) : QPointF(30, 30)).toPoint();
    QTest::mousePress(s.canvas(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(s.canvas(), Qt::RightButton, Qt::NoModifier, at);
    QCOMPARE(s.driver.pendingCount(), 0);
    QCOMPARE(entries.mid(0, 3), QStringList({"Difficult", "Truncated", "Occluded"}));
    // A keypoint has its visibility entry under the same title, so the flag of that name must not
    // be listed beside it.
    QCOMPARE(entries.count(QStringLiteral("Occluded")), 1);

    const BoxAnnotation inFile = shapesInFile(s.xmlPath("a.png")).at(shape);
    // Goes through all flags, not just the chosen one, so that setting one flag while clearing or
    // setting another would be noticed on the canvas and in the file.
    for (const ShapeFlag other : kShapeFlags) {
        QCOMPARE(s.canvas()->boxes().at(shape).flag(other), other == f);
        QCOMPARE(inFile.flag(other), other == f);
    }
    // The "occluded" flag of a box is kept apart from the "visible" member, which the keypoint's
    // entry changes; here it has to stay true in every row.
    QVERIFY(inFile.visible);
    // The check boxes in the pane are found by object name, formed from the title: "Difficult"
    // leads to "difficultFlag".
    auto *paneFlag = s.window->annotationsPane()->findChild<QCheckBox *>(
        shapeFlagTitle(f).toLower() + QStringLiteral("Flag"));
    QVERIFY(paneFlag && paneFlag->isChecked());
    s.verifyShownConsistent();
    QCOMPARE(s.window->undoDepth(), 1);

    s.key(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!s.canvas()->boxes().at(shape).flag(f));
    QVERIFY(!shapesInFile(s.xmlPath("a.png")).at(shape).flag(f));
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

// A shape locked from the canvas's menu is written at once as one undo step, and a drag on it
// draws instead of moving it. A label locked from the View menu is kept in the label file and
// locks its shapes.
void TestSession::lockShapeAndLabel()
{
    Session s;
    s.addImage("a.png");
    s.addShapes("a.png", {box(10, 10, 150, 120, QStringLiteral("person"))});
    s.load();
    s.driver.expect([](QWidget *menu) {
        QVERIFY(DialogDriver::triggerMenuAction(menu, QStringLiteral("Locked")));
    });
    // The point (60, 60) lies well inside the box and away from its corners. It is used again
    // below for the drag and for the click under the locked label.
    const QPoint at = s.canvas()->imageToWidget(QPointF(60, 60)).toPoint();
    QTest::mouseClick(s.canvas(), Qt::RightButton, Qt::NoModifier, at);
    QCOMPARE(s.driver.pendingCount(), 0);
    QVERIFY(shapesInFile(s.xmlPath("a.png")).at(0).locked);
    QCOMPARE(s.window->undoDepth(), 1);
    const QPoint to = s.canvas()->imageToWidget(QPointF(100, 90)).toPoint();
    // On an unlocked shape this drag would move it. Here it draws a second box on top, so the file
    // ends up with two shapes and the first keeps its place.
    QTest::mousePress(s.canvas(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(s.canvas(), to);
    QTest::mouseRelease(s.canvas(), Qt::LeftButton, Qt::NoModifier, to);
    const QList<BoxAnnotation> inFile = shapesInFile(s.xmlPath("a.png"));
    QCOMPARE(inFile.size(), 2);
    QCOMPARE(inFile.at(0).pixelRect(), QRect(10, 10, 150, 120));
    // The first undo removes the drawn box and the second the lock, which leaves one unlocked
    // shape for the part about labels.
    s.key(Qt::Key_Z, Qt::ControlModifier);
    s.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(shapesInFile(s.xmlPath("a.png")).size(), 1);
    QVERIFY(!shapesInFile(s.xmlPath("a.png")).at(0).locked);

    // The View menu's action works on the current label, so that has to be the label of the shape
    // before the action is triggered.
    s.canvas()->setCurrentLabel(QStringLiteral("person"));
    auto *lockLabel = s.window->findChild<QAction *>(QStringLiteral("lockLabelAction"));
    QVERIFY(lockLabel);
    lockLabel->trigger();
    QVERIFY(TestData::readFile(s.annotationsFolder + "/label_colors.json").contains("\"locked\""));
    s.canvas()->deselect();
    // Deselected first, so that a selection afterwards could come only from this click. With its
    // label locked the shape must not be picked, and a plain click draws nothing either.
    QTest::mouseClick(s.canvas(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(s.canvas()->selectedIndex(), -1);
    QCOMPARE(s.canvas()->boxes().size(), 1);
    // The lock of the label is not copied into the shapes: the shape's own flag in the file stays
    // off.
    QVERIFY(!shapesInFile(s.xmlPath("a.png")).at(0).locked);
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

// Undo and redo wait for the mouse: a box still being dragged is half made, and neither
// it nor the state before it may be swapped in under the mouse.
void TestSession::undoWaitsForRelease()
{
    Session s;
    s.addImage("a.png");
    s.load();
    s.drawBox(QRectF(10, 10, 40, 40));
    const QList<BoxAnnotation> first = s.canvas()->boxes();
    // With no button held, undo and redo cancel out and leave one step to undo. That gives the
    // same two keys something to act on during the drag below.
    s.key(Qt::Key_Z, Qt::ControlModifier);
    s.key(Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(s.canvas()->boxes(), first);

    const QPoint from = s.canvas()->imageToWidget(QPointF(200, 100)).toPoint();
    const QPoint to = s.canvas()->imageToWidget(QPointF(260, 150)).toPoint();
    QTest::mousePress(s.canvas(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(s.canvas(), to);
    // Sent between press and release. If undo were carried out here, the first box would vanish
    // under the drag and the count after the release would not be 2.
    s.key(Qt::Key_Z, Qt::ControlModifier);
    s.key(Qt::Key_Y, Qt::ControlModifier);
    QTest::mouseRelease(s.canvas(), Qt::LeftButton, Qt::NoModifier, to);
    QCOMPARE(s.canvas()->boxes().size(), 2);
    const QRect drawn = s.canvas()->boxes().at(1).pixelRect();
    // QTest::toString hands over a new[] array.
    const std::unique_ptr<char[]> described(QTest::toString(drawn));
    // The drag spans 60 x 50 image pixels. Rounding to widget pixels may cost some of that, so the
    // limits are ten lower; a box cut short by the keys would fall well below them.
    QVERIFY2(drawn.width() >= 50 && drawn.height() >= 40, described.get());
    s.verifyShownConsistent();

    // Two undos lead back to the empty image, one for each box, which shows that the keys pressed
    // during the drag left no steps behind.
    s.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(s.canvas()->boxes(), first);
    s.key(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(s.canvas()->boxes().isEmpty());
    s.verifyShownConsistent();
}

void TestSession::redoKeys_data()
{
    // The modifiers are stored as an int and rebuilt as flags in the test, so that both key
    // combinations run through the same checks.
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("key");
    QTest::newRow("Ctrl+Y") << int(Qt::ControlModifier) << int(Qt::Key_Y);
    QTest::newRow("Ctrl+Shift+Z") << int(Qt::ControlModifier | Qt::ShiftModifier) << int(Qt::Key_Z);
}

void TestSession::redoKeys()
{
    QFETCH(int, modifiers);
    QFETCH(int, key);
    Session s;
    s.addImage("a.png");
    s.load();
    s.drawBox(QRectF(10, 10, 40, 40));
    const QList<BoxAnnotation> drawn = s.canvas()->boxes();
    QCOMPARE(drawn.size(), 1);
    s.key(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(s.canvas()->boxes().isEmpty());
    s.key(key, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(s.canvas()->boxes(), drawn);
    // Redo puts the step back on the undo side, so the box can be undone again.
    QCOMPARE(s.window->undoDepth(), 1);
    s.verifyShownConsistent();
}

// A and D step through the images unless the focus takes them as text; a chooser that
// cannot be typed into (left with the focus after a pick) does not.
void TestSession::letterKeysInTextFields_data()
{
    // "shown" is the row expected after typing A, D, A from row 1. In the chooser that leads to
    // rows 0, 1 and 0; the line edit takes the letters, so row 1 stays.
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("shown");
    QTest::newRow("line edit") << "lineEdit" << 1;
    QTest::newRow("label chooser") << "classCombo" << 0;
}

void TestSession::letterKeysInTextFields()
{
    QFETCH(QString, field);
    QFETCH(int, shown);
    Session s;
    for (const char *name : {"a.png", "b.png", "c.png"})
        s.addImage(name);
    s.load();
    s.show(1);
    QWidget *target = nullptr;
    // The status bar owns the edit, which is created for both rows but only typed into in one.
    auto *edit = new QLineEdit(s.window->statusBar());
    s.window->statusBar()->addPermanentWidget(edit);
    if (field == QLatin1String("lineEdit"))
        target = edit;
    else
        target = s.window->labelChooser();
    target->setFocus();
    for (const Qt::Key key : {Qt::Key_A, Qt::Key_D, Qt::Key_A})
        QTest::keyClick(target, key);
    QCOMPARE(s.window->shownIndex(), shown);
    // The text shows that the letters really arrived in the field and were not merely swallowed.
    if (target == edit)
        QCOMPARE(edit->text(), QStringLiteral("ada"));
}

void TestSession::changeAfterUndoEmptiesRedo()
{
    Session s;
    s.addImage("a.png");
    s.addShapes("a.png", {box(10, 10, 50, 40), box(100, 100, 30, 30)});
    s.load();
    const QList<BoxAnnotation> before = s.canvas()->boxes();
    s.canvas()->setSelectedIndex(0);
    QTest::keyClick(s.canvas(), Qt::Key_Delete);
    const QList<BoxAnnotation> after = s.canvas()->boxes();

    // First an undo and a redo with nothing in between, to show that the redo works before a new
    // change is made to empty it.
    s.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(s.canvas()->boxes(), before);
    s.key(Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(s.canvas()->boxes(), after);
    s.verifyShownConsistent();

    s.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(s.window->redoDepth(), 1);
    // A new change starts another branch, so the undone deletion can no longer be redone. The box
    // lies at x 200 to 220, clear of both existing shapes.
    s.drawBox(QRectF(200, 10, 20, 20));
    QCOMPARE(s.window->redoDepth(), 0);
    const QList<BoxAnnotation> drawn = s.canvas()->boxes();
    s.key(Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(s.canvas()->boxes(), drawn);
    s.verifyShownConsistent();
}

void TestSession::switchingImagesEmptiesHistory()
{
    Session s;
    s.addImage("a.png");
    s.addImage("b.png");
    s.addShapes("a.png", {box(10, 10, 50, 40), box(100, 100, 30, 30)});
    s.load();
    s.canvas()->setSelectedIndex(0);
    QTest::keyClick(s.canvas(), Qt::Key_Delete);
    QCOMPARE(s.window->undoDepth(), 1);

    // The arrow keys step through the images here because the deletion has left no shape selected;
    // with a selection they would nudge it.
    s.key(Qt::Key_Right);
    QCOMPARE(s.window->shownIndex(), 1);
    s.key(Qt::Key_Left);
    QCOMPARE(s.window->shownIndex(), 0);
    QCOMPARE(s.window->undoDepth(), 0);
    // Back on the first image, undo must not bring the deleted shape back, because the history was
    // dropped when the image changed.
    s.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(s.canvas()->boxes(), QList<BoxAnnotation> {box(100, 100, 30, 30)});
    s.verifyShownConsistent();
}

void TestSession::pasteOnAnotherImage()
{
    Session s;
    s.addImage("a.png");
    // Smaller than the copied shape's position: the shape starts at (300, 200), outside an image
    // of 200 x 150.
    s.addImage("b.png", 200, 150);
    const QList<BoxAnnotation> shapesA {box(10, 10, 50, 40), box(300, 200, 90, 90, "dog")};
    s.addShapes("a.png", shapesA);
    s.addShapes("b.png", {box(5, 5, 10, 10)});
    s.load();

    s.canvas()->setSelectedIndex(1);
    s.key(Qt::Key_C, Qt::ControlModifier);
    // D rather than an arrow key, because a shape is still selected and an arrow would move it
    // instead.
    s.key(Qt::Key_D);
    QCOMPARE(s.window->shownIndex(), 1);
    s.key(Qt::Key_V, Qt::ControlModifier);

    // Same coordinates even where they pass the smaller image's edge.
    const QList<BoxAnnotation> expected {box(5, 5, 10, 10), box(300, 200, 90, 90, "dog")};
    QCOMPARE(s.canvas()->boxes(), expected);
    // The pasted shape is appended last and becomes the selection, on the canvas as well as in the
    // pane, ready to be moved.
    QCOMPARE(s.canvas()->selectedIndex(), 1);
    QCOMPARE(s.window->annotationsPane()->list->currentRow(), 1);
    QCOMPARE(s.window->undoDepth(), 1);
    s.verifyShownConsistent();
    // The source image is checked in its file and in its record, since a paste that went to the
    // wrong record could show up in either.
    QCOMPARE(shapesInFile(s.xmlPath("a.png")), shapesA);
    QCOMPARE(s.record(0).boxes, shapesA);

    // The clipboard keeps its shapes for the next image.
    s.key(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(s.canvas()->boxes().size(), 3);
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

void TestSession::selectAllCopyPasteDoublesShapes()
{
    Session s;
    s.addImage("a.png");
    const QList<BoxAnnotation> shapes {box(10, 10, 50, 40), box(100, 100, 30, 30, "dog")};
    s.addShapes("a.png", shapes);
    s.load();
    s.key(Qt::Key_A, Qt::ControlModifier);
    QVERIFY(s.canvas()->isAllSelected());
    s.key(Qt::Key_C, Qt::ControlModifier);
    s.key(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(s.canvas()->boxes(), shapes + shapes);
    // The copies follow the originals, so the first copy has index 2, and that is the one reported
    // as selected.
    QCOMPARE(s.canvas()->selectedIndex(), 2);
    s.verifyShownConsistent();
}

void TestSession::pasteWithEmptyClipboardRecordsNothing()
{
    Session s;
    s.addImage("a.png");
    s.addShapes("a.png", {box(10, 10, 50, 40)});
    s.load();
    // The bytes are kept and not just the shapes, so that a needless write in a different form
    // would be noticed too.
    const QByteArray file = TestData::readFile(s.xmlPath("a.png"));
    // Copy with nothing selected leaves the (empty) clipboard as it is.
    s.key(Qt::Key_C, Qt::ControlModifier);
    s.key(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(s.canvas()->boxes().size(), 1);
    QCOMPARE(s.window->undoDepth(), 0);
    QCOMPARE(TestData::readFile(s.xmlPath("a.png")), file);
}

// The image steps work wherever the focus is, except in a text field; the arrow keys move a
// selected shape instead.
void TestSession::navigationKeys_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("shown");
    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    // Every row starts on the second of five images, row 1. An expected 2 therefore means a step
    // forward, 0 a step back, and 1 that the key did not step.
    QTest::newRow("D") << "canvas" << int(Qt::Key_D) << none << 2;
    QTest::newRow("Ctrl+D") << "canvas" << int(Qt::Key_D) << ctrl << 1;
    QTest::newRow("A") << "canvas" << int(Qt::Key_A) << none << 0;
    QTest::newRow("Ctrl+A") << "canvas" << int(Qt::Key_A) << ctrl << 1;
    QTest::newRow("Right") << "canvas" << int(Qt::Key_Right) << none << 2;
    QTest::newRow("Page Down") << "canvas" << int(Qt::Key_PageDown) << none << 2;
    QTest::newRow("Left") << "canvas" << int(Qt::Key_Left) << none << 0;
    QTest::newRow("Page Up") << "canvas" << int(Qt::Key_PageUp) << none << 0;
    QTest::newRow("S") << "canvas" << int(Qt::Key_S) << none << 1;
    QTest::newRow("shape selected: Right") << "canvas+shape" << int(Qt::Key_Right) << none << 1;
    QTest::newRow("shape selected: D") << "canvas+shape" << int(Qt::Key_D) << none << 2;
    QTest::newRow("image list: D") << "list" << int(Qt::Key_D) << none << 2;
    QTest::newRow("image list: Page Down") << "list" << int(Qt::Key_PageDown) << none << 2;
    QTest::newRow("image list: Page Up") << "list" << int(Qt::Key_PageUp) << none << 0;
    QTest::newRow("image list: Right") << "list" << int(Qt::Key_Right) << none << 2;
    QTest::newRow("pane row clicked: D") << "pane" << int(Qt::Key_D) << none << 2;
    QTest::newRow("pane row clicked: Page Down") << "pane" << int(Qt::Key_PageDown) << none << 2;
    QTest::newRow("pane row clicked: A") << "pane" << int(Qt::Key_A) << none << 0;
    QTest::newRow("pane row clicked: Right") << "pane" << int(Qt::Key_Right) << none << 1;
    QTest::newRow("text field: D") << "text" << int(Qt::Key_D) << none << 1;
    QTest::newRow("text field: Page Down") << "text" << int(Qt::Key_PageDown) << none << 1;
}

void TestSession::navigationKeys()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, shown);
    Session s;
    // Five rows, so that the list's own paging would land elsewhere than one step.
    for (const char *name : {"a.png", "b.png", "c.png", "d.png", "e.png"})
        s.addImage(name);
    s.addShapes("b.png", {box(10, 10, 50, 40), box(100, 100, 30, 30)});
    auto *edit = new QLineEdit(s.window->statusBar());
    s.window->statusBar()->addPermanentWidget(edit);
    s.load();
    // Widgets receive the keyboard focus only in an active window, and the check of the focus
    // below would otherwise time out.
    s.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    s.show(1);
    QWidget *target = s.canvas();
    if (focus == QLatin1String("canvas+shape")) {
        s.canvas()->setSelectedIndex(0);
    } else if (focus == QLatin1String("list")) {
        target = s.window->imageListWidget();
    } else if (focus == QLatin1String("pane")) {
        QListWidget *rows = s.window->annotationsPane()->list;
        // Clicks a little inside the second row of the pane, which selects the shape on the canvas
        // as well, as a user's click would.
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
            rows->visualItemRect(rows->item(1)).topLeft() + QPoint(10, 5));
        QCOMPARE(s.canvas()->selectedIndex(), 1);
        target = rows;
    } else if (focus == QLatin1String("text")) {
        target = edit;
    }
    // The target gets the focus and is also the receiver of the key, so the key takes the same way
    // through the widgets as one from the keyboard.
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), target);
    const int paneRow = s.window->annotationsPane()->list->currentRow();
    const QList<BoxAnnotation> shapes = s.canvas()->boxes();
    QTest::keyClick(target, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(s.window->shownIndex(), shown);
    QCOMPARE(s.window->imageListWidget()->currentRow(), shown);
    if (shown != 1)
        return;
    // Staying on the image, the pane keeps its row; a selected shape moved by Right.
    if (focus == QLatin1String("pane"))
        QCOMPARE(s.window->annotationsPane()->list->currentRow(), paneRow);
    // One nudge moves the selected shape by one image pixel, whatever the scale of the view. The
    // first point stands for the whole shape.
    if (focus == QLatin1String("canvas+shape"))
        QCOMPARE(s.canvas()->boxes().at(0).points.at(0), shapes.at(0).points.at(0) + QPointF(1, 0));
}

// B, P, L, K, R, C, E choose the shape kind and 1 to 9 the label, from any pane.
void TestSession::kindAndLabelKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("label");
    // Hides the helper function of the same name within this method. It is the kind expected
    // wherever the key chooses a label or nothing at all.
    const int box = int(ShapeType::BBox);
    QTest::newRow("P") << int(Qt::Key_P) << int(ShapeType::Polygon) << "object";
    QTest::newRow("L") << int(Qt::Key_L) << int(ShapeType::Line) << "object";
    QTest::newRow("K") << int(Qt::Key_K) << int(ShapeType::KeyPoint) << "object";
    QTest::newRow("R") << int(Qt::Key_R) << int(ShapeType::RotatedBox) << "object";
    QTest::newRow("C") << int(Qt::Key_C) << int(ShapeType::Cuboid) << "object";
    QTest::newRow("E") << int(Qt::Key_E) << int(ShapeType::Ellipse) << "object";
    QTest::newRow("2") << int(Qt::Key_2) << box << "car";
    QTest::newRow("3") << int(Qt::Key_3) << box << "bus";
    QTest::newRow("4: no fourth label") << int(Qt::Key_4) << box << "object";
    QTest::newRow("X: no key") << int(Qt::Key_X) << box << "object";
}

void TestSession::kindAndLabelKeys()
{
    QFETCH(int, key);
    QFETCH(int, kind);
    QFETCH(QString, label);
    Session s;
    s.addImage("a.png");
    s.load();
    // The chooser starts with "object", so the labels in order are "object", "car" and "bus": key
    // 2 picks "car", 3 picks "bus", and 4 finds nothing and changes nothing.
    s.window->addLabels({QStringLiteral("car"), QStringLiteral("bus")});
    auto *kinds = s.window->findChild<QComboBox *>(QStringLiteral("createCombo"));
    for (QWidget *target :
        {static_cast<QWidget *>(s.canvas()), static_cast<QWidget *>(s.window->imageListWidget())}) {
        // Both choosers are set back for each target; otherwise the second pass would succeed on
        // what the first one left behind. The index of a kind in the chooser equals its ShapeType
        // value.
        kinds->setCurrentIndex(int(ShapeType::BBox));
        s.window->labelChooser()->setCurrentIndex(0);
        QTest::keyClick(target, static_cast<Qt::Key>(key));
        QCOMPARE(int(s.canvas()->currentShape()), kind);
        QCOMPARE(s.window->labelChooser()->currentText(), label);
    }
    // B brings the box back.
    QTest::keyClick(s.canvas(), Qt::Key_B);
    QCOMPARE(s.canvas()->currentShape(), ShapeType::BBox);
    QCOMPARE(s.window->shownIndex(), 0);
}

// F1 opens the guide (once, however often it is pressed), Escape closes it, Ctrl+Q closes
// the window.
void TestSession::helpAndQuitKeys()
{
    Session s;
    s.addImage("a.png");
    s.load();
    // Counts visible windows only, so the guide is taken as closed whether Escape hides it or
    // deletes it.
    const auto helpWindows = [&s] {
        QList<QWidget *> open;
        for (QWidget *w : s.window->findChildren<QWidget *>(QStringLiteral("helpWindow")))
            if (w->isVisible())
                open.append(w);
        return open;
    };
    QTest::keyClick(s.canvas(), Qt::Key_F1);
    // The second press goes to another widget of the main window, since the guide must not open
    // twice whichever pane has the focus.
    QTest::keyClick(s.window->imageListWidget(), Qt::Key_F1);
    QCOMPARE(helpWindows().size(), 1);
    QWidget *help = helpWindows().first();
    // The guide has to be active before Escape is sent, because the key goes to the application's
    // focus widget, which must be one inside the guide.
    help->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(help));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(helpWindows().isEmpty());
    QVERIFY(s.window->isVisible());
    QTest::keyClick(s.window->imageListWidget(), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!s.window->isVisible());
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

void TestSession::statusLine()
{
    Session s;
    // The names sort in this order, so street.jpg is row 2 and is counted as image 3 of 10.
    const QStringList names {"a0.png", "a1.png", "street.jpg", "t0.png", "t1.png", "t2.png",
        "t3.png", "t4.png", "t5.png", "t6.png"};
    for (const QString &name : names)
        s.addImage(name, name == "street.jpg" ? 1920 : 40, name == "street.jpg" ? 1080 : 30);
    s.addShapes("street.jpg", {box(10, 10, 50, 40), box(100, 100, 30, 30)});
    s.load();
    // The count of annotated images comes from the scan, which may still be running.
    QTRY_COMPARE(s.status(),
        QStringLiteral("Image 1 / 10   |   1 of 10 annotated   |   a0.png   |   40 x 30 px   |   "
                       "%1   |   No annotations")
            .arg(percent(s.canvas()->scale())));
    s.show(2);
    const QString street
        = QStringLiteral("Image 3 / 10   |   1 of 10 annotated   |   street.jpg   "
                         "|   1920 x 1080 px   |   %1   |   2 annotation(s) - saved")
              .arg(percent(s.canvas()->scale()));
    QCOMPARE(s.status(), street);

    // Both corners belong to the box, so the size is 59 - 10 + 1 = 50 by 99 - 20 + 1 = 80. The
    // signal is emitted directly to have exact figures, which a mouse on whole widget pixels could
    // not give.
    emit s.canvas()->drawingCoords(10, 20, 59, 99);
    QCOMPARE(s.status(), QStringLiteral("Drawing: (10, 20) to (59, 99)  |  Size: 50 x 80 px"));
    // Four times -1 stands for the end of drawing: the status line returns to its usual text.
    emit s.canvas()->drawingCoords(-1, -1, -1, -1);
    QCOMPARE(s.status(), street);

    // Resizing a box shows the same figures, named for what is going on.
    s.canvas()->setSelectedIndex(0);
    // The far corner of the box at (10, 10) with a size of 50 x 40. With the shape selected, a
    // press there starts a resize, which the next check confirms.
    const QPoint corner = s.canvas()->imageToWidget(QPointF(60, 50)).toPoint();
    QTest::mousePress(s.canvas(), Qt::LeftButton, Qt::NoModifier, corner);
    QCOMPARE(s.canvas()->dragMode(), DragMode::Resize);
    QTest::mouseMove(s.canvas(), corner + QPoint(40, 40));
    // Only the fixed corner is compared, as the moving one depends on the scale and on rounding.
    QVERIFY2(
        s.status().startsWith(QStringLiteral("Resizing: (10, 10) to (")), qPrintable(s.status()));
    QTest::mouseRelease(s.canvas(), Qt::LeftButton, Qt::NoModifier, corner + QPoint(40, 40));
}

// The zoom read-out beside the image size follows every way the view's scale changes.
void TestSession::zoomInStatusLine()
{
    Session s;
    s.addImage("a.png", 400, 300);
    s.load();
    // The scale at which the image fits the canvas. It depends on the size the window was given,
    // so the expected texts are derived from it and not written out.
    const double fit = s.canvas()->scale();
    QVERIFY(fit > 0);
    const auto line = [](double scale) {
        return QStringLiteral("Image 1 / 1   |   0 of 1 annotated   |   a.png   |   400 x 300 px   "
                              "|   %1   |   "
                              "No annotations")
            .arg(percent(scale));
    };
    QCOMPARE(s.status(), line(fit));

    // The key and the button each multiply the scale by 1.25, and one notch of the wheel, 120
    // units, by 1.15. The factors accumulate until F returns to the fitting scale.
    s.key(Qt::Key_Plus);
    QCOMPARE(s.status(), line(fit * 1.25));
    s.window->findChild<QToolButton *>(QStringLiteral("zoomButton_+"))->click();
    QCOMPARE(s.status(), line(fit * 1.25 * 1.25));

    const QPointF centre = QRectF(s.canvas()->rect()).center();
    QWheelEvent wheel(centre, s.canvas()->mapToGlobal(centre), QPoint(), QPoint(0, 120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(s.canvas(), &wheel);
    QCOMPARE(s.status(), line(fit * 1.25 * 1.25 * 1.15));

    s.key(Qt::Key_F);
    QCOMPARE(s.status(), line(fit));

    // A larger window fits the image larger.
    s.window->resize(s.window->width() + 300, s.window->height() + 200);
    // The canvas takes its new size when the layout has been redone, which may need some rounds of
    // the event loop.
    QTRY_VERIFY(s.canvas()->scale() > fit);
    QCOMPARE(s.status(), line(s.canvas()->scale()));
    // The read-out is rounded, so two different scales could give the same text; this makes sure
    // that the previous check really saw a change.
    QVERIFY(s.status() != line(fit));
}

// TIFF files named .tif and WebP files are images of the dataset, decoded by the image
// format plug-ins.
void TestSession::tifAndWebpImagesOpen()
{
    Session s;
    // QImageWriter does not create missing folders, and this test does not go through addImage().
    QDir().mkpath(s.imagesFolder);
    const struct
    {
        const char *name;
        const char *format;
        QSize size;
    } files[] = {{"a.tif", "tiff", QSize(64, 48)}, {"b.webp", "webp", QSize(50, 40)}};
    for (const auto &file : files) {
        QImage image(file.size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // The format is named explicitly, so what is written does not depend on how the writer
        // understands the suffix ".tif".
        QImageWriter writer(s.imagePath(file.name), file.format);
        QVERIFY2(writer.write(image), qPrintable(writer.errorString()));
    }
    s.load();
    QCOMPARE(s.window->imageListWidget()->count(), 2);
    QCOMPARE(s.rowText(0), QStringLiteral("a.tif"));
    QCOMPARE(s.rowText(1), QStringLiteral("b.webp"));
    QCOMPARE(QSize(s.record(0).width, s.record(0).height), QSize(64, 48));
    s.key(Qt::Key_D);
    QCOMPARE(s.window->shownIndex(), 1);
    QCOMPARE(QSize(s.record(1).width, s.record(1).height), QSize(50, 40));
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

void TestSession::autoZoomOnShownImage()
{
    Session s;
    s.addImage("a.png", 1000, 800);
    s.addImage("b.png", 1000, 800);
    s.addShapes("b.png", {box(500, 400, 20, 20)});
    s.load();
    auto *lock = s.window->findChild<QToolButton *>(QStringLiteral("autoZoomButton"));
    QVERIFY(lock);
    lock->click();
    // The image has one shape of 20 x 20 pixels, and the button is already down, so the zoom is
    // applied as the image is shown.
    s.show(1);
    // 20 px of shape and 50 px of border on each side fill the canvas.
    QVERIFY(s.canvas()->zoom() > 4.0);
    s.show(0);
    // This image has no shapes to zoom in on, so the zoom must return to 1.0 and not be carried
    // over from the image before.
    QCOMPARE(s.canvas()->zoom(), 1.0);
}

void TestSession::saveKeyWritesEmptyFile_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("written");
    // An explicit save writes a file even without shapes, and the star then marks the image as
    // annotated. S alone does nothing of the kind.
    QTest::newRow("Ctrl+S") << int(Qt::Key_S) << int(Qt::ControlModifier) << true;
    QTest::newRow("Ctrl+M") << int(Qt::Key_M) << int(Qt::ControlModifier) << true;
    QTest::newRow("S alone") << int(Qt::Key_S) << int(Qt::NoModifier) << false;
}

void TestSession::saveKeyWritesEmptyFile()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, written);
    Session s;
    s.addImage("a.png");
    s.load();
    // Loading must not create the file, or the check after the key would prove nothing.
    QVERIFY(!QFileInfo::exists(s.xmlPath("a.png")));
    s.key(key, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(QFileInfo::exists(s.xmlPath("a.png")), written);
    QCOMPARE(s.rowText(0), written ? QStringLiteral("a.png  *") : QStringLiteral("a.png"));
    if (written)
        QVERIFY(shapesInFile(s.xmlPath("a.png")).isEmpty());
}

void TestSession::undecodableImageKeepsPreviousShown_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not an image") << QByteArray("this is no picture at all");
    // Both headers are well formed, so the size is known without decoding. At four bytes a pixel
    // the first would need 14.4 billion bytes, the second 1,600,080,000.
    QTest::newRow("claims 60000 x 60000") << pngClaiming(60000, 60000);
    QTest::newRow("claims one column past 20000 x 20000") << pngClaiming(20001, 20000);
}

void TestSession::undecodableImageKeepsPreviousShown()
{
    QFETCH(QByteArray, bytes);
    Session s;
    s.addImage("a.png");
    QVERIFY(TestData::writeFile(s.imagePath("b.png"), bytes));
    s.addShapes("a.png", {box(10, 10, 50, 40)});
    s.load();
    const QString before = s.status();

    // The error box opens while the row is being changed, and setCurrentRow() returns only after
    // it was answered, so the click has to be queued first.
    s.driver.expectClick(QStringLiteral("OK"));
    s.window->imageListWidget()->setCurrentRow(1);
    QCOMPARE(s.seenTitled(QStringLiteral("Load error")), 1);
    QCOMPARE(s.driver.seen().last().text, "Could not load image:\n" + s.imagePath("b.png"));
    QCOMPARE(s.window->shownIndex(), 0);
    QCOMPARE(s.canvas()->boxes().size(), 1);
    // The whole status text is compared, so the failed image must leave no trace in its name,
    // size, zoom or counts.
    QCOMPARE(s.status(), before);
    s.verifyShownConsistent();
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

void TestSession::stepsPastUndecodableImage()
{
    Session s;
    s.addImage("a.png");
    QVERIFY(TestData::writeFile(s.imagePath("b.png"), QByteArray("no picture")));
    s.addImage("c.png");
    s.load();

    s.driver.expectClick(QStringLiteral("OK"));
    s.key(Qt::Key_Right);
    QCOMPARE(s.seenTitled(QStringLiteral("Load error")), 1);
    QCOMPARE(s.window->shownIndex(), 0);
    // Steps go on from the row that was asked for, not from the image still shown. Otherwise Right
    // would try the damaged image again and the third could not be reached.
    s.key(Qt::Key_Right);
    QCOMPARE(s.window->shownIndex(), 2);

    // Coming from the other side the image is tried and reported again, so another answer is
    // needed; the count of boxes goes up to 2.
    s.driver.expectClick(QStringLiteral("OK"));
    s.key(Qt::Key_Left);
    QCOMPARE(s.seenTitled(QStringLiteral("Load error")), 2);
    QCOMPARE(s.window->shownIndex(), 2);
    s.key(Qt::Key_Left);
    QCOMPARE(s.window->shownIndex(), 0);
    s.verifyShownConsistent();
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

void TestSession::imageBeyondDefaultQtLimitOpens()
{
    // 11600 x 11600 8-bit grey decodes to 128.3 MiB, just past Qt's default 128 MiB.
    Session s;
    s.addImage("a.png");
    QImage grey(11600, 11600, QImage::Format_Grayscale8);
    grey.fill(128);
    QVERIFY(grey.save(s.imagePath("big.png")));
    // Frees the test's own copy of the pixels before the window decodes the file and needs as much
    // again.
    grey = QImage();
    s.load();
    s.show(1);
    QCOMPARE(s.record(1).width, 11600);
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

// Large images decode under the wait cursor, which is gone again once the image shows and
// before a "Load error" box about a damaged one appears.
void TestSession::waitCursorRestoredAfterLargeDecode()
{
    Session s;
    s.addImage("a.png");
    s.addImage("b.png", 2600, 2000);
    // Same size as the good image, so it takes the way of large images, and the fault is found
    // only during the decode.
    QVERIFY(TestData::writeFile(s.imagePath("c.png"), pngClaiming(2600, 2000)));
    s.load();
    s.show(1);
    QCOMPARE(s.record(1).width, 2600);
    QVERIFY(!QGuiApplication::overrideCursor());

    // Starts as true, so the test also fails if the box does not appear and the handler below is
    // not run.
    bool cursorAtBox = true;
    // Looks at the cursor while the box is open; afterwards it would be too late to tell in which
    // order the two happened.
    s.driver.expect([&cursorAtBox](QWidget *box) {
        cursorAtBox = QGuiApplication::overrideCursor() != nullptr;
        DialogDriver::clickButton(box, QStringLiteral("OK"));
    });
    s.window->imageListWidget()->setCurrentRow(2);
    QCOMPARE(s.seenTitled(QStringLiteral("Load error")), 1);
    QVERIFY(!cursorAtBox);
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

void TestSession::failedWriteReportedOnceAndShapesKept()
{
    // A folder where the annotation file should be makes every write of it fail.
    Session s;
    s.addImage("a.png");
    QVERIFY(QDir().mkpath(s.xmlPath("a.png")));
    s.load();

    s.driver.expectClick(QStringLiteral("OK"));
    // The end of the drag triggers the write, which fails and opens the box before drawBox()
    // returns.
    s.drawBox(QRectF(10, 10, 40, 40));
    QCOMPARE(s.seenTitled(QStringLiteral("Save error")), 1);
    QCOMPARE(s.driver.seen().last().text, "Could not write:\n" + s.xmlPath("a.png"));
    QCOMPARE(s.canvas()->boxes().size(), 1);
    // The failed write must not cost the user the box: it stays on the canvas and in the record,
    // which is marked dirty so that a later attempt picks it up.
    QCOMPARE(s.record(0).boxes, s.canvas()->boxes());
    QVERIFY(s.record(0).dirty);
    QVERIFY(s.status().endsWith(QStringLiteral("1 annotation(s) - not saved")));

    // The next change tries again, and so does deleting the last shape.
    s.driver.expectClick(QStringLiteral("OK"));
    s.canvas()->setSelectedIndex(0);
    // The annotation file should now be removed instead of written. The folder in its place
    // prevents that too, and it is reported in the same way.
    QTest::keyClick(s.canvas(), Qt::Key_Delete);
    QCOMPARE(s.seenTitled(QStringLiteral("Save error")), 2);
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

// Viewing is not editing: stepping through the images and back writes no file, so that
// neither their bytes nor their modification times change.
void TestSession::steppingWithoutEditsLeavesFiles()
{
    Session s;
    // A date far in the past, so any write would replace it with one that is plainly different. It
    // has whole seconds, which file systems can store exactly.
    const QDateTime old(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    QHash<QString, QByteArray> bytes;
    for (const QString name : {"a.png", "b.png", "c.png"}) {
        s.addImage(name);
        s.addShapes(name, {box(10, 10, 50, 40), box(100, 100, 30, 30, "bus")});
        // Setting a file's time needs it to be open. Nothing is written through it, and it is
        // closed at the end of each round, before the dataset is loaded.
        QFile file(s.xmlPath(name));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
        bytes.insert(name, TestData::readFile(s.xmlPath(name)));
    }
    s.load();
    // Visits the rows 1, 2, 1, 0 and 1, so each image is both entered and left at least once.
    for (int key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Left, Qt::Key_Left, Qt::Key_Right})
        s.key(key);
    QCOMPARE(s.window->shownIndex(), 1);
    for (auto it = bytes.cbegin(); it != bytes.cend(); ++it) {
        QCOMPARE(TestData::readFile(s.xmlPath(it.key())), it.value());
        QCOMPARE(QFileInfo(s.xmlPath(it.key())).lastModified(), old);
    }
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

// A step away from an image whose write failed tries again, each failure with its box, and
// writes the shapes once the write can succeed.
void TestSession::failedWriteRetriedOnStepAway()
{
    Session s;
    s.addImage("a.png");
    s.addImage("b.png");
    QVERIFY(QDir().mkpath(s.xmlPath("a.png")));
    s.load();
    s.driver.expectClick(QStringLiteral("OK"));
    s.drawBox(QRectF(10, 10, 40, 40));
    const QList<BoxAnnotation> drawn = s.canvas()->boxes();
    QCOMPARE(drawn.size(), 1);

    s.driver.expectClick(QStringLiteral("OK"));
    // Leaving the image is what triggers the second attempt. It fails as well, yet the step itself
    // goes through and the record stays dirty.
    s.show(1);
    QCOMPARE(s.seenTitled(QStringLiteral("Save error")), 2);
    QVERIFY(s.record(0).dirty);

    // With the folder out of the way the file can be written. Nothing happens until the next step
    // away from the image.
    QVERIFY(QDir(s.xmlPath("a.png")).removeRecursively());
    // No file exists at this point, so the shapes shown here can have come only from the record
    // kept in memory.
    s.show(0);
    QCOMPARE(s.canvas()->boxes(), drawn);
    s.show(1);
    // The file keeps a few decimals of the dragged corners.
    QCOMPARE(shapesInFile(s.xmlPath("a.png")).size(), drawn.size());
    QVERIFY(!s.record(0).dirty);
    // Still 2: the attempt that succeeds opens no box.
    QCOMPARE(s.seenTitled(QStringLiteral("Save error")), 2);
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

void TestSession::readOnlyFolderKeepsOldFileAndWritesAtClose()
{
    Session s;
    // Declared after the session and therefore destroyed before it, so the folder is unmounted by
    // the time the temporary folder is removed. The shapes are added after the mount, which would
    // otherwise hide them.
    Mount mount(s.annotationsFolder);
    if (!mount.mounted())
        QSKIP("needs root to mount a tmpfs that root cannot write");
    s.addImage("a.png");
    s.addImage("b.png");
    s.addShapes("a.png", {box(10, 10, 50, 40)});
    s.load();
    // The bytes from before the folder is locked; a failed write must leave this file whole,
    // neither emptied nor half written.
    const QByteArray oldFile = TestData::readFile(s.xmlPath("a.png"));
    QVERIFY(mount.setReadOnly(true));

    s.driver.expectClick(QStringLiteral("OK"));
    s.drawBox(QRectF(200, 10, 40, 40));
    QCOMPARE(s.seenTitled(QStringLiteral("Save error")), 1);
    QCOMPARE(TestData::readFile(s.xmlPath("a.png")), oldFile);
    QCOMPARE(s.canvas()->boxes().size(), 2);

    // Deleting every shape cannot delete the file either; that is reported too.
    s.driver.expectClick(QStringLiteral("OK"));
    s.key(Qt::Key_A, Qt::ControlModifier);
    s.key(Qt::Key_Delete);
    QCOMPARE(s.seenTitled(QStringLiteral("Save error")), 2);
    QCOMPARE(TestData::readFile(s.xmlPath("a.png")), oldFile);
    // The undo writes as well, so it needs an answer of its own and brings the count to 3. The
    // shapes come back on the canvas although the disk has not changed in the meantime.
    s.driver.expectClick(QStringLiteral("OK"));
    s.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(s.seenTitled(QStringLiteral("Save error")), 3);
    const QList<BoxAnnotation> shapes = s.canvas()->boxes();
    QCOMPARE(shapes.size(), 2);

    // Once the folder is writable again, the dirty record is written when the window closes.
    QVERIFY(mount.setReadOnly(false));
    // Closing is the last chance to write a dirty record. The file then holds both shapes, and no
    // further box is expected.
    s.window->close();
    QCOMPARE(shapesInFile(s.xmlPath("a.png")), shapes);
    QVERIFY(!s.record(0).dirty);
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

void TestSession::importEnding_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("title");
    QTest::newRow("success") << true << QStringLiteral("Import complete");
    QTest::newRow("failure") << false << QStringLiteral("Import failed");
}

void TestSession::importEnding()
{
    QFETCH(bool, ok);
    QFETCH(QString, title);
    Session s;
    s.addImage("a.png");
    s.addShapes("a.png", {box(10, 10, 50, 40)});
    s.load();
    // A selection is made just to have something to lose: handing the shapes to the canvas again
    // clears it, and that tells success and failure apart below.
    s.canvas()->setSelectedIndex(0);

    s.driver.expectClick(QStringLiteral("OK"));
    // Called directly with the outcome, so the handling of the end is tested without running an
    // import.
    s.window->doAfterImport(ok, QStringLiteral("Read 3 files."));
    QCOMPARE(s.seenTitled(title), 1);
    QCOMPARE(s.driver.seen().last().text, QStringLiteral("Read 3 files."));
    // Only a successful import hands the records' shapes to the canvas again.
    QCOMPARE(s.canvas()->selectedIndex(), ok ? -1 : 0);
    QCOMPARE(s.rowText(0), QStringLiteral("a.png  *"));
    s.verifyShownConsistent();
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

void TestSession::firstFrameThenFullResolution()
{
    Session s;
    addPhotos(s);
    s.load();
    // Two rows on, past the prefetched one, so the photo is decoded for this switch.
    s.show(2);
    const QSize full(kPhotoWidth, kPhotoHeight);
    // The canvas already reports the size of the photo while its pixmap is only a reduced frame.
    // No events are processed between show() and the QTRY below, so the full image cannot arrive
    // in the middle of these checks.
    QCOMPARE(s.canvas()->imageSize(), full);
    QCOMPARE(QSize(s.record(2).width, s.record(2).height), full);
    QVERIFY(s.canvas()->pixmap().width() <= s.canvas()->width());
    QVERIFY(showsColour(s.canvas(), Qt::blue));
    QVERIFY(s.status().contains(QStringLiteral("3000 x 2000 px")));
    // The full resolution replaces the frame later on; the colour must stay that of the same
    // photo.
    QTRY_COMPARE(s.canvas()->pixmap().size(), full);
    QVERIFY(showsColour(s.canvas(), Qt::blue));
    QCOMPARE(s.canvas()->imageSize(), full);
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

void TestSession::switchAwayBeforeFullDecode_data()
{
    QTest::addColumn<int>("to");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QSize>("size");
    // The photo being left is row 2, the blue one. The targets have other colours, so a late frame
    // that came through would be recognised.
    QTest::newRow("small image") << 0 << QColor(Qt::white) << QSize(400, 300);
    QTest::newRow("another photo") << 3 << QColor(Qt::green) << QSize(kPhotoWidth, kPhotoHeight);
}

// The full resolution of a photo left before it arrived must never replace what is shown.
void TestSession::switchAwayBeforeFullDecode()
{
    QFETCH(int, to);
    QFETCH(QColor, colour);
    QFETCH(QSize, size);
    Session s;
    addPhotos(s);
    s.load();
    s.show(2);
    // A precondition of the test: if the full decode had already ended, there would be no late
    // result to guard against.
    QVERIFY(s.window->imageDecoder()->isFullDecodePending());
    s.show(to);
    // Waits for the workers and then delivers what they sent. Without both steps the test could
    // end before the late result had a chance to appear.
    s.window->imageDecoder()->waitForDecodes();
    QCoreApplication::processEvents();
    QCOMPARE(s.window->shownIndex(), to);
    QCOMPARE(s.canvas()->imageSize(), size);
    QCOMPARE(s.canvas()->pixmap().size(), size);
    QVERIFY(showsColour(s.canvas(), colour));
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

// Drawn on the first frame, a box lands in the photo's own pixels, far outside the frame's.
void TestSession::editBeforeFullDecodeInImageCoordinates()
{
    Session s;
    addPhotos(s);
    s.load();
    s.show(2);
    // What the canvas shows when the drag starts: the first frame, far narrower than the photo.
    int shownWidthAtPress = 0;
    // Notes the width of the pixmap when the canvas announces a change, because the full image may
    // arrive by the time drawBox() has returned.
    QObject::connect(s.canvas(), &ImageCanvas::aboutToChange, s.canvas(),
        [&] { shownWidthAtPress = s.canvas()->pixmap().width(); });
    const QRectF wanted(2000, 1200, 800, 600);
    s.drawBox(wanted);
    // The box starts at x = 2000, so a frame narrower than that shows that its coordinates are
    // those of the photo. A value of 0 would mean that the signal did not come.
    QVERIFY(shownWidthAtPress > 0 && shownWidthAtPress < 2000);
    QCOMPARE(s.record(2).boxes.size(), 1);
    // The mouse lands on whole widget pixels, each a few image pixels wide.
    const double slack = 1.0 / s.canvas()->scale() + 1.0;
    const QRectF drawn = s.record(2).boxes.first().boundsRect();
    QVERIFY2(qAbs(drawn.left() - wanted.left()) < slack && qAbs(drawn.top() - wanted.top()) < slack
            && qAbs(drawn.right() - wanted.right()) < slack
            && qAbs(drawn.bottom() - wanted.bottom()) < slack,
        qPrintable(QStringLiteral("%1,%2 %3x%4")
                       .arg(drawn.x())
                       .arg(drawn.y())
                       .arg(drawn.width())
                       .arg(drawn.height())));
    s.verifyShownConsistent();
    // When the full image arrives, the box must stay where it is and not be scaled along with the
    // pixmap.
    QTRY_COMPARE(s.canvas()->pixmap().size(), QSize(kPhotoWidth, kPhotoHeight));
    QCOMPARE(s.canvas()->boxes(), s.record(2).boxes);
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

void TestSession::prefetchedImageIsShown_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("as decoded ahead") << false << QColor(Qt::red);
    QTest::newRow("file replaced since") << true << QColor(Qt::yellow);
}

void TestSession::prefetchedImageIsShown()
{
    QFETCH(bool, replaced);
    QFETCH(QColor, colour);
    Session s;
    addPhotos(s);
    s.load();
    ImageLoader *loader = s.window->imageDecoder();
    // Waits until the neighbour of the first image has been decoded ahead, which the next line
    // then requires.
    loader->waitForDecodes();
    QVERIFY(loader->hasPrefetched(s.imagePath("b.jpg")));
    // The new file differs in colour and is 8 pixels higher, so both the picture and the recorded
    // size would betray the use of the old decoded one.
    if (replaced)
        s.addImage("b.jpg", kPhotoWidth, kPhotoHeight + 8, Qt::yellow);
    s.key(Qt::Key_D);
    QCOMPARE(s.window->shownIndex(), 1);
    QVERIFY(showsColour(s.canvas(), colour));
    QCOMPARE(s.record(1).height, replaced ? kPhotoHeight + 8 : kPhotoHeight);
    if (!replaced) {
        // Shown whole at once: nothing is left to decode for it.
        QCOMPARE(s.canvas()->pixmap().size(), QSize(kPhotoWidth, kPhotoHeight));
        QVERIFY(!loader->isFullDecodePending());
    }
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

void TestSession::decodesOffTheWindowThread()
{
    Session s;
    addPhotos(s);
    s.addImage("e.png", 2600, 2000, Qt::yellow);
    // The counter belongs to the class and goes on from test to test, so only its growth during
    // this one is meaningful.
    const int before = ImageLoader::decodesOnMainThread();
    s.load();
    // Mixes jumps, which need a decode for the switch, with steps to neighbours that may have been
    // decoded ahead. It ends on row 1, hence the red checked below.
    for (int row : {4, 2, 1, 3, 0, 1})
        s.show(row);
    s.window->imageDecoder()->waitForDecodes();
    QCoreApplication::processEvents();
    QCOMPARE(ImageLoader::decodesOnMainThread(), before);
    QVERIFY(showsColour(s.canvas(), Qt::red));
    QCOMPARE(s.canvas()->pixmap().size(), QSize(kPhotoWidth, kPhotoHeight));
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

void TestSession::listsOffTheWindowThread()
{
    Session s;
    s.addImage("a.png");
    s.addImage("b.png");
    // As with decodes, the count is shared by all tests, so it is compared with its value at the
    // start.
    const int before = ImageFolder::listingsOnMainThread();
    s.window->loadInBackground(s.imagesFolder, s.annotationsFolder, 0, true);
    // The call returns before anything is listed: the window already says that it is loading while
    // the list is still empty.
    QCOMPARE(s.status(), QStringLiteral("Loading\u2026"));
    QCOMPARE(s.window->imageListWidget()->count(), 0);
    QTRY_VERIFY(!s.window->isLoading());
    QCOMPARE(ImageFolder::listingsOnMainThread(), before);
    QCOMPARE(s.window->imageListWidget()->count(), 2);
    QCOMPARE(s.rowText(1), QStringLiteral("b.png"));
    // The end of the loading and the usual status text need not come in the same round of events,
    // so this is waited for separately.
    QTRY_VERIFY(s.status().startsWith(QStringLiteral("Image ")));
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

// A folder chosen while another is still being listed replaces it, whichever listing ends
// first.
void TestSession::laterLoadWins()
{
    Session s;
    s.addImage("b.png");
    // Three thousand names take noticeably longer to list than the single image of the other
    // folder, so the first listing is likely to end last. The files can be empty, as they only
    // have to be found by name.
    QTemporaryDir slow;
    for (int i = 0; i < 3000; ++i)
        QVERIFY(TestData::writeFile(slow.filePath(QStringLiteral("n%1.png").arg(i)), {}));
    s.window->loadInBackground(slow.path(), slow.filePath(QStringLiteral("ann")), 0, true);
    s.window->loadInBackground(s.imagesFolder, s.annotationsFolder, 0, true);
    QTRY_VERIFY(!s.window->isLoading());
    // The first listing has ended too, and whatever it sent has been delivered.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    // The path and the rows are both checked, so a mixture of one folder's path and the other's
    // images would fail too.
    QCOMPARE(s.window->imagesFolderPath(), s.imagesFolder);
    QCOMPARE(s.window->imageListWidget()->count(), 1);
    QCOMPARE(s.rowText(0), QStringLiteral("b.png"));
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

void TestSession::keyDuringDecodeNotLost_data()
{
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QColor>("colour");
    // The first key asks for row 1, still being decoded. The second counts from there: D leads to
    // row 2 and A back to row 0, though the window still shows row 0 when it is pressed.
    QTest::newRow("next again") << int(Qt::Key_D) << 2 << QColor(Qt::blue);
    QTest::newRow("back") << int(Qt::Key_A) << 0 << QColor(Qt::white);
}

// While a large image decodes the window takes keys; they step from the image asked for, and
// its late frame never replaces what they led to.
void TestSession::keyDuringDecodeNotLost()
{
    QFETCH(int, second);
    QFETCH(int, shown);
    QFETCH(QColor, colour);
    Session s;
    s.addImage("a.png", 400, 300, Qt::white);
    // Large enough that its decode is still running when the second key arrives; the images on
    // both sides are small and quickly shown.
    s.addImage("b.png", 6000, 4000, Qt::red);
    s.addImage("c.png", 400, 300, Qt::blue);
    s.load();
    s.key(Qt::Key_D);
    // Makes sure that the second key really falls into the decode; the window still shows the
    // first image at this point.
    QVERIFY(s.window->imageDecoder()->isFirstFramePending());
    QCOMPARE(s.window->shownIndex(), 0);
    s.key(second);
    QTRY_COMPARE(s.window->shownIndex(), shown);
    // In the row that goes back, the index is right from the start, so the comparison above passes
    // at once. The proof comes after this wait, when the late red frame has had its chance.
    s.window->imageDecoder()->waitForDecodes();
    QCoreApplication::processEvents();
    QCOMPARE(s.window->shownIndex(), shown);
    QCOMPARE(s.window->imageListWidget()->currentRow(), shown);
    QVERIFY(showsColour(s.canvas(), colour));
    s.verifyShownConsistent();
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

// The sweep runs beside the session: a temporary left by a crash goes, a fresh one stays.
void TestSession::loadSweepsStaleTemporaries()
{
    Session s;
    s.addImage("a.png");
    // Both names have the form of the session's temporaries and differ in one letter, so only
    // their age can decide which one goes.
    const QString stale = s.annotationsFolder + QStringLiteral("/.vmk-aZ09xY.tmp");
    const QString fresh = s.annotationsFolder + QStringLiteral("/.vmk-bZ09xY.tmp");
    QVERIFY(TestData::writeFile(stale, "bytes"));
    QVERIFY(TestData::writeFile(fresh, "bytes"));
    QFile file(stale);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(
        QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    // Closed before the load, so that no open handle stands in the way of the deletion.
    file.close();
    s.load();
    // The sweep runs in the background, so the file may still exist when load() returns.
    QTRY_VERIFY(!QFileInfo::exists(stale));
    QVERIFY(QFileInfo::exists(fresh));
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

// The image after a removed one may still be decoding when the removed one leaves the canvas.
void TestSession::removingShownShowsLargeNext()
{
    Session s;
    s.addImage("a.png", 400, 300, Qt::white);
    s.addImage("b.png", 6000, 4000, Qt::red);
    s.load();
    // Removing an image asks whether its file should go as well, and the question has to be
    // answered in advance. The file is kept, so only the list changes.
    s.driver.expectClick(QStringLiteral("No, keep file"));
    s.window->onRemoveImageRequested(0);
    // Shows that the next image is indeed still being decoded when the removed one has gone; its
    // row becomes 0 once the first has left the list.
    QVERIFY(s.window->imageDecoder()->isFirstFramePending());
    QTRY_COMPARE(s.window->shownIndex(), 0);
    QCOMPARE(s.record(0).imagePath, s.imagePath("b.png"));
    QVERIFY(showsColour(s.canvas(), Qt::red));
    s.verifyShownConsistent();
    QCOMPARE(s.driver.unexpectedCount(), 0);
}

// Provides a main() with a QApplication, which the widgets need. The moc file has to be included
// after the class because the class is declared in this source file and not in a header.
QTEST_MAIN(TestSession)
#include "tst_session.moc"
