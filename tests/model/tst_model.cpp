/*
 * Checks the geometry of annotation shapes, the mapping between shape types and their names, the
 * table of shape kinds and the parsing of decimal text. Most checks are table-driven: a function
 * ending in _data fills rows, and Qt Test runs its partner once per row, which fetches the columns
 * by name. The fixture here also serves the TestModel methods defined in the other test files:
 * initTestCase runs once, then init gives each run an empty temporary folder, which path()
 * resolves names against.
 */
#include "tst_model.h"

#include "model/decimaltext.h"
#include "model/imageannotations.h"
#include "model/labeldef.h"
#include "model/shapekinds.h"
#include "model/vocxml.h"
#include "support/testdata.h"

#include <QSet>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>

void TestModel::initTestCase()
{
    // Moves the QStandardPaths locations to test folders, so that a run cannot touch the user's
    // own settings.
    QStandardPaths::setTestModeEnabled(true);
}

// Runs before every test function and again for each data row, so rows can reuse file names
// without seeing each other's files. Resetting the pointer deletes the previous QTemporaryDir,
// which removes its folder with it.
void TestModel::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// Only joins the name to the folder; nothing is created on disk.
QString TestModel::path(const QString &name) const
{
    return m_dir->filePath(name);
}

void TestModel::pixelRect_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("whole corners") << QList<QPointF> {{10, 10}, {20, 30}} << QRect(10, 10, 10, 20);
    QTest::newRow("reversed corners")
        << QList<QPointF> {{20, 30}, {10, 10}} << QRect(10, 10, 10, 20);
    QTest::newRow("crossed corners")
        << QList<QPointF> {{20, 10}, {10, 30}} << QRect(10, 10, 10, 20);
    // Difference of the truncated corners (20 - 10), not the truncated difference (9).
    QTest::newRow("fractions") << QList<QPointF> {{10.9, 5.2}, {20.1, 7.8}} << QRect(10, 5, 10, 2);
    // Truncation goes toward zero, where rounding down would give -1: -0.5 becomes 0 and 3.5
    // becomes 3, so the width is 3.
    QTest::newRow("negative fraction truncates to zero")
        << QList<QPointF> {{-0.5, 2}, {3.5, 4}} << QRect(0, 2, 3, 2);
    QTest::newRow("negative whole") << QList<QPointF> {{-3.9, -2}, {1, 1}} << QRect(-3, -2, 4, 3);
    QTest::newRow("only the first two points count")
        << QList<QPointF> {{10, 10}, {20, 30}, {500, 500}, {-50, -50}} << QRect(10, 10, 10, 20);
    // With fewer than two points the result is the zero rectangle at the origin, not one at the
    // point itself.
    QTest::newRow("one point") << QList<QPointF> {{5, 5}} << QRect(0, 0, 0, 0);
    QTest::newRow("no point") << QList<QPointF> {} << QRect(0, 0, 0, 0);
    // Coordinates are limited to a thousand million either way, so the width of 2000000000 still
    // fits a 32-bit int; NaN counts as 0.
    QTest::newRow("far outside int")
        << QList<QPointF> {{-1e12, 0}, {1e12, qQNaN()}} << QRect(-1000000000, 0, 2000000000, 0);
}

void TestModel::pixelRect()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(QRect, expected);
    BoxAnnotation box;
    box.points = points;
    const QRect r = box.pixelRect();
    QCOMPARE(r, expected);
    // QRect::right() is inclusive: corners at 10 and 20 give a width of 10 and a right edge of 19.
    QCOMPARE(r.right(), expected.left() + expected.width() - 1);
}

void TestModel::boundsRect_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<QRect>("expected");
    // The truncated difference (9.2 -> 9), unlike pixelRect.
    QTest::newRow("fractions") << QList<QPointF> {{10.9, 5.2}, {20.1, 7.8}} << QRect(10, 5, 9, 2);
    // A single point keeps its truncated position here, whereas pixelRect falls back to the
    // origin.
    QTest::newRow("keypoint") << QList<QPointF> {{3.7, 4.2}} << QRect(3, 4, 0, 0);
    QTest::newRow("all points count")
        << QList<QPointF> {{10, 10}, {20, 30}, {5, 40}, {15, 2}} << QRect(5, 2, 15, 38);
    // The size comes from the untruncated extremes: 3.5 - (-0.5) is 4, and 4 - (-4.5) is 8.5, cut
    // to 8. Only then is the origin truncated toward zero.
    QTest::newRow("negative") << QList<QPointF> {{-0.5, -4.5}, {3.5, 4}} << QRect(0, -4, 4, 8);
    QTest::newRow("no point") << QList<QPointF> {} << QRect(0, 0, 0, 0);
}

