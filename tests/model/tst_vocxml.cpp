/*
 * Checks VocXml's writing and reading of annotation files, and LabelScan's quick reading of
 * labels, against text and boxes spelled out by hand. Most tests build an ImageAnnotations record
 * or raw XML, pass it through a file in the test's own folder, and compare bytes, boxes or an
 * element tree with what is expected. Functions ending in _data supply rows that the function of
 * the same base name fetches by column name, so the column names and types of the two must agree.
 * The helpers in front make short shapes, small documents, and a tree comparison that ignores
 * layout but notices lost content.
 */
#include "tst_model.h"

#include "model/imageannotations.h"
#include "model/labelscan.h"
#include "model/vocxml.h"
#include "support/testdata.h"

#include <QDir>
#include <QProcess>
#include <QXmlStreamReader>
#include <QtTest>

#include <optional>
#include <random>

namespace {

// Puts the label first and gives defaults to visibility and angle, so that a table row names only
// what matters to it. The order of arguments differs from TestData::shape, which does the work.
BoxAnnotation shape(const QString &label, ShapeType type, const QList<QPointF> &points,
    bool visible = true, double angle = 0.0)
{
    return TestData::shape(type, points, label, visible, angle);
}

// Readable form for failure messages, with every digit of the coordinates.
QString describe(const QList<BoxAnnotation> &boxes)
{
    QStringList out;
    for (const BoxAnnotation &b : boxes) {
        QStringList pts;
        // Seventeen significant digits are enough to tell any two different doubles apart, so two
        // coordinates that print alike here are equal.
        for (const QPointF &p : b.points)
            pts << QString::number(p.x(), 'g', 17) + QLatin1Char(',')
                    + QString::number(p.y(), 'g', 17);
        out << QStringLiteral("%1/%2/[%3]/%4/%5")
                   .arg(b.label, shapeTypeName(b.type), pts.join(QLatin1Char(' ')))
                   .arg(b.visible)
                   .arg(b.angle, 0, 'g', 17);
    }
    return out.join(QStringLiteral(" | "));
}

// The text comparison comes first because its failure message can be read; the second check lets
// operator== catch differences in fields that describe does not print, such as the flags. The
// arguments are evaluated twice. A braced list with commas in it must be wrapped in parentheses at
// the call, since the preprocessor splits macro arguments at commas inside braces.
#define COMPARE_BOXES(actual, expected)                                                            \
    do {                                                                                           \
        QCOMPARE(describe(actual), describe(expected));                                            \
        QVERIFY((actual) == (expected));                                                           \
    } while (false)

// Wraps object markup in a root with a folder and a size. The objects go in as raw bytes without
// escaping, so a caller can pass broken markup on purpose. The size of 99 by 77 differs from the
// 640 by 480 that load() sets in its record, which shows whether a read overwrites the record's
// size.
QByteArray document(const QByteArray &objects)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<annotation>\n"
           "<folder>images</folder><size><width>99</width><height>77</height></size>\n"
        + objects + "</annotation>\n";
}

// Neither argument is escaped or checked: an empty name or empty corners give empty elements,
// which the label tests rely on.
QByteArray vocBox(const QByteArray &name, const QByteArray &corners)
{
    return "<object><name>" + name + "</name><bndbox>" + corners + "</bndbox></object>\n";
}

const QByteArray kCarBox = vocBox("car",
    "<xmin>10</xmin><ymin>10</ymin><xmax>19</xmax>"
    "<ymax>29</ymax>");
// What kCarBox must read as. The file's xmax and ymax are one less than the far edge of the box,
// so 19 becomes 20 and 29 becomes 30, while xmin and ymin are taken as they are.
const BoxAnnotation kCar = shape("car", ShapeType::BBox, {{10, 10}, {20, 30}});

// The element tree of one object after its fixed leading children, up to its end.
QString geometryText(const QString &xml)
{
    // Cuts from just after the difficult element to the first object's closing tag, so it suits a
    // record with one object whose difficult flag is off. The two spaces before the closing tag
    // belong to the search, which keeps that line's indentation out of the result.
    const QString start = QStringLiteral("<difficult>0</difficult>\n");
    const int from = xml.indexOf(start) + start.size();
    return xml.mid(from, xml.indexOf(QStringLiteral("  </object>")) - from);
}

// An element as a reader of meaning sees it: name, attributes, trimmed text, children.
struct Node
{
    QString name;
    QStringList attributes;
    QString text;
    QList<Node> children;
};

// The reader must stand on a start element, and is left on the matching end element. Each
// recursive call uses up its child's end tag, so an end element seen in this loop is the node's
// own. A parse error makes atEnd() true, which ends the loop and returns what was gathered so far.
Node readNode(QXmlStreamReader &xml)
{
    Node n;
    n.name = xml.qualifiedName().toString();
    for (const QXmlStreamAttribute &a : xml.attributes())
        n.attributes << a.qualifiedName().toString() + QLatin1Char('=') + a.value().toString();
    // The order of attributes carries no meaning in XML, so they are sorted before two lists are
    // compared.
    n.attributes.sort();
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::StartElement)
            n.children.append(readNode(xml));
        else if (t == QXmlStreamReader::Characters)
            n.text += xml.text();
        else if (t == QXmlStreamReader::EndElement)
            break;
    }
    // Text pieces around children were joined above; trimming the result makes indentation vanish,
    // so a parent element that was indented anew still compares equal. A value of one space
    // therefore also equals an empty one.
    n.text = n.text.trimmed();
    return n;
}

Node readTree(const QByteArray &bytes)
{
    // Moves past the XML declaration and white space to the root, which is where readNode expects
    // the reader to stand.
    QXmlStreamReader xml(bytes);
    xml.readNextStartElement();
    return readNode(xml);
}

// Equal texts, or texts of the same number ("7.5" and "7.50").
bool sameMeaning(const QString &a, const QString &b)
{
    // Text that is no number, the empty text included, can only match by being identical. With
    // numbers, "1e1" equals "10.00" because both convert to exactly 10.
    bool okA = false, okB = false;
    const double x = a.toDouble(&okA), y = b.toDouble(&okB);
    return a == b || (okA && okB && x == y);
}

// Empty when every element, attribute and text of want is found in have (children matched
// in any order, each to one of its own); else the first one missing, as a path.
QString missingIn(const Node &want, const Node &have)
{
    // The comparison goes one way: children that only have possesses are never reported, so a
    // writer may add elements. Attributes are stricter, since the two sorted lists must be equal
    // and an added attribute counts as a difference.
    if (want.name != have.name || want.attributes != have.attributes
        || !sameMeaning(want.text, have.text))
        return want.name + QLatin1Char('[') + want.attributes.join(QLatin1Char(' '))
            + "]=" + want.text;
    // Marks the children of have that are already matched. Without it, two equal pt elements in
    // want would both be satisfied by a single pt in have.
    QList<bool> used(have.children.size(), false);
    for (const Node &child : want.children) {
        // Starts as the bare name, which stays when have holds no child of that name. Otherwise
        // the longest path found replaces it. For a lone object whose xmin of 10.5 was changed,
        // the levels build up to annotation/object/bndbox/xmin[]=10.5.
        QString firstMiss = child.name;
        bool found = false;
        for (qsizetype i = 0; i < have.children.size() && !found; ++i) {
            if (used[i])
                continue;
            const QString miss = missingIn(child, have.children[i]);
            if (miss.isEmpty())
                used[i] = found = true;
            else if (have.children[i].name == child.name && miss.size() > firstMiss.size())
                firstMiss = miss; // the deepest miss names the element that lost something
        }
        if (!found)
            return want.name + QLatin1Char('/') + firstMiss;
    }
    return {};
}

// Looks at direct children only, so objects nested deeper are not counted.
QList<Node> childrenNamed(const Node &n, const QString &name)
{
    QList<Node> out;
    for (const Node &c : n.children) {
        if (c.name == name)
            out.append(c);
    }
    return out;
}

