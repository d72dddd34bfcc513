/*
 * Exercises the train/test split, the shape conversion, the collage and the import and export
 * commands against real files in a temporary folder. A typical test builds a small dataset with
 * makeDataset, calls ExportImport directly or goes through CommandLine::run, and then compares
 * folders and file contents with what they held before. The recurring rule is that a failed run
 * leaves earlier output as it was, so many tests first plant a link, a read-only file, a stale
 * temporary or an injected failure. The tests share only m_dir, which init replaces before each of
 * them, so none depends on files another one made.
 */
#include "exchange/collage.h"
#include "exchange/commandline.h"
#include "exchange/datasetsplit.h"
#include "exchange/toolfiles.h"
#include "exchange/shapeconversion.h"
#include "model/atomicfile.h"
#include "model/labelconfig.h"
#include "model/vocxml.h"
#include "support/filefaults.h"
#include "support/testdata.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <numeric>
#include <sys/mount.h>
#include <sys/stat.h>
#include <random>

namespace {

using Shapes = QList<BoxAnnotation>;

// The two points are opposite corners, left and top first, which is the order the expected shapes
// below are written in. The default label lets tests that do not care about classes leave it out.
BoxAnnotation box(double x0, double y0, double x1, double y1, const QString &label = "car")
{
    return TestData::shape(ShapeType::BBox, {{x0, y0}, {x1, y1}}, label);
}

// One point only; visible = false stands for an occluded point, which the conversion rows use to
// show that the flag does not pass on to a box.
BoxAnnotation keyPoint(double x, double y, const QString &label = "car", bool visible = true)
{
    return TestData::shape(ShapeType::KeyPoint, {{x, y}}, label, visible);
}

// Writes label, kind, points and visibility as one line of text, so that a failed QCOMPARE prints
// both shape lists readably. Fields not listed here are not compared by it, which is why
// convertShapes also compares the lists themselves.
QString describe(const Shapes &shapes)
{
    QStringList out;
    for (const BoxAnnotation &s : shapes) {
        QStringList pts;
        for (const QPointF &p : s.points)
            pts << QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
        out << QStringLiteral("%1 %2 [%3] %4")
                   .arg(s.label, shapeTypeName(s.type), pts.join(' '))
                   .arg(s.visible);
    }
    return out.join(QStringLiteral(" | "));
}

// Hidden files are listed too, so a temporary file left beside the output makes an exact
// comparison fail. Sorting by name lets callers compare with a literal list; a folder that does
// not exist gives an empty one.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The indices 0 to n - 1 in ascending order: the input of a shuffle, and also what a sorted
// shuffle must be equal to if no index was lost or doubled.
QList<int> identity(int n)
{
    QList<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    return order;
}

// Compares each colour channel on its own and ignores alpha. The tolerance takes up rounding,
// smoothing and image compression; callers raise it where they sample a thin outline.
bool near(QRgb actual, const QColor &expected, int tolerance = 2)
{
    return qAbs(qRed(actual) - expected.red()) <= tolerance
        && qAbs(qGreen(actual) - expected.green()) <= tolerance
        && qAbs(qBlue(actual) - expected.blue()) <= tolerance;
}

// The colour expected wherever a collage has no photo: the gaps between cells, the bars beside a
// crop that does not fill its cell, and cells left empty.
const QColor kBackground(0x1e, 0x1e, 0x1e);

} // namespace

// Qt Test runs each private slot as a test, and a slot named like another with _data appended
// supplies that test's rows. QVERIFY and QCOMPARE return from the function when they fail, so
// anything that must be undone in a test is held by an object with a destructor.
class TestDatasetTools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void trainCount_data();
    void trainCount();
    void shuffleIsFisherYates();
    void splitCopiesIntoTwoTrees();
    void splitOfEmptyDatasetMakesFolders();
    void secondSplitMovesImagesBetweenSubsets();
    void splitKeepsSharedAnnotationFile();
    void splitTakesImportedShapes();
    void splitGivesImportedShapesTheImageSize();
    void splitReportsFailedCopies();
    void splitNeverWritesOutsideTarget();
    void splitReplacesLinkInsteadOfWritingThrough();
    void splitCopiesLargeFileWhole();
    void splitRepeatsWithSeed();
    void splitFailedCopyRemovesNothing_data();
    void splitFailedCopyRemovesNothing();

    void convertShapes_data();
    void convertShapes();
    void conversionFolderBesideAnnotations();
    void convertDatasetWritesFiles();
    void convertDatasetTakesImportedShapes();
    void convertDatasetCancels();
    void convertDatasetReportsFailedWrites();
    void convertDatasetReplacesLink();
    void conversionNeverReplacesDatasetFiles_data();
    void conversionNeverReplacesDatasetFiles();

    void collageGrid_data();
    void collageGrid();
    void collageCrop_data();
    void collageCrop();
    void collageDrawsCropInCell();
    void collageShowsPhotoUpright();
    void collageLeavesOutEmptyAndUndecodable();
    void collageProgressAndCancel();
    void collageSaveFailureKeepsOldFile();
    void collageFailedStepKeepsOldFile_data();
    void collageFailedStepKeepsOldFile();
    void collageRefusesOversizedPicture();
    void collageRandomPickIsSeeded();
    void collageOutlinesOtherKinds();
    void collageWithoutCandidates();

    void commandLine_data();
    void commandLine();

    void splitGivesEachHalfTheLabelList();
    void splitOnFullDiskChangesNothing();
    void splitRefusesDatasetInsideSubsets_data();
    void splitRefusesDatasetInsideSubsets();
    void conversionReportsDamagedFile();
    void yoloExportKeepsClassListWhenAFileFails();
    void exportReplacesEarlierRunWhole_data();
    void exportReplacesEarlierRunWhole();
    void commandsCleanStaleTemporaries_data();
    void commandsCleanStaleTemporaries();
    void hostileImportInputs_data();
    void hostileImportInputs();
    void importsApplyFileLimits_data();
    void importsApplyFileLimits();
    void outputsNeverWriteThroughLinks_data();
    void outputsNeverWriteThroughLinks();
    void protectedAndOwnFilesRefused_data();
    void protectedAndOwnFilesRefused();
    void undecodableNameReported();

private:
    // Runs the command line with the dataset's folders appended; the exit code.
    int run(QStringList arguments, QString *out = nullptr, QString *err = nullptr);
    // Images a.png, b.png, ... of 40 x 30; those with a true flag get an annotation file.
    QList<ImageAnnotations> makeDataset(const QList<bool> &withFile);
    QString imagesDir() const { return m_dir->path() + QStringLiteral("/data/images"); }
    QString annotationsDir() const { return m_dir->path() + QStringLiteral("/data/annotations"); }
    // Only a path: init does not create the folder. The split tests rely on the split making it,
    // while tests that need it beforehand, such as those of the collage, call mkpath themselves.
    QString outDir() const { return m_dir->path() + QStringLiteral("/out"); }

    // Owns the folder that holds the dataset, the output and the files placed outside both. Every
    // path the helpers return lies below it and is valid only until the next init.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDatasetTools::initTestCase()
{
    // Sends the standard settings and data locations to separate test folders, so that code
    // reading or writing them does not touch those of the user running the tests.
    QStandardPaths::setTestModeEnabled(true);
}

