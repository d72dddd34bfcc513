/*
 * Drives the image list, the annotations pane and the delegate they share with synthesised mouse
 * and context-menu events, then checks rows, pixels, signals, canvas, records and files on disk.
 * Widget-level tests build a bare list or pane, while window-level tests write a temporary dataset
 * and load it through the dialog. A dialog or menu is answered while the event that opens it is
 * still being handled, so a test queues its answer with the DialogDriver first, sends the event,
 * and then checks what is pending or unexpected. Clicks are aimed with visualRect, so a view is
 * shown before it is clicked.
 */
#include "canvas/imagecanvas.h"
#include "mainwindow/annotationspanel.h"
#include "mainwindow/imagelistdelegate.h"
#include "mainwindow/imagelistwidget.h"
#include "mainwindow/mainwindow.h"
#include "model/imageannotations.h"
#include "model/vocxml.h"
#include "support/dialogdriver.h"
#include "support/loaddataset.h"
#include "support/testdata.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QtTest>

namespace {

// Compared for exact equality with grabbed pixels: a hovered button is filled with kHoverFill
// under a white cross, while an idle one shows its cross in kDimCross without that fill. A colour
// change in the delegate has to be repeated here.
const QColor kHoverFill(0xc8, 0x32, 0x32);
const QColor kDimCross(0xa0, 0x50, 0x50);
const QString kNoData = QStringLiteral("No data loaded. Click 'Load Data' to begin.");

// Which of the two views that share the delegate a data row drives.
enum class View { ImageList, AnnotationsPane };

// One image of a generated dataset: its file name and the shapes of its annotation file
// (no file when empty).
struct Entry
{
    QString name;
    QList<BoxAnnotation> boxes;
};

// Writes images/ and annotations/ under root.
void writeDataset(const QString &root, const QList<Entry> &entries)
{
    // QVERIFY leaves its function with a plain return, so this helper has to stay void. A failure
    // is recorded for the running test but ends only the helper, not its caller.
    for (const Entry &e : entries) {
        const QString imagePath = root + QStringLiteral("/images/") + e.name;
        QVERIFY(TestData::writeImage(imagePath, 64, 48));
        if (e.boxes.isEmpty())
            continue;
        ImageAnnotations record;
        record.imagePath = imagePath;
        // The annotation file takes the image's base name, so img01.png is paired with
        // annotations/img01.xml.
        record.xmlPath = root + QStringLiteral("/annotations/")
            + QFileInfo(e.name).completeBaseName() + QStringLiteral(".xml");
        record.width = 64;
        record.height = 48;
        record.boxes = e.boxes;
        // The save needs an existing folder, and a fresh temporary directory has no annotations
        // folder yet.
        QDir().mkpath(QFileInfo(record.xmlPath).absolutePath());
        QVERIFY(VocXml::save(record, QStringLiteral("images")));
    }
}

// Builds count images with one shape each, named img00.png, img01.png and so on. The label repeats
// the base name, so a shape on the canvas or in the pane can be traced to its image.
QList<Entry> simpleEntries(int count)
{
    QList<Entry> entries;
    for (int i = 0; i < count; ++i) {
        // Padding to two digits keeps name order equal to numeric order for up to 100 entries: 7
        // becomes img07, which sorts before img10. Tests rely on this when they treat row numbers
        // as image numbers.
        const QString base = QStringLiteral("img%1").arg(i, 2, 10, QLatin1Char('0'));
        entries.append({base + QStringLiteral(".png"), {TestData::box(2, 3, 20, 30, base)}});
    }
    return entries;
}

// Drives "Load Data" through its dialog; true when every image of the folder is listed.
bool loadDataset(MainWindow &window, DialogDriver &driver, const QString &root)
{
    loadThroughDialog(
        window, driver, root + QStringLiteral("/images"), root + QStringLiteral("/annotations"));
    // The expected count comes from the folder rather than from the caller, and the check for more
    // than zero keeps an empty folder from passing as a successful load. The first image also has
    // to be the one shown, since tests start from index 0.
    const int expected = QDir(root + QStringLiteral("/images")).entryList(QDir::Files).size();
    return expected > 0 && window.imageRecords().size() == expected
        && window.imageListWidget()->count() == expected && window.shownIndex() == 0;
}

QList<BoxAnnotation> carAndBus()
{
    // The two boxes do not overlap and their order matters: tests address car as index 0 and bus
    // as index 1.
    return {TestData::box(1, 1, 10, 10, QStringLiteral("car")),
        TestData::box(20, 20, 40, 40, QStringLiteral("bus"))};
}

// A shown main window with a generated dataset loaded through "Load Data".
struct Session
{
    // Members are destroyed in reverse order, so the driver goes first, then the window, and the
    // directory is deleted only after the window that uses its files is gone.
    QTemporaryDir dir;
    MainWindow window;
    DialogDriver driver;