// The text of the first element along path below n; "(none)" when there is none.
QString textAt(const Node &n, const QStringList &path)
{
    // Walks by pointer inside n without copying. Each step settles on the first child with the
    // wanted name and never goes back to try a later one: for the path object, occluded only the
    // first object is searched, even if the second has such an element.
    const Node *at = &n;
    for (const QString &name : path) {
        const auto it = std::find_if(at->children.cbegin(), at->children.cend(),
            [&name](const Node &c) { return c.name == name; });
        if (it == at->children.cend())
            return QStringLiteral("(none)");
        at = &*it;
    }
    return at->text;
}

} // namespace

void TestModel::saveExactText()
{
    ImageAnnotations record;
    record.imagePath = QStringLiteral("/data/images/street.01.jpg");
    record.xmlPath = path("street.01.xml");
    record.width = 640;
    record.height = 480;
    // The numbers test rounding. The double nearest to 1.005 lies slightly below it, so two
    // decimals give 1.00 and not 1.01. A single point has no width or height, and its extent
    // repeats the same pixel: 12.5 gives 12 for both xmin and xmax.
    record.boxes = {kCar, shape("kerb", ShapeType::Polygon, {{12.5, -3}}),
        shape("head", ShapeType::KeyPoint, {{1.005, 2}}, false)};
    QVERIFY(VocXml::save(record, QStringLiteral("images")));
    // The whole document byte for byte, so indentation, element order and line ends are fixed too.
    // The file name keeps its inner dot, and the false occluded and locked flags leave no element,
    // unlike truncated and difficult, which are written as 0.
    const QByteArray expected = R"(<?xml version="1.0" encoding="UTF-8"?>
<annotation>
  <folder>images</folder>
  <filename>street.01.jpg</filename>
  <path>/data/images/street.01.jpg</path>
  <source>
    <database>Unknown</database>
  </source>
  <size>
    <width>640</width>
    <height>480</height>
    <depth>3</depth>
  </size>
  <segmented>0</segmented>
  <object>
    <name>car</name>
    <type>bndbox</type>
    <pose>Unspecified</pose>
    <truncated>0</truncated>
    <difficult>0</difficult>
    <bndbox>
      <xmin>10</xmin>
      <ymin>10</ymin>
      <xmax>19</xmax>
      <ymax>29</ymax>
    </bndbox>
  </object>
  <object>
    <name>kerb</name>
    <type>polygon</type>
    <pose>Unspecified</pose>
    <truncated>0</truncated>
    <difficult>0</difficult>
    <polygon>
      <pt>
        <x>12.50</x>
        <y>-3.00</y>
      </pt>
    </polygon>
    <bndbox>
      <xmin>12</xmin>
      <ymin>-3</ymin>
      <xmax>12</xmax>
      <ymax>-3</ymax>
    </bndbox>
  </object>
  <object>
    <name>head</name>
    <type>keypoint</type>
    <pose>Unspecified</pose>
    <truncated>0</truncated>
    <difficult>0</difficult>
    <keypoint>
      <x>1.00</x>
      <y>2.00</y>
      <visible>0</visible>
    </keypoint>
    <bndbox>
      <xmin>1</xmin>
      <ymin>2</ymin>
      <xmax>1</xmax>
      <ymax>2</ymax>
    </bndbox>
  </object>
</annotation>
)";
    QCOMPARE(TestData::readFile(record.xmlPath), expected);
}

// The extent written beside a geometry element other than bndbox.
static QString extent(int xmin, int ymin, int xmax, int ymax)
{
    return QStringLiteral("    <bndbox>\n      <xmin>%1</xmin>\n      <ymin>%2</ymin>\n"
                          "      <xmax>%3</xmax>\n      <ymax>%4</ymax>\n    </bndbox>\n")
        .arg(xmin)
        .arg(ymin)
        .arg(xmax)
        .arg(ymax);
}

// Each row pairs one shape with the exact text expected between its difficult element and the end
// of the object. For kinds other than the box, that is the kind's own element followed by the
// bndbox around it.
void TestModel::saveGeometry_data()
{
    QTest::addColumn<BoxAnnotation>("box");
    QTest::addColumn<QString>("expected");
    // Fractions are dropped, not rounded: 10.6 becomes 10, and a width of 10.1 counts as 10, so
    // xmax is 10 + 10 - 1 = 19. In the same way the height of 20.7 gives 10 + 20 - 1 = 29.
    QTest::newRow("box with fractional corners")
        << shape("a", ShapeType::BBox, {{10.6, 10.2}, {20.7, 30.9}})
        << "    <bndbox>\n      <xmin>10</xmin>\n      <ymin>10</ymin>\n"
           "      <xmax>19</xmax>\n      <ymax>29</ymax>\n    </bndbox>\n";
    // A box is still written without points. It counts as empty at the origin, and 0 + 0 - 1 gives
    // -1 for the far corner, which is not raised to xmin as it is in the extent of other kinds.
    QTest::newRow("box without points")
        << shape("a", ShapeType::BBox, {})
        << "    <bndbox>\n      <xmin>0</xmin>\n      <ymin>0</ymin>\n"
           "      <xmax>-1</xmax>\n      <ymax>-1</ymax>\n    </bndbox>\n";
    // A value that matches no kind must still yield an element that can be read back, so the box
    // form serves as the fallback.
    QTest::newRow("kind outside the enumeration is a box")
        << shape("a", static_cast<ShapeType>(7), {{1, 2}, {3, 4}})
        << "    <bndbox>\n      <xmin>1</xmin>\n      <ymin>2</ymin>\n"
           "      <xmax>2</xmax>\n      <ymax>3</ymax>\n    </bndbox>\n";
    // The empty element stays to show the kind, but there is no bndbox beside it because no point
    // exists to enclose.
    QTest::newRow("polygon without points")
        << shape("a", ShapeType::Polygon, {}) << "    <polygon/>\n";
    // The extent comes from the smallest and largest coordinates, not from the order of the
    // points: y runs from -4 to 2, a height of 6, so ymax is -4 + 6 - 1 = 1. In x the width of
    // 2.456 counts as 2, so xmax is 1 + 2 - 1 = 2.
    QTest::newRow("line") << shape("a", ShapeType::Line, {{1, 2}, {3.456, -4}})
                          << "    <line>\n      <x1>1.00</x1>\n      <y1>2.00</y1>\n"
                             "      <x2>3.46</x2>\n      <y2>-4.00</y2>\n    </line>\n"
            + extent(1, -4, 2, 1);
    // With fewer points than the kind needs, nothing is written at all, neither the kind's own
    // element nor an extent. The keypoint without a point and the ellipse with one point follow
    // the same rule.
    QTest::newRow("line with one point") << shape("a", ShapeType::Line, {{1, 2}}) << "";
    QTest::newRow("keypoint without point") << shape("a", ShapeType::KeyPoint, {}) << "";
    // Angles carry four decimals where coordinates carry two, and here the angle stands before the
    // points.
    QTest::newRow("rotated box angle first")
        << shape("a", ShapeType::RotatedBox, {{1, 2}}, true, 30)
        << "    <rotatedbox>\n      <angle>30.0000</angle>\n      <pt>\n        <x>1.00</x>\n"
           "        <y>2.00</y>\n      </pt>\n    </rotatedbox>\n"
            + extent(1, 2, 1, 2);
    // 0.125 is exact in binary, so this is a true tie, and it must round up to 0.13.
    QTest::newRow("cuboid") << shape("a", ShapeType::Cuboid, {{0, 0.125}})
                            << "    <cuboid>\n      <pt>\n        <x>0.00</x>\n"
                               "        <y>0.13</y>\n      </pt>\n    </cuboid>\n"
            + extent(0, 0, 0, 0);
    // The first point is the centre, the second holds the two radii. The extent follows the turned
    // outline: at about 12.35 degrees the half width shrinks from 20 to about 19.65 and the half
    // height grows from 10 to about 10.66. That gives x from 30.35 with width 39.3, so 30 to 68,
    // and y from 49.34 with height 21.3, so 49 to 69.
    QTest::newRow("ellipse angle last")
        << shape("a", ShapeType::Ellipse, {{50, 60}, {20, 10}}, true, -12.34567)
        << "    <ellipse>\n      <cx>50.00</cx>\n      <cy>60.00</cy>\n      <rx>20.00</rx>\n"
           "      <ry>10.00</ry>\n      <angle>-12.3457</angle>\n    </ellipse>\n"
            + extent(30, 49, 68, 69);
    QTest::newRow("ellipse with one point") << shape("a", ShapeType::Ellipse, {{5, 5}}) << "";
}