void TestDatasetTools::init()
{
    // init runs before each test function and each data row. Assigning a new folder destroys the
    // previous object, which removes that folder with its contents, so every row starts without
    // files.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// The texts are collected even when the caller passes no pointer, because CommandLine::run needs
// both streams. The return value is the exit code, 0 for success.
int TestDatasetTools::run(QStringList arguments, QString *out, QString *err)
{
    QString outText, errText;
    QTextStream outStream(&outText), errStream(&errText);
    arguments.prepend("vellumark");
    // Added at the end, so callers give the command and its own options first. Tests whose dataset
    // lies elsewhere build their arguments by hand, since this would name the standard folders as
    // well.
    arguments << "--images" << imagesDir() << "--annotations" << annotationsDir();
    const int code = CommandLine::run(arguments, outStream, errStream);
    if (out)
        *out = outText;
    if (err)
        *err = errText;
    return code;
}

// The file names are the single letters from a on, so an index can be found again from a name and
// the sorted order is the dataset order. An image with a false flag still gets an xmlPath, naming
// a file that does not exist.
QList<ImageAnnotations> TestDatasetTools::makeDataset(const QList<bool> &withFile)
{
    QList<ImageAnnotations> images;
    QDir().mkpath(annotationsDir());
    for (int i = 0; i < withFile.size(); ++i) {
        const QString name = QString(QChar(u'a' + i));
        ImageAnnotations record;
        record.imagePath = imagesDir() + QLatin1Char('/') + name + QStringLiteral(".png");
        record.xmlPath = annotationsDir() + QLatin1Char('/') + name + QStringLiteral(".xml");
        TestData::writeImage(record.imagePath, 40, 30);
        if (withFile[i]) {
            // The shapes go into a copy, so the returned record has none in memory even when its
            // file holds one. Code under test must therefore read the file itself, as it must for
            // images that were never opened.
            ImageAnnotations stored = record;
            // The box of image i is 10 + i wide, so the annotation files differ from each other
            // and a mixed-up copy shows. For a it is (2, 2)-(12, 12), whose centre (7, 7) the
            // conversion tests expect.
            stored.boxes = {box(2, 2, 12 + i, 12)};
            VocXml::save(stored, QStringLiteral("images"));
        }
        images.append(record);
    }
    return images;
}

void TestDatasetTools::trainCount_data()
{
    QTest::addColumn<int>("images");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("train");
    // 10 x 75 / 100 is 7.5 and gives 8; in the next row 5 x 90 / 100 is 4.5 and gives 5, which
    // leaves nothing for Test.
    QTest::newRow("halves round up") << 10 << 75 << 8;
    QTest::newRow("may take every image") << 5 << 90 << 5;
    // 3 x 10 / 100 is 0.3 and would round to 0; the count is raised so that Train gets at least
    // one image.
    QTest::newRow("raised to one") << 3 << 10 << 1;
    QTest::newRow("single image") << 1 << 20 << 1;
    // The lower bound of one applies here too, so a caller must deal with an empty dataset itself;
    // splitOfEmptyDatasetMakesFolders expects the split to report 0.
    QTest::newRow("no images") << 0 << 80 << 1;
    QTest::newRow("large dataset") << 20000 << 80 << 16000;
    // 30000000 x 99 is 2970000000, above the largest 32-bit int, 2147483647, so the product must
    // be formed in a wider type before it is divided by 100.
    QTest::newRow("product beyond int") << 30000000 << 99 << 29700000;
}

void TestDatasetTools::trainCount()
{
    QFETCH(int, images);
    QFETCH(int, percent);
    QFETCH(int, train);
    QCOMPARE(ExportImport::splitTrainCount(images, percent), train);
}

// Fixes the exact permutation a seed gives, not just that the result is shuffled: a printed seed
// can only repeat an earlier split if the algorithm and the generator stay the same.
void TestDatasetTools::shuffleIsFisherYates()
{
    // The same draws from the seeded generator, made by hand; with ten positions no draw
    // falls in the discarded top of the range unless it is one of the last few values.
    std::mt19937 generator(1234);
    QList<int> expected = identity(10);
    for (int i = 9; i >= 1; --i) {
        // The largest multiple of i + 1 that is not above 2^32. For ten positions 2^32 leaves a
        // remainder of 6, so the limit is 4294967290 and the six draws from there up are rejected;
        // kept, they would make the remainders 0 to 5 slightly more likely. 64 bits are needed
        // because 2^32 itself does not fit in 32.
        const quint64 limit = (quint64(1) << 32) - (quint64(1) << 32) % quint64(i + 1);
        quint64 draw = generator();
        while (draw >= limit)
            draw = generator();
        // The index at i is exchanged with one at 0 to i, i itself included, and position i is
        // then final. Leaving out i would make some orders impossible.
        std::swap(expected[i], expected[int(draw % quint64(i + 1))]);
    }
    QList<int> order = identity(10);
    ExportImport::shuffleIndices(order, 1234);
    QCOMPARE(order, expected);
    // Independent of the algorithm above: after sorting, each index must still be there exactly
    // once, or a split would lose or double an image.
    QList<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(sorted, identity(10));
}

// No seed is given, so which images land in Train is not known; the checks follow each file to
// whichever subset it went to. 75 percent of ten images is 7.5, rounded to 8.
void TestDatasetTools::splitCopiesIntoTwoTrees()
{
    const QList<ImageAnnotations> images
        = makeDataset({true, false, true, true, false, true, true, false, true, true});
    const QByteArray sourceXml = TestData::readFile(images[0].xmlPath);
    const ExportImport::SplitSummary summary = ExportImport::splitDataset(images, 75, outDir());
    QCOMPARE(summary.trainCount, 8);
    QCOMPARE(summary.testCount, 2);
    QVERIFY(!summary.failures.any());
    const QStringList train = entries(outDir() + "/Train/images");
    const QStringList test = entries(outDir() + "/Test/images");
    QCOMPARE(train.size(), 8);
    QCOMPARE(test.size(), 2);
    QCOMPARE((train + test).size(), QSet<QString>(train.begin(), train.end()).size() + 2);
    // Each image's annotation file goes with it, byte for byte; images without one go alone.
    for (const QString &subset : {QStringLiteral("Train"), QStringLiteral("Test")}) {
        for (const QString &image : entries(outDir() + '/' + subset + "/images")) {
            // Leads from the copied file's name back to its source record: c.png starts with the
            // letter two after a, so it is images[2].
            const int i = image.at(0).unicode() - 'a';
            const QString xml = outDir() + '/' + subset + "/annotations/" + image.left(1) + ".xml";
            // Checks both directions at once: an annotation file that exists must have been
            // copied, and none may appear for an image that had none.
            QCOMPARE(QFileInfo::exists(xml), QFileInfo::exists(images[i].xmlPath));
            if (QFileInfo::exists(xml))
                QCOMPARE(TestData::readFile(xml), TestData::readFile(images[i].xmlPath));
            QCOMPARE(TestData::readFile(outDir() + '/' + subset + "/images/" + image),
                TestData::readFile(images[i].imagePath));
        }
    }
    // The split copies and never moves, so the dataset's own file must still hold the bytes read
    // before the run.
    QCOMPARE(TestData::readFile(images[0].xmlPath), sourceXml);
    // Seven of the ten flags above are true, so the two subsets together hold seven annotation
    // files.
    QCOMPARE(entries(outDir() + "/Train/annotations").size()
            + entries(outDir() + "/Test/annotations").size(),
        7);
}

void TestDatasetTools::splitOfEmptyDatasetMakesFolders()
{
    // Reported as 0 and 0 although splitTrainCount gives 1 for no images. The four folders are
    // made all the same, so whatever reads the output finds the usual layout.
    const ExportImport::SplitSummary summary = ExportImport::splitDataset({}, 80, outDir());
    QCOMPARE(summary.trainCount, 0);
    QCOMPARE(summary.testCount, 0);
    for (const char *folder :
        {"Train/images", "Train/annotations", "Test/images", "Test/annotations"})
        QVERIFY2(QFileInfo(outDir() + '/' + folder).isDir(), folder);
}

void TestDatasetTools::secondSplitMovesImagesBetweenSubsets()
{
    const QList<ImageAnnotations> images = makeDataset({true, true, false});
    // The order holds indices into images and the next argument is how many of them, from the
    // front, go to Train. Here a and b go to Train and c to Test, with no randomness in between.
    ExportImport::splitDatasetInOrder(images, {0, 1, 2}, 2, outDir());
    // Named after no image of the dataset, so a later split must neither remove nor replace it.
    // The stale c.xml on the next line does carry an image's name, but c has no annotation file of
    // its own to overwrite it with.
    QVERIFY(TestData::writeFile(outDir() + "/Train/images/notes.txt", "kept"));
    QVERIFY(TestData::writeFile(outDir() + "/Test/annotations/c.xml", "stale"));
    // Now a and c go to Test, b stays in Train.
    const ExportImport::SplitSummary summary
        = ExportImport::splitDatasetInOrder(images, {1, 0, 2}, 1, outDir());
    QVERIFY(!summary.failures.any());
    QCOMPARE(entries(outDir() + "/Train/images"), (QStringList {"b.png", "notes.txt"}));
    QCOMPARE(entries(outDir() + "/Train/annotations"), QStringList {"b.xml"});
    QCOMPARE(entries(outDir() + "/Test/images"), (QStringList {"a.png", "c.png"}));
    // c has no annotation file; one of its name in its own subset is left as it was.
    QCOMPARE(entries(outDir() + "/Test/annotations"), (QStringList {"a.xml", "c.xml"}));
    // And the other way: c moving to Train takes its stale file out of Test.
    ExportImport::splitDatasetInOrder(images, {2, 0, 1}, 1, outDir());
    // The order {2, 0, 1} with one for Train puts c there and both a and b in Test. c's files are
    // removed from the subset it left, the stale c.xml among them, while a and b bring theirs.
    QCOMPARE(entries(outDir() + "/Test/annotations"), (QStringList {"a.xml", "b.xml"}));
    QCOMPARE(entries(outDir() + "/Train/images"), (QStringList {"c.png", "notes.txt"}));
}

// After an import the records hold shapes that are not on disk yet; the split must carry
// those, not the files as they were before the import.
void TestDatasetTools::splitTakesImportedShapes()
{
    QList<ImageAnnotations> images = makeDataset({true, false, true, true});
    const QByteArray untouched = TestData::readFile(images[3].xmlPath);
    // a: boxes added to its file; b: boxes for an image without a file; c: import cleared it;
    // d: not changed.
    for (int i : {0, 1, 2}) {
        // makeDataset returns records without shapes, so the file is read first, as an import
        // adding to existing shapes would do. The dirty flag set next tells the split that the
        // shapes in memory count and not those on disk.
        VocXml::load(images[i]);
        images[i].dirty = true;
    }
    images[0].boxes.append(keyPoint(7, 8, "nose"));
    images[1].boxes = {box(1, 1, 20, 20, "dog")};
    images[2].boxes.clear();
    const QByteArray before = TestData::readFile(images[0].xmlPath);
    const ExportImport::SplitSummary summary
        = ExportImport::splitDatasetInOrder(images, {0, 1, 2, 3}, 4, outDir());
    QVERIFY(!summary.failures.any());
    const QString folder = outDir() + "/Train/annotations/";
    // c.xml is absent: a dirty record without shapes gets no file in the subset, even though the
    // dataset still has one on disk with the box the import cleared.
    QCOMPARE(entries(folder), (QStringList {"a.xml", "b.xml", "d.xml"}));
    for (int i : {0, 1}) {
        ImageAnnotations copied = images[i];
        copied.xmlPath = folder + QFileInfo(images[i].xmlPath).fileName();
        // The copy starts out with the very shapes that are expected. They are cleared so that the
        // comparison can only succeed with what load reads from the file.
        copied.boxes.clear();
        QVERIFY(VocXml::load(copied));
        QCOMPARE(copied.boxes, images[i].boxes);
    }
    // d is not dirty, so its file is copied byte for byte and not read and written again, which
    // could change its layout.
    QCOMPARE(TestData::readFile(folder + "d.xml"), untouched);
    // The dataset's own files are left for the window to write.
    QCOMPARE(TestData::readFile(images[0].xmlPath), before);
    QVERIFY(!QFileInfo::exists(images[1].xmlPath));
}

// An import fills records whose images were never shown, so they hold no size: the file the
// split writes for one must carry the image's size, not 0 x 0.
void TestDatasetTools::splitGivesImportedShapesTheImageSize()
{
    QList<ImageAnnotations> images = makeDataset({false});
    // States the condition the test depends on: if makeDataset ever filled in the size, the check
    // of the written file would no longer show that the split looks it up from the image.
    QCOMPARE(images[0].width, 0);
    images[0].boxes = {box(1, 1, 20, 20, "dog")};
    images[0].dirty = true;
    const ExportImport::SplitSummary summary
        = ExportImport::splitDatasetInOrder(images, {0}, 1, outDir());
    QVERIFY(!summary.failures.any());
    const QByteArray xml = TestData::readFile(outDir() + "/Train/annotations/a.xml");
    QVERIFY2(xml.contains("<width>40</width>") && xml.contains("<height>30</height>"), xml);
}

void TestDatasetTools::splitKeepsSharedAnnotationFile()
{
    // photo.jpg and photo.png share photo.xml; each subset gets its copy.
    QList<ImageAnnotations> images = makeDataset({true});
    // A copy of the whole record, so both share one xmlPath. With one image for Train the png goes
    // there and the jpg to Test; removing what moved to the other subset must not take a.xml away
    // from either.
    ImageAnnotations jpg = images[0];
    jpg.imagePath = imagesDir() + "/a.jpg";
    QVERIFY(TestData::writeImage(jpg.imagePath, 10, 10));
    images.append(jpg);
    const ExportImport::SplitSummary summary
        = ExportImport::splitDatasetInOrder(images, {0, 1}, 1, outDir());
    QVERIFY(!summary.failures.any());
    QCOMPARE(entries(outDir() + "/Train/annotations"), QStringList {"a.xml"});
    QCOMPARE(entries(outDir() + "/Test/annotations"), QStringList {"a.xml"});
}

void TestDatasetTools::splitReportsFailedCopies()
{
    const QList<ImageAnnotations> images = makeDataset({true, false, true, true});
    // A regular file where the Train folder must be created: nothing can go into Train.
    QVERIFY(TestData::writeFile(outDir() + "/Train", "not a folder"));
    // With two for Train, a and b go there and c and d to Test. The counts report this planned
    // division even though no file is put in place.
    const ExportImport::SplitSummary summary
        = ExportImport::splitDatasetInOrder(images, {0, 1, 2, 3}, 2, outDir());
    QCOMPARE(summary.trainCount, 2);
    QCOMPARE(summary.testCount, 2);
    // a.png, a.xml, b.png in Train.
    QCOMPARE(summary.failures.count, 3);
    // The first failure names the target that could not be written, in dataset order, with the
    // full path, so that a message can tell the user where the trouble is.
    QCOMPARE(summary.failures.first, outDir() + "/Train/images/a.png");
    // Whole or nothing: Test gets none of its copies either.
    QVERIFY(entries(outDir() + "/Test/images").isEmpty());
    QVERIFY(summary.failures.any());
    QVERIFY(ExportImport::splitSummaryText(summary, 50, 50, outDir()).startsWith("Split failed."));
}

void TestDatasetTools::splitNeverWritesOutsideTarget()
{
    QCOMPARE(ToolFiles::childPath("/t", "a.png"), QStringLiteral("/t/a.png"));
    // Only a plain name of one component gives a path; all these give an empty string. An empty
    // name or a dot would mean the folder itself, two dots its parent, and a slash leads into some
    // other folder.
    for (const char *name : {"", ".", "..", "../x.png", "sub/x.png"})
        QVERIFY2(ToolFiles::childPath("/t", name).isEmpty(), name);
    QList<ImageAnnotations> images = makeDataset({true});
    // A record whose paths end in "..": their file names would climb out of the subset.
    ImageAnnotations odd;
    odd.imagePath = imagesDir() + "/..";
    odd.xmlPath = annotationsDir() + "/..";
    images.append(odd);
    const QStringList before = QDir(outDir() + "/Train").entryList(QDir::AllEntries);
    // The odd record comes first and goes to Train, the ordinary one to Test. Its unusable image
    // name is counted as a single failure, and the ordinary image is not copied either, since a
    // split is applied whole or not at all.
    const ExportImport::SplitSummary summary
        = ExportImport::splitDatasetInOrder(images, {1, 0}, 1, outDir());
    QCOMPARE(summary.failures.count, 1);
    // Nothing may appear beside the two subsets in the output, nor beside their two folders in
    // Train: a name that climbed out would show at one of these levels.
    QCOMPARE(QDir(outDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        (QStringList {"Test", "Train"}));
    QCOMPARE(QDir(outDir() + "/Train").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        (QStringList {"annotations", "images"}));
    QVERIFY(entries(outDir() + "/Train/images").isEmpty());
    QVERIFY(entries(outDir() + "/Test/images").isEmpty());
}

void TestDatasetTools::splitReplacesLinkInsteadOfWritingThrough()
{
    const QList<ImageAnnotations> images = makeDataset({true});
    const QString outside = m_dir->path() + "/outside.png";
    QVERIFY(TestData::writeFile(outside, "precious"));
    QDir().mkpath(outDir() + "/Train/images");
    // The link has the name the split is about to write. Opening it for writing would follow it
    // and overwrite the outside file; replacing the entry in the folder leaves that file alone.
    QVERIFY(QFile::link(outside, outDir() + "/Train/images/a.png"));
    ExportImport::splitDatasetInOrder(images, {0}, 1, outDir());
    QCOMPARE(TestData::readFile(outside), QByteArray("precious"));
    QVERIFY(!QFileInfo(outDir() + "/Train/images/a.png").isSymLink());
    QCOMPARE(TestData::readFile(outDir() + "/Train/images/a.png"),
        TestData::readFile(images[0].imagePath));
}

void TestDatasetTools::splitCopiesLargeFileWhole()
{
    // Past the size that is copied in one piece: streamed in chunks, still replacing the
    // previous file in one step.
    QList<ImageAnnotations> images = makeDataset({false});
    // The length is odd, so a copy in chunks of an even size ends with a short piece, which must
    // not be dropped or padded.
    QByteArray bytes(9 * 1024 * 1024 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31) ^ (i >> 13));
    // These bytes are not a picture any more. The split only copies the file and does not have to
    // decode it.
    QVERIFY(TestData::writeFile(images[0].imagePath, bytes));
    QVERIFY(TestData::writeFile(outDir() + "/Train/images/a.png", "previous"));
    QVERIFY(!ExportImport::splitDatasetInOrder(images, {0}, 1, outDir()).failures.any());
    QCOMPARE(TestData::readFile(outDir() + "/Train/images/a.png"), bytes);
    // The content goes to a new file that takes the place of the old one, so the permissions have
    // to be carried over from the source explicitly.
    QCOMPARE(QFileInfo(outDir() + "/Train/images/a.png").permissions(),
        QFileInfo(images[0].imagePath).permissions());
    QCOMPARE(entries(outDir() + "/Train/images"), QStringList {"a.png"});
}

// Each row gives the shapes in and the shapes expected, in the same order as their sources. The
// enum travels as an int because that needs no registration as a test data type.
void TestDatasetTools::convertShapes_data()
{
    QTest::addColumn<int>("conversion");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Shapes>("shapes");
    QTest::addColumn<Shapes>("expected");
    const int toPoints = int(ExportImport::ShapeConversion::BoxesToKeyPoints);
    const int toBoxes = int(ExportImport::ShapeConversion::KeyPointsToBoxes);
    const BoxAnnotation polygon
        = TestData::shape(ShapeType::Polygon, {{1, 1}, {5, 1}, {5, 5}}, "road");
    // The centre is the mean of the corners: (10 + 30) / 2 = 20 and (20 + 60) / 2 = 40. The label
    // goes along.
    QTest::newRow("box to centre") << toPoints << QSize() << Shapes {box(10, 20, 30, 60, "bus")}
                                   << Shapes {keyPoint(20, 40, "bus")};
    QTest::newRow("only boxes become points")
        << toPoints << QSize()
        << Shapes {box(0, 0, 2, 2), keyPoint(7, 7), box(4, 4, 8, 8), polygon, box(1, 1, 3, 5)}
        << Shapes {keyPoint(1, 1), keyPoint(6, 6), keyPoint(2, 3)};
    // With radius 20 the point (5, 100) gives x from -15 to 25 and y from 80 to 120; the left edge
    // is moved to 0 and the box is then narrower than 40.
    QTest::newRow("limited by a known size")
        << toBoxes << QSize(640, 480) << Shapes {keyPoint(5, 100)} << Shapes {box(0, 80, 25, 120)};
    // 630 + 20 = 650 and 475 + 20 = 495 lie outside, so they become 639 and 479: the limit is the
    // last pixel, width - 1 and height - 1, not the size itself.
    QTest::newRow("far edges limited to the last pixel")
        << toBoxes << QSize(640, 480) << Shapes {keyPoint(630, 475)}
        << Shapes {box(610, 455, 639, 479)};
    // A size of 0 x 0 means unknown. Limiting to it would squeeze the box into the corner, so the
    // negative edge -15 is kept.
    QTest::newRow("unknown size is not limited")
        << toBoxes << QSize(0, 0) << Shapes {keyPoint(5, 100)} << Shapes {box(-15, 80, 25, 120)};
    QTest::newRow("occluded point gives a plain box; other kinds dropped")
        << toBoxes << QSize()
        << Shapes {box(0, 0, 4, 4), keyPoint(50, 50, "hand", false), polygon, keyPoint(60, 60)}
        << Shapes {box(30, 30, 70, 70, "hand"), box(40, 40, 80, 80)};
}

void TestDatasetTools::convertShapes()
{
    QFETCH(int, conversion);
    QFETCH(QSize, size);
    QFETCH(Shapes, shapes);
    QFETCH(Shapes, expected);
    const Shapes actual = ExportImport::convertShapes(
        shapes, ExportImport::ShapeConversion(conversion), 20, size.width(), size.height());
    // Compared as text first for a readable message, then as shapes, which also covers fields that
    // describe does not print. The radius 20 above holds for all rows and does not affect the rows
    // that make points.
    QCOMPARE(describe(actual), describe(expected));
    QVERIFY(actual == expected);
}

// The output is a sibling of the annotations folder and its name depends on the direction. A
// trailing slash must not put it inside the annotations folder.
void TestDatasetTools::conversionFolderBesideAnnotations()
{
    QCOMPARE(ExportImport::conversionFolder(
                 "/data/set/annotations", ExportImport::ShapeConversion::BoxesToKeyPoints),
        QStringLiteral("/data/set/key_points"));
    QCOMPARE(ExportImport::conversionFolder(
                 "/data/set/annotations/", ExportImport::ShapeConversion::KeyPointsToBoxes),
        QStringLiteral("/data/set/bounding_boxes"));
}

void TestDatasetTools::convertDatasetWritesFiles()
{
    QList<ImageAnnotations> images = makeDataset({true, true, false, true});
    // a: boxes only in its file; b: shapes in memory (three boxes, two points); c: no file;
    // d: polygons and keypoints only, under a dotted name.
    images[1].boxes
        = {box(0, 0, 4, 4), keyPoint(9, 9), box(2, 2, 6, 6), keyPoint(3, 3), box(1, 1, 5, 9)};
    images[3].xmlPath = annotationsDir() + "/street.01.xml";
    ImageAnnotations d = images[3];
    d.boxes = {TestData::shape(ShapeType::Polygon, {{1, 1}, {5, 1}, {5, 5}}), keyPoint(4, 4)};
    QVERIFY(VocXml::save(d, "images"));
    const QString out = outDir() + "/key_points";
    QDir().mkpath(out);
    QVERIFY(TestData::writeFile(out + "/a.xml", "old run"));
    const ExportImport::ConversionSummary summary = ExportImport::convertDataset(
        images, ExportImport::ShapeConversion::BoxesToKeyPoints, 0, out, "images");
    // a gives one point and b three, so two files and four points. d has no box and counts as
    // skipped; c has neither a file nor shapes and is not counted at all.
    QCOMPARE(summary.written, 2);
    QCOMPARE(summary.created, 4);
    QCOMPARE(summary.skipped, 1);
    QVERIFY(!summary.failures.any());
    // The old a.xml has been replaced. There is no street.01.xml, because a skipped image writes
    // no file.
    QCOMPARE(entries(out), (QStringList {"a.xml", "b.xml"}));
    ImageAnnotations written;
    written.xmlPath = out + "/b.xml";
    QVERIFY(VocXml::load(written));
    QCOMPARE(describe(written.boxes), describe({keyPoint(2, 2), keyPoint(4, 4), keyPoint(3, 5)}));
    written.xmlPath = out + "/a.xml";
    QVERIFY(VocXml::load(written));
    QCOMPARE(describe(written.boxes), describe({keyPoint(7, 7)}));

    const ExportImport::ConversionSummary back = ExportImport::convertDataset(
        images, ExportImport::ShapeConversion::KeyPointsToBoxes, 2, out, "images");
    // The other direction with radius 2: b's two points and d's single one give three boxes, and
    // now a, whose file holds only a box, is the one skipped.
    QCOMPARE(back.written, 2);
    QCOMPARE(back.created, 3);
    QCOMPARE(back.skipped, 1);
    QVERIFY(QFileInfo::exists(out + "/street.01.xml"));
    written.xmlPath = out + "/b.xml";
    QVERIFY(VocXml::load(written));
    // (9, 9) becomes (7, 7)-(11, 11) and (3, 3) becomes (1, 1)-(5, 5), in the order of the points,
    // with the boxes between them left out.
    QCOMPARE(describe(written.boxes), describe({box(7, 7, 11, 11), box(1, 1, 5, 5)}));
    // a's shapes were read from its file twice, but the caller's record must not be filled by
    // that: the conversion works on its own copy.
    QVERIFY(images[0].boxes.isEmpty());
}

// An import leaves its shapes in memory, marked dirty, until the window writes them.
void TestDatasetTools::convertDatasetTakesImportedShapes()
{
    QList<ImageAnnotations> images = makeDataset({true, false, true});
    // a: a box added to the one in its file; b: boxes for an image without a file; c: the
    // import cleared it.
    VocXml::load(images[0]);
    images[0].boxes.append(box(20, 10, 30, 20));
    // b has no file on disk, yet countAnnotationFiles below counts it, and c as well: a dirty
    // record counts whatever its file or its shapes are.
    images[1].boxes = {box(0, 0, 4, 4)};
    for (ImageAnnotations &record : images)
        record.dirty = true;
    QCOMPARE(ExportImport::countAnnotationFiles(images), 3);
    const QString out = outDir();
    QVERIFY(QDir().mkpath(out));
    const ExportImport::ConversionSummary summary = ExportImport::convertDataset(
        images, ExportImport::ShapeConversion::BoxesToKeyPoints, 0, out, "images");
    // a gives (7, 7) from its file's box and (25, 15) from the added one, b one more. c is skipped
    // because its cleared shapes in memory outweigh the box still in its file.
    QCOMPARE(summary.written, 2);
    QCOMPARE(summary.created, 3);
    QCOMPARE(summary.skipped, 1);
    QCOMPARE(entries(out), (QStringList {"a.xml", "b.xml"}));
    ImageAnnotations written;
    written.xmlPath = out + "/a.xml";
    QVERIFY(VocXml::load(written));
    QCOMPARE(describe(written.boxes), describe({keyPoint(7, 7), keyPoint(25, 15)}));
    // None of these images was shown, so the size comes from the image itself.
    QCOMPARE(images[0].width, 0);
    const QByteArray xml = TestData::readFile(out + "/a.xml");
    QVERIFY2(xml.contains("<width>40</width>") && xml.contains("<height>30</height>"), xml);
}

void TestDatasetTools::convertDatasetCancels()
{
    const QList<ImageAnnotations> images = makeDataset({true, true, true, true});
    QDir().mkpath(outDir());
    QList<int> calls;
    const ExportImport::ConversionSummary summary
        = ExportImport::convertDataset(images, ExportImport::ShapeConversion::BoxesToKeyPoints, 0,
            outDir(), "images", [&calls](int done, int total) {
                calls.append(done);
                return total == 4 && done < 2;
            });
    QCOMPARE(calls, (QList<int> {0, 1, 2}));
    // Cancelling keeps what was finished: a and b are put in place. A failed write is different
    // and leaves the whole folder as it was, as the next test shows.
    QCOMPARE(summary.written, 2);
    QCOMPARE(entries(outDir()), (QStringList {"a.xml", "b.xml"}));
}

void TestDatasetTools::convertDatasetReportsFailedWrites()
{
    const QList<ImageAnnotations> images = makeDataset({true, true});
    QDir().mkpath(outDir());
    // A folder where b's output file must go: that one write fails, and a's is then not put
    // in place either, so that the folder never mixes two runs.
    QVERIFY(QDir().mkpath(outDir() + "/b.xml"));
    const ExportImport::ConversionSummary summary = ExportImport::convertDataset(
        images, ExportImport::ShapeConversion::BoxesToKeyPoints, 0, outDir(), "images");
    QCOMPARE(summary.written, 0);
    QCOMPARE(summary.failures.count, 1);
    QCOMPARE(summary.failures.first, outDir() + "/b.xml");
    QVERIFY(!QFileInfo::exists(outDir() + "/a.xml"));
    QVERIFY(ExportImport::conversionSummaryText(
        ExportImport::ShapeConversion::BoxesToKeyPoints, summary, outDir())
                .startsWith("Conversion failed"));
}

void TestDatasetTools::convertDatasetReplacesLink()
{
    const QList<ImageAnnotations> images = makeDataset({true});
    const QString outside = m_dir->path() + "/outside.xml";
    QVERIFY(TestData::writeFile(outside, "precious"));
    QDir().mkpath(outDir());
    // The link has the name of a's output. The conversion must put its own file there, and the
    // outside file must keep its content.
    QVERIFY(QFile::link(outside, outDir() + "/a.xml"));
    const ExportImport::ConversionSummary summary = ExportImport::convertDataset(
        images, ExportImport::ShapeConversion::BoxesToKeyPoints, 0, outDir(), "images");
    QVERIFY(!summary.failures.any());
    QCOMPARE(TestData::readFile(outside), QByteArray("precious"));
    QVERIFY(!QFileInfo(outDir() + "/a.xml").isSymLink());
    ImageAnnotations written;
    written.xmlPath = outDir() + "/a.xml";
    QVERIFY(VocXml::load(written));
    QCOMPARE(written.boxes.size(), 1);
    QCOMPARE(entries(outDir()), QStringList {"a.xml"});
}

void TestDatasetTools::conversionNeverReplacesDatasetFiles_data()
{
    QTest::addColumn<QString>("annotationsName");
    QTest::addColumn<QStringList>("arguments");
    // Where the output goes when it is not refused.
    QTest::addColumn<QString>("written");
    QTest::newRow("named with --out")
        << "annotations" << QStringList {"to-keypoints", "--out", "ANN"} << QString();
    // The link leads to the annotations folder and the added dot makes the text differ even more,
    // so the folder can only be recognised by resolving the path, not by comparing strings.
    QTest::newRow("named through a link")
        << "annotations" << QStringList {"to-boxes", "--out", "LINK/."} << QString();
    // A folder from an earlier run loaded as the annotations folder holds files, so the
    // default output is the next numbered folder.
    QTest::newRow("default output")
        << "key_points" << QStringList {"to-keypoints"} << "key_points_2";
    QTest::newRow("default output, boxes")
        << "bounding_boxes" << QStringList {"to-boxes"} << "bounding_boxes_2";
}

void TestDatasetTools::conversionNeverReplacesDatasetFiles()
{
    QFETCH(QString, annotationsName);
    QFETCH(QStringList, arguments);
    QFETCH(QString, written);
    const QString annotations = m_dir->path() + "/data/" + annotationsName;
    QVERIFY(QDir().mkpath(annotations));
    QVERIFY(QFile::link(annotations, m_dir->path() + "/link"));
    ImageAnnotations record;
    record.imagePath = imagesDir() + "/a.png";
    record.xmlPath = annotations + "/a.xml";
    // A box and a keypoint give either direction something to convert, so a missing refusal would
    // really write over a.xml. The polygon is a kind that neither direction converts; replacing
    // the file would lose it.
    record.boxes = {box(2, 2, 12, 12), keyPoint(5, 5),
        TestData::shape(ShapeType::Polygon, {{1, 1}, {9, 1}, {9, 9}}, "road")};
    TestData::writeImage(record.imagePath, 40, 30);
    QVERIFY(VocXml::save(record, "images"));
    const QByteArray before = TestData::readFile(record.xmlPath);
    // Built here and not through run, which would add the standard annotations folder instead of
    // the one this row names.
    QStringList args {"vellumark"};
    for (const QString &a : arguments)
        args << QString(a).replace("ANN", annotations).replace("LINK", m_dir->path() + "/link");
    args << "--images" << imagesDir() << "--annotations" << annotations;
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    if (written.isEmpty()) {
        QCOMPARE(CommandLine::run(args, outStream, errStream), int(CommandLine::Failure));
        QVERIFY2(err.contains("the dataset's own annotation files"), qPrintable(err));
    } else {
        QCOMPARE(CommandLine::run(args, outStream, errStream), int(CommandLine::Success));
        QVERIFY(QFileInfo(m_dir->path() + "/data/" + written + "/a.xml").isFile());
    }
    // Holds for both outcomes: refused or sent to a numbered folder, the dataset's own file keeps
    // its bytes and gets no neighbour.
    QCOMPARE(TestData::readFile(record.xmlPath), before);
    QCOMPARE(QDir(annotations).entryList(QDir::Files), QStringList {"a.xml"});
}

void TestDatasetTools::collageGrid_data()
{
    QTest::addColumn<int>("images");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QSize>("size");
    // A cell is 1280 x 1024 with 8 pixels around it, so the picture is 8 + 1288 x columns wide and
    // 8 + 1032 x rows high; one cell gives 1296 x 1040.
    QTest::newRow("one") << 1 << 1 << 1 << QSize(1296, 1040);
    // The columns are the square root rounded up, here 3, and the rows as many as the images then
    // need: five images fill one row and part of a second.
    QTest::newRow("five") << 5 << 3 << 2 << QSize(3872, 2072);
    QTest::newRow("nine") << 9 << 3 << 3 << QSize(3872, 3104);
    QTest::newRow("ten") << 10 << 4 << 3 << QSize(5160, 3104);
    QTest::newRow("hundred") << 100 << 10 << 10 << QSize(12888, 10328);
}

void TestDatasetTools::collageGrid()
{
    QFETCH(int, images);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(QSize, size);
    const ExportImport::CollageGrid grid = ExportImport::collageGrid(images);
    QCOMPARE(grid.columns, columns);
    QCOMPARE(grid.rows, rows);
    QCOMPARE(grid.pictureSize(), size);
    // Cells are filled row by row. For five images the last index is 4, which is column 1 and row
    // 1, so its origin is (1296, 1040).
    QCOMPARE(grid.cellOrigin(images - 1),
        QPoint(8 + (images - 1) % columns * 1288, 8 + (images - 1) / columns * 1032));
}

void TestDatasetTools::collageCrop_data()
{
    QTest::addColumn<Shapes>("shapes");
    QTest::addColumn<QRect>("crop");
    const QSize size(1000, 800);
    // The box is 200 x 100, so the padding is 30 and 15 on each side. The right edge is 330 and
    // the bottom 215, but a QRect made of two points includes both, hence 329 and 214.
    QTest::newRow("fifteen percent padding")
        << Shapes {box(100, 100, 300, 200)} << QRect(QPoint(70, 85), QPoint(329, 214));
    // 15 percent of 40 is only 6 pixels, which is raised to 10 so that a small object still shows
    // some surroundings.
    QTest::newRow("minimum padding")
        << Shapes {box(100, 100, 140, 140)} << QRect(QPoint(90, 90), QPoint(149, 149));
    QTest::newRow("cut at the border")
        << Shapes {box(0, 700, 200, 800)} << QRect(QPoint(0, 685), QPoint(229, 799));
    // The area around both boxes is 340 x 240, so it is padded as one by 51 and 36: from (49, 64)
    // up to, but not including, (491, 376).
    QTest::newRow("union of shapes") << Shapes {box(100, 100, 140, 140), box(400, 300, 440, 340)}
                                     << QRect(QPoint(49, 64), QPoint(490, 375));
    // A point has no extent, so the crop reaches 10 pixels to each side of it. Only the last point
    // counts; (300, 300) lies outside the result.
    QTest::newRow("keypoints only: square around the last")
        << Shapes {keyPoint(300, 300), keyPoint(500, 400)} << QRect(490, 390, 20, 20);
    QTest::newRow("a keypoint beside a box counts for nothing") << Shapes {
        keyPoint(900, 700), box(100, 100, 140, 140)} << QRect(QPoint(90, 90), QPoint(149, 149));
    // The points are the centre and the two radii, not corners: the extent is (400, 350)-(600,
    // 450), padded by 30 and 15.
    QTest::newRow("ellipse by its extent")
        << Shapes {TestData::shape(ShapeType::Ellipse, {{500, 400}, {100, 50}})}
        << QRect(QPoint(370, 335), QPoint(629, 464));
    // A quarter turn exchanges the radii, so the extent is 100 wide and 200 high and the paddings
    // change places as well.
    QTest::newRow("turned ellipse")
        << Shapes {TestData::shape(ShapeType::Ellipse, {{500, 400}, {100, 50}}, "car", true, 90)}
        << QRect(QPoint(435, 270), QPoint(564, 529));
}

void TestDatasetTools::collageCrop()
{
    QFETCH(Shapes, shapes);
    QFETCH(QRect, crop);
    QCOMPARE(ExportImport::collageCrop(shapes, QSize(1000, 800)), crop);
}

void TestDatasetTools::collageDrawsCropInCell()
{
    ImageAnnotations record;
    record.imagePath = imagesDir() + "/a.png";
    QVERIFY(TestData::writeImage(record.imagePath, 1000, 800, QColor(0x40, 0x80, 0x40)));
    record.boxes = {box(100, 100, 300, 200, "car")};
    // Same crop, but its label is not in the colour list passed below. Its outline in the second
    // cell must have the fallback colour, checked as 00dcdc.
    ImageAnnotations unknown = record;
    unknown.boxes = {box(100, 100, 300, 200, "nolabel")};
    const QString path = outDir() + "/c.png";
    QDir().mkpath(outDir());
    const ExportImport::Result result = ExportImport::exportCollage(
        {record, unknown}, {{"car", QColor(Qt::red)}}, 2, false, path);
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(result.count, 2);
    QCOMPARE(result.message, "Collage saved with 2 image(s):\n" + path);
    const QImage picture(path);
    // Two images take two columns and one row: 8 + 2 x 1288 = 2584 by 8 + 1032 = 1040.
    QCOMPARE(picture.size(), QSize(2584, 1040));
    QVERIFY(!picture.hasAlphaChannel());
    // Crop 260 x 130 scaled to 1280 x 640, 192 pixels below the cell's top.
    QVERIFY(near(picture.pixel(4, 4), kBackground));
    QVERIFY(near(picture.pixel(600, 8 + 190), kBackground));
    QVERIFY(near(picture.pixel(600, 8 + 194), QColor(0x40, 0x80, 0x40)));
    QVERIFY(near(picture.pixel(600, 8 + 192 + 638), QColor(0x40, 0x80, 0x40)));
    QVERIFY(near(picture.pixel(600, 8 + 192 + 642), kBackground));
    // The box's left edge at 8 + 30 x 1280 / 260 = 155.7, its 2-pixel outline in the label
    // colour covering the whole pixel column 155.
    const int edgeX = 8 + int(30 * 1280.0 / 260);
    QVERIFY(near(picture.pixel(edgeX, 500), QColor(Qt::red), 30));
    // The second cell starts at 8 + 1288 = 1296. edgeX includes the first cell's offset of 8,
    // which is taken off to get the distance inside the cell, 147.
    QVERIFY(near(picture.pixel(1296 + edgeX - 8, 500), QColor(0x00, 0xdc, 0xdc), 30));
    // Inside the box the image shows through: the outline is not filled.
    QVERIFY(near(picture.pixel(edgeX + 20, 500), QColor(0x40, 0x80, 0x40)));
    // The tag rests on the box's top edge, filled with the label colour darkened by 110.
    const int topY = 8 + 192 + int(15 * 640.0 / 130);
    QVERIFY(near(picture.pixel(edgeX + 1, topY - 14), QColor(Qt::red).darker(110), 4));
}

// A photo stored sideways is cropped in the upright frame its shapes are drawn in: with a
// quarter turn clockwise the stored top-left red quarter is the upright top-right one.
void TestDatasetTools::collageShowsPhotoUpright()
{
    ImageAnnotations record;
    record.imagePath = imagesDir() + "/phone.jpg";
    QVERIFY(TestData::writeFile(record.imagePath, TestData::orientedJpeg(6)));
    record.boxes = {box(0, 0, 600, 800, "car")};
    const QString path = outDir() + "/c.png";
    QDir().mkpath(outDir());
    const ExportImport::Result result = ExportImport::exportCollage({record}, {}, 1, false, path);
    QVERIFY2(result.ok, qPrintable(result.message));
    const QImage picture(path);
    // Grows to enclose every pixel that is not background, which finds the photo without assuming
    // where the collage puts it. Joining a null rectangle with another gives the other, so no
    // special first case is needed.
    QRect shown;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (!near(picture.pixel(x, y), kBackground, 8))
                shown |= QRect(x, y, 1, 1);
        }
    }
    // The whole upright image, 600 x 800, in one cell: taller than wide.
    QVERIFY2(shown.height() > shown.width(),
        qPrintable(QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height())));
    // Takes fractions of the found area, so (0.75, 0.25) is the middle of the upper right quarter
    // whatever the scale. Sampling there stays away from the outline and the blurred borders
    // between colours.
    const auto at = [&](double fx, double fy) {
        return QColor(picture.pixel(
            shown.left() + int(fx * shown.width()), shown.top() + int(fy * shown.height())));
    };
    QVERIFY2(at(0.75, 0.25).red() > 200, qPrintable(at(0.75, 0.25).name()));
    QVERIFY2(at(0.25, 0.25).blue() > 200, qPrintable(at(0.25, 0.25).name()));
    QVERIFY2(at(0.75, 0.75).blue() > 200, qPrintable(at(0.75, 0.75).name()));
}

