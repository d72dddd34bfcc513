/*
 * Feeds damaged, oversized and odd files to the readers, and failing file steps to the writers,
 * and checks that what was on disk before is still there. The helpers at the top build annotation
 * XML and image bytes in memory; the tests write them into the scratch folder of TestModel, call
 * the model code and then compare both the result and the folder's content. Counting the folder's
 * entries, hidden ones included, is how leftovers of a write are found. Failures of single steps
 * come from a FaultScope, which acts on the file steps as long as it lives.
 */
#include "tst_model.h"

#include "model/atomicfile.h"
#include "model/batchwriter.h"
#include "model/datasetscan.h"
#include "model/datasetsession.h"
#include "model/filelimits.h"
#include "model/imageannotations.h"
#include "model/imagefolder.h"
#include "model/imageheader.h"
#include "model/imageinfo.h"
#include "model/labelconfig.h"
#include "model/regularfile.h"
#include "model/vocxml.h"
#include "support/filefaults.h"
#include "support/testdata.h"

#include <QDateTime>
#include <QSet>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtTest>

#include <sys/stat.h>

// Needed for the status column in labelFileStatus_data() and the QFETCH that reads it.
Q_DECLARE_METATYPE(LabelConfig::FileStatus)

namespace {

// Works on bytes, not on QString, so that a test can put in sequences that are not valid text. The
// header declares UTF-8; the Latin-1 row replaces that word in the finished bytes.
QByteArray annotation(const QByteArray &objects)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<annotation>\n" + objects
        + "</annotation>\n";
}

// The label goes in unescaped: a reference such as &#0; reaches the parser as a reference, and raw
// bytes reach it unchanged.
QByteArray keyPointObject(const QByteArray &label)
{
    return "<object><name>" + label + "</name><keypoint><x>1</x><y>2</y></keypoint></object>\n";
}

// Five objects o1..o5 with the second label replaced by secondLabel.
QByteArray fiveObjects(const QByteArray &secondLabel)
{
    QByteArray objects;
    // With "x" as the second label the result is o1, x, o3, o4, o5. The damage therefore has one
    // good object before it and three after, which shows whether reading stops there.
    for (int i = 1; i <= 5; ++i)
        objects += keyPointObject(i == 2 ? secondLabel : "o" + QByteArray::number(i));
    return annotation(objects);
}

QByteArray polygonObject(int points)
{
    QByteArray xml = "<object><name>p</name><polygon>";
    // Each point takes 25 bytes and the text around them 51, so 32 for each point and 64 more are
    // enough to fill the array without moving it, which matters at the point limit.
    xml.reserve(points * 32 + 64);
    for (int i = 0; i < points; ++i)
        xml += "<pt><x>1</x><y>2</y></pt>";
    return xml + "</polygon></object>\n";
}

QByteArray repeated(const QByteArray &object, int times)
{
    QByteArray xml;
    xml.reserve(object.size() * times);
    for (int i = 0; i < times; ++i)
        xml += object;
    return xml;
}

// Wraps payload as a JPEG APP1 segment. The length field is big-endian and counts its own two
// bytes but not the marker: a payload of 34 bytes gives 36, written as 00 24. The field has two
// bytes, so the payload must not exceed 65533 bytes.
QByteArray app1(const QByteArray &payload)
{
    const int length = int(payload.size()) + 2;
    return QByteArray("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + payload;
}

// An APP1 segment holding a big-endian TIFF header and one IFD entry: Orientation (0x0112),
// type SHORT, count 1; padding bytes after it.
QByteArray exifOrientation(int orientation, int padding = 0)
{
    // The literals hold NUL bytes, so each is given with its length; without it the array would
    // end at the first NUL. The last four bytes are the offset of the IFD, 8, just after this
    // header.
    QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8);
    tiff += QByteArray("\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01", 10);
    // A SHORT fills the first two bytes of the four-byte value field, high byte first here:
    // orientation 6 becomes 00 06 00 00.
    tiff += char(0) + QByteArray(1, char(orientation)) + QByteArray(2, '\0');
    // An offset of zero says that no further IFD follows.
    tiff += QByteArray(4, '\0');
    return app1(QByteArray("Exif\0\0", 6) + tiff + QByteArray(padding, 'p'));
}

// Little-endian, with the orientation in the second IFD, after an entry for the maker.
QByteArray exifOrientationInSecondIfd(int orientation)
{
    QByteArray tiff("II\x2a\x00\x08\x00\x00\x00", 8);
    tiff += QByteArray("\x01\x00\x0f\x01\x02\x00\x02\x00\x00\x00\x41\x00\x00\x00", 14);
    // The offset of the second IFD, 0x1a or 26: 8 bytes of header, 2 for the entry count, 12 for
    // the one entry and 4 for this offset. An entry added to the first IFD moves the second by 12
    // and has to change this number.
    tiff += QByteArray("\x1a\x00\x00\x00", 4);
    tiff += QByteArray("\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00", 10);
    // Little-endian, so the orientation is the first byte of the value field here and not the
    // second as above. The last four bytes end the chain of IFDs.
    tiff += char(orientation) + QByteArray(3, '\0') + QByteArray(4, '\0');
    return app1(QByteArray("Exif\0\0", 6) + tiff);
}

// The image's bytes in format, as Qt writes them.
QByteArray encoded(const QImage &image, const char *format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    // An empty array means that Qt could not write the format, for example for want of an image
    // plugin. headerSizes() checks for that, so such a row fails instead of testing an empty file.
    return writer.write(image) ? bytes : QByteArray();
}

// The segments go right after the first two bytes, the start-of-image marker, and so before the
// segments Qt wrote itself. The picture is 64 by 48; unequal sides make a missing quarter turn
// visible.
QByteArray jpegWith(const QByteArray &segments)
{
    const QByteArray bytes = encoded(QImage(64, 48, QImage::Format_RGB32), "JPG");
    return bytes.left(2) + segments + bytes.mid(2);
}

