#include "tst_formats.h"

#include "exchange/classnames.h"
#include "exchange/coco.h"
#include "exchange/commandline.h"
#include "exchange/csv.h"
#include "exchange/dota.h"
#include "exchange/exchangecommon.h"
#include "exchange/yolo.h"
#include "model/labelconfig.h"
#include "model/labelpalette.h"
#include "model/vocxml.h"
#include "support/testdata.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTest>
#include <QTextStream>

using namespace ExportImport;
using TestData::shape;

namespace {

QList<QRect> rectsOf(const ImageAnnotations &record)
{
    QList<QRect> rects;
    for (const BoxAnnotation &b : record.boxes)
        rects.append(b.pixelRect());
    return rects;
}

QStringList labelsOf(const ImageAnnotations &record)
{
    QStringList names;
    for (const BoxAnnotation &b : record.boxes)
        names.append(b.label);
    return names;
}

} // namespace

void TestFormats::yoloImport_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QList<QRect>>("rects");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("whole image") << QByteArray("0 0.5 0.5 1 1\n")
                                 << QList<QRect> {QRect(0, 0, 100, 100)} << QStringList {"car"};
    QTest::newRow("clamped") << QByteArray("1 0.5 0.5 2 2\n")
                             << QList<QRect> {QRect(0, 0, 100, 100)} << QStringList {"dog"};
    QTest::newRow("unknown and negative class")
        << QByteArray("7 0.5 0.5 0.2 0.2\n-1 0.5 0.5 0.2 0.2\n")
        << QList<QRect> {QRect(40, 40, 20, 20), QRect(40, 40, 20, 20)}
        << QStringList {"class_7", "class_-1"};
    QTest::newRow("malformed lines only clear")
        << QByteArray("0 0.5 0.5\n0\t0.5\t0.5\t1\t1\n") << QList<QRect> {} << QStringList {};
    QTest::newRow("nan, inf, 1e309, huge index and CRLF")
        << QByteArray("0 nan 0.5 inf 1e309\r\n99999999999 0.5 0.5 0.1 0.1 extra\r\n")
        << QList<QRect> {QRect(0, 50, 0, 0), QRect(45, 45, 10, 10)} << QStringList {"car", "car"};
    QTest::newRow("huge coordinates") << QByteArray("0 1e300 -1e300 1e300 1e300\n")
                                      << QList<QRect> {QRect(99, 0, 1, 1)} << QStringList {"car"};
}

void TestFormats::yoloImport()
{
    QFETCH(QByteArray, lines);
    QFETCH(QList<QRect>, rects);
    QFETCH(QStringList, labels);
    QVERIFY(TestData::writeFile(path("in/classes.txt"), "car\n\n  dog  \nbird\n"));
    QVERIFY(TestData::writeFile(path("in/a.txt"), lines));
    QList<ImageAnnotations> images {record("a.jpg", 100, 100, {box(1, 1, 5, 5, "old")})};
    QList<LabelDef> list = labelsNamed({"car"});
    const Result result = importYolo(images, list, path("in"));
    QVERIFY(result.ok);
    QCOMPARE(result.count, 1);
    QCOMPARE(result.message, QStringLiteral("Imported YOLO annotations for 1 image(s)."));
    QCOMPARE(rectsOf(images[0]), rects);
    QCOMPARE(labelsOf(images[0]), labels);
    QVERIFY(images[0].dirty);
    for (const QString &name : labels)
        QVERIFY(std::any_of(
            list.cbegin(), list.cend(), [&](const LabelDef &l) { return l.name == name; }));
    if (labels.contains("class_7"))
        QCOMPARE(list[1].color, labelPalette(1));
}

