/*
 * Drives a real MainWindow over a small dataset on disk and checks the statistics window, the
 * review keys and the list's filter bar against it. initTestCase() writes five images and their
 * annotation files once; init() then opens a new window on them and waits for the scan, so a test
 * starts at row 0 with the statuses known. The files are shared: a status written by one test is
 * still there for the tests that run after it. Tests that need the statistics go through
 * openStatistics(), which returns once the counts have arrived or a deadline has passed.
 */
#include "canvas/imagecanvas.h"
#include "mainwindow/imagefilterbar.h"
#include "mainwindow/imagelistwidget.h"
#include "mainwindow/mainwindow.h"
#include "model/imagefolder.h"
#include "model/vocxml.h"
#include "stats/barchart.h"
#include "stats/datasetstatscontroller.h"
#include "stats/datasetstatswindow.h"
#include "support/dialogdriver.h"
#include "support/testdata.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

class TestStatsWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void showsTheCounts();
    void barGoesToTheNextImageOfItsLabel();
    void problemRowSelectsItsImageAndShape();
    void reviewKeysSetWriteAndJump();
    void filterBarHidesRows();

private:
    void save(const QString &name, const QList<BoxAnnotation> &shapes);
    DatasetStatsWindow *openStatistics();

    QTemporaryDir m_dir;
    QString m_images;
    QString m_annotations;
    // Declared before the window, so the driver is destroyed after it and outlives any dialog the
    // window opens.
    std::unique_ptr<DialogDriver> m_driver;
    std::unique_ptr<MainWindow> m_window;
};

// An image given no shapes gets no annotation file at all, which is what makes b.png an empty
// image. A failed QVERIFY in here leaves this helper only; the caller goes on.
void TestStatsWindow::save(const QString &name, const QList<BoxAnnotation> &shapes)
{
    QVERIFY(TestData::writeImage(m_images + '/' + name, 100, 80));
    if (shapes.isEmpty())
        return;
    ImageAnnotations record;
    record.imagePath = m_images + '/' + name;
    record.xmlPath = ImageFolder::annotationPathFor(m_annotations, name);
    record.width = 100;
    record.height = 80;
    record.boxes = shapes;
    QVERIFY(VocXml::save(record, "images"));
}

void TestStatsWindow::initTestCase()
{
    // Has to come before init() makes the first MainWindow, so that standard paths already point
    // to the test locations.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    m_images = m_dir.filePath("images");
    m_annotations = m_dir.filePath("annotations");
    QVERIFY(QDir().mkpath(m_images) && QDir().mkpath(m_annotations));
    // The person is shape 1 here but shape 0 in c.png, so a test can tell "first shape of the
    // label" from "first shape of the image".
    save("a.png", {TestData::box(10, 10, 50, 50, "car"), TestData::box(60, 10, 90, 70, "person")});
    save("b.png", {});
    // The car is 2 px wide: a tiny box.
    save("c.png", {TestData::box(5, 5, 60, 60, "person"), TestData::box(10, 10, 12, 40, "car")});
    save("d.png", {TestData::box(20, 20, 40, 40, "car")});
    // Verified by another tool; the scan brings its status to the list before it is shown.
    save("e.png", {TestData::box(20, 20, 40, 40, "car")});
    // The attribute is patched into the saved text, so the status exists in the file alone and
    // must be picked up by reading it.
    const QString e = ImageFolder::annotationPathFor(m_annotations, "e.png");
    QByteArray text = TestData::readFile(e);
    text.replace("<annotation>", "<annotation verified=\"yes\">");
    QVERIFY(TestData::writeFile(e, text));
}

void TestStatsWindow::init()
{
    m_driver = std::make_unique<DialogDriver>();
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->loadDataset(m_images, m_annotations);
    // The status of images not yet shown, such as e.png, comes from the scan; the tests would race
    // it without this wait.
    QTRY_VERIFY(!m_window->isScanning());
    QCOMPARE(m_window->shownIndex(), 0);
}

void TestStatsWindow::cleanup()
{
    // The window goes first while the driver still lives, so a dialog opened on closing is counted
    // too. If the compare fails, the next init() replaces the driver.
    m_window.reset();
    QCOMPARE(m_driver->unexpectedCount(), 0);
    m_driver.reset();
}

// Returns null when no window was made, which callers must check. After ten seconds the window is
// returned as it stands, so a slow read shows up as a failed compare in the test.
DatasetStatsWindow *TestStatsWindow::openStatistics()
{
    m_window->onDatasetStatistics();
    DatasetStatsController *controller = m_window->statistics();
    if (!controller || !controller->window())
        return nullptr;
    // The parts read reach the window through its event queue.
    QDeadlineTimer deadline(10000);
    // Both conditions are needed: reading may have ended while its last results still wait in the
    // event queue, which qWait() lets run.
    while ((controller->isReading() || !controller->window()->summaryText().contains("Images: 5"))
        && !deadline.hasExpired())
        QTest::qWait(10);
    return controller->window();
}