// The upright size as Qt's reader alone tells it, of the file opened as ImageInfo opens it.
QSize readerUprightSize(const QString &path)
{
    QFile file;
    if (!RegularFile::open(file, path))
        return {};
    QImageReader reader(&file);
    const QSize size = reader.size();
    // The Rotate90 flag is also part of the 270 degree turn and of the two mirrored quarter turns,
    // so this one test covers orientations 5 to 8, where width and height change places.
    if (size.isValid() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        return size.transposed();
    return size;
}

// Writes xml at path and points record at it.
bool writeAnnotationFile(const QString &path, const QByteArray &xml, ImageAnnotations *record)
{
    // Sets nothing but the path; the shapes have to come from a later VocXml::load(). The path is
    // set even when writing the file fails.
    record->xmlPath = path;
    return TestData::writeFile(path, xml);
}

bool makeFifo(const QString &path)
{
    // The mode lets the owner read and write, so an open() is not refused for want of permission:
    // it would wait for a partner at the other end.
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

void setModified(const QString &path, const QDateTime &time)
{
    QFile file(path);
    // Setting a file time needs an open file, and ReadWrite opens it without cutting its content.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

} // namespace

void TestModel::loadReportsDamage_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("damaged");
    // The labels that load() leaves in the record. The next column has those of readLabels(),
    // which can be one more, as the scan does not wait for the end of the object.
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QStringList>("scanned");
    const QStringList first {QStringLiteral("o1")};
    const QStringList all {"o1", "o2", "o3", "o4", "o5"};
    QTest::newRow("whole file") << fiveObjects("o2") << false << all << all;
    // The literal is split because a hexadecimal escape takes every hex digit that follows: \x0cb
    // would be read as one escape.
    QTest::newRow("form feed in a label") << fiveObjects("a\x0c"
                                                         "b")
                                          << true << first << first;
    // The length of 3 keeps the part after the NUL, which would otherwise end the literal.
    QTest::newRow("NUL in a label") << fiveObjects(QByteArray("a\0b", 3)) << true << first << first;
    QTest::newRow("character reference to NUL") << fiveObjects("a&#0;b") << true << first << first;
    QTest::newRow("invalid UTF-8") << fiveObjects("a\xff\xfe"
                                                  "b")
                                   << true << first << first;
    // The character needs a third byte, but the next one is the "<" of the closing name tag.
    QTest::newRow("UTF-8 cut inside a character")
        << fiveObjects("a\xe2\x82") << true << first << first;
    QTest::newRow("overlong UTF-8") << fiveObjects("a\xc0\xaf") << true << first << first;
    QTest::newRow("UTF-8 surrogate") << fiveObjects("a\xed\xa0\x80") << true << first << first;
    // One character of three bytes and one of four; the second takes two QChars in a QString, so
    // the row also covers text outside the basic plane.
    QTest::newRow("valid multibyte labels") << fiveObjects("\xe8\xa1\x8c\xf0\x9f\x9a\x97") << false
                                            << QStringList {"o1", "行🚗", "o3", "o4", "o5"}
                                            << QStringList {"o1", "行🚗", "o3", "o4", "o5"};
    // The label scan has the second label before the cut; the reader needs the whole object.
    const QByteArray whole = fiveObjects("o2");
    // The text searched for has 16 characters and the closing name tag 7, so a cut at 30 falls
    // inside the keypoint start tag. The name o2 is complete by then and the object is not.
    QTest::newRow("cut inside an object") << whole.left(whole.indexOf("<object><name>o2") + 30)
                                          << true << first << QStringList {"o1", "o2"};
    // The byte 0xe9 is no valid UTF-8 where it stands, but it is a letter in the encoding the
    // header names after the replacement. The same bytes are thus damage or text depending on the
    // declaration.
    QByteArray latin1 = fiveObjects("caf\xe9");
    latin1.replace("UTF-8", "ISO-8859-1");
    QTest::newRow("declared Latin-1")
        << latin1 << false << QStringList {"o1", "café", "o3", "o4", "o5"}
        << QStringList {"o1", "café", "o3", "o4", "o5"};
}

void TestModel::loadReportsDamage()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, damaged);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, scanned);
    ImageAnnotations record;
    QVERIFY(writeAnnotationFile(path("a.xml"), xml, &record));
    VocXml::ReadReport report;
    // A damaged file makes load() return false, yet the objects read before the damage stay in the
    // record. A caller must not take false to mean that the record is empty.
    QCOMPARE(VocXml::load(record, &report), !damaged);
    QStringList labels;
    for (const BoxAnnotation &box : std::as_const(record.boxes))
        labels << box.label;
    QCOMPARE(labels, kept);
    QVERIFY(report.opened);
    QCOMPARE(report.damaged, damaged);
    QCOMPARE(report.objectsRead, int(kept.size()));
    QCOMPARE(report.error.isEmpty(), !damaged);

    VocXml::ReadReport scan;
    // labels still holds the names from the load, so the comparison below also shows that the scan
    // replaces the list.
    QCOMPARE(VocXml::readLabels(record.xmlPath, &labels, &scan), !damaged);
    QCOMPARE(labels, scanned);
    QCOMPARE(scan.damaged, damaged);
    QCOMPARE(scan.objectsRead, int(scanned.size()));

    // A missing file is the ordinary state of an image without shapes, not damage.
    record.xmlPath = path("none.xml");
    // The report is reused: in the damaged rows it arrives with opened and damaged set, and load()
    // has to clear both.
    QVERIFY(!VocXml::load(record, &report));
    QVERIFY(!report.opened);
    QVERIFY(!report.damaged);
}

void TestModel::loadLimits_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("labelsDamaged");
    // A good object placed first in each file. The rows over the label and point limits also have
    // one after the bad object, so a count of 1 shows that reading stops there and does not skip
    // ahead.
    const QByteArray before = keyPointObject("before");
    const int maxLabel = FileLimits::kMaxLabelLength;
    QTest::newRow("label at the limit")
        << annotation(before + keyPointObject(QByteArray(maxLabel, 'a'))) << false << 2 << false;
    QTest::newRow("label over the limit")
        << annotation(before + keyPointObject(QByteArray(maxLabel + 1, 'a')) + before) << true << 1
        << true;
    // 8 << 20 is 8388608 bytes, far past the limit rather than one character over it.
    QTest::newRow("label of 8 MB")
        << annotation(before + keyPointObject(QByteArray(8 << 20, 'a'))) << true << 1 << true;
    const int maxPoints = FileLimits::kMaxPointsPerShape;
    QTest::newRow("points at the limit")
        << annotation(before + polygonObject(maxPoints)) << false << 2 << false;
    // The label scan reads no coordinates, so it does not count points.
    QTest::newRow("points over the limit")
        << annotation(before + polygonObject(maxPoints + 1) + before) << true << 1 << false;
    const int maxObjects = FileLimits::kMaxObjectsPerFile;
    QTest::newRow("objects at the limit")
        << annotation(repeated(before, maxObjects)) << false << maxObjects << false;
    // Unlike an object that is itself over a limit, each one here is good: the first
    // kMaxObjectsPerFile stay and the next one marks the file as damaged.
    QTest::newRow("objects over the limit")
        << annotation(repeated(before, maxObjects + 1)) << true << maxObjects << true;
}

