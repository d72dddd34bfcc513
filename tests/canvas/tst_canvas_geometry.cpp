/*
 * Checks the canvas's coordinate mapping, hit testing and shape editing as pure functions, with a
 * view built by hand in place of a live widget. Most tests come in pairs: a data function lists
 * rows of input and expected result, and the test of the same name fetches one row, calls
 * CanvasGeometry and compares. Positions under the pointer are in widget pixels while shape points
 * are in image pixels, so the view's scale and offset decide what a row means. Two constant
 * shapes, a plain box and an ellipse turned by 30 degrees, are shared by many rows, and tests that
 * edit a shape work on a copy.
 */
#include "canvas/canvasgeometry.h"
#include "model/shapekinds.h"
#include "support/testdata.h"

#include <QScopedPointer>
#include <QTest>

#include <cmath>

// Lets a BoxAnnotation travel in a QVariant, which is how QTest stores the cells of a data table.
// It has to stand before the first addColumn or QFETCH that uses the type; QList<BoxAnnotation>
// columns rely on it too.
Q_DECLARE_METATYPE(BoxAnnotation)

using CanvasGeometry::ViewTransform;

namespace {

using Points = QList<QPointF>;

// Takes the angle before the visibility, while TestData::shape takes them the other way round. A
// double and a bool convert into each other silently, so swapping them still compiles and gives a
// wrong shape. For an ellipse the two points are the centre and the pair of radii, not two
// corners.
BoxAnnotation shape(ShapeType type, const Points &points, double angle = 0, bool visible = true)
{
    return TestData::shape(type, points, QStringLiteral("object"), visible, angle);
}

// By default one widget pixel is one image pixel with no shift, so rows that use view() can give
// positions directly in image coordinates. The 640 x 480 image size is the limit behind the
// clamped results in the resize and minimum size rows.
ViewTransform view(double scale = 1, QPointF offset = QPointF(), QSize image = QSize(640, 480))
{
    ViewTransform v;
    v.scale = scale;
    v.offset = offset;
    v.imageSize = image;
    return v;
}

// Compares in order with an absolute tolerance of 1e-6 per coordinate, because turned corners and
// handles come out of sine and cosine and rarely match exactly.
bool samePoints(const Points &a, const Points &b)
{
    // Has to come before the loop, which indexes b by the size of a.
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (std::abs(a[i].x() - b[i].x()) > 1e-6 || std::abs(a[i].y() - b[i].y()) > 1e-6)
            return false;
    }
    return true;
}

// With y pointing down, growing degrees run clockwise on screen, the same sense as a shape's
// angle. For example polar((100, 100), 39, 30) is about (133.8, 119.5), to the right of the centre
// and below it.
QPointF polar(QPointF centre, double radius, double degrees)
{
    const double a = degrees * kPi / 180;
    return centre + radius * QPointF(std::cos(a), std::sin(a));
}

// Spans x from 10 to 50 and y from 10 to 30. The second point is an exclusive edge, so the last
// pixel covered is (49, 29). Many expected values are worked out from these numbers, so changing
// them breaks rows in several tables.
const BoxAnnotation kBox = shape(ShapeType::BBox, {{10, 10}, {50, 30}});
// Centre (100, 100), radii 40 and 10. The angle is kept beside the points, so the radii describe
// the ellipse before it is turned.
const BoxAnnotation kTurnedEllipse = shape(ShapeType::Ellipse, {{100, 100}, {40, 10}}, 30);

} // namespace

// The rules without a widget: every position is given, nothing is shown.
class TestCanvasGeometry : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls the private slots in turn and pairs each test with the slot of the same name
    // plus _data, so renaming one of the two alone leaves the test without its rows.
    void fit_data();
    void fit();
    void shapesUnion_data();
    void shapesUnion();
    void shapeUnder_data();
    void shapeUnder();
    void smallestShapeWins();
    void handles_data();
    void handles();
    void handleReach_data();
    void handleReach();
    void rotationHandle_data();
    void rotationHandle();
    void handleCursor_data();
    void handleCursor();
    void resize_data();
    void resize();
    void keyPointTagSides_data();
    void keyPointTagSides();
    void keyPointTagSideAlone_data();
    void keyPointTagSideAlone();
    void turn_data();
    void turn();
    void setAngle_data();
    void setAngle();
    void moveKeepsRadii();
    void minimumSize_data();
    void minimumSize();
};