void TestDatasetTools::collageLeavesOutEmptyAndUndecodable()
{
    QList<ImageAnnotations> images = makeDataset({true, true, true});
    // b's file holds no objects; c's image cannot be decoded.
    ImageAnnotations empty = images[1];
    // The record from makeDataset has no shapes, so saving it replaces b.xml by a file without
    // objects. b is therefore still chosen as annotated, and only turns out to be empty when its
    // file is read.
    QVERIFY(VocXml::save(empty, "images"));
    QVERIFY(TestData::writeFile(images[2].imagePath, "not an image"));
    const QString path = outDir() + "/c.png";
    QDir().mkpath(outDir());
    const ExportImport::Result result = ExportImport::exportCollage(images, {}, 9, false, path);
    QVERIFY(result.ok);
    QCOMPARE(result.count, 1);
    QCOMPARE(result.message, "Collage saved with 1 image(s):\n" + path);
    const QImage picture(path);
    // Three chosen images keep their 2 x 2 grid; the cells of those left out stay empty.
    QCOMPARE(picture.size(), QSize(2584, 2072));
    // Each check samples the middle of a cell, 640 x 512 from its origin: a's cell at (8, 8), b's
    // at (1296, 8) and c's in the second row at (8, 1040).
    QVERIFY(!near(picture.pixel(8 + 640, 8 + 512), kBackground));
    QVERIFY(near(picture.pixel(1296 + 640, 8 + 512), kBackground));
    QVERIFY(near(picture.pixel(8 + 640, 1040 + 512), kBackground));
    // The export read a's shapes from disk and must not have stored them in the caller's record.
    QVERIFY(images[0].boxes.isEmpty());
}

