/*
 * Drives a live ImageCanvas with synthetic mouse and key events and checks the shapes, selection,
 * drag mode, view offset, cursors and signals that come out. Tests that use a spy object set the
 * canvas up first and build the spy just before the gesture, so its counts cover the gesture
 * alone. Rows come from the matching data functions, and each row runs on a fresh canvas made by
 * init() and destroyed by cleanup(). Positions are widget pixels on the way in and image pixels in
 * the stored shapes; the two agree until a test loads an image of another size.
 */
#include "canvas/imagecanvas.h"
#include "model/shapekinds.h"
#include "support/canvasspies.h"
#include "support/dialogdriver.h"
#include "support/testdata.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

// Columns such as addColumn<BoxAnnotation> travel through QVariant, which needs a metatype for the
// element. A QList of a declared type then works as a column without a declaration of its own.
Q_DECLARE_METATYPE(BoxAnnotation)
Q_DECLARE_METATYPE(ShapeType)

namespace {

using Points = QList<QPointF>;

// Shapes made here carry the label "object", which tests replace when a label matters. The angle
// comes before the visible flag here, while TestData::shape takes them the other way round, so
// keep the swap when editing the call.
BoxAnnotation makeShape(ShapeType type, const Points &points, double angle = 0, bool visible = true)
{
    return TestData::shape(type, points, QStringLiteral("object"), visible, angle);
}

// A box is stored as two opposite corners, here given as left, top, right, bottom. The helper does
// not sort them, so pass the smaller values first when the result is to be compared with a
// finished box.
BoxAnnotation makeBox(double x1, double y1, double x2, double y2)
{
    return makeShape(ShapeType::BBox, {QPointF(x1, y1), QPointF(x2, y2)});
}

// The second point of an ellipse is its pair of radii and not a position. Code that moves an
// ellipse must therefore shift only the first point.
BoxAnnotation makeEllipse(QPointF centre, QPointF radii, double angle = 0)
{
    return makeShape(ShapeType::Ellipse, {centre, radii}, angle);
}

// Adds the same offset to each point, which suits boxes, polygons and lines. It would corrupt an
// ellipse, because the radii would grow by the offset too; the ellipse expectations are written
// out by hand for that reason.
Points shifted(const Points &points, QPointF delta)
{
    Points out;
    for (const QPointF &p : points)
        out.append(p + delta);
    return out;
}

// Compares point by point in order, so the same corners listed from another start do not match.
// The 1e-9 slack per coordinate absorbs the rounding left by scaling and trigonometry.
bool samePoints(const Points &a, const Points &b)
{
    // Checked first because the loop indexes both lists with the size of a.
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (std::abs(a[i].x() - b[i].x()) > 1e-9 || std::abs(a[i].y() - b[i].y()) > 1e-9)
            return false;
    }
    return true;
}

// One press, a single move straight to the end point and a release there. Tests that look at the
// state in the middle of a drag send the three steps themselves.
void drag(QWidget *w, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mousePress(w, button, Qt::NoModifier, from);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, button, Qt::NoModifier, to);
}

// A move with no button held, as mouse tracking delivers it.
void hover(QWidget *w, QPoint pos)
{
    // Sent straight to the widget with an empty button state, so the handler sees plain tracking
    // and not a drag. sendEvent is synchronous, which lets callers read the hover position or
    // cursor on the next line.
    QMouseEvent event(QEvent::MouseMove, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::NoButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Whether the canvas accepted the key (false: passed on to the parent).
bool pressKey(QWidget *w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A QKeyEvent starts out accepted and the default QWidget handler ignores it. The flag read
    // after sendEvent therefore tells whether the canvas used the key; the canvas is created
    // without a parent, so no other widget can alter the answer.
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(w, &event);
    return event.isAccepted();
}

// The coordinate report that ends a drag. Tests expect something else while a shape is being drawn
// or resized and exactly these four values after the release.
const QList<int> kCleared {-1, -1, -1, -1};

} // namespace

// Qt Test calls the private slots through the meta-object and wraps each data row in init() and
// cleanup(). No row can thus depend on shapes, tools or view settings left by an earlier one.
class TestCanvasTools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // A slot ending in _data is not a test itself: it fills the table for the slot of the same
    // name without the suffix. Renaming one of a pair without the other breaks the link, and
    // QFETCH then finds no data.
    void dragCreate_data();
    void dragCreate();
    void lineMinimumLength_data();
    void lineMinimumLength();
    void escapeDuringDrag_data();
    void escapeDuringDrag();
    void polygonPoints_data();
    void polygonPoints();
    void rubberBandFollowsMouse();
    void cuboidEighthClick_data();
    void cuboidEighthClick();
    void keypointTool();
    void pointsClampedToImage();
    void deselectFirst();
    void hitTest_data();
    void hitTest();
    void gestureRules_data();
    void gestureRules();
    void labelViewState_data();
    void labelViewState();
    void hiddenNotDrawn();
    void lockFromMenu();
    void moveAllLeavesLocked();
    void moveDrag_data();
    void moveDrag();
    void resizeBoxHandle_data();
    void resizeBoxHandle();
    void resizePointHandle_data();
    void resizePointHandle();
    void resizeEllipseHandle_data();
    void resizeEllipseHandle();
    void rotate_data();
    void rotate();
    void nudgeKeys_data();
    void nudgeKeys();
    void escapeAndDelete_data();
    void escapeAndDelete();
    void moveAll();
    void labelMenu_data();
    void labelMenu();
    void panning_data();
    void panning();
    void panWhilePlacingPoints();
    void secondButtonDuringDragIgnored();
    void cursors_data();
    void cursors();

private:
    // Kept out of the slots section so that Qt Test does not run it as a test.
    void useImage(const QSize &size);

    // Owned by the fixture through init() and cleanup(), so tests must not delete it or keep
    // references into it past their end.
    ImageCanvas *m_canvas = nullptr;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCanvasTools::initTestCase()
{
    // From here on QStandardPaths returns test locations, so code that asks it for a settings or
    // data folder stays away from the user's own. It runs once, before the first canvas exists.
    QStandardPaths::setTestModeEnabled(true);
}

// Brings the canvas to a known state: 640 x 480, exposed on screen and showing an image of the
// same size. The closing comparisons guard the assumption that most expected values rest on,
// namely scale 1 and offset (0, 0).
void TestCanvasTools::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_canvas = new ImageCanvas;
    m_canvas->resize(640, 480);
    m_canvas->show();
    // Showing a window is asynchronous. Waiting for exposure makes sure it is on screen before
    // events are sent and pixels grabbed.
    QVERIFY(QTest::qWaitForWindowExposed(m_canvas));
    useImage(QSize(640, 480));
    // Image and widget coordinates coincide unless a test picks another image size.
    QCOMPARE(m_canvas->scale(), 1.0);
    QCOMPARE(m_canvas->offset(), QPointF(0, 0));
}

void TestCanvasTools::cleanup()
{
    // Deleting the canvas here and clearing the pointer leaves init() free to create the next one
    // without leaking or reusing the old.
    delete m_canvas;
    m_canvas = nullptr;
    m_dir.reset();
}

// Replaces the image and with it the scale and offset. In the 640 x 480 widget a 64 x 48 image is
// shown at scale 10, a 320 x 240 one at scale 2, and a 640 x 240 one at scale 1 with bands above
// and below.
void TestCanvasTools::useImage(const QSize &size)
{
    QPixmap pixmap(size);
    // A new QPixmap has undefined content, so the fill gives the grabbed pictures a background
    // that can be compared.
    pixmap.fill(Qt::darkGray);
    m_canvas->setImage(pixmap);
}

// The kept column tells whether the finished shape survives the minimum size; rows with false
// leave the point list empty because it is not looked at.
void TestCanvasTools::dragCreate_data()
{
    QTest::addColumn<ShapeType>("tool");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<Points>("points");

    QTest::newRow("box") << ShapeType::BBox << QPoint(10, 10) << QPoint(60, 40) << true
                         << Points {{10, 10}, {60, 40}};
    // The same box as the row before, drawn backwards. The stored corners are sorted, so the press
    // point (60, 40) ends up as the second corner.
    QTest::newRow("box dragged up-left") << ShapeType::BBox << QPoint(60, 40) << QPoint(10, 10)
                                         << true << Points {{10, 10}, {60, 40}};
    QTest::newRow("box 3 px wide")
        << ShapeType::BBox << QPoint(10, 10) << QPoint(13, 40) << false << Points {};
    // The image is 640 wide and its last pixel column is 639, so a release at x 700 is held to
    // 639.
    QTest::newRow("box past the right edge")
        << ShapeType::BBox << QPoint(600, 10) << QPoint(700, 40) << true
        << Points {{600, 10}, {639, 40}};
    QTest::newRow("rotated box 2 x 100")
        << ShapeType::RotatedBox << QPoint(10, 10) << QPoint(12, 110) << false << Points {};
    // A flat rotated box is kept although one of 2 x 100 is dropped, so here the width decides and
    // not the height. With height 0 the third and fourth corners fall on the second and first.
    QTest::newRow("rotated box 100 x 0")
        << ShapeType::RotatedBox << QPoint(10, 50) << QPoint(110, 50) << true
        << Points {{10, 50}, {110, 50}, {110, 50}, {10, 50}};
    // Corners run clockwise on screen from the top left: top left, top right, bottom right, bottom
    // left.
    QTest::newRow("rotated box 100 x 40")
        << ShapeType::RotatedBox << QPoint(10, 10) << QPoint(110, 50) << true
        << Points {{10, 10}, {110, 10}, {110, 50}, {10, 50}};
    // The full extent of 3 px is what counts, not the radius of 1.5.
    QTest::newRow("ellipse 3 x 100")
        << ShapeType::Ellipse << QPoint(10, 10) << QPoint(13, 110) << false << Points {};
    // The drag spans the bounding rectangle. The centre is ((10 + 110) / 2, (10 + 50) / 2) = (60,
    // 30), and the radii are half of 100 and 40, so (50, 20).
    QTest::newRow("ellipse 100 x 40") << ShapeType::Ellipse << QPoint(10, 10) << QPoint(110, 50)
                                      << true << Points {{60, 30}, {50, 20}};
}