void TestModel::loadLimits()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, damaged);
    QFETCH(int, kept);
    QFETCH(bool, labelsDamaged);
    ImageAnnotations record;
    QVERIFY(writeAnnotationFile(path("a.xml"), xml, &record));
    VocXml::ReadReport report;
    QCOMPARE(VocXml::load(record, &report), !damaged);
    QCOMPARE(report.damaged, damaged);
    // In each row at least one object is kept, which first() on the next line needs.
    QCOMPARE(int(record.boxes.size()), kept);
    QCOMPARE(record.boxes.first().label, QStringLiteral("before"));

    QStringList labels;
    QCOMPARE(VocXml::readLabels(record.xmlPath, &labels, &report), !labelsDamaged);
    QCOMPARE(report.damaged, labelsDamaged);
    // Whatever list the scan hands out after stopping, the label that was too long must not be in
    // it, not even as a name of that length.
    for (const QString &label : std::as_const(labels))
        QVERIFY(label.size() <= FileLimits::kMaxLabelLength);
}

void TestModel::keepAside_data()
{
    QTest::addColumn<QString>("name");
    // How many older copies are there before the call; the expected name is the first free one.
    QTest::addColumn<int>("taken");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first copy") << "a.xml" << 0 << "a.xml.damaged";
    QTest::newRow("first name taken") << "a.xml" << 1 << "a.xml.damaged.1";
    QTest::newRow("two names taken") << "a.xml" << 2 << "a.xml.damaged.2";
    QTest::newRow("label file") << "label_colors.json" << 0 << "label_colors.json.damaged";
}

void TestModel::keepAside()
{
    QFETCH(QString, name);
    QFETCH(int, taken);
    QFETCH(QString, expected);
    QByteArray bytes;
    for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i)
        bytes += char((i * 7919) & 0xff);
    QVERIFY(TestData::writeFile(path(name), bytes));
    // Builds the names in the order keepAside() tries them: the first has no number and the second
    // ends in .1. With two taken, a.xml.damaged and a.xml.damaged.1 exist, and the new copy has to
    // become a.xml.damaged.2.
    for (int i = 0; i < taken; ++i) {
        const QString copy = path(name) + QStringLiteral(".damaged")
            + (i == 0 ? QString() : QStringLiteral(".%1").arg(i));
        QVERIFY(TestData::writeFile(copy, "older copy " + QByteArray::number(i)));
    }
    QCOMPARE(AtomicFile::keepAside(path(name)), path(expected));
    QCOMPARE(TestData::readFile(path(expected)), bytes);
    // The original is copied and not moved, so it still has its bytes under its own name.
    QCOMPARE(TestData::readFile(path(name)), bytes);
    // An older copy is not written over, as it may be the last trace of an earlier damage.
    if (taken > 0)
        QCOMPARE(TestData::readFile(path(name) + QStringLiteral(".damaged")),
            QByteArray("older copy 0"));
    // The original, the new copy and the older ones: taken + 2. A temporary left by the copying
    // would raise the count, hidden files being listed too.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), taken + 2);
    QVERIFY(!ImageFolder::listImageFiles(m_dir->path()).contains(expected));

    // A missing file gives an empty path and creates nothing, so the count below stays the same.
    QVERIFY(AtomicFile::keepAside(path("none.xml")).isEmpty());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), taken + 2);
}

void TestModel::labelFileStatus_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<LabelConfig::FileStatus>("status");
    QTest::addColumn<QStringList>("added");
    using S = LabelConfig::FileStatus;
    const QByteArray valid = R"([{"color": "#ff0000", "name": "car"},
        {"color": "#00ff00", "name": "bus"}])";
    QTest::newRow("valid") << valid << S::Valid << QStringList {"car", "bus"};
    // An unknown colour, an element that is no object and one without a name: each is passed over
    // without making the file damaged, and none adds a label.
    QTest::newRow("skipped elements keep it valid")
        << QByteArray(R"([{"color": "blurple", "name": "car"}, 3, {"color": "#ff0000"}])")
        << S::Valid << QStringList();
    QTest::newRow("trailing comma")
        << QByteArray(R"([{"color": "#ff0000", "name": "car"},])") << S::Damaged << QStringList();
    QTest::newRow("bad byte") << QByteArray("[{\"color\": \"#ff0000\", \"name\": \"c\xff\"}]")
                              << S::Damaged << QStringList();
    QTest::newRow("trailing garbage") << valid + "\nx" << S::Damaged << QStringList();
    QTest::newRow("not an array") << QByteArray(R"({"color": "#ff0000", "name": "car"})")
                                  << S::Damaged << QStringList();
    // An empty file counts as damaged and not as missing, since the file is there but is no JSON
    // array.
    QTest::newRow("empty file") << QByteArray() << S::Damaged << QStringList();
    const QByteArray longName(FileLimits::kMaxLabelLength + 1, 'x');
    // A label that is too long marks the file as damaged, but the element after it is still read:
    // bus is added.
    QTest::newRow("label over the limit") << QByteArray(R"([{"color": "#ff0000", "name": ")")
            + longName + R"("}, {"color": "#00ff00", "name": "bus"}])"
                                          << S::Damaged << QStringList {"bus"};
}

