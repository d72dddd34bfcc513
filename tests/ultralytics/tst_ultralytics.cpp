/*
 * Checks the export and import of ultralytics datasets, from single label rows up to whole folders
 * and the command line. The first tests pass shapes or text straight to the converters and need no
 * files; the later ones write a dataset into a temporary folder and look at the files or read them
 * back. Most tests are tables: a function ending in _data fills named columns, which the test of
 * the same name fetches, so the names and types on both sides must agree. Images are 100 x 50
 * pixels throughout, so an expected coordinate is x / 100 or y / 50.
 */
#include "exchange/commandline.h"
#include "exchange/ultralytics.h"
#include "exchange/ultralyticscheck.h"
#include "exchange/yamlreader.h"
#include "support/filefaults.h"
#include "support/testdata.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <cmath>

using namespace ExportImport;
using TestData::box;
using TestData::shape;

// Lets a QVariant hold the enum, which is how the table columns carry it. The macro has to stand
// at global scope, outside the namespace below.
Q_DECLARE_METATYPE(UltralyticsTask)

namespace {

// The occluded flag decides the visibility written in a pose row: 1 when set, 2 when not.
BoxAnnotation keypoint(double x, double y, const QString &name, bool occluded = false)
{
    BoxAnnotation point = shape(ShapeType::KeyPoint, {QPointF(x, y)}, name);
    point.occluded = occluded;
    return point;
}

// Builds a record in memory without touching the disk. The annotation path is one no test here
// writes, so the shapes come from the list given and not from a file.
ImageAnnotations record(
    const QString &imagePath, const QList<BoxAnnotation> &shapes, int width = 100, int height = 50)
{
    ImageAnnotations r;
    r.imagePath = imagePath;
    r.xmlPath = imagePath + QStringLiteral(".none.xml");
    r.width = width;
    r.height = height;
    r.boxes = shapes;
    return r;
}

// Paths are relative to folder, which must come without a trailing slash because one character
// more than its length is cut off. They are sorted, as the iterator promises no order, and hidden
// files are included so that leftovers show up in a compare.
QStringList filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next().mid(folder.size() + 1));
    files.sort();
    return files;
}

// Keeps the order of names, since callers set the keypoint template of a label by its index.
QList<LabelDef> labelsNamed(const QStringList &names)
{
    QList<LabelDef> labels;
    for (const QString &name : names)
        labels.append({name, Qt::red});
    return labels;
}

// Compares with a tolerance, since coordinates pass through six-decimal fractions. Over 100 pixels
// that rounding costs at most 0.00005 px, far below the 0.011 allowed. The order of the points
// counts.
bool samePoints(const QList<QPointF> &a, const QList<QPointF> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (std::abs(a[i].x() - b[i].x()) > 0.011 || std::abs(a[i].y() - b[i].y()) > 0.011)
            return false;
    }
    return true;
}

} // namespace

class TestUltralytics : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void rowsPerTask_data();
    void rowsPerTask();
    void labelRules_data();
    void labelRules();
    void groupKeypoints_data();
    void groupKeypoints();
    void flipIndices_data();
    void flipIndices();
    void yamlForms_data();
    void yamlForms();
    void roundTrip_data();
    void roundTrip();
    void seedRepeatsSplit();
    void noValidationShare();
    void refusesFullFolder();
    void brokenRowsWriteNothing();
    void replaceKeepsOldFolderOnFault_data();
    void replaceKeepsOldFolderOnFault();
    void importReportsUnmatchedFiles();
    void importNamesKeypoints_data();
    void importNamesKeypoints();
    void commandLine_data();
    void commandLine();

private:
    // Five images of 100 x 50 in m_dir/img.
    QList<ImageAnnotations> images(const QList<QList<BoxAnnotation>> &shapes);

    // Held by pointer so that init() can put a fresh folder in its place; the old folder is
    // deleted from disk along with its object.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs before each row of a table, not just before each test, so no row finds the output of the
// one before it.
void TestUltralytics::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Gives one record per entry of shapes, so the length of the list sets the number of images. A
// second call in the same test finds the files there and just makes new records for the same
// paths, which is how the round trip gets empty records to import into.
QList<ImageAnnotations> TestUltralytics::images(const QList<QList<BoxAnnotation>> &shapes)
{
    QList<ImageAnnotations> records;
    for (int i = 0; i < shapes.size(); ++i) {
        const QString path = m_dir->filePath(QStringLiteral("img/p%1.png").arg(i));
        if (!QFile::exists(path))
            TestData::writeImage(path, 100, 50);
        records.append(record(path, shapes[i]));
    }
    return records;
}