void TestCanvasTools::dragCreate()
{
    QFETCH(ShapeType, tool);
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(bool, kept);
    QFETCH(Points, points);
    m_canvas->setCurrentShape(tool);
    m_canvas->setCurrentLabel(QStringLiteral("car"));
    // Built after the tool and label are set, so the counts below belong to the gesture alone.
    CanvasSpies spies(m_canvas);

    QTest::mousePress(m_canvas, Qt::LeftButton, Qt::NoModifier, from);
    // The announcement of a coming change is made at the press, before it is known whether the
    // shape will be kept. A dropped shape has therefore sent it as well.
    QCOMPARE(spies.about.count(), 1);
    QCOMPARE(m_canvas->dragMode(), DragMode::Create);
    QTest::mouseMove(m_canvas, to);
    QVERIFY(!spies.lastCoords().isEmpty());
    QVERIFY(spies.lastCoords() != kCleared);
    QTest::mouseRelease(m_canvas, Qt::LeftButton, Qt::NoModifier, to);

    QCOMPARE(m_canvas->dragMode(), DragMode::None);
    QCOMPARE(spies.lastCoords(), kCleared);
    if (!kept) {
        QVERIFY(m_canvas->boxes().isEmpty());
        // Dropping the shape still reports a cleared selection, but no finished change.
        QCOMPARE(spies.selections(), QList<int> {-1});
        QCOMPARE(spies.changed.count(), 0);
        return;
    }
    QCOMPARE(m_canvas->boxes().size(), 1);
    const BoxAnnotation &made = m_canvas->boxes().first();
    QCOMPARE(made.type, tool);
    QCOMPARE(made.label, QStringLiteral("car"));
    // QTest::toString hands over a new[] array.
    const std::unique_ptr<char[]> described(QTest::toString(made.points));
    // Uses the tolerant comparison, and the message prints the real points when it fails, which a
    // bare QVERIFY would not show.
    QVERIFY2(samePoints(made.points, points), described.get());
    QCOMPARE(spies.selections(), QList<int> {0});
    QCOMPARE(spies.changed.count(), 1);
    QCOMPARE(m_canvas->selectedIndex(), 0);
}

void TestCanvasTools::lineMinimumLength_data()
{
    QTest::addColumn<int>("endX");
    // The press is at widget x 100, so 129 gives (129 - 100) / 10 = 2.9 image pixels and 130 gives
    // 3.0. The limit for a line is inclusive, whereas a box only 3 px wide is dropped.
    QTest::addColumn<bool>("kept");
    // At 10 widget pixels per image pixel one widget pixel is a tenth of an image pixel.
    QTest::newRow("2.9 image px") << 129 << false;
    QTest::newRow("3.0 image px") << 130 << true;
}

void TestCanvasTools::lineMinimumLength()
{
    QFETCH(int, endX);
    QFETCH(bool, kept);
    // Scale 10 makes lengths between whole image pixels reachable with whole widget pixels, and
    // shows that the limit is measured in the image and not on the screen.
    useImage(QSize(64, 48));
    QCOMPARE(m_canvas->scale(), 10.0);
    m_canvas->setCurrentShape(ShapeType::Line);
    CanvasSpies spies(m_canvas);

    QTest::mousePress(m_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    // Lines use a drag mode of their own, separate from the Create mode of boxes, rotated boxes
    // and ellipses.
    QCOMPARE(m_canvas->dragMode(), DragMode::CreateLine);
    QTest::mouseMove(m_canvas, QPoint(endX, 100));
    QTest::mouseRelease(m_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(endX, 100));

    QCOMPARE(m_canvas->boxes().size(), kept ? 1 : 0);
    QCOMPARE(spies.changed.count(), kept ? 1 : 0);
    // As with the other dragged shapes, a line that is too short ends with -1 reported and no
    // change.
    QCOMPARE(spies.selections(), QList<int> {kept ? 0 : -1});
    if (kept) {
        const Points expected {{10, 10}, {endX / 10.0, 10}};
        QVERIFY(samePoints(m_canvas->boxes().first().points, expected));
    }
}

void TestCanvasTools::escapeDuringDrag_data()
{
    QTest::addColumn<ShapeType>("tool");
    QTest::addColumn<QSize>("image");
    // The first point is the press and the others are moves made before Escape. An empty points
    // column means that no shape may be left at the end.
    QTest::addColumn<QList<QPoint>>("path");
    QTest::addColumn<Points>("points");

    QTest::newRow("box kept") << ShapeType::BBox << QSize(640, 480)
                              << QList<QPoint> {{10, 10}, {60, 40}} << Points {{10, 10}, {60, 40}};
    // With no move at all the box has no extent when Escape arrives, so the release drops it.
    QTest::newRow("box not moved")
        << ShapeType::BBox << QSize(640, 480) << QList<QPoint> {{300, 200}} << Points {};
    QTest::newRow("box 3 px wide")
        << ShapeType::BBox << QSize(640, 480) << QList<QPoint> {{10, 10}, {13, 40}} << Points {};
    // Ten widget pixels per image pixel: the corners are dragged to fractions of a pixel.
    QTest::newRow("box with fractional corners")
        << ShapeType::BBox << QSize(64, 48) << QList<QPoint> {{105, 105}, {407, 306}}
        << Points {{10, 10}, {40, 30}};
    // The line is 2 px long, under the 3 px that lineMinimumLength() shows to be enough.
    QTest::newRow("line too short")
        << ShapeType::Line << QSize(640, 480) << QList<QPoint> {{10, 10}, {12, 10}} << Points {};
}

// Escape during a drag takes the selection away; the release then finishes the shape as
// any release does: normalised, or dropped below the minimum size.
void TestCanvasTools::escapeDuringDrag()
{
    QFETCH(ShapeType, tool);
    QFETCH(QSize, image);
    QFETCH(QList<QPoint>, path);
    QFETCH(Points, points);
    // In the 64 x 48 row the path (105, 105) to (407, 306) is image (10.5, 10.5) to (40.7, 30.6).
    // The finished box is (10, 10) to (40, 30), so the fractions are cut off and not rounded.
    useImage(image);
    m_canvas->setCurrentShape(tool);
    CanvasSpies spies(m_canvas);
    QTest::mousePress(m_canvas, Qt::LeftButton, Qt::NoModifier, path.first());
    // Skips the press point; for a path of one point mid(1) is empty and no move is sent.
    for (const QPoint &p : path.mid(1))
        QTest::mouseMove(m_canvas, p);
    QVERIFY(pressKey(m_canvas, Qt::Key_Escape));
    QCOMPARE(spies.selections(), QList<int> {-1});
    // After Escape the mouse goes on to (200, 200) and is released there. The kept box must still
    // end at (60, 40), so these events may finish the shape but no longer stretch it.
    QTest::mouseMove(m_canvas, QPoint(200, 200));
    QTest::mouseRelease(m_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));

    QCOMPARE(m_canvas->dragMode(), DragMode::None);
    QCOMPARE(m_canvas->selectedIndex(), -1);
    // Still the single -1 from Escape: neither finishing nor dropping the shape at the release may
    // report the selection again.
    QCOMPARE(spies.selections(), QList<int> {-1});
    QCOMPARE(spies.lastCoords(), kCleared);
    if (points.isEmpty()) {
        QVERIFY(m_canvas->boxes().isEmpty());
        QCOMPARE(spies.changed.count(), 0);
        return;
    }
    QCOMPARE(m_canvas->boxes().size(), 1);
    // QTest::toString hands over a new[] array.
    const std::unique_ptr<char[]> described(QTest::toString(m_canvas->boxes().first().points));
    QVERIFY2(samePoints(m_canvas->boxes().first().points, points), described.get());
    // The shape counts as a finished change although it ends up unselected.
    QCOMPARE(spies.changed.count(), 1);
}

// The shapes column doubles as the expected number of change signals, and wipLeft is the number of
// placed points that must still be pending after the finishing action.
void TestCanvasTools::polygonPoints_data()
{
    QTest::addColumn<QList<QPoint>>("clicks");
    QTest::addColumn<QString>("finish");
    QTest::addColumn<int>("shapes");
    QTest::addColumn<int>("wipLeft");

    const QList<QPoint> three {{10, 10}, {100, 10}, {100, 100}};
    const QList<QPoint> two {{10, 10}, {100, 10}};
    QTest::newRow("three clicks, Return") << three << "return" << 1 << 0;
    QTest::newRow("three clicks, Enter") << three << "enter" << 1 << 0;
    // The double-click lands on the third point and must close the polygon without adding a
    // fourth.
    QTest::newRow("three clicks, the last a double-click") << three << "double" << 1 << 0;
    // Two points do not make a polygon. Return is accepted but leaves both points in place, so the
    // user can go on and add the third.
    QTest::newRow("two clicks, Return") << two << "return" << 0 << 2;
    QTest::newRow("two clicks, the last a double-click") << two << "double" << 0 << 2;
    // Escape is the way out of an unfinished polygon: it discards the points and leaves no change
    // behind.
    QTest::newRow("two clicks, Escape") << two << "escape" << 0 << 0;
}

void TestCanvasTools::polygonPoints()
{
    QFETCH(QList<QPoint>, clicks);
    QFETCH(QString, finish);
    QFETCH(int, shapes);
    QFETCH(int, wipLeft);
    m_canvas->setCurrentShape(ShapeType::Polygon);
    CanvasSpies spies(m_canvas);

    // Each click adds one point at its position, and the mode stays PlacePoints between clicks,
    // with no button held.
    for (const QPoint &p : clicks)
        QTest::mouseClick(m_canvas, Qt::LeftButton, Qt::NoModifier, p);
    QCOMPARE(m_canvas->wipPoints().size(), clicks.size());
    QCOMPARE(m_canvas->dragMode(), DragMode::PlacePoints);
    if (finish == "double") {
        // The second press of a double-click arrives only as the double-click event.
        QTest::mouseDClick(m_canvas, Qt::LeftButton, Qt::NoModifier, clicks.last());
        QTest::mouseRelease(m_canvas, Qt::LeftButton, Qt::NoModifier, clicks.last());
    } else {
        // Any finish value other than "return" or "enter" falls through to Escape, so a new row
        // with another word would test Escape without notice.
        const int key = finish == "return" ? Qt::Key_Return
            : finish == "enter"            ? Qt::Key_Enter
                                           : Qt::Key_Escape;
        QVERIFY(pressKey(m_canvas, key));
    }

    // One announcement per placed point; finishing, cancelling or a refused finish adds none.
    QCOMPARE(spies.about.count(), clicks.size());
    QCOMPARE(m_canvas->boxes().size(), shapes);
    QCOMPARE(m_canvas->wipPoints().size(), wipLeft);
    QCOMPARE(spies.changed.count(), shapes);
    // The pending points decide the mode: two left over keep PlacePoints, and an empty list
    // returns to None.
    QCOMPARE(m_canvas->dragMode(), wipLeft ? DragMode::PlacePoints : DragMode::None);
    if (shapes) {
        const BoxAnnotation &polygon = m_canvas->boxes().first();
        QCOMPARE(polygon.type, ShapeType::Polygon);
        QCOMPARE(polygon.points, Points({{10, 10}, {100, 10}, {100, 100}}));
        QCOMPARE(spies.selections(), QList<int> {0});
    }
}