// The expected scale is the smaller of the two width and height ratios times the zoom, and the
// offset halves the space left over. For the 1280 x 480 image the ratios are 0.5 and 1, so it is
// drawn 640 x 240 and 120 pixels stay free above and below.
void TestCanvasGeometry::fit_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("offset");
    // Into a 640 x 480 widget.
    QTest::newRow("same shape") << QSize(320, 240) << 1.0 << 2.0 << QPointF(0, 0);
    QTest::newRow("wide image touches the sides")
        << QSize(1280, 480) << 1.0 << 0.5 << QPointF(0, 120);
    QTest::newRow("tall image touches top and bottom")
        << QSize(480, 960) << 1.0 << 0.5 << QPointF(200, 0);
    // At scale 4 the image is drawn 1280 x 960, larger than the widget, so the centring offset
    // turns negative: (640 - 1280) / 2 = -320 and (480 - 960) / 2 = -240.
    QTest::newRow("zoomed past the widget") << QSize(320, 240) << 2.0 << 4.0 << QPointF(-320, -240);
}

void TestCanvasGeometry::fit()
{
    QFETCH(QSize, image);
    QFETCH(double, zoom);
    QFETCH(double, scale);
    QFETCH(QPointF, offset);
    const QSize widget(640, 480);
    const ViewTransform v = CanvasGeometry::fitView(widget, image, zoom);
    QCOMPARE(v.scale, scale);
    QCOMPARE(v.offset, offset);
    // The image's centre sits at the widget's centre, and centring on it needs no pan.
    QCOMPARE(v.toWidget(QPointF(image.width() / 2.0, image.height() / 2.0)), QPointF(320, 240));
    QCOMPARE(
        CanvasGeometry::centringPan(widget, v, QPointF(image.width() / 2.0, image.height() / 2.0)),
        QPointF(0, 0));
    // Showing the whole image needs zoom 1 whatever zoom the row used, since zoom counts from the
    // fitted size and not from the image's own pixels.
    QCOMPARE(CanvasGeometry::zoomShowing(widget, image, QRect(QPoint(0, 0), image)), 1.0);
}

// The union is counted in whole pixels, so a shape without width or height still takes up one
// column or row, and an empty list gives a null QRect.
void TestCanvasGeometry::shapesUnion_data()
{
    QTest::addColumn<QList<BoxAnnotation>>("shapes");
    QTest::addColumn<QRect>("area");
    QTest::newRow("no shapes") << QList<BoxAnnotation> {} << QRect();
    QTest::newRow("a keypoint covers its pixel")
        << QList<BoxAnnotation> {shape(ShapeType::KeyPoint, {{5, 7}})} << QRect(5, 7, 1, 1);
    QTest::newRow("a flat line covers its row")
        << QList<BoxAnnotation> {shape(ShapeType::Line, {{5, 7}, {25, 7}})} << QRect(5, 7, 20, 1);
    // A QRect built from two points includes both. The box ends at edge 30, so its last row is 29,
    // while the keypoint at x 100 covers column 100 itself.
    QTest::newRow("a box and a keypoint apart") << QList<BoxAnnotation> {kBox,
        shape(ShapeType::KeyPoint, {{100, 5}})} << QRect(QPoint(10, 5), QPoint(100, 29));
    // Turned by 90 degrees the radii swap: x runs from 90 to 110 and y from 60 to 140, which makes
    // 109 and 139 the last pixels.
    QTest::newRow("a turned ellipse by its turned extent")
        << QList<BoxAnnotation> {shape(ShapeType::Ellipse, {{100, 100}, {40, 10}}, 90)}
        << QRect(QPoint(90, 60), QPoint(109, 139));
}

void TestCanvasGeometry::shapesUnion()
{
    QFETCH(QList<BoxAnnotation>, shapes);
    QFETCH(QRect, area);
    QCOMPARE(CanvasGeometry::shapesUnion(shapes), area);
}

