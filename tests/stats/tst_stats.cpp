/*
 * Plants known problems in a temporary dataset and checks that the statistics report exactly
 * those. initTestCase builds the dataset once, and the tests after it share it through m_images
 * and m_annotations without changing it; the unreadable file gets a folder of its own. The same
 * data is looked at as a problem list, as counts, as two merged parts, and through the command
 * line with its JSON report. The expected totals depend on every planted image, so a new one means
 * going over the numbers in several tests.
 */
#include "exchange/commandline.h"
#include "exchange/datasetstats.h"
#include "model/datasetscan.h"
#include "model/imagefolder.h"
#include "model/labelconfig.h"
#include "model/shapekinds.h"
#include "model/vocxml.h"
#include "support/testdata.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <sys/stat.h>

using namespace DatasetStats;

namespace {

// The planted coordinates are chosen for this size, and the sides differ so that a swapped width
// and height can be noticed.
constexpr int kWidth = 200;
constexpr int kHeight = 120;

BoxAnnotation box(double x0, double y0, double x1, double y1, const QString &label = "car")
{
    return TestData::box(x0, y0, x1, y1, label);
}

BoxAnnotation keyPoint(double x, double y)
{
    return TestData::shape(ShapeType::KeyPoint, {{x, y}}, QStringLiteral("nose"));
}

// One shape of every kind, all well inside the image, none of them a problem.
QList<BoxAnnotation> cleanShapes()
{
    // The angle 30 is given twice, once to compute the corners and once as the stored angle, so
    // both have to change together.
    BoxAnnotation rotated = TestData::shape(ShapeType::RotatedBox,
        ShapeKinds::rotatedBoxCorners({100, 60}, 20, 10, 30), QStringLiteral("car"), true, 30);
    QList<QPointF> cuboid;
    // Two rows of four points: x runs through 120, 125, 130 and 135, while y is 20 for the first
    // four and 30 for the others.
    for (int i = 0; i < 8; ++i)
        cuboid.append(QPointF(120 + 5 * (i % 4), 20 + 10 * (i / 4)));
    // The nose at 20, 20 lies inside the first box, a car, so it has an owner and is no problem.
    return {box(10, 10, 50, 50),
        TestData::shape(ShapeType::Polygon, {{60, 60}, {90, 60}, {75, 90}}, "person"),
        TestData::shape(ShapeType::Line, {{10, 100}, {60, 110}}), keyPoint(20, 20), rotated,
        TestData::shape(ShapeType::Cuboid, cuboid),
        TestData::shape(ShapeType::Ellipse, {{150, 80}, {20, 10}}, "person")};
}

// Cars take a nose and wheels, persons hands only.
QList<LabelDef> labelFile()
{
    // zebra is left out, which makes it the unknown label. nose has an entry of its own because a
    // keypoint carries a label like other shapes.
    return {{"car", Qt::red, 0, {"nose", "wheel"}}, {"person", Qt::green, 0, {"hand"}},
        {"nose", Qt::blue}};
}

// A problem reduced to what the test compares. shape is the index in the image's shape list, or -1
// when the problem concerns the whole image.
struct Planted
{
    QString type;
    QString image;
    int shape;
};

// The image comes first, so sorted problems follow the letters that start the file names; type and
// shape settle the order within one image.
bool operator<(const Planted &a, const Planted &b)
{
    return std::tie(a.image, a.type, a.shape) < std::tie(b.image, b.type, b.shape);
}

bool operator==(const Planted &a, const Planted &b)
{
    return a.type == b.type && a.image == b.image && a.shape == b.shape;
}

// QCOMPARE picks this up to print a differing element, and frees the returned array itself.
char *toString(const Planted &p)
{
    return QTest::toString(QStringLiteral("%1 %2 %3").arg(p.type, p.image).arg(p.shape));
}

} // namespace

class TestStats : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void findsEachPlantedProblemOnce();
    void countsPerLabelKindAndSize();
    void mergedPartsEqualTheWhole();
    void unopenableFileIsDamagedNotMissing();
    void jsonReadByPython();
    void exitCodes_data();
    void exitCodes();

