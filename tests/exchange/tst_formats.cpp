/*
 * Checks what the exporters write for YOLO, YOLO pose, COCO, DOTA, CSV and plain class lists,
 * along with the helpers for rectangles, image sizes, YAML text and result messages. Tests mostly
 * build image records in memory, run an exporter into a temporary folder and compare the files
 * with expected lines; some save the shapes first and let the exporter read them back. Python
 * readers serve as an independent check for YAML, CSV and COCO. The expected numbers follow one
 * chain: a shape becomes a whole-pixel rectangle, that is clamped to the image, and the result is
 * scaled or written as pixels.
 */
#include "tst_formats.h"

#include "exchange/classnames.h"
#include "exchange/coco.h"
#include "exchange/csv.h"
#include "exchange/dota.h"
#include "exchange/exchangecommon.h"
#include "exchange/formatregistry.h"
#include "exchange/yolo.h"
#include "exchange/yolopose.h"
#include "model/fileops.h"
#include "model/labelpalette.h"
#include "model/vocxml.h"
#include "model/shapekinds.h"
#include "support/testdata.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>

using namespace ExportImport;

// Lets QtTest keep a Report in a data column, which reportMessage_data() needs. The macro has to
// stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(ExportImport::Report)
using TestData::shape;

// Takes two opposite corners, not a size: box(10, 20, 110, 220) is 100 wide and 200 high.
BoxAnnotation box(double x0, double y0, double x1, double y1, const QString &label)
{
    return shape(ShapeType::BBox, {QPointF(x0, y0), QPointF(x1, y1)}, label);
}

// The position in the list is the class index that the exporters write, and it also selects the
// palette colour.
QList<LabelDef> labelsNamed(const QStringList &names)
{
    QList<LabelDef> labels;
    for (const QString &name : names)
        labels.append({name, labelPalette(int(labels.size()))});
    return labels;
}

QStringList fileLines(const QString &path)
{
    QStringList lines = QString::fromUtf8(TestData::readFile(path)).split(QLatin1Char('\n'));
    // A file that ends in a newline splits into one empty piece too many: "a\nb\n" must give two
    // lines, not three. An empty file gives an empty list, and blank lines further up are kept.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

namespace {

// Runs Debian's interpreter on script with the given arguments; its standard output.
QByteArray runPython(const QString &script, const QStringList &args, int *exitCode)
{
    QProcess python;
    // With -c the script text itself is the program, so the given arguments begin at sys.argv[1].
    python.start(QStringLiteral("/usr/bin/python3"), QStringList {"-c", script} + args);
    if (!python.waitForFinished(30000))
        python.kill();
    *exitCode = python.exitCode();
    // Error output is appended, so that a traceback, say from a failed assert, spoils the
    // comparison in the test and is shown there.
    return python.readAllStandardOutput() + python.readAllStandardError();
}

// The export of format ("yolo", "dota" or "pose") into folder, with the one class "car".
Result exportWithCarClass(
    const QString &format, const QList<ImageAnnotations> &images, const QString &folder)
{
    if (format == "yolo")
        return exportYolo(images, labelsNamed({"car"}), folder);
    // DOTA lines carry the label as text, so this exporter needs no class list.
    if (format == "dota")
        return exportDota(images, folder);
    // Whatever is neither yolo nor dota is taken as pose. The class car gets an empty list of
    // keypoint slots.
    return exportYoloPose(images, {{"car", {}}}, {"car"}, folder);
}

} // namespace

// Builds a record without touching the disk. A size of 0 x 0 stands for not yet known, in which
// case the exporters turn to the image file.
ImageAnnotations TestFormats::record(
    const QString &name, int width, int height, const QList<BoxAnnotation> &boxes) const
{
    ImageAnnotations r;
    r.imagePath = path(QStringLiteral("images/") + name);
    // Cuts off just the last suffix: trip.day1.jpg leads to trip.day1.xml. Images that differ in
    // the suffix alone, such as photo.jpg and photo.png, therefore share one annotation path.
    r.xmlPath = path(QStringLiteral("ann/") + QFileInfo(name).completeBaseName() + ".xml");
    r.width = width;
    r.height = height;
    r.boxes = boxes;
    return r;
}

void TestFormats::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestFormats::init()
{
    // Replacing the pointer destroys the previous test's folder along with its files.
    tmp.reset(new QTemporaryDir);
    QVERIFY(tmp->isValid());
    // Made in advance for the tests that save annotation files. Output folders are left to the
    // exporters or to the tests that need them.
    QDir(tmp->path()).mkpath(QStringLiteral("ann"));
}

void TestFormats::clampToImage_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("inside") << QRect(10, 10, 20, 20) << QRect(10, 10, 20, 20);
    // The rectangle spans -50 to 150 both ways, and 0 to 100 is what remains within the limits.
    QTest::newRow("reaching out") << QRect(-50, -50, 200, 200) << QRect(0, 0, 100, 100);
    // A width of -20 from x = 30 covers 10 to 30, and a height of -10 from y = 30 covers 20 to 30.
    // It is turned round before it is clamped.
    QTest::newRow("negative extent") << QRect(30, 30, -20, -10) << QRect(10, 20, 20, 10);
    // Wholly outside: the inverted span the limits leave, not dropped.
    QTest::newRow("outside") << QRect(150, 10, 10, 10) << QRect(150, 10, -50, 10);
}

void TestFormats::clampToImage()
{
    QFETCH(QRect, rect);
    QFETCH(QRect, expected);
    // Needs the namespace in front, because inside this method the plain name means the method
    // itself. For the row lying outside, the left edge stays at 150 and the right becomes 100,
    // hence the width of 100 - 150 = -50.
    const QRect r = ExportImport::clampToImage(rect, QSize(100, 100));
    QCOMPARE(r.x(), expected.x());
    QCOMPARE(r.y(), expected.y());
    QCOMPARE(r.width(), expected.width());
    QCOMPARE(r.height(), expected.height());
}

