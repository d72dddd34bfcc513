/*
 * Tests how annotation files are read back: a test writes input files into the temporary folder,
 * runs an import function or the whole command line in this process, and compares the shapes,
 * labels, message and files that come out. The _data slots hold the inputs beside the expected
 * results, with shapes written as the text that describe makes of a record. Records are either
 * compared in memory or stored with VocXml and loaded again, to see what reached the disk. The
 * later tests add a journal, a lock, a write fault or a second writer, and there the order of the
 * steps is what is tested.
 */
#include "tst_formats.h"

#include "exchange/dataset.h"
#include "exchange/classnames.h"
#include "exchange/coco.h"
#include "exchange/commandline.h"
#include "exchange/csv.h"
#include "exchange/dota.h"
#include "exchange/exchangecommon.h"
#include "exchange/yamlreader.h"
#include "exchange/yolo.h"
#include "exchange/yolopose.h"
#include "exchange/labelme.h"
#include "model/changejournal.h"
#include "model/datasetsession.h"
#include "model/folderlock.h"
#include "model/labelconfig.h"
#include "model/labelpalette.h"
#include "model/shapekinds.h"
#include "model/vocxml.h"
#include "support/filefaults.h"
#include "support/testdata.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTest>
#include <QTextStream>

#include <chrono>
#include <thread>

using namespace ExportImport;
using TestData::shape;

namespace {

// Compares position, size and order at once: two lists of rectangles are equal just when the boxes
// stand in the same order too.
QList<QRect> rectsOf(const ImageAnnotations &record)
{
    QList<QRect> rects;
    for (const BoxAnnotation &b : record.boxes)
        rects.append(b.pixelRect());
    return rects;
}

QString num(double v)
{
    return QString::number(std::round(v * 10) / 10, 'g', 12);
}

// Keeps the order of the points, so that a polygon that starts at another corner or runs the other
// way round gives a different text.
QString pointsText(const QList<QPointF> &points)
{
    QStringList texts;
    for (const QPointF &p : points)
        texts.append(num(p.x()) + ',' + num(p.y()));
    return texts.join(' ');
}

// Each shape as one line of text: its kind, label and geometry to a tenth of a pixel.
QStringList describe(const ImageAnnotations &record)
{
    QStringList lines;
    for (const BoxAnnotation &b : record.boxes) {
        // Used by the KeyPoint case alone, as in "point eye 30.5,30 occluded".
        const QString hidden = b.visible ? QString() : QStringLiteral(" occluded");
        // There is no default case, so that a compiler which checks switches over enums can point
        // out a kind without a line here. At run time such a shape would add no line.
        switch (b.type) {
        case ShapeType::BBox: {
            // A box is described by its pixel rectangle as x,y and width x height, the other kinds
            // by their points: box(1, 1, 5, 5, "old") gives "box old 1,1 4x4".
            const QRect r = b.pixelRect();
            lines.append(QStringLiteral("box %1 %2,%3 %4x%5")
                             .arg(b.label)
                             .arg(r.x())
                             .arg(r.y())
                             .arg(r.width())
                             .arg(r.height()));
            break;
        }
        case ShapeType::KeyPoint:
            lines.append("point " + b.label + ' ' + pointsText(b.points) + hidden);
            break;
        case ShapeType::Polygon:
            lines.append("polygon " + b.label + ' ' + pointsText(b.points));
            break;
        case ShapeType::RotatedBox:
            lines.append("rotated " + b.label + ' ' + pointsText(b.points));
            break;
        case ShapeType::Line:
            lines.append("line " + b.label + ' ' + pointsText(b.points));
            break;
        case ShapeType::Ellipse:
            // The first point is the centre and the second holds the two radii, so a circle of
            // radius 5 around 50,50 reads "ellipse ball 50,50 5,5 0", with the angle last.
            lines.append("ellipse " + b.label + ' ' + pointsText(b.points) + ' ' + num(b.angle));
            break;
        case ShapeType::Cuboid:
            lines.append("cuboid " + b.label + ' ' + pointsText(b.points));
            break;
        }
    }
    return lines;
}

// The message of a per-image import: its summary, the file left unchanged when unchanged is
// given, and the shapes left out.
QString importMessage(const QString &summary, const QString &unchanged, const QString &leftOut)
{
    QString message = summary;
    // An empty text leaves its block out, so a plain success is the summary alone. The count is
    // fixed at one file, which fits tests where at most one image is left unchanged.
    if (!unchanged.isEmpty())
        message += "\n\nLeft unchanged, as nothing in their file could be read: 1 image(s). The "
                   "first file:\n"
            + unchanged;
    if (!leftOut.isEmpty())
        message += "\n\nLeft out: " + leftOut + ".";
    return message;
}

// Duplicates stay and the order is that of the shapes, so two cars give "car" twice.
QStringList labelsOf(const ImageAnnotations &record)
{
    QStringList names;
    for (const BoxAnnotation &b : record.boxes)
        names.append(b.label);
    return names;
}

// Runs the command line in this process; its exit code, with what it wrote to out and err.
int runCommand(const QStringList &args, QString *output = nullptr, QString *errors = nullptr)
{
    // The strings are declared before the streams that write into them, so they outlive them.
    QString out, err;
    QTextStream o(&out), e(&err);
    // The list handed to the command line starts with a program name, as argv does; args begins
    // with the subcommand.
    const int code = CommandLine::run(QStringList {"vellumark"} + args, o, e);
    // The caller's string is replaced, not appended to, so that the same two strings can serve
    // several runs in one test. A null pointer means the text is not wanted.
    if (output)
        *output = out;
    if (errors)
        *errors = err;
    return code;
}

} // namespace

void TestFormats::yoloImport_data()
{
    // The image is 100 x 100, so a fraction times 100 is a pixel: 0.5 0.5 0.2 0.2 spans 40 to 60
    // both ways. Empty shapes stand for an import that must leave the image as it was.
    QTest::addColumn<QByteArray>("yaml");
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<double>("minConf");
    QTest::addColumn<QStringList>("shapes");
    QTest::addColumn<QString>("leftOut");
    // An empty yaml makes the test write a classes.txt with car, dog and bird instead of a
    // data.yaml.
    const QByteArray none;
    QTest::newRow("whole image") << none << QByteArray("0 0.5 0.5 1 1\n") << 0.0
                                 << QStringList {"box car 0,0 100x100"} << QString();
    // A size of 2 around the centre reaches from -50 to 150 pixels and is cut to the image. Class
    // 7 lies beyond the three names and is called after its number instead of being dropped.
    QTest::newRow("clamped, tabs, unknown class")
        << none << QByteArray("1 0.5 0.5 2 2\n7\t0.5\t0.5\t0.2\t0.2\n") << 0.0
        << QStringList {"box dog 0,0 100x100", "box class_7 40,40 20x20"} << QString();
    // A sixth field is the confidence. The minimum itself passes: 0.5 is kept at a minimum of 0.5,
    // and 0.49 is left out and counted.
    QTest::newRow("confidence at and below the minimum")
        << none << QByteArray("0 0.5 0.5 0.2 0.2 0.5\n1 0.5 0.5 0.2 0.2 0.49\n") << 0.5
        << QStringList {"box car 40,40 20x20"} << "1 box(es) below the minimum confidence";
    // Nine fields are a class and four corners. Here they form a square standing on its tip, so
    // the shape becomes a rotated box with its corners in the order of the line.
    QTest::newRow("oriented box") << none << QByteArray("0 0.5 0.3 0.7 0.5 0.5 0.7 0.3 0.5\n")
                                  << 0.0 << QStringList {"rotated car 50,30 70,50 50,70 30,50"}
                                  << QString();
    // Also four corners, but with sides along the axes from 10,10 to 30,40: the result is a plain
    // box, 20 wide and 30 high.
    QTest::newRow("oriented box along the axes")
        << none << QByteArray("0 0.1 0.1 0.3 0.1 0.3 0.4 0.1 0.4\n") << 0.0
        << QStringList {"box car 10,10 20x30"} << QString();
    // Four corners without right angles are kept as a polygon with the same points, instead of
    // being forced into the nearest rectangle.
    QTest::newRow("oriented corners that are no rectangle")
        << none << QByteArray("0 0.1 0.1 0.9 0.1 0.5 0.5 0.2 0.9\n") << 0.0
        << QStringList {"polygon car 10,10 90,10 50,50 20,90"} << QString();
    // Seven fields without a kpt_shape are a class and three points, the smallest polygon.
    QTest::newRow("segmentation") << none << QByteArray("2 0.1 0.1 0.9 0.1 0.5 0.95\n") << 0.0
                                  << QStringList {"polygon bird 10,10 90,10 50,95"} << QString();
    // With kpt_shape [3, 3] a line has 5 + 3 * 3 = 14 fields. A visibility of 2 gives a visible
    // point and 1 an occluded one, while 0 marks a keypoint that is not there and gives no shape.
    QTest::newRow("pose with visibility")
        << QByteArray("names:\n  0: person\nkpt_shape: [3, 3]\n")
        << QByteArray("0 0.5 0.5 0.4 0.4 0.4 0.4 2 0.6 0.6 1 0 0 0\n") << 0.0
        << QStringList {"box person 30,30 40x40", "point kpt_0 40,40", "point kpt_1 60,60 occluded"}
        << QString();
    // This line has seven fields, as many as a triangle: class and box, then one x and y. Just the
    // kpt_shape [1, 2] in the data.yaml tells the two apart.
    QTest::newRow("pose without visibility, names from data.yaml")
        << QByteArray("names: ['a b', c]\nkpt_shape: [1, 2]\n")
        << QByteArray("1 0.5 0.5 0.2 0.2 0.5 0.45\n") << 0.0
        << QStringList {"box c 40,40 20x20", "point kpt_0 50,45"} << QString();
    // Four first fields are refused: 1.0, a number too large for 32 bits, bytes that are no ASCII
    // digit, and -1. The last line shows that reading goes on after them.
    QTest::newRow("classes that are no whole number")
        << none
        << QByteArray("1.0 0.5 0.5 0.2 0.2\n99999999999 0.5 0.5 0.1 0.1\n\xd9\xa1 0.5 0.5 0.1 "
                      "0.1\n-1 0.5 0.5 0.1 0.1\n0 0.5 0.5 0.1 0.1\n")
        << 0.0 << QStringList {"box car 45,45 10x10"}
        << "4 line(s) whose class is not a whole number";
    // Besides nan, inf and letters, 1e309 is refused because it overflows a double, and so is a
    // number with a control character in it. Each of the five lines counts once.
    QTest::newRow("coordinates that are no number")
        << none
        << QByteArray("0 nan 0.5 0.1 0.1\n0 0.5 inf 0.1 0.1\n0 0.5 0.5 abc 0.1\n0 0.5 0.5 0.1 "
                      "1e309\n0 0.5 0.5 0.1 0.\x01\n1 0.5 0.5 0.1 0.1\n")
        << 0.0 << QStringList {"box dog 45,45 10x10"}
        << "5 line(s) with a coordinate that is not a number";
    // Three fields are too few for a box, and eight leave a class with seven numbers, which cannot
    // be paired into points.
    QTest::newRow("field counts of no kind")
        << none << QByteArray("0 0.5 0.5\n0 1 2 3 4 5 6 7\n0 0.5 0.5 0.1 0.1\n") << 0.0
        << QStringList {"box car 45,45 10x10"} << "2 line(s) of no known kind";
    // These numbers are huge but finite, so the line is read. Both x edges lie beyond the right
    // side and both y edges above the top, and clamping leaves one pixel in that corner.
    QTest::newRow("huge coordinates") << none << QByteArray("0 1e300 -1e300 1e300 1e300\n") << 0.0
                                      << QStringList {"box car 99,0 1x1"} << QString();
    // Two reasons in one message are joined by a semicolon. The second line has commas and no
    // blanks, so it is a single field that is no class number.
    QTest::newRow("nothing readable changes nothing")
        << none << QByteArray("0 0.5 0.5\n0,0.5,0.5,1,1\n") << 0.0 << QStringList {}
        << "1 line(s) of no known kind; 1 line(s) whose class is not a whole number";
}