void TestDatasetTools::collageProgressAndCancel()
{
    const QList<ImageAnnotations> images = makeDataset({true, true, true, true, true});
    const QString path = outDir() + "/c.png";
    QDir().mkpath(outDir());
    QList<QPair<int, int>> calls;
    const ExportImport::Result done
        = ExportImport::exportCollage(images, {}, 4, false, path, [&calls](int d, int t) {
              calls.append({d, t});
              return true;
          });
    QVERIFY(done.ok);
    // The total is the number asked for, 4, not the 5 annotated images. Here the count comes after
    // each image, and one more call with -1 follows the last one, when no image is left to draw.
    QCOMPARE(calls, (QList<QPair<int, int>> {{1, 4}, {2, 4}, {3, 4}, {4, 4}, {-1, 4}}));
    // Removed so that the check after the cancelled run can tell that it wrote nothing.
    QVERIFY(QFile::remove(path));

    calls.clear();
    const ExportImport::Result cancelled
        = ExportImport::exportCollage(images, {}, 5, false, path, [&calls](int d, int t) {
              calls.append({d, t});
              return d < 3;
          });
    QVERIFY(!cancelled.ok);
    // The refusal at 3 ends the run after three drawn images. The count still says how far it
    // came, but the half-filled picture is not saved, and there is no call with -1.
    QCOMPARE(cancelled.count, 3);
    QCOMPARE(cancelled.message, QStringLiteral("Export cancelled by user."));
    QCOMPARE(calls.size(), 3);
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(entries(outDir()).isEmpty());
}