void TestCanvasGeometry::shapeUnder_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<BoxAnnotation>("shape");
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<bool>("under");

    const QPointF origin;
    // The box covers pixel columns 10..49: its right edge lies at 50.
    QTest::newRow("box right edge") << 1.0 << origin << kBox << QPointF(50, 20) << true;
    QTest::newRow("box a hair past the right edge")
        << 1.0 << origin << kBox << QPointF(50.001, 20) << false;
    QTest::newRow("box bottom edge") << 1.0 << origin << kBox << QPointF(30, 30) << true;
    QTest::newRow("box left edge") << 1.0 << origin << kBox << QPointF(10, 20) << true;
    // At 2.5 widget pixels per image pixel shifted by 3, the right edge lies at 53.
    const QPointF shift(3, 0);
    // The right edge maps to 50 x 2.5 + 3 = 128 and y 50 maps back to image row 20. The two
    // positions a millionth either side of 128 would fail if the hit test rounded to whole pixels.
    QTest::newRow("a hair inside a scaled edge")
        << 2.5 << shift << kBox << QPointF(127.999999, 50) << true;
    QTest::newRow("a hair beside a scaled edge")
        << 2.5 << shift << kBox << QPointF(128.000001, 50) << false;
    // The tag counts as part of its shape. At y -5 the pointer is 15 pixels above the box, and at
    // x 65 it is beyond the right edge at 50, so the strip may be wider than the box it belongs
    // to.
    QTest::newRow("tag strip above the box") << 1.0 << origin << kBox << QPointF(65, -5) << true;
    QTest::newRow("past the tag strip") << 1.0 << origin << kBox << QPointF(70.5, -5) << false;

    const QPointF c(100, 100);
    QTest::newRow("ellipse turned 30 degrees, along its long axis")
        << 1.0 << origin << kTurnedEllipse << polar(c, 39, 30) << true;
    // The point is 39 from the centre along x, inside the long radius of 40 if the angle were
    // ignored. Seen from the turned axes it is about 33.8 along and 19.5 across, far beyond the
    // short radius of 10.
    QTest::newRow("ellipse turned 30 degrees, where the unturned one reaches")
        << 1.0 << origin << kTurnedEllipse << QPointF(139, 100) << false;
    QTest::newRow("ellipse turned 30 degrees, along its short axis")
        << 1.0 << origin << kTurnedEllipse << polar(c, 9.9, 120) << true;
    QTest::newRow("ellipse turned 30 degrees, past its short axis")
        << 1.0 << origin << kTurnedEllipse << polar(c, 10.1, 120) << false;
    // The unturned ellipse has its top at y 90 and the tag stands above that. The point itself
    // lies outside the turned outline, so the hit has to come from the tag.
    QTest::newRow("ellipse tag strip above the unturned top")
        << 1.0 << origin << kTurnedEllipse << QPointF(100, 80) << true;

    // The two keypoints differ just in visibility, and their reach differs with it: the occluded
    // one is hit at 5 pixels and missed at 5.1, while the visible one is still hit at 7.
    const BoxAnnotation visible = shape(ShapeType::KeyPoint, {{200, 200}});
    const BoxAnnotation occluded = shape(ShapeType::KeyPoint, {{200, 200}}, 0, false);
    QTest::newRow("visible keypoint at 7") << 1.0 << origin << visible << QPointF(207, 200) << true;
    QTest::newRow("occluded keypoint at 5")
        << 1.0 << origin << occluded << QPointF(205, 200) << true;
    QTest::newRow("occluded keypoint at 5.1")
        << 1.0 << origin << occluded << QPointF(205.1, 200) << false;
    // At scale 4 the keypoint lies at widget x 800, so 7 widget pixels beside it are just 1.75
    // image pixels.
    QTest::newRow("keypoint reach stays in widget pixels")
        << 4.0 << origin << visible << QPointF(807, 800) << true;
    QTest::newRow("shape without points")
        << 1.0 << origin << shape(ShapeType::Polygon, {}) << QPointF(0, 0) << false;
}

void TestCanvasGeometry::shapeUnder()
{
    QFETCH(double, scale);
    QFETCH(QPointF, offset);
    QFETCH(BoxAnnotation, shape);
    QFETCH(QPointF, pos);
    QFETCH(bool, under);
    // The call takes a pointer for the area; the test compares the returned hit alone.
    double area = 0;
    QCOMPARE(CanvasGeometry::shapeUnder(view(scale, offset), shape, pos, &area), under);
}