void TestFormats::yoloImportMatching()
{
    QVERIFY(TestData::writeFile(path("in/IMG_1.txt"), "0 0.5 0.5 1 1\n"));
    QVERIFY(TestData::writeFile(path("in/classes.txt"), "car\n"));
    QVERIFY(TestData::writeFile(path("in/photo.txt"), "0 0.5 0.5 1 1\n"));
    QList<ImageAnnotations> images {record("img_1.jpg", 10, 10), record("classes.jpg", 10, 10),
        record("photo.jpg", 10, 10), record("photo.png", 20, 20)};
    QList<LabelDef> list;
    QCOMPARE(importYolo(images, list, path("in")).count, 1);
    QVERIFY(images[0].boxes.isEmpty() && images[1].boxes.isEmpty() && images[2].boxes.isEmpty());
    // The later of two images with the same base name wins.
    QCOMPARE(rectsOf(images[3]), QList<QRect> {QRect(0, 0, 20, 20)});
}

void TestFormats::cocoImport_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QList<QRect>>("rects");
    QTest::addColumn<QStringList>("labels");
    const QByteArray head = R"({"categories": [{"id": 1, "name": "car"}, {"id": 2, "name": "dog"}],
        "images": [{"id": 5, "file_name": "sub/../x.01.png"}, {"id": 6, "file_name": "nomatch.jpg"}],
        "annotations": [)";
    QTest::newRow("truncated bbox, unknown category")
        << head + R"({"image_id": 5, "category_id": 9, "bbox": [10.9, 20.9, 30.9, 40.9]}]})"
        << QList<QRect> {QRect(1, 1, 4, 4), QRect(10, 20, 30, 40)} << QStringList {"old", "object"};
    QTest::newRow("short bbox and unmatched image skipped")
        << head + R"({"image_id": 5, "category_id": 2, "bbox": [1, 2, 3]},
                     {"image_id": 6, "category_id": 2, "bbox": [1, 2, 3, 4]}]})"
        << QList<QRect> {} << QStringList {};
    QTest::newRow("wrong types and huge numbers")
        << head + R"({"image_id": 5.5, "bbox": [1,2,3,4]}, {"image_id": "5", "bbox": [1,2,3,4]},
                     {"image_id": 5, "category_id": 2, "bbox": ["a", 1e300, -1e300, 1e300]}]})"
        << QList<QRect> {QRect(1, 1, 4, 4), QRect(0, 99, 1, 1)} << QStringList {"old", "dog"};
}

void TestFormats::cocoImport()
{
    QFETCH(QByteArray, json);
    QFETCH(QList<QRect>, rects);
    QFETCH(QStringList, labels);
    QVERIFY(TestData::writeFile(path("c.json"), json));
    ImageAnnotations stored = record("x.01.jpg", 100, 100, {box(1, 1, 5, 5, "old")});
    QVERIFY(VocXml::save(stored, "images"));
    stored.boxes.clear();
    QList<ImageAnnotations> images {stored};
    QList<LabelDef> list;
    const Result result = importCoco(images, list, path("c.json"));
    QVERIFY(result.ok);
    // The stored shape comes first whenever anything was added.
    const int added = std::max(0, int(rects.size()) - 1);
    QCOMPARE(result.count, added);
    QCOMPARE(result.message, QStringLiteral("Imported %1 COCO annotation(s).").arg(added));
    QCOMPARE(rectsOf(images[0]), rects);
    QCOMPARE(labelsOf(images[0]), labels);
    QCOMPARE(list.size(), 2);
    QVERIFY(!std::any_of(
        list.cbegin(), list.cend(), [](const LabelDef &l) { return l.name == "object"; }));
}

