/*
 * Tests the path from raw model detections to saved annotation files, and the undo that takes them
 * back. The first tests call the proposal, mapping, journal and merge functions directly; the
 * later ones drive the whole command line or a PrelabelClient that runs a Python worker process.
 * Most worker tests use a scripted worker whose "model file" is a JSON fixture saying what to
 * answer, when to die, hang or stay silent, so no real model is needed. Each test row gets a new
 * temporary dataset of three small images. Client tests attach their signal spies before sending a
 * request, because answers arrive later through the event loop.
 */
#include "exchange/autolabelrun.h"
#include "exchange/commandline.h"
#include "model/atomicfile.h"
#include "model/changejournal.h"
#include "model/labelconfig.h"
#include "model/labelmapping.h"
#include "model/proposals.h"
#include "model/shapekinds.h"
#include "model/vocxml.h"
#include "support/testdata.h"
#include "model/prelabelclient.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineF>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using Proposals::Proposal;

namespace {

// Builds one detection in the JSON form that Proposals::fromJson reads. The "keypoints" key is
// left out when there are none, so plain boxes and polygons are tested without it.
QJsonObject shapeJson(const QString &className, double score, const QString &kind,
    const QList<QPointF> &points, const QJsonArray &keypoints = {})
{
    QJsonArray array;
    for (const QPointF &p : points)
        array.append(QJsonArray {p.x(), p.y()});
    QJsonObject object {{"class", className}, {"score", score}, {"kind", kind}, {"points", array}};
    if (!keypoints.isEmpty())
        object.insert("keypoints", keypoints);
    return object;
}

QJsonObject boxJson(
    const QString &className, double score, double x1, double y1, double x2, double y2)
{
    return shapeJson(className, score, "box", {{x1, y1}, {x2, y2}});
}

// Reads a saved annotation file back through VocXml, so the command tests compare what was really
// written to disk and not what the run reported.
QList<BoxAnnotation> readShapes(const QString &xmlPath)
{
    ImageAnnotations record;
    record.xmlPath = xmlPath;
    VocXml::load(record);
    return record.boxes;
}

// Every file below folder, by relative path, with its bytes.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), TestData::readFile(path));
    }
    return files;
}

// A closed outline of a w x h rectangle at (x, y) traced every quarter pixel, each vertex
// pushed off the edge by up to wobble.
QList<QPointF> tracedRectangle(double x, double y, double w, double h, double wobble)
{
    QList<QPointF> outline;
    const QPointF corners[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    int n = 0;
    for (int side = 0; side < 4; ++side) {
        const QPointF a = corners[side];
        const QPointF b = corners[(side + 1) % 4];
        const QPointF normal(-(b - a).y(), (b - a).x());
        const QPointF unit = normal / QLineF(a, b).length();
        const int steps = int(QLineF(a, b).length() * 4);
        // The counter n runs on across the sides while i restarts, so the wobble keeps its
        // three-step rhythm around the corners.
        for (int i = 0; i < steps; ++i, ++n)
            outline.append(a + (b - a) * (double(i) / steps) + unit * wobble * ((n % 3) - 1));
    }
    return outline;
}

// Shortest distance from p to the closed outline, including the edge from the last point back to
// the first. An empty outline yields the huge starting value, which fails every tolerance check.
double distanceToOutline(const QPointF &p, const QList<QPointF> &outline)
{
    double best = 1e300;
    for (qsizetype i = 0; i < outline.size(); ++i) {
        const QPointF a = outline[i];
        const QPointF b = outline[(i + 1) % outline.size()];
        const QPointF d = b - a;
        // Position of the nearest point along the edge, 0 at a and 1 at b. Clamping keeps it on
        // the edge and not on the endless line through it; the tiny lower bound avoids dividing by
        // zero when two neighbouring points coincide.
        const double t = std::clamp(
            QPointF::dotProduct(p - a, d) / std::max(QPointF::dotProduct(d, d), 1e-12), 0.0, 1.0);
        best = std::min(best, QLineF(p, a + t * d).length());
    }
    return best;
}

} // namespace

// Qt Test calls the private slots by name: a slot ending in _data fills the table for the slot
// without that ending, and init() runs before every row. Renaming one of a pair without the other
// therefore breaks the link, and QFETCH then finds no data.
class TestPrelabel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void tasksBecomeTheirKinds_data();
    void tasksBecomeTheirKinds();
    void malformedShapeIsRefused();
    void outlineIsSimplifiedWithinOnePixel();
    void rotatedBoxTakesEitherCornerOrder_data();
    void rotatedBoxTakesEitherCornerOrder();
    void thresholdRefiltersWithoutANewRequest();

    void labelMapping_data();
    void labelMapping();
    void mappingIsKeptPerModel();

    void journalRevertRestoresBytes();
    void mergePolicies_data();
    void mergePolicies();

    void commandAppliesPolicies_data();
    void commandAppliesPolicies();
    void commandRevertRestoresTheDatasetByteForByte();
    void commandKeepsTheMappingAndAddsMappedLabels();
    void commandReportsWhatTheUserCanFix_data();
    void commandReportsWhatTheUserCanFix();

    void realWorkerAnswersEachTask_data();
    void realWorkerAnswersEachTask();
    void deadWorkerIsReportedAndReplaced();
    void stuckWorkerTimesOut();
    void requestSkippedByTheWorkerFails();