void TestModel::labelFileStatus()
{
    QFETCH(QByteArray, json);
    QFETCH(LabelConfig::FileStatus, status);
    QFETCH(QStringList, added);
    const QString file = path(LabelConfig::fileName());
    QVERIFY(TestData::writeFile(file, json));
    // Stands for a label the user already has: merge() has to leave it in front and append the new
    // ones in file order.
    QList<LabelDef> labels {{QStringLiteral("object"), QColor(0x00, 0xdc, 0xdc)}};
    // Missing is expected by no row, so a merge() that forgets to set the status fails. Before the
    // second call the value is set to Valid for the same reason.
    LabelConfig::FileStatus found = LabelConfig::FileStatus::Missing;
    QCOMPARE(LabelConfig::merge(file, &labels, &found), int(added.size()));
    QCOMPARE(found, status);
    QStringList names;
    for (const LabelDef &label : std::as_const(labels))
        names << label.name;
    QCOMPARE(names, QStringList {QStringLiteral("object")} + added);

    QVERIFY(QFile::remove(file));
    found = LabelConfig::FileStatus::Valid;
    // The labels merged before stay in the list; a missing file adds none and is told apart from a
    // damaged one by the status.
    QCOMPARE(LabelConfig::merge(file, &labels, &found), 0);
    QCOMPARE(found, LabelConfig::FileStatus::Missing);
}

void TestModel::fifoNeverOpened()
{
    // Every call here would block for good in open() on a FIFO; the ctest timeout turns a
    // regression into a failure instead of a hung suite.
    const QString fifo = path("pipe");
    // The FIFO is reached directly as pipe and through three links, one in the place of each kind
    // of file the model reads: an image, an annotation file and the label file.
    QVERIFY(makeFifo(fifo));
    QVERIFY(TestData::writeImage(path("a.png"), 4, 3));
    QVERIFY(QFile::link(fifo, path("x.png")));
    QVERIFY(QFile::link(path("a.png"), path("b.png")));
    QVERIFY(QFile::link(path("missing.png"), path("dangling.png")));
    QVERIFY(QFile::link(fifo, path("x.xml")));
    QVERIFY(QFile::link(fifo, path(LabelConfig::fileName())));

    // Links are judged by what they lead to: b.png leads to a regular file and is listed, x.png
    // leads to the FIFO and dangling.png to nothing, so both are left out.
    QCOMPARE(ImageFolder::listImageFiles(m_dir->path()), (QStringList {"a.png", "b.png"}));
    for (const QString &name : {QStringLiteral("pipe"), QStringLiteral("x.png")}) {
        QFile file;
        QVERIFY(!RegularFile::open(file, path(name)));
        QVERIFY(!file.isOpen());
        QVERIFY(!RegularFile::isRegular(path(name)));
        QVERIFY(!ImageInfo::uprightSize(path(name)).isValid());
        QVERIFY(ImageInfo::readUpright(path(name)).isNull());
        QVERIFY(AtomicFile::keepAside(path(name)).isEmpty());
    }
    // The counterpart to the loop above: a link to a regular image is followed and read.
    QCOMPARE(ImageInfo::uprightSize(path("b.png")), QSize(4, 3));

    ImageAnnotations record;
    record.xmlPath = path("x.xml");
    VocXml::ReadReport report;
    // Reported like a file that could not be opened, without any shapes; the call has to return at
    // all for the test to go on.
    QVERIFY(!VocXml::load(record, &report));
    QVERIFY(!report.opened);
    QStringList labels;
    QVERIFY(!VocXml::readLabels(record.xmlPath, &labels));
    QList<LabelDef> defs;
    LabelConfig::FileStatus status = LabelConfig::FileStatus::Valid;
    // The label file differs from a missing one here: something stands under its name, so the
    // status is Damaged, and merge() adds nothing.
    QCOMPARE(LabelConfig::merge(path(LabelConfig::fileName()), &defs, &status), 0);
    QCOMPARE(status, LabelConfig::FileStatus::Damaged);
}

void TestModel::longNameSavedTwice_data()
{
    QTest::addColumn<int>("bytes");
    QTest::newRow("249 bytes") << 249;
    QTest::newRow("250 bytes") << 250;
    QTest::newRow("255 bytes") << 255;
}

void TestModel::longNameSavedTwice()
{
    QFETCH(int, bytes);
    // Two-byte characters, so the limit is in bytes and not in characters.
    const QString stem = QString(bytes / 2 - 2, QChar(0xe9)) + QString(bytes % 2, QLatin1Char('a'));
    const QString name = stem + QStringLiteral(".xml");
    // Holds only where file names are encoded with two bytes for this character; elsewhere the
    // test stops here instead of checking other lengths than the row names.
    QCOMPARE(QFile::encodeName(name).size(), bytes);
    ImageAnnotations record;
    record.xmlPath = path(name);
    record.boxes = {TestData::shape(ShapeType::KeyPoint, {{1, 2}}, QStringLiteral("first"))};
    QVERIFY(VocXml::save(record, QString()));
    record.boxes = {TestData::shape(ShapeType::KeyPoint, {{3, 4}}, QStringLiteral("second"))};
    // The first save creates the file and this one replaces it, which is a different path through
    // the writer; both must cope with the length of the name.
    QVERIFY(VocXml::save(record, QString()));
    ImageAnnotations read;
    read.xmlPath = record.xmlPath;
    QVERIFY(VocXml::load(read));
    QCOMPARE(read.boxes, record.boxes);
    // A single entry, so neither save left a temporary or a file under a shortened name.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList {name});
}

void TestModel::atomicWriteKeepsModeAndLink()
{
    const QString target = path("t.xml");
    QVERIFY(TestData::writeFile(target, "old"));
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(target, mode));
    // Read back instead of using mode, because Qt also reports the rights of the current user,
    // which are not part of the flags set above.
    const QFile::Permissions before = QFile::permissions(target);
    QVERIFY(QFile::link(target, path("l.xml")));
    // Written through the link: the bytes have to reach t.xml and the link has to stay a link. A
    // rename onto the link's own name would put a regular file in its place and leave t.xml old.
    QVERIFY(AtomicFile::write(path("l.xml"), "new"));
    QVERIFY(QFileInfo(path("l.xml")).isSymLink());
    QCOMPARE(TestData::readFile(target), QByteArray("new"));
    QCOMPARE(QFile::permissions(target), before);
    // The target and the link. With QDir::System a broken link would be listed as well.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

void TestModel::atomicWriteFailedStepKeepsOldFile_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("sync fails") << "sync";
    QTest::newRow("rename fails") << "rename";
}