void TestFormats::hostileJson_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << QByteArray() << "illegal value";
    QTest::newRow("binary") << QByteArray("\x00\xff\x10{[", 5) << "illegal value";
    QTest::newRow("cut") << QByteArray(R"({"images": [)") << "unterminated array";
    QTest::newRow("array root") << QByteArray("[1, 2, 3]") << "the top level is not a JSON object";
    QTest::newRow("nested 2000 deep")
        << QByteArray(R"({"images": )") + QByteArray(2000, '[') + QByteArray(2000, ']') + "}"
        << "too deeply nested document";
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
    QVERIFY(TestData::writeFile(path("bad/good.json"),
        R"({"images": [{"id": 1, "file_name": "h.png"}],
            "annotations": [{"image_id": 1, "bbox": [1, 1, 4, 4]}]})"));
    QList<ImageAnnotations> images {record("h.jpg", 10, 10)};
    QList<LabelDef> list;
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
    QCOMPARE(importCoco(images, list, path("missing.json")).message,
        "Cannot open " + path("missing.json"));
}

void TestFormats::importFolderMissing_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("message");
    const QString failed = "Cannot open folder ";
    for (const char *format : {"yolo", "dota", "coco-per-image"}) {
        QTest::addRow("%s, missing", format) << format << "nowhere" << failed;
        QTest::addRow("%s, a file", format) << format << "img/a.png" << failed;
    }
    QTest::newRow("yolo, empty") << "yolo"
                                 << "empty"
                                 << "Imported YOLO annotations for 0 image(s).";
    QTest::newRow("dota, empty") << "dota"
                                 << "empty"
                                 << "Imported DOTA annotations for 0 image(s).";
    QTest::newRow("coco-per-image, empty") << "coco-per-image"
                                           << "empty"
                                           << "Imported 0 annotation(s) from per-image JSON files.";
}

// A folder to import from that does not exist or cannot be listed fails the import, also on
// the command line (a mistyped folder), instead of reporting that nothing was in it.
void TestFormats::importFolderMissing()
{
    QFETCH(QString, format);
    QFETCH(QString, folder);
    QFETCH(QString, message);
    QVERIFY(TestData::writeImage(path("img/a.png"), 50, 50));
    QVERIFY(QDir(tmp->path()).mkpath("empty"));
    const bool fails = message.startsWith("Cannot open folder");
    if (fails)
        message += path(folder);
    QList<ImageAnnotations> images {record("a.png", 50, 50)};
    QList<LabelDef> labels;
    const Result result = format == "yolo" ? importYolo(images, labels, path(folder))
        : format == "dota"                 ? importDota(images, labels, path(folder))
                                           : importCocoPerImage(images, labels, path(folder));
    QCOMPARE(result.ok, !fails);
    QCOMPARE(result.count, 0);
    QCOMPARE(result.message, message);
    QString out, err;
    QTextStream o(&out), e(&err);
    QCOMPARE(CommandLine::run({"vellumark", "import", format, "--images", path("img"),
                                  "--annotations", path("ann"), "--in", path(folder)},
                 o, e),
        fails ? 1 : 0);
    QCOMPARE((fails ? err : out).trimmed(), message);
}

void TestFormats::dotaImport_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QList<QRect>>("rects");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("box back") << QByteArray("10 20 109 20 109 219 10 219 plane 0\n")
                              << QList<QRect> {QRect(10, 20, 100, 200)} << QStringList {"plane"};
    QTest::newRow("rotated, headers")
        << QByteArray("imagesource:satellite\ngsd:0.146\n50 10 90 50 50 90 10 50 ship 0\n")
        << QList<QRect> {QRect(10, 10, 81, 81)} << QStringList {"ship"};
    QTest::newRow("label with space, eight numbers")
        << QByteArray("0 0 1 0 1 1 0 1 small car 0\n1 2 3 4 5 6 7 8\n")
        << QList<QRect> {QRect(0, 0, 2, 2)} << QStringList {"small"};
    QTest::newRow("nan and huge") << QByteArray("nan 0 1e309 0 5 5 -1e300 5 x 0\n")
                                  << QList<QRect> {QRect(0, 0, 6, 6)} << QStringList {"x"};
    QTest::newRow("malformed only")
        << QByteArray("garbage\n\n") << QList<QRect> {} << QStringList {};
}