void TestUltralytics::rowsPerTask_data()
{
    QTest::addColumn<UltralyticsTask>("task");
    QTest::addColumn<QList<BoxAnnotation>>("shapes");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("leftOut");
    // The keypoint template of the label "car".
    QTest::addColumn<QStringList>("carTemplate");

    // Labelled "dog", the second class, so its row has to start with 1.
    const BoxAnnotation rotated = shape(ShapeType::RotatedBox,
        {QPointF(10, 0), QPointF(20, 10), QPointF(10, 20), QPointF(0, 10)}, QStringLiteral("dog"));
    const BoxAnnotation line
        = shape(ShapeType::Line, {QPointF(1, 1), QPointF(5, 5)}, QStringLiteral("car"));
    // The box reaches 10 px past the left edge and is cut to x 0..50 and y 10..30. Its centre (25,
    // 20) gives 0.25 and 0.4, its size 50 x 20 gives 0.5 and 0.4. The line is counted with the
    // reason it was left out.
    QTest::newRow("detect clamps a box and leaves a line out")
        << UltralyticsTask::Detect << QList<BoxAnnotation> {box(-10, 10, 50, 30), line}
        << QByteArray("0 0.250000 0.400000 0.500000 0.400000\n")
        << QStringList {QStringLiteral("1 lines: no such shape in a detect dataset")}
        << QStringList();
    // The second, equal row is dropped and reported; the label rules tested further down would
    // reject it.
    QTest::newRow("detect writes a duplicate once")
        << UltralyticsTask::Detect << QList<BoxAnnotation> {box(0, 0, 10, 10), box(0, 0, 10, 10)}
        << QByteArray("0 0.050000 0.100000 0.100000 0.200000\n")
        << QStringList {QStringLiteral("1 rows: the same row twice")} << QStringList();
    // The four corners run from the top left by way of the top right: (10, 10) becomes 0.1 0.2 and
    // (20, 20) becomes 0.2 0.4.
    QTest::newRow("segment writes a box as its outline")
        << UltralyticsTask::Segment << QList<BoxAnnotation> {box(10, 10, 20, 20)}
        << QByteArray("0 0.100000 0.200000 0.200000 0.200000 0.200000 0.400000 0.100000 0.400000\n")
        << QStringList() << QStringList();
    // With nothing left to write the text is empty, without even a line end.
    QTest::newRow("segment leaves keypoints out")
        << UltralyticsTask::Segment << QList<BoxAnnotation> {keypoint(3, 3, QStringLiteral("car"))}
        << QByteArray()
        << QStringList {QStringLiteral("1 keypoints: no such shape in a segment dataset")}
        << QStringList();
    // The corners keep the order of the shape's points: (10, 0), (20, 10), (10, 20), (0, 10).
    QTest::newRow("obb writes the corners of a rotated box")
        << UltralyticsTask::Obb << QList<BoxAnnotation> {rotated}
        << QByteArray("1 0.100000 0.000000 0.200000 0.200000 0.100000 0.400000 0.000000 0.200000\n")
        << QStringList() << QStringList();
    QTest::newRow("obb leaves polygons out")
        << UltralyticsTask::Obb
        << QList<BoxAnnotation> {shape(
               ShapeType::Polygon, {QPointF(1, 1), QPointF(9, 1), QPointF(5, 9)})}
        << QByteArray()
        << QStringList {QStringLiteral("1 polygons: no such shape in an obb dataset")}
        << QStringList();
    // Both rows have two slots, l_eye then r_eye. In the first box r_eye is occluded and gets 1;
    // the second box has no r_eye, so its slot is 0 0 0 and the row keeps its length. The l_eye at
    // (95, 45) lies in neither box and is counted as left out.
    QTest::newRow("pose fills slots, occluded as 1, a missing slot as 0 0 0")
        << UltralyticsTask::Pose
        << QList<BoxAnnotation> {box(0, 0, 50, 50), keypoint(10, 10, QStringLiteral("l_eye")),
               keypoint(40, 20, QStringLiteral("r_eye"), true), box(60, 0, 80, 20),
               keypoint(70, 10, QStringLiteral("l_eye")), keypoint(95, 45, QStringLiteral("l_eye"))}
        << QByteArray(
               "0 0.250000 0.500000 0.500000 1.000000 0.100000 0.200000 2 0.400000 0.400000 1\n"
               "0 0.700000 0.200000 0.200000 0.400000 0.700000 0.200000 2 0 0 0\n")
        << QStringList {QStringLiteral("1 keypoints outside every box")} << QStringList();
    // The template names r_eye first, so (40, 20) is written before (10, 10) although the shapes
    // come the other way round.
    QTest::newRow("pose slots in the order of the class's template")
        << UltralyticsTask::Pose
        << QList<BoxAnnotation> {box(0, 0, 50, 50), keypoint(10, 10, QStringLiteral("l_eye")),
               keypoint(40, 20, QStringLiteral("r_eye"))}
        << QByteArray(
               "0 0.250000 0.500000 0.500000 1.000000 0.400000 0.400000 2 0.100000 0.200000 2\n")
        << QStringList() << QStringList {QStringLiteral("r_eye"), QStringLiteral("l_eye")};
}