// Each line is read by its number of fields, as ultralytics writes them; a line that cannot
// be read is counted, never taken for something else.
void TestFormats::yoloImport()
{
    QFETCH(QByteArray, yaml);
    QFETCH(QByteArray, lines);
    QFETCH(double, minConf);
    QFETCH(QStringList, shapes);
    QFETCH(QString, leftOut);
    // The data.yaml goes into ds, two folders above the label files, so the rows with a yaml also
    // test that the import finds it from there.
    const QString folder = path("ds/labels/train");
    // The blank line takes no class number and the blanks around dog are trimmed: class 1 is dog
    // and class 2 is bird.
    if (yaml.isEmpty())
        QVERIFY(TestData::writeFile(folder + "/classes.txt", "car\n\n  dog  \nbird\n"));
    else
        QVERIFY(TestData::writeFile(path("ds/data.yaml"), yaml));
    QVERIFY(TestData::writeFile(folder + "/a.txt", lines));
    // The "old" box shows which way the import went: it is replaced once a line could be read and
    // kept otherwise.
    QList<ImageAnnotations> images {record("a.jpg", 100, 100, {box(1, 1, 5, 5, "old")})};
    QList<LabelDef> list = labelsNamed({"car"});
    const Result result = importYoloWithMinConfidence(images, list, folder, minConf);
    QVERIFY(result.ok);
    const bool changed = !shapes.isEmpty();
    QCOMPARE(result.count, changed ? 1 : 0);
    QCOMPARE(result.message,
        importMessage(
            QStringLiteral("Imported YOLO annotations for %1 image(s).").arg(result.count),
            changed ? QString() : folder + "/a.txt", leftOut));
    QCOMPARE(describe(images[0]), changed ? shapes : QStringList {"box old 1,1 4x4"});
    // An image whose file gave nothing must not be marked dirty, or it would be saved again
    // without a change.
    QCOMPARE(images[0].dirty, changed);
    // The list started with "car" alone, so the import has to add the other names it used. The
    // loop is empty for an unchanged image, whose "old" label was never in the list.
    for (const BoxAnnotation &shape : changed ? images[0].boxes : QList<BoxAnnotation> {})
        QVERIFY(std::any_of(
            list.cbegin(), list.cend(), [&](const LabelDef &l) { return l.name == shape.label; }));
}

// The forms of data.yaml ultralytics writes, read without a YAML library, agree with the
// names PyYAML reads.
void TestFormats::dataYamlForms_data()
{
    // keypoints is the first number of kpt_shape, and 0 when the file has none.
    QTest::addColumn<QByteArray>("yaml");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("keypoints");
    QTest::newRow("block list") << QByteArray("path: x\nnames:\n  - person\n  - 'red car'\n")
                                << QStringList {"person", "red car"} << 0;
    // The keys are class numbers. The missing 1 becomes an empty name, so that "a: b" keeps its
    // place as class 2. The text after the # is dropped, and the colon inside quotes does not
    // start a new key.
    QTest::newRow("block map with gap and comment")
        << QByteArray("names:\n  0: person # people\n  2: \"a: b\"\nkpt_shape: [17, 3]\n")
        << QStringList {"person", "", "a: b"} << 17;
    // Two single quotes inside a quoted name stand for one, and a comma inside quotes does not end
    // the name.
    QTest::newRow("flow list") << QByteArray("names: [cat, 'it''s', \"x, y\"]\nnc: 3\n")
                               << QStringList {"cat", "it's", "x, y"} << 0;
    // kpt_shape stands before names here: the order of the keys must not matter.
    QTest::newRow("flow map") << QByteArray("kpt_shape: [5,2]\nnames: {0: a, 1: b}\n")
                              << QStringList {"a", "b"} << 5;
    // A file without names is read as an empty list and no keypoints.
    QTest::newRow("none") << QByteArray("train: images\n") << QStringList {} << 0;
}

void TestFormats::dataYamlForms()
{
    QFETCH(QByteArray, yaml);
    QFETCH(QStringList, names);
    QFETCH(int, keypoints);
    const DataYaml read = readDataYaml(QString::fromUtf8(yaml));
    QCOMPARE(read.names, names);
    QCOMPARE(read.keypoints, keypoints);
}

void TestFormats::yoloPoseKeypointNames_data()
{
    QTest::addColumn<QByteArray>("keypointNames");
    QTest::addColumn<QStringList>("personTemplate");
    // The expected names of three points: slots 0 and 1 of the person, then slot 0 of the cat. The
    // cat's second slot has visibility 0 and gives no point.
    QTest::addColumn<QStringList>("points");
    const QStringList none;
    // PyYAML writes a list at its key's own indentation.
    QTest::newRow("kpt_names, map of block lists")
        << QByteArray("kpt_names:\n  0:\n  - nose\n  - 'left eye'\n  1:\n    - ear\n") << none
        << QStringList {"nose", "left eye", "ear"};
    QTest::newRow("kpt_names, flow map")
        << QByteArray("kpt_names: {0: [nose, \"left, eye\"], 1: [ear]}\n") << none
        << QStringList {"nose", "left, eye", "ear"};
    // A single list serves each class, so the cat's first point is "nose" as well.
    QTest::newRow("kpt_names, one list for all")
        << QByteArray("kpt_names:\n- nose\n- eye\n") << none << QStringList {"nose", "eye", "nose"};
    QTest::newRow("kpt_names, flow list") << QByteArray("kpt_names: [nose, eye] # face\n") << none
                                          << QStringList {"nose", "eye", "nose"};
    // The file names the keypoints of class 0 and wins over that label's template. The cat has
    // neither, so its point falls back to the slot number.
    QTest::newRow("kpt_names before the template")
        << QByteArray("kpt_names:\n  0: [nose, eye]\n") << QStringList {"head", "hand"}
        << QStringList {"nose", "eye", "kpt_0"};
    // The template has one name for two slots: slot 0 is "head", slot 1 gets its number.
    QTest::newRow("template, the slots beyond it numbered")
        << QByteArray() << QStringList {"head"} << QStringList {"head", "kpt_1", "kpt_0"};
    QTest::newRow("numbered") << QByteArray() << none << QStringList {"kpt_0", "kpt_1", "kpt_0"};
}

// Keypoints are named from the data.yaml, else from the class's template, else by slot.
void TestFormats::yoloPoseKeypointNames()
{
    QFETCH(QByteArray, keypointNames);
    QFETCH(QStringList, personTemplate);
    QFETCH(QStringList, points);
    const QString folder = path("ds/labels/train");
    // kpt_shape [2, 3] makes lines of 5 + 2 * 3 = 11 fields, which the lines below have.
    QVERIFY(TestData::writeFile(path("ds/data.yaml"),
        "names:\n  0: person\n  1: cat\nkpt_shape: [2, 3]\n" + keypointNames));
    QVERIFY(TestData::writeFile(folder + "/a.txt",
        "0 0.5 0.5 0.4 0.4 0.4 0.4 2 0.6 0.6 2\n1 0.5 0.5 0.2 0.2 0.5 0.5 2 0 0 0\n"));
    QList<ImageAnnotations> images {record("a.jpg", 100, 100)};
    // The cat is left out of the list on purpose, so that it has no template to take names from.
    QList<LabelDef> list = labelsNamed({"person"});
    list[0].keypoints = personTemplate;
    QVERIFY(importYolo(images, list, folder).ok);
    // Each box comes first, followed by its own points: five shapes from two lines.
    QCOMPARE(describe(images[0]),
        QStringList({"box person 30,30 40x40", "point " + points[0] + " 40,40",
            "point " + points[1] + " 60,60", "box cat 40,40 20x20",
            "point " + points[2] + " 50,50"}));
}

void TestFormats::yoloImportMatching()
{
    // The file is IMG_1 and the image img_1: names that differ in case do not match.
    QVERIFY(TestData::writeFile(path("in/IMG_1.txt"), "0 0.5 0.5 1 1\n"));
    // classes.txt holds the class names and must not be taken for the labels of an image that
    // happens to be called classes.jpg.
    QVERIFY(TestData::writeFile(path("in/classes.txt"), "car\n"));
    QVERIFY(TestData::writeFile(path("in/photo.txt"), "0 0.5 0.5 1 1\n"));
    QList<ImageAnnotations> images {record("img_1.jpg", 10, 10), record("classes.jpg", 10, 10),
        record("photo.jpg", 10, 10), record("photo.png", 20, 20)};
    QList<LabelDef> list;
    // One of the four images gets a box, photo.png. The size of 20 x 20 tells it from photo.jpg,
    // which is 10 x 10.
    QCOMPARE(importYolo(images, list, path("in")).count, 1);
    QVERIFY(images[0].boxes.isEmpty() && images[1].boxes.isEmpty() && images[2].boxes.isEmpty());
    // The later of two images with the same base name wins.
    QCOMPARE(rectsOf(images[3]), QList<QRect> {QRect(0, 0, 20, 20)});
}

void TestFormats::cocoImport_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("shapes");
    QTest::addColumn<QString>("leftOut");
    // Leaves the annotations array open for the rows to fill and close. The name "sub/../x.01.png"
    // has to match the image x.01.jpg: the folders and the last suffix do not count, the ".01"
    // does. Image 6 has no image in the list.
    const QByteArray head = R"({"categories": [{"id": 1, "name": "car"}, {"id": 2, "name": "dog"}],
        "images": [{"id": 5, "file_name": "sub/../x.01.png"}, {"id": 6, "file_name": "nomatch.jpg"}],
        "annotations": [)";
    // The edges are rounded, not the size: left 10.6 gives 11 and right 10.6 + 30.6 = 41.2 gives
    // 41, so the width is 30, where rounding 30.6 would give 31. Top 20.4 gives 20 and bottom 60.8
    // gives 61, a height of 41.
    QTest::newRow("each edge rounded")
        << head + R"({"image_id": 5, "category_id": 1, "bbox": [10.6, 20.4, 30.6, 40.4]}]})"
        << QStringList {"box car 11,20 30x41"} << QString();
    // Category 9 is not in the file and a bbox of three numbers cannot be read; both are counted.
    // The third annotation belongs to an image the list does not have and is passed over without a
    // count.
    QTest::newRow("unknown category, short bbox, other image")
        << head + R"({"image_id": 5, "category_id": 9, "bbox": [1, 2, 3, 4]},
                     {"image_id": 5, "category_id": 2, "bbox": [1, 2, 3]},
                     {"image_id": 6, "category_id": 2, "bbox": [1, 2, 3, 4]}]})"
        << QStringList {}
        << "1 annotation(s) whose image or category is missing; 1 annotation(s) without a "
           "readable box or polygon";
    // Ids may be strings. The last image has no id and its name fits too, but the annotation
    // without an image_id must not be joined to it. That one and the one with image_id 5 make the
    // two left out.
    QTest::newRow("ids by their JSON value")
        << QByteArray(R"({"categories": [{"id": "c1", "name": "car"}, {"id": "c2", "name": "dog"}],
        "images": [{"id": "A", "file_name": "x.01.png"}, {"id": "B", "file_name": "b.png"},
                   {"file_name": "x.01.jpg"}],
        "annotations": [{"image_id": "A", "category_id": "c1", "bbox": [1, 2, 3, 4]},
                        {"image_id": "B", "category_id": "c2", "bbox": [1, 2, 3, 4]},
                        {"category_id": "c2", "bbox": [5, 5, 5, 5]},
                        {"image_id": 5, "category_id": "c1", "bbox": [5, 5, 5, 5]}]})")
        << QStringList {"box car 1,2 3x4"} << "2 annotation(s) whose image or category is missing";
    // The first annotation is left out for its iscrowd of 1, although its bbox could be read. An
    // iscrowd of 0 changes nothing.
    QTest::newRow("crowd regions")
        << head + R"({"image_id": 5, "category_id": 1, "iscrowd": 1, "bbox": [1, 2, 3, 4],
                      "segmentation": {"counts": [1, 2], "size": [100, 100]}},
                     {"image_id": 5, "category_id": 2, "iscrowd": 0, "bbox": [1, 2, 3, 4]}]})"
        << QStringList {"box dog 1,2 3x4"} << "1 crowd region(s)";
    // Each polygon of one annotation becomes a shape of its own. The second has its sides along
    // the axes and comes back as a box, and the bbox around both adds no third shape.
    QTest::newRow("segmentation polygons")
        << head + R"({"image_id": 5, "category_id": 2, "bbox": [10, 10, 40, 30],
                      "segmentation": [[10, 10, 50, 10, 30, 40], [60, 60, 70, 60, 70, 70, 60, 70]]}]})"
        << QStringList {"polygon dog 10,10 50,10 30,40", "box dog 60,60 10x10"} << QString();
    // The segmentation is the rectangle of the bbox, so it gives one box. The keypoints are
    // triples of x, y and visibility: 2 is visible, 1 occluded, and the ear with 0 is left out.
    QTest::newRow("keypoints named by the category")
        << QByteArray(R"({"categories": [{"id": 1, "name": "person",
                                          "keypoints": ["nose", "eye", "ear"]}],
        "images": [{"id": 5, "file_name": "x.01.png"}],
        "annotations": [{"image_id": 5, "category_id": 1, "bbox": [10, 10, 40, 40],
                         "segmentation": [[10, 10, 50, 10, 50, 50, 10, 50]],
                         "keypoints": [20, 20, 2, 30.5, 30, 1, 0, 0, 0], "num_keypoints": 2}]})")
        << QStringList {"box person 10,10 40x40", "point nose 20,20", "point eye 30.5,30 occluded"}
        << QString();
    // A missing or blank name is replaced by one made from the id, and the number 7 as a name
    // becomes the text "7".
    QTest::newRow("categories without a usable name")
        << QByteArray(R"({"categories": [{"id": 3}, {"id": 4, "name": "  "}, {"id": 7, "name": 7}],
        "images": [{"id": 5, "file_name": "x.01.png"}],
        "annotations": [{"image_id": 5, "category_id": 3, "bbox": [1, 1, 2, 2]},
                        {"image_id": 5, "category_id": 4, "bbox": [1, 1, 2, 2]},
                        {"image_id": 5, "category_id": 7, "bbox": [1, 1, 2, 2]}]})")
        << QStringList {"box category_3 1,1 2x2", "box category_4 1,1 2x2", "box 7 1,1 2x2"}
        << QString();
    // Ids are compared with their type: 5.5 and "5" are not 5. In the last bbox the right edge is
    // 1e300 - 1e300 = 0, so the edges are swapped and then clamped to 0 and 100.
    QTest::newRow("wrong types and huge numbers")
        << head + R"({"image_id": 5.5, "category_id": 1, "bbox": [1,2,3,4]},
                     {"image_id": "5", "category_id": 1, "bbox": [1,2,3,4]},
                     {"image_id": 5, "category_id": 2, "bbox": ["a", 1e300, -1e300, 1e300]},
                     {"image_id": 5, "category_id": 2, "bbox": [1e300, 1, -1e300, 1]}]})"
        << QStringList {"box dog 0,1 100x1"}
        << "2 annotation(s) whose image or category is missing; 1 annotation(s) without a "
           "readable box or polygon";
}