// At scale 2 the hover position keeps its fraction: widget (101, 60) becomes image (50.5, 30).
// Moving the mouse with one point placed updates only that position and leaves the placed point at
// (10, 10).
void TestCanvasTools::rubberBandFollowsMouse()
{
    useImage(QSize(320, 240));
    QCOMPARE(m_canvas->scale(), 2.0);
    m_canvas->setCurrentShape(ShapeType::Polygon);
    QTest::mouseClick(m_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    hover(m_canvas, QPoint(101, 60));
    QCOMPARE(m_canvas->hoverPos(), QPointF(50.5, 30));
    hover(m_canvas, QPoint(300, 200));
    QCOMPARE(m_canvas->hoverPos(), QPointF(150, 100));
    QCOMPARE(m_canvas->wipPoints(), Points {QPointF(10, 10)});
}

void TestCanvasTools::cuboidEighthClick_data()
{
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("single click") << false;
    // Clicking the same corner twice quickly still counts as two clicks.
    QTest::newRow("second press of a double-click") << true;
}

void TestCanvasTools::cuboidEighthClick()
{
    QFETCH(bool, doubleClick);
    m_canvas->setCurrentShape(ShapeType::Cuboid);
    CanvasSpies spies(m_canvas);
    Points expected;
    // Places seven corners along a slope. The last one is (20 + 30 * 6, 40 + 10 * 6) = (200, 100),
    // the same spot that the double-click row presses again for the eighth.
    for (int i = 0; i < 7; ++i) {
        const QPoint p
            = doubleClick && i == 6 ? QPoint(200, 100) : QPoint(20 + 30 * i, 40 + 10 * i);
        expected.append(p);
        QTest::mouseClick(m_canvas, Qt::LeftButton, Qt::NoModifier, p);
    }
    // Return does not close a cuboid early as it closes a polygon. The key is accepted, yet the
    // seven points stay pending and nothing is reported.
    QVERIFY(pressKey(m_canvas, Qt::Key_Return));
    QCOMPARE(m_canvas->wipPoints().size(), 7);
    QVERIFY(m_canvas->boxes().isEmpty());
    QCOMPARE(spies.changed.count(), 0);

    const QPoint last = doubleClick ? QPoint(200, 100) : QPoint(300, 300);
    if (doubleClick) {
        // A polygon ends on a double-click, but for a cuboid the second press is a corner like any
        // other. Treating the two tools alike would lose the eighth point.
        QTest::mouseDClick(m_canvas, Qt::LeftButton, Qt::NoModifier, last);
        QTest::mouseRelease(m_canvas, Qt::LeftButton, Qt::NoModifier, last);
    } else {
        QTest::mouseClick(m_canvas, Qt::LeftButton, Qt::NoModifier, last);
    }
    expected.append(last);
    QCOMPARE(m_canvas->boxes().size(), 1);
    QCOMPARE(m_canvas->boxes().first().type, ShapeType::Cuboid);
    QCOMPARE(m_canvas->boxes().first().points, expected);
    QVERIFY(m_canvas->wipPoints().isEmpty());
    QCOMPARE(m_canvas->dragMode(), DragMode::None);
    // One announcement per corner, the double-click press included, but a single change once the
    // eighth corner completes the shape.
    QCOMPARE(spies.about.count(), 8);
    QCOMPARE(spies.changed.count(), 1);
    QCOMPARE(spies.selections(), QList<int> {0});
}

// Follows one canvas through placing, placing again, grabbing and dragging keypoints. The signal
// counts add up over the whole test, so inserting a step shifts the later numbers.
void TestCanvasTools::keypointTool()
{
    m_canvas->setCurrentShape(ShapeType::KeyPoint);
    CanvasSpies spies(m_canvas);

    QTest::mousePress(m_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    // Complete at the press, before any release.
    QCOMPARE(m_canvas->boxes().size(), 1);
    QCOMPARE(m_canvas->boxes().first().type, ShapeType::KeyPoint);
    QCOMPARE(m_canvas->boxes().first().points, Points {QPointF(100, 100)});
    QCOMPARE(spies.changed.count(), 1);
    QCOMPARE(spies.selections(), QList<int> {0});
    QCOMPARE(m_canvas->dragMode(), DragMode::None);
    QTest::mouseRelease(m_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));

    // With the keypoint selected a click elsewhere clears the selection and places the next.
    QTest::mouseClick(m_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    QCOMPARE(m_canvas->boxes().size(), 2);
    // 0 is the first keypoint, -1 the clearing at the second press, and 1 the new keypoint.
    QCOMPARE(spies.selections(), QList<int>({0, -1, 1}));
    QCOMPARE(spies.changed.count(), 2);

    // A click on a keypoint grabs it instead of placing another on top of it.
    QTest::mouseClick(m_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(302, 301));
    QCOMPARE(m_canvas->boxes().size(), 2);

    // A press on the selected keypoint drags it.
    drag(m_canvas, QPoint(303, 302), QPoint(323, 312));
    QCOMPARE(m_canvas->boxes().size(), 2);
    // The keypoint moves by the length of the drag, (20, 10), and does not jump to the mouse. It
    // ends at (320, 310) although the release is at (323, 312).
    QCOMPARE(m_canvas->boxes().at(1).points, Points {QPointF(320, 310)});
    // Two changes came from placing, one from the click on the selected keypoint, and one from the
    // drag. A plain click on a selected shape counts as a change, as moveDrag() also shows.
    QCOMPARE(spies.changed.count(), 4);
}

// Positions in the bands are pulled to the nearest image row, whatever the tool: keypoint, polygon
// point or line end.
void TestCanvasTools::pointsClampedToImage()
{
    // A 640 x 240 image is centred with a 120 px band above and below it.
    useImage(QSize(640, 240));
    QCOMPARE(m_canvas->offset(), QPointF(0, 120));
    m_canvas->setCurrentShape(ShapeType::KeyPoint);
    // Widget y 20 is image y 20 - 120 = -100, which is held to 0; x 50 is inside and stays.
    QTest::mouseClick(m_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(50, 20));
    QCOMPARE(m_canvas->boxes().last().points, Points {QPointF(50, 0)});

    m_canvas->setCurrentShape(ShapeType::Polygon);
    // Widget y 470 is image y 350, held to 239, the last row of an image 240 high.
    QTest::mouseClick(m_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(10, 470));
    QCOMPARE(m_canvas->wipPoints(), Points {QPointF(10, 239)});

    // Switching to the line tool while a polygon point is pending must still let the next press
    // start a line. The drag runs from image y 80 to y -115, which becomes 0.
    m_canvas->setCurrentShape(ShapeType::Line);
    drag(m_canvas, QPoint(100, 200), QPoint(100, 5));
    QCOMPARE(m_canvas->boxes().last().points, Points({{100, 80}, {100, 0}}));
}

// No tool is chosen, so this runs with the one a new canvas starts with. The first click only
// selects, and the spies are made after it so that its selection signal is not counted.
void TestCanvasTools::deselectFirst()
{
    m_canvas->setBoxes({makeBox(10, 10, 60, 40)});
    QTest::mouseClick(m_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(30, 20));
    QCOMPARE(m_canvas->selectedIndex(), 0);
    CanvasSpies spies(m_canvas);

    // The press that clears the selection also starts the next box.
    drag(m_canvas, QPoint(200, 200), QPoint(300, 300));
    QCOMPARE(m_canvas->boxes().size(), 2);
    QCOMPARE(m_canvas->boxes().at(1).points, Points({{200, 200}, {300, 300}}));
    // The press reports -1 and the finished shape reports its own index, in that order, while the
    // whole gesture is announced just once.
    QCOMPARE(spies.selections(), QList<int>({-1, 1}));
    QCOMPARE(spies.about.count(), 1);
    QCOMPARE(spies.changed.count(), 1);
}

// The expected column is an index into shapes, or -1 for a miss. Rows that lie near a limit come
// in pairs, one just inside and one just outside, so a changed tolerance shows up at once.
void TestCanvasTools::hitTest_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QList<BoxAnnotation>>("shapes");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("expected");

    const QSize plain(640, 480);
    // The small box comes second in the list, so a test that simply took the first match would
    // fail on (120, 120).
    const QList<BoxAnnotation> nested {makeBox(0, 0, 400, 400), makeBox(100, 100, 150, 150)};
    QTest::newRow("inside the small box") << plain << nested << QPoint(120, 120) << 1;
    QTest::newRow("inside only the large box") << plain << nested << QPoint(300, 300) << 0;
    // With equal areas the earlier shape wins, so the comparison has to be strict.
    QTest::newRow("equal areas") << plain
                                 << QList<BoxAnnotation> {makeBox(50, 50, 90, 90),
                                        makeBox(50, 50, 90, 90)}
                                 << QPoint(70, 70) << 0;
    // y 150 is the bottom edge of the small box itself, and edges count as inside.
    QTest::newRow("on the bottom edge") << plain << nested << QPoint(120, 150) << 1;
    QTest::newRow("outside every shape") << plain << nested << QPoint(500, 300) << -1;

    // The box is only 30 px wide, while the strip above it reaches further. That way the strip can
    // be told apart from the box in both directions.
    const QList<BoxAnnotation> narrow {makeBox(100, 100, 130, 150)};
    QTest::newRow("tag strip") << plain << narrow << QPoint(150, 90) << 0;
    // The strip is 18 px high: y 82 is 100 - 18 and still hits, y 81 misses.
    QTest::newRow("tag strip top edge") << plain << narrow << QPoint(100, 82) << 0;
    QTest::newRow("above the tag strip") << plain << narrow << QPoint(120, 81) << -1;
    // The strip starts at x 100 and is 60 px wide here, so x 161 is just past its end at 160.
    QTest::newRow("past the 60 px strip") << plain << narrow << QPoint(161, 90) << -1;

    const QList<BoxAnnotation> visibleKey {
        makeBox(0, 0, 400, 400), makeShape(ShapeType::KeyPoint, {QPointF(200, 200)})};
    // The offset (5, 4) is sqrt(41), about 6.4 px, and hits the keypoint. In the next row (6, 4)
    // is about 7.2 px, so the large box underneath is found.
    QTest::newRow("visible keypoint at 6.4 px") << plain << visibleKey << QPoint(205, 204) << 1;
    QTest::newRow("visible keypoint at 7.2 px") << plain << visibleKey << QPoint(206, 204) << 0;
    const QList<BoxAnnotation> occludedKey {
        makeBox(0, 0, 400, 400), makeShape(ShapeType::KeyPoint, {QPointF(200, 200)}, 0, false)};
    // A keypoint with its visible flag off has a shorter reach: the offset (3, 4) is exactly 5 px
    // and hits, while (4, 4) is about 5.7 px and falls through to the box.
    QTest::newRow("occluded keypoint at 5 px") << plain << occludedKey << QPoint(203, 204) << 1;
    QTest::newRow("occluded keypoint at 5.7 px") << plain << occludedKey << QPoint(204, 204) << 0;
    // Tolerances are widget pixels: at scale 10 a 7 px reach is 0.7 image pixels.
    QTest::newRow("keypoint reach at scale 10")
        << QSize(64, 48) << QList<BoxAnnotation> {makeShape(ShapeType::KeyPoint, {QPointF(10, 10)})}
        << QPoint(105, 104) << 0;

    const QList<BoxAnnotation> ellipse {makeEllipse({200, 200}, {100, 20})};
    QTest::newRow("ellipse body") << plain << ellipse << QPoint(290, 200) << 0;
    // The point is inside the bounding rectangle but outside the curve: (90 / 100)² + (15 / 20)² =
    // 0.81 + 0.56, which is more than 1.
    QTest::newRow("ellipse bounding corner") << plain << ellipse << QPoint(290, 215) << -1;
    // The ellipse begins at y 180, so y 170 can only hit through the strip above it.
    QTest::newRow("ellipse tag strip") << plain << ellipse << QPoint(200, 170) << 0;
    // Turned by 90 degrees, the long axis is vertical. (200, 290) is then 90 px along a radius of
    // 100, and (290, 200) is 90 px across a radius of 20.
    const QList<BoxAnnotation> turned {makeEllipse({200, 200}, {100, 20}, 90)};
    QTest::newRow("turned ellipse along its long axis") << plain << turned << QPoint(200, 290) << 0;
    QTest::newRow("turned ellipse off its short axis") << plain << turned << QPoint(290, 200) << -1;
    // This pair and the next put the smaller shape second and swap the kinds, so areas must be
    // comparable between boxes and ellipses.
    QTest::newRow("ellipse smaller than a box")
        << plain
        << QList<BoxAnnotation> {makeBox(0, 0, 400, 400), makeEllipse({200, 200}, {100, 20})}
        << QPoint(290, 200) << 1;
    QTest::newRow("box smaller than an ellipse")
        << plain
        << QList<BoxAnnotation> {makeEllipse({200, 200}, {100, 20}), makeBox(190, 195, 210, 205)}
        << QPoint(200, 200) << 1;
}

void TestCanvasTools::hitTest()
{
    QFETCH(QSize, image);
    QFETCH(QList<BoxAnnotation>, shapes);
    QFETCH(QPoint, pos);
    QFETCH(int, expected);
    useImage(image);
    m_canvas->setBoxes(shapes);
    // Asks the canvas directly first; the click below then has to come to the same answer by way
    // of the mouse handlers.
    QCOMPARE(m_canvas->hitTestBox(pos), expected);

    // The same decides what a click selects; a click on empty area draws nothing lasting.
    QTest::mouseClick(m_canvas, Qt::LeftButton, Qt::NoModifier, pos);
    QCOMPARE(m_canvas->selectedIndex(), expected);
    // On empty area the press starts a shape with no extent, which the release drops, so the count
    // stays the same.
    QCOMPARE(m_canvas->boxes().size(), shapes.size());
}

// Each row states the complete list of shapes and the selection after its gestures, so side
// effects on other shapes are caught too.
void TestCanvasTools::gestureRules_data()
{
    QTest::addColumn<ShapeType>("tool");
    QTest::addColumn<QList<BoxAnnotation>>("shapes");
    QTest::addColumn<int>("preselected");
    // Each line is a press at p1 and a release at p2, with a move between them when they
    // differ: a click when they are the same.
    QTest::addColumn<QList<QLine>>("gestures");
    QTest::addColumn<QList<BoxAnnotation>>("after");
    QTest::addColumn<int>("selected");

    const BoxAnnotation box = makeBox(100, 100, 300, 300);
    const QList<BoxAnnotation> one {box};
    const auto key = [](double x, double y) {
        return makeShape(ShapeType::KeyPoint, {{x, y}});
    };
    const auto click = [](int x, int y) {
        return QLine(x, y, x, y);
    };
    // Only a click selects. A drag that begins on an unselected box draws, which makes it possible
    // to put one shape inside another.
    QTest::newRow("a drag inside an unselected box draws a second box")
        << ShapeType::BBox << one << -1 << QList<QLine> {{150, 150, 200, 220}}
        << QList<BoxAnnotation> {box, makeBox(150, 150, 200, 220)} << 1;
    // The drag is (20, 10) long and the box is already selected, so both corners shift by that
    // much.
    QTest::newRow("a drag on the selected box moves it")
        << ShapeType::BBox << one << 0 << QList<QLine> {{150, 150, 170, 160}}
        << QList<BoxAnnotation> {makeBox(120, 110, 320, 310)} << 0;
    QTest::newRow("a line drag inside an unselected box draws a line")
        << ShapeType::Line << one << -1 << QList<QLine> {{150, 150, 200, 150}}
        << QList<BoxAnnotation> {box, makeShape(ShapeType::Line, {{150, 150}, {200, 150}})} << 1;
    QTest::newRow("a click selects")
        << ShapeType::BBox << one << -1 << QList<QLine> {click(150, 150)} << one << 0;
    const QList<BoxAnnotation> nested {box, makeBox(140, 140, 160, 160)};
    // The outer box is selected beforehand, yet a press and release without a move hands the
    // selection to the smaller box inside it.
    QTest::newRow("a click selects the smallest shape under the mouse")
        << ShapeType::BBox << nested << 0 << QList<QLine> {click(150, 150)} << nested << 1;
    QTest::newRow("a click off every shape clears the selection")
        << ShapeType::BBox << one << 0 << QList<QLine> {click(500, 400)} << one << -1;
    QTest::newRow("three drags give three boxes")
        << ShapeType::BBox << QList<BoxAnnotation> {} << -1
        << QList<QLine> {{10, 10, 50, 50}, {100, 100, 150, 150}, {200, 200, 250, 250}}
        << QList<BoxAnnotation> {makeBox(10, 10, 50, 50), makeBox(100, 100, 150, 150),
               makeBox(200, 200, 250, 250)}
        << 2;
    QTest::newRow("a keypoint click inside a box places a keypoint")
        << ShapeType::KeyPoint << one << -1 << QList<QLine> {click(150, 150)}
        << QList<BoxAnnotation> {box, key(150, 150)} << 1;
    // Being selected does not make the box catch the click: with the keypoint tool its body gives
    // way to the new point.
    QTest::newRow("a keypoint click inside the selected box places a keypoint")
        << ShapeType::KeyPoint << one << 0 << QList<QLine> {click(150, 150)}
        << QList<BoxAnnotation> {box, key(150, 150)} << 1;
    QTest::newRow("four keypoint clicks give four keypoints")
        << ShapeType::KeyPoint << QList<BoxAnnotation> {} << -1
        << QList<QLine> {click(10, 10), click(40, 10), click(70, 10), click(100, 10)}
        << QList<BoxAnnotation> {key(10, 10), key(40, 10), key(70, 10), key(100, 10)} << 3;
    // The click is about 2.2 px from the keypoint, within its reach, so it selects instead of
    // placing another.
    QTest::newRow("a keypoint click on a keypoint selects it")
        << ShapeType::KeyPoint << QList<BoxAnnotation> {box, key(200, 200)} << -1
        << QList<QLine> {click(202, 201)} << QList<BoxAnnotation> {box, key(200, 200)} << 1;
    // Handles of the selected box come before the keypoint tool. The release at (350, 320) gives
    // (351, 321), because a dragged right or bottom edge is placed one past the mouse pixel.
    QTest::newRow("a keypoint drag on a handle of the selected box resizes it")
        << ShapeType::KeyPoint << one << 0 << QList<QLine> {{300, 300, 350, 320}}
        << QList<BoxAnnotation> {makeBox(100, 100, 351, 321)} << 0;
    BoxAnnotation locked = box;
    locked.locked = true;
    const QList<BoxAnnotation> oneLocked {locked};
    QTest::newRow("a drag on a locked selected box draws a second box")
        << ShapeType::BBox << oneLocked << 0 << QList<QLine> {{150, 150, 170, 160}}
        << QList<BoxAnnotation> {locked, makeBox(150, 150, 170, 160)} << 1;
    // A locked box has no working handles even when selected. The second corner is exactly the
    // release point here, without the extra pixel of a resize.
    QTest::newRow("a drag on a handle of a locked selected box draws a second box")
        << ShapeType::BBox << oneLocked << 0 << QList<QLine> {{300, 300, 350, 320}}
        << QList<BoxAnnotation> {locked, makeBox(300, 300, 350, 320)} << 1;
    QTest::newRow("a click on a locked box does not select it")
        << ShapeType::BBox << oneLocked << -1 << QList<QLine> {click(150, 150)} << oneLocked << -1;
    BoxAnnotation lockedInner = makeBox(140, 140, 160, 160);
    lockedInner.locked = true;
    const QList<BoxAnnotation> lockedInside {box, lockedInner};
    // The locked inner box is passed over as if it were not there, so the smallest shape that can
    // be selected is the outer one.
    QTest::newRow("a click on a locked box inside another selects the other")
        << ShapeType::BBox << lockedInside << -1 << QList<QLine> {click(150, 150)} << lockedInside
        << 0;
    BoxAnnotation lockedKey = key(200, 200);
    lockedKey.locked = true;
    // The click lies within reach of the locked keypoint, which would stop a new point if it were
    // unlocked.
    QTest::newRow("a keypoint click on a locked keypoint places another")
        << ShapeType::KeyPoint << QList<BoxAnnotation> {lockedKey} << -1
        << QList<QLine> {click(202, 201)} << QList<BoxAnnotation> {lockedKey, key(202, 201)} << 1;
    // The handle wins over the polygon tool as well: no polygon point is placed, and the drag mode
    // is None after the release.
    QTest::newRow("a polygon begun on a handle of the selected box resizes it")
        << ShapeType::Polygon << one << 0 << QList<QLine> {{300, 300, 350, 320}}
        << QList<BoxAnnotation> {makeBox(100, 100, 351, 321)} << 0;
}

void TestCanvasTools::gestureRules()
{
    QFETCH(ShapeType, tool);
    QFETCH(QList<BoxAnnotation>, shapes);
    QFETCH(int, preselected);
    QFETCH(QList<QLine>, gestures);
    QFETCH(QList<BoxAnnotation>, after);
    QFETCH(int, selected);
    m_canvas->setCurrentShape(tool);
    m_canvas->setBoxes(shapes);
    // The selection is set after the boxes because the index refers to the list just loaded.
    m_canvas->setSelectedIndex(preselected);
    for (const QLine &g : gestures) {
        QTest::mousePress(m_canvas, Qt::LeftButton, Qt::NoModifier, g.p1());
        // A click must contain no move event, or the canvas could take it for a drag.
        if (g.p2() != g.p1())
            QTest::mouseMove(m_canvas, g.p2());
        QTest::mouseRelease(m_canvas, Qt::LeftButton, Qt::NoModifier, g.p2());
    }
    QCOMPARE(m_canvas->boxes(), after);
    QCOMPARE(m_canvas->selectedIndex(), selected);
    QCOMPARE(m_canvas->dragMode(), DragMode::None);
}

void TestCanvasTools::labelViewState_data()
{
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<QStringList>("locked");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<int>("shapes");
    QTest::addColumn<int>("selected");
    // A car box (100, 100)-(300, 300), selected before the gesture, with a person box inside
    // it at (140, 140)-(160, 160); the gesture is a press at (150, 150) and a release at to.
    QTest::newRow("a click selects the person")
        << QStringList {} << QStringList {} << QPoint(150, 150) << 2 << 1;
    QTest::newRow("a click passes over a hidden label")
        << QStringList {"person"} << QStringList {} << QPoint(150, 150) << 2 << 0;
    QTest::newRow("a click passes over a locked label")
        << QStringList {} << QStringList {"person"} << QPoint(150, 150) << 2 << 0;
    // The two original boxes remain and a third is drawn from (150, 150) to (180, 190), which is
    // then selected as index 2. A locked or hidden label thus disables moving even for a shape
    // that was already selected.
    QTest::newRow("a drag on the selected box of a locked label draws")
        << QStringList {} << QStringList {"car"} << QPoint(180, 190) << 3 << 2;
    QTest::newRow("a drag on the selected box of a hidden label draws")
        << QStringList {"car"} << QStringList {} << QPoint(180, 190) << 3 << 2;
}

void TestCanvasTools::labelViewState()
{
    QFETCH(QStringList, hidden);
    QFETCH(QStringList, locked);
    QFETCH(QPoint, to);
    QFETCH(int, shapes);
    QFETCH(int, selected);
    // The locked flag of both shapes is left alone. What is tested is the per-label state held by
    // the canvas and not the state stored in a shape.
    BoxAnnotation car = makeBox(100, 100, 300, 300);
    car.label = QStringLiteral("car");
    BoxAnnotation person = makeBox(140, 140, 160, 160);
    person.label = QStringLiteral("person");
    m_canvas->setBoxes({car, person});
    m_canvas->setSelectedIndex(0);
    m_canvas->setHiddenLabels(QSet<QString>(hidden.begin(), hidden.end()));
    m_canvas->setLockedLabels(QSet<QString>(locked.begin(), locked.end()));
    QTest::mousePress(m_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(150, 150));
    if (to != QPoint(150, 150))
        QTest::mouseMove(m_canvas, to);
    QTest::mouseRelease(m_canvas, Qt::LeftButton, Qt::NoModifier, to);
    QCOMPARE(m_canvas->boxes().size(), shapes);
    // The originals must come out unchanged, which rules out that the drag moved the selected car
    // instead of drawing.
    QCOMPARE(m_canvas->boxes().at(0), car);
    QCOMPARE(m_canvas->boxes().at(1), person);
    QCOMPARE(m_canvas->selectedIndex(), selected);
}

// A hidden label's shapes leave the pixels as if they were not there, with the layer cache
// and without it; hiding announces no change, so nothing is written.
void TestCanvasTools::hiddenNotDrawn()
{
    BoxAnnotation car = makeBox(100, 100, 300, 300);
    car.label = QStringLiteral("car");
    // Keeps the label "object" from the helper, so hiding "car" does not affect it.
    const BoxAnnotation person = makeBox(140, 140, 200, 200);
    m_canvas->setBoxes({person});
    const QImage without = m_canvas->grab().toImage();
    m_canvas->setBoxes({car, person});
    // Proves that the car box changes the picture at all; without this the equality below could
    // hold for the wrong reason.
    QVERIFY(m_canvas->grab().toImage() != without);
    CanvasSpies spies(m_canvas);
    m_canvas->setHiddenLabels({QStringLiteral("car")});
    QCOMPARE(m_canvas->grab().toImage(), without);
    // Repeats the comparison with the cache off, because each way of painting has to leave out
    // hidden labels.
    m_canvas->setLayerCacheEnabled(false);
    QCOMPARE(m_canvas->grab().toImage(), without);
    QCOMPARE(spies.about.count(), 0);
    QCOMPARE(spies.changed.count(), 0);
    // Clearing the set brings the box back, so hiding did not remove it from the list.
    m_canvas->setHiddenLabels({});
    QVERIFY(m_canvas->grab().toImage() != without);
}

// The shape menu locks and unlocks, each as one change; a locked shape's menu still opens.
void TestCanvasTools::lockFromMenu()
{
    m_canvas->setBoxes({makeBox(10, 10, 60, 40)});
    // Without label names a right press on a shape pans the view instead of opening the menu, as
    // panning() shows.
    m_canvas->setLabelNames({QStringLiteral("object")});
    CanvasSpies spies(m_canvas);
    DialogDriver driver;
    const auto pickLocked = [](QWidget *w) {
        QVERIFY(DialogDriver::triggerMenuAction(w, QStringLiteral("Locked")));
    };
    // Queued before the click because the lock is checked as soon as mouseClick returns, so the
    // menu has to be answered while the click is still being handled.
    driver.expect(pickLocked);
    QTest::mouseClick(m_canvas, Qt::RightButton, Qt::NoModifier, QPoint(30, 20));
    QVERIFY(m_canvas->boxes().at(0).locked);
    QCOMPARE(spies.about.count(), 1);
    QCOMPARE(spies.changed.count(), 1);
    driver.expect(pickLocked);
    // A left click passes over a locked shape, but the right click must still find it, or it could
    // not be unlocked this way.
    QTest::mouseClick(m_canvas, Qt::RightButton, Qt::NoModifier, QPoint(30, 20));
    QVERIFY(!m_canvas->boxes().at(0).locked);
    QCOMPARE(spies.changed.count(), 2);
    QCOMPARE(driver.pendingCount(), 0);
    QCOMPARE(driver.unexpectedCount(), 0);
}

// After Ctrl+A a drag moves every shape but the locked and the hidden ones.
void TestCanvasTools::moveAllLeavesLocked()
{
    BoxAnnotation locked = makeBox(10, 10, 60, 40);
    locked.locked = true;
    BoxAnnotation hidden = makeBox(300, 300, 340, 340);
    hidden.label = QStringLiteral("car");
    const BoxAnnotation free = makeBox(200, 200, 260, 250);
    m_canvas->setBoxes({locked, free, hidden});
    m_canvas->setHiddenLabels({QStringLiteral("car")});
    m_canvas->selectAll();
    // The press is inside the free box. The drag is (20, 10) long, and only this box may follow
    // it.
    drag(m_canvas, QPoint(220, 220), QPoint(240, 230));
    QCOMPARE(m_canvas->boxes().at(0), locked);
    QCOMPARE(m_canvas->boxes().at(1).points, shifted(free.points, {20, 10}));
    QCOMPARE(m_canvas->boxes().at(2), hidden);

    // Deleting all that is selected leaves them too.
    m_canvas->selectAll();
    // Only the free box goes, and the other two keep their order in the list.
    m_canvas->deleteSelected();
    QCOMPARE(m_canvas->boxes(), (QList<BoxAnnotation> {locked, hidden}));
}

// The moved column is the index whose points are checked, and abouts the number of announcements
// expected at the press.
void TestCanvasTools::moveDrag_data()
{
    QTest::addColumn<QList<BoxAnnotation>>("shapes");
    QTest::addColumn<int>("preselected");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<int>("moved");
    QTest::addColumn<Points>("points");
    QTest::addColumn<int>("abouts");

    const QList<BoxAnnotation> two {makeBox(10, 10, 60, 40), makeBox(200, 200, 260, 240)};
    // The drag of (-5, 7) takes (10, 10)-(60, 40) to (5, 17)-(55, 47).
    QTest::newRow("drag the selected box")
        << two << 0 << QPoint(30, 20) << QPoint(-5, 7) << 0 << Points {{5, 17}, {55, 47}} << 1;
    QTest::newRow("the selected second box") << two << 1 << QPoint(230, 220) << QPoint(10, 0) << 1
                                             << Points {{210, 200}, {270, 240}} << 1;
    // The box would reach from x -10 to 40. It is cut at 0 and not stopped there, so its width
    // shrinks from 50 to 40.
    QTest::newRow("box cut at the image border")
        << two << 0 << QPoint(30, 20) << QPoint(-20, 0) << 0 << Points {{0, 10}, {40, 40}} << 1;
    // Only the centre moves, from (200, 200) to (250, 200); adding the offset to the second point
    // would turn the radii into (90, 20).
    QTest::newRow("ellipse keeps its radii")
        << QList<BoxAnnotation> {makeEllipse({200, 200}, {40, 20}, 30)} << 0 << QPoint(200, 200)
        << QPoint(50, 0) << 0 << Points {{250, 200}, {40, 20}} << 1;
    // Unlike a box, the polygon keeps its form and may go to negative x.
    QTest::newRow("polygon moves off the image unclamped")
        << QList<BoxAnnotation> {makeShape(ShapeType::Polygon, {{10, 10}, {50, 10}, {30, 40}})} << 0
        << QPoint(30, 20) << QPoint(-20, 0) << 0 << Points {{-10, 10}, {30, 10}, {10, 40}} << 1;
    // The box is only 3 px high. The minimum size drops new shapes and undoes resizes, but it must
    // not block a move.
    QTest::newRow("box already under 4 px still moves")
        << QList<BoxAnnotation> {makeBox(100, 100, 160, 103)} << 0 << QPoint(115, 101)
        << QPoint(10, 0) << 0 << Points {{110, 100}, {170, 103}} << 1;
    QTest::newRow("plain click on a whole-pixel box")
        << two << 0 << QPoint(30, 20) << QPoint(0, 0) << 0 << Points {{10, 10}, {60, 40}} << 1;
    // Corners are cut to whole pixels even when the mouse does not move: 10.5 and 10.25 become 10,
    // 60.75 becomes 60, and 40.5 becomes 40.
    QTest::newRow("plain click snaps fractional corners")
        << QList<BoxAnnotation> {makeBox(10.5, 10.25, 60.75, 40.5)} << 0 << QPoint(30, 20)
        << QPoint(0, 0) << 0 << Points {{10, 10}, {60, 40}} << 1;
}

void TestCanvasTools::moveDrag()
{
    QFETCH(QList<BoxAnnotation>, shapes);
    QFETCH(int, preselected);
    QFETCH(QPoint, press);
    QFETCH(QPoint, delta);
    QFETCH(int, moved);
    QFETCH(Points, points);
    QFETCH(int, abouts);
    m_canvas->setBoxes(shapes);
    m_canvas->setSelectedIndex(preselected);
    CanvasSpies spies(m_canvas);

    QTest::mousePress(m_canvas, Qt::LeftButton, Qt::NoModifier, press);
    QCOMPARE(m_canvas->dragMode(), DragMode::Move);
    QTest::mouseMove(m_canvas, press + delta);
    QTest::mouseRelease(m_canvas, Qt::LeftButton, Qt::NoModifier, press + delta);

    QCOMPARE(m_canvas->selectedIndex(), moved);
    // A drag on the shape already selected must not report the selection again, so the expected
    // list is empty when moved equals preselected.
    QCOMPARE(spies.selections(), moved == preselected ? QList<int> {} : QList<int> {moved});
    QCOMPARE(m_canvas->boxes().at(moved).points, points);
    QCOMPARE(m_canvas->boxes().at(moved).angle, shapes.at(moved).angle);
    QCOMPARE(spies.about.count(), abouts);
    // One change is reported per gesture, the plain clicks included.
    QCOMPARE(spies.changed.count(), 1);
    for (int i = 0; i < shapes.size(); ++i) {
        if (i != moved)
            QCOMPARE(m_canvas->boxes().at(i), shapes.at(i));
    }
}

// The changed column is 0 where the resize is undone. The handles lie at the corners and the
// middles of the edges, so the left one of (10, 10)-(60, 40) is at (10, 25).
void TestCanvasTools::resizeBoxHandle_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<BoxAnnotation>("box");
    QTest::addColumn<QPoint>("handle");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<Points>("points");
    QTest::addColumn<int>("changed");

    const QSize plain(640, 480);
    const BoxAnnotation box = makeBox(10, 10, 60, 40);
    QTest::newRow("left handle to 30")
        << plain << box << QPoint(10, 25) << QPoint(30, 25) << Points {{30, 10}, {60, 40}} << 1;
    // The dragged left edge passes the right one, and the two change roles: 60 becomes the left
    // side and 70 the right.
    QTest::newRow("left handle past the right edge")
        << plain << box << QPoint(10, 25) << QPoint(70, 25) << Points {{60, 10}, {70, 40}} << 1;
    // The right edge lands at 31 for a mouse at 30, one past the mouse pixel, while a dragged left
    // edge takes the mouse position itself.
    QTest::newRow("right handle to 30")
        << plain << box << QPoint(60, 25) << QPoint(30, 25) << Points {{10, 10}, {31, 40}} << 1;
    // The press is 2 px off the corner in each direction and still grabs it. The corner then goes
    // to the mouse position (20, 5), so that first offset is not carried along.
    QTest::newRow("top-left corner")
        << plain << box << QPoint(12, 8) << QPoint(20, 5) << Points {{20, 5}, {60, 40}} << 1;
    // x 700 is first held to 639 and then gets the extra pixel, giving 640; y 60 becomes 61.
    QTest::newRow("bottom-right past the image")
        << plain << makeBox(600, 10, 630, 40) << QPoint(630, 40) << QPoint(700, 60)
        << Points {{600, 10}, {640, 61}} << 1;
    // Only 60 - 58 = 2 px of width would remain, so the release puts the old box back and no
    // change is reported.
    QTest::newRow("squeezed under 4 px returns")
        << plain << box << QPoint(10, 25) << QPoint(58, 25) << Points {{10, 10}, {60, 40}} << 0;
    // At scale 2 the handle sits at widget (20, 50); widget x 61 is image x 30.5, truncated.
    QTest::newRow("left handle at scale 2") << QSize(320, 240) << box << QPoint(20, 50)
                                            << QPoint(61, 50) << Points {{30, 10}, {60, 40}} << 1;
}