void TestStatsWindow::showsTheCounts()
{
    DatasetStatsWindow *window = openStatistics();
    QVERIFY(window);
    // b.png is the image not annotated; the shapes are 2 + 2 + 1 + 1.
    QTRY_COMPARE(
        window->summaryText(), QStringLiteral("Images: 5   Annotated images: 4   Shapes: 6"));
    // The order counts as well: the row numbers clicked in the bar test rest on car being row 0
    // and person row 1.
    QCOMPARE(window->chart()->bars(),
        (QList<QPair<QString, int>> {{QStringLiteral("car"), 4}, {QStringLiteral("person"), 2}}));
    QTreeWidget *problems = window->problemList();
    QStringList rows;
    for (int i = 0; i < problems->topLevelItemCount(); ++i)
        rows.append(problems->topLevelItem(i)->text(0) + ' ' + problems->topLevelItem(i)->text(1));
    QCOMPARE(rows, (QStringList {"empty_image b.png", "tiny c.png"}));
}

// Each click on a bar goes on to the next image holding the label and selects its first
// shape of the label; after the last it starts again at the first.
void TestStatsWindow::barGoesToTheNextImageOfItsLabel()
{
    DatasetStatsWindow *window = openStatistics();
    QVERIFY(window);
    QTRY_COMPARE(window->chart()->bars().size(), 2);
    BarChart *chart = window->chart();
    const auto click = [chart](int row) {
        QTest::mouseClick(chart, Qt::LeftButton, Qt::NoModifier, chart->rowRect(row).center());
    };
    // The search starts after the shown image, so a.png, which also holds a person, is passed over
    // for c.png.
    click(1); // person: a.png, c.png
    QCOMPARE(m_window->shownIndex(), 2);
    QCOMPARE(m_window->imageCanvas()->selectedIndex(), 0);
    // d.png and e.png hold cars only, so the search wraps round to a.png, where the person is
    // shape 1.
    click(1);
    QCOMPARE(m_window->shownIndex(), 0);
    QCOMPARE(m_window->imageCanvas()->selectedIndex(), 1);
    // Another label also continues from the shown image: after a.png the next car is shape 1 of
    // c.png.
    click(0); // car: a.png, c.png, d.png, e.png
    QCOMPARE(m_window->shownIndex(), 2);
    QCOMPARE(m_window->imageCanvas()->selectedIndex(), 1);
}

void TestStatsWindow::problemRowSelectsItsImageAndShape()
{
    DatasetStatsWindow *window = openStatistics();
    QVERIFY(window);
    QTreeWidget *problems = window->problemList();
    QTRY_COMPARE(problems->topLevelItemCount(), 2);
    // Making a row current is enough, no click needed. Row 1 is the tiny car, shape 1 of c.png;
    // row 0 is b.png, which has no shape to select.
    problems->setCurrentItem(problems->topLevelItem(1));
    QCOMPARE(m_window->shownIndex(), 2);
    QCOMPARE(m_window->imageCanvas()->selectedIndex(), 1);
    problems->setCurrentItem(problems->topLevelItem(0));
    QCOMPARE(m_window->shownIndex(), 1);
}