void TestModel::saveGeometry()
{
    QFETCH(BoxAnnotation, box);
    QFETCH(QString, expected);
    ImageAnnotations record;
    record.xmlPath = path("a.xml");
    record.boxes = {box};
    QVERIFY(VocXml::save(record, QString()));
    // Only the geometry part is compared, so these rows do not depend on the header, which
    // saveExactText covers.
    QCOMPARE(geometryText(QString::fromUtf8(TestData::readFile(record.xmlPath))), expected);
}

void TestModel::roundTripAllKinds()
{
    ImageAnnotations record;
    record.imagePath = path("img.png");
    record.xmlPath = path("img.xml");
    record.width = 320;
    record.height = 200;
    // The coordinates have at most two decimals and the first box has whole corners, so writing
    // loses nothing and the boxes read back can be compared exactly.
    const QList<BoxAnnotation> boxes = {
        kCar,
        shape("kerb", ShapeType::Polygon, {{12.5, -3}, {40.25, 7}, {30, 60.75}}),
        shape("lane", ShapeType::Line, {{1.5, 2.5}, {100, 80}}),
        shape("eye", ShapeType::KeyPoint, {{33.33, 44.44}}, false),
        shape("ship", ShapeType::RotatedBox, {{10, 0}, {20, 10}, {10, 20}, {0, 10}}, true, 45),
        shape("crate", ShapeType::Cuboid,
            {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {3, 3}, {13, 3}, {13, 13}, {3, 13}}),
        shape("ball", ShapeType::Ellipse, {{50, 60}, {20, 10}}, true, -12.5),
    };
    record.boxes = boxes;
    QVERIFY(VocXml::save(record, QStringLiteral("images")));
    const QByteArray first = TestData::readFile(record.xmlPath);

    ImageAnnotations read;
    read.xmlPath = record.xmlPath;
    QVERIFY(VocXml::load(read));
    COMPARE_BOXES(read.boxes, boxes);
    // Loading leaves the record's width and height alone, even though the file states 320 and 200.
    // The image fields are therefore copied by hand below, to give the second save the same input
    // as the first.
    QCOMPARE(read.width, 0);
    QCOMPARE(read.height, 0);

    read.imagePath = record.imagePath;
    read.width = record.width;
    read.height = record.height;
    QVERIFY(VocXml::save(read, QStringLiteral("images")));
    // Equal bytes show that a file the program wrote does not drift when it is read and saved
    // again.
    QCOMPARE(TestData::readFile(record.xmlPath), first);
}

void TestModel::roundTripLabels_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("expected");
    // Holds the characters that have a meaning in markup, and the sequence ]]> which XML forbids
    // in plain text unless its last character is escaped.
    const QString markup = QStringLiteral("a & b <c> \"d\" 'e' ]]>");
    QTest::newRow("markup characters") << markup << markup;
    QTest::newRow("accents") << QStringLiteral("café") << QStringLiteral("café");
    QTest::newRow("chinese") << QStringLiteral("行人") << QStringLiteral("行人");
    // This character takes two UTF-16 units, a surrogate pair, which must survive as one; only an
    // unpaired half is replaced, as the last row shows.
    QTest::newRow("outside the basic plane") << QStringLiteral("🚗") << QStringLiteral("🚗");
    // White space inside a label is kept exactly. Only the ends are trimmed on reading, as the
    // rows of load_data show.
    QTest::newRow("inner white space")
        << QStringLiteral("traffic \t light") << QStringLiteral("traffic \t light");
    // XML cannot carry the control characters and U+FFFF: dropping them keeps the file
    // readable. An unpaired surrogate becomes U+FFFD, as in any UTF-8 text.
    QTest::newRow("control characters")
        << QString::fromUtf16(u"a\u0001b\u001bc\uffff") + QChar(0xd800) + QStringLiteral("d")
        << QString::fromUtf16(u"abc\ufffdd");
}

void TestModel::roundTripLabels()
{
    QFETCH(QString, label);
    QFETCH(QString, expected);
    ImageAnnotations record;
    record.xmlPath = path("a.xml");
    record.imagePath = path("a.png");
    // The ordinary box comes second, so a label that damaged the markup would also show as a lost
    // or altered second object.
    record.boxes = {shape(label, ShapeType::KeyPoint, {{1, 1}}), kCar};
    // The label doubles as the folder name, so the folder element has to cope with the same
    // characters.
    QVERIFY(VocXml::save(record, label));
    ImageAnnotations read;
    read.xmlPath = record.xmlPath;
    QVERIFY(VocXml::load(read));
    COMPARE_BOXES(
        read.boxes, (QList<BoxAnnotation> {shape(expected, ShapeType::KeyPoint, {{1, 1}}), kCar}));
}

void TestModel::saveReplacesWholeFile()
{
    ImageAnnotations record;
    record.xmlPath = path("a.xml");
    // The old content is far longer than the new document, so writing over it without cutting the
    // rest would leave a visible tail.
    QVERIFY(TestData::writeFile(record.xmlPath, QByteArray(100000, 'x')));
    record.boxes = {kCar};
    QVERIFY(VocXml::save(record, QString()));
    const QByteArray written = TestData::readFile(record.xmlPath);
    QVERIFY(written.endsWith("</annotation>\n"));
    // Looks for eleven x in a row, because a single x occurs in tags such as xmin.
    QVERIFY(!written.contains('x' + QByteArray(10, 'x')));
    // No temporary or backup file may stay beside the saved one.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList {QStringLiteral("a.xml")});
}

void TestModel::saveFailure_data()
{
    QTest::addColumn<QString>("target");
    // The missing folder must not be created as a side effect, which the test checks after the
    // failed save.
    QTest::newRow("folder does not exist") << QStringLiteral("missing/a.xml");
    QTest::newRow("path is a folder") << QStringLiteral("folder.xml");
}