void TestCanvasTools::resizeBoxHandle()
{
    QFETCH(QSize, image);
    QFETCH(BoxAnnotation, box);
    QFETCH(QPoint, handle);
    QFETCH(QPoint, to);
    QFETCH(Points, points);
    QFETCH(int, changed);
    useImage(image);
    m_canvas->setBoxes({box});
    // Handles react only on the selected shape; without this line the press would start a new box.
    m_canvas->setSelectedIndex(0);
    CanvasSpies spies(m_canvas);

    QTest::mousePress(m_canvas, Qt::LeftButton, Qt::NoModifier, handle);
    QCOMPARE(m_canvas->dragMode(), DragMode::Resize);
    QTest::mouseMove(m_canvas, to);
    QVERIFY(!spies.lastCoords().isEmpty());
    QVERIFY(spies.lastCoords() != kCleared);
    QTest::mouseRelease(m_canvas, Qt::LeftButton, Qt::NoModifier, to);

    QCOMPARE(m_canvas->boxes().first().points, points);
    // Announced even in the row where the resize is undone, since the press cannot know how the
    // drag will end.
    QCOMPARE(spies.about.count(), 1);
    QCOMPARE(spies.changed.count(), changed);
    QCOMPARE(spies.lastCoords(), kCleared);
    QCOMPARE(m_canvas->selectedIndex(), 0);
}