void TestDatasetTools::collageSaveFailureKeepsOldFile()
{
    const QList<ImageAnnotations> images = makeDataset({true});
    // A folder at the target path, then a target inside a regular file.
    const QString folderPath = outDir() + "/c.png";
    QVERIFY(QDir().mkpath(folderPath));
    ExportImport::Result result = ExportImport::exportCollage(images, {}, 1, false, folderPath);
    QVERIFY(!result.ok);
    QCOMPARE(result.count, 0);
    QCOMPARE(result.message, "Could not save collage to:\n" + folderPath);
    QVERIFY(TestData::writeFile(outDir() + "/file", "x"));
    // The parent in this path is a regular file, so no folder can be made for the picture. That
    // file must survive the attempt with its content.
    result = ExportImport::exportCollage(images, {}, 1, false, outDir() + "/file/c.png");
    QCOMPARE(result.message, "Could not save collage to:\n" + outDir() + "/file/c.png");
    QCOMPARE(TestData::readFile(outDir() + "/file"), QByteArray("x"));
}

void TestDatasetTools::collageRefusesOversizedPicture()
{
    const QList<ImageAnnotations> images = makeDataset(QList<bool>(9, true));
    const QString path = outDir() + "/c.png";
    QDir().mkpath(outDir());
    // The limit, in megabytes, holds for the whole process. It is put back straight after the
    // export, before the first check, because a failing check would return and leave the low limit
    // to the tests that follow.
    const int before = QImageReader::allocationLimit();
    // Nine cells take 36 MB; four (2 x 2) take 16 MB, five (3 x 2) 24 MB.
    QImageReader::setAllocationLimit(16);
    const ExportImport::Result result = ExportImport::exportCollage(images, {}, 9, false, path);
    QImageReader::setAllocationLimit(before);
    QVERIFY(!result.ok);
    QCOMPARE(result.count, 0);
    QCOMPARE(result.message,
        QStringLiteral("A collage of 9 images would be 3872 x 3104 pixels (34 MB), more than "
                       "the 16 MB allowed for one picture.\nChoose at most 4 images."));
    QVERIFY(!QFileInfo::exists(path));
    // At three bytes a pixel, four images take 2584 x 2072 x 3 = 16062144 bytes, below 16777216,
    // while five need a third column and 24068352. A single cell takes 4043520 bytes, so a limit
    // of 1024 allows none.
    QCOMPARE(ExportImport::largestCollageWithin(9, 16 * 1024 * 1024), 4);
    QCOMPARE(ExportImport::largestCollageWithin(9, 1024), 0);
    QCOMPARE(ExportImport::collageBytes(100), qint64(12888) * 3 * 10328);
}

void TestDatasetTools::collageRandomPickIsSeeded()
{
    const QList<int> candidates = identity(12);
    // Without random order the candidates are taken from the front, in dataset order.
    QCOMPARE(ExportImport::collagePick(candidates, 5, false), (QList<int> {0, 1, 2, 3, 4}));
    // One seed, one pick; another seed, another pick.
    const ExportImport::CollageOrder seeded {true, 99};
    const QList<int> first = ExportImport::collagePick(candidates, 12, seeded);
    QCOMPARE(ExportImport::collagePick(candidates, 12, seeded), first);
    QVERIFY(first != candidates);
    QVERIFY(
        ExportImport::collagePick(candidates, 12, ExportImport::CollageOrder {true, 100}) != first);
    // The pick is the shared seeded shuffle and nothing else, so a seed printed for a collage
    // repeats it for as long as shuffleIndices stays the same.
    QList<int> shuffled = candidates;
    ExportImport::shuffleIndices(shuffled, 99);
    QCOMPARE(first, shuffled);
    // Without a seed two random picks differ (all but 1 in 12! of the time).
    QVERIFY(ExportImport::collagePick(candidates, 12, true)
        != ExportImport::collagePick(candidates, 12, true));
    // Asking for more than there are gives each candidate once, with no repeats to fill up the
    // number.
    QCOMPARE(ExportImport::collagePick(candidates, 50, true).size(), 12);
}

void TestDatasetTools::collageOutlinesOtherKinds()
{
    ImageAnnotations record;
    record.imagePath = imagesDir() + "/a.png";
    QVERIFY(TestData::writeImage(record.imagePath, 400, 400, Qt::black));
    record.boxes = {
        TestData::shape(ShapeType::Polygon, {{20, 20}, {120, 20}, {120, 120}}, "p"),
        TestData::shape(ShapeType::Line, {{200, 50}, {380, 50}}, "l"),
        TestData::shape(ShapeType::RotatedBox, {{40, 200}, {140, 200}, {140, 260}, {40, 260}}, "r"),
        TestData::shape(ShapeType::Ellipse, {{300, 300}, {60, 40}}, "e"),
        keyPoint(200, 200, "k"),
    };
    QDir().mkpath(outDir());
    const ExportImport::Result result = ExportImport::exportCollage({record},
        {{"p", Qt::red}, {"l", Qt::green}, {"r", Qt::blue}, {"e", Qt::yellow}, {"k", Qt::white}}, 1,
        false, outDir() + "/c.png");
    QVERIFY(result.ok);
    const QImage picture(outDir() + "/c.png");
    // Area (20, 20)-(359, 339) (the flat line counts for nothing) with padding 51 x 48:
    // the crop is the whole 400 x 388 image, scaled to 1055 x 1024.
    const int left = 8 + (1280 - 1055) / 2;
    // Takes image coordinates. The crop begins at (0, 0), so they only have to be scaled and
    // moved, and the points below can be read directly from the shapes above.
    auto at = [&](double x, double y) {
        return picture.pixel(left + int(x * 1055 / 400), 8 + int(y * 1024 / 388));
    };
    // Each point lies on an outline: the polygon's top edge, the line, the rotated box's left
    // edge, and the ellipse's right end at 300 + 60 and top at 300 - 40. The wide tolerance allows
    // for smoothed edges.
    QVERIFY(near(at(70, 20), Qt::red, 60));
    QVERIFY(near(at(300, 50), Qt::green, 60));
    QVERIFY(near(at(40, 230), Qt::blue, 60));
    QVERIFY(near(at(360, 300), Qt::yellow, 60));
    QVERIFY(near(at(300, 260), Qt::yellow, 60));
    QVERIFY(near(at(200, 200), Qt::white, 10));
    // The polygon is filled faintly, the rotated box not at all.
    QVERIFY(qRed(at(100, 40)) > 20 && qRed(at(100, 40)) < 80);
    QVERIFY(near(at(90, 230), Qt::black, 4));
}