void TestUltralytics::rowsPerTask()
{
    QFETCH(UltralyticsTask, task);
    QFETCH(QList<BoxAnnotation>, shapes);
    // The path need not exist, because the text is made from the record alone.
    const ImageAnnotations r = record(QStringLiteral("/none/p.png"), shapes);
    QFETCH(QStringList, carTemplate);
    QList<LabelDef> labels = labelsNamed({QStringLiteral("car"), QStringLiteral("dog"),
        QStringLiteral("l_eye"), QStringLiteral("r_eye")});
    labels[0].keypoints = carTemplate;
    // Settles which keypoint names each class has and in what order; that order is the order of
    // the slots in a pose row.
    const ClassKeypoints keypoints = KeypointGrouping::classKeypoints({r}, labels);
    int slotCount = 0;
    // All pose rows of a dataset have the same number of columns, so the class with the most
    // keypoints sets the slot count.
    for (const QStringList &names : keypoints)
        slotCount = std::max(slotCount, int(names.size()));
    // A class number is the position in this list: car is 0 and dog is 1. The eye labels are left
    // out of it because they name keypoints, not boxes.
    const LabelText text = trainingLabelText(
        r, {QStringLiteral("car"), QStringLiteral("dog")}, task, keypoints, slotCount);
    QTEST(text.text, "text");
    QStringList leftOut;
    for (auto it = text.leftOut.cbegin(); it != text.leftOut.cend(); ++it)
        leftOut.append(QStringLiteral("%1 %2").arg(it.value()).arg(it.key()));
    QTEST(leftOut, "leftOut");
}

// An empty "broken" column means the text must pass; otherwise it is the exact message, with lines
// counted from 1.
void TestUltralytics::labelRules_data()
{
    QTest::addColumn<UltralyticsTask>("task");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("broken");

    QTest::newRow("background") << UltralyticsTask::Detect << QByteArray() << QString();
    // Sits on the limits: class 1 is the highest of two names and 1 the largest size.
    QTest::newRow("detect ok") << UltralyticsTask::Detect << QByteArray("1 0.5 0.5 1 1\n")
                               << QString();
    QTest::newRow("detect columns") << UltralyticsTask::Detect << QByteArray("0 0.5 0.5 1 1 0\n")
                                    << QStringLiteral("line 1: 6 columns, a detect row has 5");
    QTest::newRow("above 1") << UltralyticsTask::Detect << QByteArray("0 0.5 1.01 1 1\n")
                             << QStringLiteral("line 1: 1.01 lies outside 0..1");
    // The column count is right for obb, so the range rule is the one that answers, and it looks
    // as far as the last value.
    QTest::newRow("negative") << UltralyticsTask::Obb << QByteArray("0 0 0 1 0 1 1 0 -0.1\n")
                              << QStringLiteral("line 1: -0.1 lies outside 0..1");
    // Classes count from 0, so two names allow 0 and 1.
    QTest::newRow("class beyond names")
        << UltralyticsTask::Detect << QByteArray("2 0.5 0.5 1 1\n")
        << QStringLiteral("line 1: class 2 is not one of the 2 names");
    QTest::newRow("fractional class")
        << UltralyticsTask::Detect << QByteArray("0.5 0.5 0.5 1 1\n")
        << QStringLiteral("line 1: class 0.5 is not one of the 2 names");
    QTest::newRow("not a number") << UltralyticsTask::Detect << QByteArray("0 nan 0.5 1 1\n")
                                  << QStringLiteral("line 1: \"nan\" is not a number");
    QTest::newRow("duplicate") << UltralyticsTask::Detect
                               << QByteArray("0 0.5 0.5 1 1\n1 0.5 0.5 1 1\n0 0.5 0.5 1 1\n")
                               << QStringLiteral("line 3: the same row twice");
    // A class and two points make 5 columns; three points, the least allowed, make 7.
    QTest::newRow("segment two points")
        << UltralyticsTask::Segment << QByteArray("0 0 0 1 1\n")
        << QStringLiteral("line 1: 5 columns, a polygon needs at least 3 points");
    // Seven numbers follow the class, so the last x has no y.
    QTest::newRow("segment odd coordinates")
        << UltralyticsTask::Segment << QByteArray("0 0 0 1 1 1 0 1\n")
        << QStringLiteral("line 1: 8 columns, a point lacks its y");
    QTest::newRow("segment ok") << UltralyticsTask::Segment << QByteArray("0 0 0 1 1 1 0\n")
                                << QString();
    // The very text that passes as a segment row above is too short here: obb needs a class and
    // four corners, 9 columns.
    QTest::newRow("obb columns") << UltralyticsTask::Obb << QByteArray("0 0 0 1 1 1 0\n")
                                 << QStringLiteral("line 1: 7 columns, a obb row has 9");
    // The class, four box values and three values for each of two keypoints make 11 columns.
    QTest::newRow("pose ok") << UltralyticsTask::Pose
                             << QByteArray("0 0.5 0.5 1 1 0.1 0.1 2 0 0 0\n") << QString();
    QTest::newRow("pose columns") << UltralyticsTask::Pose
                                  << QByteArray("0 0.5 0.5 1 1 0.1 0.1 2\n")
                                  << QStringLiteral(
                                         "line 1: 8 columns, a pose row with 2 keypoints has 11");
    QTest::newRow("pose visibility")
        << UltralyticsTask::Pose << QByteArray("0 0.5 0.5 1 1 0.1 0.1 3 0 0 0\n")
        << QStringLiteral("line 1: visibility 3 is not 0, 1 or 2");
    // Just an empty line among the rows is an error. The line end that closes the last row is not,
    // as the passing rows above show.
    QTest::newRow("empty row inside") << UltralyticsTask::Detect << QByteArray("\n0 0.5 0.5 1 1\n")
                                      << QStringLiteral("line 1: an empty row");
}