// Overlapping shapes are resolved by area, and the result is an index into the list, or -1 for a
// miss. The last two boxes are identical, so they also pin down the tie: the earlier one, index 2,
// is chosen.
void TestCanvasGeometry::smallestShapeWins()
{
    const QList<BoxAnnotation> shapes {shape(ShapeType::BBox, {{0, 0}, {400, 400}}),
        shape(ShapeType::Ellipse, {{100, 100}, {30, 30}}),
        shape(ShapeType::BBox, {{90, 90}, {110, 110}}),
        shape(ShapeType::BBox, {{90, 90}, {110, 110}})};
    QCOMPARE(CanvasGeometry::shapeAt(view(), shapes, QPointF(100, 100)), 2);
    // 25 below the centre is past the small boxes, which end at 110, but still within the
    // ellipse's radius of 30.
    QCOMPARE(CanvasGeometry::shapeAt(view(), shapes, QPointF(100, 125)), 1);
    QCOMPARE(CanvasGeometry::shapeAt(view(), shapes, QPointF(300, 300)), 0);
    QCOMPARE(CanvasGeometry::shapeAt(view(), shapes, QPointF(500, 300)), -1);
    // Among keypoints only, the box around a keypoint does not count.
    QList<BoxAnnotation> withPoint = shapes;
    withPoint.append(shape(ShapeType::KeyPoint, {{300, 300}}));
    // Three pixels from the keypoint is a hit although the 400 x 400 box covers the spot too. The
    // next check has several shapes under the pointer, none of them a keypoint, and expects -1.
    QCOMPARE(CanvasGeometry::pointShapeAt(view(), withPoint, QPointF(303, 300)), 4);
    QCOMPARE(CanvasGeometry::pointShapeAt(view(), withPoint, QPointF(100, 100)), -1);
}

// The order matters as much as the positions, because a handle's index is what handleAt returns
// and what resize and handleCursor take. A box counts row by row from top-left 0 to bottom-right
// 7, with no handle in the middle; an ellipse goes right, left, bottom, top.
void TestCanvasGeometry::handles_data()
{
    QTest::addColumn<BoxAnnotation>("shape");
    QTest::addColumn<Points>("handles");
    // At scale 2 shifted by (10, 5).
    QTest::newRow("box frame on the pixel rectangle")
        << kBox
        << Points {
               {30, 25}, {70, 25}, {110, 25}, {30, 45}, {110, 45}, {30, 65}, {70, 65}, {110, 65}};
    // The right handle is centre x plus radius, (140, 100), which maps to 140 x 2 + 10 = 290 and
    // 100 x 2 + 5 = 205. The 30 degree turn does not move the handles.
    QTest::newRow("ellipse on its unturned axes")
        << kTurnedEllipse << Points {{290, 205}, {130, 205}, {210, 225}, {210, 185}};
    QTest::newRow("polygon at each point") << shape(ShapeType::Polygon, {{0, 0}, {10, 0}, {5, 5}})
                                           << Points {{10, 5}, {30, 5}, {20, 15}};
    QTest::newRow("box with one point") << shape(ShapeType::BBox, {{1, 1}}) << Points {};
}

void TestCanvasGeometry::handles()
{
    QFETCH(BoxAnnotation, shape);
    QFETCH(Points, handles);
    QVERIFY(samePoints(CanvasGeometry::handlePositions(view(2, QPointF(10, 5)), shape), handles));
}

// The reach is a square, not a circle: 8 pixels off on both axes is about 11.3 away in a straight
// line and still hits.
void TestCanvasGeometry::handleReach_data()
{
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<int>("handle");
    // The box's bottom-right handle sits at (50, 30).
    QTest::newRow("on the handle") << QPointF(50, 30) << 7;
    QTest::newRow("8 px off on both axes") << QPointF(58, 38) << 7;
    QTest::newRow("a hair past 8 px") << QPointF(58.01, 30) << -1;
    QTest::newRow("bottom middle") << QPointF(30, 24) << 6;
    // The nearest handle is the right side's at (50, 20), 10 pixels away, so a press here is free
    // to mean something other than a resize.
    QTest::newRow("inside, far from every handle") << QPointF(40, 20) << -1;
}