void TestFormats::cocoImport()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, shapes);
    QFETCH(QString, leftOut);
    QVERIFY(TestData::writeFile(path("c.json"), json));
    ImageAnnotations stored = record("x.01.jpg", 100, 100, {box(1, 1, 5, 5, "old")});
    QVERIFY(VocXml::save(stored, "images"));
    // The shape is now in the file but not in the record, as after a load that reads no shapes.
    // The import must fetch it from the file before it adds anything, or saving would lose it.
    // When nothing is added the record stays empty.
    stored.boxes.clear();
    QList<ImageAnnotations> images {stored};
    QList<LabelDef> list;
    const Result result = importCoco(images, list, path("c.json"));
    QVERIFY(result.ok);
    // Counts shapes, not annotations: the pose row has one annotation and gives three.
    QCOMPARE(result.count, int(shapes.size()));
    QCOMPARE(result.message,
        QStringLiteral("Imported %1 COCO annotation(s).").arg(shapes.size())
            + (leftOut.isEmpty() ? QString() : "\n\nLeft out: " + leftOut + "."));
    // The stored shape comes first whenever anything was added.
    QCOMPARE(describe(images[0]),
        shapes.isEmpty() ? QStringList {} : QStringList {"box old 1,1 4x4"} + shapes);
    for (const LabelDef &label : list)
        QVERIFY(!label.name.trimmed().isEmpty());
    // "old" came from the annotation file and not from the import, so the import does not have to
    // put it into the list.
    for (const BoxAnnotation &shape : images[0].boxes)
        QVERIFY(shape.label == "old"
            || std::any_of(list.cbegin(), list.cend(),
                [&](const LabelDef &l) { return l.name == shape.label; }));
}

void TestFormats::hostileJson_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // The reasons are the texts of Qt's own JSON parser, with one exception: the array root parses
    // well and is refused afterwards, as COCO needs an object.
    QTest::newRow("empty") << QByteArray() << "illegal value";
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    QTest::newRow("binary") << QByteArray("\x00\xff\x10{[", 5) << "illegal value";
    QTest::newRow("cut") << QByteArray(R"({"images": [)") << "unterminated array";
    QTest::newRow("array root") << QByteArray("[1, 2, 3]") << "the top level is not a JSON object";
    // The brackets match, so depth alone is wrong here: the parser gives up at its nesting limit
    // before it reaches the middle.
    QTest::newRow("nested 2000 deep")
        << QByteArray(R"({"images": )") + QByteArray(2000, '[') + QByteArray(2000, ']') + "}"
        << "too deeply nested document";
    // QJsonDocument reads UTF-8, so even a valid document in UTF-16 fails at its first bytes.
    QTest::newRow("utf-16") << QByteArray(
        QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom)
            .encode(QStringLiteral(R"({"annotations": []})")))
                            << "illegal value";
}

// A file that is no JSON document fails the import with the parser's reason; in a folder of
// per-image files it is skipped, and the message counts it.
void TestFormats::hostileJson()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QVERIFY(TestData::writeFile(path("bad/h.json"), bytes));
    // Describes the image by its file_name and not by the name of the JSON file, so the image
    // h.jpg can still get its box from good.json while h.json is unreadable.
    QVERIFY(TestData::writeFile(path("bad/good.json"),
        R"({"images": [{"id": 1, "file_name": "h.png"}], "categories": [{"id": 1, "name": "a"}],
            "annotations": [{"image_id": 1, "category_id": 1, "bbox": [1, 1, 4, 4]}]})"));
    QList<ImageAnnotations> images {record("h.jpg", 10, 10)};
    QList<LabelDef> list;
    // Read alone, the broken file fails the import, and the record must stay as it was.
    const Result one = importCoco(images, list, path("bad/h.json"));
    QVERIFY(!one.ok);
    QCOMPARE(one.count, 0);
    QCOMPARE(one.message, "Cannot read " + path("bad/h.json") + ": " + error);
    QVERIFY(images[0].boxes.isEmpty());
    const Result folder = importCocoPerImage(images, list, path("bad"));
    QVERIFY(folder.ok);
    QCOMPARE(folder.count, 1);
    QCOMPARE(folder.message,
        "Imported 1 annotation(s) from per-image JSON files (1 file(s) could not be read).");
    QCOMPARE(rectsOf(images[0]), QList<QRect> {QRect(1, 1, 4, 4)});
    // A file that cannot be opened has a message without a parser's reason, unlike one that opens
    // but cannot be read.
    QCOMPARE(importCoco(images, list, path("missing.json")).message,
        "Cannot open " + path("missing.json"));
}

void TestFormats::importFolderMissing_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("message");
    // Just the beginning of the message; the test adds the full path of the folder to it.
    const QString failed = "Cannot open folder ";
    // These formats read a folder of files. A file given in place of the folder must fail in the
    // same way as a folder that is not there.
    for (const char *format : {"yolo", "dota", "coco-per-image", "labelme"}) {
        QTest::addRow("%s, missing", format) << format << "nowhere" << failed;
        QTest::addRow("%s, a file", format) << format << "img/a.png" << failed;
    }
    // An empty folder is no mistake: the import succeeds and reports 0.
    QTest::newRow("yolo, empty") << "yolo"
                                 << "empty"
                                 << "Imported YOLO annotations for 0 image(s).";
    QTest::newRow("dota, empty") << "dota"
                                 << "empty"
                                 << "Imported DOTA annotations for 0 image(s).";
    QTest::newRow("coco-per-image, empty") << "coco-per-image"
                                           << "empty"
                                           << "Imported 0 annotation(s) from per-image JSON files.";
    QTest::newRow("labelme, empty") << "labelme"
                                    << "empty"
                                    << "Imported labelme annotations for 0 image(s).";
}

// A folder to import from that does not exist or cannot be listed fails the import, also on
// the command line (a mistyped folder), instead of reporting that nothing was in it.
void TestFormats::importFolderMissing()
{
    QFETCH(QString, format);
    QFETCH(QString, folder);
    QFETCH(QString, message);
    // Serves twice: as the image of the dataset, and as the file given where a folder belongs.
    QVERIFY(TestData::writeImage(path("img/a.png"), 50, 50));
    QVERIFY(QDir(tmp->path()).mkpath("empty"));
    const bool fails = message.startsWith("Cannot open folder");
    if (fails)
        message += path(folder);
    QList<ImageAnnotations> images {record("a.png", 50, 50)};
    QList<LabelDef> labels;
    const Result result = format == "yolo" ? importYolo(images, labels, path(folder))
        : format == "dota"                 ? importDota(images, labels, path(folder))
        : format == "labelme"              ? importLabelme(images, labels, path(folder))
                                           : importCocoPerImage(images, labels, path(folder));
    QCOMPARE(result.ok, !fails);
    QCOMPARE(result.count, 0);
    QCOMPARE(result.message, message);
    QString out, err;
    QTextStream o(&out), e(&err);
    // The command line has to agree with the function: a failure goes to the error stream with
    // exit code 1, a result of 0 to the output with exit code 0.
    QCOMPARE(CommandLine::run({"vellumark", "import", format, "--images", path("img"),
                                  "--annotations", path("ann"), "--in", path(folder)},
                 o, e),
        fails ? 1 : 0);
    QCOMPARE((fails ? err : out).trimmed(), message);
}

void TestFormats::dotaImport_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QStringList>("shapes");
    QTest::addColumn<QString>("leftOut");
    // The far corners are pixels that still belong to the box: 10 to 109 is 100 wide and 20 to 219
    // is 200 high.
    QTest::newRow("box back") << QByteArray("10 20 109 20 109 219 10 219 plane 0\n")
                              << QStringList {"box plane 10,20 100x200"} << QString();
    // The two header lines are skipped without being counted as unreadable.
    QTest::newRow("rotated, headers")
        << QByteArray("imagesource:satellite\ngsd:0.146\n50 10 90 50 50 90 10 50 ship 0\n")
        << QStringList {"rotated ship 50,10 90,50 50,90 10,50"} << QString();
    // The same corners as in the row above, going round the other way. They come back in the order
    // of that row, still starting at 50,10, so the direction in the file makes no difference.
    QTest::newRow("other winding, tabs")
        << QByteArray("50\t10\t10\t50\t50\t90\t90\t50\tship\t1\n")
        << QStringList {"rotated ship 50,10 90,50 50,90 10,50"} << QString();
    QTest::newRow("no rectangle") << QByteArray("0 0 100 0 60 50 10 40 field 0\n")
                                  << QStringList {"polygon field 0,0 100,0 60,50 10,40"}
                                  << QString();
    // Fields are split at blanks and the ninth is the label, so "small car" gives "small". Corners
    // from 0 to 1 cover two pixels. The second line has its eight numbers but no class.
    QTest::newRow("label with space, eight numbers")
        << QByteArray("0 0 1 0 1 1 0 1 small car 0\n1 2 3 4 5 6 7 8\n")
        << QStringList {"box small 0,0 2x2"} << "1 line(s) without four corners and a class";
    QTest::newRow("nan and huge") << QByteArray(
        "nan 0 1e309 0 5 5 -1e300 5 x 0\n0 0 1e300 0 1e300 5 0 5 y 0\n")
                                  << QStringList {"box y 0,0 500x6"}
                                  << "1 line(s) with a corner that is not a number";
    // Headers are not counted as left out, so the message names the unchanged file and gives no
    // reason.
    QTest::newRow("headers only change nothing")
        << QByteArray("imagesource:GoogleEarth\ngsd:null\n") << QStringList {} << QString();
    QTest::newRow("eight fields only change nothing") << QByteArray(
        "1 2 3 4 5 6 7 8\n") << QStringList {} << "1 line(s) without four corners and a class";
}

void TestFormats::dotaImport()
{
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, shapes);
    QFETCH(QString, leftOut);
    QVERIFY(TestData::writeFile(path("d/a.txt"), lines));
    // No image is called other, so this readable file must neither add a shape nor appear in the
    // message.
    QVERIFY(TestData::writeFile(path("d/other.txt"), "1 1 2 1 2 2 1 2 x 0\n"));
    QList<ImageAnnotations> images {record("a.png", 500, 500, {box(0, 0, 1, 1)})};
    QList<LabelDef> list;
    const Result result = importDota(images, list, path("d"));
    const bool changed = !shapes.isEmpty();
    QCOMPARE(result.count, changed ? 1 : 0);
    QCOMPARE(result.message,
        importMessage(
            QStringLiteral("Imported DOTA annotations for %1 image(s).").arg(result.count),
            changed ? QString() : path("d/a.txt"), leftOut));
    // The replaced box is a "car" of one pixel, which none of the rows expects, so a leftover
    // would show.
    QCOMPARE(describe(images[0]), changed ? shapes : QStringList {"box car 0,0 1x1"});
    QCOMPARE(images[0].dirty, changed);
}