void TestUltralytics::labelRules()
{
    QFETCH(UltralyticsTask, task);
    QFETCH(QByteArray, text);
    // The two numbers are the class names and the keypoint slots of the dataset, which the class
    // and pose messages in the table depend on.
    QTEST(labelRuleBreak(text, {task, 2, 2}), "broken");
}

// A group reads "box:keypoint", both as indices into shapes, and -1 marks a slot left empty. "0:-1
// 1:2" says that box 0 has no nose and box 1 has shape 2.
void TestUltralytics::groupKeypoints_data()
{
    QTest::addColumn<QList<BoxAnnotation>>("shapes");
    // Per box shape index, its slotCount as shape indices.
    QTest::addColumn<QString>("groups");
    QTest::addColumn<int>("outside");

    // The nose at (15, 15) lies in both boxes, and the inner one takes it.
    QTest::newRow("the smallest box containing it") << QList<BoxAnnotation> {box(0, 0, 99, 49),
        box(10, 10, 29, 29), keypoint(15, 15, QStringLiteral("nose"))}
                                                    << QStringLiteral("0:-1 1:2") << 0;
    // Both boxes are 19 x 19, so size cannot decide. The nose at (18, 10) is about 8.5 px from the
    // centre of the first and 1.6 px from that of the second.
    QTest::newRow("a tie goes to the nearest centre") << QList<BoxAnnotation> {box(0, 0, 19, 19),
        box(10, 0, 29, 19), keypoint(18, 10, QStringLiteral("nose"))}
                                                      << QStringLiteral("0:-1 1:2") << 0;
    // The nose lies inside the box, but a dog has a tail slot only. It stays without a box and is
    // counted under the same reason as one that lies outside.
    QTest::newRow("a class without the name takes none")
        << QList<BoxAnnotation> {box(0, 0, 9, 9, QStringLiteral("dog")),
               keypoint(5, 5, QStringLiteral("nose"))}
        << QStringLiteral("0:-1") << 1;
    // The nose at (9, 9) beats the earlier one at (2, 2), being closer to the centre (9.5, 9.5).
    // The loser is not counted as outside, since it does lie in the box.
    QTest::newRow("the second of a name nearer the centre takes the slot") << QList<BoxAnnotation> {
        box(0, 0, 19, 19), keypoint(2, 2, QStringLiteral("nose")),
        keypoint(9, 9, QStringLiteral("nose"))} << QStringLiteral("0:2") << 0;
}

void TestUltralytics::groupKeypoints()
{
    QFETCH(QList<BoxAnnotation>, shapes);
    const ClassKeypoints names {{QStringLiteral("car"), {QStringLiteral("nose")}},
        {QStringLiteral("dog"), {QStringLiteral("tail")}}};
    const KeypointGrouping grouping(shapes, names);
    QStringList text;
    for (int b = 0; b < shapes.size(); ++b) {
        // Keypoints are skipped here and not filtered out beforehand, so that b stays an index
        // into the full list, as keypointOf() expects.
        if (shapes[b].type != ShapeType::BBox)
            continue;
        QStringList slotCount;
        for (const QString &name : names.value(shapes[b].label))
            slotCount.append(QString::number(grouping.keypointOf(b, name)));
        text.append(QStringLiteral("%1:%2").arg(b).arg(slotCount.join(QLatin1Char(','))));
    }
    QTEST(text.join(QLatin1Char(' ')), "groups");
    // Runs the same shapes through the writer, to see that a keypoint the grouping left over is
    // also reported. One slot is enough, as each class has one name.
    const LabelText written = trainingLabelText(record(QStringLiteral("/none/p.png"), shapes),
        {QStringLiteral("car"), QStringLiteral("dog")}, UltralyticsTask::Pose, names, 1);
    QTEST(written.leftOut.value(QStringLiteral("keypoints outside every box")), "outside");
}

// Entry i of the result is the index of the keypoint that i becomes when the image is mirrored; a
// keypoint without a partner keeps its own index.
void TestUltralytics::flipIndices_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("flip");
    // nose stays 0 while l_eye and r_eye, 1 and 2, change places.
    QTest::newRow("l_ r_") << QStringList {"nose", "l_eye", "r_eye"} << QList<int> {0, 2, 1};
    QTest::newRow("left_ right_") << QStringList {"right_hand", "left_hand"} << QList<int> {1, 0};
    // The partners need not be neighbours: 0 and 2 are swapped around x.
    QTest::newRow("_l _r") << QStringList {"ear_r", "x", "ear_l"} << QList<int> {2, 1, 0};
    QTest::newRow("Left Right") << QStringList {"LeftFoot", "RightFoot"} << QList<int> {1, 0};
    // l_eye looks like half a pair, but with no r_eye in the list it maps to itself.
    QTest::newRow("no partner") << QStringList {"l_eye", "tail"} << QList<int> {0, 1};
}