void TestModel::saveFailure()
{
    QFETCH(QString, target);
    // Made for both rows, though only one uses it as the target. It must afterwards still be a
    // folder and hold no entry, so a failed save leaves no temporary file inside it either.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder.xml")));
    ImageAnnotations record;
    record.xmlPath = path(target);
    record.boxes = {kCar};
    QVERIFY(!VocXml::save(record, QString()));
    QVERIFY(QFileInfo(path("folder.xml")).isDir());
    QVERIFY(!QFileInfo::exists(path("missing")));
    QCOMPARE(
        QDir(path("folder.xml")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestModel::unmountTmpfs()
{
    // An empty m_tmpfs means that nothing is mounted. Clearing it afterwards makes a further call
    // do nothing.
    if (!m_tmpfs.isEmpty())
        QProcess::execute(QStringLiteral("umount"), {m_tmpfs});
    m_tmpfs.clear();
}

void TestModel::saveOnFullDiskKeepsOldFile()
{
    const QString mountPoint = path("tiny");
    // The mount point must exist before the mount. A nonzero result covers both a refused mount
    // and a mount program that could not be started, and then the test is skipped, not failed.
    QVERIFY(QDir().mkpath(mountPoint));
    if (QProcess::execute(
            QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=64k", "tmpfs", mountPoint})
        != 0)
        QSKIP("needs root to mount a small tmpfs");
    // Set only once the mount has succeeded, so that unmountTmpfs never tries to unmount an
    // ordinary folder.
    m_tmpfs = mountPoint;
    // A failing QVERIFY or QCOMPARE returns from the function at once, so the unmount hangs on the
    // scope. The guard is declared before the filler file and so runs after that file is
    // destroyed; a file still open on the mount would keep it busy.
    auto cleanup = qScopeGuard([this] { unmountTmpfs(); });

    ImageAnnotations record;
    record.xmlPath = mountPoint + QStringLiteral("/a.xml");
    record.boxes = {kCar};
    QVERIFY(VocXml::save(record, QString()));
    const QByteArray before = TestData::readFile(record.xmlPath);

    // Fill what is left so that the next write hits a full disk.
    QFile filler(mountPoint + QStringLiteral("/filler"));
    // Without buffering, each write reaches the disk at once and reports a short count or an error
    // as soon as the space runs out, which is what ends the loop below.
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(1024, 'f');
    while (filler.write(block) == block.size()) { }
    filler.close();

    // Small enough to sit in the write buffer, so that only the final flush meets the full disk.
    for (int i = 0; i < 20; ++i)
        record.boxes.append(shape(QStringLiteral("p%1").arg(i), ShapeType::Line, {{1, 2}, {3, 4}}));
    QVERIFY(!VocXml::save(record, QString()));
    // The failed save must leave the earlier document whole, so the new content may not be written
    // straight over the old file.
    QCOMPARE(TestData::readFile(record.xmlPath), before);
    QStringList left = QDir(mountPoint).entryList(QDir::Files);
    left.sort();
    // Shows that the unfinished output was removed as well; on a full disk a leftover would go on
    // taking up space.
    QCOMPARE(left, (QStringList {QStringLiteral("a.xml"), QStringLiteral("filler")}));
}

// Each row gives a document, the boxes expected from it, and whether load reports success. The two
// results are independent: a broken document returns false and may still yield boxes.
void TestModel::load_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QList<BoxAnnotation>>("expected");
    QTest::addColumn<bool>("ok");

    const BoxAnnotation head = shape("head", ShapeType::KeyPoint, {{5, 6}});
    QTest::newRow("short name form")
        << document("<object><n>car</n><bndbox><xmin>10</xmin><ymin>10</ymin><xmax>19</xmax>"
                    "<ymax>29</ymax></bndbox></object>")
        << QList<BoxAnnotation> {kCar} << true;
    // The surrounding blanks must go too, or the label would be " car " and not equal the expected
    // box.
    QTest::newRow("later name wins")
        << document("<object><name>bus</name><name> car </name><bndbox><xmin>10</xmin>"
                    "<ymin>10</ymin><xmax>19</xmax><ymax>29</ymax></bndbox></object>")
        << QList<BoxAnnotation> {kCar} << true;
    // Only a name that is a direct child of the object counts. The stray n after the corners
    // checks the same for the short form.
    QTest::newRow("name inside bndbox ignored")
        << document("<object><name>car</name><bndbox><name>wheel</name><xmin>10</xmin>"
                    "<ymin>10</ymin><xmax>19</xmax><ymax>29</ymax><n>x</n></bndbox></object>")
        << QList<BoxAnnotation> {kCar} << true;
    QTest::newRow("name inside geometry ignored")
        << document("<object><name>head</name><keypoint><name>nose</name><x>5</x><y>6</y>"
                    "<visible>1</visible></keypoint></object>")
        << QList<BoxAnnotation> {head} << true;
    // The kind follows whichever comes last, the type element or the geometry. Here the bndbox
    // comes after the type and turns the object back into a box.
    QTest::newRow("type polygon then bndbox reads as box")
        << document("<object><name>car</name><type>polygon</type><bndbox><xmin>10</xmin>"
                    "<ymin>10</ymin><xmax>19</xmax><ymax>29</ymax></bndbox></object>")
        << QList<BoxAnnotation> {kCar} << true;
    // The reverse order: the type comes last and makes the object a polygon, but its points remain
    // the two corners already read, with the far corner at 20 and 30.
    QTest::newRow("bndbox then type polygon reads as polygon")
        << document("<object><name>car</name><bndbox><xmin>10</xmin><ymin>10</ymin>"
                    "<xmax>19</xmax><ymax>29</ymax></bndbox><type> polygon </type></object>")
        << QList<BoxAnnotation> {shape("car", ShapeType::Polygon, {{10, 10}, {20, 30}})} << true;
    // Covers both orders. In the first object the bndbox follows the polygon, in the second it
    // precedes it, and there no type element is present, so the polygon element alone sets the
    // kind. Files written here rely on this, since they carry a bndbox beside other geometry.
    QTest::newRow("kind's own geometry wins over the bndbox beside it")
        << document("<object><name>kerb</name><type>polygon</type><polygon><pt><x>1</x><y>2</y>"
                    "</pt></polygon><bndbox><xmin>5</xmin><ymin>5</ymin><xmax>9</xmax>"
                    "<ymax>9</ymax></bndbox></object><object><name>kerb</name><bndbox><xmin>5"
                    "</xmin></bndbox><polygon><pt><x>1</x><y>2</y></pt></polygon></object>")
        << QList<BoxAnnotation> {shape("kerb", ShapeType::Polygon, {{1, 2}}),
               shape("kerb", ShapeType::Polygon, {{1, 2}})}
        << true;
    // Any such nonzero number means visible, whereas the word in the next row is no number and
    // reads as not visible.
    QTest::newRow("visible 2 is visible")
        << document("<object><name>head</name><keypoint><x>5</x><y>6</y><visible>2</visible>"
                    "</keypoint></object>")
        << QList<BoxAnnotation> {head} << true;
    QTest::newRow("visible yes is not visible")
        << document("<object><name>head</name><keypoint><x>5</x><y>6</y><visible>yes</visible>"
                    "</keypoint></object>")
        << QList<BoxAnnotation> {shape("head", ShapeType::KeyPoint, {{5, 6}}, false)} << true;
    // Dropped objects are no error: the result stays true and the car after them is still read.
    // The cases are no name, an empty name, a blank name, a line without geometry, and a polygon
    // without points.
    QTest::newRow("objects without label or geometry dropped") << document(
        "<object><bndbox><xmin>1</xmin></bndbox></object>"
        "<object><name></name><bndbox><xmin>1</xmin></bndbox></object>"
        "<object><name> \n\t</name><bndbox><xmin>1</xmin></bndbox></object>"
        "<object><name>lane</name><type>line</type></object>"
        "<object><name>poly</name><type>polygon</type><polygon/></object>"
        + kCarBox) << QList<BoxAnnotation> {kCar} << true;
    // 1e999 overflows a double to infinity and is treated like the words, so no infinite or
    // undefined coordinate gets into a box. The 7 with blanks around it still counts as a number.
    QTest::newRow("text that is not a finite number is 0")
        << document("<object><name>lane</name><line><x1>nan</x1><y1>inf</y1><x2>-inf</x2>"
                    "<y2>ten</y2></line></object>"
                    "<object><name>ball</name><ellipse><cx>1e999</cx><cy> 7 </cy><rx>2</rx>"
                    "<ry>3</ry><angle>NaN</angle></ellipse></object>")
        << QList<BoxAnnotation> {shape("lane", ShapeType::Line, {{0, 0}, {0, 0}}),
               shape("ball", ShapeType::Ellipse, {{0, 7}, {2, 3}})}
        << true;
    // The second pt has no x and gets 0, while its unknown z is passed over. The angle may stand
    // between the points.
    QTest::newRow("pt children in any order, missing coordinate 0")
        << document("<object><name>ship</name><type>rotatedbox</type><rotatedbox><pt><y>2</y>"
                    "<x>1</x></pt><angle>15.5</angle><pt><z>9</z><y>4</y></pt></rotatedbox>"
                    "</object>")
        << QList<BoxAnnotation> {shape("ship", ShapeType::RotatedBox, {{1, 2}, {0, 4}}, true, 15.5)}
        << true;

    // Files from other PASCAL VOC tools.
    BoxAnnotation dog = shape("dog", ShapeType::BBox, {{10.5, 20}, {31.5, 41}});
    // The flags are set on the expected box because operator== has to see them. Its corners show
    // that reading keeps fractions: 30.5 becomes 31.5, although the writer drops the fraction of a
    // box it wrote itself.
    dog.truncated = true;
    dog.difficult = true;
    QTest::newRow("voc extras and fractional corners")
        << document("<object><name>dog</name><pose>Left</pose><truncated>1</truncated>"
                    "<occluded>0</occluded><difficult>1</difficult><bndbox><xmin>10.5</xmin>"
                    "<ymin>20</ymin><xmax>30.5</xmax><ymax>40</ymax></bndbox></object>")
        << QList<BoxAnnotation> {dog} << true;
    // Parts bring their own name and bndbox. Read as the object's, they would rename the person
    // and move its corners.
    QTest::newRow("voc 2012 body parts")
        << document("<object><name>person</name><bndbox><xmin>10</xmin><ymin>10</ymin>"
                    "<xmax>19</xmax><ymax>29</ymax></bndbox><part><name>head</name><bndbox>"
                    "<xmin>12</xmin><ymin>11</ymin><xmax>15</xmax><ymax>14</ymax></bndbox>"
                    "</part><part><name>hand</name><bndbox><xmin>1</xmin></bndbox></part>"
                    "</object>")
        << QList<BoxAnnotation> {shape("person", ShapeType::BBox, {{10, 10}, {20, 30}})} << true;
    // The nested name reads occluded but is only the title of an attribute, so it must change
    // neither the label nor the flag.
    QTest::newRow("cvat attributes")
        << document("<object><name>car</name><occluded>0</occluded><bndbox><xmin>10</xmin>"
                    "<ymin>10</ymin><xmax>19</xmax><ymax>29</ymax></bndbox><attributes>"
                    "<attribute><name>occluded</name><value>false</value></attribute>"
                    "</attributes></object>")
        << QList<BoxAnnotation> {kCar} << true;
    QByteArray crlf = "\xEF\xBB\xBF"
        + document(vocBox("café",
                       "<xmin>10</xmin>\n<ymin>10</ymin>"
                       "<xmax>19</xmax><ymax>29</ymax>")
            + vocBox("行人",
                "<xmin>1</xmin><ymin>2</ymin>"
                "<xmax>3</xmax><ymax>4</ymax>"));
    // Done after the document is complete, so that the line break between the corners is converted
    // as well as those of the header.
    crlf.replace("\n", "\r\n");
    QTest::newRow("byte-order mark and crlf")
        << crlf
        << QList<BoxAnnotation> {shape("café", ShapeType::BBox, {{10, 10}, {20, 30}}),
               shape("行人", ShapeType::BBox, {{1, 2}, {4, 5}})}
        << true;

    // Broken files keep what was completed before the fault.
    const QByteArray full = document(kCarBox
        + "<object><name>kerb</name><polygon><pt><x>1</x>"
          "<y>2</y></pt><pt><x>3</x><y>4</y></pt>"
          "</polygon></object>");
    // The car was closed before the cut and stays. The kerb has both points but its object never
    // ended, so it is dropped, not kept half read.
    QTest::newRow("cut inside an object")
        << full.left(full.indexOf("</polygon>")) << QList<BoxAnnotation> {kCar} << false;
    // Keeps the four bytes <y>4, so the text ends inside a coordinate.
    QTest::newRow("cut inside a pt")
        << full.left(full.lastIndexOf("<y>") + 4) << QList<BoxAnnotation> {kCar} << false;
    // Keeps only </p of the closing tag.
    QTest::newRow("cut inside a tag")
        << full.left(full.lastIndexOf("</pt>") + 3) << QList<BoxAnnotation> {kCar} << false;
    // Reading stops at the fault and does not pick up again: the second car is well formed by
    // itself but comes after the wrong closing tag, so only one is expected.
    QTest::newRow("mismatched tag")
        << document(kCarBox + "<object><name>bus</nme><bndbox></bndbox></object>" + kCarBox)
        << QList<BoxAnnotation> {kCar} << false;
    // Such a declaration makes the whole document refused, even though the car after it is plain
    // and does not use the entity.
    QTest::newRow("document type declaration")
        << "<?xml version=\"1.0\"?>\n<!DOCTYPE annotation [<!ENTITY e \"car\">]>\n"
           "<annotation>"
            + kCarBox + "</annotation>"
        << QList<BoxAnnotation> {} << false;
    QTest::newRow("empty file") << QByteArray() << QList<BoxAnnotation> {} << false;
}

void TestModel::load()
{
    QFETCH(QByteArray, xml);
    QFETCH(QList<BoxAnnotation>, expected);
    QFETCH(bool, ok);
    ImageAnnotations record;
    record.xmlPath = path("a.xml");
    record.width = 640;
    record.height = 480;
    // This box must be gone afterwards, also for documents that load reports as broken.
    // loadUnreadableKeepsBoxes shows the other case, where no content could be read at all.
    record.boxes = {shape("stale", ShapeType::KeyPoint, {{1, 1}})};
    QVERIFY(TestData::writeFile(record.xmlPath, xml));
    QCOMPARE(VocXml::load(record), ok);
    COMPARE_BOXES(record.boxes, expected);
    QCOMPARE(record.width, 640);
    QCOMPARE(record.height, 480);
    QCOMPARE(record.dirty, false);
}

void TestModel::loadUnreadableKeepsBoxes_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing file") << QStringLiteral("none.xml");
    QTest::newRow("folder") << QStringLiteral("folder.xml");
}

// A file that cannot be opened tells nothing about its boxes, so the record keeps the ones it has.
// That differs from an empty file, which load_data expects to clear them.
void TestModel::loadUnreadableKeepsBoxes()
{
    QFETCH(QString, name);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder.xml")));
    ImageAnnotations record;
    record.xmlPath = path(name);
    record.boxes = {kCar};
    QVERIFY(!VocXml::load(record));
    COMPARE_BOXES(record.boxes, QList<BoxAnnotation> {kCar});
}

void TestModel::loadDtdDoesNotExpand()
{
    // Ten levels of ten references: a few hundred bytes that would expand to 10^10 names.
    QByteArray dtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE annotation [\n<!ENTITY e0 \"car\">\n";
    // Each entity consists of ten references to the one before, so the size grows tenfold per
    // level: e1 stands for 10 names, e2 for 100, e10 for 10 to the power of 10.
    for (int i = 1; i <= 10; ++i) {
        dtd += "<!ENTITY e" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            dtd += "&e" + QByteArray::number(i - 1) + ';';
        dtd += "\">\n";
    }
    dtd += "]>\n<annotation><object><name>&e10;</name><bndbox><xmin>1</xmin></bndbox></object>"
           "</annotation>\n";
    QVERIFY(TestData::writeFile(path("bomb.xml"), dtd));
    ImageAnnotations record;
    record.xmlPath = path("bomb.xml");
    // Both ways into the reader must refuse the file before resolving the name; the test would
    // otherwise run out of time or memory.
    QVERIFY(!VocXml::load(record));
    QVERIFY(record.boxes.isEmpty());
    QStringList labels;
    QVERIFY(!VocXml::readLabels(record.xmlPath, &labels));
    QVERIFY(labels.isEmpty());
}

void TestModel::readLabels_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("ok");
    // The empty bndbox elements show that a label needs no usable geometry here, while load drops
    // an object without any. Blank and empty names are left out, and the second car is not merged
    // with the first.
    QTest::newRow("direct names in order, repeats kept")
        << document(vocBox(" car ", "") + "<object><n>bus</n><type>line</type></object>"
               + vocBox("car", "") + vocBox("", "") + vocBox(" ", ""))
        << QStringList {"car", "bus", "car"} << true;
    // The last name stands beside the object, not inside it, and must not count either.
    QTest::newRow("nested names ignored")
        << document("<object><name>person</name><bndbox><name>box</name></bndbox><part>"
                    "<name>head</name></part><attributes><attribute><name>occluded</name>"
                    "</attribute></attributes><polygon><n>x</n></polygon></object>"
                    "<name>outside</name>")
        << QStringList {"person"} << true;
    // The 200 bytes are 125 of header, 51 for the first object and 24 that end right after the
    // closing tag of bus. A label therefore counts as soon as its name is complete, though its
    // object is still open, while load gives up an unfinished object.
    QTest::newRow("cut file keeps earlier labels")
        << document(vocBox("car", "") + "<object><name>bus</name><bndbox><xm").left(200)
        << QStringList {"car", "bus"} << false;
    QTest::newRow("document type declaration")
        << "<?xml version=\"1.0\"?><!DOCTYPE a><annotation>" + vocBox("car", "") + "</annotation>"
        << QStringList {} << false;
}

void TestModel::readLabels()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, expected);
    QFETCH(bool, ok);
    QVERIFY(TestData::writeFile(path("a.xml"), xml));
    // Starts filled, so that a call which only appends would be noticed.
    QStringList labels {QStringLiteral("stale")};
    QCOMPARE(VocXml::readLabels(path("a.xml"), &labels), ok);
    QCOMPARE(labels, expected);

    // A missing file empties the list, unlike load, which keeps the record's boxes in that case.
    QVERIFY(!VocXml::readLabels(path("none.xml"), &labels));
    QVERIFY(labels.isEmpty());
}