void TestFormats::csvImport_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QRect>>("rects");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<int>("leftOut");
    // The line "h" stands for the header. The last two numbers are the far corner, and its pixel
    // belongs to the box: 10 to 109 is 100 wide.
    QTest::newRow("row back") << QByteArray("h\nphoto.jpg,640,480,car,10,20,109,219\n")
                              << QList<QRect> {QRect(10, 20, 100, 200)} << QStringList {"car"} << 0;
    // Each corner is rounded first: 9.6 gives 10 and 20.5 gives 21, so the width is 21 - 10 + 1 =
    // 12. The image size of 1 x 1 in the second row does not cut the box.
    QTest::newRow("decimals") << QByteArray(
        "h\nphoto.jpg,640,480,car,10.0,12.0,30.0,40.0\nphoto.jpg,1,1,car,9.6,1.4,"
        "20.5,3.49\n") << QList<QRect> {QRect(10, 12, 21, 29), QRect(10, 1, 12, 3)}
                              << QStringList {"car", "car"} << 0;
    QTest::newRow("first line is always skipped")
        << QByteArray("photo.jpg,1,1,car,1,1,2,2\n") << QList<QRect> {} << QStringList {} << 0;
    // The comma in the label moves the fields along, so "b" stands where the left edge belongs.
    // The row is counted instead of giving a wrong box.
    QTest::newRow("unquoted comma shifts fields")
        << QByteArray("h\nphoto.jpg,640,480,a,b,10,20,109,219\n") << QList<QRect> {}
        << QStringList {} << 1;
    // Two quotes inside a quoted field stand for one, and the line end may be CR LF.
    QTest::newRow("quoted fields")
        << QByteArray("h\n\"photo.jpg\",1,1,\"a,\"\"b\"\" c\",1,2,3,4\r\n")
        << QList<QRect> {QRect(1, 2, 3, 3)} << QStringList {"a,\"b\" c"} << 0;
    // The suffix counts here, unlike in COCO: photo.png is not photo.jpg. That row and the short
    // one are passed over without a count. Blanks around the fields are trimmed, and 12.5 rounds
    // up to 13, so the box is 20 - 13 + 1 = 8 wide.
    QTest::newRow("other suffix, short row, 12.5")
        << QByteArray(
               "h\nphoto.png,1,1,x,1,1,2,2\nphoto.jpg,1\n photo.jpg ,1,1, dog ,12.5,1,20,20\n")
        << QList<QRect> {QRect(13, 1, 8, 20)} << QStringList {"dog"} << 0;
    // The open quote swallows the rest of the line, the numbers included, so too few fields are
    // left and the row is not counted.
    QTest::newRow("unclosed quote")
        << QByteArray("h\nphoto.jpg,1,1,\"car,1,2,3,4\n") << QList<QRect> {} << QStringList {} << 0;
}

void TestFormats::csvImport()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<QRect>, rects);
    QFETCH(QStringList, labels);
    QFETCH(int, leftOut);
    QVERIFY(TestData::writeFile(path("a.csv"), text));
    QList<ImageAnnotations> images {record("photo.jpg", 640, 480)};
    QList<LabelDef> list;
    const Result result = importCsv(images, list, path("a.csv"));
    QVERIFY(result.ok);
    QCOMPARE(result.count, int(rects.size()));
    QCOMPARE(result.message,
        QStringLiteral("Imported %1 CSV annotation(s).").arg(rects.size())
            + (leftOut ? QStringLiteral("\n\nLeft out: %1 row(s) with a coordinate that is not a "
                                        "number.")
                             .arg(leftOut)
                       : QString()));
    QCOMPARE(rectsOf(images[0]), rects);
    QCOMPARE(labelsOf(images[0]), labels);
    // Importing again adds every box again.
    QCOMPARE(importCsv(images, list, path("a.csv")).count, int(rects.size()));
    // The function itself does not look for identical shapes. importChoiceCounts tests that the
    // command line leaves them out.
    QCOMPARE(images[0].boxes.size(), 2 * rects.size());
}

void TestFormats::classNamesImport()
{
    // "Dog" is the "dog" of the list, as case does not count here, and the second bird equals the
    // first once trimmed: one label added, two skipped. The blank line is neither.
    QVERIFY(TestData::writeFile(path("n.txt"), "Dog\n\nbird\n  bird  \n"));
    QList<LabelDef> list = labelsNamed({"dog"});
    const Result result = importObjectNames(list, path("n.txt"));
    QCOMPARE(result.count, 1);
    QCOMPARE(result.message, "Imported 1 label(s) (2 already existed, skipped):\n" + path("n.txt"));
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[1].name, QStringLiteral("bird"));

    QVERIFY(TestData::writeFile(path("blank.txt"), "\n  \n"));
    QCOMPARE(importObjectNames(list, path("blank.txt")).message,
        "Imported 0 label(s):\n" + path("blank.txt"));
    QVERIFY(TestData::writeFile(path("new.txt"), "x\n"));
    // The colour of a new label depends on how many there are already: these eight make it the
    // ninth, which has a fixed colour of its own. After twelve labels the next one gets the same
    // colour as index 0 of the palette.
    QList<LabelDef> eight = labelsNamed({"1", "2", "3", "4", "5", "6", "7", "8"});
    importObjectNames(eight, path("new.txt"));
    QCOMPARE(eight.last().color, QColor(0xFF, 0x78, 0x78));
    QList<LabelDef> twelve
        = labelsNamed({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"});
    importObjectNames(twelve, path("new.txt"));
    QCOMPARE(twelve.last().color, labelPalette(0));
    // A file that cannot be opened must leave the list as long as it was.
    const QList<LabelDef> before = list;
    QCOMPARE(importObjectNames(list, path("none.txt")).message, "Cannot open " + path("none.txt"));
    QCOMPARE(list.size(), before.size());
}

void TestFormats::oddTextFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("boxes");
    const QByteArray line = "0 0.5 0.5 0.5 0.5\n";
    QTest::newRow("empty") << QByteArray() << 0;
    // The length of 15 is needed because the data starts with a zero byte: five odd bytes, then
    // ten characters of text.
    QTest::newRow("binary") << QByteArray("\x00\x01\xff\xfe\x80 1 2 3 4 5", 15) << 0;
    // Without a byte order mark the text is not recognised as UTF-16, so no line can be read from
    // it. The same bytes with the mark give a box further down.
    QTest::newRow("utf-16 without bom")
        << QByteArray(QStringEncoder(QStringEncoder::Utf16LE).encode(QString::fromLatin1(line)))
        << 0;
    // The mark must not stick to the first field, or the class would no longer be a number.
    QTest::newRow("utf-8 bom") << QByteArray("\xEF\xBB\xBF") + line << 1;
    QTest::newRow("utf-16 with bom")
        << QByteArray(QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom)
                          .encode(QString::fromLatin1(line)))
        << 1;
    // A lone carriage return ends a line too. Otherwise both lines would run together into ten
    // fields.
    QTest::newRow("cr only") << QByteArray("0 0.5 0.5 0.5 0.5\r0 0.5 0.5 0.5 0.5\r") << 2;
}

void TestFormats::oddTextFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, boxes);
    QVERIFY(TestData::writeFile(path("o/a.txt"), bytes));
    QList<ImageAnnotations> images {record("a.jpg", 100, 100, {box(1, 1, 2, 2)})};
    QList<LabelDef> list;
    // A file that gives no shape leaves the image's shapes alone.
    QCOMPARE(importYolo(images, list, path("o")).count, boxes > 0 ? 1 : 0);
    // With no box read, the one box the image started with is still there, hence at least 1.
    QCOMPARE(images[0].boxes.size(), std::max(boxes, 1));
    QCOMPARE(images[0].dirty, boxes > 0);
    // The other readers of text files get the same bytes. They have to cope with them, whatever
    // they find, so no more than their success is checked.
    QVERIFY(importDota(images, list, path("o")).ok);
    QVERIFY(importCsv(images, list, path("o/a.txt")).ok);
    QVERIFY(importObjectNames(list, path("o/a.txt")).ok);
}

void TestFormats::roundTrip_data()
{
    QTest::addColumn<QString>("format");
    for (const char *format : {"yolo", "coco", "dota", "csv"})
        QTest::newRow(format) << QString::fromLatin1(format);
}

void TestFormats::roundTrip()
{
    QFETCH(QString, format);
    // An ordinary box, one that fills the image, one of a single pixel and one with a blank in its
    // label: the cases where a rounding or a separator would show first.
    const QList<BoxAnnotation> shapes {box(10, 20, 110, 220, "car"), box(0, 0, 640, 480, "dog"),
        box(333, 111, 334, 112, "car"), box(5, 400, 600, 479, "a b")};
    const QList<ImageAnnotations> source {record("r.jpg", 640, 480, shapes)};
    const QList<LabelDef> labels = labelsNamed({"car", "dog", "a b"});
    QList<ImageAnnotations> target {record("r.jpg", 640, 480)};
    QList<LabelDef> read = labels;
    // YOLO and DOTA take a folder, COCO and CSV a file in it.
    const QString out = path("rt/")
        + (format == "coco"       ? "c.json"
                : format == "csv" ? "c.csv"
                                  : "");
    QDir().mkpath(path("rt"));
    if (format == "yolo") {
        QVERIFY(exportYolo(source, labels, out).ok);
        QVERIFY(importYolo(target, read, out).ok);
    } else if (format == "coco") {
        QVERIFY(exportCoco(source, labels, out).ok);
        QVERIFY(importCoco(target, read, out).ok);
    } else if (format == "dota") {
        QVERIFY(exportDota(source, out).ok);
        QVERIFY(importDota(target, read, out).ok);
    } else {
        QVERIFY(exportCsv(source, out).ok);
        QVERIFY(importCsv(target, read, out).ok);
    }
    // The rectangles must agree to the pixel, although YOLO writes fractions with six decimals: 1
    // / 640 is written as 0.001563 or so, which times 640 is close enough to 1 to round back.
    QCOMPARE(rectsOf(target[0]), rectsOf(source[0]));
    // DOTA separates its fields with blanks, so the label "a b" cannot come back from it whole.
    // Its labels are therefore not compared.
    if (format != "dota")
        QCOMPARE(labelsOf(target[0]), labelsOf(source[0]));
}

// The pose export's own folder reads back through its data.yaml: the class names and the
// keypoints, in slot order, with their visibility.
void TestFormats::poseExportReadsBack()
{
    // The nose comes before the eye here, while the order given to the export puts the eye first.
    // The result thus shows that the slots follow that order and not the order of the shapes.
    const QList<ImageAnnotations> source {record("p.jpg", 200, 100,
        {box(20, 10, 120, 90, "person"), shape(ShapeType::KeyPoint, {{50, 40}}, "nose"),
            shape(ShapeType::KeyPoint, {{60, 30}}, "eye", false)})};
    const QStringList classes {"person"};
    QVERIFY(
        exportYoloPose(source, KeypointOrder {{"person", {"eye", "nose"}}}, classes, path("pose"))
            .ok);
    QList<ImageAnnotations> target {record("p.jpg", 200, 100)};
    // With no template in the list the points come back under their slot numbers: kpt_0 is the eye
    // and kpt_1 the nose.
    QList<LabelDef> labels;
    QCOMPARE(importYolo(target, labels, path("pose/labels")).count, 1);
    QCOMPARE(describe(target[0]),
        QStringList(
            {"box person 20,10 100x80", "point kpt_0 60,30 occluded", "point kpt_1 50,40"}));
}

void TestFormats::exportsClampAndLeaveOutDegenerate_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("file");
    // The one written line or annotation of the box partly outside the image.
    QTest::addColumn<QString>("expected");
    // The box cut to the image spans 90 to 100 and 0 to 20: its centre is at 0.95 and 0.1, its
    // size 0.1 by 0.2.
    QTest::newRow("yolo") << "yolo"
                          << "out/a.txt"
                          << "0 0.950000 0.100000 0.100000 0.200000";
    // The far corners are 99 and 19, not 100 and 20, since the last pixel belongs to the box. CSV
    // writes them the same way.
    QTest::newRow("dota") << "dota"
                          << "out/a.txt"
                          << "90 0 99 0 99 19 90 19 car 0";
    QTest::newRow("csv") << "csv"
                         << "out.csv"
                         << "a.jpg,100,100,car,90,0,99,19";
    // COCO holds the near corner and the size, so 10 and 20 are the width and the height.
    QTest::newRow("coco") << "coco"
                          << "out.json"
                          << "[90,0,10,20]";
}

// Every format clamps to the image and leaves out, counting them, the shapes of which nothing
// or less than a pixel is inside it, instead of writing a width of 0 or corners the wrong
// way round.
void TestFormats::exportsClampAndLeaveOutDegenerate()
{
    QFETCH(QString, format);
    QFETCH(QString, file);
    QFETCH(QString, expected);
    // One box sticks out at the top right and is cut. The first polygon merely touches the right
    // edge at x = 100, the second is 0.4 by 0.5 pixels, and the last box lies wholly to the left.
    // These three are left out.
    const QList<ImageAnnotations> images {record("a.jpg", 100, 100,
        {box(90, -10, 120, 20), shape(ShapeType::Polygon, {{100, 10}, {120, 10}, {110, 30}}),
            shape(ShapeType::Polygon, {{40.2, 40.2}, {40.6, 40.3}, {40.4, 40.7}}),
            box(-30, 50, -10, 60)})};
    const QList<LabelDef> labels = labelsNamed({"car"});
    QVERIFY(QDir().mkpath(path("out")));
    const Result result = format == "yolo" ? exportYolo(images, labels, path("out"))
        : format == "dota"                 ? exportDota(images, path("out"))
        : format == "csv"                  ? exportCsv(images, path("out.csv"))
                                           : exportCoco(images, labels, path("out.json"));
    QVERIFY2(result.ok, qPrintable(result.message));
    // Outside and too small share one reason, so there is one entry with a count of 3.
    QCOMPARE(result.report.shapesLeftOut, (QMap<QString, int> {{degenerateReason(), 3}}));
    if (format == "coco") {
        const QJsonArray anns
            = QJsonDocument::fromJson(TestData::readFile(path(file)))["annotations"].toArray();
        QCOMPARE(anns.size(), 1);
        QCOMPARE(QJsonDocument(anns[0]["bbox"].toArray()).toJson(QJsonDocument::Compact),
            expected.toUtf8());
        return;
    }
    QStringList lines = fileLines(path(file));
    // Drops the header line, which the other text formats do not have.
    if (format == "csv")
        lines.removeFirst();
    QCOMPARE(lines, QStringList {expected});
}