void TestUltralytics::flipIndices()
{
    QFETCH(QStringList, names);
    // The namespace must be written out, because inside the class the plain name finds this test
    // method first.
    QTEST(ExportImport::flipIndices(names), "flip");
}

void TestUltralytics::yamlForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("train");
    QTest::addColumn<int>("keypoints");
    QTest::addColumn<QStringList>("firstKeypointNames");

    // The names are given in the order 0, 2, 1 and must come out by number. The doubled quote in
    // 'it''s' stands for one, and the colon inside "a: b" does not start a new key.
    QTest::newRow("block map, comments, quotes")
        << QStringLiteral("# made by hand\npath: ../d  # the root\ntrain: images/train\nval: "
                          "images/val\nnames:\n  0: person\n  2: \"a: b\"\n  1: 'it''s'\n")
        << QStringList {"person", "it's", "a: b"} << QStringList {"images/train"} << 0
        << QStringList();
    // A split may name several folders, and they are kept in order.
    QTest::newRow("flow list and split list")
        << QStringLiteral("train: [a/images, b/images]\nnames: [cat, 'dog']\n")
        << QStringList {"cat", "dog"} << QStringList {"a/images", "b/images"} << 0 << QStringList();
    // The first number of kpt_shape is the count of keypoints, hence 2.
    QTest::newRow("pose with block keypoint names")
        << QStringLiteral("train:\n  - images/train\nnames: {0: person}\nkpt_shape: [2, 3]\n"
                          "kpt_names:\n  0:\n    - l_eye\n    - r_eye\n")
        << QStringList {"person"} << QStringList {"images/train"} << 2
        << QStringList {"l_eye", "r_eye"};
    // The dashes stand in the same column as the key they belong to, so indentation alone does not
    // show that the list is its value.
    QTest::newRow("sequences at their key's indent, as PyYAML writes them")
        << QStringLiteral("names:\n- cat\n- dog\ntrain:\n- images/train\nkpt_shape:\n- 1\n- 3\n"
                          "kpt_names:\n  0:\n  - nose\n")
        << QStringList {"cat", "dog"} << QStringList {"images/train"} << 1 << QStringList {"nose"};
}

void TestUltralytics::yamlForms()
{
    QFETCH(QString, text);
    const DataYaml yaml = readDataYaml(text);
    // Checked first, so a text that fails to parse shows the reader's own message and not a mere
    // difference in a column.
    QVERIFY2(yaml.error.isEmpty(), qPrintable(yaml.error));
    QTEST(yaml.names, "names");
    QTEST(yaml.splits.value(QStringLiteral("train")), "train");
    QTEST(yaml.keypoints, "keypoints");
    QTEST(yaml.keypointNames.value(0), "firstKeypointNames");
}

// The shapes are ones that the task can hold in full, since anything it leaves out or converts
// could not come back equal.
void TestUltralytics::roundTrip_data()
{
    QTest::addColumn<UltralyticsTask>("task");
    QTest::addColumn<QList<BoxAnnotation>>("shapes");

    QTest::newRow("detect") << UltralyticsTask::Detect
                            << QList<BoxAnnotation> {box(10, 5, 39, 24), box(50, 0, 99, 49, "dog")};
    QTest::newRow("segment")
        << UltralyticsTask::Segment
        << QList<BoxAnnotation> {shape(ShapeType::Polygon,
               {QPointF(10.5, 5), QPointF(40, 5.25), QPointF(30, 30), QPointF(12, 25)}, "dog")};
    QTest::newRow("obb") << UltralyticsTask::Obb
                         << QList<BoxAnnotation> {shape(ShapeType::RotatedBox,
                                {QPointF(10, 0), QPointF(20, 10), QPointF(10, 20),
                                    QPointF(0, 10)})};
    // The occluded r_eye checks that visibility 1 is read back as the flag. The box comes first
    // because shapes are compared by index.
    QTest::newRow("pose") << UltralyticsTask::Pose
                          << QList<BoxAnnotation> {box(0, 0, 49, 49), keypoint(10, 10, "l_eye"),
                                 keypoint(40, 20, "r_eye", true)};
}

void TestUltralytics::roundTrip()
{
    QFETCH(UltralyticsTask, task);
    QFETCH(QList<BoxAnnotation>, shapes);
    // The middle image has no shapes, so an empty label file makes the trip as well.
    const QList<ImageAnnotations> written = images({shapes, {}, shapes});
    TrainingOptions options;
    options.task = task;
    options.seed = 7;
    const QString out = m_dir->filePath(QStringLiteral("out"));
    const Result exported = exportUltralytics(written, {}, out, options);
    QVERIFY2(exported.ok, qPrintable(exported.message));

    // The same three image paths with no shapes: whatever the records hold afterwards came from
    // the dataset.
    QList<ImageAnnotations> read = images({{}, {}, {}});
    QList<LabelDef> labels;
    const Result imported
        = importUltralytics(read, labels, out + QStringLiteral("/data.yaml"), task);
    QVERIFY2(imported.ok, qPrintable(imported.message));
    // The image with the empty label file counts as imported too.
    QCOMPARE(imported.count, 3);
    for (int i = 0; i < read.size(); ++i) {
        // Compared before the loop below, which uses one index for both lists.
        QCOMPARE(read[i].boxes.size(), written[i].boxes.size());
        for (int s = 0; s < read[i].boxes.size(); ++s) {
            const BoxAnnotation &a = read[i].boxes[s], &b = written[i].boxes[s];
            QCOMPARE(a.label, b.label);
            QCOMPARE(a.type, b.type);
            QCOMPARE(a.occluded, b.occluded);
            QVERIFY2(samePoints(a.points, b.points), qPrintable(QString::number(s)));
        }
    }
}