void TestDatasetTools::collageWithoutCandidates()
{
    // Neither image has a file or shapes, so nothing can be chosen. The run ends with its own
    // message, not with an empty picture.
    const QList<ImageAnnotations> images = makeDataset({false, false});
    const ExportImport::Result result
        = ExportImport::exportCollage(images, {}, 9, true, outDir() + "/c.png");
    QVERIFY(!result.ok);
    QCOMPARE(result.count, 0);
    QCOMPARE(result.message, QStringLiteral("No annotated images found in the dataset."));
}

// One seed gives the same subsets, also through the command line, whose printed seed
// repeats a run that chose its own.
void TestDatasetTools::splitRepeatsWithSeed()
{
    const QList<ImageAnnotations> images
        = makeDataset({true, false, true, true, false, true, true, false, true, true});
    ExportImport::splitDataset(images, 50, outDir() + "/one", 42);
    ExportImport::splitDataset(images, 50, outDir() + "/two", 42);
    ExportImport::splitDataset(images, 50, outDir() + "/three", 43);
    const QStringList one = entries(outDir() + "/one/Train/images");
    QCOMPARE(one.size(), 5);
    QCOMPARE(entries(outDir() + "/two/Train/images"), one);
    QVERIFY(entries(outDir() + "/three/Train/images") != one);

    // Hides the member of the same name, because each call needs its own output folder. It returns
    // what was printed, or an empty string on failure, so an empty result can be tested directly.
    auto run = [&](const QString &out, const QStringList &more) {
        QString text, err;
        QTextStream outStream(&text), errStream(&err);
        const QStringList args = QStringList {"vellumark", "split", "--images", imagesDir(),
                                     "--annotations", annotationsDir(), "--out", out}
            + more;
        return CommandLine::run(args, outStream, errStream) == 0 ? text : QString();
    };
    // The run without --seed chooses one and prints it on its first line; the captured number is
    // passed back in to check that it really determines the subsets.
    const QRegularExpressionMatch seed
        = QRegularExpression("^Seed: (\\d+)\n").match(run(outDir() + "/chosen", {}));
    QVERIFY(seed.hasMatch());
    QVERIFY(!run(outDir() + "/repeated", {"--seed", seed.captured(1)}).isEmpty());
    QCOMPARE(
        entries(outDir() + "/repeated/Train/images"), entries(outDir() + "/chosen/Train/images"));
    QCOMPARE(entries(outDir() + "/repeated/Test/annotations"),
        entries(outDir() + "/chosen/Test/annotations"));
}

void TestDatasetTools::splitFailedCopyRemovesNothing_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("copy fails") << "copy";
    QTest::newRow("sync fails") << "sync";
    QTest::newRow("create fails") << "create";
}

// A second split moves c from Train to Test; when its copy cannot be made, the first split's
// subsets stay exactly as they were, so that no image is in neither subset.
void TestDatasetTools::splitFailedCopyRemovesNothing()
{
    QFETCH(QString, step);
    const QList<ImageAnnotations> images = makeDataset({true, true, true, true});
    // a, b and c go to Train and d to Test. The second order below sends all four to the other
    // side, so anything done before c's failure would show in one of the lists.
    ExportImport::splitDatasetInOrder(images, {0, 1, 2, 3}, 3, outDir());
    QCOMPARE(entries(outDir() + "/Train/images"), (QStringList {"a.png", "b.png", "c.png"}));
    ExportImport::SplitSummary summary;
    {
        // The failure is active only while scope exists, and only for paths ending in /c.png. The
        // inner braces end it before the checks read the files again.
        const FileOps::FaultScope scope
            = FileFaults::failing(FileFaults::stepNamed(step), "/c.png");
        summary = ExportImport::splitDatasetInOrder(images, {3, 0, 1, 2}, 1, outDir());
    }
    QCOMPARE(summary.failures.count, 1);
    // The failure names the place the user knows, the target in Test, and not the temporary file
    // that was being written.
    QCOMPARE(summary.failures.first, outDir() + "/Test/images/c.png");
    QCOMPARE(entries(outDir() + "/Train/images"), (QStringList {"a.png", "b.png", "c.png"}));
    QCOMPARE(entries(outDir() + "/Test/images"), (QStringList {"d.png"}));
    QCOMPARE(entries(outDir() + "/Train/annotations"), (QStringList {"a.xml", "b.xml", "c.xml"}));
    QCOMPARE(entries(outDir() + "/Test/annotations"), (QStringList {"d.xml"}));
    QCOMPARE(TestData::readFile(outDir() + "/Train/images/c.png"),
        TestData::readFile(images[2].imagePath));
}

void TestDatasetTools::collageFailedStepKeepsOldFile_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("sync fails") << "sync";
    QTest::newRow("rename fails") << "rename";
}

// The collage goes through the one durable write path: a failed sync or rename reports the
// failure and leaves the previous picture whole, with no temporary file beside it.
void TestDatasetTools::collageFailedStepKeepsOldFile()
{
    QFETCH(QString, step);
    const QList<ImageAnnotations> images = makeDataset({true});
    const QString path = outDir() + "/c.png";
    QVERIFY(TestData::writeFile(path, "previous picture"));
    ExportImport::Result result;
    {
        const FileOps::FaultScope scope
            = FileFaults::failing(FileFaults::stepNamed(step), "/c.png");
        result = ExportImport::exportCollage(images, {}, 1, false, path);
    }
    QVERIFY(!result.ok);
    QCOMPARE(result.message, "Could not save collage to:\n" + path);
    QCOMPARE(TestData::readFile(path), QByteArray("previous picture"));
    QCOMPARE(entries(outDir()), QStringList {"c.png"});
    // The same export without the failure succeeds, which shows that the injected step was the
    // cause and that the failed run left nothing in the way.
    QVERIFY(ExportImport::exportCollage(images, {}, 1, false, path).ok);
    QCOMPARE(QImage(path).width(), 1296);
}

void TestDatasetTools::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("files");
    // "step:suffix": that step fails for the files whose path ends so.
    QTest::addColumn<QString>("fault");
    const QString split = "Split complete:\n\nTrain: 3 images (75%)\nTest:  1 images (25%)\n\n"
                          "Output: OUT\n";
    // 75 percent of the four images is 3, leaving 1 for Test. OUT, DATA and SEED are filled in by
    // the test, since the folder and a self-chosen seed change from run to run.
    QTest::newRow("split") << QStringList {"split", "--out", "OUT", "--train-percent", "75"} << 0
                           << "Seed: SEED\n" + split
                           << QStringList {"OUT/Train/images", "OUT/Test/images"} << "";
    // The largest seed that fits in 32 bits. The next row uses one more, which is refused with
    // code 2 as a wrong argument before anything is printed.
    QTest::newRow("split with a seed")
        << QStringList {"split", "--out", "OUT", "--train-percent", "75", "--seed", "4294967295"}
        << 0 << "Seed: 4294967295\n" + split << QStringList {"OUT/Train/images"} << "";
    QTest::newRow("split with a bad seed")
        << QStringList {"split", "--out", "OUT", "--seed", "4294967296"} << 2 << "" << QStringList()
        << "";
    // The seed is printed even though the split fails, so the failed run can be repeated. The
    // success text is missing, and code 1 sets a failed run apart from a wrong argument.
    QTest::newRow("split with a failed copy")
        << QStringList {"split", "--out", "OUT", "--train-percent", "75", "--seed", "1"} << 1
        << "Seed: 1\n"
        << QStringList {"OUT/Train/images"} << "copy:/b.png";
    QTest::newRow("split with a bad percentage")
        << QStringList {"split", "--out", "OUT", "--train-percent", "100"} << 2 << ""
        << QStringList() << "";
    const QString keyPoints
        = "Conversion complete!\n\nImages processed: 3\nKey points created: "
          "3\nImages skipped (no bboxes): 0\n\nOutput folder:\nDATA/key_points\n";
    QTest::newRow("to-keypoints") << QStringList {"to-keypoints"} << 0 << keyPoints
                                  << QStringList {"DATA/key_points/a.xml"} << "";
    QTest::newRow("to-keypoints with a failed write")
        << QStringList {"to-keypoints"} << 1 << "" << QStringList {"DATA/key_points"}
        << "create:/b.xml";
    // The path leads through a.xml, which is a regular file, so the folder cannot be made for any
    // user, whatever rights they have.
    QTest::newRow("to-boxes into a folder that cannot be made") << QStringList {"to-boxes", "--out",
        "DATA/annotations/a.xml/x"} << 1 << "" << QStringList() << "";
    // The three annotation files hold one box each and no points, so all are skipped and nothing
    // is created. This is still a success, and the output folder is made; the image without a file
    // is not counted.
    QTest::newRow("to-boxes")
        << QStringList {"to-boxes", "--out", "OUT", "--radius", "3"} << 0
        << "Conversion complete!\n\nImages processed: 0\nBounding boxes created: 0\nImages "
           "skipped (no key points): 3\n\nOutput folder:\nOUT\n"
        << QStringList {"OUT"} << "";
    QTest::newRow("collage") << QStringList {"collage", "--out", "OUT/c.png", "--count", "2",
        "--random"} << 0 << "Seed: SEED\nCollage saved with 2 image(s):\nOUT/c.png\n"
                             << QStringList {"OUT/c.png"} << "";
    // 0 is a seed like any other and must not be taken to mean that none was given, or the printed
    // line would show another number.
    QTest::newRow("collage with a seed")
        << QStringList {"collage", "--out", "OUT/c.png", "--count", "2", "--random", "--seed", "0"}
        << 0 << "Seed: 0\nCollage saved with 2 image(s):\nOUT/c.png\n"
        << QStringList {"OUT/c.png"} << "";
    // Without --random nothing is drawn by chance, so no seed line is printed.
    QTest::newRow("collage top to bottom")
        << QStringList {"collage", "--out", "OUT/c.png", "--count", "2"} << 0
        << "Collage saved with 2 image(s):\nOUT/c.png\n"
        << QStringList {"OUT/c.png"} << "";
    QTest::newRow("collage with a failed sync")
        << QStringList {"collage", "--out", "OUT/c.png", "--count", "2"} << 1 << "" << QStringList()
        << "sync:/c.png";
}

void TestDatasetTools::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, output);
    QFETCH(QStringList, files);
    QFETCH(QString, fault);
    // Three annotated images and one without a file: the split works on all four, the conversion
    // and the collage only on the three.
    makeDataset({true, true, true, false});
    const QString data = m_dir->path() + "/data";
    QDir().mkpath(outDir());
    QStringList args {"vellumark"};
    for (const QString &a : arguments)
        args << QString(a).replace("OUT", outDir()).replace("DATA", data);
    args << "--images" << imagesDir() << "--annotations" << annotationsDir();
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    {
        // A row without a fault splits into one empty string, so the suffix falls back to a line
        // break. None of the paths used here ends in one, so no step fails.
        const QStringList stepAndSuffix = fault.split(':');
        const FileOps::FaultScope scope = FileFaults::failing(
            FileFaults::stepNamed(stepAndSuffix.value(0)), stepAndSuffix.value(1, "\n"));
        QCOMPARE(CommandLine::run(args, outStream, errStream), code);
    }
    // A seed the run chose itself is printed, whatever it is.
    if (output.startsWith("Seed: SEED\n"))
        out.replace(QRegularExpression("^Seed: \\d+\n"), "Seed: SEED\n");
    QCOMPARE(out, QString(output).replace("OUT", outDir()).replace("DATA", data));
    // Error text appears exactly when the code is not 0, so a script can rely on either.
    QCOMPARE(err.isEmpty(), code == 0);
    for (const QString &file : files)
        QVERIFY2(QFileInfo::exists(QString(file).replace("OUT", outDir()).replace("DATA", data)),
            qPrintable(file));
}