// These shapes store their handles as points, so a drag replaces one point and leaves the others
// as they were.
void TestCanvasTools::resizePointHandle_data()
{
    QTest::addColumn<BoxAnnotation>("shape");
    QTest::addColumn<QPoint>("handle");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<Points>("points");

    // The press at (205, 96) is a few pixels off the vertex (200, 100), and the vertex then takes
    // the mouse position exactly.
    QTest::newRow("polygon vertex")
        << makeShape(ShapeType::Polygon, {{100, 100}, {200, 100}, {150, 200}}) << QPoint(205, 96)
        << QPoint(250, 120) << Points {{100, 100}, {250, 120}, {150, 200}};
    // Only the dragged corner moves, so the result need not be a rectangle any more. It is held to
    // the last pixel (639, 479), without the extra one that a plain box edge gets.
    QTest::newRow("rotated box corner past the image")
        << makeShape(ShapeType::RotatedBox, {{500, 100}, {600, 100}, {600, 140}, {500, 140}})
        << QPoint(600, 140) << QPoint(700, 500)
        << Points {{500, 100}, {600, 100}, {639, 479}, {500, 140}};
    QTest::newRow("line end") << makeShape(ShapeType::Line, {{10, 10}, {300, 200}})
                              << QPoint(300, 200) << QPoint(320, 220)
                              << Points {{10, 10}, {320, 220}};
}

