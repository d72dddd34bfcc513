/*
 * Checks the review status of an image from the annotation file up to the list filters. The first
 * tests write a record with VocXml, read it back into a blank record, and look at the same file
 * through a small independent XML reader, so that an error shared by the writer and the reader
 * still shows. A session test then follows the status through creating, keeping and deleting the
 * file. The last two work on records in memory and need no files: one runs a filter over four
 * images, the other steps through a list past its end.
 */
#include "model/datasetscan.h"
#include "model/datasetsession.h"
#include "model/imagefilter.h"
#include "model/vocxml.h"
#include "support/testdata.h"

#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// What another VOC tool reads of a file: the annotation element's verified attribute, and
// how many times the attribute stands there.
struct ForeignView
{
    QString verified;
    // Matched by local name, so an attribute with a namespace prefix would be counted as well; the
    // expected value is 1 for a verified file and 0 for any other status.
    int verifiedCount = 0;
    int objects = 0;
};

// Walks the root and its direct children only. A file that is missing or has no annotation element
// gives the defaults: an empty string and two zeros.
ForeignView readAsOtherTool(const QString &path)
{
    ForeignView view;
    QXmlStreamReader xml(TestData::readFile(path));
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("annotation")) {
            for (const QXmlStreamAttribute &a : xml.attributes()) {
                if (a.name() == QLatin1String("verified")) {
                    view.verified = a.value().toString();
                    ++view.verifiedCount;
                }
            }
            // The annotation element is entered instead of skipped, so the next turn of the loop
            // reads its first child.
            continue;
        }
        if (xml.name() == QLatin1String("object"))
            ++view.objects;
        // Moves to the end of the child just seen. Without it the next readNextStartElement()
        // would meet that child's own end tag, return false and end the loop, for instance after
        // filename and before the first object.
        xml.skipCurrentElement();
    }
    return view;
}

// Builds the paths and a fixed size of 100 by 80 but touches no file. The record has no boxes and
// a default status, so one passed to VocXml::load() shows afterwards what came from the file and
// not what the test had set.
ImageAnnotations recordAt(const QString &dir, const QString &name)
{
    ImageAnnotations record;
    record.imagePath = dir + '/' + name + ".png";
    record.xmlPath = dir + '/' + name + ".xml";
    record.width = 100;
    record.height = 80;
    return record;
}

} // namespace

class TestReview : public QObject
{
    Q_OBJECT

private slots:
    void statusRoundTrip_data();
    void statusRoundTrip();
    void foreignVerifiedIsModelledOnce();
    void statusKeepsAFileWithoutShapes();
    void filters_data();
    void filters();
    void nextMatchingGoesRound();

private:
    // One folder for the whole run, not one for each test, so tests that write here need names of
    // their own: statusRoundTrip() uses the text of the status and foreignVerifiedIsModelledOnce()
    // uses "foreign".
    QTemporaryDir m_dir;
};

void TestReview::statusRoundTrip_data()
{
    // The status travels as an int and is cast back in the test, so the column needs no metatype
    // declaration for ReviewStatus.
    QTest::addColumn<int>("statusValue");
    QTest::addColumn<QString>("verified");
    // The rows come from Review::kAll, so a status added to that list is tested without a change
    // here. An empty string in the second column stands for an absent attribute.
    for (ReviewStatus status : Review::kAll) {
        QTest::newRow(qPrintable(Review::fileText(status))) << int(
            status) << (status == ReviewStatus::Verified ? QStringLiteral("yes") : QString());
    }
}

// Each status is read back as written, through a second rewrite too, and another tool sees
// verified exactly when the status is verified.
void TestReview::statusRoundTrip()
{
    QFETCH(int, statusValue);
    QFETCH(QString, verified);
    const auto status = ReviewStatus(statusValue);
    ImageAnnotations record = recordAt(m_dir.path(), Review::fileText(status));
    record.boxes = {TestData::box(10, 10, 40, 40, "car")};
    record.review = status;
    QVERIFY(VocXml::save(record, "images"));
    // The first pass reads the file written from the record made above; it then saves what it
    // read, so the second pass checks a file that was written from a loaded record.
    for (int pass = 0; pass < 2; ++pass) {
        ImageAnnotations read = recordAt(m_dir.path(), Review::fileText(status));
        QVERIFY(VocXml::load(read));
        QCOMPARE(read.review, status);
        QCOMPARE(read.boxes.size(), 1);
        QVERIFY(VocXml::save(read, "images"));
    }
    const ForeignView view = readAsOtherTool(record.xmlPath);
    QCOMPARE(view.verified, verified);
    QCOMPARE(view.verifiedCount, verified.isEmpty() ? 0 : 1);
    QCOMPARE(view.objects, 1);
}