void TestCanvasGeometry::handleReach()
{
    QFETCH(QPointF, pos);
    QFETCH(int, handle);
    QCOMPARE(CanvasGeometry::handleAt(view(), kBox, pos), handle);
}

// For the first box the centre maps to (200, 200) and half its height of 20 becomes 20 widget
// pixels. Adding the 24 gives 44, hence 200 - 44 = 156. The 24 is not scaled with the view.
void TestCanvasGeometry::rotationHandle_data()
{
    QTest::addColumn<BoxAnnotation>("shape");
    QTest::addColumn<bool>("has");
    QTest::addColumn<QPointF>("centre");
    // At scale 2: 24 px out from the middle of the turned top edge, along the turn.
    QTest::newRow("rotated box") << shape(
        ShapeType::RotatedBox, ShapeKinds::rotatedBoxCorners({100, 100}, 60, 20, 0))
                                 << true << QPointF(200, 156);
    QTest::newRow("rotated box turned 45")
        << shape(ShapeType::RotatedBox, ShapeKinds::rotatedBoxCorners({100, 100}, 60, 20, 45), 45)
        << true << QPointF(200 + 44 / std::sqrt(2.0), 200 - 44 / std::sqrt(2.0));
    // With no height the top edge runs through the centre, so the line from centre to edge has no
    // direction and the angle has to supply it. At 90 degrees that is to the right: 200 + 24 =
    // 224.
    QTest::newRow("rotated box of no height points along its angle")
        << shape(ShapeType::RotatedBox, ShapeKinds::rotatedBoxCorners({100, 100}, 60, 0, 90), 90)
        << true << QPointF(224, 200);
    QTest::newRow("ellipse turned 30")
        << kTurnedEllipse << true << QPointF(200 + 44 * 0.5, 200 - 44 * std::sqrt(3.0) / 2);
    QTest::newRow("box") << kBox << false << QPointF();
    QTest::newRow("rotated box with three points")
        << shape(ShapeType::RotatedBox, {{0, 0}, {1, 0}, {1, 1}}) << false << QPointF();
}

void TestCanvasGeometry::rotationHandle()
{
    QFETCH(BoxAnnotation, shape);
    QFETCH(bool, has);
    QFETCH(QPointF, centre);
    QPointF actual;
    QCOMPARE(CanvasGeometry::rotationHandlePosition(view(2), shape, &actual), has);
    // Without a handle there is no position to compare, and the row's centre is just a filler.
    if (!has)
        return;
    QVERIFY(samePoints({actual}, {centre}));
    // Grabbed within twice its drawn radius, not on the rim of that reach.
    QVERIFY(CanvasGeometry::onRotationHandle(view(2), shape, centre + QPointF(11.9, 0)));
    QVERIFY(!CanvasGeometry::onRotationHandle(view(2), shape, centre + QPointF(0, 12)));
}

// Indices follow the order set out in the handles table. The ellipse is turned, yet its left and
// top handles keep the plain horizontal and vertical cursors, matching handles that stay on the
// unturned axes.
void TestCanvasGeometry::handleCursor_data()
{
    QTest::addColumn<BoxAnnotation>("shape");
    QTest::addColumn<int>("handle");
    QTest::addColumn<int>("cursor");
    QTest::newRow("box corner") << kBox << 0 << int(Qt::SizeFDiagCursor);
    QTest::newRow("box top-right") << kBox << 2 << int(Qt::SizeBDiagCursor);
    QTest::newRow("box side") << kBox << 4 << int(Qt::SizeHorCursor);
    QTest::newRow("ellipse left") << kTurnedEllipse << 1 << int(Qt::SizeHorCursor);
    QTest::newRow("ellipse top") << kTurnedEllipse << 3 << int(Qt::SizeVerCursor);
    QTest::newRow("polygon point")
        << shape(ShapeType::Polygon, {{0, 0}, {9, 0}, {0, 9}}) << 1 << int(Qt::SizeAllCursor);
}

void TestCanvasGeometry::handleCursor()
{
    QFETCH(BoxAnnotation, shape);
    QFETCH(int, handle);
    QFETCH(int, cursor);
    QCOMPARE(int(CanvasGeometry::handleCursor(shape, handle)), cursor);
}