void TestCanvasTools::resizePointHandle()
{
    QFETCH(BoxAnnotation, shape);
    QFETCH(QPoint, handle);
    QFETCH(QPoint, to);
    QFETCH(Points, points);
    m_canvas->setBoxes({shape});
    m_canvas->setSelectedIndex(0);
    CanvasSpies spies(m_canvas);

    QTest::mousePress(m_canvas, Qt::LeftButton, Qt::NoModifier, handle);
    QCOMPARE(m_canvas->dragMode(), DragMode::Resize);
    QTest::mouseMove(m_canvas, to);
    QTest::mouseRelease(m_canvas, Qt::LeftButton, Qt::NoModifier, to);

    QCOMPARE(m_canvas->boxes().first().points, points);
    QCOMPARE(m_canvas->boxes().first().angle, shape.angle);
    QCOMPARE(spies.about.count(), 1);
    QCOMPARE(spies.changed.count(), 1);
}

void TestCanvasTools::resizeEllipseHandle_data()
{
    QTest::addColumn<QPoint>("handle");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QPointF>("radii");

    // Centre (200, 200), radii (50, 20): handles at the ends of the unturned axes.
    QTest::newRow("right handle out") << QPoint(250, 200) << QPoint(280, 203) << QPointF(80, 20);
    QTest::newRow("left handle in") << QPoint(150, 200) << QPoint(170, 200) << QPointF(30, 20);
    QTest::newRow("top handle up") << QPoint(200, 180) << QPoint(190, 150) << QPointF(50, 50);
    // The radius is the distance to the centre whichever side the mouse is on: |190 - 200| = 10.
    // Crossing the centre therefore gives no negative radius.
    QTest::newRow("bottom handle past the centre")
        << QPoint(200, 220) << QPoint(200, 190) << QPointF(50, 10);
}

void TestCanvasTools::resizeEllipseHandle()
{
    QFETCH(QPoint, handle);
    QFETCH(QPoint, to);
    QFETCH(QPointF, radii);
    // The ellipse is turned by 30 degrees, yet the handles are pressed where an unturned one has
    // them, and the drag must leave both the centre and the angle alone.
    m_canvas->setBoxes({makeEllipse({200, 200}, {50, 20}, 30)});
    m_canvas->setSelectedIndex(0);
    CanvasSpies spies(m_canvas);

    QTest::mousePress(m_canvas, Qt::LeftButton, Qt::NoModifier, handle);
    QCOMPARE(m_canvas->dragMode(), DragMode::Resize);
    QTest::mouseMove(m_canvas, to);
    QTest::mouseRelease(m_canvas, Qt::LeftButton, Qt::NoModifier, to);

    const BoxAnnotation &e = m_canvas->boxes().first();
    QCOMPARE(e.points, Points({{200, 200}, radii}));
    QCOMPARE(e.angle, 30.0);
    QCOMPARE(spies.about.count(), 1);
    QCOMPARE(spies.changed.count(), 1);
}