void TestFormats::effectiveImageSizeFromHeader()
{
    // With no size in the record, the image file is asked.
    ImageAnnotations plain = record("plain.png", 0, 0);
    QVERIFY(TestData::writeImage(plain.imagePath, 30, 20));
    QCOMPARE(effectiveImageSize(plain), QSize(30, 20));
    // The file is 30 x 20, but a size already in the record wins and the file does not count.
    ImageAnnotations known = record("plain.png", 7, 9);
    QCOMPARE(effectiveImageSize(known), QSize(7, 9));
    // A file that cannot be read gives 1 x 1 instead of 0 x 0, so scaling by the size never
    // divides by zero here.
    QCOMPARE(effectiveImageSize(record("missing.png", 0, 0)), QSize(1, 1));

    // A JPEG whose EXIF orientation turns it by 90 degrees is shown, and so measured, upright.
    QBuffer jpeg;
    jpeg.open(QIODevice::WriteOnly);
    QImage(40, 10, QImage::Format_RGB32).save(&jpeg, "JPG");
    QByteArray bytes = jpeg.data();
    // The length is passed explicitly because the data contains zero bytes, at which a plain C
    // string would end.
    const QByteArray tiff
        = QByteArray("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
    const QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    // In a JPEG segment the length field counts its own two bytes but not the marker: 6 + 26 bytes
    // of content make 34.
    const quint16 length = quint16(app1.size() + 2);
    // Position 2 is directly behind the two bytes that open every JPEG. The length goes in with
    // its high byte first.
    bytes.insert(2, QByteArray("\xFF\xE1") + char(length >> 8) + char(length & 0xff) + app1);
    ImageAnnotations turned = record("turned.jpg", 0, 0);
    QVERIFY(TestData::writeFile(turned.imagePath, bytes));
    // Stored as 40 x 10, and measured as 10 x 40 once the turn is applied.
    QCOMPARE(effectiveImageSize(turned), QSize(10, 40));
}

void TestFormats::exportRectPerKind_data()
{
    QTest::addColumn<BoxAnnotation>("shape");
    QTest::addColumn<bool>("hasBox");
    QTest::addColumn<QRect>("expected");
    // Each edge loses its fraction before the size is taken: 10.7 to 110.9 becomes 10 to 110,
    // which is 100 wide.
    QTest::newRow("box") << box(10.7, 20.2, 110.9, 220.8) << true << QRect(10, 20, 100, 200);
    // The third point is the lowest. Using the first two alone would give a height of 2 instead of
    // 30.
    QTest::newRow("polygon, all points")
        << shape(ShapeType::Polygon, {{10, 10}, {20, 12}, {15, 40}}) << true
        << QRect(10, 10, 10, 30);
    // The corners form a diamond, so the rectangle runs from the leftmost to the rightmost and
    // from the top to the bottom corner.
    QTest::newRow("rotated box, all corners")
        << shape(ShapeType::RotatedBox, {{50, 10}, {90, 50}, {50, 90}, {10, 50}}) << true
        << QRect(10, 10, 80, 80);
    // The second point holds the two radii, 30 and 10. After a quarter turn they change places, so
    // the shape spans 40 to 60 across and 20 to 80 down.
    QTest::newRow("ellipse turned 90 degrees") << shape(ShapeType::Ellipse, {{50, 50}, {30, 10}},
        "car", true, 90.0) << true << QRect(40, 20, 20, 60);
    QTest::newRow("line has none") << shape(ShapeType::Line, {{1, 1}, {5, 5}}) << false << QRect();
    QTest::newRow("keypoint has none") << shape(ShapeType::KeyPoint, {{1, 1}}) << false << QRect();
}

void TestFormats::exportRectPerKind()
{
    QFETCH(BoxAnnotation, shape);
    QFETCH(bool, hasBox);
    QFETCH(QRect, expected);
    // Shapes without an area give an empty optional, which the box formats count as left out.
    const std::optional<QRect> r = exportRect(shape);
    QCOMPARE(r.has_value(), hasBox);
    if (hasBox)
        QCOMPARE(*r, expected);
}

void TestFormats::yoloExportLines_data()
{
    QTest::addColumn<QList<BoxAnnotation>>("boxes");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("classes");
    const QStringList listed {"car", "dog"};
    // The pixel box is 10, 20, 100 x 200 in an image of 1000 x 500. Its centre (60, 120) gives
    // 0.06 and 0.24, its size 0.1 and 0.4, and dog is class 1.
    QTest::newRow("fractions") << QList<BoxAnnotation> {box(10.7, 20.2, 110.9, 220.8, "dog")}
                               << QSize(1000, 500)
                               << QStringList {"1 0.060000 0.240000 0.100000 0.400000"} << listed;
    // The label list ends at index 1, so zebra becomes class 2 and is added to the class file.
    QTest::newRow("unlisted label gets the next class")
        << QList<BoxAnnotation> {box(0, 0, 50, 50, "zebra")} << QSize(100, 100)
        << QStringList {"2 0.250000 0.250000 0.500000 0.500000"}
        << QStringList {"car", "dog", "zebra"};
    // The box reaches out on all sides. What is left is the full image, with its centre at one
    // half.
    QTest::newRow("clamped to the image")
        << QList<BoxAnnotation> {box(-50, -50, 150, 150, "car")} << QSize(100, 100)
        << QStringList {"0 0.500000 0.500000 1.000000 1.000000"} << listed;
    // Just the polygon gives a line. Its bounds are 10 to 30 across and 10 to 50 down, so the
    // centre is (20, 30) and the size 20 x 40, all divided by 100.
    QTest::newRow("wholly outside, keypoint and line left out")
        << QList<BoxAnnotation> {box(200, 200, 300, 300), shape(ShapeType::KeyPoint, {{5, 5}}),
               shape(ShapeType::Line, {{1, 1}, {9, 9}}),
               shape(ShapeType::Polygon, {{10, 10}, {30, 10}, {30, 50}}, "dog")}
        << QSize(100, 100) << QStringList {"1 0.200000 0.300000 0.200000 0.400000"} << listed;
}

void TestFormats::yoloExportLines()
{
    QFETCH(QList<BoxAnnotation>, boxes);
    QFETCH(QSize, size);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, classes);
    // The second image has no shapes. It must neither get a label file nor be counted.
    const QList<ImageAnnotations> images {
        record("trip.day1.jpg", size.width(), size.height(), boxes), record("empty.jpg", 10, 10)};
    const Result result = exportYolo(images, labelsNamed({"car", "dog"}), path("out/yolo"));
    QVERIFY(result.ok);
    QCOMPARE(result.count, 1);
    QCOMPARE(result.message, "Exported 1 YOLO annotation file(s) to:\n" + path("out/yolo"));
    // The inner dot of the image name survives in the name of the label file.
    QCOMPARE(fileLines(path("out/yolo/trip.day1.txt")), lines);
    QCOMPARE(fileLines(path("out/yolo/classes.txt")), classes);
    QVERIFY(!QFile::exists(path("out/yolo/empty.txt")));
}

void TestFormats::yoloExportReadsStoredShapes()
{
    ImageAnnotations stored
        = record("unseen.jpg", 100, 100, {box(0, 0, 10, 10), box(5, 5, 20, 20)});
    QVERIFY(VocXml::save(stored, "images"));
    // Now the record looks as it does after a load: it is clean, has no shapes in memory, and its
    // annotation file is on disk. The exporter must read the two shapes from there.
    stored.boxes.clear();
    const QList<ImageAnnotations> images {stored};
    QVERIFY(exportYolo(images, labelsNamed({"car"}), path("out")).ok);
    QCOMPARE(fileLines(path("out/unseen.txt")).size(), 2);
    // The shapes read for the export are not put into the caller's records.
    QVERIFY(images[0].boxes.isEmpty());

    // The user deleted every shape and the file could not be deleted yet: the record, dirty,
    // is what holds, so the export must not bring the file's shapes back.
    QList<ImageAnnotations> deleted {stored};
    deleted[0].dirty = true;
    QVERIFY(exportYolo(deleted, labelsNamed({"car"}), path("out2")).ok);
    // Holds both for an empty label file and for none at all.
    QVERIFY(fileLines(path("out2/unseen.txt")).isEmpty());
}

void TestFormats::exportAppendsUnlistedLabels_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("yolo") << "yolo";
    QTest::newRow("coco") << "coco";
}

// Labels the list lacks (the load's scan not finished, files changed by another tool) are
// classes of their own after the listed ones, in order of first appearance over the images
// and their shapes, whether the shapes are in memory or read from a file for the export.
void TestFormats::exportAppendsUnlistedLabels()
{
    // Both formats run over the same three images. The test gathers the class of each written
    // shape as an index from 0 and compares it with one common list.
    QFETCH(QString, format);
    // Saved and then emptied in memory, so that the labels of the middle image come from its file
    // while its neighbours' come from memory.
    ImageAnnotations stored = record("b.jpg", 100, 100,
        {box(0, 0, 10, 10, "ant"), shape(ShapeType::KeyPoint, {{5, 5}}, "nose"),
            box(0, 0, 20, 20, "yak")});
    QVERIFY(VocXml::save(stored, "images"));
    stored.boxes.clear();
    const QList<ImageAnnotations> images {
        record("a.jpg", 100, 100,
            {box(0, 0, 10, 10, "zebra"), box(0, 0, 10, 10, "car"), box(0, 0, 10, 10, "ant")}),
        stored, record("c.jpg", 100, 100, {box(0, 0, 10, 10, "yak")})};
    const QList<LabelDef> labels = labelsNamed({"car", "dog"});
    // After the two listed names, image a brings zebra and ant, and image b brings nose and yak.
    // The names car in a, ant in b and yak in c are known by then and add nothing.
    const QStringList classes {"car", "dog", "zebra", "ant", "nose", "yak"};
    // One entry for each box. Index 4 is missing because nose belongs to a keypoint: it gets a
    // class, but no line or annotation of its own.
    const QList<int> expected {2, 0, 3, 3, 5, 5};
    QList<int> written;
    if (format == "yolo") {
        QVERIFY(exportYolo(images, labels, path("out")).ok);
        QCOMPARE(fileLines(path("out/classes.txt")), classes);
        for (const char *name : {"a", "b", "c"}) {
            // The first field of a YOLO line is the class index.
            for (const QString &line : fileLines(path("out/%1.txt").arg(name)))
                written.append(line.section(' ', 0, 0).toInt());
        }
    } else {
        QVERIFY(exportCoco(images, labels, path("out.json")).ok);
        const QJsonObject root
            = QJsonDocument::fromJson(TestData::readFile(path("out.json"))).object();
        QStringList names;
        for (const QJsonValue &category : root["categories"].toArray()) {
            // COCO categories are numbered from 1, so one is subtracted from the ids further down
            // before comparing.
            QCOMPARE(category["id"].toInt(), names.size() + 1);
            names.append(category["name"].toString());
        }
        QCOMPARE(names, classes);
        for (const QJsonValue &annotation : root["annotations"].toArray())
            written.append(annotation["category_id"].toInt() - 1);
    }
    QCOMPARE(written, expected);
    // The exporter extends a list of its own; the caller's still has the two names it began with.
    QCOMPARE(labels.size(), 2);
}