// The new bytes are synced before the rename makes them the file's, so a failed sync (the
// only sign of a lost write) or rename leaves the old file whole and reports the failure.
void TestModel::atomicWriteFailedStepKeepsOldFile()
{
    QFETCH(QString, step);
    const QString target = path("t.xml");
    QVERIFY(TestData::writeFile(target, "old"));
    {
        // The inner block ends the fault before the checks, so they and the good write further
        // down run with the ordinary file steps.
        const FileOps::FaultScope scope = FileFaults::failing(FileFaults::stepNamed(step), target);
        QVERIFY(!AtomicFile::write(target, "new"));
    }
    QCOMPARE(TestData::readFile(target), QByteArray("old"));
    // The failed write must also take its temporary away.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList {"t.xml"});
    // The order of the steps of a good write: the file's sync, the rename, the folder's sync.
    QList<FileOps::Step> steps;
    QStringList paths;
    {
        // Returning false lets the step go ahead, so this scope only records. It asks nothing of
        // the writer except that each step is announced before it is done.
        const FileOps::FaultScope scope([&](FileOps::Step asked, const QString &forPath) {
            steps.append(asked);
            paths.append(forPath);
            return false;
        });
        QVERIFY(AtomicFile::write(target, "new"));
    }
    QCOMPARE(steps,
        (QList<FileOps::Step> {FileOps::Step::Sync, FileOps::Step::Rename, FileOps::Step::Sync}));
    // The first two steps are announced under the name of the target, not of a temporary; the last
    // names the folder, whose sync makes the rename itself durable.
    QCOMPARE(paths, (QStringList {target, target, m_dir->path()}));
    QCOMPARE(TestData::readFile(target), QByteArray("new"));
}

void TestModel::damagedFileKeptAsideBeforeWrite_data()
{
    QTest::addColumn<QStringList>("failing");
    // Whether a copy is made; the save succeeds in exactly the same rows, so one column serves for
    // both checks.
    QTest::addColumn<bool>("kept");
    QTest::newRow("nothing fails") << QStringList() << true;
    QTest::newRow("copy fails") << QStringList {"copy"} << false;
    QTest::newRow("sync of the copy fails") << QStringList {"sync"} << false;
    // A file system without hard links: the copy takes its name by a rename.
    QTest::newRow("link fails") << QStringList {"link"} << true;
    QTest::newRow("link and rename fail") << QStringList {"link", "rename"} << false;
}

// A changed record over a damaged file is written only once the damaged file is kept aside
// whole; when the copy cannot be made, the damaged file is not written over.
void TestModel::damagedFileKeptAsideBeforeWrite()
{
    QFETCH(QStringList, failing);
    QFETCH(bool, kept);
    DatasetSession session;
    openSession(session);
    const QString xml = session.records().at(0).xmlPath;
    // The form feed ends reading after o1, which is why one box is shown below. Saving that record
    // would lose the other four objects if no copy were kept.
    const QByteArray damaged = fiveObjects("a\x0c"
                                           "b");
    QVERIFY(TestData::writeFile(xml, damaged));
    // Showing the image reads its file, and that is where the session learns of the damage;
    // saveShown() relies on it.
    session.show(0, QSize(40, 30));
    QVERIFY(session.isDamaged(0));
    QCOMPARE(session.shownRecord().boxes.size(), 1);
    QSet<FileOps::Step> steps;
    for (const QString &name : std::as_const(failing))
        steps.insert(FileFaults::stepNamed(name));
    {
        // Each step named in the row fails for any path, unlike the scopes that are tied to one
        // file.
        const FileOps::FaultScope scope(
            [&steps](FileOps::Step asked, const QString &) { return steps.contains(asked); });
        QCOMPARE(session.saveShown({}).stored, kept);
    }
    // Taken after the save in either case: the list is empty when the copy failed, so no copy is
    // announced that does not exist.
    const QList<DatasetSession::KeptAside> copies = session.takeKeptAside();
    QCOMPARE(copies.size(), kept ? 1 : 0);
    if (kept) {
        QCOMPARE(TestData::readFile(copies.first().copyPath), damaged);
        QVERIFY(TestData::readFile(xml) != damaged);
    } else {
        QCOMPARE(TestData::readFile(xml), damaged);
        // The record stays marked as changed, so its shapes are not taken for saved. The folder
        // below holds a.xml alone: a copy begun and given up has been removed.
        QVERIFY(session.records().at(0).dirty);
        QCOMPARE(QDir(path("ann")).entryList(QDir::Files | QDir::Hidden), QStringList {"a.xml"});
    }
}

void TestModel::readAllRefusesHostileInput_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("limit");
    // Carried as int, so the enum needs no metatype declaration.
    QTest::addColumn<int>("result");
    using R = RegularFile::ReadResult;
    // The file holds the five bytes of "hello", so a limit of 5 is just enough and a limit of 4 is
    // one too few: the limit itself is still allowed.
    QTest::newRow("regular file") << "a.txt" << 5 << int(R::Read);
    QTest::newRow("one byte past the limit") << "a.txt" << 4 << int(R::TooLarge);
    QTest::newRow("FIFO") << "pipe" << 5 << int(R::NotRegular);
    QTest::newRow("link to a FIFO") << "link.txt" << 5 << int(R::NotRegular);
    QTest::newRow("endless device") << "/dev/zero" << 5 << int(R::NotRegular);
    QTest::newRow("missing") << "none.txt" << 5 << int(R::Failed);
}

// A blocking open of the FIFO would hang here; the type is checked on a descriptor opened
// without blocking, and the ctest timeout turns a regression into a failure.
void TestModel::readAllRefusesHostileInput()
{
    QFETCH(QString, name);
    QFETCH(int, limit);
    QFETCH(int, result);
    QVERIFY(TestData::writeFile(path("a.txt"), "hello"));
    QVERIFY(makeFifo(path("pipe")));
    QVERIFY(QFile::link(path("pipe"), path("link.txt")));
    QByteArray bytes;
    // A name with a leading slash is used as it is, for the device row; the others are looked up
    // in the scratch folder.
    const QString file = name.startsWith('/') ? name : path(name);
    QCOMPARE(int(RegularFile::readAll(file, limit, &bytes)), result);
    // In each row but the first the array stays empty, so a file over the limit does not hand out
    // its first bytes.
    QCOMPARE(
        bytes, result == int(RegularFile::ReadResult::Read) ? QByteArray("hello") : QByteArray());
}