void TestModel::boundsRect()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(QRect, expected);
    BoxAnnotation box;
    box.type = ShapeType::Polygon;
    box.points = points;
    QCOMPARE(box.boundsRect(), expected);
}

// The far corner is origin plus size, so 10 + 30 gives 40; QRect::bottomRight() would give 39 and
// lose a pixel on the way back through pixelRect.
void TestModel::fromPixelRect_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QPointF>("farCorner");
    QTest::newRow("plain") << QRect(10, 20, 30, 40) << QPointF(40, 60);
    QTest::newRow("one pixel") << QRect(0, 0, 1, 1) << QPointF(1, 1);
    QTest::newRow("negative origin") << QRect(-5, -7, 3, 2) << QPointF(-2, -5);
    QTest::newRow("empty") << QRect(3, 4, 0, 0) << QPointF(3, 4);
}

void TestModel::fromPixelRect()
{
    QFETCH(QRect, rect);
    QFETCH(QPointF, farCorner);
    const BoxAnnotation box = BoxAnnotation::fromPixelRect(rect, QStringLiteral("car"));
    QCOMPARE(box.label, QStringLiteral("car"));
    QCOMPARE(box.type, ShapeType::BBox);
    QCOMPARE(box.points, (QList<QPointF> {rect.topLeft(), farCorner}));
    QCOMPARE(box.visible, true);
    QCOMPARE(box.angle, 0.0);
    QCOMPARE(box.pixelRect(), rect);
}

void TestModel::shapeTypeName_data()
{
    // The column is an int so that rows can also hold values outside the enum; 7 and -1 must fall
    // back to bndbox.
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("expected");
    const char *names[]
        = {"bndbox", "polygon", "line", "keypoint", "rotatedbox", "cuboid", "ellipse"};
    for (int i = 0; i < 7; ++i)
        QTest::addRow("%d", i) << i << QString::fromLatin1(names[i]);
    QTest::newRow("7") << 7 << QStringLiteral("bndbox");
    QTest::newRow("-1") << -1 << QStringLiteral("bndbox");
}

void TestModel::shapeTypeName()
{
    QFETCH(int, value);
    QFETCH(QString, expected);
    // The leading :: is needed because this method hides the free function of the same name.
    QCOMPARE(::shapeTypeName(static_cast<ShapeType>(value)), expected);
}

void TestModel::shapeTypeFromName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<ShapeType>("expected");
    QTest::newRow("polygon") << "polygon" << ShapeType::Polygon;
    QTest::newRow("line") << "line" << ShapeType::Line;
    QTest::newRow("keypoint") << "keypoint" << ShapeType::KeyPoint;
    QTest::newRow("rotatedbox") << "rotatedbox" << ShapeType::RotatedBox;
    QTest::newRow("cuboid") << "cuboid" << ShapeType::Cuboid;
    QTest::newRow("ellipse") << "ellipse" << ShapeType::Ellipse;
    QTest::newRow("bndbox") << "bndbox" << ShapeType::BBox;
    // Matching is exact in case and spacing, and whatever does not match becomes a BBox rather
    // than an error.
    QTest::newRow("capital") << "Polygon" << ShapeType::BBox;
    QTest::newRow("untrimmed") << " line" << ShapeType::BBox;
    QTest::newRow("empty") << "" << ShapeType::BBox;
    QTest::newRow("number") << "2" << ShapeType::BBox;
}

void TestModel::shapeTypeFromName()
{
    QFETCH(QString, name);
    QFETCH(ShapeType, expected);
    QCOMPARE(::shapeTypeFromName(name), expected);
}

// A shape given only a label and two corners is a visible, unturned box, and is written and
// read back as one; a record is not pending until something marks it.
void TestModel::defaults()
{
    BoxAnnotation box;
    box.label = QStringLiteral("car");
    box.points = {{2, 3}, {12, 8}};
    ImageAnnotations record;
    QVERIFY(!record.dirty);
    record.xmlPath = path("a.xml");
    record.boxes = {box};
    QVERIFY(VocXml::save(record, QStringLiteral("images")));
    // Cleared so that the shapes checked below can only come from the file.
    record.boxes.clear();
    QVERIFY(VocXml::load(record));
    QCOMPARE(record.boxes.size(), 1);
    QCOMPARE(record.boxes.at(0).type, ShapeType::BBox);
    QVERIFY(record.boxes.at(0).visible);
    QCOMPARE(record.boxes.at(0).angle, 0.0);
    QCOMPARE(record.boxes.at(0).pixelRect(), QRect(2, 3, 10, 5));
    QVERIFY(BoxAnnotation().boundsRect().isEmpty());
}