// An image called classes.* would have its label file written over the class list.
void TestFormats::yoloExportKeepsClassList()
{
    // classes.jpg has a shape and so would need a label file. classes.png has none, needs no file,
    // and must not be reported.
    const QList<ImageAnnotations> images {record("classes.jpg", 100, 100, {box(0, 0, 10, 10)}),
        record("classes.png", 100, 100), record("a.jpg", 100, 100, {box(0, 0, 50, 50, "dog")})};
    const Result result = exportYolo(images, labelsNamed({"car", "dog"}), path("out"));
    QVERIFY(!result.ok);
    // The result counts as failed, but the image that has no conflict is still written.
    QCOMPARE(result.count, 1);
    QCOMPARE(result.message,
        "Exported 1 YOLO annotation file(s) to:\n" + path("out")
            + "\n\nNot written, as its label file would replace classes.txt:\n"
            + path("images/classes.jpg"));
    QCOMPARE(fileLines(path("out/classes.txt")), QStringList({"car", "dog"}));
    QCOMPARE(fileLines(path("out/a.txt")), QStringList {"1 0.250000 0.250000 0.500000 0.500000"});
}

void TestFormats::exportWriteFailures_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("blocked");
    QTest::newRow("yolo") << "yolo"
                          << "b.txt";
    QTest::newRow("dota") << "dota"
                          << "b.txt";
    QTest::newRow("pose") << "pose"
                          << "labels/b.txt";
}

void TestFormats::exportWriteFailures()
{
    // The blocked path is relative to the output folder, since the pose format puts its label
    // files one level deeper.
    QFETCH(QString, format);
    QFETCH(QString, blocked);
    // A folder where a label file belongs cannot be replaced by the file; the output is then
    // left as it was, the other image's file not written either.
    QVERIFY(QDir().mkpath(path("out/") + blocked));
    const QList<ImageAnnotations> images {record("a.jpg", 100, 100, {box(0, 0, 10, 10)}),
        record("b.jpg", 100, 100, {box(0, 0, 10, 10)})};
    const Result result = exportWithCarClass(format, images, path("out"));
    QVERIFY(!result.ok);
    // The file for a.jpg alone could have been written. The count of 0 shows that one failure
    // holds back the whole set.
    QCOMPARE(result.count, 0);
    // Works on a copy, because replace() changes the string in place and the blocked name is
    // needed again below.
    QVERIFY(!QFileInfo::exists(path("out/") + QString(blocked).replace("b.txt", "a.txt")));
    QVERIFY2(
        result.message.endsWith("Could not write 1 file(s), the first:\n" + path("out/") + blocked),
        qPrintable(result.message));
    QVERIFY(QFileInfo(path("out/") + blocked).isDir());
}

void TestFormats::exportSameBaseName_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("later");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("exported");
    // This is the line of photo.jpg, whose box covers 0 to 10 of 100 pixels. Had photo.png won,
    // the centre would be at 0.75.
    QTest::newRow("yolo") << "yolo" << QStringList {"photo.png"} << "photo.txt"
                          << "0 0.050000 0.050000 0.100000 0.100000"
                          << "Exported 2 YOLO annotation file(s) to:\n";
    // Pose files carry the same numbers without trailing zeros.
    QTest::newRow("yolo-pose") << "pose" << QStringList {"photo.png"} << "labels/photo.txt"
                               << "0 0.05 0.05 0.1 0.1"
                               << "Exported YOLO Pose for 2 image(s) to:\n";
    // DOTA corners name the last pixel inside the box, so a box from 0 to 10 ends at 9.
    QTest::newRow("dota") << "dota" << QStringList {"photo.png"} << "photo.txt"
                          << "0 0 9 0 9 9 0 9 car 0"
                          << "Exported 2 DOTA file(s) to:\n";
    // With more than one image turned away, the message gives their number and names the first.
    QTest::newRow("dota, two later namesakes")
        << "dota" << QStringList {"photo.png", "photo.bmp"} << "photo.txt"
        << "0 0 9 0 9 9 0 9 car 0"
        << "Exported 2 DOTA file(s) to:\n";
}

// photo.jpg and photo.png would share photo.txt: the first image with a file keeps it, and
// the later one is reported instead of replacing its labels.
void TestFormats::exportSameBaseName()
{
    // The images in the later column come after photo.jpg in the list and want the same label
    // file.
    QFETCH(QString, format);
    QFETCH(QStringList, later);
    QFETCH(QString, file);
    QFETCH(QString, line);
    QFETCH(QString, exported);
    // The image without shapes gets no file, so it takes no name.
    QList<ImageAnnotations> images {record("photo.gif", 100, 100),
        record("photo.jpg", 100, 100, {box(0, 0, 10, 10)}),
        record("a.jpg", 100, 100, {box(0, 0, 50, 50)})};
    for (const QString &name : later)
        images.append(record(name, 100, 100, {box(50, 50, 100, 100)}));
    QVERIFY(QDir().mkpath(path("out")));
    const Result result = exportWithCarClass(format, images, path("out"));
    QVERIFY(!result.ok);
    // photo.jpg and a.jpg are written. The result still fails, because labels of another image are
    // missing from the output.
    QCOMPARE(result.count, 2);
    // The number of images appears in the message when there are at least two.
    const QString number
        = later.size() > 1 ? QStringLiteral(" (%1 images), the first").arg(later.size()) : "";
    QCOMPARE(result.message,
        exported + path("out") + "\n\nNot written, as another image's label file has the same name"
            + number + ":\n" + path("images/") + later.first());
    // The exact line shows whose labels the file holds, which its mere existence would not.
    QCOMPARE(fileLines(path("out/") + file), QStringList {line});
}

void TestFormats::exportReplacesWholeFile()
{
    // Much longer than the new content, so that writing over the start without cutting the file
    // off would leave some of the old bytes behind.
    QVERIFY(TestData::writeFile(path("out.csv"), QByteArray(5000, 'x')));
    const QList<ImageAnnotations> images {record("a.jpg", 100, 100, {box(0, 0, 10, 10)})};
    QVERIFY(exportCsv(images, path("out.csv")).ok);
    QCOMPARE(fileLines(path("out.csv")),
        QStringList(
            {"filename,width,height,class,xmin,ymin,xmax,ymax", "a.jpg,100,100,car,0,0,9,9"}));
    // Unwritable target: the old file stays as it was and the failure is reported.
    const Result failed = exportCsv(images, path("out.csv/inside.csv"));
    QVERIFY(!failed.ok);
    QCOMPARE(failed.message, "Cannot write to " + path("out.csv/inside.csv"));
    // Two lines, the header and one row, are still there after the failed attempt.
    QCOMPARE(fileLines(path("out.csv")).size(), 2);
}

// The annotation files and image headers of many images are read at once; every output and
// every import must still pair each image with its own shapes and size, in list order.
void TestFormats::manyImagesKeepListOrder()
{
    // Enough images that results arriving out of order would be likely to show.
    constexpr int kCount = 96;
    QList<ImageAnnotations> images;
    QStringList rows {"filename,width,height,class,xmin,ymin,xmax,ymax"};
    for (int i = 0; i < kCount; ++i) {
        const QString name = QStringLiteral("img_%1.png").arg(i);
        // The width is different for each image, from 20 to 115, so a size paired with the wrong
        // image cannot go unnoticed.
        const int w = 20 + i, h = 30 + i % 13;
        QVERIFY(TestData::writeImage(path("images/" + name), w, h));
        // The right edge changes with the index as well, so that a mix-up of shapes shows apart
        // from one of sizes.
        ImageAnnotations stored = record(name, w, h, {box(1, 1, 2 + i % 9, 3, "car")});
        QVERIFY(VocXml::save(stored, "images"));
        // As after a load: no size known and no shape read yet.
        images.append(record(name, 0, 0));
        // The last columns hold the last pixel inside the box: a box from 1 to 2 + i % 9 ends at 1
        // + i % 9, and one from 1 to 3 ends at 2.
        rows.append(QStringLiteral("%1,%2,%3,car,1,1,%4,2").arg(name).arg(w).arg(h).arg(1 + i % 9));
    }
    QVERIFY(exportCsv(images, path("out.csv")).ok);
    QCOMPARE(fileLines(path("out.csv")), rows);
    QVERIFY(exportCoco(images, labelsNamed({"car"}), path("out.json")).ok);
    const QJsonArray entries = QJsonDocument::fromJson(TestData::readFile(path("out.json")))
                                   .object()["images"]
                                   .toArray();
    QCOMPARE(entries.size(), kCount);
    for (int i = 0; i < kCount; ++i) {
        // The entry at position i must carry the size of image i, even though no record had a size
        // when the export began.
        QCOMPARE(entries[i].toObject()["width"].toInt(), 20 + i);
        QCOMPARE(entries[i].toObject()["height"].toInt(), 30 + i % 13);
    }
    // Each image's YOLO file covers the whole image: importing gives back its own size.
    for (int i = 0; i < kCount; ++i)
        QVERIFY(TestData::writeFile(path("yolo/img_%1.txt").arg(i), "0 0.5 0.5 1 1\n"));
    QList<LabelDef> labels = labelsNamed({"car"});
    // The import fills the records in place, so the checks below look at the same list that was
    // exported.
    QCOMPARE(importYolo(images, labels, path("yolo")).count, kCount);
    for (int i = 0; i < kCount; ++i) {
        QCOMPARE(images[i].boxes.size(), 1);
        // A centre of one half and a size of one scale back to the whole image, which works out
        // just when the right size was used.
        QCOMPARE(images[i].boxes[0].pixelRect(), QRect(0, 0, 20 + i, 30 + i % 13));
    }
}