// photo.jpg and photo.png both map to photo.xml: the JPG keeps it, the PNG neither shows the
// JPG's shapes nor writes its own over them, and the clash is listed once.
void TestModel::namesakesNeverShareFile()
{
    const QString images = path("images");
    const QString annotations = path("annotations");
    QVERIFY(QDir().mkpath(images) && QDir().mkpath(annotations));
    for (const char *name : {"photo.jpg", "photo.png", "other.png"})
        QVERIFY(TestData::writeImage(images + '/' + QLatin1String(name), 20, 20));
    ImageAnnotations jpg;
    jpg.imagePath = images + "/photo.jpg";
    jpg.xmlPath = annotations + "/photo.xml";
    jpg.boxes = {TestData::shape(ShapeType::BBox, {{1, 1}, {5, 5}}, "car")};
    QVERIFY(VocXml::save(jpg, "images"));
    const QByteArray before = TestData::readFile(jpg.xmlPath);

    DatasetSession session;
    session.setFolders(images, annotations);
    // The records follow this order, so index 1 below is the JPG and index 2 the PNG.
    QCOMPARE(session.rebuildRecords(), (QStringList {"other.png", "photo.jpg", "photo.png"}));
    QCOMPARE(session.records().at(1).xmlPath, jpg.xmlPath);
    // An empty path is how a record says that it has no annotation file of its own; store() then
    // has nowhere to write.
    QVERIFY(session.records().at(2).xmlPath.isEmpty());
    const QList<DatasetScan::Namesake> namesakes = session.takeNamesakes();
    QCOMPARE(namesakes.size(), 1);
    QCOMPARE(namesakes[0].image, QStringLiteral("photo.png"));
    QCOMPARE(namesakes[0].keptBy, QStringLiteral("photo.jpg"));
    QVERIFY(DatasetScan::namesakeMessage(namesakes).contains("photo.png (its file photo.xml is "
                                                             "kept by photo.jpg)"));
    // Taking the list empties it, so the caller shows the message once.
    QVERIFY(session.takeNamesakes().isEmpty());
    // A reload keeps the rule without naming the same images again.
    session.rebuildRecords();
    QVERIFY(session.records().at(2).xmlPath.isEmpty());
    QVERIFY(session.takeNamesakes().isEmpty());

    session.show(2, QSize(20, 20));
    QVERIFY(session.records().at(2).boxes.isEmpty());
    session.records()[2].boxes = {TestData::shape(ShapeType::BBox, {{2, 2}, {8, 8}}, "bus"),
        TestData::shape(ShapeType::BBox, {{3, 3}, {9, 9}}, "bus")};
    // Marked as changed by hand, so that store() has a reason to write and its refusal comes from
    // the missing path.
    session.records()[2].dirty = true;
    QVERIFY(!session.store(2));
    QCOMPARE(TestData::readFile(jpg.xmlPath), before);
    QCOMPARE(QDir(annotations).entryList(QDir::Files), QStringList {"photo.xml"});
}

void TestModel::wholeCommitPutsEverythingBack_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("sync of the last file fails") << "sync";
    QTest::newRow("rename of the last file fails") << "rename";
}