void TestUltralytics::seedRepeatsSplit()
{
    // Twenty images with one equal box each, so the split is the one thing that can differ between
    // runs.
    const QList<ImageAnnotations> records
        = images(QList<QList<BoxAnnotation>>(20, {box(0, 0, 9, 9)}));
    TrainingOptions options;
    options.seed = 12345;
    options.valPercent = 30;
    QStringList runs[2];
    // Each run writes to a folder of its own, because an export does not go into a folder that
    // already holds files.
    for (int run = 0; run < 2; ++run) {
        const QString out = m_dir->filePath(QStringLiteral("run%1").arg(run));
        const Result result = exportUltralytics(records, {}, out, options);
        QVERIFY2(result.ok, qPrintable(result.message));
        QVERIFY(result.message.contains(QStringLiteral("seed 12345")));
        runs[run] = filesUnder(out);
        // Takes data.yaml out of the list, so the compare of the two runs is about which image and
        // label went into which split.
        runs[run].removeAll(QStringLiteral("data.yaml"));
        const QStringList train = QDir(out + "/images/train").entryList(QDir::Files);
        const QStringList val = QDir(out + "/images/val").entryList(QDir::Files);
        // 30 percent of 20 images is 6, which leaves 14; the loop below checks that no image is in
        // both.
        QCOMPARE(val.size(), 6);
        QCOMPARE(train.size(), 14);
        for (const QString &name : val)
            QVERIFY(!train.contains(name));
    }
    QCOMPARE(runs[0], runs[1]);
    // Six of 20 can be picked in 38760 ways, so another seed giving the same pick is unlikely, and
    // with both seeds fixed the outcome does not vary from run to run.
    options.seed = 54321;
    const QString other = m_dir->filePath(QStringLiteral("other"));
    QVERIFY(exportUltralytics(records, {}, other, options).ok);
    QVERIFY(QDir(other + "/images/val").entryList(QDir::Files)
        != QDir(m_dir->filePath("run0/images/val")).entryList(QDir::Files));
}

// Even with no share for validation the val key has to be there, since ultralytics asks for it; it
// then points to the training images.
void TestUltralytics::noValidationShare()
{
    const QList<ImageAnnotations> records = images({{box(0, 0, 9, 9)}, {}});
    TrainingOptions options;
    options.valPercent = 0;
    const QString out = m_dir->filePath(QStringLiteral("out"));
    QVERIFY(exportUltralytics(records, {}, out, options).ok);
    const QByteArray yaml = TestData::readFile(out + QStringLiteral("/data.yaml"));
    // The line end in front makes sure that val starts its line.
    QVERIFY2(yaml.contains("\nval: images/train\n"), yaml.constData());
    // The image without shapes is a background image with an empty label file.
    QVERIFY(QFile::exists(out + QStringLiteral("/labels/train/p1.txt")));
    QCOMPARE(TestData::readFile(out + QStringLiteral("/labels/train/p1.txt")), QByteArray());
}

void TestUltralytics::refusesFullFolder()
{
    const QList<ImageAnnotations> records = images({{box(0, 0, 9, 9)}});
    const QString out = m_dir->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    // An empty folder is taken.
    QVERIFY(exportUltralytics(records, {}, out, TrainingOptions()).ok);
    // The folder now holds the first export and a foreign file. The refusal must leave both as
    // they are and name the option that would allow the export.
    QVERIFY(TestData::writeFile(out + QStringLiteral("/mine.txt"), "keep"));
    const QStringList before = filesUnder(out);
    const Result refused = exportUltralytics(records, {}, out, TrainingOptions());
    QVERIFY(!refused.ok);
    QVERIFY(refused.message.contains(QStringLiteral("--replace")));
    QCOMPARE(filesUnder(out), before);
    TrainingOptions replace;
    replace.replace = true;
    // Never the dataset's own folders, nor one above them.
    for (const QString &own : {m_dir->filePath(QStringLiteral("img")), m_dir->path()}) {
        // Even with replace set, these two folders are refused and must keep their files:
        // replacing either would delete the source images.
        const QStringList held = filesUnder(own);
        QVERIFY(!exportUltralytics(records, {}, own, replace).ok);
        QCOMPARE(filesUnder(own), held);
    }
    // A replacement swaps the whole folder and does not merge, so the foreign file goes with the
    // old content.
    QVERIFY(exportUltralytics(records, {}, out, replace).ok);
    QVERIFY(!QFile::exists(out + QStringLiteral("/mine.txt")));
    // No working folder may stay behind next to the output; hidden entries are listed so that one
    // with a leading dot would be seen.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({QStringLiteral("img"), QStringLiteral("out")}));
}