// Each half names its classes from the dataset's list, not from the order its own files
// happen to use: an export of either half numbers the classes alike.
void TestDatasetTools::splitGivesEachHalfTheLabelList()
{
    const QList<ImageAnnotations> images = makeDataset({true, true});
    // The files use only car, so a list gathered from them would lack zebra and number car first.
    // Comparing the stored bytes with toJson also fixes the order and the colours.
    const QList<LabelDef> labels {{"zebra", QColor("#112233")}, {"car", QColor("#445566")}};
    const ExportImport::SplitSummary summary
        = ExportImport::splitDatasetInOrder(images, {0, 1}, 1, outDir(), labels);
    QVERIFY(summary.ok());
    for (const char *subset : {"/Train", "/Test"})
        QCOMPARE(TestData::readFile(outDir() + subset + "/annotations/label_colors.json"),
            LabelConfig::toJson(labels));
}

// A real full disk: a small tmpfs mounted as the output where the test may mount one (as
// root), skipped elsewhere; the failure hooks cover the same rule on every machine.
void TestDatasetTools::splitOnFullDiskChangesNothing()
{
    QVERIFY(QDir().mkpath(outDir()));
    // Mounting needs privileges that an ordinary user does not have; the test is then skipped, not
    // failed. The folder must exist first, since it is the mount point.
    if (::mount("tmpfs", QFile::encodeName(outDir()).constData(), "tmpfs", 0, "size=128k") != 0)
        QSKIP("No tmpfs can be mounted here");
    // A failed check returns early, so the unmounting sits in a destructor; otherwise the file
    // system would still be mounted when the temporary folder is removed. MNT_DETACH detaches it
    // even if something in it is still open.
    struct Unmount
    {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount {QFile::encodeName(outDir())};
    // Eight 30 kB images, of which two fit: the first split takes them, the second cannot.
    QList<ImageAnnotations> images = makeDataset({true, true, true, true, true, true, true, true});
    std::mt19937 noise(7);
    for (const ImageAnnotations &record : std::as_const(images)) {
        QByteArray bytes(30000, '\0');
        for (char &c : bytes)
            c = char(noise());
        QVERIFY(TestData::writeFile(record.imagePath, bytes));
    }
    const QList<ImageAnnotations> two = images.mid(0, 2);
    QVERIFY(ExportImport::splitDatasetInOrder(two, {0, 1}, 1, outDir()).ok());
    const QStringList trainBefore = entries(outDir() + "/Train/images");
    const QStringList testBefore = entries(outDir() + "/Test/images");
    // b now belongs to Train, together with a, c and d, so the split has files to move as well as
    // to add. Running out of space must leave a in Train and b in Test.
    const ExportImport::SplitSummary summary
        = ExportImport::splitDatasetInOrder(images, {1, 0, 2, 3, 4, 5, 6, 7}, 4, outDir());
    QVERIFY(!summary.ok());
    QVERIFY(ExportImport::splitSummaryText(summary, 50, 50, outDir()).startsWith("Split failed."));
    QCOMPARE(entries(outDir() + "/Train/images"), trainBefore);
    QCOMPARE(entries(outDir() + "/Test/images"), testBefore);
    // Names the prefix of the program's temporary files, so that a partial copy taking up space on
    // the full disk is reported as what it is.
    for (const char *subset : {"/Train/images", "/Test/images"})
        QVERIFY(QDir(outDir() + subset)
                    .entryList(QDir::Hidden | QDir::Files)
                    .filter(".vmk-")
                    .isEmpty());
    // The source images must keep their full length: a split that fails for lack of space must not
    // have touched them.
    for (const ImageAnnotations &record : std::as_const(images))
        QVERIFY(QFileInfo(record.imagePath).size() == 30000);
}

void TestDatasetTools::splitRefusesDatasetInsideSubsets_data()
{
    QTest::addColumn<QString>("images");
    QTest::addColumn<QString>("annotations");
    QTest::newRow("inside Train") << "/Train/images"
                                  << "/Train/annotations";
    QTest::newRow("annotations inside Test") << "/images"
                                             << "/Test/annotations";
}

// A split over its own output would move the source's files away, or on a full disk delete
// them: it is refused before anything is written.
void TestDatasetTools::splitRefusesDatasetInsideSubsets()
{
    QFETCH(QString, images);
    QFETCH(QString, annotations);
    const QString root = outDir();
    QList<ImageAnnotations> records = makeDataset({true, true, true, true, true});
    // The dataset to be split is built inside the output folder. makeDataset's own folders only
    // supply the files that are copied there.
    QVERIFY(QDir().mkpath(root + images) && QDir().mkpath(root + annotations));
    for (ImageAnnotations &record : records) {
        const QString image = root + images + '/' + QFileInfo(record.imagePath).fileName();
        const QString xml = root + annotations + '/' + QFileInfo(record.xmlPath).fileName();
        QVERIFY(QFile::copy(record.imagePath, image) && QFile::copy(record.xmlPath, xml));
    }
    QString out, err;
    // Both dataset folders are named by hand, because run would append the standard ones and the
    // overlap with the output would not arise.
    QStringList args {"split", "--out", root, "--seed", "3", "--images", root + images,
        "--annotations", root + annotations};
    QTextStream outStream(&out), errStream(&err);
    QCOMPARE(CommandLine::run(QStringList {"vellumark"} + args, outStream, errStream),
        int(CommandLine::Failure));
    QVERIFY2(err.startsWith("The split was refused"), qPrintable(err));
    QVERIFY(!out.contains("Split complete"));
    // All five images and all five annotation files are still where they were, so the refusal came
    // before the first copy or removal.
    QCOMPARE(QDir(root + images).entryList(QDir::Files).size(), 5);
    QCOMPARE(QDir(root + annotations).entryList(QDir::Files).size(), 5);
}

void TestDatasetTools::conversionReportsDamagedFile()
{
    makeDataset({true, true});
    // b.xml cut in the middle: its first box is read, the rest is lost.
    QByteArray cut = TestData::readFile(annotationsDir() + "/b.xml");
    // The closing tag is 9 characters long, so the cut falls right after it. The object is
    // complete but the end of the document is missing: a reader that stopped at the first box
    // would see nothing wrong.
    cut.truncate(cut.indexOf("</object>") + 9);
    QVERIFY(TestData::writeFile(annotationsDir() + "/b.xml", cut));
    QString out, err;
    QCOMPARE(run({"to-keypoints"}, &out, &err), int(CommandLine::Failure));
    QVERIFY2(err.startsWith("Conversion incomplete: 1 annotation file(s) could not be read whole"),
        qPrintable(err));
    QVERIFY(err.contains(annotationsDir() + "/b.xml"));
    QVERIFY(!err.contains("Conversion complete"));
}

// classes.txt goes in the same whole commit as the label files: a failed export never leaves
// a new class order beside the old label files.
void TestDatasetTools::yoloExportKeepsClassListWhenAFileFails()
{
    makeDataset({true, true});
    QVERIFY(TestData::writeFile(outDir() + "/classes.txt", "old\n"));
    QVERIFY(TestData::writeFile(outDir() + "/a.txt", "0 old line\n"));
    QString err;
    {
        // b.txt comes after a.txt, so a's new content is ready by the time the failure occurs.
        // a.txt must still hold the old line, which shows that no file is put in place before all
        // are written.
        const FileOps::FaultScope full = FileFaults::failing(FileOps::Step::Sync, "/b.txt");
        QCOMPARE(
            run({"export", "yolo", "--out", outDir()}, nullptr, &err), int(CommandLine::Failure));
    }
    QCOMPARE(TestData::readFile(outDir() + "/classes.txt"), QByteArray("old\n"));
    QCOMPARE(TestData::readFile(outDir() + "/a.txt"), QByteArray("0 old line\n"));
    QVERIFY(!QFileInfo::exists(outDir() + "/b.txt"));
    // classes.txt and a.txt only. Hidden files are counted too, so a temporary left by the failed
    // export would make it three.
    QCOMPARE(QDir(outDir()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestDatasetTools::exportReplacesEarlierRunWhole_data()
{
    // Each row gives the format, the subfolder its label files go to, and the start of the text
    // printed by the second run, which has one annotated image left.
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("labels");
    QTest::addColumn<QString>("summary");
    QTest::newRow("yolo") << "yolo"
                          << ""
                          << "Exported 1 YOLO annotation file(s)";
    QTest::newRow("dota") << "dota"
                          << ""
                          << "Exported 1 DOTA file(s)";
    QTest::newRow("yolo-pose") << "yolo-pose"
                               << "/labels"
                               << "Exported YOLO Pose for 1 image(s)";
}

// b lost its shapes since the first export: the second one removes b's old label file with
// the rest of the commit, so the folder holds no labels b no longer has. Files not named
// after an image stay.
void TestDatasetTools::exportReplacesEarlierRunWhole()
{
    QFETCH(QString, format);
    QFETCH(QString, labels);
    QFETCH(QString, summary);
    makeDataset({true, true});
    QCOMPARE(run({"export", format, "--out", outDir()}), int(CommandLine::Success));
    QVERIFY(QFileInfo(outDir() + labels + "/b.txt").isFile());
    QVERIFY(TestData::writeFile(outDir() + labels + "/notes.txt", "mine"));
    // The image b.png stays in the dataset, so b is still a name the export answers for. That is
    // what lets it remove the old b.txt and yet leave notes.txt alone.
    QVERIFY(QFile::remove(annotationsDir() + "/b.xml"));
    QString out;
    QCOMPARE(run({"export", format, "--out", outDir()}, &out), int(CommandLine::Success));
    QVERIFY2(out.startsWith(summary), qPrintable(out));
    QVERIFY(QFileInfo(outDir() + labels + "/a.txt").isFile());
    QVERIFY(!QFileInfo::exists(outDir() + labels + "/b.txt"));
    QCOMPARE(TestData::readFile(outDir() + labels + "/notes.txt"), QByteArray("mine"));
}

void TestDatasetTools::commandsCleanStaleTemporaries_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Where the old temporary is placed. It is a folder the command writes to, which for the
    // import is the annotations folder and not the one given on the command line.
    QTest::addColumn<QString>("folder");
    QTest::newRow("export yolo") << QStringList {"export", "yolo", "--out", "OUT"} << "OUT";
    QTest::newRow("export yolo-pose")
        << QStringList {"export", "yolo-pose", "--out", "OUT"} << "OUT/labels";
    QTest::newRow("split") << QStringList {"split", "--out", "OUT"} << "OUT/Test/images";
    QTest::newRow("to-keypoints") << QStringList {"to-keypoints", "--out", "OUT"} << "OUT";
    QTest::newRow("import into the annotations folder")
        << QStringList {"import", "dota", "--in", "OUT"} << "ANN";
}

// What a killed run left behind is removed by the next command writing to the folder.
void TestDatasetTools::commandsCleanStaleTemporaries()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, folder);
    makeDataset({true, true, true, true});
    folder.replace("OUT", outDir()).replace("ANN", annotationsDir());
    QVERIFY(QDir().mkpath(folder));
    const QString stale = folder + "/.vmk-aZ09xY.tmp";
    QVERIFY(TestData::writeFile(stale, "left by a killed run"));
    QFile file(stale);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // An hour is taken off the modification time, since a temporary just written would look as if
    // it belonged to a command still running. setFileTime works on an open file, hence the open
    // above.
    QVERIFY(file.setFileTime(
        QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    // Input for the DOTA import: four corners, a label and a difficulty, for image a. The other
    // rows do not read it; they only find one more file in the output folder.
    QVERIFY(TestData::writeFile(outDir() + "/a.txt", "0 0 1 0 1 1 0 1 car 0\n"));
    for (QString &a : arguments)
        a.replace("OUT", outDir());
    QString err;
    QCOMPARE(run(arguments, nullptr, &err), int(CommandLine::Success));
    QVERIFY2(!QFileInfo::exists(stale), qPrintable(err));
}

void TestDatasetTools::hostileImportInputs_data()
{
    QTest::addColumn<QString>("format");
    // What --in names: "FIFO", "ZERO" (/dev/zero) or a folder holding "entry" as a FIFO link.
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("code");
    // When the named input itself is unusable the command fails with code 1. In the rows with a
    // folder only one entry is, so the command goes on without it and ends with 0.
    QTest::newRow("csv from a FIFO") << "csv"
                                     << "FIFO"
                                     << "" << 1;
    QTest::newRow("coco from a FIFO") << "coco"
                                      << "FIFO"
                                      << "" << 1;
    QTest::newRow("classes from a FIFO") << "classes"
                                         << "FIFO"
                                         << "" << 1;
    QTest::newRow("csv from an endless device") << "csv"
                                                << "ZERO"
                                                << "" << 1;
    QTest::newRow("yolo with a FIFO classes.txt") << "yolo"
                                                  << "DIR"
                                                  << "classes.txt" << 0;
    QTest::newRow("yolo with a label file linked to a FIFO") << "yolo"
                                                             << "DIR"
                                                             << "a.txt" << 0;
    QTest::newRow("per-image json linked to a FIFO") << "coco-per-image"
                                                     << "DIR"
                                                     << "a.json" << 0;
}

// Each of these would block for good in a plain open() or read without bound; every read
// checks the file's type on a descriptor opened without blocking. The ctest timeout turns a
// regression into a failure instead of a hung suite.
void TestDatasetTools::hostileImportInputs()
{
    QFETCH(QString, format);
    QFETCH(QString, in);
    QFETCH(QString, entry);
    QFETCH(int, code);
    makeDataset({true, false});
    const QString fifo = m_dir->path() + "/pipe";
    // Nothing ever opens the pipe for writing, so an ordinary open for reading would wait without
    // end.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QString path = in == "FIFO" ? fifo : in == "ZERO" ? QStringLiteral("/dev/zero") : outDir();
    if (!entry.isEmpty()) {
        QVERIFY(QDir().mkpath(outDir()));
        QVERIFY(QFile::link(fifo, outDir() + '/' + entry));
    }
    QString out, err;
    QCOMPARE(run({"import", format, "--in", path}, &out, &err), code);
    if (code != 0)
        QVERIFY2(err.contains("Not a regular file"), qPrintable(err));
    // Whether the import failed or left the entry out, the annotation file that was there before
    // must still be there and not be empty.
    const QByteArray before = TestData::readFile(annotationsDir() + "/a.xml");
    QVERIFY(!before.isEmpty());
}

void TestDatasetTools::importsApplyFileLimits_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("refusal");
    // One character more than the 1000 allowed, so the row tests the limit itself. The second line
    // of that input has a short label and shows that only the offending shape is left out.
    const QByteArray longName(1001, 'n');
    QTest::newRow("csv label of 1001 characters")
        << "csv"
        << "header\na.png,40,30," + longName + ",1,1,5,5\na.png,40,30,ok,1,1,5,5\n"
        << "1 shape(s) left out: their label is longer than 1000 characters.";
    QTest::newRow("csv row without a class")
        << "csv" << QByteArray("header\na.png,40,30,,1,1,5,5\na.png,40,30,ok,1,1,5,5\n")
        << "1 shape(s) left out: they have no label, which an annotation file cannot hold.";
    QTest::newRow("coco category of 1001 characters")
        << "coco"
        << R"({"images": [{"id": 1, "file_name": "a.png"}], "categories": [{"id": 1, "name": ")"
            + longName
            + R"("}], "annotations": [{"image_id": 1, "category_id": 1, "bbox": [1, 1, 4, 4]}]})"
        << "1 shape(s) left out: their label is longer than 1000 characters.";
    // One more object than the 100000 an image may hold, so exactly one is reported as left out.
    QByteArray many = "header\n";
    for (int i = 0; i < 100001; ++i)
        many += "a.png,40,30,car,1,1,5,5\n";
    QTest::newRow("csv, 100001 objects for one image")
        << "csv" << many << "1 shape(s) left out: an image holds at most 100000.";
}

