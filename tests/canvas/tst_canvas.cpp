/*
 * Drives an ImageCanvas with synthetic mouse, wheel and key events and checks its view mapping,
 * selection, signals, hint texts and painted pixels. Qt Test calls init before and cleanup after
 * each data row, so a row starts from a new 800 x 600 canvas and inherits no zoom, pan or boxes. A
 * typical test fetches its row, loads an image through canvasWith, sets boxes, then reads getters
 * or probes the picture that render grabs. The layer tests paint one state twice, with and without
 * the layer cache, through compareWithFullPaint. Expected positions are worked out by hand from
 * that canvas size, so changing it in init invalidates them.
 */
#include "canvas/imagecanvas.h"
#include "model/shaperenderer.h"
#include "model/shapekinds.h"
#include "support/canvasspies.h"
#include "support/testdata.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <memory>
#include <numeric>

namespace {

// Pixel tests read this colour as "nothing was painted here", so it has to differ from the label,
// tag and handle colours they look for.
const QColor kImageColor(20, 20, 20);
// What the canvas shows beside the image, or everywhere while there is none. imagePlacement and
// promptWithoutImage compare it exactly.
const QColor kBackground(0x2d, 0x2d, 0x30);

// A colour as a rendered pixel holds it: 8 bits per channel, plain RGB.
QColor eightBit(const QColor &c)
{
    // QColor keeps 16 bits per channel and compares them exactly. Red 255 after darker(110) is
    // about 231.8, a value no 8-bit pixel can hold, so an expected colour made with darker() has
    // to be rounded this way before it can equal a pixel.
    return QColor(c.rgb());
}

using TestData::box;
using TestData::shape;

// Delivers one wheel event synchronously, so the canvas has handled it on return. A deltaY of 120
// is one notch of an ordinary wheel, positive away from the user.
void sendWheel(ImageCanvas *canvas, const QPointF &pos, int deltaY)
{
    // The pixel delta stays null and the turn is given as an angle delta, as a plain mouse wheel
    // without scroll phases reports it.
    QWheelEvent event(pos, canvas->mapToGlobal(pos), QPoint(), QPoint(0, deltaY), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &event);
}

// Whether the canvas accepted the key event.
bool sendKey(ImageCanvas *canvas, QEvent::Type type, int key, bool autoRepeat)
{
    // The event lives on the stack, which sendEvent allows because it delivers at once. The
    // accepted flag can then be read back from the same object.
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(canvas, &event);
    return event.isAccepted();
}

// Compares with an absolute tolerance of 1e-6, since mapped points pass through scale and offset
// arithmetic. A failing QVERIFY2 returns from this helper alone: the failure is recorded, but the
// calling test goes on to its next line.
void comparePoints(const QPointF &actual, const QPointF &expected)
{
    QVERIFY2(qAbs(actual.x() - expected.x()) < 1e-6 && qAbs(actual.y() - expected.y()) < 1e-6,
        qPrintable(QString("(%1, %2) != (%3, %4)")
                       .arg(actual.x())
                       .arg(actual.y())
                       .arg(expected.x())
                       .arg(expected.y())));
}

// A mouse move, with the left button held or none, as mouse tracking delivers it.
void sendMove(ImageCanvas *canvas, const QPointF &pos, Qt::MouseButtons buttons)
{
    // The button argument is NoButton because a move is caused by no button. The ones held down go
    // in the separate buttons argument, which is how a drag differs from a hover.
    QMouseEvent event(
        QEvent::MouseMove, pos, canvas->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(canvas, &event);
}

// Shapes of every kind piled over each other, so that the dragged ones have shapes below and
// above them; the lines and the cuboid after a box take their tag weight from it.
QList<BoxAnnotation> pile()
{
    // The order is part of the contract, as the layer tests address these shapes by index: 0 box,
    // 1 polygon, 2 line, 3 and 4 neighbouring keypoints, 5 box, 7 cuboid, 8 ellipse, 9 rotated
    // box, 12 the topmost line. Inserting a shape in the middle silently changes which one those
    // tests drag or edit. For an ellipse the first point is the centre and the second holds the
    // two radii.
    return {box(50, 50, 300, 250),
        shape(ShapeType::Polygon, {{100, 100}, {400, 120}, {350, 300}, {120, 260}}, "person"),
        shape(ShapeType::Line, {{60, 400}, {350, 380}}, "dog"),
        shape(ShapeType::KeyPoint, {{200, 200}}, "car"),
        shape(ShapeType::KeyPoint, {{220, 210}}, "person", false), box(150, 150, 260, 230, "dog"),
        shape(ShapeType::Line, {{140, 160}, {300, 240}}, "car"),
        shape(ShapeType::Cuboid,
            {{160, 170}, {240, 170}, {240, 230}, {160, 230}, {180, 150}, {260, 150}, {260, 210},
                {180, 210}},
            "a long label that reaches far beyond its cuboid"),
        shape(ShapeType::Ellipse, {{210, 190}, {60, 30}}, "dog", true, 30),
        shape(ShapeType::RotatedBox, ShapeKinds::rotatedBoxCorners(QPointF(230, 200), 100, 40, 20),
            "car", true, 20),
        shape(ShapeType::Polygon, {{180, 120}, {320, 180}, {200, 260}}, "unlisted"),
        box(500, 300, 700, 500), shape(ShapeType::Line, {{520, 320}, {680, 480}}, "person")};
}

// A widget position where a press picks the shape at index.
QPointF pressPointOf(const ImageCanvas *canvas, int index)
{
    // Scans the widget row by row on a 3 px grid and takes the first hit, so the point depends on
    // what overlaps the shape. A shape wholly covered for picking, or slimmer than the grid can
    // catch, yields (-1, -1), which the caller has to check.
    for (int y = 0; y < canvas->height(); y += 3) {
        for (int x = 0; x < canvas->width(); x += 3) {
            if (canvas->hitTestBox(QPointF(x, y)) == index)
                return QPointF(x, y);
        }
    }
    return QPointF(-1, -1);
}

} // namespace

// The private slots are the tests. Qt Test runs them in declaration order and pairs each with the
// slot of the same name plus _data, whose rows it runs one at a time.
class TestCanvas : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void construction();
    void mapping_data();
    void mapping();
    void clamping_data();
    void clamping();
    void rotatedCorners_data();
    void rotatedCorners();
    void zoomStepsAndFit();
    void zoomWithoutImage();
    void zoomFocus_data();
    void zoomFocus();
    void zoomToAnnotations_data();
    void zoomToAnnotations();
    void resizeKeepsPan();
    void wheelKeepsPointUnderCursor_data();
    void wheelKeepsPointUnderCursor();
    void wheelWithoutImageIgnored();
    void settersEmitOnlyClearedCoords();
    void drawingCoords_data();
    void drawingCoords();
    void setSelectedIndex_data();
    void setSelectedIndex();
    void deleteSelected_data();
    void deleteSelected();
    void spaceHeld();

    void promptWithoutImage();
    void outlineColour_data();
    void outlineColour();
    void tagFill_data();
    void tagFill();
    void tagTextContrast_data();
    void tagTextContrast();
    void polygonInProgressOutline();
    void tagFontAndPen_data();
    void tagFontAndPen();
    void keyPointDot_data();
    void keyPointDot();
    void noAntialiasing();
    void polygonFill_data();
    void polygonFill();
    void imagePlacement();
    void hintText_data();
    void hintText();
    void hintWhilePlacingPoints_data();
    void hintWhilePlacingPoints();
    void hintBoxPainted();
    void counter_data();
    void counter();
    void layersMatchFullPaint_data();
    void layersMatchFullPaint();
    void layersFollowChanges();
    void zoomAtRestMatchesFullPaint();

private:
    QPixmap image(int w, int h, const QColor &color = kImageColor);
    // A canvas of 800 x 600 showing a w x h image of one colour.
    ImageCanvas *canvasWith(int w, int h);
    // grab paints the widget into a pixmap synchronously and also works on a hidden widget, so the
    // tests that only probe pixels never show the canvas.
    QImage render() const { return m_canvas->grab().toImage(); }
    // Fails unless a frame painted from the layers equals a full repaint of the same state.
    void compareWithFullPaint(const char *state);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ImageCanvas> m_canvas;
};

// Runs once before the tests. Test mode points QStandardPaths at separate locations, so anything
// stored through it stays out of the user's own settings and data.
void TestCanvas::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