// The second column says whether the scan may answer by itself. Being refused does not mean that a
// document is wrong: several refused rows are valid XML which the scan leaves to the reader.
void TestModel::labelScanAgreesWithReader_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("taken");
    ImageAnnotations written;
    written.imagePath = "/d/img/a.png";
    written.xmlPath = "/d/ann/a.xml";
    written.review = ReviewStatus::NeedsReview;
    written.boxes = {BoxAnnotation::fromPixelRect(QRect(1, 2, 30, 40), "car & \"van\"")};
    BoxAnnotation point;
    point.type = ShapeType::KeyPoint;
    point.label = QStringLiteral("caf\u00e9 \u4e2d");
    point.points = {QPointF(3.5, 4)};
    written.boxes.append(point);
    // Takes the writer's output directly, without a file, so the common case of a document written
    // here has to go the quick way. Its labels include escaped characters and letters outside
    // ASCII.
    QTest::newRow("a file of the program's") << VocXml::toXml(written, "img") << true;
    QTest::newRow("line ends of another system") << QByteArray(
        "<annotation>\r\n<object>\r\n<name>  dog\r\n</name>\r\n</object>\r\n"
        "</annotation>\r\n") << true;
    // Objects count at any depth, while names inside a part do not. The name with a child element
    // in it checks that both readings treat mixed text alike.
    QTest::newRow("verified, objects below other elements, names of names") << QByteArray(
        "<?xml version='1.0' encoding='utf-8' standalone='no'?><annotation "
        "verified=\" YES \"><group><object><n>a</n><name>b<i>x</i>c</name><part>"
        "<name>p</name></part></object></group><vellumark_review>done"
        "</vellumark_review></annotation>") << true;
    QTest::newRow("status in the program's element") << QByteArray(
        "<annotation><vellumark_review> Done<b>x</b></vellumark_review>"
        "<object><name>a</name></object><vellumark_review>needs_review"
        "</vellumark_review></annotation>") << true;
    // The entities are among the five that XML defines itself, so no declaration is needed to
    // resolve them. A numeric character reference, further down, is refused.
    QTest::newRow("empty elements and entities")
        << QByteArray("<annotation><object><name/></object><object><name>&lt;&amp;&gt;</name>"
                      "<bndbox a='1' b=\"2\"/></object></annotation>")
        << true;
    // The mark's bytes stand in the middle of the document, where they are ordinary text and not a
    // sign of the encoding, so both readings have to treat them the same way.
    QTest::newRow("a byte-order mark starting a label or a status") << QByteArray(
        "<annotation verified='\xef\xbb\xbfyes'><object><name>\xef\xbb\xbf"
        "car</name></object><vellumark_review>\xef\xbb\xbf"
        "done</vellumark_review></annotation>") << true;
    // Together with the next row this fixes the limit: a name of 1000 is taken, one of 1001 is
    // left to the reader.
    QTest::newRow("a label at the limit") << QByteArray(
        "<annotation><object><name>" + QByteArray(1000, 'x') + "</name></object></annotation>")
                                          << true;
    QTest::newRow("a label past the limit") << QByteArray(
        "<annotation><object><name>" + QByteArray(1001, 'x') + "</name></object></annotation>")
                                            << false;
    QTest::newRow("a comment") << QByteArray("<annotation><!-- c --><object><name>a</name>"
                                             "</object></annotation>")
                               << false;
    QTest::newRow("a character reference")
        << QByteArray("<annotation><object><name>&#65;</name></object></annotation>") << false;
    QTest::newRow("a prefix") << QByteArray(
        "<a xmlns:x=\"u\"><x:object><name>a</name></x:object></a>")
                              << false;
    // The byte e9 is a letter in this encoding but an incomplete sequence in UTF-8, so reading it
    // as UTF-8 would give a wrong label.
    QTest::newRow("another encoding") << QByteArray(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a><object><name>\xe9"
        "</name></object></a>") << false;
    // From here on the documents are faulty. The scan must give no answer for them, even where a
    // label was complete before the fault, so that the damage is reported by the reader.
    QTest::newRow("not well formed")
        << QByteArray("<annotation><object><name>a</name></objekt></annotation>") << false;
    QTest::newRow("cut short") << QByteArray("<annotation><object><name>a</name>") << false;
    QTest::newRow("a bad byte") << QByteArray(
        "<annotation><object><name>a\xff</name></object></annotation>")
                                << false;
    QTest::newRow("text after the root") << QByteArray("<annotation></annotation>x") << false;
    QTest::newRow("a repeated attribute") << QByteArray("<annotation a='1' a='2'/>") << false;
}