// Angles are in degrees, 0 pointing up from the centre (200, 200) and growing clockwise on screen,
// in the range from 0 up to 360.
void TestCanvasTools::rotate_data()
{
    QTest::addColumn<ShapeType>("kind");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<double>("angle");

    QTest::newRow("box to the right") << ShapeType::RotatedBox << QPoint(300, 200) << false << 90.0;
    QTest::newRow("box below right") << ShapeType::RotatedBox << QPoint(250, 250) << false << 135.0;
    QTest::newRow("box to the left") << ShapeType::RotatedBox << QPoint(100, 200) << false << 270.0;
    // From the centre the mouse is at (-10, -100). atan2 gives about -95.7 degrees; 90 is added to
    // count from the top and 360 to leave the negative range, hence 450 and a result near 354.3.
    QTest::newRow("box up a little left") << ShapeType::RotatedBox << QPoint(190, 100) << false
                                          << std::atan2(-100.0, -10.0) * 180 / M_PI + 450;
    // The mouse is 8 px right of and 44 px above the centre, so the angle from the vertical is
    // atan2(8, 44), about 10.3 degrees.
    QTest::newRow("box 8 px beside the handle")
        << ShapeType::RotatedBox << QPoint(208, 156) << false << std::atan2(8.0, 44.0) * 180 / M_PI;
    QTest::newRow("box with Shift snaps to 15")
        << ShapeType::RotatedBox << QPoint(250, 250) << true << 135.0;
    // The same position as above: 10.3 is nearer to 15 than to 0, so Shift turns it into 15.
    QTest::newRow("box with Shift, 8 px beside")
        << ShapeType::RotatedBox << QPoint(208, 156) << true << 15.0;
    QTest::newRow("ellipse to the right")
        << ShapeType::Ellipse << QPoint(300, 200) << false << 90.0;
    QTest::newRow("ellipse below left") << ShapeType::Ellipse << QPoint(150, 250) << false << 225.0;
}

void TestCanvasTools::rotate()
{
    QFETCH(ShapeType, kind);
    QFETCH(QPoint, to);
    QFETCH(bool, shift);
    QFETCH(double, angle);
    const QPointF centre(200, 200);
    // Both kinds are 100 wide and 40 high around the same centre, so their top edge is at y 180
    // and the same grip position at y 156 serves both.
    const BoxAnnotation shape = kind == ShapeType::Ellipse
        ? makeEllipse(centre, {50, 20})
        : makeShape(kind, ShapeKinds::rotatedBoxCorners(centre, 100, 40, 0));
    m_canvas->setBoxes({shape});
    m_canvas->setSelectedIndex(0);
    CanvasSpies spies(m_canvas);
    // The rotation handle sits 24 px above the top edge, straight above the centre.
    const QPoint grip(200, 156);

    QTest::mousePress(m_canvas, Qt::LeftButton, Qt::NoModifier, grip);
    QCOMPARE(m_canvas->dragMode(), DragMode::Rotate);
    // Built by hand because QTest::mouseMove takes no keyboard modifiers, and the snapping depends
    // on Shift being in the move event.
    QMouseEvent moveEvent(QEvent::MouseMove, QPointF(to), m_canvas->mapToGlobal(QPointF(to)),
        Qt::NoButton, Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier);
    QApplication::sendEvent(m_canvas, &moveEvent);
    // Released without Shift on purpose or not, the snapped angle has to stay, so the release must
    // not work the angle out anew.
    QTest::mouseRelease(m_canvas, Qt::LeftButton, Qt::NoModifier, to);

    const BoxAnnotation &turned = m_canvas->boxes().first();
    QVERIFY2(std::abs(turned.angle - angle) < 1e-9, qPrintable(QString::number(turned.angle)));
    // An ellipse keeps the turn only in its angle, while a rotated box has its four corners
    // rewritten as well. The side lengths 100 and 40 must survive that, or repeated turns would
    // deform the box.
    if (kind == ShapeType::Ellipse) {
        QCOMPARE(turned.points, shape.points);
    } else {
        const Points &p = turned.points;
        QVERIFY(std::abs(std::hypot(p[1].x() - p[0].x(), p[1].y() - p[0].y()) - 100) < 1e-9);
        QVERIFY(std::abs(std::hypot(p[2].x() - p[1].x(), p[2].y() - p[1].y()) - 40) < 1e-9);
        QVERIFY(samePoints(p, ShapeKinds::rotatedBoxCorners(centre, 100, 40, angle)));
    }
    QCOMPARE(spies.about.count(), 1);
    QCOMPARE(spies.changed.count(), 1);
}

// A key moves the shape by 1 px, or by 10 with Shift.
void TestCanvasTools::nudgeKeys_data()
{
    QTest::addColumn<BoxAnnotation>("shape");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<Points>("points");

    const BoxAnnotation polygon = makeShape(ShapeType::Polygon, {{10, 10}, {50, 10}, {30, 40}});
    QTest::newRow("Shift+Right on a polygon")
        << polygon << false << int(Qt::Key_Right) << true << shifted(polygon.points, {10, 0});
    QTest::newRow("Left on a polygon")
        << polygon << false << int(Qt::Key_Left) << false << shifted(polygon.points, {-1, 0});
    // 5 - 10 gives y -5, and the box keeps its height of 30. Nudging does not cut a box at the
    // image border the way a mouse drag does.
    QTest::newRow("Shift+Up moves a box off the image") << makeBox(10, 5, 60,
        40) << false << int(Qt::Key_Up) << true << Points {{10, -5}, {60, 30}};
    // As in a drag, only the centre of the ellipse moves.
    QTest::newRow("Down on an ellipse")
        << makeEllipse({100, 100}, {30, 10}) << false << int(Qt::Key_Down) << false
        << Points {{100, 101}, {30, 10}};
    QTest::newRow("Right with all selected passes on")
        << polygon << true << int(Qt::Key_Right) << false << polygon.points;
}

void TestCanvasTools::nudgeKeys()
{
    QFETCH(BoxAnnotation, shape);
    QFETCH(bool, selectAll);
    QFETCH(int, key);
    QFETCH(bool, shift);
    QFETCH(Points, points);
    m_canvas->setBoxes({shape});
    if (selectAll)
        m_canvas->selectAll();
    else
        m_canvas->setSelectedIndex(0);
    CanvasSpies spies(m_canvas);

    const bool accepted = pressKey(m_canvas, key, shift ? Qt::ShiftModifier : Qt::NoModifier);
    // With all shapes selected the arrow keys are left unaccepted, so nothing moves and nothing is
    // reported.
    QCOMPARE(accepted, !selectAll);
    QCOMPARE(m_canvas->boxes().first().points, points);
    QCOMPARE(spies.about.count(), selectAll ? 0 : 1);
    QCOMPARE(spies.changed.count(), selectAll ? 0 : 1);

    // With nothing selected the arrow keys belong to the main window.
    m_canvas->setSelectedIndex(-1);
    if (selectAll)
        m_canvas->setBoxes({shape});
    QVERIFY(!pressKey(m_canvas, key));
    // Stands for keys that the canvas has no use for, which must be passed on too.
    QVERIFY(!pressKey(m_canvas, Qt::Key_Insert));
}

void TestCanvasTools::escapeAndDelete_data()
{
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("remaining");

    QTest::newRow("Escape, one selected") << false << int(Qt::Key_Escape) << 2;
    QTest::newRow("Escape, all selected") << true << int(Qt::Key_Escape) << 2;
    QTest::newRow("Delete, one selected") << false << int(Qt::Key_Delete) << 1;
    QTest::newRow("Backspace, one selected") << false << int(Qt::Key_Backspace) << 1;
    QTest::newRow("Delete, all selected") << true << int(Qt::Key_Delete) << 0;
}

void TestCanvasTools::escapeAndDelete()
{
    QFETCH(bool, selectAll);
    QFETCH(int, key);
    QFETCH(int, remaining);
    // The second shape is the one selected for single deletes, so the survivors are the front part
    // of the list and mid(0, remaining) describes them in each row.
    const QList<BoxAnnotation> shapes {makeBox(10, 10, 60, 40), makeBox(100, 100, 160, 140)};
    m_canvas->setBoxes(shapes);
    if (selectAll)
        m_canvas->selectAll();
    else
        m_canvas->setSelectedIndex(1);
    CanvasSpies spies(m_canvas);

    QVERIFY(pressKey(m_canvas, key));
    QCOMPARE(m_canvas->boxes().size(), remaining);
    QCOMPARE(m_canvas->boxes().mid(0, remaining), shapes.mid(0, remaining));
    // A single -1 is expected whether one shape or all were selected.
    QCOMPARE(spies.selections(), QList<int> {-1});
    QCOMPARE(m_canvas->selectedIndex(), -1);
    QVERIFY(!m_canvas->isAllSelected());
    // Escape leaves both shapes, so it reports no change; a delete counts as one change however
    // many shapes it removes.
    const int changes = remaining == shapes.size() ? 0 : 1;
    QCOMPARE(spies.about.count(), changes);
    QCOMPARE(spies.changed.count(), changes);

    // Nothing selected any more: a second Escape reports nothing.
    QVERIFY(pressKey(m_canvas, Qt::Key_Escape));
    QCOMPARE(spies.selection.count(), 1);
}

void TestCanvasTools::moveAll()
{
    const QList<BoxAnnotation> shapes {makeBox(10, 10, 60, 40),
        makeEllipse({200, 200}, {30, 10}, 15),
        makeShape(ShapeType::Line, {{300, 300}, {350, 320}})};
    m_canvas->setBoxes(shapes);
    m_canvas->selectAll();
    CanvasSpies spies(m_canvas);

    // The press is inside the first box, and the three shapes follow the same drag of (20, 10).
    drag(m_canvas, QPoint(30, 20), QPoint(50, 30));
    QCOMPARE(m_canvas->boxes().at(0).points, shifted(shapes.at(0).points, {20, 10}));
    // Written out because shifted() would move the radii as well; here the centre moves and (30,
    // 10) stays.
    QCOMPARE(m_canvas->boxes().at(1).points, Points({{220, 210}, {30, 10}}));
    QCOMPARE(m_canvas->boxes().at(2).points, shifted(shapes.at(2).points, {20, 10}));
    // The group move is one step with one announcement and one change, not one for each shape.
    QCOMPARE(spies.about.count(), 1);
    QCOMPARE(spies.changed.count(), 1);
    QVERIFY(m_canvas->isAllSelected());
    QCOMPARE(spies.selection.count(), 0);

    // A press on empty area leaves the all-selected state without a signal or a new shape.
    QTest::mouseClick(m_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(500, 450));
    QVERIFY(!m_canvas->isAllSelected());
    QCOMPARE(m_canvas->boxes().size(), 3);
    QCOMPARE(spies.selection.count(), 0);
    QCOMPARE(spies.changed.count(), 1);
}