// Runs before each data row. If the temporary directory can't be made, the failed QVERIFY leaves
// m_canvas null, and Qt Test then skips the row's test body.
void TestCanvas::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_canvas = std::make_unique<ImageCanvas>();
    m_canvas->resize(800, 600);
}

// Runs after each row, also after a failed one, so a broken test can't pass its canvas or its
// image files on to the next.
void TestCanvas::cleanup()
{
    m_canvas.reset();
    m_dir.reset();
}

// Goes through a PNG file so that the pixmap is loaded from disk. The name is built from the size
// alone, so a second image of one size within a test replaces the first file. A failed write gives
// a null pixmap.
QPixmap TestCanvas::image(int w, int h, const QColor &color)
{
    const QString path = m_dir->filePath(QString("image_%1x%2.png").arg(w).arg(h));
    if (!TestData::writeImage(path, w, h, color))
        return QPixmap();
    return QPixmap(path);
}

// The returned pointer is borrowed: m_canvas keeps ownership and cleanup destroys it, so it must
// not be deleted or kept beyond the test. Calling this again swaps the image on the same canvas.
ImageCanvas *TestCanvas::canvasWith(int w, int h)
{
    m_canvas->setImage(image(w, h));
    return m_canvas.get();
}

// A fresh canvas draws boxes labelled "object" with the crosshair and takes the keyboard
// focus from the click that starts one.
void TestCanvas::construction()
{
    ImageCanvas *c = m_canvas.get();
    c->setImage(image(800, 600));
    c->show();
    // Simulated moves and keyboard focus need a window that is really on screen, so the test waits
    // for it before sending input.
    QVERIFY(QTest::qWaitForWindowExposed(c));
    QTest::mouseMove(c, QPoint(100, 100));
    QCOMPARE(c->cursor().shape(), Qt::CrossCursor);
    QCOMPARE(c->selectedIndex(), -1);

    // The image matches the canvas size, so these widget positions are image positions too.
    // Release ends the gesture: one box is left and the drag mode is back to None.
    QTest::mousePress(c, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(c, QPoint(200, 180));
    QTest::mouseRelease(c, Qt::LeftButton, Qt::NoModifier, QPoint(200, 180));
    QCOMPARE(c->boxes().size(), 1);
    QCOMPARE(c->boxes().at(0).type, ShapeType::BBox);
    QCOMPARE(c->boxes().at(0).label, QStringLiteral("object"));
    QCOMPARE(c->dragMode(), DragMode::None);
    QVERIFY(c->hasFocus());
}

// The fit scale is the smaller of the two side ratios, and the spare room is split evenly. For
// 1000 x 500 that is min(0.8, 1.2) = 0.8, which fills 400 of 600 rows and leaves 100 above. Image
// point (500, 250) then lands on (400, 200 + 100). An image smaller than the canvas is enlarged:
// 80 x 60 gets a scale of 10.
void TestCanvas::mapping_data()
{
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("fitOffset");
    QTest::addColumn<QPointF>("imagePoint");
    QTest::addColumn<QPointF>("widgetPoint");
    QTest::newRow("wide image") << QSize(1000, 500) << 0.8 << QPointF(0, 100) << QPointF(500, 250)
                                << QPointF(400, 300);
    QTest::newRow("tall image") << QSize(500, 1000) << 0.6 << QPointF(250, 0) << QPointF(0, 0)
                                << QPointF(250, 0);
    QTest::newRow("small image magnified")
        << QSize(80, 60) << 10.0 << QPointF(0, 0) << QPointF(12.5, 3) << QPointF(125, 30);
}

// Maps each point both ways, so an error in only one direction shows. With no zoom or pan applied
// yet, offset() must equal the fit offset.
void TestCanvas::mapping()
{
    QFETCH(QSize, imageSize);
    QFETCH(double, scale);
    QFETCH(QPointF, fitOffset);
    QFETCH(QPointF, imagePoint);
    QFETCH(QPointF, widgetPoint);
    ImageCanvas *c = canvasWith(imageSize.width(), imageSize.height());
    QCOMPARE(c->scale(), scale);
    QCOMPARE(c->fitOffset(), fitOffset);
    QCOMPARE(c->offset(), fitOffset);
    comparePoints(c->imageToWidget(imagePoint), widgetPoint);
    comparePoints(c->widgetToImage(widgetPoint), imagePoint);
    // A pixel rectangle covers its last column and row.
    const QRectF r = c->view().rectToWidget(QRect(10, 20, 30, 40));
    // QRect(10, 20, 30, 40) holds columns 10 to 39 and rows 20 to 59. The mapped rectangle must
    // reach the far side of the last ones, which is image point (40, 60) and not (39, 59).
    comparePoints(r.topLeft(), c->imageToWidget(QPointF(10, 20)));
    comparePoints(r.bottomRight(), c->imageToWidget(QPointF(40, 60)));
}

// Clamping keeps positions on existing pixels, so in a 640 x 480 image the limits are 639 and 479,
// for fractional points as well: 639.5 becomes 639. Without an image there is no range to clamp to
// and values pass through unchanged.
void TestCanvas::clamping_data()
{
    QTest::addColumn<bool>("withImage");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QRect>("clampedRect");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QPointF>("clampedPoint");
    QTest::newRow("inside") << true << QRect(10, 10, 20, 20) << QRect(10, 10, 20, 20)
                            << QPointF(5.5, 6.5) << QPointF(5.5, 6.5);
    QTest::newRow("beyond every edge")
        << true << QRect(QPoint(-5, -7), QPoint(700, 500)) << QRect(QPoint(0, 0), QPoint(639, 479))
        << QPointF(-3, 900) << QPointF(0, 479);
    // QRect counts both corners as inside, so corners (50, 40) and (10, 10) give a width of -39.
    // Normalising such a rectangle moves each edge in by one, to 11..49 and 11..39, instead of
    // just swapping the corners.
    QTest::newRow("flipped rectangle normalised")
        << true << QRect(QPoint(50, 40), QPoint(10, 10)) << QRect(QPoint(11, 11), QPoint(49, 39))
        << QPointF(639.5, -0.1) << QPointF(639, 0);
    QTest::newRow("no image") << false << QRect(QPoint(-5, -7), QPoint(900, 900))
                              << QRect(QPoint(-5, -7), QPoint(900, 900)) << QPointF(-3, 900)
                              << QPointF(-3, 900);
}

void TestCanvas::clamping()
{
    QFETCH(bool, withImage);
    QFETCH(QRect, rect);
    QFETCH(QRect, clampedRect);
    QFETCH(QPointF, point);
    QFETCH(QPointF, clampedPoint);
    if (withImage)
        canvasWith(640, 480);
    QCOMPARE(m_canvas->view().clampRect(rect), clampedRect);
    QCOMPARE(m_canvas->view().clampPoint(point), clampedPoint);
}

// The corners start at the unturned top left and keep their order as the box turns. With y
// pointing down, a clockwise quarter turn sends an offset (dx, dy) from the centre to (-dy, dx):
// corner (0, 30) is (-50, -20) from (50, 50), becomes (20, -50) and lands on (70, 0).
void TestCanvas::rotatedCorners_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<QList<QPointF>>("corners");
    QTest::newRow("unturned") << 0.0 << QList<QPointF> {{0, 30}, {100, 30}, {100, 70}, {0, 70}};
    QTest::newRow("quarter turn clockwise")
        << 90.0 << QList<QPointF> {{70, 0}, {70, 100}, {30, 100}, {30, 0}};
}

void TestCanvas::rotatedCorners()
{
    QFETCH(double, angle);
    QFETCH(QList<QPointF>, corners);
    const QList<QPointF> actual = ShapeKinds::rotatedBoxCorners(QPointF(50, 50), 100, 40, angle);
    QCOMPARE(actual.size(), 4);
    for (int i = 0; i < 4; ++i)
        comparePoints(actual[i], corners[i]);
}

void TestCanvas::zoomStepsAndFit()
{
    ImageCanvas *c = canvasWith(1000, 500);
    // The box's centre is far from the image's, so bringing it to the middle of the view takes a
    // non-zero pan. That gives zoomFit a pan to clear as well as a zoom.
    c->setBoxes({TestData::box(100, 100, 201, 151)});
    c->zoomIn();
    c->zoomIn();
    QCOMPARE(c->zoom(), 1.25 * 1.25);
    QVERIFY(c->pan() != QPointF());
    c->zoomFit();
    QCOMPARE(c->zoom(), 1.0);
    QCOMPARE(c->pan(), QPointF());
    QCOMPARE(c->scale(), 0.8);
    QCOMPARE(c->offset(), QPointF(0, 100));
    for (int i = 0; i < 10; ++i)
        c->zoomOut();
    // Ten steps of 1 / 1.25 from 1.0 give about 0.107, still above the lower limit. The next would
    // give 0.086 and is held at 0.1, and one more leaves it there.
    QVERIFY(c->zoom() > 0.1 && c->zoom() < 0.11);
    c->zoomOut();
    QCOMPARE(c->zoom(), 0.1);
    c->zoomOut();
    QCOMPARE(c->zoom(), 0.1);
}