// V steps the shown image's status and writes it at once; Shift+V goes to the next image
// not verified, U to the next without shapes.
void TestStatsWindow::reviewKeysSetWriteAndJump()
{
    ImageCanvas *canvas = m_window->imageCanvas();
    const QString xml = m_window->imageRecords().at(0).xmlPath;
    auto *status = m_window->findChild<QLabel *>(QStringLiteral("statusLabel"));
    QVERIFY(status->text().contains(QStringLiteral("4 of 5 annotated")));
    const QAbstractItemModel *list = m_window->imageListWidget()->model();
    QVERIFY(list->index(4, 0).data().toString().endsWith(Review::marker(ReviewStatus::Verified)));
    // The first press gives Done, kept in an element of its own; the second gives Verified, kept
    // as an attribute, and the element must be gone from the file.
    QTest::keyClick(canvas, Qt::Key_V);
    QCOMPARE(m_window->imageRecords().at(0).review, ReviewStatus::Done);
    QVERIFY(TestData::readFile(xml).contains("<vellumark_review>done</vellumark_review>"));
    QTest::keyClick(canvas, Qt::Key_V);
    QVERIFY(TestData::readFile(xml).contains("verified=\"yes\""));
    QVERIFY(!TestData::readFile(xml).contains("vellumark_review"));
    QVERIFY(status->text().endsWith(QStringLiteral("verified")));
    QVERIFY(list->index(0, 0).data().toString().endsWith(Review::marker(ReviewStatus::Verified)));

    QTest::keyClick(canvas, Qt::Key_U);
    QCOMPARE(m_window->shownIndex(), 1);
    QTest::keyClick(canvas, Qt::Key_V);
    QTest::keyClick(canvas, Qt::Key_V);
    // b.png is verified without shapes: its file stays, with no objects.
    QVERIFY(QFileInfo::exists(m_window->imageRecords().at(1).xmlPath));
    // b.png is still the one image without shapes, verified or not, so U ends on it again.
    QTest::keyClick(canvas, Qt::Key_U);
    QCOMPARE(m_window->shownIndex(), 1);
    // a.png, b.png and e.png are verified by now. From row 3 the jump therefore passes 4, 0 and 1
    // and lands on 2.
    m_window->showImageShape(3, QString(), -1);
    QTest::keyClick(canvas, Qt::Key_V, Qt::ShiftModifier);
    QCOMPARE(m_window->shownIndex(), 2);
    QTest::keyClick(canvas, Qt::Key_V, Qt::ShiftModifier);
    QCOMPARE(m_window->shownIndex(), 3);
    // e.png, never shown, is verified: the jump goes round to c.png.
    QTest::keyClick(canvas, Qt::Key_V, Qt::ShiftModifier);
    QCOMPARE(m_window->shownIndex(), 2);

    // The list's right-click menu sets any status of any row, shown or not.
    QMenu menu;
    // Row 3 is d.png while c.png is shown. It has no status yet, so the first action is the
    // checked one.
    m_window->fillReviewMenu(&menu, 3);
    QCOMPARE(menu.actions().size(), 4);
    QVERIFY(menu.actions().at(0)->isChecked());
    menu.actions().at(3)->trigger();
    QCOMPARE(m_window->imageRecords().at(3).review, ReviewStatus::NeedsReview);
    // Loading into a copy proves what is on disk without touching the window's record; the box
    // must have survived the status change.
    ImageAnnotations read = m_window->imageRecords().at(3);
    QVERIFY(VocXml::load(read));
    QCOMPARE(read.review, ReviewStatus::NeedsReview);
    QCOMPARE(read.boxes.size(), 1);
    QVERIFY(
        list->index(3, 0).data().toString().endsWith(Review::marker(ReviewStatus::NeedsReview)));
}

// The rows the filter lets not through are hidden, and the image steps pass over them.
void TestStatsWindow::filterBarHidesRows()
{
    ImageFilterBar *bar = m_window->imageFilterBar();
    ImageListWidget *list = m_window->imageListWidget();
    // The file name is the part of the row text before the first space, as a status marker may
    // follow it.
    const auto visible = [list] {
        QStringList names;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            if (!list->isRowHidden(row))
                names.append(list->model()->index(row, 0).data().toString().section(' ', 0, 0));
        }
        return names;
    };
    bar->textField()->setFocus();
    // A capital C finds c.png, so case is ignored.
    QTest::keyClicks(bar->textField(), "C");
    QCOMPARE(visible(), QStringList {"c.png"});
    bar->textField()->clear();
    QComboBox *label = bar->labelChooser();
    // Its items follow the label list each time it opens.
    label->showPopup();
    label->hidePopup();
    // Each image but b.png holds a car.
    label->setCurrentIndex(label->findText("Lacks car"));
    QCOMPARE(visible(), QStringList {"b.png"});
    label->setCurrentIndex(0);
    QComboBox *status = bar->statusChooser();
    status->setCurrentIndex(status->findText("verified"));
    // e.png came verified; an earlier test may have verified others.
    QStringList verified;
    // The expected names are taken from the records, so the test holds whether it runs alone or
    // after the review keys test.
    for (const ImageAnnotations &record : m_window->imageRecords()) {
        if (record.review == ReviewStatus::Verified)
            verified.append(QFileInfo(record.imagePath).fileName());
    }
    QVERIFY(verified.contains("e.png") && !verified.contains("d.png"));
    QCOMPARE(visible(), verified);
    status->setCurrentIndex(0);
    bar->problemsBox()->setChecked(true);
    // The same two images the statistics list as problems; the wait allows the rows to change some
    // time after the click.
    QTRY_COMPARE(visible(), (QStringList {"b.png", "c.png"}));
    QTest::keyClick(m_window->imageCanvas(), Qt::Key_D);
    QCOMPARE(m_window->shownIndex(), 1);
    QTest::keyClick(m_window->imageCanvas(), Qt::Key_D);
    QCOMPARE(m_window->shownIndex(), 2);
    QTest::keyClick(m_window->imageCanvas(), Qt::Key_A);
    QCOMPARE(m_window->shownIndex(), 1);
    bar->problemsBox()->setChecked(false);
    QCOMPARE(visible().size(), 5);
}

QTEST_MAIN(TestStatsWindow)
#include "tst_statswindow.moc"