// The scan without a reader answers only for documents it reads exactly as Qt's reader does,
// and then with the same labels and status.
void TestModel::labelScanAgreesWithReader()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, taken);
    const std::optional<LabelScan::Found> found = LabelScan::scan(xml);
    QCOMPARE(found.has_value(), taken);
    QStringList labels;
    VocXml::ReadReport report;
    const bool whole = VocXml::readLabelsWithReader(xml, &labels, &report);
    // If the scan answers, the reader must have accepted the same bytes without an error. The
    // labels and the status are compared only then.
    if (found) {
        QVERIFY(whole);
        QCOMPARE(found->labels, labels);
        QCOMPARE(found->review, report.review);
    }
    // The file's reading gives the reader's answer either way.
    QVERIFY(TestData::writeFile(path("a.xml"), xml));
    QStringList read;
    VocXml::ReadReport readReport;
    QCOMPARE(VocXml::readLabels(path("a.xml"), &read, &readReport), whole);
    QCOMPARE(read, labels);
    QCOMPARE(readReport.review, report.review);
    QCOMPARE(readReport.damaged, report.damaged);
}

// Thousands of damaged and odd variants of real files: whatever the scan takes, it reads as
// the reader does.
void TestModel::labelScanAgreesOnVariants()
{
    ImageAnnotations written;
    written.imagePath = "/d/img/a.png";
    written.xmlPath = "/d/ann/a.xml";
    written.review = ReviewStatus::Done;
    written.boxes = {BoxAnnotation::fromPixelRect(QRect(1, 2, 30, 40), "car"),
        BoxAnnotation::fromPixelRect(QRect(5, 5, 9, 9), "bus")};
    // One seed has the writer's layout; the other packs in what it lacks, such as the verified
    // attribute, line ends with a carriage return, the short name form and an object inside
    // another element.
    const QList<QByteArray> seeds {VocXml::toXml(written, "img"),
        "<annotation verified='yes'>\r\n<object><name>a</name><n>b</n></object><g><object>"
        "<name>c</name></object></g><vellumark_review>done</vellumark_review></annotation>"};
    // A mix of single markup characters, complete elements, constructs the scan refuses, and bytes
    // that are not valid text. Inserted at random places, some keep the document well formed and
    // others break it.
    const QList<QByteArray> pieces {"<", ">", "/", "&", "&amp;", "&#65;", "\"", "'", "=", " ", "\r",
        "\n", "<object>", "</object>", "<name>", "</name>", "<n>x</n>", "\xc3\xa9", "\xff", "\x01",
        "]]>", "<!--c-->", "<?p?>", "verified=\"yes\"",
        "<vellumark_review>verified</vellumark_review>", ":", "a", "<annotation>", "xmlns='u'",
        "<object><name> z </name></object>", "<b/>", "&lt;", "\t", "<name>y</name>",
        "<annotation verified='yes'></annotation>", "<vellumark_review/>", "\xef\xbb\xbf"};
    // The fixed seed makes each run produce the same variants, so a failure can be repeated. The
    // generator's sequence is set by the C++ standard, and plain remainders are used because the
    // library's distributions may differ between implementations.
    std::mt19937 random(20270102);
    int taken = 0;
    int refused = 0;
    for (int variant = 0; variant < 60000; ++variant) {
        QByteArray xml = seeds[int(random() % seeds.size())];
        // One variant in four on average gets two changes. The count is drawn once in the loop's
        // initialiser, not again at each pass.
        for (int change = 0, changes = random() % 4 == 0 ? 2 : 1; change < changes; ++change) {
            // The added one allows a position at the very end. Positions are bytes, so a change
            // may also split a tag or a multibyte character.
            const qsizetype at = qsizetype(random() % (xml.size() + 1));
            switch (random() % 3) {
            case 0:
                xml.insert(at, pieces[int(random() % pieces.size())]);
                break;
            case 1:
                // Removes one to six bytes. A removal that reaches past the end is cut short, and
                // one at the very end changes nothing.
                xml.remove(at, qsizetype(1 + random() % 6));
                break;
            default:
                // Copies up to twelve bytes from another place in the same document, which gives
                // repeated attributes, doubled tags and fragments of names.
                xml.insert(at, xml.mid(qsizetype(random() % (xml.size() + 1)), 12));
                break;
            }
        }
        const std::optional<LabelScan::Found> found = LabelScan::scan(xml);
        if (!found) {
            // A refusal is always allowed, so nothing is compared. It is only counted, to keep the
            // check after the loop meaningful.
            ++refused;
            continue;
        }
        ++taken;
        QStringList labels;
        VocXml::ReadReport report;
        // The document is the failure message, so the variant that broke the agreement can be read
        // from the log.
        QVERIFY2(VocXml::readLabelsWithReader(xml, &labels, &report), xml.constData());
        QVERIFY2(found->labels == labels, xml.constData());
        QVERIFY2(found->review == report.review, xml.constData());
    }
    // Both ways are met often, so that the comparison has something to compare.
    QVERIFY2(taken > 5000 && refused > 5000, qPrintable(QString("%1 %2").arg(taken).arg(refused)));
}