// A file verified by another tool reads as verified; the attribute is the record's, not a
// kept foreign one, so it is written once and goes when the status changes. The tool's other
// attributes stay.
void TestReview::foreignVerifiedIsModelledOnce()
{
    ImageAnnotations record = recordAt(m_dir.path(), "foreign");
    QVERIFY(TestData::writeFile(record.xmlPath,
        "<annotation tool=\"other\" verified=\"yes\"><filename>foreign.png</filename>"
        "<object><name>dog</name><bndbox><xmin>1</xmin><ymin>2</ymin><xmax>30</xmax>"
        "<ymax>40</ymax></bndbox></object></annotation>"));
    QVERIFY(VocXml::load(record));
    QCOMPARE(record.review, ReviewStatus::Verified);
    QVERIFY(VocXml::save(record, "images"));
    QCOMPARE(readAsOtherTool(record.xmlPath).verifiedCount, 1);
    // The attribute is looked for in the raw bytes after the rewrite, as ForeignView keeps nothing
    // but verified.
    QVERIFY(TestData::readFile(record.xmlPath).contains("tool=\"other\""));

    record.review = ReviewStatus::NeedsReview;
    QVERIFY(VocXml::save(record, "images"));
    // Read into a blank record, because the old one already holds NeedsReview and would pass even
    // if the file did not.
    ImageAnnotations again = recordAt(m_dir.path(), "foreign");
    QVERIFY(VocXml::load(again));
    QCOMPARE(again.review, ReviewStatus::NeedsReview);
    QCOMPARE(readAsOtherTool(record.xmlPath).verifiedCount, 0);
    // The background scan reads only the labels, and the status with them.
    QStringList labels;
    VocXml::ReadReport report;
    QVERIFY(VocXml::readLabels(record.xmlPath, &labels, &report));
    QCOMPARE(labels, QStringList {"dog"});
    QCOMPARE(report.review, ReviewStatus::NeedsReview);
    // The same labels and report are passed again, so the second readLabels() has to overwrite the
    // status left by the first one.
    record.review = ReviewStatus::Verified;
    QVERIFY(VocXml::save(record, "images"));
    QVERIFY(VocXml::readLabels(record.xmlPath, &labels, &report));
    QCOMPARE(report.review, ReviewStatus::Verified);
}

// An image checked and found empty keeps its status: its file is written without objects
// instead of deleted, and goes only once the status is back to to do. A record never shown
// is read before its status is written, so its shapes stay.
void TestReview::statusKeepsAFileWithoutShapes()
{
    QTemporaryDir dir;
    const QString images = dir.filePath("images");
    const QString annotations = dir.filePath("annotations");
    QVERIFY(QDir().mkpath(images) && QDir().mkpath(annotations));
    QVERIFY(TestData::writeImage(images + "/empty.png", 50, 40));
    QVERIFY(TestData::writeImage(images + "/full.png", 50, 40));
    ImageAnnotations full = recordAt(annotations, "full");
    full.imagePath = images + "/full.png";
    full.boxes = {TestData::box(1, 1, 20, 20, "car"), TestData::box(5, 5, 30, 30, "car")};
    QVERIFY(VocXml::save(full, "images"));

    DatasetSession session;
    session.setFolders(images, annotations);
    session.rebuildRecords();
    // The records stand in file name order: empty.png is index 0 and full.png is index 1, and the
    // calls below rely on that.
    QCOMPARE(session.records().size(), 2);
    QVERIFY(session.setReview(0, ReviewStatus::Verified));
    const QString emptyXml = session.records().at(0).xmlPath;
    QVERIFY(QFileInfo::exists(emptyXml));
    QCOMPARE(readAsOtherTool(emptyXml).verified, QStringLiteral("yes"));
    QVERIFY(session.setReview(0, ReviewStatus::ToDo));
    QVERIFY(!QFileInfo::exists(emptyXml));

    QVERIFY(session.setReview(1, ReviewStatus::Done));
    // Loaded from disk instead of taken from the session, so the check covers what was written:
    // both shapes and the new status.
    ImageAnnotations read = recordAt(annotations, "full");
    QVERIFY(VocXml::load(read));
    QCOMPARE(read.boxes.size(), 2);
    QCOMPARE(read.review, ReviewStatus::Done);

    // A label edit that takes every shape keeps the file of an image with a status.
    QCOMPARE(session.removeLabel("car").images, 1);
    QVERIFY(QFileInfo::exists(read.xmlPath));
    // The record still holds the two boxes of the load before, so a size of 0 also shows that
    // load() replaces the shapes instead of adding to them.
    QVERIFY(VocXml::load(read));
    QCOMPARE(read.boxes.size(), 0);
    QCOMPARE(read.review, ReviewStatus::Done);
}