void TestFormats::dotaImport()
{
    QFETCH(QByteArray, lines);
    QFETCH(QList<QRect>, rects);
    QFETCH(QStringList, labels);
    QVERIFY(TestData::writeFile(path("d/a.txt"), lines));
    QVERIFY(TestData::writeFile(path("d/other.txt"), "1 1 2 1 2 2 1 2 x 0\n"));
    QList<ImageAnnotations> images {record("a.png", 500, 500, {box(0, 0, 1, 1)})};
    QList<LabelDef> list;
    const Result result = importDota(images, list, path("d"));
    QCOMPARE(result.count, 1);
    QCOMPARE(result.message, QStringLiteral("Imported DOTA annotations for 1 image(s)."));
    QCOMPARE(rectsOf(images[0]), rects);
    QCOMPARE(labelsOf(images[0]), labels);
    QVERIFY(images[0].dirty);
}

void TestFormats::csvImport_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QRect>>("rects");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("row back") << QByteArray("h\nphoto.jpg,640,480,car,10,20,109,219\n")
                              << QList<QRect> {QRect(10, 20, 100, 200)} << QStringList {"car"};
    QTest::newRow("first line is always skipped")
        << QByteArray("photo.jpg,1,1,car,1,1,2,2\n") << QList<QRect> {} << QStringList {};
    QTest::newRow("unquoted comma shifts fields")
        << QByteArray("h\nphoto.jpg,640,480,a,b,10,20,109,219\n")
        << QList<QRect> {QRect(0, 10, 21, 100)} << QStringList {"a"};
    QTest::newRow("quoted fields")
        << QByteArray("h\n\"photo.jpg\",1,1,\"a,\"\"b\"\"\nc\",1,2,3,4\r\n")
        << QList<QRect> {QRect(1, 2, 3, 3)} << QStringList {"a,\"b\"\nc"};
    QTest::newRow("other suffix, short row, 12.5")
        << QByteArray(
               "h\nphoto.png,1,1,x,1,1,2,2\nphoto.jpg,1\n photo.jpg ,1,1, dog ,12.5,1,20,20\n")
        << QList<QRect> {QRect(0, 1, 21, 20)} << QStringList {"dog"};
    QTest::newRow("unclosed quote")
        << QByteArray("h\nphoto.jpg,1,1,\"car,1,2,3,4\n") << QList<QRect> {} << QStringList {};
}

void TestFormats::csvImport()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<QRect>, rects);
    QFETCH(QStringList, labels);
    QVERIFY(TestData::writeFile(path("a.csv"), text));
    QList<ImageAnnotations> images {record("photo.jpg", 640, 480)};
    QList<LabelDef> list;
    const Result result = importCsv(images, list, path("a.csv"));
    QVERIFY(result.ok);
    QCOMPARE(result.count, int(rects.size()));
    QCOMPARE(result.message, QStringLiteral("Imported %1 CSV annotation(s).").arg(rects.size()));
    QCOMPARE(rectsOf(images[0]), rects);
    QCOMPARE(labelsOf(images[0]), labels);
    // Importing again adds every box again.
    QCOMPARE(importCsv(images, list, path("a.csv")).count, int(rects.size()));
    QCOMPARE(images[0].boxes.size(), 2 * rects.size());
}