private:
    bool save(const QString &image, const QList<BoxAnnotation> &shapes, QSize fileSize = {});
    int runStats(const QStringList &arguments, QString *out = nullptr);

    QTemporaryDir m_dir;
    QString m_images;
    QString m_annotations;
};

// Writes the image and, if there are shapes, its annotation file. No shapes means no file, which
// is how b_empty.png gets its problem. fileSize is the size recorded in the XML, not that of the
// image; when left out it is an invalid QSize and the real size is recorded.
bool TestStats::save(const QString &image, const QList<BoxAnnotation> &shapes, QSize fileSize)
{
    if (!TestData::writeImage(m_images + '/' + image, kWidth, kHeight))
        return false;
    if (shapes.isEmpty())
        return true;
    if (!fileSize.isValid())
        fileSize = QSize(kWidth, kHeight);
    ImageAnnotations record;
    record.imagePath = m_images + '/' + image;
    record.xmlPath = ImageFolder::annotationPathFor(m_annotations, image);
    record.width = fileSize.width();
    record.height = fileSize.height();
    record.boxes = shapes;
    return VocXml::save(record, QStringLiteral("images"));
}

void TestStats::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_images = m_dir.filePath("images");
    m_annotations = m_dir.filePath("annotations");
    QVERIFY(QDir().mkpath(m_images) && QDir().mkpath(m_annotations));
    QVERIFY(save("a_clean.png", cleanShapes()));
    QVERIFY(save("b_empty.png", {}));
    // 210 is beyond the width of 200, so the shape at index 1 is out of bounds.
    QVERIFY(save("c_bounds.png", {box(10, 10, 40, 40), box(150, 10, 210, 50)}));
    QVERIFY(save("d_tiny.png", {box(10, 10, 12, 40)}));
    // The last car has IoU 0.85 with the second car: close, but no duplicate.
    QVERIFY(save("e_duplicate.png",
        {box(10, 10, 50, 50), box(60, 10, 90, 40, "person"), box(11, 10, 50, 50),
            box(10, 10, 45, 50)}));
    // A keypoint belongs to a box of a class that takes its name: the first nose lies in no
    // box, the second in a person, whose template has no nose, the last in a car, whose
    // template has one.
    QVERIFY(save("f_keypoint.png",
        {box(10, 10, 40, 40, "person"), keyPoint(150, 100), keyPoint(25, 20),
            box(100, 60, 140, 100), keyPoint(120, 80)}));
    QVERIFY(save("g_label.png", {box(10, 10, 50, 50, "zebra")}));
    QVERIFY(TestData::writeImage(m_images + "/h_damaged.png", kWidth, kHeight));
    // The text breaks off inside the second object. The first one is complete and still counts in
    // the statistics.
    QVERIFY(TestData::writeFile(m_annotations + "/h_damaged.xml",
        "<annotation><size><width>200</width><height>120</height></size>"
        "<object><name>car</name><bndbox><xmin>10</xmin><ymin>10</ymin><xmax>49</xmax>"
        "<ymax>49</ymax></bndbox></object><object><name>car</name><bndb"));
    // Both images named i_clash use the same XML file, and the later one, the .png, is reported.
    // The box reaches exactly to 200 and 120, which is not yet out of bounds.
    QVERIFY(save("i_clash.jpg", {box(0, 0, 200, 120, "person")}));
    QVERIFY(TestData::writeImage(m_images + "/i_clash.png", kWidth, kHeight));
    // Records 120 x 200 for an image of 200 x 120. The box fits either way, so the size is the one
    // problem.
    QVERIFY(save("j_size.png", {box(10, 10, 50, 50)}, QSize(kHeight, kWidth)));
    // Stored 800 x 600 and turned upright by its orientation tag: its file's 600 x 800 is right.
    QVERIFY(TestData::writeFile(m_images + "/k_phone.jpg", TestData::orientedJpeg(6)));
    // Saved by hand because save() would write a plain 200 x 120 image to this path.
    ImageAnnotations phone;
    phone.imagePath = m_images + "/k_phone.jpg";
    phone.xmlPath = m_annotations + "/k_phone.xml";
    phone.width = 600;
    phone.height = 800;
    phone.boxes = {box(10, 10, 50, 50)};
    QVERIFY(VocXml::save(phone, "images"));
    QVERIFY(LabelConfig::write(m_annotations + '/' + LabelConfig::fileName(), labelFile()));
}