void TestModel::bndboxInEveryObject()
{
    ImageAnnotations record;
    record.xmlPath = path("all.xml");
    record.boxes = {
        kCar,
        shape("kerb", ShapeType::Polygon, {{12.5, -3}, {40.25, 7}, {30, 60.75}}),
        shape("lane", ShapeType::Line, {{1.5, 2.5}, {100, 80}}),
        shape("eye", ShapeType::KeyPoint, {{33.33, 44.44}}),
        shape("ship", ShapeType::RotatedBox, {{10, 0}, {20, 10}, {10, 20}, {0, 10}}, true, 45),
        shape("crate", ShapeType::Cuboid,
            {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {3, 3}, {13, 3}, {13, 13}, {3, 13}}),
        shape("ball", ShapeType::Ellipse, {{50, 60}, {20, 10}}),
    };
    QVERIFY(VocXml::save(record, QStringLiteral("images")));

    // A reader that knows only boxes: every object must carry one of four whole numbers.
    QXmlStreamReader xml(TestData::readFile(record.xmlPath));
    QStringList boxes;
    // The call goes down into an element unless that element was skipped. The root is therefore
    // passed with continue alone, while its other children are skipped whole, which leaves the
    // reader ready for the next sibling.
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("object")) {
            if (xml.name() != QLatin1String("annotation"))
                xml.skipCurrentElement();
            continue;
        }
        QList<int> corners;
        while (xml.readNextStartElement()) {
            if (xml.name() != QLatin1String("bndbox")) {
                xml.skipCurrentElement();
                continue;
            }
            while (xml.readNextStartElement()) {
                bool ok = false;
                corners.append(xml.readElementText().toInt(&ok));
                QVERIFY2(ok, qPrintable(xml.name().toString()));
            }
        }
        // The corners of the whole object are collected in one list, so a missing bndbox gives 0
        // and a second one gives 8.
        QCOMPARE(corners.size(), 4);
        QVERIFY(corners[2] >= corners[0] && corners[3] >= corners[1]);
        boxes << QStringLiteral("%1 %2 %3 %4")
                     .arg(corners[0])
                     .arg(corners[1])
                     .arg(corners[2])
                     .arg(corners[3]);
    }
    // The loop ends in the same way at the end of the root and at a parse error, so the error has
    // to be asked for separately.
    QVERIFY(!xml.hasError());
    // The far corner comes from the dropped fraction of the size, not of the coordinate itself.
    // The kerb runs from 12.5 to 40.25 in x, a width of 27.75, so xmax is 12 + 27 - 1 = 38 and not
    // 39. The eye is a single point and repeats its pixel.
    QCOMPARE(boxes,
        (QStringList {"10 10 19 29", "12 -3 38 59", "1 2 98 78", "33 44 33 44", "0 0 19 19",
            "0 0 12 12", "30 50 69 69"}));

    // The program itself still reads each kind from its own element.
    ImageAnnotations read;
    read.xmlPath = record.xmlPath;
    QVERIFY(VocXml::load(read));
    COMPARE_BOXES(read.boxes, record.boxes);
}

// Besides none and all, each flag is set alone, so two flags swapped in writing or reading would
// show.
void TestModel::flagsRoundTrip_data()
{
    QTest::addColumn<bool>("difficult");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<bool>("occluded");
    QTest::addColumn<bool>("locked");
    QTest::newRow("none") << false << false << false << false;
    QTest::newRow("difficult") << true << false << false << false;
    QTest::newRow("truncated") << false << true << false << false;
    QTest::newRow("occluded") << false << false << true << false;
    QTest::newRow("locked") << false << false << false << true;
    QTest::newRow("all") << true << true << true << true;
}

void TestModel::flagsRoundTrip()
{
    QFETCH(bool, difficult);
    QFETCH(bool, truncated);
    QFETCH(bool, occluded);
    QFETCH(bool, locked);
    BoxAnnotation kerb = shape("kerb", ShapeType::Polygon, {{1, 2}, {3, 4}, {5, 1}});
    kerb.difficult = difficult;
    kerb.truncated = truncated;
    kerb.occluded = occluded;
    kerb.locked = locked;
    ImageAnnotations record;
    record.xmlPath = path("a.xml");
    // The second box has no flags, so a flag carried over from one object to the next would be
    // noticed.
    record.boxes = {kerb, kCar};
    QVERIFY(VocXml::save(record, QString()));

    const Node file = readTree(TestData::readFile(record.xmlPath));
    QCOMPARE(textAt(file, {"object", "difficult"}), difficult ? "1" : "0");
    QCOMPARE(textAt(file, {"object", "truncated"}), truncated ? "1" : "0");
    // Written only when set, unlike the two flags above, which appear as 0 or 1 in either case.
    // The locked flag follows the same rule.
    QCOMPARE(textAt(file, {"object", "occluded"}), occluded ? "1" : "(none)");
    QCOMPARE(textAt(file, {"object", "vellumark_locked"}), locked ? "1" : "(none)");

    ImageAnnotations read;
    read.xmlPath = record.xmlPath;
    QVERIFY(VocXml::load(read));
    COMPARE_BOXES(read.boxes, record.boxes);
    // Compared one by one as well, so that a failure names the flag; describe does not print them.
    QCOMPARE(read.boxes[0].difficult, difficult);
    QCOMPARE(read.boxes[0].truncated, truncated);
    QCOMPARE(read.boxes[0].occluded, occluded);
    QCOMPARE(read.boxes[0].locked, locked);
    QVERIFY(!read.boxes[1].locked);
}