private:
    // Writes the fixture the stand-in worker answers from; returns its path.
    QString writeFixture(const QJsonObject &fixture);
    // Runs the command line; returns the exit code.
    int runCommand(const QStringList &arguments, QString *out = nullptr, QString *err = nullptr);
    QStringList datasetArguments() const;
    PrelabelClient *newClient();

    // Owns the dataset folder. Replacing it in init() deletes the folder of the row before, so
    // m_images and m_annotations are valid for the current row only.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_images;
    QString m_annotations;
    // The scripted worker beside the test program. It is set once for the whole run, unlike the
    // paths above.
    QString m_worker;
};

// Test mode sends the standard settings and data paths to separate test locations, so a run leaves
// the user's own settings alone. The worker script has to lie beside the test program; checking
// that here stops the run early with its path in the message.
void TestPrelabel::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    m_worker = QCoreApplication::applicationDirPath() + "/prelabel_worker.py";
    QVERIFY2(QFileInfo(m_worker).isFile(), qPrintable(m_worker));
}

// Sets up a dataset with no annotations. Tests rely on exactly three images, a.png, b.png and
// c.png, of 64 x 48 pixels: image counts, request counts and reported sizes are all checked
// against that.
void TestPrelabel::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_images = m_dir->filePath("images");
    m_annotations = m_dir->filePath("annotations");
    QVERIFY(QDir().mkpath(m_images));
    QVERIFY(QDir().mkpath(m_annotations));
    for (const char *name : {"a.png", "b.png", "c.png"})
        QVERIFY(TestData::writeImage(QDir(m_images).filePath(name), 64, 48));
}

// The fixture is saved under a model's file name, so passing this path as the model also hands the
// worker its script. The worker logs its requests next to it, in the same name with ".requests"
// added, one line per request.
QString TestPrelabel::writeFixture(const QJsonObject &fixture)
{
    const QString path = m_dir->filePath("model.pt");
    TestData::writeFile(path, QJsonDocument(fixture).toJson());
    return path;
}

// The arguments shared by the runs over the dataset, without a model. Tests append their own
// options after these, and some repeat an option such as --python or --model to override the one
// given earlier.
QStringList TestPrelabel::datasetArguments() const
{
    return {"vellumark", "autolabel", "--images", m_images, "--annotations", m_annotations,
        "--python", VELLUMARK_TEST_PYTHON};
}

// Calls the command line inside the test process, with strings in place of the console.
int TestPrelabel::runCommand(const QStringList &arguments, QString *out, QString *err)
{
    QString outText;
    QString errText;
    QTextStream outStream(&outText);
    QTextStream errStream(&errText);
    const int code = CommandLine::run(arguments, outStream, errStream);
    // A text stream may hold text back in its buffer, so both are flushed before the strings are
    // copied.
    outStream.flush();
    errStream.flush();
    if (out)
        *out = outText;
    if (err)
        *err = errText;
    return code;
}

// The client is a child of the test object, so it lives until the whole run ends and the tests
// need not delete it.
PrelabelClient *TestPrelabel::newClient()
{
    auto *client = new PrelabelClient(this);
    client->setInterpreter(VELLUMARK_TEST_PYTHON);
    client->setWorkerScript(m_worker);
    return client;
}

void TestPrelabel::tasksBecomeTheirKinds_data()
{
    QTest::addColumn<QJsonObject>("shape");
    QTest::addColumn<QList<int>>("kinds");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<bool>>("visible");

    QTest::newRow("detect") << boxJson("car", 0.9, 1, 2, 30, 40)
                            << QList<int> {int(ShapeType::BBox)} << QStringList {"car"}
                            << QList<bool> {true};
    QTest::newRow("segment") << shapeJson("car", 0.9, "polygon", tracedRectangle(5, 5, 20, 10, 0.3))
                             << QList<int> {int(ShapeType::Polygon)} << QStringList {"car"}
                             << QList<bool> {true};
    // Scores 0.9, 0.3 and 0.1 against the visible 0.5 and kept 0.2 thresholds.
    const QJsonArray keypoints {QJsonObject {{"name", "nose"}, {"x", 5}, {"y", 6}, {"score", 0.9}},
        QJsonObject {{"name", "left_eye"}, {"x", 7}, {"y", 6}, {"score", 0.3}},
        QJsonObject {{"name", "right_eye"}, {"x", 3}, {"y", 6}, {"score", 0.1}}};
    QTest::newRow("pose") << shapeJson("car", 0.9, "box", {{1, 2}, {30, 40}}, keypoints)
                          << QList<int> {int(ShapeType::BBox), int(ShapeType::KeyPoint),
                                 int(ShapeType::KeyPoint)}
                          << QStringList {"car", "nose", "left_eye"}
                          << QList<bool> {true, true, false};
    QTest::newRow("obb") << shapeJson(
        "car", 0.9, "rotatedbox", {{10, 10}, {30, 10}, {30, 20}, {10, 20}})
                         << QList<int> {int(ShapeType::RotatedBox)} << QStringList {"car"}
                         << QList<bool> {true};
}