void TestUltralytics::brokenRowsWriteNothing()
{
    // A coordinate that is not a number (a damaged file's shape) gives a row ultralytics
    // rejects: the whole dataset stays unwritten.
    const QList<ImageAnnotations> records = images({{box(0, 0, 9, 9)},
        {shape(ShapeType::Polygon, {QPointF(1, 1), QPointF(qQNaN(), 5), QPointF(5, 9)})}});
    TrainingOptions options;
    options.task = UltralyticsTask::Segment;
    // Puts both images in the training split, so the path in the expected message is certain.
    options.valPercent = 0;
    const QString out = m_dir->filePath(QStringLiteral("out"));
    const Result result = exportUltralytics(records, {}, out, options);
    QVERIFY(!result.ok);
    QVERIFY2(result.message.contains(QStringLiteral("labels/train/p1.txt: line 1:")),
        qPrintable(result.message));
    // The sound image must not be blamed for the other one.
    QVERIFY(!result.message.contains(QStringLiteral("p0.txt")));
    // Neither the output folder nor a temporary one exists afterwards.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {QStringLiteral("img")});
}

// Each row names the step that fails and the end of the paths it fails for. The copy column
// switches the export to copying images, which the row about the copy step needs.
void TestUltralytics::replaceKeepsOldFolderOnFault_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("copy");
    // Putting the old folder back after a failed swap is the same step again: a fault of
    // the swap fails once.
    QTest::addColumn<bool>("once");
    // Fails when the finished folder is moved to its final name, at which point the old one has
    // already been moved aside and has to be put back.
    QTest::newRow("the new folder into place") << "rename"
                                               << "/out" << false << true;
    QTest::newRow("the old folder aside") << "rename"
                                          << ".old" << false << true;
    QTest::newRow("an image copy") << "copy"
                                   << ".png" << true << false;
    // Fails each time it is tried, so trying the sync again cannot get past it.
    QTest::newRow("every sync of a label file") << "sync"
                                                << ".txt" << false << false;
}

void TestUltralytics::replaceKeepsOldFolderOnFault()
{
    QFETCH(QString, step);
    QFETCH(QString, suffix);
    QFETCH(bool, copy);
    QFETCH(bool, once);
    const QList<ImageAnnotations> records = images({{box(0, 0, 9, 9)}, {box(5, 5, 20, 20)}});
    const QString out = m_dir->filePath(QStringLiteral("out"));
    // Gives the old folder content that a new export would not contain, so the compare at the end
    // can tell the two apart.
    QVERIFY(TestData::writeFile(out + QStringLiteral("/old/data.yaml"), "names: [x]\n"));
    const QStringList before = filesUnder(out);
    TrainingOptions options;
    options.replace = true;
    options.copy = copy;
    {
        // Declared before the fault scope, which refers to it, so that it outlives the scope.
        bool failed = false;
        const FileOps::FaultScope fault([&](FileOps::Step asked, const QString &path) {
            if (failed || asked != FileFaults::stepNamed(step) || !path.endsWith(suffix))
                return false;
            // With once set, the first match blocks any further fault and putting the old folder
            // back can succeed. Otherwise this stays false and each match fails.
            failed = once;
            return true;
        });
        const Result result = exportUltralytics(records, {}, out, options);
        QVERIFY(!result.ok);
    }
    // The fault ended with the block above, so these checks run on working file operations.
    QCOMPARE(filesUnder(out), before);
    QCOMPARE(
        TestData::readFile(out + QStringLiteral("/old/data.yaml")), QByteArray("names: [x]\n"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({QStringLiteral("img"), QStringLiteral("out")}));
}

// The dataset's image folders are empty and the images lie in img, so a label file finds its image
// by name and not by folder.
void TestUltralytics::importReportsUnmatchedFiles()
{
    const QString root = m_dir->filePath(QStringLiteral("ds"));
    QVERIFY(TestData::writeFile(root + QStringLiteral("/data.yaml"),
        "path: .\ntrain: images/train\nval: images/val\nnames: [cat, dog]\n"));
    QVERIFY(
        TestData::writeFile(root + QStringLiteral("/labels/train/p0.txt"), "1 0.5 0.5 0.2 0.2\n"));
    QVERIFY(
        TestData::writeFile(root + QStringLiteral("/labels/val/stray.txt"), "0 0.5 0.5 0.2 0.2\n"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/images/train")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/images/val")));
    // p0 has a label file and p1 has none; stray.txt belongs to neither.
    QList<ImageAnnotations> read = images({{}, {}});
    QList<LabelDef> labels;
    const Result result = importUltralytics(read, labels, root + QStringLiteral("/data.yaml"));
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(result.count, 1);
    QVERIFY2(result.message.contains(QStringLiteral("1 label file(s) match no image")),
        qPrintable(result.message));
    QVERIFY(result.message.contains(QStringLiteral("stray.txt")));
    QCOMPARE(read[0].boxes.size(), 1);
    QCOMPARE(read[0].boxes[0].label, QStringLiteral("dog"));
    // The centre 0.5 0.5 is (50, 25) and the size 0.2 0.2 is 20 x 10 px, so the left top corner is
    // (40, 20). Class 1 is dog.
    QCOMPARE(read[0].boxes[0].pixelRect(), QRect(40, 20, 20, 10));
    QVERIFY(read[0].dirty);
    // An image without a label file must stay unchanged, or it would be saved for nothing.
    QVERIFY(!read[1].dirty);
}