void TestFormats::poseLines_data()
{
    QTest::addColumn<QList<BoxAnnotation>>("shapes");
    QTest::addColumn<QStringList>("slotNames");
    QTest::addColumn<QString>("line");
    using S = QList<BoxAnnotation>;
    // In an image of 400 x 400 the box has its centre at (150, 200) and a size of 100 x 200,
    // giving 0.375, 0.5, 0.25 and 0.5.
    QTest::newRow("box fields") << S {box(100, 100, 200, 300, "person")} << QStringList {}
                                << "0 0.375 0.5 0.25 0.5";
    // From the box centre (150, 200) the points at y = 190 and y = 210 are both 10 away, and the
    // first of them is taken: 190 / 400 = 0.475. The point at (110, 110) is farther off.
    QTest::newRow("nearest keypoint wins, earlier on a tie")
        << S {box(100, 100, 200, 300, "person"), shape(ShapeType::KeyPoint, {{110, 110}}, "nose"),
               shape(ShapeType::KeyPoint, {{150, 190}}, "nose"),
               shape(ShapeType::KeyPoint, {{150, 210}}, "nose")}
        << QStringList {"nose"} << "0 0.375 0.5 0.25 0.5 0.375 0.475 2";
    // The box ends at x = 200. The point at x = 100 is on its left edge and counts; the one at 201
    // does not, and its slot is filled with zeros.
    QTest::newRow("on the edge is in, one pixel out is not")
        << S {box(100, 100, 200, 300, "person"), shape(ShapeType::KeyPoint, {{100, 200}}, "a"),
               shape(ShapeType::KeyPoint, {{201, 200}}, "b")}
        << QStringList {"a", "b"} << "0 0.375 0.5 0.25 0.5 0.25 0.5 2 0 0 0";
    // The third number of a slot is 2 for a visible point, 1 for an occluded one and 0 for an
    // empty slot. Slots keep their order, so b stays between two empty ones.
    QTest::newRow("empty slots around an occluded point")
        << S {box(100, 100, 200, 300, "person"),
               shape(ShapeType::KeyPoint, {{200, 100}}, "b", false)}
        << QStringList {"a", "b", "c"} << "0 0.375 0.5 0.25 0.5 0 0 0 0.5 0.25 1 0 0 0";
    // The box shrinks to 0 to 200 across and 100 to 400 down. The point (-20, 420) lies within the
    // box as drawn, keeps its slot, and is moved to the image corner at (0, 1).
    QTest::newRow("clamped box and keypoint")
        << S {box(-100, 100, 200, 500, "person"), shape(ShapeType::KeyPoint, {{-20, 420}}, "a")}
        << QStringList {"a"} << "0 0.25 0.625 0.5 0.75 0 1 2";
}

void TestFormats::poseLines()
{
    QFETCH(QList<BoxAnnotation>, shapes);
    QFETCH(QStringList, slotNames);
    QFETCH(QString, line);
    // The second image has a keypoint but no box that could carry it, so it gets no label file and
    // is not counted.
    const QList<ImageAnnotations> images {record("p.jpg", 400, 400, shapes),
        record("kp_only.jpg", 400, 400, {shape(ShapeType::KeyPoint, {{1, 1}}, "a")})};
    const Result result = exportYoloPose(images, {{"person", slotNames}}, {"person"}, path("pose"));
    QVERIFY(result.ok);
    QCOMPARE(result.count, 1);
    QCOMPARE(result.message, "Exported YOLO Pose for 1 image(s) to:\n" + path("pose"));
    QCOMPARE(fileLines(path("pose/labels/p.txt")), QStringList {line});
    QVERIFY(!QFile::exists(path("pose/labels/kp_only.txt")));
    // The image files named in the records do not exist in this test. The export succeeds all the
    // same and makes the folder.
    QVERIFY(QFileInfo(path("pose/images")).isDir());
}

void TestFormats::poseGrouping_data()
{
    // The columns are the shapes of one image of 400 x 400, the keypoint names for each class, and
    // the lines expected in the order of the boxes.
    QTest::addColumn<QList<BoxAnnotation>>("shapes");
    QTest::addColumn<KeypointOrder>("order");
    QTest::addColumn<QStringList>("lines");
    using S = QList<BoxAnnotation>;
    const KeypointOrder hand {{"person", {"hand"}}};
    // The areas are 40000 and 20000, and (160, 150) lies in both boxes. The second takes it, as
    // 160 / 400 = 0.4 and 150 / 400 = 0.375.
    QTest::newRow("overlapping people: a keypoint in both serves the smaller box only")
        << S {box(0, 0, 200, 200, "person"), box(150, 100, 250, 300, "person"),
               shape(ShapeType::KeyPoint, {{160, 150}}, "hand")}
        << hand << QStringList {"0 0.25 0.25 0.5 0.5 0 0 0", "0 0.5 0.5 0.25 0.5 0.4 0.375 2"};
    // The centres are at x = 50 and x = 110, so the point at 70 is 20 from the first and 40 from
    // the second.
    QTest::newRow("boxes of equal size: the nearer centre")
        << S {box(0, 0, 100, 100, "person"), box(60, 0, 160, 100, "person"),
               shape(ShapeType::KeyPoint, {{70, 50}}, "hand")}
        << hand
        << QStringList {"0 0.125 0.125 0.25 0.25 0.175 0.125 2", "0 0.275 0.125 0.25 0.25 0 0 0"};
    // The point is 5 pixels from the right edge of the first box and outside the second one, whose
    // slot stays empty.
    QTest::newRow("a neighbour's keypoint near the edge stays the neighbour's")
        << S {box(0, 0, 100, 100, "person"), box(120, 0, 220, 100, "person"),
               shape(ShapeType::KeyPoint, {{95, 50}}, "hand")}
        << hand
        << QStringList {"0 0.125 0.125 0.25 0.25 0.2375 0.125 2", "0 0.425 0.125 0.25 0.25 0 0 0"};
    // Classes are sorted by name, so dog is 0 and person is 1. The tail at (60, 150) lies in the
    // person's box, but that class has no such name, and the dog's box does not reach it; no line
    // shows it.
    QTest::newRow("dog and person side by side: each its own names")
        << S {box(0, 0, 100, 200, "person"), box(110, 100, 210, 200, "dog"),
               shape(ShapeType::KeyPoint, {{50, 20}}, "head"),
               shape(ShapeType::KeyPoint, {{120, 110}}, "head"),
               shape(ShapeType::KeyPoint, {{205, 190}}, "tail"),
               shape(ShapeType::KeyPoint, {{60, 150}}, "tail")}
        << KeypointOrder {{"person", {"head", "l_hand"}}, {"dog", {"head", "tail"}}}
        << QStringList {"1 0.125 0.25 0.25 0.5 0.125 0.05 2 0 0 0",
               "0 0.4 0.375 0.25 0.25 0.3 0.275 2 0.5125 0.475 2"};
    // The point lies in both boxes and the person's is the smaller. Since person has no slot
    // called tail, the dog gets the point at 180 / 400 = 0.45.
    QTest::newRow("a name the smaller box's class lacks goes to the larger box")
        << S {box(0, 0, 200, 200, "dog"), box(150, 150, 200, 200, "person"),
               shape(ShapeType::KeyPoint, {{180, 180}}, "tail")}
        << KeypointOrder {{"person", {"head"}}, {"dog", {"tail"}}}
        << QStringList {"0 0.25 0.25 0.5 0.5 0.45 0.45 2", "1 0.4375 0.4375 0.125 0.125 0 0 0"};
}

void TestFormats::poseGrouping()
{
    QFETCH(QList<BoxAnnotation>, shapes);
    QFETCH(KeypointOrder, order);
    QFETCH(QStringList, lines);
    const QList<ImageAnnotations> images {record("p.jpg", 400, 400, shapes)};
    // The class list is taken from the shapes themselves, sorted by name, which decides the first
    // number of each line.
    QVERIFY(exportYoloPose(images, order, poseClasses(images), path("pose")).ok);
    QCOMPARE(fileLines(path("pose/labels/p.txt")), lines);
}