// One JSON detection must give one proposal, which then unfolds into one shape, or several for a
// pose. The empty thresholds stand for the defaults.
void TestPrelabel::tasksBecomeTheirKinds()
{
    QFETCH(QJsonObject, shape);
    QFETCH(QList<int>, kinds);
    QFETCH(QStringList, labels);
    QFETCH(QList<bool>, visible);
    QList<Proposal> proposals;
    QString error;
    QVERIFY2(Proposals::fromJson(QJsonArray {shape}, &proposals, &error), qPrintable(error));
    QCOMPARE(proposals.size(), 1);
    const QList<BoxAnnotation> shapes = Proposals::shapesOf(proposals[0], "car", {});
    QCOMPARE(shapes.size(), kinds.size());
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        QCOMPARE(int(shapes[i].type), kinds[i]);
        QCOMPARE(shapes[i].label, labels[i]);
        QCOMPARE(shapes[i].visible, visible[i]);
        // Every shape must have at least the points its kind needs, or the rest of the program
        // could not draw or save it.
        QVERIFY(int(shapes[i].points.size()) >= ShapeKinds::of(shapes[i].type).minPoints);
    }
    // The first threshold is for the detection itself: a score of 0.9 is below 0.95, so nothing is
    // left, and the keypoints of a refused pose go with its box.
    QVERIFY(Proposals::shapesOf(proposals[0], "car", {0.95, 0.5, 0.2}).isEmpty());
}

void TestPrelabel::malformedShapeIsRefused()
{
    QList<Proposal> proposals;
    QString error;
    // A sound box followed by a polygon of only two points, which has no area.
    const QJsonArray shapes {
        boxJson("car", 0.9, 1, 2, 3, 4), shapeJson("car", 0.9, "polygon", {{1, 1}, {2, 2}})};
    QVERIFY(!Proposals::fromJson(shapes, &proposals, &error));
    // The message counts shapes from 1, so the second entry is "Shape 2". The shape read before it
    // stays in the list, so callers must go by the return value and not by whether the list is
    // empty.
    QVERIFY2(error.contains("Shape 2"), qPrintable(error));
    QCOMPARE(proposals.size(), 1);
    // A missing score is refused and not read as 0, which would silently drop the shape at any
    // threshold.
    QJsonObject noScore = boxJson("car", 0.9, 1, 2, 3, 4);
    noScore.remove("score");
    QVERIFY(!Proposals::fromJson({noScore}, &proposals, &error));
}

void TestPrelabel::outlineIsSimplifiedWithinOnePixel()
{
    // Without wobble only the corners carry information, so 560 points come down to 4.
    QCOMPARE(Proposals::simplifyOutline(tracedRectangle(10, 20, 40, 30, 0.0), 1.0).size(), 4);
    const QList<QPointF> traced = tracedRectangle(10, 20, 40, 30, 0.4);
    const QList<QPointF> simple = Proposals::simplifyOutline(traced, 1.0);
    // Checks both sides of the bargain: few points remain, and every traced point is still within
    // one pixel of the simplified outline. The small addition allows for rounding.
    QVERIFY2(simple.size() <= 8, qPrintable(QString::number(simple.size())));
    for (const QPointF &p : traced)
        QVERIFY2(distanceToOutline(p, simple) <= 1.0 + 1e-9, qPrintable(QString::number(p.x())));
    // A wobble beyond the tolerance is detail the outline keeps.
    QVERIFY(Proposals::simplifyOutline(tracedRectangle(10, 20, 40, 30, 1.5), 1.0).size() > 50);
    // The third point lies only 0.1 from the line between the other two, within tolerance, yet
    // dropping it would leave two points. A polygon keeps at least three.
    const QList<QPointF> triangle {{0, 0}, {10, 0}, {5, 0.1}};
    QCOMPARE(Proposals::simplifyOutline(triangle, 1.0), triangle);
    // The same lower limit for a longer outline: twenty points inside a band 0.2 high could all
    // collapse onto one line, but three must stay.
    QList<QPointF> flat;
    for (int i = 0; i < 20; ++i)
        flat.append(QPointF(i, i % 2 ? 0.2 : 0.0));
    QCOMPARE(Proposals::simplifyOutline(flat, 1.0).size(), 3);
}

// Each row gives the same kind of box with its corners handed over from another starting corner or
// in the other turning direction.
void TestPrelabel::rotatedBoxTakesEitherCornerOrder_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<bool>("reversed");
    QTest::addColumn<int>("start");
    QTest::newRow("30 degrees") << 30.0 << false << 0;
    QTest::newRow("30 degrees, other start") << 30.0 << false << 2;
    QTest::newRow("-20 degrees, other turning order") << -20.0 << true << 1;
    QTest::newRow("upright") << 0.0 << false << 3;
}

void TestPrelabel::rotatedBoxTakesEitherCornerOrder()
{
    QFETCH(double, angle);
    QFETCH(bool, reversed);
    QFETCH(int, start);
    const QPointF centre(40, 30);
    QList<QPointF> corners = ShapeKinds::rotatedBoxCorners(centre, 30, 12, angle);
    if (reversed)
        std::reverse(corners.begin(), corners.end());
    // Moves the corner at index start to the front. In the -20 degree row the corners 0 1 2 3
    // become 3 2 1 0 and then 2 1 0 3, so the first edge handed over is the short side of 12 and
    // not the long one of 30.
    std::rotate(corners.begin(), corners.begin() + start, corners.end());
    const Proposal box = Proposals::rotatedBoxFrom(corners);
    QCOMPARE(box.type, ShapeType::RotatedBox);
    // A rectangle can be described by angles 90 degrees apart with its sides swapped, such as 30 x
    // 12 at 30 degrees or 12 x 30 at -60. Keeping the angle above -45 and at most 45 leaves one
    // description, here the 30 degree one.
    QVERIFY(box.angle > -45.0 && box.angle <= 45.0);
    // Rebuilds the box from its centre, sides and angle and compares corner by corner. This holds
    // only if the stored points are in the order rotatedBoxCorners uses, with the width from point
    // 0 to 1 and the height from 1 to 2.
    const QList<QPointF> again
        = ShapeKinds::rotatedBoxCorners(centre, QLineF(box.points[0], box.points[1]).length(),
            QLineF(box.points[1], box.points[2]).length(), box.angle);
    for (int i = 0; i < 4; ++i)
        QVERIFY(QLineF(again[i], box.points[i]).length() < 1e-6);
    // The same four corners, whichever way they came.
    for (const QPointF &corner : corners) {
        bool found = false;
        for (const QPointF &p : box.points)
            found = found || QLineF(corner, p).length() < 1e-6;
        QVERIFY(found);
    }
    QVERIFY2(std::abs(box.angle - angle) < 1e-9, qPrintable(QString::number(box.angle)));
}