// A box drags whole pixel edges, an ellipse handle changes one radius and leaves the centre alone,
// and any other shape here moves the point with the handle's index.
void TestCanvasGeometry::resize_data()
{
    QTest::addColumn<BoxAnnotation>("shape");
    QTest::addColumn<int>("handle");
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<Points>("points");
    QTest::newRow("box top-left, truncated")
        << kBox << 0 << QPointF(5.9, 2.9) << Points {{5, 2}, {50, 30}};
    // A box edge may reach 640, the exclusive end of the last column. A line's end is a point on a
    // pixel, so further down the same image clamps it to 639.
    QTest::newRow("box right side past the image")
        << kBox << 4 << QPointF(900, 0) << Points {{10, 10}, {640, 30}};
    // Dragging the bottom to row 4 carries it past the top at 10. The result covers rows 5 to 9,
    // written with the smaller y first so that the points stay top-left and bottom-right.
    QTest::newRow("box bottom pulled above the top, normalised")
        << kBox << 6 << QPointF(20, 4) << Points {{10, 5}, {50, 10}};
    QTest::newRow("ellipse right sets the x radius")
        << kTurnedEllipse << 0 << QPointF(70, 0) << Points {{100, 100}, {30, 10}};
    // The radius is the distance from the centre, |150 - 100| = 50, so it stays positive even when
    // the top handle is pulled below the centre.
    QTest::newRow("ellipse top sets the y radius")
        << kTurnedEllipse << 3 << QPointF(0, 150) << Points {{100, 100}, {40, 50}};
    QTest::newRow("line end clamped to the last pixel") << shape(ShapeType::Line,
        {{10, 10}, {20, 20}}) << 1 << QPointF(700, -4) << Points {{10, 10}, {639, 0}};
    // Two points have handles 0 and 1; index 2 has to leave the line as it was.
    QTest::newRow("handle past the points") << shape(ShapeType::Line, {{10, 10}, {20, 20}}) << 2
                                            << QPointF(1, 1) << Points {{10, 10}, {20, 20}};
}

void TestCanvasGeometry::resize()
{
    QFETCH(BoxAnnotation, shape);
    QFETCH(int, handle);
    QFETCH(QPointF, pos);
    QFETCH(Points, points);
    BoxAnnotation s = shape;
    // The rectangle comes from the untouched original and not from the copy being edited, as in a
    // drag that measures from where it began.
    CanvasGeometry::resize(s, handle, shape.pixelRect(), pos, view());
    // QTest::toString hands over a new[] string.
    const QScopedArrayPointer<char> text(QTest::toString(s.points));
    QVERIFY2(samePoints(s.points, points), text.data());
}

// The result runs parallel to the list of shapes, so a shape that is no keypoint keeps a place in
// it too, filled with RightAbove. Dropping such entries would shift the sides of later keypoints.
void TestCanvasGeometry::keyPointTagSides_data()
{
    using Side = ShapeRenderer::KeyPointTag;
    QTest::addColumn<QList<BoxAnnotation>>("shapes");
    QTest::addColumn<QList<int>>("sides");
    const auto point = [](double x, double y) {
        return shape(ShapeType::KeyPoint, {{x, y}});
    };
    QTest::newRow("alone: right, above")
        << QList<BoxAnnotation> {point(100, 100)} << QList<int> {int(Side::RightAbove)};
    // The first name would cover the second dot, so it moves to the left.
    QTest::newRow("side by side") << QList<BoxAnnotation> {point(100, 100), point(120, 100)}
                                  << QList<int> {int(Side::LeftAbove), int(Side::RightAbove)};
    // The second name would sit on the first one's, so it goes below.
    QTest::newRow("one above the other") << QList<BoxAnnotation> {point(100, 100),
        point(100, 112)} << QList<int> {int(Side::RightAbove), int(Side::RightBelow)};
    QTest::newRow("far apart, and a box between")
        << QList<BoxAnnotation> {point(100, 100), kBox, point(300, 100)}
        << QList<int> {int(Side::RightAbove), int(Side::RightAbove), int(Side::RightAbove)};
}

void TestCanvasGeometry::keyPointTagSides()
{
    QFETCH(QList<BoxAnnotation>, shapes);
    QFETCH(QList<int>, sides);
    // Every name measures 30 x 12 here, which makes overlaps depend on the positions alone and
    // needs no font.
    const QList<ShapeRenderer::KeyPointTag> actual = CanvasGeometry::keyPointTagSides(
        view(), shapes, [](const QString &) { return QSizeF(30, 12); });
    QList<int> got;
    for (const ShapeRenderer::KeyPointTag side : actual)
        got.append(int(side));
    QCOMPARE(got, sides);
}