void TestFormats::classNamesImport()
{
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
    QList<LabelDef> eight = labelsNamed({"1", "2", "3", "4", "5", "6", "7", "8"});
    importObjectNames(eight, path("new.txt"));
    QCOMPARE(eight.last().color, QColor(0xFF, 0x78, 0x78));
    QList<LabelDef> twelve
        = labelsNamed({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"});
    importObjectNames(twelve, path("new.txt"));
    QCOMPARE(twelve.last().color, labelPalette(0));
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
    QTest::newRow("binary") << QByteArray("\x00\x01\xff\xfe\x80 1 2 3 4 5", 15) << 1;
    QTest::newRow("utf-8 bom") << QByteArray("\xEF\xBB\xBF") + line << 1;
    QTest::newRow("utf-16 with bom")
        << QByteArray(QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom)
                          .encode(QString::fromLatin1(line)))
        << 1;
    QTest::newRow("cr only") << QByteArray("0 0.5 0.5 0.5 0.5\r0 0.5 0.5 0.5 0.5\r") << 2;
}

void TestFormats::oddTextFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, boxes);
    QVERIFY(TestData::writeFile(path("o/a.txt"), bytes));
    QList<ImageAnnotations> images {record("a.jpg", 100, 100)};
    QList<LabelDef> list;
    QCOMPARE(importYolo(images, list, path("o")).count, 1);
    QCOMPARE(images[0].boxes.size(), boxes);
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
    const QList<BoxAnnotation> shapes {box(10, 20, 110, 220, "car"), box(0, 0, 640, 480, "dog"),
        box(333, 111, 334, 112, "car"), box(5, 400, 600, 479, "a b")};
    const QList<ImageAnnotations> source {record("r.jpg", 640, 480, shapes)};
    const QList<LabelDef> labels = labelsNamed({"car", "dog", "a b"});
    QList<ImageAnnotations> target {record("r.jpg", 640, 480)};
    QList<LabelDef> read = labels;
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
    QCOMPARE(rectsOf(target[0]), rectsOf(source[0]));
    if (format != "dota")
        QCOMPARE(labelsOf(target[0]), labelsOf(source[0]));
}

void TestFormats::commandLineExitCodes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("output");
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
    QTest::newRow("import-only format")
        << QStringList {"export", "coco-per-image", "--out", "x"} + data << 2 << "Unknown format";
    QTest::newRow("missing --out")
        << QStringList {"export", "yolo"} + data << 2 << "Missing --out.";
    QTest::newRow("unknown option") << QStringList {"export", "yolo", "--bogus"} << 2 << "bogus";
    QTest::newRow("no images folder") << QStringList {"export", "csv", "--out", "OUT/a.csv",
        "--images", "NOWHERE", "--annotations", "ANN"}
                                      << 1 << "Images folder not found";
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
    QTest::newRow("import") << QStringList {"import", "classes", "--in", "IMG/a.png"} + data << 0
                            << "Imported ";
    QTest::newRow("import missing file")
        << QStringList {"import", "csv", "--in", "NOWHERE"} + data << 1 << "Cannot open";
}

void TestFormats::commandLineExitCodes()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, output);
    QVERIFY(TestData::writeImage(path("img/a.png"), 50, 50));
    ImageAnnotations a = record("a.png", 50, 50,
        {box(1, 1, 20, 20, "person"), shape(ShapeType::KeyPoint, {{5, 5}}, "nose")});
    a.imagePath = path("img/a.png");
    QVERIFY(VocXml::save(a, "img"));
    for (QString &arg : args) {
        arg.replace("IMG", path("img")).replace("ANN", path("ann")).replace("OUT", path("out"));
        arg.replace("NOWHERE", path("nowhere"));
    }
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    QCOMPARE(CommandLine::run(QStringList {"vellumark"} + args, outStream, errStream), code);
    QVERIFY2((code == 0 ? out : err).contains(output), qPrintable(out + err));
    QVERIFY2((code == 0 ? err : out).isEmpty() || args.contains("--help"), qPrintable(out + err));
}