// The zoom factor changes even with no image, but the scale stays 1.0 and the pan zero, as there
// is nothing to fit or centre. zoomToAnnotations falls back to the fit zoom of 1.0.
void TestCanvas::zoomWithoutImage()
{
    m_canvas->zoomIn();
    QCOMPARE(m_canvas->zoom(), 1.25);
    QCOMPARE(m_canvas->scale(), 1.0);
    QCOMPARE(m_canvas->pan(), QPointF());
    m_canvas->zoomToAnnotations(50);
    QCOMPARE(m_canvas->zoom(), 1.0);
}

// The focus is the centre of the inclusive pixel extent, in whole pixels. A box from 100 to 201
// covers columns 100 to 200, so its centre is 150. The ellipse at x = 300 with radius 50 covers
// 250 to 349, whose middle of 299.5 is cut to 299. With nothing selected, the extent of all the
// shapes together is used.
void TestCanvas::zoomFocus_data()
{
    QTest::addColumn<QList<BoxAnnotation>>("boxes");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QPointF>("focus");
    const QList<BoxAnnotation> two
        = {TestData::box(100, 100, 201, 151), TestData::box(600, 300, 801, 401)};
    QTest::newRow("selected box") << two << 0 << QPointF(150, 125);
    QTest::newRow("union of all") << two << -1 << QPointF(450, 250);
    QTest::newRow("no shapes: image centre") << QList<BoxAnnotation>() << -1 << QPointF(500, 250);
    QTest::newRow("keypoints only")
        << QList<BoxAnnotation> {shape(ShapeType::KeyPoint, {{200, 100}}),
               shape(ShapeType::KeyPoint, {{400, 300}})}
        << -1 << QPointF(300, 200);
    QTest::newRow("selected keypoint on its pixel")
        << QList<BoxAnnotation> {shape(ShapeType::KeyPoint, {{200.5, 100.5}})} << 0
        << QPointF(200, 100);
    QTest::newRow("selected ellipse by its extent")
        << QList<BoxAnnotation> {shape(ShapeType::Ellipse, {{300, 200}, {50, 20}})} << 0
        << QPointF(299, 199);
}

// Zooming with the buttons brings the focus to the canvas middle, (400, 300).
void TestCanvas::zoomFocus()
{
    QFETCH(QList<BoxAnnotation>, boxes);
    QFETCH(int, selected);
    QFETCH(QPointF, focus);
    ImageCanvas *c = canvasWith(1000, 500);
    c->setBoxes(boxes);
    c->setSelectedIndex(selected);
    c->zoomIn();
    comparePoints(c->imageToWidget(focus), QPointF(400, 300));
    // Zooming back out restores the zoom but not the fit position: the focus stays centred, and
    // the pan is left wherever that needs it.
    c->zoomOut();
    QCOMPARE(c->zoom(), 1.0);
    comparePoints(c->imageToWidget(focus), QPointF(400, 300));
}

// The expected zoom is the scale that fits the grown extent, divided by the fit scale of 0.6. Box
// 10..29 grown by 50 is -40..79, clipped to 0..79: 80 px, so min(800 / 80, 600 / 80) / 0.6 = 12.5,
// centred on pixel 39. A keypoint counts as one pixel, hence 1 + 2 * 50 = 101.
void TestCanvas::zoomToAnnotations_data()
{
    QTest::addColumn<QList<BoxAnnotation>>("boxes");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("centre");
    // The 1000 x 1000 image fits at 0.6 in 800 x 600.
    QTest::newRow("clipped at the image corner")
        << QList<BoxAnnotation> {TestData::box(10, 10, 30, 30)} << (600.0 / 80) / 0.6
        << QPointF(39, 39);
    QTest::newRow("two boxes") << QList<BoxAnnotation> {TestData::box(300, 300, 400, 400),
        TestData::box(500, 450, 600, 500)}
                               << (600.0 / 300) / 0.6 << QPointF(449, 399);
    QTest::newRow("keypoint") << QList<BoxAnnotation> {shape(ShapeType::KeyPoint, {{500, 500}})}
                              << (600.0 / 101) / 0.6 << QPointF(500, 500);
    QTest::newRow("ellipse turned upright") << QList<BoxAnnotation> {shape(
        ShapeType::Ellipse, {{500, 500}, {100, 20}}, "car", true, 90)}
                                            << (600.0 / 300) / 0.6 << QPointF(499, 499);
    // Pixels -200..-101 grown by 50 end at -51, still outside the image, so nothing is left to
    // zoom to.
    QTest::newRow("outside after growing: fit")
        << QList<BoxAnnotation> {TestData::box(-200, -200, -100, -100)} << 1.0 << QPointF(500, 500);
    QTest::newRow("no shapes: fit") << QList<BoxAnnotation>() << 1.0 << QPointF(500, 500);
}

void TestCanvas::zoomToAnnotations()
{
    QFETCH(QList<BoxAnnotation>, boxes);
    QFETCH(double, zoom);
    QFETCH(QPointF, centre);
    ImageCanvas *c = canvasWith(1000, 1000);
    c->setBoxes(boxes);
    // Moves the view away from the fit first. Otherwise the rows that expect a plain fit would
    // pass even if zoomToAnnotations did nothing.
    c->zoomIn();
    c->zoomToAnnotations(50);
    QVERIFY2(qAbs(c->zoom() - zoom) < 1e-9, qPrintable(QString::number(c->zoom())));
    comparePoints(c->imageToWidget(centre), QPointF(400, 300));
    if (zoom == 1.0)
        QCOMPARE(c->pan(), QPointF());
}

void TestCanvas::resizeKeepsPan()
{
    ImageCanvas *c = canvasWith(1000, 500);
    c->setBoxes({TestData::box(100, 100, 201, 151)});
    c->setSelectedIndex(0);
    c->zoomIn();
    const QPointF pan = c->pan();
    // A visible widget gets its resize event immediately, while for a hidden one Qt puts it off.
    // Showing the canvas first makes the checks below see the new size handled.
    c->show();
    c->resize(400, 300);
    QCOMPARE(c->pan(), pan);
    // 1000 x 500 fits into 400 x 300 at 0.4, and the zoom of 1.25 from before the resize
    // multiplies that to 0.5. The pan is carried over in widget pixels, unscaled.
    QCOMPARE(c->scale(), 0.4 * 1.25);
    QCOMPARE(c->offset(), c->fitOffset() + pan);
}

// One wheel event changes the zoom by a factor of 1.15, finer than the 1.25 of the zoom buttons.
// Just a positive delta zooms in, so a delta of 0 counts as a turn downwards.
void TestCanvas::wheelKeepsPointUnderCursor_data()
{
    QTest::addColumn<QPointF>("cursor");
    QTest::addColumn<int>("delta");
    QTest::addColumn<double>("factor");
    QTest::newRow("up") << QPointF(123.5, 77.25) << 120 << 1.15;
    QTest::newRow("down") << QPointF(700, 500) << -120 << 1 / 1.15;
    QTest::newRow("zero delta zooms out") << QPointF(10, 590) << 0 << 1 / 1.15;
}

void TestCanvas::wheelKeepsPointUnderCursor()
{
    QFETCH(QPointF, cursor);
    QFETCH(int, delta);
    QFETCH(double, factor);
    ImageCanvas *c = canvasWith(1000, 500);
    for (int step = 1; step <= 3; ++step) {
        // Taken anew before each event: the image point under the cursor must be back under it
        // after the zoom, so that drift can't build up unseen over the three steps.
        const QPointF under = c->widgetToImage(cursor);
        sendWheel(c, cursor, delta);
        QVERIFY(qAbs(c->zoom() - std::pow(factor, step)) < 1e-9);
        comparePoints(c->imageToWidget(under), cursor);
    }
    // Enough to pass the limit from any row: three steps up reach about 1.52, and 40 steps down
    // divide that by about 268. The wheel stops at 0.05, lower than the 0.1 of zoomOut.
    for (int i = 0; i < 40; ++i)
        sendWheel(c, cursor, -120);
    QCOMPARE(c->zoom(), 0.05);
}