void TestCanvasTools::labelMenu_data()
{
    QTest::addColumn<QString>("pick");
    QTest::newRow("pick person") << "person";
    QTest::newRow("pick the own label") << "car";
    QTest::newRow("close without a choice") << "";
}

// The menu is inspected and answered from the callback, which fills entries, checked and heading
// for the comparisons made after the press.
void TestCanvasTools::labelMenu()
{
    QFETCH(QString, pick);
    BoxAnnotation car = makeBox(10, 10, 60, 40);
    car.label = QStringLiteral("car");
    m_canvas->setBoxes({makeBox(200, 200, 300, 300), car});
    m_canvas->setLabelNames({QStringLiteral("car"), QStringLiteral("person")});
    CanvasSpies spies(m_canvas);
    DialogDriver driver;
    QStringList entries;
    QStringList checked;
    QString heading;
    // The captured references stay valid because the locals outlive the callback. A failing
    // QVERIFY in here records the failure but leaves only the lambda, so the test body still runs
    // on.
    driver.expect([&](QWidget *w) {
        auto *menu = qobject_cast<QMenu *>(w);
        QVERIFY(menu);
        for (QAction *a : menu->actions()) {
            // The separator text serves as the heading and is kept out of the list of choices.
            if (a->isSeparator()) {
                heading = a->text();
                continue;
            }
            entries.append(a->text());
            if (a->isChecked())
                checked.append(a->text());
        }
        if (pick.isEmpty())
            menu->close();
        else
            QVERIFY(DialogDriver::triggerMenuAction(menu, pick));
    });

    // The box under the mouse is the second shape, which is why index 1 turns up in the selection
    // and label signals below.
    QTest::mousePress(m_canvas, Qt::RightButton, Qt::NoModifier, QPoint(30, 20));
    QTest::mouseRelease(m_canvas, Qt::RightButton, Qt::NoModifier, QPoint(30, 20));

    QCOMPARE(driver.pendingCount(), 0);
    QCOMPARE(driver.unexpectedCount(), 0);
    QCOMPARE(heading, QStringLiteral("Change label to:"));
    QCOMPARE(
        entries, QStringList({"Difficult", "Truncated", "Occluded", "Locked", "car", "person"}));
    // Only the current label is ticked, since the test shape has none of the four flags set.
    QCOMPARE(checked, QStringList {"car"});
    QCOMPARE(spies.selections(), QList<int> {1});
    // Picking the label the shape already has is still reported; only closing the menu is silent.
    QCOMPARE(spies.label.count(), pick.isEmpty() ? 0 : 1);
    if (!pick.isEmpty())
        QCOMPARE(spies.label.first(), QVariantList({1, pick}));
    // The canvas leaves applying the label to the main window.
    QCOMPARE(m_canvas->boxes().at(1).label, QStringLiteral("car"));
    QCOMPARE(spies.changed.count(), 0);
    QCOMPARE(m_canvas->dragMode(), DragMode::None);
}

// Three ways to pan: beside the shapes, on a shape when there are no labels to offer, and with the
// left button while Space is held.
void TestCanvasTools::panning_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<bool>("labelNames");
    QTest::addColumn<bool>("space");

    // The box lies at (10, 10)-(60, 40).
    QTest::newRow("right press on empty area") << QPoint(300, 300) << true << false;
    QTest::newRow("right press on a shape, no label names") << QPoint(30, 20) << false << false;
    QTest::newRow("left press on a shape with Space held") << QPoint(30, 20) << true << true;
}

void TestCanvasTools::panning()
{
    QFETCH(QPoint, press);
    QFETCH(bool, labelNames);
    QFETCH(bool, space);
    const QList<BoxAnnotation> shapes {makeBox(10, 10, 60, 40)};
    m_canvas->setBoxes(shapes);
    if (labelNames)
        m_canvas->setLabelNames({QStringLiteral("car")});
    // Only the press of Space is sent, so the key counts as held for the whole gesture.
    if (space)
        QVERIFY(pressKey(m_canvas, Qt::Key_Space));
    CanvasSpies spies(m_canvas);
    // No callback is queued, so the count checked at the end shows whether a menu opened where a
    // pan was expected.
    DialogDriver driver;
    const Qt::MouseButton button = space ? Qt::LeftButton : Qt::RightButton;

    QTest::mousePress(m_canvas, button, Qt::NoModifier, press);
    QCOMPARE(m_canvas->dragMode(), DragMode::Pan);
    QTest::mouseMove(m_canvas, press + QPoint(50, 20));
    // The view follows the mouse one to one. The offset equals the pan because the image fills the
    // widget and starts at (0, 0).
    QCOMPARE(m_canvas->pan(), QPointF(50, 20));
    QCOMPARE(m_canvas->offset(), QPointF(50, 20));
    QTest::mouseRelease(m_canvas, button, Qt::NoModifier, press + QPoint(50, 20));

    QCOMPARE(m_canvas->dragMode(), DragMode::None);
    QCOMPARE(m_canvas->boxes(), shapes);
    // Panning changes the view and not the shapes, so nothing is announced.
    QCOMPARE(spies.about.count(), 0);
    QCOMPARE(spies.label.count(), 0);
    QCOMPARE(driver.unexpectedCount(), 0);
}

void TestCanvasTools::panWhilePlacingPoints()
{
    m_canvas->setCurrentShape(ShapeType::Polygon);
    QTest::mouseClick(m_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseClick(m_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    // A pan with the right button in the middle of a polygon has to hand back to PlacePoints at
    // the release and keep the two points placed so far.
    drag(m_canvas, QPoint(300, 300), QPoint(320, 300), Qt::RightButton);
    QCOMPARE(m_canvas->pan(), QPointF(20, 0));
    QCOMPARE(m_canvas->dragMode(), DragMode::PlacePoints);

    // After the pan of 20 px, widget (120, 100) is image (100, 100). The earlier points are held
    // in image coordinates and are not affected by the pan.
    QTest::mouseClick(m_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(120, 100));
    QVERIFY(pressKey(m_canvas, Qt::Key_Return));
    QCOMPARE(m_canvas->boxes().size(), 1);
    QCOMPARE(m_canvas->boxes().first().points, Points({{10, 10}, {100, 10}, {100, 100}}));
}

void TestCanvasTools::secondButtonDuringDragIgnored()
{
    CanvasSpies spies(m_canvas);
    QTest::mousePress(m_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(m_canvas, QPoint(60, 40));
    // Alone, a right press on empty area would start a pan. During the left drag it must leave the
    // mode at Create.
    QTest::mousePress(m_canvas, Qt::RightButton, Qt::NoModifier, QPoint(60, 40));
    QCOMPARE(m_canvas->dragMode(), DragMode::Create);
    QTest::mouseRelease(m_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(60, 40));
    // The right button goes up after the box is finished, and this late release must not add a
    // change or alter the box.
    QTest::mouseRelease(m_canvas, Qt::RightButton, Qt::NoModifier, QPoint(60, 40));

    QCOMPARE(m_canvas->pan(), QPointF(0, 0));
    QCOMPARE(m_canvas->boxes().size(), 1);
    QCOMPARE(m_canvas->boxes().first().points, Points({{10, 10}, {60, 40}}));
    QCOMPARE(spies.changed.count(), 1);
}

void TestCanvasTools::cursors_data()
{
    QTest::addColumn<BoxAnnotation>("shape");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("cursor");

    const BoxAnnotation box = makeBox(100, 100, 200, 160);
    QTest::newRow("box top-left") << box << QPoint(100, 100) << int(Qt::SizeFDiagCursor);
    // The handle is at (150, 100), so this position is 2 px below it and still shows the handle
    // cursor.
    QTest::newRow("box top middle") << box << QPoint(150, 102) << int(Qt::SizeVerCursor);
    QTest::newRow("box top-right") << box << QPoint(198, 100) << int(Qt::SizeBDiagCursor);
    QTest::newRow("box left middle") << box << QPoint(100, 130) << int(Qt::SizeHorCursor);
    QTest::newRow("box bottom-left") << box << QPoint(100, 160) << int(Qt::SizeBDiagCursor);
    // The position is 7 px off the corner in both directions, about 9.9 px in a straight line, so
    // a handle's reach is not a circle of 7 px.
    QTest::newRow("box bottom-right") << box << QPoint(207, 167) << int(Qt::SizeFDiagCursor);
    QTest::newRow("box body") << box << QPoint(150, 130) << int(Qt::SizeAllCursor);
    QTest::newRow("off the box") << box << QPoint(400, 400) << int(Qt::CrossCursor);
    const BoxAnnotation rotated
        = makeShape(ShapeType::RotatedBox, ShapeKinds::rotatedBoxCorners({300, 300}, 100, 40, 0));
    // The top edge is at y 280 and the handle 24 px above it at y 256, so y 259 is within its
    // reach.
    QTest::newRow("rotation handle") << rotated << QPoint(300, 259) << int(Qt::SizeAllCursor);
    QTest::newRow("rotated box corner") << rotated << QPoint(250, 280) << int(Qt::SizeAllCursor);
    const BoxAnnotation ellipse = makeEllipse({300, 300}, {50, 20}, 40);
    // The ellipse is turned by 40 degrees, but the handles and their cursors follow the unturned
    // axes, as in resizeEllipseHandle().
    QTest::newRow("ellipse side handle") << ellipse << QPoint(350, 300) << int(Qt::SizeHorCursor);
    QTest::newRow("ellipse top handle") << ellipse << QPoint(300, 280) << int(Qt::SizeVerCursor);
}

void TestCanvasTools::cursors()
{
    QFETCH(BoxAnnotation, shape);
    QFETCH(QPoint, pos);
    QFETCH(int, cursor);
    m_canvas->setBoxes({shape});
    hover(m_canvas, pos);
    // Nothing is selected yet, so even a position on a handle or inside the shape shows the
    // drawing cursor.
    QCOMPARE(int(m_canvas->cursor().shape()), int(Qt::CrossCursor));

    m_canvas->setSelectedIndex(0);
    hover(m_canvas, pos);
    QCOMPARE(int(m_canvas->cursor().shape()), cursor);

    // With Space held the hand replaces the shape cursors, because the next left press would pan.
    QVERIFY(pressKey(m_canvas, Qt::Key_Space));
    hover(m_canvas, pos);
    QCOMPARE(int(m_canvas->cursor().shape()), int(Qt::OpenHandCursor));
}

// Supplies main() with a QApplication, which widgets need. The moc file is included below it
// because the Q_OBJECT class is defined in this source file and its generated code has to see the
// class.
QTEST_MAIN(TestCanvasTools)
#include "tst_canvas_tools.moc"