void TestFormats::commandLineImportWritesFiles()
{
    QVERIFY(TestData::writeImage(path("img/a.png"), 100, 100));
    QVERIFY(TestData::writeImage(path("img/b.png"), 100, 100));
    ImageAnnotations b = record("b.png", 100, 100, {box(1, 1, 20, 20, "old")});
    QVERIFY(VocXml::save(b, "img"));
    QVERIFY(TestData::writeFile(path("yolo/classes.txt"), "truck\n"));
    QVERIFY(TestData::writeFile(path("yolo/a.txt"), "0 0.5 0.5 0.5 0.5\n3 0.5 0.5 1 1\n"));
    QVERIFY(TestData::writeFile(path("yolo/b.txt"), "only garbage\n"));
    QString out, err;
    QTextStream o(&out), e(&err);
    QCOMPARE(CommandLine::run({"vellumark", "import", "yolo", "--images", path("img"),
                                  "--annotations", path("ann"), "--in", path("yolo")},
                 o, e),
        0);
    QCOMPARE(out.trimmed(), QStringLiteral("Imported YOLO annotations for 2 image(s)."));
    ImageAnnotations a = record("a.png", 0, 0);
    QVERIFY(VocXml::load(a));
    QCOMPARE(rectsOf(a), QList<QRect>({QRect(25, 25, 50, 50), QRect(0, 0, 100, 100)}));
    QVERIFY(TestData::readFile(a.xmlPath).contains("<width>100</width>"));
    // An image left without shapes loses its file.
    QVERIFY(!QFile::exists(b.xmlPath));
    QList<LabelDef> stored;
    LabelConfig::merge(path("ann/label_colors.json"), &stored);
    QStringList names;
    for (const LabelDef &l : stored)
        names.append(l.name);
    QCOMPARE(names, QStringList({"object", "old", "truck", "class_3"}));
}
// An import that replaces a damaged annotation file keeps the original aside first, and
// says where it went.
void TestFormats::commandLineImportKeepsDamagedAside()
{
    QVERIFY(TestData::writeImage(path("img/a.png"), 100, 100));
    ImageAnnotations a = record("a.png", 100, 100, {box(1, 1, 20, 20, "old")});
    QVERIFY(VocXml::save(a, "img"));
    const QByteArray whole = TestData::readFile(a.xmlPath);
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
    QVERIFY2(lines.size() == 3, qPrintable(out));
    QCOMPARE(lines[0], QStringLiteral("Imported YOLO annotations for 1 image(s)."));
    QCOMPARE(lines[1],
        QStringLiteral("The annotation file %1 could not be read to its end: 1 object(s) were "
                       "read. Before the import was written, the original was kept as:")
            .arg(a.xmlPath));
    QCOMPARE(TestData::readFile(lines[2]), cut);
    QVERIFY(QFileInfo(lines[2]).absolutePath() == QFileInfo(a.xmlPath).absolutePath());
    ImageAnnotations read = record("a.png", 0, 0);
    QVERIFY(VocXml::load(read));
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
                          << "^1 ";
    QTest::newRow("yolo-pose") << "yolo-pose"
                               << "pose"
                               << "pose/labels/b.txt"
                               << "^0 ";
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
    ImageAnnotations b
        = record("b.png", 100, 100, {box(10, 10, 30, 30, "person"), box(40, 40, 60, 60, "person")});
    QVERIFY(VocXml::save(b, "img"));
    const QByteArray whole = TestData::readFile(b.xmlPath);
    QVERIFY(TestData::writeFile(b.xmlPath, whole.left(whole.indexOf("</object>") + 9)));
    QString output, err;
    QTextStream o(&output), e(&err);
    QCOMPARE(CommandLine::run({"vellumark", "export", format, "--images", path("img"),
                                  "--annotations", path("ann"), "--out", path(out)},
                 o, e),
        1);
    QVERIFY2(err.contains("\n1 annotation file(s) could not be read whole; their shapes after the "
                          "damage are missing. The first: "
                 + b.xmlPath),
        qPrintable(err));
    const QRegularExpression shapeOfB(pattern, QRegularExpression::MultilineOption);
    QCOMPARE(int(QString::fromUtf8(TestData::readFile(path(file))).count(shapeOfB)), 1);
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
    QCOMPARE(out, QString());
    QCOMPARE(err,
        "Imported YOLO annotations for 2 image(s).\nCould not write 1 file(s), the first:\n"
            + path(blocked) + "\n");
    QVERIFY(QFileInfo(path(blocked)).isDir());
}

QTEST_GUILESS_MAIN(TestFormats)