// A COCO file's category ids survive the import, the label file and the export; the default
// label takes an id none of them holds.
// A hard or hidden object stays so through the formats that have a place for it: COCO's
// attributes object and DOTA's difficult field; an unflagged shape writes no attributes.
void TestFormats::flagsCarriedByCocoAndDota()
{
    // Two flags on one shape and none on the other, so that a flag that slips to its neighbour or
    // is set for both would show.
    BoxAnnotation hard = box(10, 10, 40, 40);
    hard.difficult = true;
    hard.occluded = true;
    const QList<ImageAnnotations> source {record("f.jpg", 100, 100, {hard, box(50, 50, 90, 90)})};

    QVERIFY(exportCoco(source, labelsNamed({"car"}), path("f.json")).ok);
    const QJsonArray written
        = QJsonDocument::fromJson(TestData::readFile(path("f.json")))["annotations"].toArray();
    QCOMPARE(written.size(), 2);
    QCOMPARE(written[0]["attributes"]["difficult"].toBool(), true);
    QCOMPARE(written[0]["attributes"]["occluded"].toBool(), true);
    // A flag that is not set reads as false here whether it is written or left out, as toBool
    // gives false for a missing value.
    QCOMPARE(written[0]["attributes"]["truncated"].toBool(), false);
    QVERIFY(!written[1].toObject().contains("attributes"));
    QList<ImageAnnotations> fromCoco {record("f.jpg", 100, 100)};
    QList<LabelDef> labels;
    QVERIFY(importCoco(fromCoco, labels, path("f.json")).ok);
    QCOMPARE(fromCoco[0].boxes.size(), 2);
    QVERIFY(fromCoco[0].boxes[0].difficult && fromCoco[0].boxes[0].occluded);
    QVERIFY(!fromCoco[0].boxes[0].truncated);
    QVERIFY(!fromCoco[0].boxes[1].difficult && !fromCoco[0].boxes[1].occluded);

    QVERIFY(QDir().mkpath(path("dota")));
    const Result dota = exportDota(source, path("dota"));
    QVERIFY2(dota.ok, qPrintable(dota.message));
    const QStringList lines = fileLines(path("dota/f.txt"));
    QCOMPARE(lines.size(), 2);
    // The last field of a DOTA line is the difficult flag. The format has no place for occluded,
    // so that flag is not compared after the import below.
    QVERIFY2(
        lines[0].endsWith(" car 1") && lines[1].endsWith(" car 0"), qPrintable(lines.join('|')));
    QList<ImageAnnotations> fromDota {record("f.jpg", 100, 100)};
    QVERIFY(importDota(fromDota, labels, path("dota")).ok);
    QCOMPARE(fromDota[0].boxes.size(), 2);
    QVERIFY(fromDota[0].boxes[0].difficult);
    QVERIFY(!fromDota[0].boxes[1].difficult);
}

// Labels enter by one rule wherever they come from: trimmed, and refused (with a count) when
// they hold control characters, so that the list never keeps "  padded  " beside "padded"
// and no shape is saved with a label that comes back empty.
void TestFormats::importedLabelsFollowTheNameRule()
{
    QVERIFY(TestData::writeFile(path("names.json"),
        R"({"categories": [{"id": 4, "name": "  padded  "}, {"id": 5, "name": "a\u0001b"}],
            "images": [{"id": 1, "file_name": "n.jpg"}],
            "annotations": [{"image_id": 1, "category_id": 4, "bbox": [1, 2, 5, 6]},
                            {"image_id": 1, "category_id": 5, "bbox": [9, 2, 5, 6]}]})"));
    QList<ImageAnnotations> images {record("n.jpg", 100, 100)};
    QList<LabelDef> labels = labelsNamed({"padded"});
    const Result result = importCoco(images, labels, path("names.json"));
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(describe(images[0]), QStringList {"box padded 1,2 5x6"});
    QVERIFY2(result.message.contains("1 shape(s) left out"), qPrintable(result.message));
    // "  padded  " was trimmed and joined to the label already in the list, which also took over
    // the category id 4. The refused name did not enter the list.
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels[0].categoryId, 4);
}

// The ids go from COCO through the label file into a first export, and from there through a second
// import and export. The pairs of category id and bbox must be the same in both exports.
void TestFormats::cocoRoundTripKeepsIds()
{
    QByteArray json = R"({"categories": [)";
    // The ids have gaps, so that an export which simply numbers the labels from 1 would be
    // noticed.
    const QList<int> ids {1, 3, 7, 18, 44, 90};
    for (const int id : ids)
        json += QStringLiteral(R"({"id": %1, "name": "c%1"},)").arg(id).toUtf8();
    // Each entry was written with a comma behind it, and JSON allows none after the last.
    json.chop(1);
    json += R"(], "images": [{"id": 1, "file_name": "r.jpg"}], "annotations": [)";
    // The category id is also the x of the box, so each annotation shows by itself which category
    // it belongs to.
    for (const int id : ids)
        json += QStringLiteral(R"({"image_id": 1, "category_id": %1, "bbox": [%1, 2, 5, 6]},)")
                    .arg(id)
                    .toUtf8();
    json.chop(1);
    json += "]}";
    QVERIFY(TestData::writeFile(path("in.json"), json));
    QList<ImageAnnotations> images {record("r.jpg", 640, 480)};
    // "object" comes from no file and has no id. It stands first in the list and so would take id
    // 1 if ids were given by position.
    QList<LabelDef> labels = labelsNamed({"object"});
    QVERIFY(importCoco(images, labels, path("in.json")).ok);
    // The ids go through the label file.
    QVERIFY(LabelConfig::write(path("labels.json"), labels));
    QList<LabelDef> stored;
    LabelConfig::merge(path("labels.json"), &stored);
    QCOMPARE(stored.size(), labels.size());
    // Reduces a file to what must survive: the category id and the bbox of each annotation, in
    // file order. Other fields may differ between the two exports.
    const auto annotationsOf = [](const QString &file) {
        QList<QPair<qint64, QJsonArray>> found;
        const QJsonDocument document = QJsonDocument::fromJson(TestData::readFile(file));
        for (const QJsonValue &a : document["annotations"].toArray())
            found.append({a["category_id"].toInteger(), a["bbox"].toArray()});
        return found;
    };
    QVERIFY(exportCoco(images, stored, path("out1.json")).ok);
    const QJsonArray categories
        = QJsonDocument::fromJson(TestData::readFile(path("out1.json")))["categories"].toArray();
    QMap<QString, qint64> idOf;
    for (const QJsonValue &c : categories)
        idOf.insert(c["name"].toString(), c["id"].toInteger());
    // The imported categories hold 1, 3, 7, 18, 44 and 90, and the label without an id gets 2,
    // which none of them uses.
    QCOMPARE(idOf.value("object"), 2);
    for (const int id : ids)
        QCOMPARE(idOf.value(QStringLiteral("c%1").arg(id)), id);
    const auto first = annotationsOf(path("out1.json"));
    QCOMPARE(first.size(), ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i)
        QCOMPARE(first[i], (QPair<qint64, QJsonArray> {ids[i], QJsonArray {ids[i], 2, 5, 6}}));
    // A second import into an empty record and an empty list, so the ids can come from nowhere but
    // the first export.
    QList<ImageAnnotations> again {record("r.jpg", 640, 480)};
    QList<LabelDef> readAgain;
    QVERIFY(importCoco(again, readAgain, path("out1.json")).ok);
    QVERIFY(exportCoco(again, readAgain, path("out2.json")).ok);
    QCOMPARE(annotationsOf(path("out2.json")), first);
}

namespace {

QList<BoxAnnotation> everyKind()
{
    // Seven shapes with seven different labels. The ellipse has equal radii, as labelme has
    // circles only. The corners of the rotated box are made with the same 30 degrees that the
    // shape is given as its angle, and the two must agree. There is no cuboid among them.
    return {box(10, 20, 110, 220, "car"),
        shape(ShapeType::Polygon, {{5, 5}, {60.5, 10}, {30, 47.25}}, "dog"),
        shape(ShapeType::KeyPoint, {{50, 50}}, "nose"),
        shape(ShapeType::KeyPoint, {{55, 52}}, "eye", false),
        shape(ShapeType::Line, {{1, 1}, {90, 80}}, "edge"),
        shape(ShapeType::Ellipse, {{300, 200}, {25, 25}}, "ball"),
        shape(ShapeType::RotatedBox, ShapeKinds::rotatedBoxCorners({400, 100}, 60, 30, 30), "ship",
            true, 30)};
}

} // namespace

// Every kind labelme has comes back as it was exported.
void TestFormats::labelmeRoundTrip()
{
    QList<BoxAnnotation> shapes = everyKind();
    // The second image has no shapes. It must get no file, so the count is 1 and r.json stands
    // alone in the folder.
    const QList<ImageAnnotations> source {
        record("r.jpg", 640, 480, shapes), record("empty.jpg", 10, 10)};
    // The folder lm does not exist yet; the export makes it.
    const Result result = exportLabelme(source, path("lm"));
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(result.count, 1);
    QCOMPARE(QDir(path("lm")).entryList(QDir::Files), QStringList {"r.json"});
    const QJsonObject root
        = QJsonDocument::fromJson(TestData::readFile(path("lm/r.json"))).object();
    // The path leads from the JSON file to the image, so it starts by leaving the folder lm. The
    // image data stays null: the picture is referred to and not embedded.
    QCOMPARE(root["imagePath"].toString(), QStringLiteral("../images/r.jpg"));
    QVERIFY(root["imageData"].isNull());
    QCOMPARE(root["imageWidth"].toInt(), 640);
    QCOMPARE(root["imageHeight"].toInt(), 480);
    QVERIFY(root["flags"].isObject());
    QStringList types;
    for (const QJsonValue &s : root["shapes"].toArray()) {
        types.append(s["shape_type"].toString());
        QVERIFY(s.toObject().contains("group_id") && s["flags"].isObject());
    }
    // The shapes keep their order. The ellipse is written as "circle" and the rotated box as
    // "rotation".
    QCOMPARE(types,
        QStringList({"rectangle", "polygon", "point", "point", "line", "circle", "rotation"}));
    // The box "old" must be gone afterwards: this import replaces the shapes of an image.
    QList<ImageAnnotations> target {record("r.jpg", 640, 480, {box(1, 1, 2, 2, "old")})};
    QList<LabelDef> labels;
    const Result read = importLabelme(target, labels, path("lm"));
    QCOMPARE(read.message, QStringLiteral("Imported labelme annotations for 1 image(s)."));
    QCOMPARE(describe(target[0]), describe(source[0]));
    QVERIFY(target[0].dirty);
    QCOMPARE(labels.size(), 7);
}

void TestFormats::labelmeImport_data()
{
    QTest::addColumn<QByteArray>("shapes");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("leftOut");
    // The two points are opposite corners in either order, so the smaller coordinates become the
    // near corner.
    QTest::newRow("rectangle drawn from its far corner")
        << QByteArray(
               R"({"label": "car", "points": [[30, 40], [10, 20]], "shape_type": "rectangle"})")
        << QStringList {"box car 10,20 20x20"} << QString();
    // The second point lies on the rim, 3 to the right and 4 down, so the radius is the square
    // root of 9 + 16, which is 5.
    QTest::newRow("circle from centre and rim")
        << QByteArray(
               R"({"label": "ball", "points": [[50, 50], [53, 54]], "shape_type": "circle"})")
        << QStringList {"ellipse ball 50,50 5,5 0"} << QString();
    // Types that cannot be held are counted by type, each with its name in the message, and the
    // point after them is still read.
    QTest::newRow("types without a kind here")
        << QByteArray(
               R"({"label": "road", "points": [[1, 1], [5, 5], [9, 1]], "shape_type": "linestrip"},
              {"label": "blob", "points": [[1, 1], [5, 5]], "shape_type": "mask", "mask": "iVBO"},
              {"label": "p", "points": [[7, 8]], "shape_type": "point"})")
        << QStringList {"point p 7,8"}
        << "1 shape(s) of type \"linestrip\", which has no kind here; 1 shape(s) of type \"mask\", "
           "which has no kind here";
    // A coordinate that is text and a polygon of one point are both unreadable. The third shape
    // names no type at all and is taken for a polygon.
    QTest::newRow("points that cannot be read")
        << QByteArray(R"({"label": "a", "points": [[1, "x"], [5, 5]], "shape_type": "line"},
              {"label": "b", "points": [[1, 1]], "shape_type": "polygon"},
              {"label": "c", "points": [[1, 1], [4, 1], [4, 4]]})")
        << QStringList {"polygon c 1,1 4,1 4,4"} << "2 shape(s) without readable points";
    QTest::newRow("nothing readable changes nothing")
        << QByteArray(R"({"label": "road", "points": [[1, 1], [5, 5]], "shape_type": "linestrip"})")
        << QStringList {} << "1 shape(s) of type \"linestrip\", which has no kind here";
}