void TestPrelabel::thresholdRefiltersWithoutANewRequest()
{
    const QString model = writeFixture({{"images",
        QJsonObject {{"a.png",
            QJsonArray {boxJson("car", 0.9, 1, 1, 9, 9), boxJson("car", 0.4, 2, 2, 9, 9),
                boxJson("car", 0.15, 3, 3, 9, 9)}}}}});
    PrelabelClient *client = newClient();
    QSignalSpy results(client, &PrelabelClient::resultReady);
    // The request asks for scores from 0.1 up, lower than any threshold tried below, so the weaker
    // detections are already in the set when the threshold is lowered.
    const int id = client->request({QDir(m_images).filePath("a.png"), model, 0.1, 0.7, {}});
    QVERIFY(results.wait(20000));
    QCOMPARE(results.first().at(0).toInt(), id);
    const auto set = results.first().at(1).value<Proposals::ProposalSet>();
    QCOMPARE(set.proposals.size(), 3);
    QCOMPARE(QSize(set.width, set.height), QSize(64, 48));
    // Of the scores 0.9, 0.4 and 0.15, one reaches 0.5 and two reach 0.3.
    QCOMPARE(Proposals::accepted(set, {0.5, 0.5, 0.2}).size(), 1);
    QCOMPARE(Proposals::accepted(set, {0.3, 0.5, 0.2}).size(), 2);
    // At the threshold is in.
    QCOMPARE(Proposals::accepted(set, {0.4, 0.5, 0.2}).size(), 2);
    QCOMPARE(Proposals::shapesOf(set.proposals[1], "car", {0.4, 0.5, 0.2}).size(), 1);
    // A set answers for any threshold from the requested 0.1 upwards. At 0.05 there could be
    // detections the worker never sent, so that needs a new request.
    QVERIFY(set.covers(0.3));
    QVERIFY(!set.covers(0.05));
    // One logged line proves that all the filtering above worked on the stored set without asking
    // the worker again.
    QCOMPARE(TestData::readFile(model + ".requests").count('\n'), 1);
}

// An empty label means the class is left out. Names match without regard to case and the label's
// own spelling wins, so "CAR=vehicle" turns car into the existing "Vehicle", while a target no
// label has is kept as typed. An entry with nothing after the equals sign ignores the class even
// though a label of that name exists.
void TestPrelabel::labelMapping_data()
{
    QTest::addColumn<QString>("mapping");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("label");
    QTest::newRow("same name, other case") << ""
                                           << "Person"
                                           << "person";
    QTest::newRow("no label of its name") << ""
                                          << "dog"
                                          << "";
    QTest::newRow("mapped to a label") << "CAR=vehicle"
                                       << "car"
                                       << "Vehicle";
    QTest::newRow("mapped to a new name") << "dog=animal"
                                          << "Dog"
                                          << "animal";
    QTest::newRow("ignored") << "person="
                             << "person"
                             << "";
}

void TestPrelabel::labelMapping()
{
    QFETCH(QString, mapping);
    QFETCH(QString, className);
    QFETCH(QString, label);
    LabelMapping map;
    QString error;
    QVERIFY(map.parse(mapping, &error));
    const QList<LabelDef> labels {{"person", Qt::red}, {"Vehicle", Qt::blue}};
    QCOMPARE(map.labelFor(className, labels), label);
    // An entry needs an equals sign and a class name before it; both faults are reported and not
    // skipped.
    QVERIFY(!map.parse("car", &error));
    QVERIFY(!map.parse("=car", &error));
}

// Mappings are stored in the annotations folder under the model's file name without its folder, so
// a moved model still finds its own. Saving the second model's mapping must leave the first one's
// in place.
void TestPrelabel::mappingIsKeptPerModel()
{
    LabelMapping first;
    first.map("car", "vehicle");
    LabelMapping second;
    second.ignore("car");
    QVERIFY(LabelMapping::save(m_annotations, "/models/a.pt", first));
    QVERIFY(LabelMapping::save(m_annotations, "/elsewhere/b.onnx", second));
    LabelMapping read;
    QVERIFY(LabelMapping::load(m_annotations, "/moved/a.pt", &read));
    QCOMPARE(read, first);
    QVERIFY(LabelMapping::load(m_annotations, "b.onnx", &read));
    QCOMPARE(read, second);
    // A model with no stored mapping is no error: loading succeeds and empties the mapping that
    // was read before.
    QVERIFY(LabelMapping::load(m_annotations, "c.pt", &read));
    QVERIFY(read.choices().isEmpty());
    // A damaged file is neither taken as empty nor written over.
    const QString file = QDir(m_annotations).filePath(LabelMapping::fileName());
    TestData::writeFile(file, "{ damaged");
    QVERIFY(!LabelMapping::load(m_annotations, "a.pt", &read));
    QVERIFY(!LabelMapping::save(m_annotations, "a.pt", first));
    QCOMPARE(TestData::readFile(file), QByteArray("{ damaged"));
}