void TestCanvas::wheelWithoutImageIgnored()
{
    sendWheel(m_canvas.get(), QPointF(100, 100), 120);
    QCOMPARE(m_canvas->zoom(), 1.0);
}

// Setters called by the program must not look like edits by the user. Replacing the image or the
// boxes emits drawingCoords once each, with four times -1 to clear the display, and changing the
// selection emits nothing.
void TestCanvas::settersEmitOnlyClearedCoords()
{
    CanvasSpies spies(m_canvas.get());
    m_canvas->setImage(image(300, 200));
    m_canvas->setBoxes({TestData::box(10, 10, 50, 50)});
    QCOMPARE(spies.coords.count(), 2);
    for (const QList<QVariant> &args : spies.coords)
        QCOMPARE(args, (QList<QVariant> {-1, -1, -1, -1}));
    m_canvas->setSelectedIndex(0);
    m_canvas->selectAll();
    // Counts can't be negative, so a sum of 0 proves that none of the four signals was emitted.
    QCOMPARE(
        spies.about.count() + spies.changed.count() + spies.selection.count() + spies.label.count(),
        0);
    QCOMPARE(spies.coords.count(), 2);
}

// The coordinates are the left, top, right and bottom pixel, inclusive: a box from 10 to 60
// reports 59 on the right. A shape without points reports an empty rectangle at the origin, (0, 0,
// -1, -1), which differs from the four times -1 for no selection.
void TestCanvas::drawingCoords_data()
{
    QTest::addColumn<BoxAnnotation>("box");
    QTest::addColumn<bool>("select");
    QTest::addColumn<QList<QVariant>>("coords");
    QTest::newRow("box") << TestData::box(10, 20, 60, 40) << true
                         << QList<QVariant> {10, 20, 59, 39};
    QTest::newRow("no points") << shape(ShapeType::Polygon, {}) << true
                               << QList<QVariant> {0, 0, -1, -1};
    QTest::newRow("ellipse extent") << shape(ShapeType::Ellipse, {{100, 80}, {30, 10}}) << true
                                    << QList<QVariant> {70, 70, 129, 89};
    QTest::newRow("nothing selected")
        << TestData::box(10, 20, 60, 40) << false << QList<QVariant> {-1, -1, -1, -1};
}

void TestCanvas::drawingCoords()
{
    QFETCH(BoxAnnotation, box);
    QFETCH(bool, select);
    QFETCH(QList<QVariant>, coords);
    ImageCanvas *c = canvasWith(300, 200);
    c->setBoxes({box});
    if (select)
        c->setSelectedIndex(0);
    // Attached after the setup, because setImage and setBoxes emit this signal too and would be
    // counted.
    QSignalSpy spy(c, &ImageCanvas::drawingCoords);
    c->emitDrawingCoords();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first(), coords);
}

// Two boxes are set, so 2 is the first index past the end. An invalid index ends up as -1 and also
// drops "select all"; only the literal -1 leaves that state alone, and so is no way to clear it.
void TestCanvas::setSelectedIndex_data()
{
    QTest::addColumn<bool>("allFirst");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("allSelected");
    QTest::newRow("valid") << false << 1 << 1 << false;
    QTest::newRow("past the end") << false << 2 << -1 << false;
    QTest::newRow("negative") << false << -5 << -1 << false;
    QTest::newRow("index ends select all") << true << 0 << 0 << false;
    QTest::newRow("out of range ends select all") << true << 7 << -1 << false;
    QTest::newRow("-1 keeps select all") << true << -1 << -1 << true;
}

void TestCanvas::setSelectedIndex()
{
    QFETCH(bool, allFirst);
    QFETCH(int, index);
    QFETCH(int, selected);
    QFETCH(bool, allSelected);
    ImageCanvas *c = canvasWith(300, 200);
    c->setBoxes({TestData::box(10, 10, 50, 50), TestData::box(60, 60, 90, 90)});
    if (allFirst) {
        c->selectAll();
        QVERIFY(c->isAllSelected());
    }
    QSignalSpy selection(c, &ImageCanvas::selectionChanged);
    c->setSelectedIndex(index);
    QCOMPARE(c->selectedIndex(), selected);
    QCOMPARE(c->isAllSelected(), allSelected);
    QCOMPARE(selection.count(), 0);
    // With no single shape selected, selectedBox() returns a default-constructed annotation, not
    // an error.
    QCOMPARE(c->selectedBox(), selected >= 0 ? c->boxes()[selected] : BoxAnnotation());
}

// A deletion is one change however many shapes it removes, so "all" expects one emission of each
// signal. With nothing selected no signal may be sent at all.
void TestCanvas::deleteSelected_data()
{
    QTest::addColumn<int>("selection"); // -2: all selected
    QTest::addColumn<QList<BoxAnnotation>>("remaining");
    QTest::addColumn<int>("emitted");
    const BoxAnnotation a = TestData::box(10, 10, 50, 50);
    const BoxAnnotation b = TestData::box(60, 60, 90, 90);
    QTest::newRow("all") << -2 << QList<BoxAnnotation>() << 1;
    QTest::newRow("second") << 1 << QList<BoxAnnotation> {a} << 1;
    QTest::newRow("first") << 0 << QList<BoxAnnotation> {b} << 1;
    QTest::newRow("nothing") << -1 << QList<BoxAnnotation> {a, b} << 0;
}

void TestCanvas::deleteSelected()
{
    QFETCH(int, selection);
    QFETCH(QList<BoxAnnotation>, remaining);
    QFETCH(int, emitted);
    ImageCanvas *c = canvasWith(300, 200);
    c->setBoxes({TestData::box(10, 10, 50, 50), TestData::box(60, 60, 90, 90)});
    if (selection == -2)
        c->selectAll();
    else
        c->setSelectedIndex(selection);
    CanvasSpies spies(c);
    // aboutToChange has to arrive while the boxes are still complete, so a listener can read the
    // state before the deletion. Emitted after the removal, it would find fewer than two here.
    connect(c, &ImageCanvas::aboutToChange, this, [&] { QCOMPARE(c->boxes().size(), 2); });
    c->deleteSelected();
    QCOMPARE(c->boxes(), remaining);
    QCOMPARE(c->selectedIndex(), -1);
    QVERIFY(!c->isAllSelected());
    QCOMPARE(spies.about.count(), emitted);
    QCOMPARE(spies.changed.count(), emitted);
    QCOMPARE(spies.selection.count(), emitted);
    // The guard is needed because first() must not be called on an empty spy, which is what the
    // "nothing" row leaves.
    if (emitted)
        QCOMPARE(spies.selection.first().first().toInt(), -1);
}

// Holding a key down makes the system send auto-repeated events. They must be neither accepted nor
// acted on: a repeated release would otherwise end pan mode while the key is still down. The
// release of another key leaves the mode alone as well.
void TestCanvas::spaceHeld()
{
    ImageCanvas *c = canvasWith(300, 200);
    QVERIFY(!sendKey(c, QEvent::KeyPress, Qt::Key_Space, true));
    QVERIFY(!c->spaceHeld());
    QVERIFY(sendKey(c, QEvent::KeyPress, Qt::Key_Space, false));
    QVERIFY(c->spaceHeld());
    QCOMPARE(c->cursor().shape(), Qt::OpenHandCursor);
    QCOMPARE(c->hintText(), QString("Pan mode"));
    QVERIFY(!sendKey(c, QEvent::KeyRelease, Qt::Key_Space, true));
    QVERIFY(c->spaceHeld());
    QCOMPARE(c->cursor().shape(), Qt::OpenHandCursor);
    QVERIFY(!sendKey(c, QEvent::KeyRelease, Qt::Key_A, false));
    QVERIFY(c->spaceHeld());
    QVERIFY(sendKey(c, QEvent::KeyRelease, Qt::Key_Space, false));
    QVERIFY(!c->spaceHeld());
    QCOMPARE(c->cursor().shape(), Qt::CrossCursor);

    // Forwarded from other widgets; a pan in progress keeps the closed hand.
    c->setSpaceHeld(true);
    QCOMPARE(c->cursor().shape(), Qt::OpenHandCursor);
    QTest::mousePress(c, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QCOMPARE(c->dragMode(), DragMode::Pan);
    QCOMPARE(c->cursor().shape(), Qt::ClosedHandCursor);
    c->setSpaceHeld(true);
    QCOMPARE(c->cursor().shape(), Qt::ClosedHandCursor);
    // Letting go of space in mid-drag doesn't stop the pan: the mode is fixed at the press and
    // lasts until the mouse button is released. The pan follows the mouse one to one, from (100,
    // 100) to (130, 90), hence (30, -10).
    c->setSpaceHeld(false);
    QCOMPARE(c->dragMode(), DragMode::Pan);
    QTest::mouseMove(c, QPoint(130, 90));
    QCOMPARE(c->pan(), QPointF(30, -10));
    QTest::mouseRelease(c, Qt::LeftButton, Qt::NoModifier, QPoint(130, 90));
    QCOMPARE(c->dragMode(), DragMode::None);
    QCOMPARE(c->cursor().shape(), Qt::CrossCursor);
}

void TestCanvas::promptWithoutImage()
{
    // Numbers that would paint the counter if an image were loaded. The probe at (15, 15) lies
    // where its box would be and must still show the background.
    m_canvas->setImageInfo(1, 5);
    const QImage shot = render();
    QCOMPARE(shot.pixelColor(0, 0), kBackground);
    QCOMPARE(shot.pixelColor(15, 15), kBackground);
    QCOMPARE(shot.pixelColor(795, 595), kBackground);
}

// Labels are looked up with case: "Car" doesn't match the entry "car" and gets the fallback
// colour.
void TestCanvas::outlineColour_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QColor>("color");
    QTest::newRow("label colour") << "car" << QColor(255, 80, 80);
    QTest::newRow("no colour entry: fallback") << "Car" << QColor(0, 0xdc, 0xdc);
}