void TestFormats::labelmeImport()
{
    QFETCH(QByteArray, shapes);
    QFETCH(QStringList, expected);
    QFETCH(QString, leftOut);
    // The row supplies the inside of the shapes array; the rest is a complete labelme file for
    // a.png.
    QVERIFY(TestData::writeFile(path("lm/a.json"),
        R"({"version": "5.5.0", "flags": {}, "imagePath": "a.png", "imageData": null,
            "imageHeight": 100, "imageWidth": 100, "shapes": [)"
            + shapes + "]}"));
    QList<ImageAnnotations> images {record("a.png", 100, 100, {box(1, 1, 2, 2, "old")})};
    QList<LabelDef> labels;
    const Result result = importLabelme(images, labels, path("lm"));
    QVERIFY(result.ok);
    const bool changed = !expected.isEmpty();
    QCOMPARE(result.message,
        importMessage(
            QStringLiteral("Imported labelme annotations for %1 image(s).").arg(changed ? 1 : 0),
            changed ? QString() : path("lm/a.json"), leftOut));
    QCOMPARE(describe(images[0]), changed ? expected : QStringList {"box old 1,1 1x1"});
}

void TestFormats::commandLineExitCodes_data()
{
    // The codes the rows expect: 0 for success, 2 for a command line that cannot be understood, 1
    // for work that failed.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("output");
    // IMG, ANN, OUT and NOWHERE are placeholders, which the test replaces by paths in the
    // temporary folder.
    const QStringList data {"--images", "IMG", "--annotations", "ANN"};
    QTest::newRow("help") << QStringList {"--help"} << 0 << "Subcommands:";
    QTest::newRow("subcommand help") << QStringList {"export", "--help"} << 0 << "--out <PATH>";
    QTest::newRow("subcommand help names it")
        << QStringList {"split", "--help"} << 0
        << "Usage: vellumark split [options] --images DIR --annotations DIR --out DIR";
    QTest::newRow("no format") << QStringList {"export"} << 2 << "Give one FORMAT";
    QTest::newRow("unknown subcommand") << QStringList {"frobnicate"} << 2 << "Unknown subcommand";
    QTest::newRow("unknown format")
        << QStringList {"export", "xml", "--out", "x"} + data << 2 << "Unknown format";
    // The format is known to the import, so this checks that each subcommand has its own list.
    QTest::newRow("import-only format")
        << QStringList {"export", "coco-per-image", "--out", "x"} + data << 2 << "Unknown format";
    QTest::newRow("missing --out")
        << QStringList {"export", "yolo"} + data << 2 << "Missing --out.";
    QTest::newRow("unknown option") << QStringList {"export", "yolo", "--bogus"} << 2 << "bogus";
    QTest::newRow("no images folder") << QStringList {"export", "csv", "--out", "OUT/a.csv",
        "--images", "NOWHERE", "--annotations", "ANN"}
                                      << 1 << "Images folder not found";
    // The output lies below a.png, which is a file, so no folder can be made there and writing has
    // to fail.
    QTest::newRow("unwritable output") << QStringList {"export", "csv", "--out", "IMG/a.png/x.csv"}
            + data << 1 << "Cannot write to";
    QTest::newRow("export") << QStringList {"export", "yolo-pose", "--out", "OUT"} + data << 0
                            << "Exported YOLO Pose for 1 image(s)";
    // The folder formats make the --out folder they are given, as no folder dialog did.
    QTest::newRow("export yolo into new folder")
        << QStringList {"export", "yolo", "--out", "OUT/yolo"} + data << 0
        << "Exported 1 YOLO annotation file(s)";
    QTest::newRow("export dota into new folder")
        << QStringList {"export", "dota", "--out", "OUT/dota"} + data << 0
        << "Exported 1 DOTA file(s)";
    QTest::newRow("export labelme into new folder")
        << QStringList {"export", "labelme", "--out", "OUT/lm"} + data << 0
        << "Exported 1 labelme file(s)";
    // An image serves as the list of class names. What comes out of its bytes does not matter, so
    // just the start of the message is compared.
    QTest::newRow("import") << QStringList {"import", "classes", "--in", "IMG/a.png"} + data << 0
                            << "Imported ";
    // A wrong --min-conf is a mistake in the command line and gives 2, not 1. The same holds below
    // for a format that has no confidences.
    QTest::newRow("min-conf not a number")
        << QStringList {"import", "yolo", "--in", "IMG", "--min-conf", "high"} + data << 2
        << "--min-conf takes a number.";
    QTest::newRow("min-conf of a format without confidences")
        << QStringList {"import", "csv", "--in", "IMG/a.png", "--min-conf", "0.5"} + data << 2
        << "--min-conf does not apply to csv.";
    QTest::newRow("import missing file")
        << QStringList {"import", "csv", "--in", "NOWHERE"} + data << 1 << "Cannot open";
}

void TestFormats::commandLineExitCodes()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, output);
    QVERIFY(TestData::writeImage(path("img/a.png"), 50, 50));
    // A person with a keypoint inside, so that the yolo-pose row has something to group.
    ImageAnnotations a = record("a.png", 50, 50,
        {box(1, 1, 20, 20, "person"), shape(ShapeType::KeyPoint, {{5, 5}}, "nose")});
    a.imagePath = path("img/a.png");
    QVERIFY(VocXml::save(a, "img"));
    // Works on the fetched copy of the row. The placeholders are in capitals and replace is
    // case-sensitive, so options such as --out stay as they are.
    for (QString &arg : args) {
        arg.replace("IMG", path("img")).replace("ANN", path("ann")).replace("OUT", path("out"));
        arg.replace("NOWHERE", path("nowhere"));
    }
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    QCOMPARE(CommandLine::run(QStringList {"vellumark"} + args, outStream, errStream), code);
    QVERIFY2((code == 0 ? out : err).contains(output), qPrintable(out + err));
    // Results and errors must not mix: the stream that is not expected stays empty. Calls for help
    // are exempt from this.
    QVERIFY2((code == 0 ? err : out).isEmpty() || args.contains("--help"), qPrintable(out + err));
}

void TestFormats::commandLineImportWritesFiles()
{
    QVERIFY(TestData::writeImage(path("img/a.png"), 100, 100));
    QVERIFY(TestData::writeImage(path("img/b.png"), 100, 100));
    ImageAnnotations b = record("b.png", 100, 100, {box(1, 1, 20, 20, "old")});
    QVERIFY(VocXml::save(b, "img"));
    QVERIFY(TestData::writeFile(path("yolo/classes.txt"), "truck\n"));
    // classes.txt has one name, so class 3 is called class_3. The two boxes become 25,25 50x50 and
    // the whole image.
    QVERIFY(TestData::writeFile(path("yolo/a.txt"), "0 0.5 0.5 0.5 0.5\n3 0.5 0.5 1 1\n"));
    // The first of these two words stands where the class belongs, so the line is counted as one
    // without a whole number.
    QVERIFY(TestData::writeFile(path("yolo/b.txt"), "only garbage\n"));
    QString out, err;
    QTextStream o(&out), e(&err);
    QCOMPARE(CommandLine::run({"vellumark", "import", "yolo", "--images", path("img"),
                                  "--annotations", path("ann"), "--in", path("yolo")},
                 o, e),
        0);
    // Below the import's own message stands what was done to the dataset: a.png had no shapes
    // before, so two replaced none.
    QCOMPARE(out.trimmed(),
        importMessage("Imported YOLO annotations for 1 image(s).", path("yolo/b.txt"),
            "1 line(s) whose class is not a whole number")
            + "\n1 image(s) changed: 2 imported shape(s) replaced 0.");
    // Loaded into a fresh record without size or shapes, so that what is compared can come from
    // the file alone.
    ImageAnnotations a = record("a.png", 0, 0);
    QVERIFY(VocXml::load(a));
    QCOMPARE(rectsOf(a), QList<QRect>({QRect(25, 25, 50, 50), QRect(0, 0, 100, 100)}));
    QVERIFY(TestData::readFile(a.xmlPath).contains("<width>100</width>"));
    // An image whose label file gave nothing keeps its shapes.
    ImageAnnotations kept = record("b.png", 0, 0);
    QVERIFY(VocXml::load(kept));
    QCOMPARE(rectsOf(kept), QList<QRect>({QRect(1, 1, 19, 19)}));
    QList<LabelDef> stored;
    LabelConfig::merge(path("ann/label_colors.json"), &stored);
    QStringList names;
    for (const LabelDef &l : stored)
        names.append(l.name);
    // The dataset's own labels: the default one only stands in for a dataset without any.
    QCOMPARE(names, QStringList({"old", "truck", "class_3"}));
}
// An import that replaces a damaged annotation file keeps the original aside first, and
// says where it went.
void TestFormats::commandLineImportKeepsDamagedAside()
{
    QVERIFY(TestData::writeImage(path("img/a.png"), 100, 100));
    ImageAnnotations a = record("a.png", 100, 100, {box(1, 1, 20, 20, "old")});
    QVERIFY(VocXml::save(a, "img"));
    const QByteArray whole = TestData::readFile(a.xmlPath);
    // Nine is the length of "</object>": the cut falls right behind the one object, so it can
    // still be read while the closing tag of the document is missing.
    const QByteArray cut = whole.left(whole.indexOf("</object>") + 9);
    QVERIFY(TestData::writeFile(a.xmlPath, cut));
    QVERIFY(TestData::writeFile(path("yolo/a.txt"), "0 0.5 0.5 0.5 0.5\n"));
    QString out, err;
    QTextStream o(&out), e(&err);
    QCOMPARE(CommandLine::run({"vellumark", "import", "yolo", "--images", path("img"),
                                  "--annotations", path("ann"), "--in", path("yolo")},
                 o, e),
        0);
    const QStringList lines = out.trimmed().split('\n');
    // The summary, the line with the counts, the sentence about the damaged file, and the path of
    // the kept copy on a line of its own.
    QVERIFY2(lines.size() == 4, qPrintable(out));
    QCOMPARE(lines[0], QStringLiteral("Imported YOLO annotations for 1 image(s)."));
    QCOMPARE(lines[2],
        QStringLiteral("The annotation file %1 could not be read to its end: 1 object(s) were "
                       "read. Before the import was written, the original was kept as:")
            .arg(a.xmlPath));
    // The copy holds the damaged bytes exactly as they were, and below it is checked to lie in the
    // same folder as the annotation file.
    QCOMPARE(TestData::readFile(lines[3]), cut);
    QVERIFY(QFileInfo(lines[3]).absolutePath() == QFileInfo(a.xmlPath).absolutePath());
    ImageAnnotations read = record("a.png", 0, 0);
    QVERIFY(VocXml::load(read));
    // The new file is whole again and holds the imported box alone; the "old" one remains in the
    // kept copy.
    QCOMPARE(rectsOf(read), QList<QRect>({QRect(25, 25, 50, 50)}));
}

void TestFormats::commandLineExportOfDamagedFile_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("file");
    // The lines that hold the shapes of the damaged file's image.
    QTest::addColumn<QString>("pattern");
    QTest::newRow("yolo") << "yolo"
                          << "yolo"
                          << "yolo/b.txt"
                          << "^0 ";
    QTest::newRow("yolo-pose") << "yolo-pose"
                               << "pose"
                               << "pose/labels/b.txt"
                               << "^0 ";
    // The image b.png is the second of the dataset and so has id 2. The pattern depends on the
    // blank after the colon in the exported JSON.
    QTest::newRow("coco") << "coco"
                          << "a.json"
                          << "a.json"
                          << "\"image_id\": 2";
    QTest::newRow("dota") << "dota"
                          << "dota"
                          << "dota/b.txt"
                          << " person 0$";
    QTest::newRow("csv") << "csv"
                         << "a.csv"
                         << "a.csv"
                         << "^b\\.png,";
}