void TestPrelabel::journalRevertRestoresBytes()
{
    const QString changed = QDir(m_annotations).filePath("a.xml");
    const QString created = QDir(m_annotations).filePath("b.xml");
    const QString deleted = QDir(m_annotations).filePath("c.xml");
    // The length is given because the text contains a zero byte, at which a plain C string would
    // end. The zero byte and the carriage return would also reveal any handling of the file as
    // text.
    TestData::writeFile(changed, QByteArray("original \0 bytes\r\n", 18));
    TestData::writeFile(deleted, "to be deleted");
    const auto before = snapshot(m_annotations);
    ChangeJournal journal(m_annotations, ".undo");
    QString error;
    QVERIFY(journal.begin(&error));
    QVERIFY(!journal.canRevert());
    // Files are kept before they are touched. One that does not exist yet is kept too, which is
    // how the undo knows to delete it. Keeping the same file again must not count it twice.
    QVERIFY2(journal.keep({changed, created}, &error), qPrintable(error));
    QVERIFY(journal.keep({deleted, changed}, &error));
    // Replaced whole, as every writer of the program replaces a file.
    QVERIFY(AtomicFile::write(changed, "new"));
    TestData::writeFile(created, "new");
    QVERIFY(QFile::remove(deleted));
    QVERIFY(journal.canRevert());
    // A second journal over the same folder, as the next program run would open it.
    ChangeJournal reopened(m_annotations, ".undo");
    // Three files come back: one is restored, one recreated and the newly created one removed. The
    // snapshot then also shows that the journal's own folder holds no files any more.
    QCOMPARE(reopened.revert(&error), 3);
    QCOMPARE(snapshot(m_annotations), before);
    QVERIFY(!reopened.canRevert());
    // With nothing left to undo the result is -1, which differs from a count of files.
    QCOMPARE(reopened.revert(&error), -1);
    // Paths outside the journal's folder are refused, so an undo cannot reach beyond the
    // annotations.
    QVERIFY(!journal.keep({m_dir->filePath("elsewhere.xml")}, &error));
    // The next run forgets what the previous one kept.
    QVERIFY(journal.begin(&error));
    QVERIFY(journal.keep({changed}, &error));
    QVERIFY(journal.begin(&error));
    QVERIFY(!journal.canRevert());
}

void TestPrelabel::mergePolicies_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("duplicates");
    // Add keeps the existing car, leaves out the second car as a duplicate and takes the person:
    // two shapes, one left out. Replace drops the existing car and takes both new shapes, so
    // nothing counts as a duplicate.
    QTest::newRow("add") << int(AutolabelPolicy::Add) << 2 << 1;
    QTest::newRow("replace") << int(AutolabelPolicy::Replace) << 2 << 0;
}

void TestPrelabel::mergePolicies()
{
    QFETCH(int, policy);
    QFETCH(int, count);
    QFETCH(int, duplicates);
    const QList<BoxAnnotation> existing {TestData::box(0, 0, 10, 10, "car")};
    // The first overlaps the car at 81/100, the second is another label in the same place.
    const QList<QList<BoxAnnotation>> groups {
        {TestData::box(1, 1, 10, 10, "car")}, {TestData::box(0, 0, 10, 10, "person")}};
    int left = -1;
    const QList<BoxAnnotation> merged
        = Autolabel::merge(existing, groups, AutolabelPolicy(policy), &left);
    QCOMPARE(merged.size(), count);
    QCOMPARE(left, duplicates);
    // The boxes are given by their corners. They share 9 x 9 = 81; the areas are 100 and 81, so
    // their union is 100 + 81 - 81 = 100 and the overlap is 0.81.
    QCOMPARE(Autolabel::overlap(existing[0], groups[0][0]), 0.81);
    // Replacing with nothing keeps what is there, so an image in which the model finds nothing
    // does not lose its annotations.
    QCOMPARE(Autolabel::merge(existing, {}, AutolabelPolicy::Replace, &left), existing);
}

void TestPrelabel::commandAppliesPolicies_data()
{
    QTest::addColumn<QString>("policy");
    QTest::addColumn<int>("shapesOfA");
    QTest::addColumn<QString>("printed");
    // a.png holds a car; the model finds that car again, slightly off, and a person.
    QTest::newRow("skip-labelled") << "skip-labelled" << 1 << "Images skipped: 1";
    // The old car covers 20 x 20 = 400 and the new one 19 x 19 = 361 inside it, an overlap of
    // 0.9025, so add keeps the old one and takes only the person.
    QTest::newRow("add") << "add" << 2 << "Left out as covering a shape already there: 1";
    QTest::newRow("replace") << "replace" << 2 << "Images skipped: 0";
}