void TestStats::findsEachPlantedProblemOnce()
{
    QList<Planted> found;
    for (const Problem &p : collect(m_images, m_annotations).problems())
        found.append({problemTypeName(p.type), p.image, p.shape});
    // Sorting makes the test independent of the order of reporting, and expected has to follow the
    // same order. The whole list is compared, so a problem reported twice fails as well.
    std::sort(found.begin(), found.end());
    const QList<Planted> expected {{"empty_image", "b_empty.png", -1},
        {"out_of_bounds", "c_bounds.png", 1}, {"tiny", "d_tiny.png", 0},
        {"duplicate", "e_duplicate.png", 2}, {"keypoint_outside", "f_keypoint.png", 1},
        {"keypoint_outside", "f_keypoint.png", 2}, {"unknown_label", "g_label.png", 0},
        {"damaged_file", "h_damaged.png", -1}, {"name_clash", "i_clash.png", -1},
        {"size_mismatch", "j_size.png", -1}};
    QCOMPARE(found, expected);
}

void TestStats::countsPerLabelKindAndSize()
{
    const DatasetStatistics stats = collect(m_images, m_annotations);
    // b_empty.png is the one image without annotations. The 25 shapes include the car read from
    // the damaged file, and the person in i_clash.xml twice, once for each image that uses it.
    QCOMPARE(stats.images(), 12);
    QCOMPARE(stats.annotated(), 11);
    QCOMPARE(stats.shapes(), 25);
    QCOMPARE(stats.labels().keys(), QStringList({"car", "nose", "person", "zebra"}));
    // Pairs of shapes and images, in the order of the labels above. For nose, one in a_clean.png
    // and three in f_keypoint.png give 4 shapes in 2 images.
    const QList<QPair<int, int>> perLabel {{14, 8}, {4, 2}, {6, 5}, {1, 1}};
    for (int i = 0; i < perLabel.size(); ++i) {
        const LabelCount count = stats.labels().value(stats.labels().keys().at(i));
        QCOMPARE(qMakePair(count.shapes, count.images), perLabel.at(i));
    }
    // Indexed by the value of ShapeType: 16 boxes, 4 keypoints and one of each other kind add up
    // to 25.
    const QList<int> perKind {16, 1, 1, 4, 1, 1, 1};
    for (int i = 0; i < perKind.size(); ++i)
        QCOMPARE(stats.kindCount(ShapeType(i)), perKind.at(i));
    // 5 + 10 + 2 is 17, not 25, because some kinds have no size class. The two large ones are the
    // 200 x 120 person, counted for both images.
    QCOMPARE(stats.sizeCount(SizeClass::Small), 5);
    QCOMPARE(stats.sizeCount(SizeClass::Medium), 10);
    QCOMPARE(stats.sizeCount(SizeClass::Large), 2);
}

// A window following the scan adds images as they come; parts added apart and merged must
// give what one pass gives.
void TestStats::mergedPartsEqualTheWhole()
{
    const QList<ImageAnnotations> records = recordsToCount(m_images, m_annotations);
    DatasetStatistics first;
    DatasetStatistics second;
    first.setLabelList({"car", "person", "nose"});
    second.setLabelList({"car", "person", "nose"});
    // Facts read from one record cannot tell that another image uses the same file, so this is
    // worked out over the whole list and filled in by index.
    const QStringList sharers = earlierSharers(records);
    for (int i = 0; i < records.size(); ++i) {
        ImageFacts facts = readImageFacts(records.at(i));
        facts.sharesFileWith = sharers.at(i);
        (i < 6 ? first : second).add(summarizeImage(facts, labelFile()));
    }
    first.merge(second);
    const DatasetStatistics whole = collect(m_images, m_annotations);
    QCOMPARE(first.images(), whole.images());
    QCOMPARE(first.shapes(), whole.shapes());
    QCOMPARE(first.labels().keys(), whole.labels().keys());
    QCOMPARE(first.labels().value("person").images, whole.labels().value("person").images);
    QCOMPARE(first.imagesWith("nose"), QStringList({"a_clean.png", "f_keypoint.png"}));
    QCOMPARE(first.kindCount(ShapeType::KeyPoint), whole.kindCount(ShapeType::KeyPoint));
    // Comparing the full reports also catches differences that the single checks above do not look
    // at.
    QCOMPARE(jsonReport(first), jsonReport(whole));
}