// Places a single keypoint again while the others keep their sides, as opposed to laying out the
// whole list. In the first row the other name is on the left, which leaves the right side of the
// point at (120, 100) free.
void TestCanvasGeometry::keyPointTagSideAlone_data()
{
    using Side = ShapeRenderer::KeyPointTag;
    QTest::addColumn<QList<int>>("sides");
    QTest::addColumn<QPointF>("moved");
    QTest::addColumn<int>("side");
    // The first keypoint stays at (100, 100) with its name where sides puts it.
    QTest::newRow("clear on the right")
        << QList<int> {int(Side::LeftAbove), 0} << QPointF(120, 100) << int(Side::RightAbove);
    QTest::newRow("below the other's name")
        << QList<int> {int(Side::RightAbove), 0} << QPointF(100, 112) << int(Side::RightBelow);
    QTest::newRow("far away") << QList<int> {int(Side::RightAbove), 0} << QPointF(400, 400)
                              << int(Side::RightAbove);
}

void TestCanvasGeometry::keyPointTagSideAlone()
{
    QFETCH(QList<int>, sides);
    QFETCH(QPointF, moved);
    QFETCH(int, side);
    const QList<BoxAnnotation> shapes
        = {shape(ShapeType::KeyPoint, {{100, 100}}), shape(ShapeType::KeyPoint, {moved})};
    QList<ShapeRenderer::KeyPointTag> given;
    for (const int s : sides)
        given.append(ShapeRenderer::KeyPointTag(s));
    // Index 1 is the keypoint being placed. Its own entry in given is the same 0 in each row; the
    // entry that varies is the other keypoint's.
    QCOMPARE(int(CanvasGeometry::keyPointTagSide(
                 view(), shapes, given, 1, [](const QString &) { return QSizeF(30, 12); })),
        side);
}

// The result is the start angle plus the sweep from the grab to the pointer, brought into 0 up to
// 360. From a start of 30, moving to the left of the centre sweeps -90, and -60 becomes 300.
void TestCanvasGeometry::turn_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<bool>("snap");
    QTest::addColumn<double>("angle");
    // Grabbed 50 px straight above the centre (100, 100).
    QTest::newRow("a quarter round") << 0.0 << QPointF(150, 100) << false << 90.0;
    QTest::newRow("8 px beside the grab")
        << 0.0 << QPointF(108, 50) << false << std::atan2(8.0, 50.0) * 180 / kPi;
    QTest::newRow("from a turned start, past zero") << 30.0 << QPointF(50, 100) << false << 300.0;
    QTest::newRow("past a full turn") << 350.0 << QPointF(150, 100) << false << 80.0;
    QTest::newRow("shift snaps down to 0") << 0.0 << QPointF(104, 50) << true << 0.0;
    QTest::newRow("shift snaps 51.3 to 45") << 0.0 << QPointF(150, 60) << true << 45.0;
    // The pointer has not moved from the grab, so the angle is still 355 and snaps up to 360. The
    // wrap to 0 therefore has to hold after the snap as well as before it.
    QTest::newRow("shift snaps 355 to 0, not 360") << 355.0 << QPointF(100, 50) << true << 0.0;
}

void TestCanvasGeometry::turn()
{
    QFETCH(double, start);
    QFETCH(QPointF, pos);
    QFETCH(bool, snap);
    QFETCH(double, angle);
    const double actual = CanvasGeometry::turnedAngle(start, {100, 100}, {100, 50}, pos, snap);
    QVERIFY2(std::abs(actual - angle) < 1e-9, qPrintable(QString::number(actual)));
}