void TestPrelabel::commandAppliesPolicies()
{
    QFETCH(QString, policy);
    QFETCH(int, shapesOfA);
    QFETCH(QString, printed);
    ImageAnnotations a;
    a.imagePath = QDir(m_images).filePath("a.png");
    a.xmlPath = QDir(m_annotations).filePath("a.xml");
    a.boxes = {TestData::box(10, 10, 30, 30, "car")};
    QVERIFY(VocXml::save(a, "images"));
    // Both classes need a label in the dataset, otherwise their detections would be left out as
    // unknown.
    LabelConfig::write(QDir(m_annotations).filePath(LabelConfig::fileName()),
        {{"car", Qt::red}, {"person", Qt::green}});
    // The third detection scores 0.1 and falls below the command's default threshold, so two
    // shapes per image are expected and not three.
    const QJsonArray found {boxJson("car", 0.9, 11, 11, 30, 30), boxJson("person", 0.8, 0, 0, 5, 5),
        boxJson("person", 0.1, 0, 0, 60, 40)};
    const QString model
        = writeFixture({{"images", QJsonObject {{"a.png", found}, {"b.png", found}}}});
    QString out;
    QString err;
    const int code = runCommand(
        datasetArguments() + QStringList {"--model", model, "--policy", policy}, &out, &err);
    QVERIFY2(code == CommandLine::Success, qPrintable(err));
    QVERIFY2(out.contains(printed), qPrintable(out));
    // Skipping leaves two images to process, b.png and c.png; the other policies process all
    // three.
    QVERIFY2(
        out.contains("Images processed: " + QString::number(policy == "skip-labelled" ? 2 : 3)),
        qPrintable(out));
    QCOMPARE(readShapes(a.xmlPath).size(), shapesOfA);
    const QList<BoxAnnotation> b = readShapes(QDir(m_annotations).filePath("b.xml"));
    QCOMPARE(b.size(), 2);
    QCOMPARE(b[0].label, QString("car"));
    // The corners 11 and 30 give a rectangle starting at 11 and 30 - 11 = 19 wide. An image
    // without detections gets no annotation file at all, which is checked on c.png.
    QCOMPARE(b[0].pixelRect(), QRect(11, 11, 19, 19));
    QVERIFY(!QFileInfo::exists(QDir(m_annotations).filePath("c.xml")));
}

// Runs the command and then its undo as separate calls, which share nothing but the files in the
// annotations folder.
void TestPrelabel::commandRevertRestoresTheDatasetByteForByte()
{
    ImageAnnotations a;
    a.xmlPath = QDir(m_annotations).filePath("a.xml");
    a.boxes = {TestData::box(40, 30, 60, 45, "car")};
    QVERIFY(VocXml::save(a, "images"));
    const QString model = writeFixture({{"images",
        QJsonObject {{"a.png", QJsonArray {boxJson("car", 0.9, 1, 1, 9, 9)}},
            {"b.png", QJsonArray {boxJson("car", 0.9, 1, 1, 9, 9)}}}}});
    // Taken after a.xml exists. The run then changes a.xml and creates b.xml, the two files
    // reported as restored; c.png has no detections and adds none.
    const auto before = snapshot(m_annotations);
    QString err;
    QCOMPARE(runCommand(datasetArguments() + QStringList {"--model", model, "--policy", "replace"},
                 nullptr, &err),
        int(CommandLine::Success));
    QVERIFY(snapshot(m_annotations) != before);
    QString out;
    QCOMPARE(runCommand({"vellumark", "autolabel", "--revert", "--annotations", m_annotations},
                 &out, &err),
        int(CommandLine::Success));
    QVERIFY2(out.contains("Restored 2 file(s)"), qPrintable(out));
    QCOMPARE(snapshot(m_annotations), before);
    // An undo can be used once. A second one fails with a message and a failure code, and does not
    // report success with zero files.
    QCOMPARE(runCommand({"vellumark", "autolabel", "--revert", "--annotations", m_annotations},
                 &out, &err),
        int(CommandLine::Failure));
    QVERIFY2(err.contains("No pre-labelling run to undo"), qPrintable(err));
}

void TestPrelabel::commandKeepsTheMappingAndAddsMappedLabels()
{
    // Three runs over the same dataset: without a mapping, with one, and then relying on the
    // stored one.
    const QString model = writeFixture({{"images",
        QJsonObject {{"a.png",
            QJsonArray {boxJson("Dog", 0.9, 1, 1, 9, 9), boxJson("cat", 0.9, 10, 10, 20, 20)}}}}});
    QString out;
    QString err;
    QCOMPARE(runCommand(datasetArguments() + QStringList {"--model", model}, &out, &err),
        int(CommandLine::Success));
    // Classes without a label are reported with their counts and nothing is written, so a run
    // cannot add labels the user did not ask for.
    QVERIFY2(out.contains("Left out, no label of that name (map the class to a label): Dog (1), "
                          "cat (1)"),
        qPrintable(out));
    QVERIFY(!QFileInfo::exists(QDir(m_annotations).filePath("a.xml")));
    QCOMPARE(
        runCommand(datasetArguments() + QStringList {"--model", model, "--map", "dog=animal,cat="},
            &out, &err),
        int(CommandLine::Success));
    // Naming a new label in --map is such a request: animal is created and placed at the end of
    // the label list. The entry "cat=" silences the class, so it is no longer reported.
    QVERIFY2(out.contains("  animal: 1"), qPrintable(out));
    QList<LabelDef> labels;
    LabelConfig::merge(QDir(m_annotations).filePath(LabelConfig::fileName()), &labels);
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels.last().name, QString("animal"));
    // The mapping was kept for the model: the next run needs no --map.
    QVERIFY(QFile::remove(QDir(m_annotations).filePath("a.xml")));
    QCOMPARE(runCommand(datasetArguments() + QStringList {"--model", model}, &out, &err),
        int(CommandLine::Success));
    QVERIFY2(out.contains("  animal: 1") && !out.contains("cat ("), qPrintable(out));
    const QStringList requests = QString::fromUtf8(TestData::readFile(model + ".requests"))
                                     .split('\n', Qt::SkipEmptyParts);
    // Three runs over three images, with one logged request per image and run.
    QCOMPARE(requests.size(), 9);
}