// A FIFO in place of the annotation file cannot be read without blocking; its shapes are
// unknown, which is not the same as there being none.
void TestStats::unopenableFileIsDamagedNotMissing()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("images") && QDir(dir.path()).mkdir("annotations"));
    QVERIFY(TestData::writeImage(dir.filePath("images/a.png"), 20, 20));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("annotations/a.xml")).constData(), 0600), 0);
    QStringList found;
    // Both problems are expected: the file counts as damaged, and with no shapes read from it the
    // image counts as empty too.
    for (const Problem &p : collect(dir.filePath("images"), dir.filePath("annotations")).problems())
        found.append(problemTypeName(p.type));
    QCOMPARE(found, QStringList({"damaged_file", "empty_image"}));
}

// Runs the command in this process, with the program name and subcommand put in front as on a real
// command line. The error text is dropped.
int TestStats::runStats(const QStringList &arguments, QString *out)
{
    QString outText;
    QString errText;
    QTextStream outStream(&outText);
    QTextStream errStream(&errText);
    const int code
        = CommandLine::run(QStringList {"vellumark", "stats"} + arguments, outStream, errStream);
    if (out)
        *out = outText;
    return code;
}

void TestStats::jsonReadByPython()
{
    QString json;
    QCOMPARE(runStats({"--images", m_images, "--annotations", m_annotations, "--json"}, &json), 0);
    const QString path = m_dir.filePath("stats.json");
    QVERIFY(TestData::writeFile(path, json.toUtf8()));
    QProcess python;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The check script gets the path of the report through this variable, which has to be set
    // before the process starts.
    env.insert("STATS_JSON", path);
    python.setProcessEnvironment(env);
    python.start(VELLUMARK_TEST_PYTHON, {STATS_JSON_CHECK});
    // Also false when the interpreter cannot be started, so a missing Python fails the test
    // instead of skipping it.
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0,
        python.readAllStandardError().constData());
}

void TestStats::exitCodes_data()
{
    // The codes are 0 for a finished run even if it found problems, 1 for a missing folder and 2
    // for wrong options.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::newRow("problems found")
        << QStringList {"--images", "IMAGES", "--annotations", "ANNOTATIONS"} << 0;
    QTest::newRow("missing images folder")
        << QStringList {"--images", "NONE", "--annotations", "ANNOTATIONS"} << 1;
    QTest::newRow("missing annotations folder")
        << QStringList {"--images", "IMAGES", "--annotations", "NONE"} << 1;
    QTest::newRow("bad option") << QStringList {"--images", "IMAGES", "--annotations",
        "ANNOTATIONS", "--colour"}
                                << 2;
    QTest::newRow("no images option") << QStringList {"--annotations", "ANNOTATIONS"} << 2;
}

void TestStats::exitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    // The upper-case words in the rows stand for real paths. Matching is case-sensitive, so
    // options such as --images stay as they are; NONE becomes a folder that is not created.
    arguments.replaceInStrings("ANNOTATIONS", m_annotations);
    arguments.replaceInStrings("IMAGES", m_images);
    arguments.replaceInStrings("NONE", m_dir.filePath("none"));
    QString out;
    QCOMPARE(runStats(arguments, &out), code);
    // The same ten problems that findsEachPlantedProblemOnce lists.
    if (code == 0)
        QVERIFY(out.contains("Problems: 10\n"));
}

// No widgets or windows are used, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestStats)
#include "tst_stats.moc"