void TestReview::filters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("lacks");
    // A status of -1 means no status filter. The expected names stand in the order of the image
    // list in filters(), since the result is compared as a list.
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("problemsOnly");
    QTest::addColumn<QStringList>("expected");
    const QStringList all {"cat1.png", "cat2.png", "dog1.png", "dog2.png"};
    QTest::newRow("none") << ""
                          << "" << false << -1 << false << all;
    // Upper case on purpose: the lower-case names dog1.png and dog2.png have to match.
    QTest::newRow("name") << "DOG"
                          << "" << false << -1 << false << QStringList {"dog1.png", "dog2.png"};
    QTest::newRow("has label") << ""
                               << "car" << false << -1 << false
                               << QStringList {"cat1.png", "dog1.png"};
    // An image without labels lacks the label too, so dog2.png passes along with cat2.png, which
    // has only person.
    QTest::newRow("lacks label") << ""
                                 << "car" << true << -1 << false
                                 << QStringList {"cat2.png", "dog2.png"};
    QTest::newRow("verified") << ""
                              << "" << false << int(ReviewStatus::Verified) << false
                              << QStringList {"cat2.png"};
    QTest::newRow("to do") << ""
                           << "" << false << int(ReviewStatus::ToDo) << false
                           << QStringList {"dog2.png"};
    QTest::newRow("problems") << ""
                              << "" << false << -1 << true << QStringList {"dog1.png"};
    // The conditions are joined by "and": the text leaves cat1.png and cat2.png, and the status
    // Done then leaves cat1.png.
    QTest::newRow("name and status")
        << "cat"
        << "" << false << int(ReviewStatus::Done) << false << QStringList {"cat1.png"};
}

void TestReview::filters()
{
    QFETCH(QString, text);
    QFETCH(QString, label);
    QFETCH(bool, lacks);
    QFETCH(int, status);
    QFETCH(bool, problemsOnly);
    QFETCH(QStringList, expected);
    const QList<QPair<QString, ReviewStatus>> images {{"cat1.png", ReviewStatus::Done},
        {"cat2.png", ReviewStatus::Verified}, {"dog1.png", ReviewStatus::NeedsReview},
        {"dog2.png", ReviewStatus::ToDo}};
    // Runs parallel to the images by index. The labels go to matches() as a separate argument, so
    // the records here need no boxes.
    const QList<QStringList> labels {{"car", "person"}, {"person"}, {"car"}, {}};
    ImageFilter::Filter filter;
    filter.text = text;
    filter.label = label;
    filter.lacksLabel = lacks;
    if (status >= 0)
        filter.status = ReviewStatus(status);
    filter.problemsOnly = problemsOnly;
    // Set in every row, although one row alone turns problemsOnly on; the row "none" thus shows
    // that the list by itself hides nothing. It holds bare file names while imagePath is a full
    // path.
    filter.problemImages = {"dog1.png"};
    QStringList passed;
    for (int i = 0; i < images.size(); ++i) {
        ImageAnnotations record;
        record.imagePath = "/data/" + images[i].first;
        record.review = images[i].second;
        if (filter.matches(record, labels[i]))
            passed.append(images[i].first);
    }
    QCOMPARE(passed, expected);
}

// Records 0, 1 and 2 have no shapes, 1 is verified, 3 has a box, and 4 has labels from a scan but
// no boxes loaded. Both 3 and 4 count as having shapes, which is why annotatedCount() gives 2; the
// repeated label in 4 does not raise it.
void TestReview::nextMatchingGoesRound()
{
    QList<ImageAnnotations> records(5);
    records[1].review = ReviewStatus::Verified;
    records[3].boxes = {TestData::box(1, 1, 9, 9, "car")};
    records[4].scannedLabels = {"car", "car"};
    const auto notVerified = [](const ImageAnnotations &r) {
        return r.review != ReviewStatus::Verified;
    };
    const auto empty = [](const ImageAnnotations &r) {
        return !ImageFilter::hasShapes(r);
    };
    // The search starts after the given index: from 0 it passes the verified record 1 and stops at
    // 2.
    QCOMPARE(ImageFilter::nextMatching(records, 0, notVerified), 2);
    // From 2 it passes 3 and 4, which have shapes, and goes round to 0.
    QCOMPARE(ImageFilter::nextMatching(records, 2, empty), 0);
    QCOMPARE(ImageFilter::nextMatching(records, 0, empty), 1);
    // An index of -1, no current image, makes the search start at record 0.
    QCOMPARE(ImageFilter::nextMatching(records, -1, empty), 0);
    QCOMPARE(ImageFilter::annotatedCount(records), 2);
    QList<ImageAnnotations> one(1);
    // The single record would match, but the search does not return the record it started from, so
    // the answer is -1.
    QCOMPARE(ImageFilter::nextMatching(one, 0, empty), -1);
}

// Runs under QCoreApplication, so no display is needed. The moc include below is required because
// a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestReview)
#include "tst_review.moc"