// Three sources for the names of the keypoints, in falling order of rank: the dataset's own
// kpt_names, the template of the class in the label list, and numbers starting at 1.
void TestUltralytics::importNamesKeypoints_data()
{
    QTest::addColumn<QByteArray>("kptNames");
    QTest::addColumn<QStringList>("personTemplate");
    QTest::addColumn<QStringList>("names");

    const QStringList personTemplate {QStringLiteral("head"), QStringLiteral("foot")};
    QTest::newRow("kpt_names first") << QByteArray("kpt_names: {0: [nose, tail]}\n")
                                     << personTemplate << QStringList {"nose", "tail"};
    QTest::newRow("else the class's template")
        << QByteArray() << personTemplate << QStringList {"head", "foot"};
    QTest::newRow("else numbered")
        << QByteArray() << QStringList() << QStringList {"kpt_1", "kpt_2"};
}

void TestUltralytics::importNamesKeypoints()
{
    QFETCH(QByteArray, kptNames);
    QFETCH(QStringList, personTemplate);
    const QString root = m_dir->filePath(QStringLiteral("ds"));
    // kptNames is a whole line of YAML or nothing, so it can simply be appended.
    QVERIFY(TestData::writeFile(root + QStringLiteral("/data.yaml"),
        "path: .\ntrain: images/train\nnames: [person]\nkpt_shape: [2, 3]\n" + kptNames));
    // Eleven columns for two keypoints. Their visibilities are 2 and 1, so both slots hold a point
    // that needs a name.
    QVERIFY(TestData::writeFile(
        root + QStringLiteral("/labels/train/p0.txt"), "0 0.5 0.5 0.5 0.5 0.4 0.4 2 0.6 0.6 1\n"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/images/train")));
    QList<ImageAnnotations> read = images({{}});
    QList<LabelDef> labels = labelsNamed({QStringLiteral("person")});
    labels[0].keypoints = personTemplate;
    const Result result = importUltralytics(read, labels, root + QStringLiteral("/data.yaml"));
    QVERIFY2(result.ok, qPrintable(result.message));
    QStringList names;
    for (const BoxAnnotation &shape : read[0].boxes) {
        // The list also holds the person box, whose label is not a keypoint name.
        if (shape.type == ShapeType::KeyPoint)
            names.append(shape.label);
    }
    QTEST(names, "names");
}

// Exit code 0 stands for success and 2 for arguments that are refused. OUT is replaced with a path
// in the test's folder once that folder exists.
void TestUltralytics::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");

    const QStringList exporting {"export", "ultralytics", "--out", "OUT"};
    // A single image goes to training, which leaves the validation split empty.
    QTest::newRow("a seeded export")
        << exporting + QStringList {"--task", "obb", "--seed", "9"} << 0
        << "Exported an obb dataset of 1 image(s) (1 train, 0 val, seed 9)";
    QTest::newRow("no task") << exporting << 2 << "Missing --task.";
    QTest::newRow("an unknown task")
        << exporting + QStringList {"--task", "classify"} << 2 << "Unknown task \"classify\"";
    // 101 is the first value past the limit.
    QTest::newRow("a share beyond 100")
        << exporting + QStringList {"--task", "pose", "--val-percent", "101"} << 2
        << "--val-percent takes 0 to 100.";
    QTest::newRow("training options of another format") << QStringList {"export", "yolo", "--out",
        "OUT", "--seed", "3"} << 2 << "--seed is only for the ultralytics format.";
    QTest::newRow("a task for another import") << QStringList {"import", "csv", "--in", "OUT",
        "--task", "detect"} << 2 << "--task is only for the ultralytics format.";
}

void TestUltralytics::commandLine()
{
    QFETCH(QStringList, arguments);
    // The records are dropped; the call is there to put p0.png on disk, where the command line
    // finds it through --images.
    images({{box(0, 0, 10, 10)}});
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("ann"))));
    // The replacement is case sensitive, so the option --out keeps its name.
    arguments.replaceInStrings(QStringLiteral("OUT"), m_dir->filePath(QStringLiteral("out")));
    // The program name comes first, as in the arguments of a real process.
    arguments.prepend(QStringLiteral("vellumark"));
    arguments << "--images" << m_dir->filePath(QStringLiteral("img")) << "--annotations"
              << m_dir->filePath(QStringLiteral("ann"));
    QString out, err;
    QTextStream o(&out), e(&err);
    QTEST(CommandLine::run(arguments, o, e), "code");
    // The streams may still hold text back, so both are flushed before the strings are read.
    o.flush();
    e.flush();
    QFETCH(QString, said);
    // Looks in both outputs together, as the table does not say which one carries the message.
    QVERIFY2((out + err).contains(said), qPrintable(out + err));
}

// Nothing here needs a window, so the tests run without a GUI application or a display.
QTEST_GUILESS_MAIN(TestUltralytics)
#include "tst_ultralytics.moc"