void TestCanvas::outlineColour()
{
    QFETCH(QString, label);
    QFETCH(QColor, color);
    ImageCanvas *c = canvasWith(800, 600);
    c->setLabelColors({{"car", QColor(255, 80, 80)}});
    c->setBoxes({TestData::box(100, 100, 300, 200, label)});
    const QImage shot = render();
    // One probe on the left edge, one on the bottom edge, one in the unfilled middle, and one two
    // pixels inside the left edge, which fails if the outline gets wider.
    QCOMPARE(shot.pixelColor(100, 150), color);
    QCOMPARE(shot.pixelColor(200, 200), color);
    QCOMPARE(shot.pixelColor(200, 150), kImageColor);
    QCOMPARE(shot.pixelColor(102, 150), kImageColor);
}

void TestCanvas::tagFill_data()
{
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<int>("outlineWidth");
    QTest::newRow("unselected: darker") << false << eightBit(QColor(255, 80, 80).darker(110)) << 1;
    QTest::newRow("selected: plain colour") << true << QColor(255, 80, 80) << 2;
}

void TestCanvas::tagFill()
{
    QFETCH(bool, selected);
    QFETCH(QColor, fill);
    QFETCH(int, outlineWidth);
    ImageCanvas *c = canvasWith(800, 600);
    c->setLabelColors({{"car", QColor(255, 80, 80)}});
    c->setBoxes({TestData::box(100, 100, 300, 200)});
    if (selected)
        c->setSelectedIndex(0);
    const QImage shot = render();
    // The tag rests on the top edge: rows 83 to 99, text inset 4 px from its left.
    QCOMPARE(shot.pixelColor(101, 84), fill);
    QCOMPARE(shot.pixelColor(101, 94), fill);
    QCOMPARE(shot.pixelColor(101, 82), kImageColor);
    // Counts outline pixels down one column through the bottom edge at y = 200. Column 250 keeps
    // clear of the edge's middle and corners, where a selected box may show handles.
    int outlineRows = 0;
    for (int y = 190; y < 210; ++y)
        outlineRows += shot.pixelColor(250, y) == QColor(255, 80, 80);
    QCOMPARE(outlineRows, outlineWidth);
    // Handles only when selected: the middle of the left edge gets a black-outlined square.
    QCOMPARE(shot.pixelColor(96, 150) == Qt::black, selected);
}

// The tag's text is black or white, whichever reads on the label's colour.
void TestCanvas::tagTextContrast_data()
{
    QTest::addColumn<QColor>("label");
    QTest::addColumn<QColor>("text");
    QTest::newRow("yellow") << QColor(255, 220, 0) << QColor(Qt::black);
    QTest::newRow("light green") << QColor(140, 255, 140) << QColor(Qt::black);
    QTest::newRow("dark blue") << QColor(20, 30, 140) << QColor(Qt::white);
    QTest::newRow("red") << QColor(220, 40, 40) << QColor(Qt::white);
}

void TestCanvas::tagTextContrast()
{
    QFETCH(QColor, label);
    QFETCH(QColor, text);
    // The unselected tag is filled with the darkened label colour, so the contrast has to be
    // judged against that fill and not against the label colour itself.
    QCOMPARE(ShapeRenderer::tagTextColor(label.darker(110)), text);
    ImageCanvas *c = canvasWith(800, 600);
    c->setLabelColors({{"car", label}});
    c->setBoxes({TestData::box(100, 100, 300, 200)});
    const QImage shot = render();
    // Rows 83 to 99 hold the tag; its smoothed text comes near the chosen colour, never
    // near the other one.
    const QColor other = text == Qt::black ? QColor(Qt::white) : QColor(Qt::black);
    // Sums the channel differences, so that partly blended glyph pixels still count. The limit
    // must stay below the distance of the fill itself: the dark blue fill, about (18, 27, 127), is
    // 172 from black, so at 120 it isn't taken for black text.
    const auto near = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
            + std::abs(a.blue() - b.blue())
            < 120;
    };
    int textPixels = 0;
    int otherPixels = 0;
    for (int y = 84; y < 99; ++y) {
        for (int x = 101; x < 120; ++x) {
            textPixels += near(shot.pixelColor(x, y), text);
            otherPixels += near(shot.pixelColor(x, y), other);
        }
    }
    // Requires some text of the right colour. A tag with no text at all would satisfy the zero
    // count below.
    QVERIFY2(textPixels > 10, qPrintable(QString::number(textPixels)));
    QCOMPARE(otherPixels, 0);
}

// The edges of a polygon being drawn run on a wide line of the colour that contrasts with the
// label's, so that they read on an image of the label's own darkness.
void TestCanvas::polygonInProgressOutline()
{
    ImageCanvas *c = canvasWith(800, 600);
    c->show();
    QVERIFY(QTest::qWaitForWindowExposed(c));
    c->setLabelColors({{"object", QColor(20, 30, 140)}});
    c->setCurrentShape(ShapeType::Polygon);
    const QPoint a = c->imageToWidget(QPointF(100, 300)).toPoint();
    const QPoint b = c->imageToWidget(QPointF(400, 300)).toPoint();
    QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, a);
    QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, b);
    // Leads the line to the mouse downwards, away from the column halfway between the two points,
    // where the edge is measured.
    QTest::mouseMove(c, c->imageToWidget(QPointF(400, 500)).toPoint());
    QCOMPARE(c->wipPoints().size(), 2);
    const QImage shot = render();
    // Both points have the same y, so the edge is horizontal and a vertical strip through its
    // middle gives its width. White must show in at least two of the seven rows, and the row
    // beyond them must still be plain image.
    const int x = (a.x() + b.x()) / 2;
    int white = 0;
    for (int y = a.y() - 3; y <= a.y() + 3; ++y)
        white += shot.pixelColor(x, y) == Qt::white;
    QVERIFY2(white >= 2, qPrintable(QString::number(white)));
    QCOMPARE(shot.pixelColor(x, a.y() - 4), kImageColor);
}

// boldBefore tells shapes that set the weight from those that leave it. For boxes and polygons it
// is the opposite of the expected result, so passing means the weight was set; for lines and
// cuboids it equals the expected result, which shows that it was kept. Tags use 9 points, keypoint
// names 8.
void TestCanvas::tagFontAndPen_data()
{
    QTest::addColumn<BoxAnnotation>("box");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("boldBefore");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<bool>("bold");
    const BoxAnnotation box = TestData::box(100, 100, 200, 150);
    const BoxAnnotation line = shape(ShapeType::Line, {{100, 100}, {200, 150}});
    const BoxAnnotation cuboid = shape(ShapeType::Cuboid,
        {{100, 100}, {200, 100}, {200, 200}, {100, 200}, {130, 70}, {230, 70}, {230, 170},
            {130, 170}});
    QTest::newRow("box") << box << false << true << 9 << false;
    QTest::newRow("selected box") << box << true << false << 9 << true;
    QTest::newRow("selected polygon")
        << shape(ShapeType::Polygon, {{100, 100}, {200, 100}, {150, 180}}) << true << false << 9
        << true;
    QTest::newRow("line keeps bold") << line << false << true << 9 << true;
    QTest::newRow("selected line keeps normal") << line << true << false << 9 << false;
    QTest::newRow("cuboid keeps bold") << cuboid << false << true << 9 << true;
    QTest::newRow("keypoint label")
        << shape(ShapeType::KeyPoint, {{100, 100}}) << false << false << 8 << false;
}