// The extra options come after the usual ones and override them. A wrong option value gives the
// usage code, while a problem met when running gives the failure code, each with a message that
// names the cause.
void TestPrelabel::commandReportsWhatTheUserCanFix_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QJsonObject>("fixture");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    const QJsonObject fine {{"images", QJsonObject {}}};
    QTest::newRow("model missing") << QStringList {"--model", "/nowhere/yolov8n.pt"} << fine
                                   << int(CommandLine::Failure) << "Model file not found";
    QTest::newRow("conf out of range")
        << QStringList {"--conf", "1.5"} << fine << int(CommandLine::UsageError) << "--conf takes";
    QTest::newRow("unknown policy") << QStringList {"--policy", "merge"} << fine
                                    << int(CommandLine::UsageError) << "--policy is one of";
    QTest::newRow("no interpreter") << QStringList {"--python", "/nowhere/python"} << fine
                                    << int(CommandLine::Failure) << "Install AI Dependencies";
    QTest::newRow("model does not load")
        << QStringList {} << QJsonObject {{"fatal", "Could not load the model: bad magic"}}
        << int(CommandLine::Failure) << "Stopped: Could not load the model: bad magic";
    QTest::newRow("image unreadable")
        << QStringList {} << QJsonObject {{"errors", QJsonObject {{"b.png", "Could not read"}}}}
        << int(CommandLine::Failure) << "b.png: Could not read";
    QTest::newRow("worker died") << QStringList {} << QJsonObject {{"die_on", "b.png"}}
                                 << int(CommandLine::Failure) << "ended with exit code 3";
}

void TestPrelabel::commandReportsWhatTheUserCanFix()
{
    QFETCH(QStringList, extra);
    QFETCH(QJsonObject, fixture);
    QFETCH(int, code);
    QFETCH(QString, message);
    const QString model = writeFixture(fixture);
    const auto before = snapshot(m_annotations);
    QString out;
    QString err;
    QCOMPARE(
        runCommand(datasetArguments() + QStringList {"--model", model} + extra, &out, &err), code);
    QVERIFY2(err.contains(message), qPrintable(err));
    for (auto it = before.constBegin(); it != before.constEnd(); ++it)
        QCOMPARE(TestData::readFile(QDir(m_annotations).filePath(it.key())), it.value());
    // No annotation file and no half-written temporary file may be left in the folder after any of
    // these failures.
    QDirIterator files(m_annotations, {"*.xml", "*.tmp"}, QDir::Files | QDir::Hidden);
    QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
}

void TestPrelabel::realWorkerAnswersEachTask_data()
{
    QTest::addColumn<QJsonObject>("detection");
    QTest::addColumn<QString>("task");
    QTest::addColumn<QList<int>>("kinds");
    // Neighbouring edges (20, 2) and (-1, 10) have a dot product of -20 + 20 = 0, so this is a
    // true rectangle, tilted by about 5.7 degrees.
    const QJsonArray quad {
        QJsonArray {10, 10}, QJsonArray {30, 12}, QJsonArray {29, 22}, QJsonArray {9, 20}};
    QJsonArray outline;
    for (const QPointF &p : tracedRectangle(5, 5, 20, 10, 0.0))
        outline.append(QJsonArray {p.x(), p.y()});
    QTest::newRow("detect") << QJsonObject {{"cls", 0}, {"conf", 0.9},
        {"xyxy", QJsonArray {1, 2, 30, 40}}}
                            << "detect" << QList<int> {int(ShapeType::BBox)};
    QTest::newRow("segment") << QJsonObject {{"cls", 0}, {"conf", 0.9},
        {"xyxy", QJsonArray {5, 5, 25, 15}}, {"outline", outline}}
                             << "segment" << QList<int> {int(ShapeType::Polygon)};
    QTest::newRow("pose") << QJsonObject {{"cls", 0}, {"conf", 0.9},
        {"xyxy", QJsonArray {1, 2, 30, 40}},
        {"kpts", QJsonArray {QJsonArray {5, 6, 0.9}, QJsonArray {7, 8, 0.3}}}}
                          << "pose"
                          << QList<int> {int(ShapeType::BBox), int(ShapeType::KeyPoint),
                                 int(ShapeType::KeyPoint)};
    QTest::newRow("obb") << QJsonObject {{"cls", 0}, {"conf", 0.9}, {"quad", quad}} << "obb"
                         << QList<int> {int(ShapeType::RotatedBox)};
}