    // Writes the files before loading them and waits for the window to be exposed in between, so
    // row rectangles are usable by the time it returns true. Callers wrap it in QVERIFY and stop
    // if it fails.
    bool open(const QList<Entry> &entries)
    {
        writeDataset(dir.path(), entries);
        window.show();
        return QTest::qWaitForWindowExposed(&window) && loadDataset(window, driver, dir.path());
    }
};

// Sorted by name so the result can be compared with a literal list. A missing annotations folder
// gives an empty list.
QStringList annotationFiles(const QString &root)
{
    return QDir(root + QStringLiteral("/annotations"))
        .entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
}

// Maps each annotation file name to its content. Comparing two such maps reveals an added, a
// deleted and a rewritten file alike, which a comparison of names would not.
QMap<QString, QByteArray> annotationBytes(const QString &root)
{
    QMap<QString, QByteArray> bytes;
    for (const QString &name : annotationFiles(root))
        bytes.insert(name, TestData::readFile(root + QStringLiteral("/annotations/") + name));
    return bytes;
}

QString statusText(MainWindow &window)
{
    // Takes the first label found in the status bar, so a label inserted ahead of it would change
    // what this returns. Without labels the result is an empty string.
    const auto labels = window.statusBar()->findChildren<QLabel *>();
    return labels.isEmpty() ? QString() : labels.first()->text();
}

QString shownName(const MainWindow &window)
{
    // The index is -1 when no image is shown, and it has to be caught before it reaches at(),
    // which requires a valid position.
    const int shown = window.shownIndex();
    if (shown < 0)
        return QString();
    return QFileInfo(window.imageRecords().at(shown).imagePath).fileName();
}

QPoint crossPoint(const ImageListDelegate *delegate, const QRect &rowRect)
{
    // For a row of 200 by 30 at the origin the button is (175, 6, 18, 18) and its centre (183,
    // 14), because QRect::center rounds down for even sizes. This is the same pixel that
    // crossCentre reads.
    return delegate->xButtonRect(rowRect).center();
}

// The pixel where the cross's two strokes meet, covered by both at full opacity.
QColor crossCentre(const QImage &image, const ImageListDelegate *delegate, const QRect &rowRect)
{
    // The button starts 24 pixels left of rowRect.right(), so right() - 16 is its column 8, and
    // top + 8 is its row 8. In the 200 by 30 row that is 199 - 16 = 183 and 6 + 8 = 14.
    return image.pixelColor(rowRect.right() - 16, delegate->xButtonRect(rowRect).top() + 8);
}

// A pixel of the button square above the cross.
QColor buttonFill(const QImage &image, const ImageListDelegate *delegate, const QRect &rowRect)
{
    const QRect button = delegate->xButtonRect(rowRect);
    // Row 2 of the 18 pixel square lies above the strokes, so this reads the background of the
    // button and not the cross.
    return image.pixelColor(button.left() + 9, button.top() + 2);
}

QImage grabViewport(QListView *list)
{
    // RGB32 has no transparency, so pixelColor returns opaque colours that compare equal to the
    // constants above.
    return list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A plain move without buttons, as mouse tracking delivers it; sent directly so that a
// pointer already resting at that screen position still produces it.
void hoverAt(QWidget *viewport, const QPoint &pos)
{
    QMouseEvent move(QEvent::MouseMove, pos, viewport->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
        Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
}

void sendLeave(QWidget *widget)
{
    // Sent directly, so the test does not depend on where the real pointer is. Which widget
    // receives it matters: the list and its viewport are separate targets.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

void rightClick(QWidget *viewport, const QPoint &pos)
{
    // sendEvent delivers synchronously. A menu opened by this event has been handled by the driver
    // when the call returns, so callers can check the outcome on the next line.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
    QApplication::sendEvent(viewport, &event);
}

// A shown list of a fixed size with one row per text; the pane variant holds shapes.
struct Views
{
    ImageListWidget imageList;
    AnnotationsPanel pane;

    // Fills and shows only the requested view and returns its list; the other widget stays hidden.
    // Both variants start with row 0 current, so a test can tell whether a later press moved the
    // selection.
    QListView *show(View view, const QStringList &texts)
    {
        if (view == View::ImageList) {
            imageList.setUniformItemSizes(true);
            imageList.setTexts(texts);
            imageList.setFixedSize(240, 200);
            imageList.show();
            imageList.setCurrentRow(0);
            return &imageList;
        }
        QList<BoxAnnotation> boxes;
        // Each text becomes the label of a small box, so both views end up with the same number of
        // rows.
        for (const QString &t : texts)
            boxes.append(TestData::box(1, 1, 5, 5, t));
        pane.setBoxes(boxes);
        pane.setFixedSize(240, 200);
        pane.show();
        pane.setSelectedIndex(0);
        return pane.list;
    }
    ImageListDelegate *delegate(View view)
    {
        return view == View::ImageList ? imageList.delegate : pane.delegate;
    }
};

} // namespace

// Each test slot with a matching _data slot runs once per row of that table. As the class is
// declared in a .cpp file, its moc output has to be included at the end.
class TestPanels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void xButtonRect_data();
    void xButtonRect();
    void rowHeight_data();
    void rowHeight();
    void longNameStaysClearOfButton();
    void hoverAndLeave_data();
    void hoverAndLeave();
    void pressOnCross_data();
    void pressOnCross();

    void removeImage_data();
    void removeImage();
    void removeOnlyImage();
    void removeBeforeScanPosition();
    void removeWhenNextImageUnreadable();

    void paneRowText_data();
    void paneRowText();
    void paneSelectionWithoutEcho();
    void paneRowSelectsOnCanvas();
    void contextMenuRelabelsAndUndoes();
    void contextMenuEntries_data();
    void contextMenuEntries();
    void contextMenuNotShown_data();
    void contextMenuNotShown();
    void paneRemoveButtonDeletesShape_data();
    void paneRemoveButtonDeletesShape();
    void paneFlagTogglesAndUndoes();
};

void TestPanels::initTestCase()
{
    // Runs before the other slots and redirects the writable standard paths to test locations, so
    // settings or caches stored there do not mix with those of the user.
    QStandardPaths::setTestModeEnabled(true);
}

void TestPanels::xButtonRect_data()
{
    QTest::addColumn<QRect>("row");
    QTest::addColumn<QRect>("button");
    // The button is 18 pixels square with its left edge at right() - 24. Here right() is 199,
    // which gives 175, and the top is (30 - 18) / 2 = 6.
    QTest::newRow("30 px row at origin") << QRect(0, 0, 200, 30) << QRect(175, 6, 18, 18);
    // (31 - 18) / 2 is 6.5 and truncates to 6, so the top is 40 + 6 = 46.
    QTest::newRow("odd height rounds down") << QRect(0, 40, 200, 31) << QRect(175, 46, 18, 18);
    QTest::newRow("offset row") << QRect(10, 100, 100, 40) << QRect(85, 111, 18, 18);
    // A 17 pixel row is one pixel too low for the button. (17 - 18) / 2 truncates to 0, so the
    // button starts at the top of the row and not above it.
    QTest::newRow("row lower than button") << QRect(0, 10, 50, 17) << QRect(25, 10, 18, 18);
}

void TestPanels::xButtonRect()
{
    QFETCH(QRect, row);
    QFETCH(QRect, button);
    ImageListDelegate delegate;
    QCOMPARE(delegate.xButtonRect(row), button);
    // States the right margin on its own: in the first row the button ends at 175 + 17 = 192, and
    // 199 - 192 = 7.
    QCOMPARE(row.right() - delegate.xButtonRect(row).right(), 7);
}

void TestPanels::rowHeight_data()
{
    QTest::addColumn<int>("pointSize");
    // The two sizes aim at both sides of the 30 pixel minimum: with small text the minimum
    // decides, while 40 points is about 53 pixels at 96 dpi and needs a taller row.
    QTest::newRow("small font") << 8;
    QTest::newRow("large font") << 40;
}

void TestPanels::rowHeight()
{
    QFETCH(int, pointSize);
    ImageListWidget list;
    QFont font = list.font();
    font.setPointSize(pointSize);
    list.setFont(font);
    list.setUniformItemSizes(true);
    list.setTexts({QStringLiteral("a.png"), QStringLiteral("b.png")});
    list.setFixedSize(240, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    // Recreates by hand the option a view would pass. The font and its metrics are set explicitly
    // because the expected height depends on them.
    QStyleOptionViewItem option;
    option.initFrom(list.viewport());
    option.font = list.font();
    option.fontMetrics = QFontMetrics(list.font());
    const QModelIndex index = list.model()->index(0, 0);
    // The plain styled delegate supplies the reference, so the test follows the platform style
    // instead of fixing its numbers. The shared delegate may only raise the height to 30 and has
    // to leave the width alone.
    const QSize base = QStyledItemDelegate().sizeHint(option, index);
    const QSize hint = list.delegate->sizeHint(option, index);
    QCOMPARE(hint.height(), qMax(base.height(), 30));
    QCOMPARE(hint.width(), base.width());
    // Checks the laid-out row as well as the hint. Row 1 is used because, with uniform sizes, the
    // view applies one measured size to all rows.
    QCOMPARE(list.visualRect(list.model()->index(1, 0)).height(), hint.height());
}

void TestPanels::longNameStaysClearOfButton()
{
    QListWidget list;
    // Sixty wide letters cannot fit in 240 pixels, so the delegate has to elide the name.
    list.addItem(QString(60, QLatin1Char('W')) + QStringLiteral(".png"));
    ImageListDelegate delegate;
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.font = list.font();
    option.fontMetrics = QFontMetrics(list.font());
    // Black text on the white image makes each painted text pixel differ from the background the
    // loops look for.
    option.palette.setColor(QPalette::Text, Qt::black);
    option.rect = QRect(0, 0, 240, 30);
    option.textElideMode = Qt::ElideRight;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    QImage image(option.rect.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The scope ends the painter before the image is read.
        QPainter painter(&image);
        delegate.paint(&painter, option, list.model()->index(0, 0));
    }
    const QRect row = option.rect;
    const QRect button = delegate.xButtonRect(row);
    // The name fills the row up to the reserved strip, so it really was elided there.
    int textRight = -1;
    // For a width of 240 right() is 239, so this scans columns 0 to 207 and keeps the rightmost
    // one with any paint. The strip from 208 to 239 is left to the second loop.
    for (int x = 0; x < row.right() - 31; ++x) {
        for (int y = row.top(); y <= row.bottom(); ++y) {
            if (image.pixelColor(x, y) != QColor(Qt::white))
                textRight = x;
        }
    }
    // Guards against an empty pass: if no text were drawn, the strip check below would succeed
    // without proving anything. The text has to reach beyond column 120.
    QVERIFY2(textRight > row.width() / 2, qPrintable(QString::number(textRight)));
    // The strip is 32 pixels wide and the button covers 215 to 232, which leaves 7 clear columns
    // on either side. Every strip pixel outside the button has to remain white.
    for (int x = row.right() - 31; x <= row.right(); ++x) {
        for (int y = row.top(); y <= row.bottom(); ++y) {
            if (!button.contains(x, y))
                QCOMPARE(image.pixelColor(x, y), QColor(Qt::white));
        }
    }
}

void TestPanels::hoverAndLeave_data()
{
    QTest::addColumn<View>("view");
    QTest::addColumn<bool>("leaveViewportOnly");
    // Leaving the whole list and leaving only its viewport reach different widgets, and both have
    // to end the hover. Moving onto the scroll bar is the second case, as the pointer is then
    // still inside the list.
    QTest::newRow("image list, leaving the list") << View::ImageList << false;
    QTest::newRow("image list, towards the scroll bar") << View::ImageList << true;
    QTest::newRow("annotations pane") << View::AnnotationsPane << true;
}

void TestPanels::hoverAndLeave()
{
    QFETCH(View, view);
    QFETCH(bool, leaveViewportOnly);
    Views views;
    QListView *list
        = views.show(view, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    ImageListDelegate *delegate = views.delegate(view);
    QVERIFY(QTest::qWaitForWindowExposed(list->window()));
    const QRect row0 = list->visualRect(list->model()->index(0, 0));
    const QRect row1 = list->visualRect(list->model()->index(1, 0));
    QCOMPARE(delegate->hoveredRow, -1);

    // A point near the row's top left corner is over the row but not over its button. hoveredRow
    // stays -1 there because it follows the cross and not the row.
    hoverAt(list->viewport(), row1.topLeft() + QPoint(5, 5));
    QCOMPARE(delegate->hoveredRow, -1);
    hoverAt(list->viewport(), crossPoint(delegate, row1));
    QCOMPARE(delegate->hoveredRow, 1);
    QImage image = grabViewport(list);
    QCOMPARE(crossCentre(image, delegate, row1), QColor(Qt::white));
    QCOMPARE(buttonFill(image, delegate, row1), kHoverFill);
    // Row 0 is checked in the same grab to show that the highlight stays with the hovered row.
    QCOMPARE(crossCentre(image, delegate, row0), kDimCross);
    QVERIFY(buttonFill(image, delegate, row0) != kHoverFill);

    sendLeave(leaveViewportOnly ? list->viewport() : static_cast<QWidget *>(list));
    // Checking the field alone would miss a stale picture, so the viewport is grabbed again to
    // show that the highlight is gone from the pixels too.
    QCOMPARE(delegate->hoveredRow, -1);
    image = grabViewport(list);
    QCOMPARE(crossCentre(image, delegate, row1), kDimCross);
    QVERIFY(buttonFill(image, delegate, row1) != kHoverFill);
}

void TestPanels::pressOnCross_data()
{
    QTest::addColumn<View>("view");
    QTest::newRow("image list") << View::ImageList;
    QTest::newRow("annotations pane") << View::AnnotationsPane;
}

void TestPanels::pressOnCross()
{
    QFETCH(View, view);
    Views views;
    QListView *list
        = views.show(view, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    ImageListDelegate *delegate = views.delegate(view);
    QVERIFY(QTest::qWaitForWindowExposed(list->window()));
    // The spies are attached after the view is filled, so they count only what the clicks cause.
    // With the image list the pane's two spies watch a hidden widget and deleteSpy has to stay at
    // 0.
    QSignalSpy removeSpy(delegate, &ImageListDelegate::removeRequested);
    QSignalSpy deleteSpy(&views.pane, &AnnotationsPanel::deleteRequested);
    QSignalSpy selectSpy(&views.pane, &AnnotationsPanel::selectionRequested);
    const QRect row2 = list->visualRect(list->model()->index(2, 0));

    // A press on the cross reports row 2 but is kept from selecting it: the current row stays 0
    // and the pane requests no selection.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, crossPoint(delegate, row2));
    QCOMPARE(removeSpy.size(), 1);
    QCOMPARE(removeSpy.at(0).at(0).toInt(), 2);
    QCOMPARE(list->currentIndex().row(), 0);
    QCOMPARE(selectSpy.size(), 0);
    QCOMPARE(deleteSpy.size(), view == View::AnnotationsPane ? 1 : 0);

    // The same row clicked near its left edge behaves as an ordinary row. The pane only asked for
    // the deletion and removed nothing itself, so row 2 is still there to be selected.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row2.topLeft() + QPoint(10, 5));
    QCOMPARE(removeSpy.size(), 1);
    QCOMPARE(list->currentIndex().row(), 2);
    if (view == View::AnnotationsPane)
        QCOMPARE(selectSpy.size(), 1);
}

void TestPanels::removeImage_data()
{
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("shownAfter");
    QTest::addColumn<bool>("imageFileKept");

    // Four images are loaded, so removing row 1 moves img02 into its place and it becomes the
    // shown one.
    QTest::newRow("shown row, keep file") << 1 << 1 << "No, keep file"
                                          << "img02.png" << true;
    // Nothing follows row 3, so the view falls back to the new last image, img02.
    QTest::newRow("last row while shown") << 3 << 3 << "No, keep file"
                                          << "img02.png" << true;
    // img02 remains shown while its index drops from 2 to 1, so a check of the index alone would
    // be misleading.
    QTest::newRow("row above shown") << 2 << 0 << "No, keep file"
                                     << "img02.png" << true;
    QTest::newRow("row below shown") << 0 << 2 << "No, keep file"
                                     << "img00.png" << true;
    QTest::newRow("delete file") << 0 << 0 << "Yes, delete file"
                                 << "img01.png" << false;
    QTest::newRow("cancel") << 1 << 1 << "Cancel"
                            << "img01.png" << true;
}

void TestPanels::removeImage()
{
    QFETCH(int, shown);
    QFETCH(int, removed);
    QFETCH(QString, button);
    QFETCH(QString, shownAfter);
    QFETCH(bool, imageFileKept);
    Session session;
    QVERIFY(session.open(simpleEntries(4)));
    MainWindow &window = session.window;
    DialogDriver &driver = session.driver;
    const QString root = session.dir.path();
    ImageListWidget *list = window.imageListWidget();
    list->setCurrentRow(shown);
    QCOMPARE(window.shownIndex(), shown);
    // Zooming away from the initial scale gives the canvas a state that reloading the image could
    // lose, which the last check uses.
    window.imageCanvas()->zoomIn();
    const double zoomed = window.imageCanvas()->scale();
    // Both paths are copied before the removal, since afterwards the same indexes can refer to
    // other records.
    const QString shownPath = window.imageRecords().at(shown).imagePath;
    const QMap<QString, QByteArray> before = annotationBytes(root);
    const QString removedPath = window.imageRecords().at(removed).imagePath;

    // Has to be queued before the press, because the dialog opens and closes within mousePress.
    driver.expectClick(button);
    const QRect rowRect = list->visualRect(list->model()->index(removed, 0));
    // A press without a release is enough, which shows that the button acts on the press.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, crossPoint(list->delegate, rowRect));
    QCOMPARE(driver.pendingCount(), 0);
    QCOMPARE(driver.unexpectedCount(), 0);
    const DialogDriver::Seen &box = driver.seen().last();
    QCOMPARE(box.title, QStringLiteral("Remove Image"));
    QCOMPARE(box.text,
        QStringLiteral("Remove <b>%1</b> from this session?")
            .arg(QFileInfo(removedPath).fileName()));
    QCOMPARE(box.informativeText,
        QStringLiteral("Would you also like to delete the image file from disk?"));

    // Cancel leaves all four images; either of the other answers removes the entry, whether or not
    // the file is deleted.
    const int expectedCount = button == QLatin1String("Cancel") ? 4 : 3;
    QCOMPARE(window.imageRecords().size(), expectedCount);
    QCOMPARE(list->count(), expectedCount);
    QCOMPARE(shownName(window), shownAfter);
    QCOMPARE(list->currentRow(), window.shownIndex());
    // Row text can carry a marker after the name, as in "img02.png  *", so only the part before
    // the first space is compared.
    QCOMPARE(list->rowText(list->currentRow()).section(QLatin1Char(' '), 0, 0), shownAfter);
    const QList<BoxAnnotation> &shownBoxes = window.imageRecords().at(window.shownIndex()).boxes;
    // Canvas, pane and record have to agree on the shapes of the image now shown, otherwise later
    // edits would be made against the wrong record.
    QCOMPARE(window.imageCanvas()->boxes(), shownBoxes);
    QCOMPARE(window.annotationsPane()->list->count(), shownBoxes.size());
    QCOMPARE(QFileInfo::exists(removedPath), imageFileKept);
    // Annotation files are left as they were in every case, even when the image file itself is
    // deleted.
    QCOMPARE(annotationBytes(root), before);
    // The shown image stays as it was shown when another one goes.
    if (removed != shown || button == QLatin1String("Cancel")) {
        QCOMPARE(window.imageRecords().at(window.shownIndex()).imagePath, shownPath);
        QCOMPARE(window.imageCanvas()->scale(), zoomed);
    }
}

void TestPanels::removeOnlyImage()
{
    Session session;
    QVERIFY(session.open(simpleEntries(1)));
    MainWindow &window = session.window;
    DialogDriver &driver = session.driver;
    const QString root = session.dir.path();
    QCOMPARE(window.imageCanvas()->boxes().size(), 1);

    driver.expectClick(QStringLiteral("No, keep file"));
    // Calls the slot directly, as the path from the click to this slot is covered by removeImage.
    window.onRemoveImageRequested(0);
    QCOMPARE(driver.unexpectedCount(), 0);
    QCOMPARE(driver.pendingCount(), 0);
    QVERIFY(window.imageRecords().isEmpty());
    QCOMPARE(window.imageListWidget()->count(), 0);
    // With no image left, the window returns to its state without data: index -1, empty canvas and
    // pane, and the opening status text. The annotation file still stays on disk.
    QCOMPARE(window.shownIndex(), -1);
    QVERIFY(window.imageCanvas()->boxes().isEmpty());
    QCOMPARE(window.annotationsPane()->list->count(), 0);
    QCOMPARE(statusText(window), kNoData);
    QCOMPARE(annotationFiles(root), QStringList {QStringLiteral("img00.xml")});
}

void TestPanels::removeBeforeScanPosition()
{
    // Enough images that the background scan is likely to be still running when its first rows are
    // marked.
    const int count = 40;
    Session session;
    QVERIFY(session.open(simpleEntries(count)));
    MainWindow &window = session.window;
    DialogDriver &driver = session.driver;
    ImageListWidget *list = window.imageListWidget();
    // Counts the rows ending in the marker that the scan adds. Each image here has a shape, so
    // each row has to receive one in the end.
    const auto marked = [list] {
        int n = 0;
        for (int i = 0; i < list->count(); ++i)
            n += list->rowText(i).endsWith(QLatin1String("  *")) ? 1 : 0;
        return n;
    };
    // Remove a row the scan has passed while later rows are still waiting for it.
    QTRY_VERIFY(list->rowText(7).endsWith(QLatin1String("  *")));
    driver.expectClick(QStringLiteral("No, keep file"));
    window.onRemoveImageRequested(0);
    QCOMPARE(driver.pendingCount(), 0);
    // A scan that kept its old position would miss a row: with position 8 next, removing row 0
    // moves that image to 7, and the count would stop at 38 instead of 39.
    QTRY_COMPARE(marked(), count - 1);
    QCOMPARE(driver.unexpectedCount(), 0);
}

void TestPanels::removeWhenNextImageUnreadable()
{
    Session session;
    QVERIFY(session.open(simpleEntries(3)));
    MainWindow &window = session.window;
    DialogDriver &driver = session.driver;
    // The file is overwritten after loading, so the dataset opens normally and the failure appears
    // only when this image is due to replace the removed one.
    QVERIFY(TestData::writeFile(window.imageRecords().at(1).imagePath, "not an image"));

    driver.expectClick(QStringLiteral("No, keep file"));
    // Queued second, since the load error follows the removal question. Both dialogs are answered
    // inside the single call below.
    driver.expect([](QWidget *box) {
        QCOMPARE(box->windowTitle(), QStringLiteral("Load error"));
        DialogDriver::clickButton(box, QStringLiteral("OK"));
    });
    window.onRemoveImageRequested(0);
    QCOMPARE(driver.pendingCount(), 0);
    QCOMPARE(driver.unexpectedCount(), 0);
    // The removed image must not stay on the canvas with shapes that no record receives.
    QCOMPARE(window.shownIndex(), -1);
    QVERIFY(window.imageCanvas()->boxes().isEmpty());
    QCOMPARE(window.annotationsPane()->list->count(), 0);
    // Only the removed image loses its record; the unreadable one remains listed, so 3 becomes 2.
    QCOMPARE(window.imageRecords().size(), 2);
}

void TestPanels::paneRowText_data()
{
    QTest::addColumn<BoxAnnotation>("shape");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tooltip");
    // The tooltip drops fractions: x 10.6 becomes 10, and the width 50.9 - 10.6 = 40.3 becomes 40.
    QTest::newRow("fractional box")
        << TestData::box(10.6, 20.2, 50.9, 60.7, QStringLiteral("car")) << "car  (box)"
        << "x:10 y:20  w:40 h:40";
    BoxAnnotation polygon;
    polygon.label = QStringLiteral("roof");
    polygon.type = ShapeType::Polygon;
    polygon.points = {{30, 5}, {5.5, 25}, {12, 40.9}};
    // The size is taken from the exact bounds and truncated afterwards: 30 - 5.5 = 24.5 gives 24.
    // Truncating the edges first would give 30 - 5 = 25.
    QTest::newRow("polygon bounds") << polygon << "roof  (polygon)"
                                    << "x:5 y:5  w:24 h:35";
    // Two "person" rows, a box and a keypoint, told apart by their kind.
    QTest::newRow("keypoint") << TestData::shape(
        ShapeType::KeyPoint, {{7, 9}}, QStringLiteral("person"))
                              << "person  (keypoint)"
                              << "x:7 y:9  w:0 h:0";
    // The final false marks the point as not visible, which the row text reports as occluded while
    // the tooltip stays the same.
    QTest::newRow("occluded keypoint")
        << TestData::shape(ShapeType::KeyPoint, {{7, 9}}, QStringLiteral("person"), false)
        << "person  (keypoint, occluded)"
        << "x:7 y:9  w:0 h:0";
    QTest::newRow("rotated box") << TestData::shape(
        ShapeType::RotatedBox, {{0, 0}, {10, 0}, {10, 5}, {0, 5}}, QStringLiteral("ship"))
                                 << "ship  (rotated box)"
                                 << "x:0 y:0  w:10 h:5";
}

void TestPanels::paneRowText()
{
    QFETCH(BoxAnnotation, shape);
    QFETCH(QString, text);
    QFETCH(QString, tooltip);
    AnnotationsPanel pane;
    // The shape under test is placed second, so the check also covers the order of the rows.
    pane.setBoxes({TestData::box(0, 0, 1, 1, QStringLiteral("first")), shape});
    QCOMPARE(pane.list->count(), 2);
    QCOMPARE(pane.list->item(1)->text(), text);
    QCOMPARE(pane.list->item(1)->toolTip(), tooltip);
}

void TestPanels::paneSelectionWithoutEcho()
{
    AnnotationsPanel pane;
    pane.setFixedSize(240, 200);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QSignalSpy spy(&pane, &AnnotationsPanel::selectionRequested);
    // Filling the pane and setting or clearing its selection from code must not emit
    // selectionRequested. That signal is reserved for the user's choice, otherwise the canvas
    // would be told about its own changes.
    pane.setBoxes({TestData::box(0, 0, 4, 4, QStringLiteral("a")),
        TestData::box(1, 1, 5, 5, QStringLiteral("b"))});
    pane.setSelectedIndex(1);
    QCOMPARE(pane.list->currentRow(), 1);
    QVERIFY(pane.list->item(1)->isSelected());
    pane.setSelectedIndex(-1);
    QVERIFY(pane.list->selectedItems().isEmpty());
    pane.setBoxes({TestData::box(0, 0, 4, 4, QStringLiteral("c"))});
    QCOMPARE(spy.size(), 0);

    // After the canvas cleared its selection, clicking the same row again must still report.
    pane.setBoxes({TestData::box(0, 0, 4, 4, QStringLiteral("a")),
        TestData::box(1, 1, 5, 5, QStringLiteral("b"))});
    pane.setSelectedIndex(1);
    pane.setSelectedIndex(-1);
    const QRect row1 = pane.list->visualRect(pane.list->model()->index(1, 0));
    QTest::mouseClick(pane.list->viewport(), Qt::LeftButton, {}, row1.topLeft() + QPoint(10, 5));
    // The calls above emitted nothing, so this one signal comes from the click.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 1);
}

void TestPanels::paneRowSelectsOnCanvas()
{
    Session session;
    QVERIFY(session.open({{QStringLiteral("a.png"), carAndBus()}}));
    MainWindow &window = session.window;
    DialogDriver &driver = session.driver;
    QListWidget *rows = window.annotationsPane()->list;
    QSignalSpy canvasSpy(window.imageCanvas(), &ImageCanvas::selectionChanged);
    QCOMPARE(rows->count(), 2);
    const QRect row1 = rows->visualRect(rows->model()->index(1, 0));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, row1.topLeft() + QPoint(10, 5));
    QCOMPARE(window.imageCanvas()->selectedIndex(), 1);
    QCOMPARE(rows->currentRow(), 1);
    // The canvas takes over the selection without emitting selectionChanged, so the pane's request
    // does not come back to it as a new change.
    QCOMPARE(canvasSpy.size(), 0);
    QCOMPARE(driver.unexpectedCount(), 0);
}

void TestPanels::contextMenuRelabelsAndUndoes()
{
    Session session;
    QVERIFY(session.open({{QStringLiteral("a.png"), carAndBus()}}));
    MainWindow &window = session.window;
    DialogDriver &driver = session.driver;
    AnnotationsPanel *pane = window.annotationsPane();
    // The labels found in the files arrive when the background scan ends.
    QTRY_VERIFY(pane->labelNames.contains(QStringLiteral("bus")));
    // Copied so the menu can be compared with the labels as they were when it opened.
    const QList<QString> names = pane->labelNames;
    QVERIFY(names.contains(QStringLiteral("car")));

    QStringList entries;
    QStringList checked;
    QString heading;
    // The handler runs while the menu is open, so it gathers the entries before triggering one. It
    // writes to locals by reference, which therefore have to outlive the right click.
    driver.expect([&](QWidget *popup) {
        auto *menu = qobject_cast<QMenu *>(popup);
        QVERIFY(menu);
        const auto actions = menu->actions();
        heading = actions.first()->isSeparator() ? actions.first()->text() : QString();
        // Skips the heading, so that what remains should match the label list in order.
        for (QAction *a : actions.mid(1)) {
            entries.append(a->text());
            if (a->isCheckable() && a->isChecked())
                checked.append(a->text());
        }
        DialogDriver::triggerMenuAction(popup, QStringLiteral("bus"));
    });
    QListWidget *rows = pane->list;
    rightClick(rows->viewport(), rows->visualRect(rows->model()->index(0, 0)).center());
    QCOMPARE(driver.pendingCount(), 0);
    QCOMPARE(heading, QStringLiteral("Change label to:"));
    QCOMPARE(entries, QStringList(names));
    QCOMPARE(checked, QStringList {QStringLiteral("car")});

    ImageAnnotations onDisk = window.imageRecords().at(0);
    // Emptied so the shapes checked next can come only from the file and not from the copied
    // record.
    onDisk.boxes.clear();
    QVERIFY(VocXml::load(onDisk));
    QCOMPARE(onDisk.boxes.at(0).label, QStringLiteral("bus"));
    QCOMPARE(window.imageCanvas()->boxes().at(0).label, QStringLiteral("bus"));
    // The record, the canvas and the file have to change together; a relabel held only by the
    // canvas would be lost on changing images.
    QCOMPARE(window.imageRecords().at(0).boxes, window.imageCanvas()->boxes());
    QCOMPARE(window.imageCanvas()->selectedIndex(), 0);
    QCOMPARE(rows->item(0)->text(), QStringLiteral("bus  (box)"));
    // The relabel counts as one undo step.
    QCOMPARE(window.undoDepth(), 1);

    window.onUndo();
    QCOMPARE(window.imageCanvas()->boxes().at(0).label, QStringLiteral("car"));
    onDisk.boxes.clear();
    // Undo has to write the file as well, so it is read again instead of trusting the canvas.
    QVERIFY(VocXml::load(onDisk));
    QCOMPARE(onDisk.boxes.at(0).label, QStringLiteral("car"));
    QCOMPARE(driver.unexpectedCount(), 0);
}

void TestPanels::contextMenuEntries_data()
{
    QTest::addColumn<QString>("rowLabel");
    QTest::addColumn<QString>("pickedEntry");
    QTest::addColumn<QString>("requestedLabel");
    QTest::addColumn<QStringList>("checked");
    // The row's own label is missing from the offered names, so no entry is checked, yet another
    // label can still be picked.
    QTest::newRow("label outside the list") << "truck"
                                            << "bus"
                                            << "bus" << QStringList();
    // In menu text a single ampersand marks a shortcut, so the entry has to read R&&D while the
    // requested label remains R&D.
    QTest::newRow("ampersand is no mnemonic") << "car"
                                              << "R&&D"
                                              << "R&D" << QStringList {QStringLiteral("car")};
}

void TestPanels::contextMenuEntries()
{
    QFETCH(QString, rowLabel);
    QFETCH(QString, pickedEntry);
    QFETCH(QString, requestedLabel);
    QFETCH(QStringList, checked);
    AnnotationsPanel pane;
    pane.setFixedSize(240, 300);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    // The row under test is the second one, so a signal that always carried index 0 would be
    // noticed.
    pane.setBoxes(
        {TestData::box(0, 0, 4, 4, QStringLiteral("first")), TestData::box(1, 1, 6, 6, rowLabel)});
    pane.setLabelNames({QStringLiteral("car"), QStringLiteral("bus"), QStringLiteral("R&D")});
    QSignalSpy spy(&pane, &AnnotationsPanel::labelChangeRequested);
    DialogDriver driver;
    QStringList checkedSeen;
    driver.expect([&](QWidget *popup) {
        for (QAction *a : popup->actions()) {
            if (a->isCheckable() && a->isChecked())
                checkedSeen.append(a->text());
        }
        DialogDriver::triggerMenuAction(popup, pickedEntry);
    });
    rightClick(
        pane.list->viewport(), pane.list->visualRect(pane.list->model()->index(1, 0)).center());
    QCOMPARE(driver.pendingCount(), 0);
    QCOMPARE(driver.unexpectedCount(), 0);
    QCOMPARE(checkedSeen, checked);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 1);
    QCOMPARE(spy.at(0).at(1).toString(), requestedLabel);
}

void TestPanels::contextMenuNotShown_data()
{
    QTest::addColumn<bool>("withNames");
    QTest::addColumn<bool>("belowLastRow");
    // Each case removes one condition for the menu: the first has names but no row under the
    // pointer, the second a row but no names.
    QTest::newRow("below the last row") << true << true;
    QTest::newRow("no label names") << false << false;
}

void TestPanels::contextMenuNotShown()
{
    QFETCH(bool, withNames);
    QFETCH(bool, belowLastRow);
    AnnotationsPanel pane;
    pane.setFixedSize(240, 300);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.setBoxes({TestData::box(0, 0, 4, 4, QStringLiteral("car"))});
    if (withNames)
        pane.setLabelNames({QStringLiteral("car"), QStringLiteral("bus")});
    QSignalSpy spy(&pane, &AnnotationsPanel::labelChangeRequested);
    DialogDriver driver;
    const QRect row0 = pane.list->visualRect(pane.list->model()->index(0, 0));
    rightClick(
        pane.list->viewport(), belowLastRow ? QPoint(20, row0.bottom() + 40) : row0.center());
    // No answer was queued, so a menu that did open would be counted as unexpected.
    QCOMPARE(driver.unexpectedCount(), 0);
    QCOMPARE(spy.size(), 0);
}

void TestPanels::paneRemoveButtonDeletesShape_data()
{
    QTest::addColumn<int>("shapeCount");
    QTest::newRow("only shape") << 1;
    QTest::newRow("one of two") << 2;
}

void TestPanels::paneRemoveButtonDeletesShape()
{
    QFETCH(int, shapeCount);
    // Takes the car alone or both shapes. The first shape is the one deleted, which leaves either
    // nothing or the bus.
    const QList<BoxAnnotation> boxes = carAndBus().mid(0, shapeCount);
    Session session;
    QVERIFY(session.open({{QStringLiteral("a.png"), boxes},
        {QStringLiteral("b.png"), {TestData::box(1, 1, 5, 5, QStringLiteral("x"))}}}));
    MainWindow &window = session.window;
    DialogDriver &driver = session.driver;
    QListWidget *rows = window.annotationsPane()->list;
    QSignalSpy selectSpy(window.annotationsPane(), &AnnotationsPanel::selectionRequested);
    const QString xmlPath = window.imageRecords().at(0).xmlPath;
    const QByteArray otherBefore = TestData::readFile(window.imageRecords().at(1).xmlPath);

    const QRect row0 = rows->visualRect(rows->model()->index(0, 0));
    QTest::mousePress(rows->viewport(), Qt::LeftButton, {},
        window.annotationsPane()->delegate->xButtonRect(row0).center());
    // The press deletes the shape without first selecting its row.
    QCOMPARE(selectSpy.size(), 0);
    const QList<BoxAnnotation> remaining = boxes.mid(1);
    QCOMPARE(window.imageCanvas()->boxes(), remaining);
    QCOMPARE(window.imageRecords().at(0).boxes, remaining);
    QCOMPARE(rows->count(), remaining.size());
    QCOMPARE(window.undoDepth(), 1);
    // An annotation file exists only while there are shapes: deleting the last one removes the
    // file, otherwise it is rewritten with the rest.
    QCOMPARE(QFileInfo::exists(xmlPath), !remaining.isEmpty());
    if (!remaining.isEmpty()) {
        ImageAnnotations onDisk = window.imageRecords().at(0);
        onDisk.boxes.clear();
        QVERIFY(VocXml::load(onDisk));
        QCOMPARE(onDisk.boxes, remaining);
    }
    QCOMPARE(TestData::readFile(window.imageRecords().at(1).xmlPath), otherBefore);
    QCOMPARE(driver.unexpectedCount(), 0);
}

QTEST_MAIN(TestPanels)
#include "tst_panels.moc"

void TestPanels::paneFlagTogglesAndUndoes()
{
    QList<BoxAnnotation> boxes = carAndBus();
    // Set before loading, so this flag has to survive the trip through the annotation file, while
    // the difficult flag starts out false.
    boxes[1].truncated = true;
    Session session;
    QVERIFY(session.open({{QStringLiteral("a.png"), boxes}}));
    MainWindow &window = session.window;
    AnnotationsPanel *pane = window.annotationsPane();
    // The boxes are found by object name, so renaming either one makes the lookup return null and
    // the next check fail.
    auto *difficult = pane->findChild<QCheckBox *>(QStringLiteral("difficultFlag"));
    auto *truncated = pane->findChild<QCheckBox *>(QStringLiteral("truncatedFlag"));
    QVERIFY(difficult && truncated);
    // Without a selected shape there is nothing to apply a flag to, so the box has to be disabled.
    pane->setSelectedIndex(-1);
    QVERIFY(!difficult->isEnabled());

    QListWidget *rows = pane->list;
    const QRect row1 = rows->visualRect(rows->model()->index(1, 0));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, row1.topLeft() + QPoint(10, 5));
    QVERIFY(difficult->isEnabled());
    QVERIFY(truncated->isChecked());
    QVERIFY(!difficult->isChecked());

    // The toggle has to reach only the selected shape, then the record and the file, and it must
    // leave the truncated flag alone.
    difficult->click();
    QVERIFY(window.imageCanvas()->boxes().at(1).difficult);
    QVERIFY(!window.imageCanvas()->boxes().at(0).difficult);
    QCOMPARE(window.imageRecords().at(0).boxes, window.imageCanvas()->boxes());
    ImageAnnotations onDisk = window.imageRecords().at(0);
    QVERIFY(VocXml::load(onDisk));
    QVERIFY(onDisk.boxes.at(1).difficult);
    QVERIFY(onDisk.boxes.at(1).truncated);
    // Refreshing the pane after the edit has to keep the row selected, otherwise the check box
    // would lose the shape it refers to.
    QCOMPARE(rows->currentRow(), 1);
    QVERIFY(difficult->isChecked());
    // Set flags appear on a line of their own below the coordinates.
    QVERIFY(rows->item(1)->toolTip().endsWith(QStringLiteral("\nDifficult, Truncated")));
    QCOMPARE(window.undoDepth(), 1);

    window.onUndo();
    QVERIFY(!window.imageCanvas()->boxes().at(1).difficult);
    // The undone flag is checked in the file too, since undo has to save and not just restore the
    // canvas.
    QVERIFY(VocXml::load(onDisk));
    QVERIFY(!onDisk.boxes.at(1).difficult);
    QCOMPARE(session.driver.unexpectedCount(), 0);
}