// drawAnnotation leaves the painter's font and pen as it set them last.
void TestCanvas::tagFontAndPen()
{
    QFETCH(BoxAnnotation, box);
    QFETCH(bool, selected);
    QFETCH(bool, boldBefore);
    QFETCH(int, pointSize);
    QFETCH(bool, bold);
    ImageCanvas *c = canvasWith(800, 600);
    c->setLabelColors({{"car", QColor(255, 80, 80)}});
    QImage target(800, 600, QImage::Format_RGB32);
    QPainter painter(&target);
    QFont font = painter.font();
    // A size that no shape uses, so a size left unset can't pass for 8 or 9.
    font.setPointSize(20);
    font.setBold(boldBefore);
    painter.setFont(font);
    c->drawAnnotation(painter, box, selected);
    QCOMPARE(painter.font().pointSize(), pointSize);
    QCOMPARE(painter.font().bold(), bold);
    // The pen and hint checks hold for unselected shapes alone; after a selected one, just the
    // font is checked.
    if (!selected) {
        const QPen pen = painter.pen();
        QCOMPARE(pen.color(), QColor(255, 80, 80));
        QCOMPARE(pen.width(), 1);
        QCOMPARE(pen.capStyle(), Qt::SquareCap);
        QCOMPARE(pen.joinStyle(), Qt::BevelJoin);
        QVERIFY(!painter.testRenderHint(QPainter::Antialiasing));
        QVERIFY(!painter.testRenderHint(QPainter::SmoothPixmapTransform));
    }
}

// An occluded keypoint is smaller and grey whatever its label's colour.
void TestCanvas::keyPointDot_data()
{
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("radius");
    QTest::addColumn<QColor>("dot");
    QTest::newRow("visible") << true << 7 << QColor(80, 200, 80);
    QTest::newRow("occluded") << false << 5 << QColor(0x96, 0x96, 0x96);
}

void TestCanvas::keyPointDot()
{
    QFETCH(bool, visible);
    QFETCH(int, radius);
    QFETCH(QColor, dot);
    ImageCanvas *c = canvasWith(800, 600);
    c->setLabelColors({{"nose", QColor(80, 200, 80)}});
    c->setBoxes({shape(ShapeType::KeyPoint, {{400, 300}}, "nose", visible)});
    const QImage shot = render();
    // Probes two pixels either side of the rim. For radius 5 the inner one is (400, 303), which
    // also misses the arms of the X that pass through (402, 302) and (398, 302).
    QCOMPARE(shot.pixelColor(400, 300 + radius - 2), dot);
    QCOMPARE(shot.pixelColor(400, 300 + radius + 2), kImageColor);
    QCOMPARE(shot.pixelColor(400 - radius - 2, 300), kImageColor);
    // The occluded mark is a white X through the dot's bounding square.
    QCOMPARE(shot.pixelColor(402, 302) == Qt::white, !visible);
    QCOMPARE(shot.pixelColor(398, 302) == Qt::white, !visible);
    // The selection ring, white and dotted, at radius + 4.
    const auto ringPixels = [&](const QImage &img) {
        int count = 0;
        for (int y = 280; y <= 320; ++y) {
            for (int x = 380; x <= 420; ++x) {
                const double d = std::hypot(x - 400, y - 300);
                // Accepts white between radius + 3 and radius + 5 from the centre. The X can't be
                // counted by mistake: at radius 5 its arms end about 7.1 from the centre, and the
                // band starts at 8. A threshold is used rather than an exact count because the
                // ring is dotted.
                count += d >= radius + 3 && d <= radius + 5 && img.pixelColor(x, y) == Qt::white;
            }
        }
        return count;
    };
    QCOMPARE(ringPixels(shot), 0);
    c->setSelectedIndex(0);
    QVERIFY(ringPixels(render()) > 10);
}

void TestCanvas::noAntialiasing()
{
    ImageCanvas *c = canvasWith(800, 600);
    // Empty labels: tags without glyphs, whose text rendering is the platform's.
    c->setLabelColors({{"", QColor(100, 150, 255)}});
    BoxAnnotation turned = shape(ShapeType::RotatedBox,
        ShapeKinds::rotatedBoxCorners({400, 300}, 300, 100, 30), "", true, 30);
    c->setBoxes({turned, shape(ShapeType::Ellipse, {{400, 300}, {60, 30}}, "", true, 20)});
    const QImage shot = render();
    int outline = 0;
    for (int y = 150; y < 450; ++y) {
        for (int x = 200; x < 600; ++x) {
            const QColor px = shot.pixelColor(x, y);
            // Without smoothing a pixel is either image, outline or tag fill. Any mixture of these
            // means that some edge was blended.
            QVERIFY2(px == kImageColor || px == QColor(100, 150, 255)
                    || px == eightBit(QColor(100, 150, 255).darker(110)),
                qPrintable(QString("blended pixel at %1, %2").arg(x).arg(y)));
            outline += px == QColor(100, 150, 255);
        }
    }
    // Makes sure the shapes were drawn, as an empty picture contains no blended pixels either.
    QVERIFY(outline > 500);
}

// The points have fractional coordinates, so edges fall between pixel rows. The rows vary height,
// zoom (two steps give 1.5625) and pixel density, where rounding could differ from the plain fill.
void TestCanvas::polygonFill_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<int>("zoomSteps");
    QTest::addColumn<int>("pixelRatio");
    const QList<QPointF> concave
        = {{20.5, 10.25}, {780.75, 30.5}, {400.2, 300.6}, {760.4, 590.1}, {30.3, 570.8}};
    const QList<QPointF> flat = {{100.5, 100.5}, {300.5, 110.5}, {200.5, 115.5}};
    QTest::newRow("tall concave") << concave << 0 << 1;
    QTest::newRow("zoomed, fractional rows") << concave << 2 << 1;
    QTest::newRow("high-density screen") << concave << 1 << 2;
    QTest::newRow("short") << flat << 0 << 1;
}