// A rotated box stores its corners already turned, so a new angle must rewrite the points; an
// ellipse stores radii, so its points stay and just the angle changes.
void TestCanvasGeometry::setAngle_data()
{
    QTest::addColumn<BoxAnnotation>("shape");
    QTest::addColumn<double>("angle");
    QTest::addColumn<Points>("points");
    const Points corners = ShapeKinds::rotatedBoxCorners({100, 100}, 60, 20, 0);
    QTest::newRow("rotated box rebuilds its corners") << shape(ShapeType::RotatedBox,
        corners) << 90.0 << ShapeKinds::rotatedBoxCorners({100, 100}, 60, 20, 90);
    QTest::newRow("ellipse turns its angle only")
        << kTurnedEllipse << 180.0 << kTurnedEllipse.points;
    QTest::newRow("box does not turn") << kBox << 0.0 << kBox.points;
}

void TestCanvasGeometry::setAngle()
{
    QFETCH(BoxAnnotation, shape);
    QFETCH(double, angle);
    QFETCH(Points, points);
    BoxAnnotation turned = shape;
    // The box is asked to turn by 90 although its row expects 0. Passing the row's own 0 would
    // succeed even if boxes did turn.
    CanvasGeometry::setAngle(turned, shape.type == ShapeType::BBox ? 90 : angle);
    QCOMPARE(turned.angle, angle);
    QVERIFY(samePoints(turned.points, points));
    // Turning must not shift a shape, so the centre is compared before and after.
    QCOMPARE(CanvasGeometry::turnCentre(turned), CanvasGeometry::turnCentre(shape));
}

// An ellipse's second point is a pair of radii, and adding the offset to it would resize the
// shape. The centre moves to (105, 95) and the radii stay (40, 10), whereas both ends of a line
// move.
void TestCanvasGeometry::moveKeepsRadii()
{
    BoxAnnotation e = kTurnedEllipse;
    CanvasGeometry::moveTo(e, kTurnedEllipse.points, QPointF(5, -5));
    QVERIFY(samePoints(e.points, {{105, 95}, {40, 10}}));
    BoxAnnotation line = shape(ShapeType::Line, {{10, 10}, {20, 20}});
    CanvasGeometry::moveTo(line, line.points, QPointF(5, -5));
    QVERIFY(samePoints(line.points, {{15, 5}, {25, 15}}));
}

// Each kind of shape is measured in its own way, and the limit itself is still allowed: 4 pixels
// per side for boxes, a length of 3 for a line and a radius of 2 for an ellipse. One short side is
// enough to fail, and the keypoint passes without any size.
void TestCanvasGeometry::minimumSize_data()
{
    QTest::addColumn<BoxAnnotation>("shape");
    QTest::addColumn<bool>("below");
    QTest::newRow("box 4 x 4") << shape(ShapeType::BBox, {{10, 10}, {14, 14}}) << false;
    QTest::newRow("box 4 x 3") << shape(ShapeType::BBox, {{10, 10}, {14, 13}}) << true;
    // Its points are 63 apart, but the image ends at 640, which leaves 640 - 637 = 3 columns.
    QTest::newRow("box cut to 3 wide by the image")
        << shape(ShapeType::BBox, {{637, 10}, {700, 40}}) << true;
    QTest::newRow("line of 3") << shape(ShapeType::Line, {{0, 0}, {3, 0}}) << false;
    QTest::newRow("line of 2.99") << shape(ShapeType::Line, {{0, 0}, {2.99, 0}}) << true;
    QTest::newRow("rotated box 4 wide")
        << shape(ShapeType::RotatedBox, {{0, 0}, {4, 0}, {4, 9}, {0, 9}}) << false;
    QTest::newRow("rotated box 3 wide")
        << shape(ShapeType::RotatedBox, {{0, 0}, {3, 0}, {3, 9}, {0, 9}}) << true;
    QTest::newRow("ellipse radii 2") << shape(ShapeType::Ellipse, {{9, 9}, {2, 2}}) << false;
    QTest::newRow("ellipse radius 1.9") << shape(ShapeType::Ellipse, {{9, 9}, {5, 1.9}}) << true;
    QTest::newRow("keypoint") << shape(ShapeType::KeyPoint, {{9, 9}}) << false;
}

void TestCanvasGeometry::minimumSize()
{
    QFETCH(BoxAnnotation, shape);
    QFETCH(bool, below);
    QCOMPARE(CanvasGeometry::belowMinimumSize(shape, view()), below);
}

// Runs the tests under a QCoreApplication, so no display is needed; a test that created a widget
// would not work here. The moc include that follows is required because a class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCanvasGeometry)

#include "tst_canvas_geometry.moc"