// Every kind's row is reachable by its value, names a file type that reads back as the kind,
// and a dragged kind pulled over a rectangle gives a shape with its point count.
void TestModel::shapeKinds()
{
    QSet<QString> chooserTexts;
    for (const ShapeKind &kind : ShapeKinds::all()) {
        QCOMPARE(ShapeKinds::of(kind.type).type, kind.type);
        QCOMPARE(::shapeTypeFromName(::shapeTypeName(kind.type)), kind.type);
        chooserTexts.insert(kind.chooserText);
        QVERIFY(kind.minPoints >= 1);
        // A negative maxPoints means the kind has no upper limit.
        QVERIFY(kind.maxPoints < 0 || kind.maxPoints >= kind.minPoints);
        const QList<QPointF> dragged
            = ShapeKinds::draggedPoints(kind.type, QPointF(10, 20), QPointF(50, 40), 0);
        if (kind.gesture == DrawGesture::Drag)
            QCOMPARE(dragged.size(), kind.minPoints);
        else
            QVERIFY(dragged.isEmpty());
    }
    // A set drops duplicates, so equal sizes prove that no two kinds share a chooser text.
    QCOMPARE(chooserTexts.size(), int(ShapeKinds::all().size()));
    QCOMPARE(ShapeKinds::of(static_cast<ShapeType>(99)).type, ShapeType::BBox);

    // The ellipse's second point is its radii: not a position.
    const QList<QPointF> ellipse
        = ShapeKinds::draggedPoints(ShapeType::Ellipse, QPointF(10, 20), QPointF(50, 40), 0);
    // Dragging from (10, 20) to (50, 40) gives the centre (30, 30) and the half extents 20 and 10.
    QCOMPARE(ellipse, (QList<QPointF> {{30, 30}, {20, 10}}));
    QCOMPARE(ShapeKinds::positionCount(TestData::shape(ShapeType::Ellipse, ellipse)), 1);
    const QList<QPointF> five {{0, 0}, {1, 0}, {2, 2}, {1, 3}, {0, 2}};
    QCOMPARE(ShapeKinds::positionCount(TestData::shape(ShapeType::Polygon, five)), 5);
    // A drag from the lower right is put in order, top left corner first.
    QCOMPARE(ShapeKinds::draggedPoints(ShapeType::BBox, QPointF(50, 40), QPointF(10, 20), 0),
        (QList<QPointF> {{10, 20}, {50, 40}}));
}

QTEST_GUILESS_MAIN(TestModel)

// The quick path for plain decimals must give Qt's answer, bit for bit, and leave every other
// form to Qt.
void TestModel::decimalTextAsQt_data()
{
    QTest::addColumn<QString>("text");
    for (const char *text :
        {"0", "-0", "12", "-12", "0.251563", "007.50", "-0.000001", "0.1", "0.30000000000000004441",
            "9007199254740993", "1.7976931348623157", "12345678901234567890123456789012",
            "123456789012345678901234567890123", "1.", ".5", "-.5", "-", "", "1.2.3", "1e5",
            "-1.5E-3", " 1", "1 ", "+1", "nan", "inf", "1,5", "0x10", "12a"})
        QTest::newRow(text) << QString::fromLatin1(text);
    // Kept out of the loop above because fromLatin1 cannot produce this digit.
    QTest::newRow("digits beyond Latin") << QStringLiteral("1\u0663");
}

void TestModel::decimalTextAsQt()
{
    QFETCH(QString, text);
    bool expectedOk = false;
    const double expected = QStringView(text).toDouble(&expectedOk);
    // Starts as the opposite of the expected answer, so a parser that forgets to set the flag
    // fails.
    bool ok = !expectedOk;
    const double value = DecimalText::toDouble(text, &ok);
    QCOMPARE(ok, expectedOk);
    // Negative and positive zero compare equal, so the sign of "-0" needs its own check.
    QCOMPARE(std::signbit(value), std::signbit(expected));
    // QCOMPARE on doubles allows a small tolerance; 17 significant digits tell any two finite
    // doubles apart, and as text NaN can equal NaN.
    QCOMPARE(QByteArray::number(value, 'g', 17), QByteArray::number(expected, 'g', 17));
}