void TestModel::foreignRoundTrip_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("imagePath");
    // Indented with tabs and marked by an attribute on the root, neither of which the writer
    // produces for a new record. The layout may change, but the attribute must stay.
    QTest::newRow("box labeller") << QByteArray(R"(<annotation verified="yes">
	<folder>JPEGImages</folder>
	<filename>dog.jpg</filename>
	<path>/data/JPEGImages/dog.jpg</path>
	<source>
		<database>Unknown</database>
	</source>
	<size>
		<width>500</width>
		<height>375</height>
		<depth>3</depth>
	</size>
	<segmented>0</segmented>
	<object>
		<name>dog</name>
		<pose>Unspecified</pose>
		<truncated>1</truncated>
		<difficult>1</difficult>
		<bndbox>
			<xmin>48</xmin>
			<ymin>240</ymin>
			<xmax>195</xmax>
			<ymax>371</ymax>
		</bndbox>
	</object>
</annotation>
)") << QStringLiteral("/data/JPEGImages/dog.jpg");
    // Holds what a new file would lack or state otherwise: a depth of 1, segmented set, an owner
    // with its own name, an annotation element inside source, corners with fractions, and parts
    // and actions below an object.
    QTest::newRow("challenge dataset") << QByteArray(R"(<annotation>
	<folder>VOC2012</folder>
	<filename>2008_000008.jpg</filename>
	<source>
		<database>The VOC2008 Database</database>
		<annotation>PASCAL VOC2008</annotation>
		<image>flickr</image>
	</source>
	<owner><flickrid>someone</flickrid><name>A &amp; B</name></owner>
	<size>
		<width>500</width>
		<height>442</height>
		<depth>1</depth>
	</size>
	<segmented>1</segmented>
	<object>
		<name>horse</name>
		<pose>Left</pose>
		<truncated>0</truncated>
		<occluded>1</occluded>
		<bndbox>
			<xmin>52.5</xmin>
			<ymin>86</ymin>
			<xmax>471</xmax>
			<ymax>420.75</ymax>
		</bndbox>
		<difficult>0</difficult>
	</object>
	<object>
		<name>person</name>
		<pose>Unspecified</pose>
		<truncated>1</truncated>
		<occluded>0</occluded>
		<bndbox>
			<xmin>158</xmin>
			<ymin>44</ymin>
			<xmax>289</xmax>
			<ymax>167</ymax>
		</bndbox>
		<difficult>1</difficult>
		<part>
			<name>head</name>
			<bndbox><xmin>169</xmin><ymin>47</ymin><xmax>209</xmax><ymax>87</ymax></bndbox>
		</part>
		<actions><jumping>1</jumping><other>0</other></actions>
	</object>
</annotation>
)") << QStringLiteral("/data/VOC2012/JPEGImages/2008_000008.jpg");
    // Empty elements must stay empty and not be filled with default values, and an attribute with
    // a namespace prefix has to survive on its object.
    QTest::newRow("video annotator") << QByteArray(R"(<?xml version="1.0" encoding="utf-8"?>
<annotation>
  <folder></folder>
  <filename>frame_000000.png</filename>
  <source>
    <database>Unknown</database>
    <annotation>Unknown</annotation>
    <image>Unknown</image>
  </source>
  <size>
    <width>1280</width>
    <height>720</height>
    <depth></depth>
  </size>
  <segmented></segmented>
  <object xmlns:x="urn:example" x:track="3">
    <name>car</name>
    <truncated>0</truncated>
    <occluded>0</occluded>
    <difficult>0</difficult>
    <bndbox>
      <xmin>101.3</xmin>
      <ymin>33.72</ymin>
      <xmax>300.05</xmax>
      <ymax>250.5</ymax>
    </bndbox>
    <attributes>
      <attribute>
        <name>note</name>
        <value> </value>
      </attribute>
    </attributes>
  </object>
</annotation>
)") << QStringLiteral("/data/frame_000000.png");
    // These values are finer than the writer's own two decimals for coordinates and four for
    // angles, so they survive only if untouched numbers are kept as read. The last box has xmin
    // beyond xmax and must not be put in order.
    QTest::newRow("finer coordinates") << document(
        "<object><name>kerb</name><type>polygon</type><polygon><pt><x>12.345</x><y>1e1</y></pt>"
        "<pt><x>20</x><y>7.5</y></pt><pt><x>3</x><y>4.25</y></pt></polygon></object>"
        "<object><name>ship</name><type>rotatedbox</type><rotatedbox><angle>12.3456789</angle>"
        "<pt><x>1</x><y>2</y></pt></rotatedbox></object>"
        "<object><name>eye</name><type>keypoint</type><keypoint><x>1.125</x><y>2</y>"
        "<visible>1</visible></keypoint></object>"
        "<object><name>flipped</name><bndbox><xmin>20</xmin><ymin>5</ymin><xmax>10</xmax>"
        "<ymax>9</ymax></bndbox></object>")
                                       << QString();
}

// A file another tool wrote, after the program added one box to it (as an import does),
// still says everything it said.
void TestModel::foreignRoundTrip()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, imagePath);
    ImageAnnotations record;
    record.xmlPath = path("a.xml");
    record.imagePath = imagePath;
    QVERIFY(TestData::writeFile(record.xmlPath, xml));
    QVERIFY(VocXml::load(record));
    record.boxes.append(TestData::box(1, 1, 5, 5, QStringLiteral("added")));
    // The record has no size set and the folder passed differs from the folders in the rows, so
    // the comparison below holds only if the file's own header values win.
    QVERIFY(VocXml::save(record, QStringLiteral("images")));

    const QByteArray written = TestData::readFile(record.xmlPath);
    const Node before = readTree(xml);
    const Node after = readTree(written);
    // Layout and added elements pass, but a lost or changed element, attribute or text fails, and
    // the path in the message names it.
    QCOMPARE(missingIn(before, after), QString());
    // missingIn does not mind additions, so the number of objects is checked by itself: exactly
    // the one new box.
    QCOMPARE(childrenNamed(after, "object").size(), childrenNamed(before, "object").size() + 1);

    // Read and written again, the file stays as it is.
    ImageAnnotations again;
    again.xmlPath = record.xmlPath;
    again.imagePath = imagePath;
    QVERIFY(VocXml::load(again));
    QVERIFY(VocXml::save(again, QStringLiteral("images")));
    QCOMPARE(TestData::readFile(record.xmlPath), written);
}

// What an object held goes with it: kept while it lives, dropped with it, and its coordinates
// as read only while they are unchanged.
void TestModel::foreignFollowsItsObject()
{
    // Only a and b carry an extra element, each with its own text, and the corners of b and c have
    // fractions that the writer would drop. This shows for each object what was kept and what was
    // written anew.
    const QByteArray xml = document(
        "<object><name>a</name><bndbox><xmin>1</xmin><ymin>1</ymin><xmax>5</xmax><ymax>5</ymax>"
        "</bndbox><attributes>of-a</attributes></object>"
        "<object><name>b</name><bndbox><xmin>10.5</xmin><ymin>1</ymin><xmax>15</xmax>"
        "<ymax>5</ymax></bndbox><attributes>of-b</attributes></object>"
        "<object><name>c</name><bndbox><xmin>20.5</xmin><ymin>1</ymin><xmax>25</xmax>"
        "<ymax>5</ymax></bndbox></object>");
    ImageAnnotations record;
    record.xmlPath = path("a.xml");
    QVERIFY(TestData::writeFile(record.xmlPath, xml));
    QVERIFY(VocXml::load(record));
    QCOMPARE(record.boxes.size(), 3);
    // The remaining boxes move up, so b is now at index 0 and c at index 1. Extras matched by
    // position would hand those of a to b.
    record.boxes.removeFirst();
    // A new label must not cost b its extra element or its exact coordinates.
    record.boxes[0].label = QStringLiteral("bee");
    // Moves only the near corner of c, from 20.5 to 21.5, so its text as read no longer fits.
    record.boxes[1].points[0] += QPointF(1, 0);
    QVERIFY(VocXml::save(record, QString()));

    const QList<Node> objects
        = childrenNamed(readTree(TestData::readFile(record.xmlPath)), "object");
    QCOMPARE(objects.size(), 2);
    QCOMPARE(textAt(objects[0], {"attributes"}), "of-b");
    QCOMPARE(textAt(objects[0], {"bndbox", "xmin"}), "10.5");
    // c had no extra element and must not inherit one from the removed object or its neighbour.
    QCOMPARE(textAt(objects[1], {"attributes"}), "(none)");
    // Written anew from 21.5 with the fraction dropped, while the untouched b above still says
    // 10.5.
    QCOMPARE(textAt(objects[1], {"bndbox", "xmin"}), "21");
}