// An annotation file that could be read only in part is exported as far as it was read, and
// the export fails, naming it, so that the output's missing shapes do not go unnoticed.
void TestFormats::commandLineExportOfDamagedFile()
{
    QFETCH(QString, format);
    QFETCH(QString, out);
    QFETCH(QString, file);
    QFETCH(QString, pattern);
    QVERIFY(TestData::writeImage(path("img/a.png"), 100, 100));
    QVERIFY(TestData::writeImage(path("img/b.png"), 100, 100));
    ImageAnnotations a = record("a.png", 100, 100, {box(1, 1, 20, 20, "person")});
    QVERIFY(VocXml::save(a, "img"));
    // Two boxes, of which the cut below leaves the first, so a complete export would give two
    // matches and a correct one here gives one.
    ImageAnnotations b
        = record("b.png", 100, 100, {box(10, 10, 30, 30, "person"), box(40, 40, 60, 60, "person")});
    QVERIFY(VocXml::save(b, "img"));
    const QByteArray whole = TestData::readFile(b.xmlPath);
    QVERIFY(TestData::writeFile(b.xmlPath, whole.left(whole.indexOf("</object>") + 9)));
    QString output, err;
    QTextStream o(&output), e(&err);
    // The exit code is 1 although the output is written; the checks below look at both.
    QCOMPARE(CommandLine::run({"vellumark", "export", format, "--images", path("img"),
                                  "--annotations", path("ann"), "--out", path(out)},
                 o, e),
        1);
    QVERIFY2(err.contains("\n1 annotation file(s) could not be read whole; their shapes after the "
                          "damage are missing. The first: "
                 + b.xmlPath),
        qPrintable(err));
    // With this option ^ and $ match at each line, so counting the matches counts the lines of b's
    // shapes.
    const QRegularExpression shapeOfB(pattern, QRegularExpression::MultilineOption);
    QCOMPARE(int(QString::fromUtf8(TestData::readFile(path(file))).count(shapeOfB)), 1);
}

// A load that reads the shapes too gives the label list of the load that does not, also for
// labels no shape keeps, and leaves a damaged file unread for the export to report.
void TestFormats::loadWithShapesKeepsTheScannedLabels()
{
    for (const char *name : {"img/a.png", "img/b.png", "img/c.png"})
        QVERIFY(TestData::writeImage(path(name), 50, 50));
    // The first object has a name but no geometry: it adds "tree" to the labels and gives no
    // shape.
    QVERIFY(TestData::writeFile(path("ann/a.xml"),
        "<annotation><object><name>tree</name></object><object><name>car</name><bndbox>"
        "<xmin>1</xmin><ymin>1</ymin><xmax>9</xmax><ymax>9</ymax></bndbox></object>"
        "</annotation>"));
    // The text breaks off inside the second object. Both names before the break still count as
    // labels, but no shape is taken from the file, not even the complete one of "dog".
    QVERIFY(TestData::writeFile(path("ann/b.xml"),
        "<annotation><object><name>dog</name><bndbox><xmin>1</xmin><ymin>1</ymin><xmax>9</xmax>"
        "<ymax>9</ymax></bndbox></object><object><name>bus</name><bndbox><xmin>1</xmin>"));
    // An object below another element, which only the label scan reads, and one of two names.
    QVERIFY(TestData::writeFile(path("ann/c.xml"),
        "<annotation><group><x:object xmlns:x=\"urn:x\"><name>nested</name></x:object></group>"
        "<object><name>van</name><name>cab</name><keypoint><x>3</x><y>4</y></keypoint>"
        "</object></annotation>"));
    // Without the third argument the shapes stay unread, and the loop at the end checks that each
    // record is empty.
    const ExportImport::Dataset later = ExportImport::loadDataset(path("img"), path("ann"));
    const ExportImport::Dataset read
        = ExportImport::loadDataset(path("img"), path("ann"), ExportImport::Shapes::Read);
    const auto names = [](const QList<LabelDef> &labels) {
        QStringList out;
        for (const LabelDef &label : labels)
            out.append(label.name);
        return out;
    };
    // The order is that of the files and, within a file, that of the names: two from a.xml, two
    // from b.xml, three from c.xml.
    QCOMPARE(
        names(later.labels), (QStringList {"tree", "car", "dog", "bus", "nested", "van", "cab"}));
    QCOMPARE(names(read.labels), names(later.labels));
    QCOMPARE(read.images.size(), 3);
    QCOMPARE(read.images[0].boxes.size(), 1);
    QCOMPARE(read.images[0].boxes[0].label, "car");
    QVERIFY(read.images[1].boxes.isEmpty());
    // The object with two names is one shape, although both names are in the label list.
    QCOMPARE(read.images[2].boxes.size(), 1);
    for (const ImageAnnotations &record : later.images)
        QVERIFY(record.boxes.isEmpty());
}

void TestFormats::commandLineExportRefusesDatasetFiles_data()
{
    QTest::addColumn<QString>("out");
    QTest::addColumn<bool>("refused");
    QTest::newRow("an image") << "img/a.png" << true;
    QTest::newRow("an annotation file") << "ann/a.xml" << true;
    // b.png has no annotation file yet, but this is where it would be written, so an export must
    // not take the place.
    QTest::newRow("an annotation file not written yet") << "ann/b.xml" << true;
    QTest::newRow("the label file") << "ann/label_colors.json" << true;
    QTest::newRow("an image by another path") << "ann/../img/a.png" << true;
    QTest::newRow("an image through a linked folder") << "linked/a.png" << true;
    // Writing to a link writes to what it points to, here the image a.png.
    QTest::newRow("a link to an image") << "out/link.csv" << true;
    // The other direction: the name lies outside the dataset, but the image c.png is a link to it.
    QTest::newRow("the file an image links to") << "out/raw.png" << true;
    QTest::newRow("a new file") << "out/new.csv" << false;
    // A plain file from an earlier export may be written over.
    QTest::newRow("a file of its own") << "out/old.csv" << false;
}

// An export never writes over a file of the dataset, whatever name it is given by; a file of
// its own, new or old, it writes.
void TestFormats::commandLineExportRefusesDatasetFiles()
{
    QFETCH(QString, out);
    QFETCH(bool, refused);
    QVERIFY(TestData::writeImage(path("img/a.png"), 50, 50));
    QVERIFY(TestData::writeImage(path("img/b.png"), 50, 50));
    QVERIFY(TestData::writeImage(path("out/raw.png"), 50, 50));
    // QFile::link takes the existing file first and the name of the link second: img/c.png points
    // to out/raw.png.
    QVERIFY(QFile::link(path("out/raw.png"), path("img/c.png")));
    QVERIFY(QFile::link(path("img"), path("linked")));
    QVERIFY(QFile::link(path("img/a.png"), path("out/link.csv")));
    QVERIFY(TestData::writeFile(path("out/old.csv"), "old"));
    QVERIFY(VocXml::save(record("a.png", 50, 50, {box(1, 1, 20, 20, "person")}), "img"));
    QVERIFY(TestData::writeFile(path("ann/label_colors.json"), "{}"));
    const QString target = path(out);
    const QByteArray before = TestData::readFile(target);
    QString output, err;
    QTextStream o(&output), e(&err);
    QCOMPARE(CommandLine::run({"vellumark", "export", "csv", "--images", path("img"),
                                  "--annotations", path("ann"), "--out", target},
                 o, e),
        refused ? 1 : 0);
    QCOMPARE(err.contains("The output names one of the dataset's own files"), refused);
    // A refusal must come before the file is opened for writing, or its old content would be gone.
    if (refused)
        QCOMPARE(TestData::readFile(target), before);
    else
        QVERIFY(TestData::readFile(target).contains("person"));
}

void TestFormats::commandLineImportPartialFailure_data()
{
    QTest::addColumn<QString>("blocked");
    QTest::newRow("annotation file") << "ann/a.xml";
    QTest::newRow("label file") << "ann/label_colors.json";
}

// An import whose changes could not all be written fails, naming the first file, even
// though the import itself read everything: a pipeline must not take it for done.
void TestFormats::commandLineImportPartialFailure()
{
    QFETCH(QString, blocked);
    QVERIFY(TestData::writeImage(path("img/a.png"), 100, 100));
    QVERIFY(TestData::writeImage(path("img/b.png"), 100, 100));
    QVERIFY(TestData::writeFile(path("yolo/a.txt"), "0 0.5 0.5 0.5 0.5\n"));
    QVERIFY(TestData::writeFile(path("yolo/b.txt"), "0 0.5 0.5 0.5 0.5\n"));
    // A folder where the file belongs cannot be replaced by it, even for root.
    QVERIFY(QDir().mkpath(path(blocked)));
    QString out, err;
    QTextStream o(&out), e(&err);
    QCOMPARE(CommandLine::run({"vellumark", "import", "yolo", "--images", path("img"),
                                  "--annotations", path("ann"), "--in", path("yolo")},
                 o, e),
        int(CommandLine::Failure));
    // On failure the whole report goes to the error stream, the summary included, so a script that
    // reads the output does not take it for a success.
    QCOMPARE(out, QString());
    // Both images count as changed, even when the file of one could not be written; the line after
    // that says how many files failed.
    QCOMPARE(err,
        "Imported YOLO annotations for 2 image(s).\n2 image(s) changed: 2 imported shape(s) "
        "replaced 0.\nCould not write 1 file(s), the first:\n"
            + path(blocked) + "\n");
    QVERIFY(QFileInfo(path(blocked)).isDir());
}

void TestFormats::importChoiceCounts_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("counts");
    // The image has "old" and the first imported box already; the import brings both boxes.
    const QStringList replaced {"car", "car"};
    const QStringList kept {"old", "car", "car"};
    const QString replacing = "1 image(s) changed: 2 imported shape(s) replaced 2.";
    const QString keeping = "1 image(s) changed: 1 imported shape(s) added to 2 kept; 1 "
                            "identical to one already there not added again.";
    // The defaults differ: YOLO replaces the shapes of an image and COCO adds to them. Each format
    // has one flag here that turns this round.
    QTest::newRow("yolo replaces") << "yolo" << QStringList {} << replaced << replacing;
    QTest::newRow("yolo keeping") << "yolo" << QStringList {"--keep-existing"} << kept << keeping;
    QTest::newRow("coco keeps") << "coco" << QStringList {} << kept << keeping;
    QTest::newRow("coco replacing") << "coco" << QStringList {"--replace"} << replaced << replacing;
}

// Either choice says what it did with the shapes an image had, and a second run of the same
// import adds nothing: a shape identical to one the image has is not added again.
void TestFormats::importChoiceCounts()
{
    QFETCH(QString, format);
    QFETCH(QStringList, flags);
    QFETCH(QStringList, labels);
    QFETCH(QString, counts);
    QVERIFY(TestData::writeImage(path("img/a.png"), 100, 100));
    // The second box, from 25 to 75, is the one both inputs bring again; "old" is in neither of
    // them.
    ImageAnnotations a = record("a.png", 100, 100, {box(1, 1, 20, 20, "old"), box(25, 25, 75, 75)});
    QDir().mkpath(path("ann"));
    QVERIFY(VocXml::save(a, "img"));
    QVERIFY(TestData::writeFile(path("in/classes.txt"), "car\n"));
    // The first line is 25,25 50x50, identical to the stored car. The second is centred at 5 with
    // a size of 10 and so gives 0,0 10x10. The COCO file below holds the same two boxes.
    QVERIFY(TestData::writeFile(path("in/a.txt"), "0 0.5 0.5 0.5 0.5\n0 0.05 0.05 0.1 0.1\n"));
    QVERIFY(TestData::writeFile(path("in.json"),
        R"({"categories": [{"id": 1, "name": "car"}], "images": [{"id": 1, "file_name": "a.png"}],
            "annotations": [{"image_id": 1, "category_id": 1, "bbox": [25, 25, 50, 50]},
                            {"image_id": 1, "category_id": 1, "bbox": [0, 0, 10, 10]}]})"));
    const QStringList args
        = QStringList {"import", format, "--images", path("img"), "--annotations", path("ann"),
              "--in", path(format == "yolo" ? "in" : "in.json")}
        + flags;
    // The second run repeats the first on its result: kept shapes must not pile up, and replaced
    // ones end up the same.
    for (int run = 0; run < 2; ++run) {
        QString out, err;
        QCOMPARE(runCommand(args, &out, &err), 0);
        const QStringList lines = out.trimmed().split('\n');
        // The line after the summary. In the second run it is compared for the keeping rows, known
        // by their three labels. Nothing changes there, so both boxes are reported as identical.
        if (run == 0)
            QCOMPARE(lines.value(1), counts);
        else if (labels.size() == 3)
            QCOMPARE(lines.value(1),
                QStringLiteral("0 image(s) changed: 0 imported shape(s) added to 0 kept; 2 "
                               "identical to one already there not added again."));
        ImageAnnotations read = record("a.png", 0, 0);
        QVERIFY(VocXml::load(read));
        QCOMPARE(labelsOf(read), labels);
    }
}