// Without the dialog (the command line) a class takes its template, or the names found in its
// boxes: a person never gets a slot for a dog's tail.
void TestFormats::poseCommandLineSlots()
{
    const QList<ImageAnnotations> images {record("p.jpg", 400, 400,
        {box(0, 0, 100, 200, "person"), box(200, 0, 300, 100, "dog"),
            shape(ShapeType::KeyPoint, {{50, 20}}, "head"),
            shape(ShapeType::KeyPoint, {{290, 90}}, "tail")})};
    // Just person has a template, with three names. The dog is not in this list at all, so its one
    // name, tail, comes from the point inside its box.
    const QList<LabelDef> labels {{"person", Qt::red, 0, {"head", "l_hand", "r_hand"}}};
    const FormatRegistry registry = FormatRegistry::standard();
    const Format *pose = registry.find("yolo-pose");
    QVERIFY(pose);
    // Goes through the registry with default options, meaning that no keypoint order has been
    // chosen beforehand.
    QVERIFY(pose->exporter(images, labels, path("pose"), ExportOptions()).ok);
    // All lines of a pose dataset have equally many slots. The person needs three, so the dog's
    // single tail at (290, 90) is followed by two empty slots.
    QCOMPARE(fileLines(path("pose/labels/p.txt")),
        QStringList({"1 0.125 0.25 0.25 0.5 0.125 0.05 2 0 0 0 0 0 0",
            "0 0.625 0.125 0.25 0.25 0.725 0.225 2 0 0 0 0 0 0"}));
    // Slots 1 and 2 are the left and right hand and trade places when an image is mirrored; the
    // head at 0 stays.
    QVERIFY(fileLines(path("pose/data.yaml")).contains("flip_idx: [0, 2, 1]"));
}

void TestFormats::poseFlipIndex_data()
{
    QTest::addColumn<QStringList>("names");
    // Entry i is the slot that takes the place of slot i in a mirrored image. A name without a
    // side refers to itself.
    QTest::addColumn<QList<int>>("flip");
    QTest::newRow("l_ r_") << QStringList {"head", "l_hand", "r_hand"} << QList<int> {0, 2, 1};
    QTest::newRow("left_ right_") << QStringList {"left_eye", "nose", "right_eye"}
                                  << QList<int> {2, 1, 0};
    QTest::newRow("_l _r") << QStringList {"knee_r", "knee_l"} << QList<int> {1, 0};
    QTest::newRow("Left Right") << QStringList {"RightFoot", "Tail", "LeftFoot"}
                                << QList<int> {2, 1, 0};
    // There is no r_hand to trade with, so l_hand refers to itself as well.
    QTest::newRow("a side without its partner")
        << QStringList {"l_hand", "head"} << QList<int> {0, 1};
}

void TestFormats::poseFlipIndex()
{
    QFETCH(QStringList, names);
    QFETCH(QList<int>, flip);
    QCOMPARE(flipIndex(names), flip);
}

// Linked where the file system allows it, copied where it does not; a file left in images/
// by an earlier export is replaced.
void TestFormats::poseImagesPlaced_data()
{
    QTest::addColumn<bool>("linkFails");
    QTest::addColumn<bool>("throughSymlink");
    QTest::newRow("linked") << false << false;
    QTest::newRow("copied") << true << false;
    QTest::newRow("the file a symbolic link names") << false << true;
}

void TestFormats::poseImagesPlaced()
{
    QFETCH(bool, linkFails);
    QFETCH(bool, throughSymlink);
    QVERIFY(TestData::writeImage(path("real/p.png"), 40, 30));
    QVERIFY(QDir().mkpath(path("img")));
    // The link's target is relative and counts from the folder of the link, so it leads from img
    // to real.
    if (throughSymlink)
        QVERIFY(QFile::link("../real/p.png", path("img/p.png")));
    else
        QVERIFY(QFile::rename(path("real/p.png"), path("img/p.png")));
    // The file that holds the pixels, whichever way the image path leads to it.
    const QString real = throughSymlink ? path("real/p.png") : path("img/p.png");
    QVERIFY(TestData::writeImage(path("img/none.png"), 40, 30));
    // Left in place from a supposed earlier export. It must give way, both when the image is
    // linked and when it is copied.
    QVERIFY(TestData::writeFile(path("pose/images/p.png"), "stale"));
    ImageAnnotations p = record("p.png", 40, 30, {box(1, 1, 20, 20, "person")});
    p.imagePath = path("img/p.png");
    ImageAnnotations none = record("none.png", 40, 30, {});
    none.imagePath = path("img/none.png");
    // Makes every attempt at linking fail when the row asks for it, which forces the exporter to
    // copy. Other file steps are not disturbed.
    FileOps::FaultScope faults([linkFails](FileOps::Step step, const QString &) {
        return linkFails && step == FileOps::Step::Link;
    });
    QVERIFY(exportYoloPose({p, none}, {}, {"person"}, path("pose")).ok);
    // Even when the image is reached through a symbolic link, the dataset must hold a real file,
    // as the link would break once the dataset is moved.
    QVERIFY(!QFileInfo(path("pose/images/p.png")).isSymLink());
    QCOMPARE(TestData::readFile(path("pose/images/p.png")), TestData::readFile(real));
    // none.png has no shapes and so is not placed. Hidden files are listed too, so that a
    // temporary file left over would be found.
    QCOMPARE(
        QDir(path("pose/images")).entryList(QDir::Files | QDir::Hidden), QStringList {"p.png"});
    // Two names with the same inode number are the same file on disk, which tells a hard link from
    // a copy with equal content. Both paths are in one temporary folder and so on one file system.
    struct stat source, placed;
    QCOMPARE(::stat(QFile::encodeName(real).constData(), &source), 0);
    QCOMPARE(::stat(QFile::encodeName(path("pose/images/p.png")).constData(), &placed), 0);
    QCOMPARE(placed.st_ino == source.st_ino, !linkFails);
}