// The fill and outline of a polygon are exactly those of one plain fill and one outline.
void TestCanvas::polygonFill()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(int, zoomSteps);
    QFETCH(int, pixelRatio);
    ImageCanvas *c = canvasWith(800, 600);
    for (int i = 0; i < zoomSteps; ++i)
        c->zoomIn();
    const QColor color(100, 150, 255);
    c->setLabelColors({{"", color}});
    // The image has pixelRatio times as many pixels each way, while the device pixel ratio keeps
    // the painter's coordinates at 800 x 600. Both pictures can so be drawn with the same widget
    // coordinates.
    QImage actual(800 * pixelRatio, 600 * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    actual.setDevicePixelRatio(pixelRatio);
    actual.fill(kImageColor);
    // Copied before anything is painted, so both start with the same background and pixel ratio.
    // QImage shares its data until written to, and painting on one leaves the other untouched.
    QImage expected = actual;
    {
        QPainter painter(&actual);
        // An empty label paints a tag without glyphs.
        c->drawAnnotation(painter, shape(ShapeType::Polygon, points, ""), false);
    }
    QPolygonF poly;
    for (const QPointF &p : std::as_const(points))
        poly.append(c->imageToWidget(p));
    QPainter painter(&expected);
    // No pen while filling, so the outline is drawn once, on top. The fill has alpha 40: a pixel
    // covered twice would come out stronger and one left out would stay plain, and the exact
    // comparison at the end catches both.
    painter.setPen(Qt::NoPen);
    QColor fill = color;
    fill.setAlpha(40);
    painter.setBrush(fill);
    painter.drawPolygon(poly);
    painter.setPen(QPen(color, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(poly);
    // The tag is centred on the mean of the corner points, not on the centre of the area. For the
    // flat triangle that is (200.5, 108.83), so its 8 x 16 fill runs from 196.5 to 204.5 across.
    // It comes last, as it covers fill and outline.
    const QPointF centroid = std::accumulate(poly.begin(), poly.end(), QPointF()) / poly.size();
    painter.fillRect(QRectF(centroid.x() - 4, centroid.y() - 8, 8, 16), color.darker(110));
    painter.end();
    QCOMPARE(actual, expected);
}

void TestCanvas::imagePlacement()
{
    // Left half red, right half blue, 1000 x 500: letterboxed in 800 x 600.
    QImage halves(1000, 500, QImage::Format_RGB32);
    halves.fill(Qt::red);
    for (int y = 0; y < 500; ++y) {
        for (int x = 500; x < 1000; ++x)
            halves.setPixel(x, y, qRgb(0, 0, 255));
    }
    const QString path = m_dir->filePath("halves.png");
    QVERIFY(halves.save(path));
    m_canvas->setImage(QPixmap(path));
    QImage shot = render();
    // At scale 0.8 the image fills rows 100 to 499, and its colour border at column 500 falls on
    // widget column 400. Each probe is the last or first pixel on its side, so a shift of one
    // pixel fails.
    QCOMPARE(shot.pixelColor(400, 99), kBackground);
    QCOMPARE(shot.pixelColor(399, 100), QColor(Qt::red));
    QCOMPARE(shot.pixelColor(400, 499), QColor(Qt::blue));
    QCOMPARE(shot.pixelColor(400, 500), kBackground);
    for (int i = 0; i < 6; ++i)
        sendWheel(m_canvas.get(), QPointF(610, 333), 120);
    shot = render();
    // Six notches give a scale of 0.8 * 1.15^6, about 1.85, so 2.5 image pixels from the border
    // are about 4.6 widget pixels. That leaves room for rounding and smoothing right at the
    // border.
    const QPoint left = m_canvas->imageToWidget(QPointF(497.5, 260)).toPoint();
    const QPoint right = m_canvas->imageToWidget(QPointF(502.5, 260)).toPoint();
    QCOMPARE(shot.pixelColor(left), QColor(Qt::red));
    QCOMPARE(shot.pixelColor(right), QColor(Qt::blue));
}

// The hint is chosen by precedence: pan mode first, then select all, then a single selection, and
// the tool last. Tools drawn by dragging say "Click & drag", those placed point by point say
// "Click".
void TestCanvas::hintText_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<int>("selection"); // -2: all selected
    QTest::addColumn<bool>("space");
    QTest::addColumn<QString>("hint");
    const QString draw = "Click%1 to draw %2  |  Right-click drag to pan";
    const QString drag = " & drag";
    // The tool travels through the table as an int and is cast back to ShapeType in the test.
    const auto t = [](ShapeType s) {
        return int(s);
    };
    QTest::newRow("box") << t(ShapeType::BBox) << -1 << false << draw.arg(drag, "Box");
    QTest::newRow("polygon") << t(ShapeType::Polygon) << -1 << false << draw.arg("", "Polygon");
    QTest::newRow("line") << t(ShapeType::Line) << -1 << false << draw.arg(drag, "Line");
    QTest::newRow("keypoint") << t(ShapeType::KeyPoint) << -1 << false << draw.arg("", "Keypoint");
    QTest::newRow("rotated box") << t(ShapeType::RotatedBox) << -1 << false
                                 << draw.arg(drag, "Rotated Box");
    QTest::newRow("cuboid") << t(ShapeType::Cuboid) << -1 << false << draw.arg("", "Cuboid");
    QTest::newRow("ellipse") << t(ShapeType::Ellipse) << -1 << false << draw.arg(drag, "Ellipse");
    QTest::newRow("one selected")
        << t(ShapeType::BBox) << 0 << false
        << "Drag to move  |  Handles to resize  |  Click outside to deselect";
    QTest::newRow("all selected") << t(ShapeType::KeyPoint) << -2 << false
                                  << "All selected  |  Ctrl+C copy  |  Del delete";
    QTest::newRow("space wins") << t(ShapeType::Polygon) << -2 << true << "Pan mode";
}

void TestCanvas::hintText()
{
    QFETCH(int, tool);
    QFETCH(int, selection);
    QFETCH(bool, space);
    QFETCH(QString, hint);
    ImageCanvas *c = canvasWith(300, 200);
    c->setBoxes({TestData::box(10, 10, 50, 50)});
    c->setCurrentShape(static_cast<ShapeType>(tool));
    if (selection == -2)
        c->selectAll();
    else
        c->setSelectedIndex(selection);
    c->setSpaceHeld(space);
    QCOMPARE(c->hintText(), hint);
}

// While points are being placed the hint counts them: an open count for the polygon, which the
// user closes, and a count out of 8 for the cuboid.
void TestCanvas::hintWhilePlacingPoints_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QString>("hint");
    QTest::newRow("polygon") << int(ShapeType::Polygon) << 2
                             << "Polygon: 2 pts  |  DblClick or Enter to close  |  Esc cancel";
    QTest::newRow("cuboid") << int(ShapeType::Cuboid) << 3
                            << "Cuboid: 3/8 pts  |  Click to add  |  Esc cancel";
}

void TestCanvas::hintWhilePlacingPoints()
{
    QFETCH(int, tool);
    QFETCH(int, clicks);
    QFETCH(QString, hint);
    ImageCanvas *c = canvasWith(800, 600);
    c->setCurrentShape(static_cast<ShapeType>(tool));
    for (int i = 0; i < clicks; ++i)
        QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(100 + 50 * i, 100 + 30 * i));
    QCOMPARE(c->wipPoints().size(), clicks);
    QCOMPARE(c->hintText(), hint);
    // Pan mode hides the progress hint without dropping the points, since the band check below
    // still finds them.
    c->setSpaceHeld(true);
    QCOMPARE(c->hintText(), QString("Pan mode"));
    c->setSpaceHeld(false);
    // The points, their joins and the rubber band to the mouse, in the tool's pen. Moves
    // without a button reach only a shown widget, and only when the position changes.
    c->show();
    QVERIFY(QTest::qWaitForWindowExposed(c));
    // The click count shifts x, to 402 for the polygon row and 403 for the cuboid row, so the
    // pointer really changes position from one row to the next.
    const QPoint mouse(400 + clicks, 500);
    QTest::mouseMove(c, mouse);
    QCOMPARE(c->hoverPos(), QPointF(mouse));
    const QImage shot = render();
    // Looks for the first point's marker 4 px below or to the right of it. No label colours are
    // set here, so the tool's pen has the fallback colour.
    QVERIFY(shot.pixelColor(100, 104) == QColor(0, 0xdc, 0xdc)
        || shot.pixelColor(104, 100) == QColor(0, 0xdc, 0xdc));
    int band = 0;
    const QPointF last(100 + 50 * (clicks - 1), 100 + 30 * (clicks - 1));
    // Follows the straight line from the last point to the mouse, from 10 to 89 percent, which
    // leaves out the marker and the pointer end. One row of slack above and below absorbs
    // rounding, and a low threshold of 20 leaves room for gaps in the line.
    for (int i = 10; i < 90; ++i) {
        const QPointF p = last + (QPointF(mouse) - last) * (i / 100.0);
        for (int dy = -1; dy <= 1; ++dy)
            band += shot.pixelColor(p.toPoint() + QPoint(0, dy)) == QColor(0, 0xdc, 0xdc);
    }
    QVERIFY(band > 20);
}

void TestCanvas::hintBoxPainted()
{
    canvasWith(800, 600);
    const QImage shot = render();
    // The box ends 6 px inside the right edge and 4 px above the bottom; black at alpha 140
    // darkens the image under it.
    const QColor inBox = shot.pixelColor(800 - 7, 600 - 5);
    QVERIFY(inBox.red() < kImageColor.red());
    QCOMPARE(shot.pixelColor(800 - 5, 600 - 5), kImageColor);
    QCOMPARE(shot.pixelColor(800 - 7, 600 - 3), kImageColor);
    QCOMPARE(shot.pixelColor(800 - 7, 600 - 23), kImageColor);
}

// The counter needs both an image number above 0 and a total above 0; the rows break one condition
// at a time.
void TestCanvas::counter_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("total");
    QTest::addColumn<bool>("painted");
    QTest::newRow("not yet numbered") << 0 << 5 << false;
    QTest::newRow("no images") << 1 << 0 << false;
    QTest::newRow("first image") << 1 << 5 << true;
}