// An import never writes a file the reader would then call damaged.
void TestDatasetTools::importsApplyFileLimits()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, content);
    QFETCH(QString, refusal);
    makeDataset({false});
    const QString in = m_dir->path() + "/in." + format;
    QVERIFY(TestData::writeFile(in, content));
    QString out, err;
    // Leaving shapes out still counts as success. The reason is told on the normal output, and the
    // rest is imported.
    QCOMPARE(run({"import", format, "--in", in}, &out, &err), int(CommandLine::Success));
    QVERIFY2(out.contains(refusal), qPrintable(out + err));
    ImageAnnotations record;
    record.xmlPath = annotationsDir() + "/a.xml";
    VocXml::ReadReport report;
    VocXml::load(record, &report);
    QVERIFY(!report.damaged);
    QList<LabelDef> labels;
    // Starts as Damaged, so the comparison below can only succeed if merge really read the label
    // file and found it valid.
    LabelConfig::FileStatus status = LabelConfig::FileStatus::Damaged;
    LabelConfig::merge(annotationsDir() + '/' + LabelConfig::fileName(), &labels, &status);
    QCOMPARE(status, LabelConfig::FileStatus::Valid);
}

void TestDatasetTools::outputsNeverWriteThroughLinks_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The link put in the output, and whether it links to a folder.
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("folder");
    QTest::newRow("yolo classes.txt")
        << QStringList {"export", "yolo", "--out", "OUT"} << "classes.txt" << false;
    QTest::newRow("collage file") << QStringList {"collage", "--out", "OUT/c.png"} << "c.png"
                                  << false;
    QTest::newRow("yolo-pose labels/")
        << QStringList {"export", "yolo-pose", "--out", "OUT"} << "labels" << true;
    QTest::newRow("split Train/images")
        << QStringList {"split", "--out", "OUT"} << "Train/images" << true;
    QTest::newRow("split Test") << QStringList {"split", "--out", "OUT"} << "Test" << true;
}

// A link in the output is replaced by a file or folder of the output's own; nothing outside
// changes.
void TestDatasetTools::outputsNeverWriteThroughLinks()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, link);
    QFETCH(bool, folder);
    makeDataset({true, true, true});
    const QString outside = m_dir->path() + "/outside";
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(TestData::writeFile(outside + "/keep.txt", "precious"));
    const QString linkPath = outDir() + '/' + link;
    // Makes only the parent folders. The last component must stay free for the link, which is
    // OUT/Train for the row that links Train/images.
    QVERIFY(QDir().mkpath(QFileInfo(linkPath).absolutePath()));
    QVERIFY(QFile::link(folder ? outside : outside + "/keep.txt", linkPath));
    for (QString &a : arguments)
        a.replace("OUT", outDir());
    QString err;
    QCOMPARE(run(arguments, nullptr, &err), int(CommandLine::Success));
    QVERIFY2(!QFileInfo(linkPath).isSymLink(), qPrintable(err));
    // Hidden entries are listed as well, so even a temporary file written through a linked folder
    // would be noticed.
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList {"keep.txt"});
    QCOMPARE(TestData::readFile(outside + "/keep.txt"), QByteArray("precious"));
}

void TestDatasetTools::protectedAndOwnFilesRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    // A file made read-only for its owner before the run, when given.
    QTest::addColumn<QString>("protectedFile");
    QTest::addColumn<QString>("target");
    QTest::newRow("csv over a protected file")
        << QStringList {"export", "csv", "--out", "OUT/a.csv"} << "OUT/a.csv"
        << "OUT/a.csv";
    QTest::newRow("yolo over a protected label file")
        << QStringList {"export", "yolo", "--out", "OUT"} << "OUT/a.txt"
        << "OUT/a.txt";
    QTest::newRow("to-keypoints over a protected file")
        << QStringList {"to-keypoints", "--out", "OUT"} << "OUT/b.xml"
        << "OUT/b.xml";
    QTest::newRow("collage over a protected file")
        << QStringList {"collage", "--out", "OUT/c.png"} << "OUT/c.png"
        << "OUT/c.png";
    QTest::newRow("import over a protected label file")
        << QStringList {"import", "csv", "--in", "OUT/in.csv"} << "ANN/label_colors.json"
        << "ANN/label_colors.json";
    // In the last two rows nothing is write-protected; the output is refused because it names a
    // file of the dataset itself, an annotation file or the label list.
    QTest::newRow("csv over an annotation file")
        << QStringList {"export", "csv", "--out", "ANN/a.xml"} << ""
        << "ANN/a.xml";
    QTest::newRow("coco over the label file")
        << QStringList {"export", "coco", "--out", "ANN/label_colors.json"} << ""
        << "ANN/label_colors.json";
}

void TestDatasetTools::protectedAndOwnFilesRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, protectedFile);
    QFETCH(QString, target);
    makeDataset({true, true});
    QVERIFY(TestData::writeFile(annotationsDir() + "/label_colors.json", "[]\n"));
    // The text is taken by value, so replacing works on a copy and the row's own strings stay as
    // they were until the result is assigned back.
    const auto resolve = [this](QString text) {
        return text.replace("OUT", outDir()).replace("ANN", annotationsDir());
    };
    target = resolve(target);
    if (!protectedFile.isEmpty()) {
        QVERIFY(QDir().mkpath(outDir()));
        QVERIFY(TestData::writeFile(resolve(protectedFile), "mine"));
        // Renaming a new file over an old one needs write permission on the folder only, so the
        // read-only mode alone would not stop it. The commands have to look at the mode themselves
        // and refuse.
        QVERIFY(QFile::setPermissions(resolve(protectedFile), QFileDevice::ReadOwner));
    }
    // The label new is not in the label list, so the import has to write that file and meets the
    // protection. The other rows do not read this input.
    QVERIFY(TestData::writeFile(outDir() + "/in.csv", "header\na.png,40,30,new,1,1,5,5\n"));
    const QByteArray before = TestData::readFile(target);
    for (QString &a : arguments)
        a = resolve(a);
    QString err;
    QCOMPARE(run(arguments, nullptr, &err), int(CommandLine::Failure));
    QCOMPARE(TestData::readFile(target), before);
    // The mode must be unchanged too: removing the protection first and then failing would also
    // leave the content as it was.
    if (!protectedFile.isEmpty())
        QVERIFY(!(QFileInfo(target).permissions() & QFileDevice::WriteOwner));
}

// A name that is not UTF-8 cannot be opened through the program's own strings: the command
// names it and fails instead of exporting one image of two as if that were all.
void TestDatasetTools::undecodableNameReported()
{
    makeDataset({true});
    // The byte ff does not occur in valid UTF-8. The escape ends at the dot because that is no
    // hexadecimal digit. The path is kept as bytes and the file written with fopen, since a
    // QString cannot hold this name.
    const QByteArray bad = QFile::encodeName(imagesDir()) + "/bad\xff.png";
    // The content comes from a.png, so the second file is a proper image and only its name can be
    // the reason for the failure.
    QFile image(QFile::decodeName(QFile::encodeName(imagesDir()) + "/a.png"));
    QVERIFY(image.open(QIODevice::ReadOnly));
    const QByteArray bytes = image.readAll();
    FILE *file = std::fopen(bad.constData(), "wb");
    QVERIFY(file);
    QCOMPARE(std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file), size_t(bytes.size()));
    std::fclose(file);
    // Qt's own removal of the temporary folder cannot name the file either.
    struct Remove
    {
        QByteArray path;
        ~Remove() { std::remove(path.constData()); }
    } remove {bad};
    QString out, err;
    QCOMPARE(run({"export", "csv", "--out", outDir() + "/a.csv"}, &out, &err),
        int(CommandLine::Failure));
    QVERIFY2(err.contains("1 image file(s) have names that are not valid UTF-8"), qPrintable(err));
    // U+FFFD is the replacement character shown for the undecodable byte, so the message still
    // lets the user recognise the file.
    QVERIFY(err.contains(QStringLiteral("bad\uFFFD.png")));
}

// Supplies main and runs the private slots. The moc file is included below because the Q_OBJECT
// class is declared in this source file and not in a header.
QTEST_MAIN(TestDatasetTools)
#include "tst_datasettools.moc"