// An import kept with --journal is undone byte for byte by --revert: changed files get their
// bytes back, created files go, the label file too.
void TestFormats::commandLineImportUndo()
{
    QVERIFY(TestData::writeImage(path("img/a.png"), 100, 100));
    QVERIFY(TestData::writeImage(path("img/b.png"), 100, 100));
    ImageAnnotations a = record("a.png", 100, 100, {box(1, 1, 20, 20, "old")});
    QDir().mkpath(path("ann"));
    QVERIFY(VocXml::save(a, "img"));
    // The comment behind the document is something a fresh save would not write, so the comparison
    // passes only if the old bytes themselves come back.
    const QByteArray aBytes = TestData::readFile(a.xmlPath) + "<!-- hand edited -->\n";
    QVERIFY(TestData::writeFile(a.xmlPath, aBytes));
    const QByteArray labelBytes = "{ \"hand\": \"written\" }\n";
    QVERIFY(TestData::writeFile(path("ann/label_colors.json"), labelBytes));
    QVERIFY(TestData::writeFile(path("in/a.txt"), "0 0.5 0.5 0.5 0.5\n"));
    QVERIFY(TestData::writeFile(path("in/b.txt"), "0 0.5 0.5 0.5 0.5\n"));
    const QStringList import {"import", "yolo", "--images", path("img"), "--annotations",
        path("ann"), "--in", path("in")};
    QCOMPARE(runCommand(import + QStringList {"--journal"}), 0);
    QVERIFY(TestData::readFile(a.xmlPath) != aBytes);
    // b.png had no annotation file before. The undo has to remove this one instead of writing an
    // empty one.
    QVERIFY(QFile::exists(path("ann/b.xml")));

    // A file edited since the import is put back too, and the undo says what that loses.
    QVERIFY(TestData::writeFile(path("ann/b.xml"), TestData::readFile(path("ann/b.xml")) + " "));
    QString out, err;
    QCOMPARE(runCommand({"import", "--revert", "--annotations", path("ann")}, &out, &err), 0);
    // The three files are a.xml, which is restored, b.xml, which is removed, and the label file.
    // The warning about the later edit goes to the error stream and does not make the command
    // fail.
    QCOMPARE(out, QStringLiteral("Put back 3 file(s) as they were before the import.\n"));
    QVERIFY2(err.startsWith("1 file(s) changed after the import, the first:\n" + path("ann/b.xml")
                 + "\nUndoing the import puts them back as they were before it"),
        qPrintable(err));
    QCOMPARE(TestData::readFile(a.xmlPath), aBytes);
    QVERIFY(!QFile::exists(path("ann/b.xml")));
    QCOMPARE(TestData::readFile(path("ann/label_colors.json")), labelBytes);
    // The undo used up its journal, so a second one finds nothing and fails instead of repeating
    // the first.
    QCOMPARE(runCommand({"import", "--revert", "--annotations", path("ann")}, &out, &err), 1);
    QVERIFY2(err.startsWith("There is no import to undo"), qPrintable(err));

    // An import without the journal leaves nothing that would undo more than itself.
    QCOMPARE(runCommand(import + QStringList {"--journal"}), 0);
    // This import writes over files the journal still describes. If the journal were left,
    // --revert would take back both imports at once, so it must be gone.
    QCOMPARE(runCommand(import + QStringList {"--keep-existing"}), 0);
    QCOMPARE(runCommand({"import", "--revert", "--annotations", path("ann")}), 1);
}

// A second writer of the folder is told and stops before reading anything, instead of
// writing over the first one's changes.
void TestFormats::commandLineImportLocked()
{
    QVERIFY(TestData::writeImage(path("img/a.png"), 100, 100));
    QDir().mkpath(path("ann"));
    QVERIFY(TestData::writeFile(path("in/a.txt"), "0 0.5 0.5 0.5 0.5\n"));
    const QStringList import {"import", "yolo", "--images", path("img"), "--annotations",
        path("ann"), "--in", path("in")};
    {
        // The lock is held until the end of this block, and the import runs inside it as a second
        // writer.
        FolderLock held(path("ann"));
        QString error;
        QVERIFY(held.lock(0, &error));
        QString out, err;
        QCOMPARE(runCommand(import, &out, &err), 1);
        QVERIFY2(err.startsWith("Another Vellumark window or command is writing to this "
                                "annotations folder."),
            qPrintable(err));
        // The refused import must not have written anything, so the annotation file is not there
        // yet.
        QVERIFY(!QFile::exists(path("ann/a.xml")));
        QCOMPARE(runCommand({"import", "--revert", "--annotations", path("ann")}), 1);
    }
    // The same command works once the lock is released, which shows that the lock alone stopped
    // it.
    QCOMPARE(runCommand(import), 0);
    QVERIFY(QFile::exists(path("ann/a.xml")));
}

void TestFormats::commandLineImportFaultKeepsFilesWhole_data()
{
    QTest::addColumn<bool>("protect");
    QTest::newRow("replacement fails") << false;
    QTest::newRow("file protected") << true;
}

// A file whose replacement fails, or that is protected (no owner write bit), keeps its old
// bytes whole; the others of the batch are written, and the command fails naming the one
// that was not.
void TestFormats::commandLineImportFaultKeepsFilesWhole()
{
    QFETCH(bool, protect);
    QVERIFY(TestData::writeImage(path("img/a.png"), 100, 100));
    QVERIFY(TestData::writeImage(path("img/b.png"), 100, 100));
    ImageAnnotations a = record("a.png", 100, 100, {box(1, 1, 20, 20, "old")});
    QDir().mkpath(path("ann"));
    QVERIFY(VocXml::save(a, "img"));
    const QByteArray aBytes = TestData::readFile(a.xmlPath);
    QVERIFY(TestData::writeFile(path("in/a.txt"), "0 0.5 0.5 0.5 0.5\n"));
    QVERIFY(TestData::writeFile(path("in/b.txt"), "0 0.5 0.5 0.5 0.5\n"));
    // Without the owner's write bit the file counts as protected, even where the rights of the
    // folder would allow it to be replaced.
    if (protect)
        QVERIFY(QFile::setPermissions(a.xmlPath, QFile::ReadOwner | QFile::ReadGroup));
    QString out, err;
    {
        // Makes the rename onto a.xml fail while this block lasts. In the protected row the
        // pattern fits no file of the test, so the missing write bit is what stops the import.
        const FileOps::FaultScope fault
            = FileFaults::failing(FileOps::Step::Rename, protect ? "/none" : "/a.xml");
        QCOMPARE(runCommand({"import", "yolo", "--images", path("img"), "--annotations",
                                path("ann"), "--in", path("in")},
                     &out, &err),
            1);
    }
    // Just the end is compared, as the report of the import comes before it.
    QVERIFY2(err.endsWith("Could not write 1 file(s), the first:\n" + a.xmlPath + "\n"),
        qPrintable(err));
    QCOMPARE(TestData::readFile(a.xmlPath), aBytes);
    ImageAnnotations b = record("b.png", 0, 0);
    QVERIFY(VocXml::load(b));
    QCOMPARE(rectsOf(b), QList<QRect>({QRect(25, 25, 50, 50)}));
    // The new content is prepared in a temporary file, and a failed replacement must not leave it
    // behind, hidden or not.
    QVERIFY(QDir(path("ann")).entryList({"*.tmp"}, QDir::Files | QDir::Hidden).isEmpty());
}

// A batch stopped through its progress leaves the files not reached as they were and their
// records dirty; its journal then puts back the ones already replaced.
void TestFormats::sessionBatchStopped()
{
    DatasetSession session;
    session.setFolders(path("img"), path("ann"));
    QDir().mkpath(path("ann"));
    QList<QByteArray> before;
    for (int i = 0; i < 3; ++i) {
        ImageAnnotations r = record(QStringLiteral("%1.png").arg(i), 100, 100, {box(1, 1, 9, 9)});
        QVERIFY(VocXml::save(r, "img"));
        before.append(TestData::readFile(r.xmlPath));
        // The file holds a "car" while the record now has a "dog" and is dirty, so whether a file
        // was written shows in its bytes.
        r.boxes = {box(2, 2, 8, 8, "dog")};
        r.dirty = true;
        session.records().append(r);
    }
    // Must live until the batch and the undo are done: the options keep a pointer to it.
    ChangeJournal journal(path("ann"), importJournalFolder());
    QString error;
    QVERIFY(journal.begin(&error));
    DatasetSession::BatchOptions options;
    options.journal = &journal;
    // Returning false stops the batch. With one record done the test done < 1 is false, so the
    // first file is written and the other two are not reached.
    options.progress = [](int done, int) {
        return done < 1;
    };
    const DatasetSession::BatchReport report = session.storeBatch({0, 1, 2}, options);
    QVERIFY(report.cancelled);
    QCOMPARE(report.stored, QList<int> {0});
    // Files that were not reached do not count as failed; being stopped is reported by cancelled
    // alone.
    QVERIFY(report.failedPaths.isEmpty());
    QVERIFY(TestData::readFile(session.records()[0].xmlPath) != before[0]);
    for (int i = 1; i < 3; ++i) {
        QCOMPARE(TestData::readFile(session.records()[i].xmlPath), before[i]);
        QVERIFY(session.records()[i].dirty);
    }
    // The journal counts the three files of the batch, though just the first had been replaced.
    // Afterwards each of them has its old bytes.
    QCOMPARE(journal.revert(&error), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(TestData::readFile(session.records()[i].xmlPath), before[i]);
}

ImageAnnotations TestFormats::showStoredCar(DatasetSession &session) const
{
    ImageAnnotations a = record("a.png", 100, 100, {box(1, 1, 20, 20, "car")});
    a.imagePath = path("img/a.png");
    QDir().mkpath(path("ann"));
    // The function returns a record, so QVERIFY, which leaves with a plain return, cannot be used
    // here; qFatal ends the run instead.
    if (!TestData::writeImage(a.imagePath, 100, 100) || !VocXml::save(a, "img"))
        qFatal("cannot write the fixture");
    // The files must be on disk before this, as the session builds its records from the folders.
    // Image 0 is the one just written, and it has to be shown for the tests that edit the shown
    // image.
    session.setFolders(path("img"), path("ann"));
    session.rebuildRecords();
    session.show(0, QSize(100, 100));
    return a;
}

// A label edit while another writer holds the folder waits for it, then starts from what it
// wrote instead of writing the shapes it held over it.
void TestFormats::labelEditWaitsForOtherWriter()
{
    DatasetSession session;
    const ImageAnnotations a = showStoredCar(session);

    // Locked before the thread starts, so that the rename below finds the folder taken for
    // certain.
    FolderLock other(path("ann"));
    QString error;
    QVERIFY(other.lock(0, &error));
    ImageAnnotations written = a;
    written.boxes.append(box(30, 30, 60, 60, "truck"));
    // The thread gets its own copy of the record but refers to the lock itself, which therefore
    // has to outlive it. It saves first and unlocks afterwards, so whoever waits finds the
    // finished file.
    std::thread writer([&other, written] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        VocXml::save(written, "img");
        other.unlock();
    });
    const LabelEdits::Counts counts = session.renameLabel("car", "bus");
    // Joined before the first check: a failed QVERIFY returns from the test, and destroying a
    // thread that was not joined ends the program.
    writer.join();
    QVERIFY(!counts.cancelled);
    ImageAnnotations read = record("a.png", 0, 0);
    QVERIFY(VocXml::load(read));
    // The truck was written while the rename waited. It is there beside the renamed car, so the
    // rename worked on the new file and not on the shapes in memory.
    QCOMPARE(labelsOf(read), QStringList({"bus", "truck"}));
}

void TestFormats::sessionKeepsChangeMadeOnDisk_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("labels");
    // The car was there from the start, the truck comes from the other program, and the dog from
    // the session's own edit. The rename row has no dog, and its car has become a bus.
    QTest::newRow("edit of the shown image") << "edit" << QStringList {"car", "truck", "dog"};
    QTest::newRow("save of the shown image") << "save" << QStringList {"car", "truck", "dog"};
    QTest::newRow("label rename") << "rename" << QStringList {"bus", "truck"};
}

// Another program writes the shown image's file while the session holds its shapes: the
// session's next write applies its change to what the file holds instead of writing its
// stale shapes over it.
void TestFormats::sessionKeepsChangeMadeOnDisk()
{
    QFETCH(QString, change);
    QFETCH(QStringList, labels);
    DatasetSession session;
    const ImageAnnotations a = showStoredCar(session);
    QCOMPARE(session.shownRecord().boxes.size(), 1);

    // Saved past the session, with VocXml directly, so the session is not told and still holds one
    // shape.
    ImageAnnotations other = a;
    other.boxes.append(box(30, 30, 60, 60, "truck"));
    QVERIFY(VocXml::save(other, "img"));

    // Built from the old state, as an editor would do it: it has the car and the new dog and knows
    // nothing of the truck.
    const QList<BoxAnnotation> edited = a.boxes + QList<BoxAnnotation> {box(5, 5, 9, 9, "dog")};
    if (change == "rename") {
        QCOMPARE(session.renameLabel("car", "bus").images, 1);
    } else {
        const DatasetSession::EditResult result
            = change == "edit" ? session.commitEdit(edited) : session.saveShown(edited);
        // reloaded tells the caller that the file had changed and that the shapes now shown are
        // not just the ones it passed in.
        QVERIFY(result.reloaded);
        QVERIFY(result.stored);
    }
    // The shapes in memory and, below, those in the file must both have the merged result, or the
    // next save would bring the loss back.
    QCOMPARE(labelsOf(session.shownRecord()), labels);
    ImageAnnotations read = record("a.png", 0, 0);
    QVERIFY(VocXml::load(read));
    QCOMPARE(labelsOf(read), labels);
}

// Supplies main with a QCoreApplication, so the tests run without a display. It stands in one
// source file of the program only, since two would define main twice.
QTEST_GUILESS_MAIN(TestFormats)