void TestFormats::poseDataYaml()
{
    const QList<ImageAnnotations> images {record("a.jpg", 100, 100,
        {box(0, 0, 50, 50, "person"), box(10, 10, 20, 20, "dog"),
            shape(ShapeType::KeyPoint, {{5, 5}}, "nose")})};
    // Seventeen names, k00 to k16. None has a left or right partner, so the flip index expected
    // below simply counts up.
    QStringList many;
    for (int i = 0; i < 17; ++i)
        many.append(QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0')));
    const QStringList classes = poseClasses(images);
    // Sorted by name, although person comes first among the shapes.
    QCOMPARE(classes, QStringList({"dog", "person"}));
    QCOMPARE(poseKeypointNames(images), QStringList {"nose"});
    // Written as typed, relative to the working folder, the path is still written absolute.
    const QString working = QDir::currentPath();
    QVERIFY(QDir::setCurrent(tmp->path()));
    const bool exported
        = exportYoloPose(images, {{"dog", {"nose"}}, {"person", many}}, classes, "p").ok;
    // The working folder is put back before the export's result is checked. A failed check returns
    // at once and would otherwise leave later tests in this folder.
    QVERIFY(QDir::setCurrent(working));
    QVERIFY(exported);
    // The folder of the test is compared in canonical form, since the path of the temporary folder
    // may run through symbolic links. The slot count of 17 comes from person; dog alone would need
    // one.
    QCOMPARE(fileLines(path("p/data.yaml")),
        QStringList({"path: " + QDir(tmp->path()).canonicalPath() + "/p", "train: images",
            "val: images", "", "names:", "  - dog", "  - person", "", "kpt_shape: [17, 3]",
            "flip_idx: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]"}));
    // Every line has the 17 slots kpt_shape declares: 5 + 3 * 17 fields.
    for (const QString &line : fileLines(path("p/labels/a.txt")))
        QCOMPARE(line.split(' ').size(), 5 + 3 * 17);
}

void TestFormats::yamlScalarsReadBack()
{
    // Besides special characters, the list has words that YAML 1.1 readers turn into other types
    // when they are not quoted: no and on become booleans, 012 an octal number, 1:30 a number in
    // base sixty, and 2024-01-02 a date.
    const QStringList names {"person", "no", "on", "null", "1.5", "a: b", "x #y", "Yes", "~",
        "0x1f", "012", "1:30", "2024-01-02", "- dash", "[list]", "'quoted'", "\"dq\"", " padded",
        "tab\there", "back\\slash", "ünïcode", "trailing:", "*star", "y", ".inf", "!tag",
        "plain-name_1", "x:y"};
    QString yaml;
    for (const QString &name : names)
        yaml += "- " + yamlScalar(name) + '\n';
    QVERIFY(TestData::writeFile(path("names.yaml"), yaml.toUtf8()));
    // The same names as JSON give the script something to compare with that has not passed through
    // the code under test.
    QVERIFY(TestData::writeFile(
        path("names.json"), QJsonDocument(QJsonArray::fromStringList(names)).toJson()));
    int code = -1;
    const QByteArray output
        = runPython(QStringLiteral("import sys, json, yaml\n"
                                   "got = yaml.safe_load(open(sys.argv[1], encoding='utf-8'))\n"
                                   "want = json.load(open(sys.argv[2], encoding='utf-8'))\n"
                                   "bad = [(w, g) for w, g in zip(want, got) if w != g]\n"
                                   "print(bad if bad or len(got) != len(want) else 'same')\n"),
            {path("names.yaml"), path("names.json")}, &code);
    // On a difference the script prints pairs of wanted and read values. It compares the lengths
    // too, because zip() stops at the shorter list.
    QCOMPARE(output.trimmed(), QByteArray("same"));
    // Names a plain scalar carries unchanged stay as written.
    QCOMPARE(yamlScalar("person"), QStringLiteral("person"));
    QCOMPARE(yamlScalar("plain-name_1"), QStringLiteral("plain-name_1"));
    QCOMPARE(yamlScalar("x:y"), QStringLiteral("x:y"));
    // Unquoted, this would be read as false.
    QCOMPARE(yamlScalar("no"), QStringLiteral("\"no\""));
}

void TestFormats::cocoDocument()
{
    // The first image has no shapes but still takes image id 1. In b, the dog's box reaches past
    // the 40 x 40 image on all sides.
    const QList<ImageAnnotations> images {record("a.jpg", 1000, 1000),
        record("b.jpg", 40, 40,
            {box(-5, -5, 50, 50, "dog"), box(1, 1, 2, 2, "zebra"),
                shape(ShapeType::KeyPoint, {{3, 3}})}),
        record("c.jpg", 1000, 1000, {box(10, 20, 110, 220, "dog")})};
    const Result result = exportCoco(images, labelsNamed({"car", "dog"}), path("coco.json"));
    QVERIFY(result.ok);
    // The count is the number of annotations: two in b and one in c. The keypoint is not an
    // annotation of its own.
    QCOMPARE(result.count, 3);
    QCOMPARE(result.message, "Exported COCO JSON to:\n" + path("coco.json"));
    const QByteArray bytes = TestData::readFile(path("coco.json"));
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    QCOMPARE(root.keys(), QStringList({"annotations", "categories", "images", "info"}));
    const QJsonArray anns = root["annotations"].toArray();
    QCOMPARE(anns.size(), 3);
    // The box from -5 to 50 is cut down to the image, as x, y, width and height.
    QCOMPARE(anns[0]["bbox"].toArray(), QJsonArray({0, 0, 40, 40}));
    QCOMPARE(anns[0]["image_id"].toInt(), 2);
    QCOMPARE(anns[0]["category_id"].toInt(), 2);
    // zebra is not in the label list and becomes the third category.
    QCOMPARE(anns[1]["category_id"].toInt(), 3);
    QCOMPARE(anns[2]["id"].toInt(), 3);
    QCOMPARE(anns[2]["bbox"].toArray(), QJsonArray({10, 20, 100, 200}));
    // 100 x 200, checked in the raw text because parsing would hide whether the number was written
    // without a fraction.
    QVERIFY(bytes.contains("\"area\": 20000,"));
    QCOMPARE(root["images"].toArray().size(), 3);
    QCOMPARE(root["images"].toArray()[2].toObject(),
        QJsonObject({{"file_name", "c.jpg"}, {"height", 1000}, {"id", 3}, {"width", 1000}}));
    // The keypoint beside the dog's box goes with it.
    QCOMPARE(root["categories"].toArray()[1].toObject(),
        QJsonObject({{"id", 2}, {"keypoints", QJsonArray {"car"}}, {"name", "dog"},
            {"supercategory", "none"}}));
    // The point at (3, 3) lies in the dog's box, which starts at -5. Coordinates are in pixels,
    // and 2 marks the point as visible.
    QCOMPARE(anns[0]["keypoints"].toArray(), QJsonArray({3, 3, 2}));
    // The zebra box runs from 1 to 2 and misses the point. A missing key and an empty array both
    // read as an empty array here.
    QCOMPARE(anns[1]["keypoints"].toArray(), QJsonArray());
    // The outline of a plain box is its four corners, clockwise from the top left. Unlike in DOTA,
    // the far edges are 110 and 220, not the last pixels.
    QCOMPARE(anns[2]["segmentation"].toArray(),
        QJsonArray({QJsonArray({10, 20, 110, 20, 110, 220, 10, 220})}));
    // A category whose boxes hold no keypoints has no keypoints key at all.
    QCOMPARE(root["categories"].toArray()[2].toObject(),
        QJsonObject({{"id", 3}, {"name", "zebra"}, {"supercategory", "none"}}));
    // Checks the raw layout: four spaces for each level, and keys in alphabetical order with
    // annotations first.
    QVERIFY(bytes.contains("\n    \"annotations\": [\n        {\n            \"area\""));
}

// The document is written as text, not through QJsonDocument; it must still read byte for
// byte as QJsonDocument writes the same content, escapes and empty arrays included.
void TestFormats::cocoLayoutIsQts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("images");
    // The positions of the images that get no shapes. They matter for the text between entries,
    // such as a comma where nothing precedes or follows.
    QTest::addColumn<QList<int>>("withoutShapes");
    QTest::newRow("plain") << QStringLiteral("car") << 2 << QList<int>();
    QTest::newRow("no images") << QStringLiteral("car") << 0 << QList<int>();
    QTest::newRow("images without shapes first and between")
        << QStringLiteral("car") << 5 << QList<int> {0, 2, 3};
    QTest::newRow("no image with shapes") << QStringLiteral("car") << 2 << QList<int> {0, 1};
    // A long list with empty images at both ends and two neighbouring ones in the middle, to try
    // the joints between pieces of output.
    QTest::newRow("images written in several runs")
        << QStringLiteral("car") << 1100 << QList<int> {0, 511, 512, 1099};
    QTest::newRow("quote and backslash") << QStringLiteral("a \"b\" \\c") << 1 << QList<int>();
    QTest::newRow("control characters")
        << QStringLiteral("tab\there\x01\x1f\n\r\b\f") << 1 << QList<int>();
    QTest::newRow("delete and non-ASCII")
        << QStringLiteral("\x7f caf\u00e9 \u4e2d \U0001F600") << 1 << QList<int>();
    // Half of a surrogate pair has no UTF-8 form of its own, so the writer must replace it just as
    // Qt does.
    QTest::newRow("unpaired surrogate")
        << QString(QChar(0xd800)) + QStringLiteral("x") << 1 << QList<int>();
}