// Runs the worker script from the scripts folder instead of the scripted one, to check that its
// answers fit what the C++ side reads.
void TestPrelabel::realWorkerAnswersEachTask()
{
    QFETCH(QJsonObject, detection);
    QFETCH(QString, task);
    QFETCH(QList<int>, kinds);
    const QString model = writeFixture({{"task", task}, {"names", QJsonObject {{"0", "person"}}},
        {"kpt_names", QJsonObject {{"0", QJsonArray {"head", "tail"}}}},
        {"detections", QJsonArray {detection}}});
    PrelabelClient *client = newClient();
    client->setWorkerScript(QStringLiteral(VELLUMARK_SCRIPTS_DIR "/prelabel_worker.py"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(
        "PYTHONPATH", QStringLiteral(VELLUMARK_SCRIPTS_DIR "/tests/standin_ultralytics"));
    environment.insert("PYTHONDONTWRITEBYTECODE", "1");
    client->setEnvironment(environment);
    QSignalSpy results(client, &PrelabelClient::resultReady);
    QSignalSpy failed(client, &PrelabelClient::requestFailed);
    client->request({QDir(m_images).filePath("a.png"), model, 0.25, 0.7, {"PERSON"}});
    QVERIFY(results.wait(20000));
    QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(1).toString()));
    const auto set = results.first().at(1).value<Proposals::ProposalSet>();
    QCOMPARE(set.task, task);
    QCOMPARE(QSize(set.width, set.height), QSize(64, 48));
    QCOMPARE(set.proposals.size(), 1);
    const QList<BoxAnnotation> shapes = Proposals::shapesOf(set.proposals[0], "person", {});
    QCOMPARE(shapes.size(), kinds.size());
    for (qsizetype i = 0; i < shapes.size(); ++i)
        QCOMPARE(int(shapes[i].type), kinds[i]);
    // Shape 0 is the box, so shape 2 is the second keypoint, named from the second entry of the
    // fixture's list. It scores 0.3 and is still there because it is above the limit for keeping.
    if (task == "pose")
        QCOMPARE(shapes[2].label, QString("tail"));
    // The worker passes on the outline of 240 points, and the proposal reduces it to its four
    // corners.
    if (task == "segment")
        QCOMPARE(shapes[0].points.size(), 4);
}

void TestPrelabel::deadWorkerIsReportedAndReplaced()
{
    const QString model = writeFixture({{"die_on", "b.png"}});
    PrelabelClient *client = newClient();
    QSignalSpy failed(client, &PrelabelClient::requestFailed);
    QSignalSpy results(client, &PrelabelClient::resultReady);
    client->request({QDir(m_images).filePath("b.png"), model, 0.25, 0.7, {}});
    const int queued = client->request({QDir(m_images).filePath("a.png"), model, 0.25, 0.7, {}});
    // When the worker dies, the request it was working on and the one waiting behind it both fail,
    // in the order they were sent. No request stays open without an answer.
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 2, 20000);
    QCOMPARE(failed.last().at(0).toInt(), queued);
    const QString message = failed.first().at(1).toString();
    QVERIFY2(message.contains("exit code 3") && message.contains("fell over"), qPrintable(message));
    // The third argument is true here, where the worker is gone, and false in
    // requestSkippedByTheWorkerFails, where it goes on answering.
    QVERIFY(failed.first().at(2).toBool());
    QCOMPARE(client->pendingCount(), 0);
    // The same client must start a new worker by itself for the next request.
    client->request({QDir(m_images).filePath("a.png"), model, 0.25, 0.7, {}});
    QVERIFY(results.wait(20000));
    QVERIFY(client->isWorkerRunning());
}

// The first image is answered and the second never is, so exactly one result arrives before the
// 1500 ms limit ends the wait, reported as 1.5 s. The stuck process must be gone afterwards, or it
// would block later requests.
void TestPrelabel::stuckWorkerTimesOut()
{
    const QString model = writeFixture({{"hang_on", "c.png"}});
    PrelabelClient *client = newClient();
    client->setTimeoutMs(1500);
    QSignalSpy failed(client, &PrelabelClient::requestFailed);
    QSignalSpy results(client, &PrelabelClient::resultReady);
    client->request({QDir(m_images).filePath("a.png"), model, 0.25, 0.7, {}});
    client->request({QDir(m_images).filePath("c.png"), model, 0.25, 0.7, {}});
    QVERIFY(failed.wait(20000));
    QCOMPARE(results.size(), 1);
    QVERIFY2(failed.first().at(1).toString().contains("did not answer within 1.5 s"),
        qPrintable(failed.first().at(1).toString()));
    QVERIFY(!client->isWorkerRunning());
}

// The worker answers in order, so a reply to the second request proves that the first will never
// get one. The client then fails the first at once and does not wait for the timeout.
void TestPrelabel::requestSkippedByTheWorkerFails()
{
    const QString model = writeFixture({{"silent_on", "b.png"}});
    PrelabelClient *client = newClient();
    QSignalSpy failed(client, &PrelabelClient::requestFailed);
    QSignalSpy results(client, &PrelabelClient::resultReady);
    const int skipped = client->request({QDir(m_images).filePath("b.png"), model, 0.25, 0.7, {}});
    const int answered = client->request({QDir(m_images).filePath("a.png"), model, 0.25, 0.7, {}});
    QVERIFY(results.wait(20000));
    QCOMPARE(results.first().at(0).toInt(), answered);
    // Checked without a further wait: the failure has to be reported by the time the later result
    // arrives.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().at(0).toInt(), skipped);
    QVERIFY(!failed.first().at(2).toBool());
    QCOMPARE(client->pendingCount(), 0);
}

// Supplies the main function that runs the slots. The include after it brings in Qt's generated
// code, needed here because the class is declared in a source file and not in a header.
QTEST_MAIN(TestPrelabel)
#include "tst_prelabel.moc"