void TestCanvas::counter()
{
    QFETCH(int, index);
    QFETCH(int, total);
    QFETCH(bool, painted);
    canvasWith(800, 600);
    m_canvas->setImageInfo(index, total);
    const QImage shot = render();
    // The counter box spans 8..(8 + advance + 14) by 8..33; its corner is padding.
    QCOMPARE(shot.pixelColor(9, 9) != kImageColor, painted);
    QCOMPARE(shot.pixelColor(9, 32) != kImageColor, painted);
    QCOMPARE(shot.pixelColor(7, 9), kImageColor);
    QCOMPARE(shot.pixelColor(9, 34), kImageColor);
}

// Meant to be called after a render(), so that the layered frame compared here can come from
// layers already made. A failure returns from this helper only, and the calling test continues
// with its next state.
void TestCanvas::compareWithFullPaint(const char *state)
{
    const QImage layered = render();
    m_canvas->setLayerCacheEnabled(false);
    const QImage full = render();
    // Switched back on before comparing, so a failed comparison can't leave the canvas without its
    // layers for the rest of the test.
    m_canvas->setLayerCacheEnabled(true);
    // Checked first because the loop reads both images up to the size of one. The loop then names
    // the first pixel that differs, with both values in hex.
    QCOMPARE(layered.size(), full.size());
    for (int y = 0; y < full.height(); ++y) {
        for (int x = 0; x < full.width(); ++x) {
            if (layered.pixel(x, y) != full.pixel(x, y)) {
                QFAIL(qPrintable(QString("%1: pixel (%2, %3) is %4, a full repaint gives %5")
                                     .arg(state)
                                     .arg(x)
                                     .arg(y)
                                     .arg(layered.pixel(x, y), 8, 16)
                                     .arg(full.pixel(x, y), 8, 16)));
            }
        }
    }
}

// The number in each row is an index into pile(). The step is the mouse movement per frame and is
// repeated twelve times, so the first row ends (84, 48) away, having crossed the shapes above it.
void TestCanvas::layersMatchFullPaint_data()
{
    QTest::addColumn<int>("dragged");
    QTest::addColumn<QPointF>("step");
    QTest::newRow("box under others, moved across them") << 5 << QPointF(7, 4);
    QTest::newRow("bottom box") << 0 << QPointF(-3, 5);
    QTest::newRow("topmost line") << 12 << QPointF(-20, -12);
    QTest::newRow("rotated box") << 9 << QPointF(11, -6);
    QTest::newRow("polygon") << 1 << QPointF(4, 9);
    QTest::newRow("line") << 2 << QPointF(5, -9);
    QTest::newRow("keypoint") << 3 << QPointF(-2, 3);
    // Its neighbour's name changes side as it passes, and its own name may sit to the left.
    QTest::newRow("keypoint passing its neighbour") << 4 << QPointF(-3, -1);
    QTest::newRow("cuboid with a long label") << 7 << QPointF(-6, -8);
    QTest::newRow("ellipse") << 8 << QPointF(9, 2);
}

// Idle and hover frames, then a drag painted frame by frame: each compared with a full
// repaint, both after the layers were just made and after frames that reused them.
void TestCanvas::layersMatchFullPaint()
{
    QFETCH(int, dragged);
    QFETCH(QPointF, step);
    ImageCanvas *c = canvasWith(800, 600);
    c->setLabelColors({{"car", QColor(255, 80, 80)}, {"person", QColor(80, 200, 80)},
        {"dog", QColor(255, 200, 0)}});
    c->setImageInfo(3, 9);
    c->setBoxes(pile());
    render();
    compareWithFullPaint("idle");
    render();
    // Hovers over the crowded middle, over the separate box and line at the lower right, and over
    // empty image, so the frames cover changing and vanishing hover states.
    for (const QPointF &pos : {QPointF(210, 190), QPointF(600, 400), QPointF(20, 20)}) {
        sendMove(c, pos, Qt::NoButton);
        render();
    }
    compareWithFullPaint("hover");
    const QPointF from = pressPointOf(c, dragged);
    QVERIFY(from.x() >= 0);
    // A click selects the shape; only the selected shape moves or reshapes by a drag.
    QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, from.toPoint());
    QCOMPARE(c->selectedIndex(), dragged);
    render();
    QTest::mousePress(c, Qt::LeftButton, Qt::NoModifier, from.toPoint());
    for (int i = 1; i <= 12; ++i) {
        sendMove(c, from + i * step, Qt::LeftButton);
        // Compares frames 4, 8 and 12 only. The plain frames in between let the layers be reused
        // over several moves, which comparing at every step would hide.
        if (i % 4 == 0)
            compareWithFullPaint(qPrintable(QString("drag frame %1").arg(i)));
        else
            render();
    }
    // Proves that the shape really moved. If the press had missed it, all the frames above would
    // show a standing picture and match trivially.
    QVERIFY(c->boxes()[dragged] != pile()[dragged]);
    QTest::mouseRelease(c, Qt::LeftButton, Qt::NoModifier, (from + 12 * step).toPoint());
    render();
    compareWithFullPaint("after the drag");
}

// Everything else that changes the picture: zoom, pan, colours, selection, size, image.
void TestCanvas::layersFollowChanges()
{
    ImageCanvas *c = canvasWith(800, 600);
    c->setBoxes(pile());
    c->setLabelColors({{"car", QColor(255, 80, 80)}});
    render();
    c->zoomIn();
    render();
    compareWithFullPaint("after zoom");
    c->setLabelColors({{"car", QColor(20, 80, 255)}, {"dog", QColor(200, 0, 200)}});
    render();
    compareWithFullPaint("after a colour change");
    c->setSelectedIndex(7);
    render();
    compareWithFullPaint("after selecting");
    c->selectAll();
    render();
    compareWithFullPaint("all selected");
    c->resize(640, 480);
    render();
    compareWithFullPaint("after a resize");
    c->setImage(image(400, 300, QColor(90, 10, 10)));
    render();
    compareWithFullPaint("another image");
    // The boxes outlast the change of image, which is why the list read back can be indexed at 3
    // and 8.
    QList<BoxAnnotation> boxes = c->boxes();
    // Moves a keypoint by far less than a pixel, which makes it a changed shape with no visible
    // difference, while the ellipse visibly turns. Both have to be taken up in one update.
    boxes[3].points[0] += QPointF(1e-9, 0);
    boxes[8].angle = 75;
    c->setBoxes(boxes);
    render();
    compareWithFullPaint("two shapes changed at once");
}

// A crowd of shapes, enough that the wheel shows the layers transformed while it turns:
// once it rests, the picture is the exact one a full paint gives.
void TestCanvas::zoomAtRestMatchesFullPaint()
{
    // Sixty copies of the 13 shapes, 780 in all. With far fewer, the canvas may paint each wheel
    // frame exactly, and the check that the picture is still inexact would fail.
    QList<BoxAnnotation> crowd;
    for (int k = 0; k < 60; ++k) {
        for (BoxAnnotation b : pile()) {
            for (QPointF &p : b.points) {
                // An ellipse's second point holds its radii, so only its first point, the centre,
                // is shifted. Moving both would make the copies grow. Copies are laid out eight to
                // a row: k = 59 is shifted by (27, 49).
                if (b.type != ShapeType::Ellipse || &p == &b.points.first())
                    p += QPointF(k % 8 * 9, k / 8 * 7);
            }
            crowd.append(b);
        }
    }
    ImageCanvas *c = canvasWith(800, 600);
    // A second canvas without layers serves as the reference. It gets the same image, boxes,
    // selection and wheel events, so both end at the same zoom and pan.
    ImageCanvas full;
    full.resize(c->size());
    full.setLayerCacheEnabled(false);
    for (ImageCanvas *canvas : {c, &full}) {
        canvas->setImage(c->pixmap());
        canvas->setBoxes(crowd);
        canvas->setSelectedIndex(5);
        // Paints once before the wheel turns, so that the layered canvas has layers to transform.
        canvas->grab();
    }
    for (int delta : {120, 120, -120, 120}) {
        sendWheel(c, QPointF(300, 220), delta);
        sendWheel(&full, QPointF(300, 220), delta);
        render();
    }
    const QImage exact = full.grab().toImage();
    // Shows that the quick transformed picture is in use at this point. Without it, a canvas that
    // always painted exactly would pass and the test would prove nothing.
    QVERIFY(render() != exact);
    // Paints again on every try while the event loop runs, which gives the canvas time to notice
    // that the wheel has stopped and to make the exact picture. It fails if that doesn't happen
    // within the default timeout.
    QTRY_COMPARE(render(), exact);
    compareWithFullPaint("at rest after the wheel");
}

// Supplies main() with a QApplication, which widgets require. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestCanvas)
#include "tst_canvas.moc"