void TestFormats::cocoLayoutIsQts()
{
    QFETCH(QString, name);
    QFETCH(int, images);
    QFETCH(QList<int>, withoutShapes);
    QList<ImageAnnotations> records;
    for (int i = 0; i < images; ++i)
        records.append(record(name + QString::number(i) + ".jpg", 100, 80,
            withoutShapes.contains(i)
                ? QList<BoxAnnotation>()
                : QList<BoxAnnotation> {box(1, 2, 30, 40, name), box(-5, -5, 500, 500, "car"),
                    shape(ShapeType::KeyPoint, {{3, 3}}, name)}));
    // The name serves as a label and as the start of each file name, so it is escaped in more than
    // one place. In the rows named car the list holds that label twice.
    QVERIFY(exportCoco(records, labelsNamed({"car", name}), path("coco.json")).ok);
    const QByteArray bytes = TestData::readFile(path("coco.json"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    // Parsing the output and letting Qt write it again must give back the same bytes, which covers
    // indentation, key order, escapes and number format at once.
    QCOMPARE(bytes, document.toJson(QJsonDocument::Indented));
    const QJsonArray annotations = document["annotations"].toArray();
    // Each image with shapes has two boxes, and the keypoint joins one of them. Five images with
    // three empty ones give 4 annotations.
    QCOMPARE(annotations.size(), 2 * (images - withoutShapes.size()));
    // Ids run on from 1 across the images.
    for (qsizetype i = 0; i < annotations.size(); ++i)
        QCOMPARE(annotations[i]["id"].toInt(), i + 1);
    if (images > 0)
        QCOMPARE(document["images"][0]["file_name"].toString(), name + "0.jpg");
    // The second category keeps its place even when it has the same name as the first.
    QCOMPARE(document["categories"][1]["name"].toString(), name);
}

// Every annotation has a polygon and its own area; boxes that hold keypoints carry them in
// the order of their category's names.
void TestFormats::cocoReadByStandardReader()
{
    // Ten shapes in one image: five that can be exported, three with no area inside the image, and
    // two keypoints that lie in the first box.
    const QList<ImageAnnotations> images {record("a.jpg", 640, 480,
        {box(10, 20, 110, 220, "car"),
            shape(ShapeType::Polygon, {{5, 5}, {600, 10}, {300, 470}}, "dog"),
            // Wholly outside the image: right of it, and above and left of it; on its edge.
            box(700, 20, 750, 60, "car"),
            shape(ShapeType::Polygon, {{-50, -50}, {-10, -20}, {-30, -5}}, "dog"),
            shape(ShapeType::Polygon, {{640, 10}, {700, 10}, {650, 40}}, "dog"),
            shape(ShapeType::RotatedBox, ShapeKinds::rotatedBoxCorners({400, 100}, 60, 30, 30),
                "car", true, 30),
            shape(ShapeType::Ellipse, {{300, 300}, {40, 20}}, "dog", true, 30),
            shape(ShapeType::Cuboid,
                {{100, 100}, {200, 100}, {200, 200}, {100, 200}, {130, 70}, {230, 70}, {230, 170},
                    {130, 170}},
                "car"),
            shape(ShapeType::KeyPoint, {{50, 50}}, "nose"),
            shape(ShapeType::KeyPoint, {{60, 60}}, "eye", false)})};
    const Result result = exportCoco(images, labelsNamed({"car", "dog"}), path("coco.json"));
    QVERIFY(result.ok);
    QCOMPARE(result.count, 5);
    // These are the box to the right of the image, the polygon above and left of it, and the one
    // that begins exactly at its right edge of 640.
    QCOMPARE(result.report.shapesLeftOut, (QMap<QString, int> {{degenerateReason(), 3}}));
    int code = -1;
    // The script recomputes each polygon's area from its points and wants it within one percent of
    // the stated one. It also checks that ids are unique and that boxes and outlines stay inside
    // the image. A failed assert ends it before ok is printed.
    const QByteArray output = runPython(
        QStringLiteral(
            "import sys, json\n"
            "d = json.load(open(sys.argv[1]))\n"
            "imgs = {i['id']: i for i in d['images']}\n"
            "cats = {c['id']: c for c in d['categories']}\n"
            "ids = [a['id'] for a in d['annotations']]\n"
            "assert len(set(ids)) == len(ids)\n"
            "def area(p):\n"
            "    n = len(p)\n"
            "    return abs(sum(p[i] * p[(i + 3) % n] - p[(i + 2) % n] * p[i + 1]\n"
            "                   for i in range(0, n, 2))) / 2\n"
            "kinds = []\n"
            "for a in d['annotations']:\n"
            "    im = imgs[a['image_id']]; x, y, w, h = a['bbox']\n"
            "    assert a['category_id'] in cats and a['iscrowd'] == 0\n"
            "    assert w > 0 and h > 0\n"
            "    assert 0 <= x and 0 <= y and x + w <= im['width'] and y + h <= im['height']\n"
            "    seg = a['segmentation']\n"
            "    assert len(seg) == 1 and len(seg[0]) >= 6 and len(seg[0]) % 2 == 0\n"
            "    p = seg[0]\n"
            "    assert all(0 <= v <= im['width'] for v in p[0::2])\n"
            "    assert all(0 <= v <= im['height'] for v in p[1::2])\n"
            "    assert abs(a['area'] - area(p)) <= 0.01 * a['area'] <= w * h\n"
            "    if 'keypoints' in a:\n"
            "        names = cats[a['category_id']]['keypoints']; k = a['keypoints']\n"
            "        assert len(k) == 3 * len(names)\n"
            "        assert a['num_keypoints'] == sum(1 for v in k[2::3] if v > 0)\n"
            "        kinds.append((names, k))\n"
            "    kinds.append(len(p) // 2)\n"
            "print('ok', len(ids), kinds)\n"),
        {path("coco.json")}, &code);
    // The list has the number of outline points for each annotation: 4 for the box, 3 for the
    // polygon, 4 for the rotated box, 32 for the ellipse and 6 for the cuboid. The entry in front
    // is the first box's keypoints, with 1 for the occluded eye.
    QCOMPARE(output.trimmed(),
        QByteArray("ok 5 [(['nose', 'eye'], [50, 50, 2, 60, 60, 1]), 4, 3, 4, 32, 6]"));
}

// Two people, one in front of the other: the keypoint inside both boxes belongs to the smaller
// one only, a person takes its template's names in slot order, and the car takes none.
void TestFormats::cocoKeypointsGrouped()
{
    // The people's boxes measure 200 x 300 and 80 x 150. The head at (150, 150) lies in both, the
    // one at (20, 20) just in the larger, and the hand at (395, 10) in no box.
    const QList<ImageAnnotations> images {record("crowd.jpg", 400, 400,
        {box(0, 0, 200, 300, "person"), box(100, 100, 180, 250, "person"),
            box(250, 250, 390, 390, "car"), shape(ShapeType::KeyPoint, {{150, 150}}, "head"),
            shape(ShapeType::KeyPoint, {{20, 20}}, "head"),
            shape(ShapeType::KeyPoint, {{395, 10}}, "hand")})};
    QList<LabelDef> labels = labelsNamed({"person", "car", "head", "hand"});
    // The template puts hand first, although head is the first keypoint in the image. The slots
    // must follow the template.
    labels[0].keypoints = QStringList {"hand", "head"};
    QVERIFY(exportCoco(images, labels, path("crowd.json")).ok);
    const QJsonObject document
        = QJsonDocument::fromJson(TestData::readFile(path("crowd.json"))).object();
    QCOMPARE(document["categories"].toArray()[0].toObject()["keypoints"].toArray(),
        QJsonArray({"hand", "head"}));
    QList<QJsonArray> keypoints;
    for (const QJsonValue &a : document["annotations"].toArray())
        keypoints.append(a["keypoints"].toArray());
    QCOMPARE(keypoints.size(), 3);
    // The hand slot comes first and is empty, as the one hand lies outside every box.
    QCOMPARE(keypoints[0], QJsonArray({0, 0, 0, 20, 20, 2}));
    QCOMPARE(keypoints[1], QJsonArray({0, 0, 0, 150, 150, 2}));
    // The car's box holds no keypoint and its label has no template.
    QVERIFY(keypoints[2].isEmpty());
}

void TestFormats::dotaLines_data()
{
    QTest::addColumn<BoxAnnotation>("shape");
    QTest::addColumn<QString>("line");
    // Four corners clockwise from the top left. The far edges are the last pixels inside the box,
    // so 110 and 220 become 109 and 219.
    QTest::newRow("box") << box(10, 20, 110, 220, "plane") << "10 20 109 20 109 219 10 219 plane 0";
    // Readers split the line at white space: the class must stay one field.
    QTest::newRow("label with a space")
        << box(0, 0, 2, 2, "small car") << "0 0 1 0 1 1 0 1 small_car 0";
    // A run of several white-space characters becomes a single underscore, line breaks included.
    QTest::newRow("label with runs of white space")
        << box(0, 0, 2, 2, "red \t car\r\nlarge") << "0 0 1 0 1 1 0 1 red_car_large 0";
    QTest::newRow("empty label") << box(0, 0, 2, 2, "") << "0 0 1 0 1 1 0 1  0";
    // A rotated box is written with its own corner points, without taking a pixel off the far
    // edges.
    QTest::newRow("rotated box, own corners clockwise")
        << shape(ShapeType::RotatedBox, {{50, 10}, {90, 50}, {50, 90}, {10, 50}}, "ship", true, 45)
        << "50 10 90 50 50 90 10 50 ship 0";
    // The points run counter-clockwise. The output starts from the same corner but goes round the
    // other way, so it equals the row above.
    QTest::newRow("rotated box drawn the other way round") << shape(ShapeType::RotatedBox,
        {{50, 10}, {10, 50}, {50, 90}, {90, 50}}, "ship") << "50 10 90 50 50 90 10 50 ship 0";
    // The front face spans 10 to 30 and the back face 15 to 35 across and 5 to 25 down. Together
    // they reach from (10, 5) to (35, 30), with 34 and 29 as the last pixels.
    QTest::newRow("cuboid as its box") << shape(ShapeType::Cuboid,
        {{10, 10}, {30, 10}, {30, 30}, {10, 30}, {15, 5}, {35, 5}, {35, 25}, {15, 25}})
                                       << "10 5 34 5 34 29 10 29 car 0";
}

void TestFormats::dotaLines()
{
    // This local variable hides the function of the same name, which is why the line shape below
    // is built with its namespace in front.
    QFETCH(BoxAnnotation, shape);
    QFETCH(QString, line);
    QDir().mkpath(path("dota"));
    // The second shape is a line, which DOTA has no place for, so the file must hold one row.
    const QList<ImageAnnotations> images {
        record("a.jpg", 500, 500, {shape, TestData::shape(ShapeType::Line, {{1, 1}, {2, 2}})})};
    const Result result = exportDota(images, path("dota"));
    QVERIFY(result.ok);
    QCOMPARE(result.message, "Exported 1 DOTA file(s) to:\n" + path("dota"));
    QCOMPARE(fileLines(path("dota/a.txt")), QStringList {line});
}

void TestFormats::csvRows()
{
    const QList<ImageAnnotations> images {record("photo.jpg", 640, 480,
        {box(10, 20, 110, 220, "car"), shape(ShapeType::KeyPoint, {{3, 3}})})};
    const Result result = exportCsv(images, path("a.csv"));
    QVERIFY(result.ok);
    QCOMPARE(result.count, 1);
    QCOMPARE(result.message, "Exported 1 CSV row(s) to:\n" + path("a.csv"));
    // The maxima are the last pixels inside the box, 109 and 219. The keypoint gets no row.
    QCOMPARE(fileLines(path("a.csv")),
        QStringList({"filename,width,height,class,xmin,ymin,xmax,ymax",
            "photo.jpg,640,480,car,10,20,109,219"}));
    // Without shapes the file still has its header, and the count covers the rows below it, here
    // none.
    const Result none = exportCsv({record("x.jpg", 5, 5)}, path("b.csv"));
    QCOMPARE(none.count, 0);
    QCOMPARE(fileLines(path("b.csv")).size(), 1);
}

void TestFormats::csvReadByStandardReader()
{
    // Each of the first three labels needs quoting for a reason of its own: a comma, quote marks,
    // and a line break inside the field.
    const QStringList labels {"a,b", "say \"hi\"", "two\nlines", "plain"};
    QList<BoxAnnotation> boxes;
    for (const QString &label : labels)
        boxes.append(box(1, 2, 11, 12, label));
    QVERIFY(exportCsv({record("we,ird.jpg", 20, 20, boxes)}, path("q.csv")).ok);
    int code = -1;
    // The rows come back as JSON, so that the line break inside a label survives printing. Each
    // entry joins the file name, the class and the number of fields.
    const QByteArray output = runPython(
        QStringLiteral(
            "import sys, csv, json\n"
            "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
            "print(json.dumps([r[0] + '|' + r[3] + '|' + str(len(r)) for r in rows[1:]]))\n"),
        {path("q.csv")}, &code);
    const QJsonArray got = QJsonDocument::fromJson(output).array();
    QCOMPARE(got.size(), labels.size());
    // Eight fields in each row mean that no comma inside a name was taken for a separator.
    for (int i = 0; i < labels.size(); ++i)
        QCOMPARE(got[i].toString(), "we,ird.jpg|" + labels[i] + "|8");
}

void TestFormats::classNames()
{
    const Result result = exportObjectNames(labelsNamed({"cat", "dog"}), path("c.txt"));
    QVERIFY(result.ok);
    QCOMPARE(result.count, 2);
    QCOMPARE(result.message, "Wrote 2 label(s) to:\n" + path("c.txt"));
    QCOMPARE(TestData::readFile(path("c.txt")), QByteArray("cat\ndog\n"));
    // Each label keeps its own line, so the line numbers stay the class indices.
    QVERIFY(exportObjectNames(labelsNamed({"two\nlines", "cr\r\nlf", "dog"}), path("b.txt")).ok);
    // Each line-break character turns into one space, so a carriage return with line feed leaves
    // two.
    QCOMPARE(TestData::readFile(path("b.txt")), QByteArray("two lines\ncr  lf\ndog\n"));
    // An empty list gives an empty file, not a missing one.
    QVERIFY(exportObjectNames({}, path("e.txt")).ok);
    QCOMPARE(TestData::readFile(path("e.txt")), QByteArray());
    QVERIFY(QFile::exists(path("e.txt")));
}

void TestFormats::reportMessage_data()
{
    QTest::addColumn<Report>("report");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");
    // The base for the rows below. Each row copies it and adds one kind of loss, so the messages
    // differ by one paragraph.
    Report done;
    done.summary = "Exported 2 DOTA file(s) to:\n/out";
    done.written = 2;
    QTest::newRow("written") << done << true << done.summary;
    Report leftOut = done;
    // Shapes a format has no place for are counted in the report, but they change neither the
    // success flag nor the message.
    leftOut.shapesLeftOut.insert(noBoxReason(), 3);
    QTest::newRow("shapes left out do not fail") << leftOut << true << done.summary;
    Report unwritten = done;
    unwritten.unwritten.add("/out/b.txt");
    unwritten.unwritten.add("/out/c.txt");
    QTest::newRow("failed") << unwritten << false
                            << done.summary
            + "\n\nCould not write 2 file(s), the first:\n/out/b.txt";
    Report clash = done;
    clash.clashes.add("/img/photo.png");
    QTest::newRow("one clash") << clash << false
                               << done.summary
            + "\n\nNot written, as another image's label file has the same name:\n/img/photo.png";
    // Adds to the same report, so the first path stays the one named while the wording changes to
    // include the number.
    clash.clashes.add("/img/photo.bmp");
    QTest::newRow("two clashes") << clash << false
                                 << done.summary
            + "\n\nNot written, as another image's label file has the same name (2 images), "
              "the first:\n/img/photo.png";
    Report damaged = done;
    damaged.damaged.add("/ann/b.xml");
    QTest::newRow("damaged") << damaged << false
                             << done.summary
            + "\n\n1 annotation file(s) could not be read whole; their shapes after the "
              "damage are missing. The first: /ann/b.xml";
    Report all = unwritten;
    all.clashes.add("/img/photo.png");
    all.damaged.add("/ann/b.xml");
    // Unlike the other kinds, these paths are all listed, one on each line.
    all.classListClashes = QStringList {"/img/classes.png", "/img/classes.jpg"};
    QTest::newRow("every kind, in order")
        << all << false
        << done.summary + "\n\nCould not write 2 file(s), the first:\n/out/b.txt"
            + "\n\nNot written, as another image's label file has the same name:\n/img/photo.png"
            + "\n\n1 annotation file(s) could not be read whole; their shapes after the damage "
              "are missing. The first: /ann/b.xml"
            + "\n\nNot written, as its label file would replace classes.txt:\n"
              "/img/classes.png\n/img/classes.jpg";
}

// The message is made from the report's items; a loss of any kind fails the command.
void TestFormats::reportMessage()
{
    QFETCH(Report, report);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    // The count is handed through unchanged, so any number will do; 7 appears in none of the
    // reports.
    const Result result = Result::fromReport(report, 7);
    QCOMPARE(result.ok, ok);
    QCOMPARE(result.message, message);
    QCOMPARE(result.count, 7);
    QCOMPARE(result.report.written, report.written);
    // An item added later, as the callers of an export add the damage they found, fails the
    // result and appends its paragraph.
    Result later = Result::fromReport(report, 7);
    ReadDamage more;
    more.add("/ann/z.xml");
    reportDamaged(more, later);
    // Holds for the row without any loss too: one damaged file found later is enough to turn a
    // good result into a failed one.
    QVERIFY(!later.ok);
    QVERIFY(later.message.startsWith(report.summary));
    // If the report already had a damaged file, that one stays the first and the new one just
    // raises the number.
    QVERIFY(later.message.contains(
        "The first: " + (report.damaged.any() ? report.damaged.first : QString("/ann/z.xml"))));
}

// The box formats write what they can and count, by reason, the shapes they have no place
// for, without failing.
void TestFormats::exportCountsShapesLeftOut()
{
    const QList<ImageAnnotations> images {record("a.jpg", 100, 100,
        {box(0, 0, 10, 10), shape(ShapeType::KeyPoint, {{5, 5}}, "nose"),
            shape(ShapeType::Line, {{1, 1}, {9, 9}}, "edge")})};
    // The label lists are empty, so the class car has to be added by the exporters themselves.
    const QList<Result> results {exportCoco(images, {}, path("a.json")),
        exportCsv(images, path("a.csv")), exportYolo(images, {}, path("yolo")),
        exportDota(images, tmp->path())};
    for (const Result &result : results) {
        QVERIFY2(result.ok, qPrintable(result.message));
        // COCO keeps the keypoint with the box it lies in.
        const int withoutBox = result.message.contains("COCO") ? 1 : 2;
        // The line never has a box of its own. The keypoint at (5, 5) lies in the car's box, so
        // COCO counts one shape left out and the other formats count two.
        QCOMPARE(result.report.shapesLeftOut, (QMap<QString, int> {{noBoxReason(), withoutBox}}));
    }
    QList<ImageAnnotations> pose = images;
    // The added box has a label that is missing from the class list passed to the pose export.
    pose[0].boxes.append(box(20, 20, 30, 30, "dog"));
    const Result poseResult = exportYoloPose(pose, {{"car", {"nose"}}}, {"car"}, path("pose"));
    QVERIFY2(poseResult.ok, qPrintable(poseResult.message));
    // Pose has its own reasons: the line is of the wrong kind, and the dog's box is of a class not
    // asked for. The nose has a slot in the car and is not counted.
    QCOMPARE(poseResult.report.shapesLeftOut,
        (QMap<QString, int> {{"not a box or key point", 1}, {"box of a class not listed", 1}}));
}