// Three files replaced and one deleted as one output: when the last step fails, every file
// done before it is put back, so that the folder never mixes two runs.
void TestModel::wholeCommitPutsEverythingBack()
{
    QFETCH(QString, step);
    for (const char *name : {"a.txt", "b.txt", "c.txt", "gone.txt"})
        QVERIFY(TestData::writeFile(path(name), QByteArray("old ") + name));
    {
        // c.txt is added last, so the other three entries are already in place when its step
        // fails.
        const FileOps::FaultScope fault
            = FileFaults::failing(FileFaults::stepNamed(step), "/c.txt");
        // a.txt and c.txt exist and are replaced, new.txt is created and gone.txt is deleted.
        // b.txt is in no entry and has to come through unchanged.
        BatchWriter files(BatchWriter::Links::Replace);
        QVERIFY(files.add(path("a.txt"), "new a"));
        QVERIFY(files.add(path("new.txt"), "new file"));
        files.remove(path("gone.txt"));
        QVERIFY(files.add(path("c.txt"), "new c"));
        QVERIFY(!files.commitWhole());
        // Files that were written and then put back do not count as done, and the failed list
        // names c.txt alone, the one that caused it.
        QVERIFY(files.donePaths().isEmpty());
        QCOMPARE(files.failedPaths(), QStringList {path("c.txt")});
    }
    for (const char *name : {"a.txt", "b.txt", "c.txt", "gone.txt"})
        QCOMPARE(TestData::readFile(path(name)), QByteArray("old ") + name);
    // Putting back a file that did not exist before means deleting it.
    QVERIFY(!QFileInfo::exists(path("new.txt")));
    // The four files from the start; anything set aside for the way back is gone again.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 4);

    // The same calls without a fault, to show that the deletion does take place: a.txt, b.txt and
    // c.txt remain.
    BatchWriter files(BatchWriter::Links::Replace);
    QVERIFY(files.add(path("a.txt"), "new a"));
    files.remove(path("gone.txt"));
    QVERIFY(files.commitWhole());
    QCOMPARE(TestData::readFile(path("a.txt")), QByteArray("new a"));
    QVERIFY(!QFileInfo::exists(path("gone.txt")));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// A file without the owner's write bit was protected by its owner; root could replace it,
// and a new file would not even keep the protection.
void TestModel::batchNeverReplacesProtectedFile()
{
    QVERIFY(TestData::writeFile(path("kept.txt"), "protected"));
    QVERIFY(
        QFile::setPermissions(path("kept.txt"), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    QVERIFY(TestData::writeFile(path("source.png"), "image"));
    QVERIFY(QFile::setPermissions(path("source.png"), QFileDevice::ReadOwner));
    BatchWriter files(BatchWriter::Links::Replace);
    // Refused already when it is added, before anything is written; the path is then listed as
    // failed and makes the commit return false.
    QVERIFY(!files.add(path("kept.txt"), "new"));
    // A copy of a read-only source can be replaced by the next run.
    QVERIFY(files.addCopy(path("source.png"), path("copy.png")));
    QVERIFY(!files.commitWhole());
    QCOMPARE(files.failedPaths(), QStringList {path("kept.txt")});
    QCOMPARE(TestData::readFile(path("kept.txt")), QByteArray("protected"));
    // A second writer repeats the copy with the default link setting. It would be refused like
    // kept.txt if copy.png had taken over the read-only mode of its source.
    BatchWriter again;
    QVERIFY(again.addCopy(path("source.png"), path("copy.png")));
    QVERIFY(again.commit());
    QVERIFY(QFileInfo(path("copy.png")).permissions() & QFileDevice::WriteOwner);
}

void TestModel::batchRemovesStaleTemporaries()
{
    QVERIFY(QDir().mkpath(path("out")));
    QVERIFY(TestData::writeFile(path("out/.vmk-aZ09xY.tmp"), "left by a killed run"));
    // An hour back, since a temporary of recent date may belong to a writer still at work and is
    // left alone.
    setModified(path("out/.vmk-aZ09xY.tmp"), QDateTime::currentDateTime().addSecs(-3600));
    BatchWriter files;
    QVERIFY(files.add(path("out/a.txt"), "a"));
    QVERIFY(files.commit());
    QCOMPARE(QDir(path("out")).entryList(QDir::Files | QDir::Hidden), QStringList {"a.txt"});
}

void TestModel::removeStaleTemporaries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("old");
    QTest::addColumn<bool>("removed");
    // The form is ".vmk-", six letters or digits and ".tmp". The rows below each break one part of
    // it: the number of characters, their kind, the leading dot or the end.
    QTest::newRow("stale temporary") << ".vmk-aZ09xY.tmp" << true << true;
    // Same name as the row above but just written, so age alone decides between them.
    QTest::newRow("recent temporary") << ".vmk-aZ09xY.tmp" << false << false;
    QTest::newRow("five characters") << ".vmk-aZ09x.tmp" << true << false;
    QTest::newRow("seven characters") << ".vmk-aZ09xYz.tmp" << true << false;
    QTest::newRow("other character") << ".vmk-aZ0_xY.tmp" << true << false;
    QTest::newRow("not hidden") << "vmk-aZ09xY.tmp" << true << false;
    QTest::newRow("other suffix") << ".vmk-aZ09xY.tmp.xml" << true << false;
    QTest::newRow("annotation file") << "a.xml" << true << false;
}

void TestModel::removeStaleTemporaries()
{
    QFETCH(QString, name);
    QFETCH(bool, old);
    QFETCH(bool, removed);
    QVERIFY(TestData::writeFile(path(name), "bytes"));
    if (old)
        setModified(path(name), QDateTime::currentDateTime().addSecs(-3600));
    // A folder of the same form is never touched.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral(".vmk-folder.tmp")));
    // 5 + 6 + 4 characters make 15, which rules out the row that goes on with .xml. The name is
    // judged without the age, so the recent file counts as a temporary here although it is not
    // removed.
    QCOMPARE(AtomicFile::isTemporaryName(name),
        name.startsWith(QLatin1String(".vmk-aZ09xY.tmp")) && name.size() == 15);
    QCOMPARE(AtomicFile::removeStaleTemporaries(m_dir->path()), removed ? 1 : 0);
    QCOMPARE(QFileInfo::exists(path(name)), !removed);
    QVERIFY(QFileInfo(path(".vmk-folder.tmp")).isDir());
}

void TestModel::uprightSize_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("size");
    // Where the red top left corner of the stored 800 by 600 picture lies once the image is
    // upright. A clockwise quarter turn takes it to the top right, (599, 0) in an image 600 wide.
    // Size alone would not tell the two quarter turns apart.
    QTest::addColumn<QPoint>("redCorner");
    QTest::newRow("no turn") << 1 << QSize(800, 600) << QPoint(0, 0);
    QTest::newRow("half turn") << 3 << QSize(800, 600) << QPoint(799, 599);
    QTest::newRow("quarter turn clockwise") << 6 << QSize(600, 800) << QPoint(599, 0);
    QTest::newRow("quarter turn counter-clockwise") << 8 << QSize(600, 800) << QPoint(0, 799);
}

void TestModel::uprightSize()
{
    QFETCH(int, orientation);
    QFETCH(QSize, size);
    QFETCH(QPoint, redCorner);
    QVERIFY(TestData::writeFile(path("phone.jpg"), TestData::orientedJpeg(orientation)));
    QCOMPARE(QImage(path("phone.jpg")).size().isValid(), true);
    QCOMPARE(ImageInfo::uprightSize(path("phone.jpg")), size);
    const QImage image = ImageInfo::readUpright(path("phone.jpg"));
    QCOMPARE(image.size(), size);
    const QColor corner = image.pixelColor(redCorner);
    // JPEG is lossy, so the colour is checked within bounds and not for equality.
    QVERIFY2(corner.red() > 200 && corner.blue() < 60, qPrintable(corner.name()));
    // More pixels than allowed: refused from the header.
    QVERIFY(ImageInfo::readUpright(path("phone.jpg"), 800 * 600 - 1).isNull());
    // Exactly 480000 pixels, and one less just above: the limit itself is still allowed.
    QCOMPARE(ImageInfo::readUpright(path("phone.jpg"), 800 * 600).size(), size);
    // A reduced first frame is upright too, fitted into the box it was asked for.
    QVERIFY(ImageInfo::decodesReduced(path("phone.jpg")));
    QVERIFY(QImage(path("phone.jpg")).save(path("phone.png")));
    QVERIFY(!ImageInfo::decodesReduced(path("phone.png")));
    QSize whole;
    const QImage fitted
        = ImageInfo::readUprightFitted(path("phone.jpg"), QSize(300, 300), 0, &whole);
    // The last argument receives the full upright size, not that of the reduced image.
    QCOMPARE(whole, size);
    // For 800 by 600 this is 300 by 225, and for 600 by 800 it is 225 by 300.
    QCOMPARE(fitted.size(), size.scaled(300, 300, Qt::KeepAspectRatio));
    // Scales the corner with integer division, which rounds down and stays inside: x = 799 becomes
    // 799 * 300 / 800 = 299, the last column of an image 300 wide.
    const QPoint fittedCorner(redCorner.x() * fitted.width() / size.width(),
        redCorner.y() * fitted.height() / size.height());
    const QColor fittedColour = fitted.pixelColor(fittedCorner);
    QVERIFY2(fittedColour.red() > 200 && fittedColour.blue() < 60, qPrintable(fittedColour.name()));
}

void TestModel::headerSizes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // Whether ImageHeader answers itself rather than leaving the file to Qt's reader.
    QTest::addColumn<bool>("quick");
    // Valid orientations run from 1 to 8, so 9 checks that an unknown value is treated as Qt's
    // reader treats it.
    for (const int orientation : {1, 3, 6, 8, 9}) {
        QTest::addRow("jpeg, orientation %d", orientation)
            << "phone.jpg" << TestData::orientedJpeg(orientation) << true;
    }
    for (const int orientation : {5, 7})
        QTest::addRow("jpeg, orientation %d in the second IFD", orientation)
            << "phone.jpg" << jpegWith(exifOrientationInSecondIfd(orientation)) << true;
    // XMP travels in an APP1 segment just like EXIF, so the two are told apart by how the payload
    // begins. The rows below try both orders.
    const QByteArray xmp = app1(QByteArray("http://ns.adobe.com/xap/1.0/\0<x/>", 34));
    QTest::newRow("jpeg, XMP before EXIF") << "a.jpg" << jpegWith(xmp + exifOrientation(6)) << true;
    QTest::newRow("jpeg, EXIF before XMP") << "a.jpg" << jpegWith(exifOrientation(6) + xmp) << true;
    // The padding makes the segment more than 40000 bytes long, so the frame header with the size
    // stands far from the start of the file. The upper-case suffix is tested along with it.
    QTest::newRow("jpeg, EXIF past the first read")
        << "a.JPEG" << jpegWith(exifOrientation(6, 40000)) << true;
    const QImage photo(64, 48, QImage::Format_RGB32);
    QTest::newRow("progressive jpeg") << "p.jpg" << encoded(photo, "JPG", true) << true;
    QTest::newRow("grey jpeg") << "g.jpg"
                               << encoded(photo.convertToFormat(QImage::Format_Grayscale8), "JPG")
                               << true;
    const QByteArray jpeg = encoded(photo, "JPG");
    // The markers before the scan, the size among them, are still there, but a file without a scan
    // is left to Qt's reader.
    QTest::newRow("jpeg cut before its scan")
        << "c.jpg" << jpeg.left(jpeg.indexOf("\xff\xda")) << false;
    QTest::newRow("jpeg cut short") << "c.jpg" << jpeg.left(100) << false;
    QByteArray badTable = jpeg;
    // Four bytes on, past the marker and the length, stands the byte with the table's class and
    // number. The class is its high half, and JPEG defines only 0 and 1, so the 2 in 0x25 is
    // invalid.
    badTable[badTable.indexOf("\xff\xc4") + 4] = char(0x25);
    QTest::newRow("jpeg with a bad Huffman table") << "h.jpg" << badTable << false;
    // The suffix does not matter to ImageHeader, which is given the bytes alone.
    QTest::newRow("jpeg named png") << "j.png" << jpeg << true;

    QTest::newRow("png") << "a.png" << encoded(photo, "PNG") << true;
    QTest::newRow("png with alpha")
        << "a.png" << encoded(photo.convertToFormat(QImage::Format_ARGB32), "PNG") << true;
    QTest::newRow("16-bit grey png")
        << "a.png" << encoded(photo.convertToFormat(QImage::Format_Grayscale16), "PNG") << true;
    QImage texted = photo;
    texted.setText(QStringLiteral("Title"), QStringLiteral("street"));
    QTest::newRow("png with text") << "a.png" << encoded(texted, "PNG") << true;
    QTest::newRow("palette png") << "a.png"
                                 << encoded(photo.convertToFormat(QImage::Format_Indexed8), "PNG")
                                 << false;
    const QByteArray png = encoded(photo, "PNG");
    QByteArray badSum = png;
    // The signature takes 8 bytes and the length, type and data of the first chunk 4 + 4 + 13, so
    // its checksum fills bytes 29 to 32 and this flips one bit in it.
    badSum[30] = char(badSum[30] ^ 0x01);
    QTest::newRow("png with a bad checksum") << "s.png" << badSum << false;
    // 33 bytes end just after that checksum: the size is complete and correct, but nothing follows
    // it.
    QTest::newRow("png cut after its header") << "c.png" << png.left(33) << false;
    QTest::newRow("png named jpg") << "p.jpg" << png << true;

    QTest::newRow("bmp") << "a.bmp" << encoded(photo, "BMP") << false;
    QTest::newRow("gif")
        << "a.gif"
        << QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00"
                      "\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
               36)
        << false;
    QTest::newRow("tiff") << "a.tiff" << encoded(photo, "TIFF") << false;
    QTest::newRow("webp") << "a.webp" << encoded(photo, "WEBP") << false;
    QByteArray garbage(5000, '\0');
    // Made by a formula rather than at random, so that a failure can be repeated.
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919) >> 3);
    // The first two bytes are those of a JPEG, so the file gets past a check of its start and
    // fails further in.
    QTest::newRow("garbage jpg") << "x.jpg" << (QByteArray("\xff\xd8", 2) + garbage) << false;
    QTest::newRow("garbage png") << "x.png" << garbage << false;
    QTest::newRow("empty jpg") << "e.jpg" << QByteArray() << false;
}

void TestModel::headerSizes()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, quick);
    // Only the empty row may be empty; in the others it means that encoded() could not write the
    // format.
    QVERIFY(!bytes.isEmpty() || name == QLatin1String("e.jpg"));
    QVERIFY(TestData::writeFile(path(name), bytes));
    const QSize expected = readerUprightSize(path(name));
    // Must hold in every row, whichever way the size is found: a broken file has to give the same
    // answer, valid or not, as Qt's reader.
    QCOMPARE(ImageInfo::uprightSize(path(name)), expected);
    const QSize header = ImageHeader::uprightSize(bytes);
    // Checked in both directions: an answer for a file meant for Qt's reader is as much a failure
    // as a missing one.
    QCOMPARE(header.isValid(), quick);
    if (quick)
        QCOMPARE(header, expected);
}
