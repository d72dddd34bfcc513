#include "tst_model.h"

#include "exchange/dataset.h"
#include "model/datasetsession.h"
#include "model/annotationscanner.h"
#include "model/labelconfig.h"
#include "model/scanmerge.h"
#include "model/undohistory.h"
#include "model/vocxml.h"
#include "support/testdata.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QtTest>

namespace {

QList<BoxAnnotation> boxesWith(int count)
{
    QList<BoxAnnotation> boxes;
    for (int i = 0; i < count; ++i)
        boxes.append(BoxAnnotation::fromPixelRect(QRect(i, i, 10, 10), QStringLiteral("car")));
    return boxes;
}

// An old modification time, so that any rewrite of the file shows, however fast.
const QDateTime kOldTime = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);

bool setOldTime(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
        && file.setFileTime(kOldTime, QFileDevice::FileModificationTime);
}

// The shapes of the file at path, or -1 when there is none.
int shapesOnDisk(const QString &path)
{
    if (!QFileInfo::exists(path))
        return -1;
    ImageAnnotations record;
    record.xmlPath = path;
    VocXml::load(record);
    return int(record.boxes.size());
}

} // namespace

// Three images a.png, b.png, c.png and an empty annotations folder, opened in a session.
void TestModel::openSession(DatasetSession &session)
{
    QVERIFY(QDir().mkpath(path("images")));
    QVERIFY(QDir().mkpath(path("ann")));
    for (const char *name : {"b.png", "a.png", "c.png"})
        QVERIFY(TestData::writeImage(path("images/") + name, 40, 30));
    session.setFolders(path("images"), path("ann"));
    QCOMPARE(session.rebuildRecords(), (QStringList {"a.png", "b.png", "c.png"}));
}

void TestModel::sessionRecords()
{
    DatasetSession session;
    openSession(session);
    QCOMPARE(session.records().size(), 3);
    QCOMPARE(session.records().at(1).imagePath, QDir(path("images")).absoluteFilePath("b.png"));
    QCOMPARE(session.records().at(1).xmlPath, path("ann/b.xml"));
    QVERIFY(!session.hasShown());

    ImageAnnotations stored = session.records().at(1);
    stored.boxes = boxesWith(2);
    QVERIFY(VocXml::save(stored, QStringLiteral("images")));
    session.show(1, QSize(40, 30));
    QCOMPARE(session.shownIndex(), 1);
    QCOMPARE(session.shownRecord().boxes, boxesWith(2));
    QCOMPARE(session.shownRecord().width, 40);

    session.removeRecord(0);
    QCOMPARE(session.records().size(), 2);
    QVERIFY(!session.hasShown());
    QCOMPARE(session.records().at(0).xmlPath, path("ann/b.xml"));
}

void TestModel::sessionHistory()
{
    UndoHistory history;
    for (int i = 0; i <= UndoHistory::kDepth; ++i) {
        history.begin(boxesWith(i));
        history.settle(boxesWith(i + 1));
    }
    QCOMPARE(history.undoDepth(), 10);

    // The oldest state (no shapes) fell off; the newest comes back first.
    QList<BoxAnnotation> current = boxesWith(11);
    for (int expected = 10; expected >= 1; --expected) {
        const auto restored = history.undo(current);
        QVERIFY(restored);
        QCOMPARE(restored->size(), expected);
        current = *restored;
    }
    QVERIFY(!history.undo(current));
    QCOMPARE(history.redoDepth(), 10);

    const auto redone = history.redo(current);
    QVERIFY(redone);
    QCOMPARE(redone->size(), 2);
    QCOMPARE(history.undoDepth(), 1);
    history.begin(*redone);
    history.settle(boxesWith(5));
    QCOMPARE(history.redoDepth(), 0);
    QVERIFY(!history.redo(boxesWith(5)));

    history.clear();
    QCOMPARE(history.undoDepth(), 0);
}

// Presses that announce a change and then change nothing (a box dropped for being too
// small, a click on empty canvas) must not cost older steps nor the redo history.
void TestModel::sessionHistoryDropsUnchanged()
{
    UndoHistory history;
    history.begin(boxesWith(2));
    history.settle(boxesWith(1));
    const QList<BoxAnnotation> shown = boxesWith(1);
    for (int i = 0; i < 3 * UndoHistory::kDepth; ++i) {
        history.begin(shown);
        history.settle(shown);
    }
    QCOMPARE(history.undoDepth(), 1);
    // Not settled at all (a polygon's clicks, then Escape): the next step settles it.
    history.begin(shown);
    const auto undone = history.undo(shown);
    QVERIFY(undone);
    QCOMPARE(*undone, boxesWith(2));
    QCOMPARE(history.undoDepth(), 0);

    history.begin(*undone);
    QCOMPARE(history.redoDepth(), 1);
    const auto redone = history.redo(*undone);
    QVERIFY(redone);
    QCOMPARE(*redone, shown);

    // A change that was announced but not settled still becomes a step before the undo.
    history.begin(shown);
    const auto back = history.undo(boxesWith(3));
    QVERIFY(back);
    QCOMPARE(*back, shown);
    QCOMPARE(history.redoDepth(), 1);
    QCOMPARE(history.undoDepth(), 1);
}

void TestModel::sessionStore_data()
{
    QTest::addColumn<int>("shapes");
    QTest::addColumn<bool>("fileBefore");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("fileAfter");

    QTest::newRow("shapes are written") << 2 << false << false << true << true;
    QTest::newRow("no shapes delete the file") << 0 << true << false << true << false;
    QTest::newRow("no shapes and no file") << 0 << false << false << true << false;
    QTest::newRow("write refused") << 2 << false << true << false << true;
    QTest::newRow("delete refused") << 0 << false << true << false << true;
}

// A folder with content where the file belongs refuses both the write and the delete.
void TestModel::sessionStore()
{
    QFETCH(int, shapes);
    QFETCH(bool, fileBefore);
    QFETCH(bool, blocked);
    QFETCH(bool, stored);
    QFETCH(bool, fileAfter);
    DatasetSession session;
    openSession(session);
    const QString xml = session.records().at(0).xmlPath;
    if (fileBefore)
        QVERIFY(TestData::writeFile(xml, "<annotation/>"));
    if (blocked)
        QVERIFY(TestData::writeFile(xml + "/keep", "x"));
    session.records()[0].boxes = boxesWith(shapes);
    session.records()[0].dirty = !stored;

    QCOMPARE(session.store(0), stored);
    QCOMPARE(QFileInfo::exists(xml), fileAfter);
    QCOMPARE(session.records().at(0).dirty, !stored);
    if (stored && shapes > 0) {
        ImageAnnotations back = session.records().at(0);
        back.boxes.clear();
        QVERIFY(VocXml::load(back));
        QCOMPARE(back.boxes, boxesWith(shapes));
    }
}

void TestModel::sessionStoreAllDirty()
{
    DatasetSession session;
    openSession(session);
    QList<ImageAnnotations> &records = session.records();
    QVERIFY(TestData::writeFile(records[0].xmlPath, "<annotation/>"));
    session.show(0, QSize(40, 30));
    // The shown record lost its last shape: its file goes. Record 1 is not dirty and stays
    // unwritten; record 2 cannot be written.
    records[0].dirty = true;
    records[1].boxes = boxesWith(1);
    records[2].boxes = boxesWith(3);
    records[2].dirty = true;
    QVERIFY(TestData::writeFile(records[2].xmlPath + "/keep", "x"));

    const DatasetSession::StoreReport report = session.storeAllDirty();
    QCOMPARE(report.touched, (QList<int> {0, 2}));
    QCOMPARE(report.failedPaths, QStringList {records[2].xmlPath});
    QVERIFY(!QFileInfo::exists(records[0].xmlPath));
    QVERIFY(!QFileInfo::exists(records[1].xmlPath));
    QVERIFY(!records[0].dirty);
    QVERIFY(records[2].dirty);
    // An image never shown is written with the size its header gives.
    QCOMPARE(records[2].width, 40);
}

// The dataset-wide edits store through the same policy: a file that cannot be deleted keeps
// its record dirty, is reported and is not counted.
void TestModel::sessionLabelEditsReportFailures()
{
    DatasetSession session;
    openSession(session);
    QList<ImageAnnotations> &records = session.records();
    records[0].boxes = boxesWith(2);
    records[1].boxes = boxesWith(1);
    records[2].boxes = boxesWith(1);
    records[2].boxes[0].label = QStringLiteral("bus");
    QVERIFY(TestData::writeFile(records[1].xmlPath + "/keep", "x"));

    const LabelEdits::Counts counts = session.removeLabel(QStringLiteral("car"));
    QCOMPARE(counts.shapes, 2);
    QCOMPARE(counts.images, 1);
    QCOMPARE(counts.changed, (QList<int> {0, 1}));
    QCOMPARE(counts.failedPaths, QStringList {records[1].xmlPath});
    QVERIFY(records[1].dirty);
    QVERIFY(!QFileInfo::exists(records[2].xmlPath));

    const LabelEdits::Counts renamed
        = session.renameLabel(QStringLiteral("bus"), QStringLiteral("van"));
    QCOMPARE(renamed.images, 1);
    QCOMPARE(renamed.changed, QList<int> {2});
    QVERIFY(renamed.failedPaths.isEmpty());
    QVERIFY(QFileInfo::exists(records[2].xmlPath));

    // A protected file is refused by the batch as by a single save.
    const QByteArray before = TestData::readFile(records[2].xmlPath);
    QVERIFY(QFile::setPermissions(records[2].xmlPath, QFileDevice::ReadOwner));
    const LabelEdits::Counts refused
        = session.renameLabel(QStringLiteral("van"), QStringLiteral("truck"));
    QCOMPARE(refused.images, 0);
    QCOMPARE(refused.failedPaths, QStringList {records[2].xmlPath});
    QCOMPARE(TestData::readFile(records[2].xmlPath), before);
    QVERIFY(records[2].dirty);
}

void TestModel::sessionGuardsFiles_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<bool>("readOnly");
    // -1 leaves the shapes read, 0 removes them all, 1 adds one; 2 adds one to a record not
    // shown.
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("fileKept");
    QTest::addColumn<bool>("keptAside");

    QTest::newRow("damaged, unchanged, saved") << true << false << -1 << true << true << false;
    QTest::newRow("damaged, shape added") << true << false << 1 << true << false << true;
    QTest::newRow("damaged, shapes removed") << true << false << 0 << true << false << true;
    QTest::newRow("read-only, shape added") << false << true << 1 << false << true << false;
    QTest::newRow("read-only, shapes removed") << false << true << 0 << false << true << false;
    QTest::newRow("whole file, shape added") << false << false << 1 << true << false << false;
    // An import reads the file into the record itself, outside show().
    QTest::newRow("damaged, read by an import") << true << false << 2 << true << false << true;
}

// A damaged file is written over only once the record differs from what was read, and only
// after a copy of it was kept; a file without its owner-write bit is never replaced or
// deleted, whoever runs the program.
void TestModel::sessionGuardsFiles()
{
    QFETCH(bool, damaged);
    QFETCH(bool, readOnly);
    QFETCH(int, change);
    QFETCH(bool, stored);
    QFETCH(bool, fileKept);
    QFETCH(bool, keptAside);
    DatasetSession session;
    openSession(session);
    ImageAnnotations written = session.records().at(0);
    written.boxes = boxesWith(3);
    QByteArray bytes = VocXml::toXml(written, QStringLiteral("images"));
    if (damaged)
        bytes.truncate(bytes.lastIndexOf("<object>") + 12);
    const QString xml = written.xmlPath;
    QVERIFY(TestData::writeFile(xml, bytes));
    if (readOnly)
        QVERIFY(QFile::setPermissions(xml, QFile::ReadOwner | QFile::ReadGroup));
    ImageAnnotations &record = session.records()[0];
    if (change == 2) {
        VocXml::load(record);
        record.boxes.append(boxesWith(1));
        record.dirty = true;
    } else {
        session.show(0, QSize(40, 30));
        QCOMPARE(session.isDamaged(0), damaged);
    }
    QCOMPARE(record.boxes.size(), (damaged ? 2 : 3) + (change == 2 ? 1 : 0));
    if (change == 0)
        record.boxes.clear();
    else if (change == 1)
        record.boxes.append(boxesWith(1));
    QCOMPARE(session.store(0), stored);
    QCOMPARE(session.store(0), stored);
    QCOMPARE(TestData::readFile(xml) == bytes, fileKept);
    QCOMPARE(session.records().at(0).dirty, !stored);
    const QList<DatasetSession::KeptAside> kept = session.takeKeptAside();
    QCOMPARE(kept.size(), keptAside ? 1 : 0);
    if (keptAside) {
        QCOMPARE(kept.first().objectsRead, 2);
        QCOMPARE(TestData::readFile(kept.first().copyPath), bytes);
        QVERIFY(!session.isDamaged(0));
    }
    QVERIFY(session.takeKeptAside().isEmpty());
}

void TestModel::sessionEdit_data()
{
    // The file holds `before` shapes (-1: no file); the edit commits the first `after` ones.
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("attempted");
    QTest::addColumn<bool>("stored");
    // The file's shapes after the edit; -2: the file as it was, bytes and time.
    QTest::addColumn<int>("onDisk");
    QTest::addColumn<bool>("keptAside");

    QTest::newRow("unchanged writes nothing") << 2 << "" << 2 << false << true << -2 << false;
    QTest::newRow("new shapes written") << -1 << "" << 2 << true << true << 2 << false;
    QTest::newRow("shape added") << 2 << "" << 3 << true << true << 3 << false;
    QTest::newRow("no shapes delete the file") << 2 << "" << 0 << true << true << -1 << false;
    QTest::newRow("failed write") << -1 << "blocked" << 2 << true << false << -1 << false;
    QTest::newRow("failed delete") << 2 << "protected" << 0 << true << false << -2 << false;
    QTest::newRow("protected refused") << 2 << "protected" << 3 << true << false << -2 << false;
    // A damaged file of three objects reads as two.
    QTest::newRow("damaged unchanged") << 3 << "damaged" << 2 << false << true << -2 << false;
    QTest::newRow("damaged kept aside") << 3 << "damaged" << 3 << true << true << 3 << true;
}

// One edit of the shown record: the undo step only when the shapes differ, then the write
// rule. A failure keeps the record dirty with the shapes committed, also across a step away
// and back (deleted shapes must not be read back from the file left behind), and the next
// commit of the same shapes tries again once the fault is gone.
void TestModel::sessionEdit()
{
    QFETCH(int, before);
    QFETCH(QString, fault);
    QFETCH(int, after);
    QFETCH(bool, attempted);
    QFETCH(bool, stored);
    QFETCH(int, onDisk);
    QFETCH(bool, keptAside);
    DatasetSession session;
    openSession(session);
    const QString xml = session.records().at(0).xmlPath;
    QByteArray bytes;
    if (before >= 0) {
        ImageAnnotations written = session.records().at(0);
        written.boxes = boxesWith(before);
        bytes = VocXml::toXml(written, QStringLiteral("images"));
        if (fault == QLatin1String("damaged"))
            bytes.truncate(bytes.lastIndexOf("<object>") + 12);
        QVERIFY(TestData::writeFile(xml, bytes));
        QVERIFY(setOldTime(xml));
    }
    if (fault == QLatin1String("blocked"))
        QVERIFY(TestData::writeFile(xml + "/keep", "x"));
    if (fault == QLatin1String("protected"))
        QVERIFY(QFile::setPermissions(xml, QFile::ReadOwner | QFile::ReadGroup));

    session.show(0, QSize(40, 30));
    const QList<BoxAnnotation> shown = session.shownRecord().boxes;
    const QList<BoxAnnotation> edited = boxesWith(after);
    session.beginEdit(shown);
    const DatasetSession::EditResult result = session.commitEdit(edited);
    QCOMPARE(result.changed, shown != edited);
    QCOMPARE(session.undoDepth(), shown != edited ? 1 : 0);
    QCOMPARE(result.attempted, attempted);
    QCOMPARE(result.stored, stored);
    QCOMPARE(result.xmlPath, xml);
    QCOMPARE(session.shownRecord().dirty, !stored);
    const QList<DatasetSession::KeptAside> kept = session.takeKeptAside();
    QCOMPARE(kept.size(), keptAside ? 1 : 0);
    if (keptAside)
        QCOMPARE(TestData::readFile(kept.first().copyPath), bytes);
    if (onDisk == -2) {
        QCOMPARE(TestData::readFile(xml), bytes);
        QCOMPARE(QFileInfo(xml).lastModified(), kOldTime);
    } else if (fault != QLatin1String("blocked")) {
        QCOMPARE(shapesOnDisk(xml), onDisk);
    }

    session.show(1, QSize(40, 30));
    session.show(0, QSize(40, 30));
    QCOMPARE(session.shownRecord().boxes, edited);
    if (stored)
        return;
    if (fault == QLatin1String("blocked"))
        QVERIFY(QDir(xml).removeRecursively());
    else
        QVERIFY(QFile::setPermissions(xml, QFile::ReadOwner | QFile::WriteOwner));
    const DatasetSession::EditResult retried = session.commitEdit(edited);
    QVERIFY(!retried.changed);
    QVERIFY(retried.attempted);
    QVERIFY(retried.stored);
    QVERIFY(!session.shownRecord().dirty);
    QCOMPARE(shapesOnDisk(xml), after > 0 ? after : -1);
}

// Viewing images one after the other, as the window steps through them, leaves every file
// as it was, bytes and modification time; only a record that changed is written.
void TestModel::sessionStepAwayWritesOnlyChanged()
{
    DatasetSession session;
    openSession(session);
    for (int i = 0; i < 3; ++i) {
        ImageAnnotations written = session.records().at(i);
        written.boxes = boxesWith(i + 1);
        QVERIFY(VocXml::save(written, QStringLiteral("images")));
        QVERIFY(setOldTime(written.xmlPath));
    }
    for (int i : {0, 1, 2, 1, 0}) {
        if (session.hasShown())
            QVERIFY(!session.commitEdit(session.shownRecord().boxes).attempted);
        session.show(i, QSize(40, 30));
    }
    for (const ImageAnnotations &record : session.records())
        QCOMPARE(QFileInfo(record.xmlPath).lastModified(), kOldTime);

    session.takeShown(boxesWith(5));
    QVERIFY(session.shownRecord().dirty);
    QVERIFY(session.commitEdit(session.shownRecord().boxes).attempted);
    QCOMPARE(shapesOnDisk(session.records().at(0).xmlPath), 5);
}

// The scan read every file before the window deleted two of them; the one the window
// touched is read again, the other comes as the scan read it.
void TestModel::scanMergeKeepsTouched()
{
    DatasetSession session;
    openSession(session);
    const QList<ImageAnnotations> &records = session.records();
    for (int i = 0; i < 3; ++i) {
        ImageAnnotations written = records.at(i);
        written.boxes = boxesWith(1);
        written.boxes[0].label = QStringLiteral("label %1").arg(i);
        QVERIFY(VocXml::save(written, QStringLiteral("images")));
    }
    AnnotationScanner scanner;
    ScanMerge merge;
    merge.start(scanner, records);
    scanner.waitForWorkers();
    QVERIFY(merge.isActive());
    QVERIFY(merge.nextSliceReady(records));
    QVERIFY(QFile::remove(records.at(0).xmlPath));
    QVERIFY(QFile::remove(records.at(1).xmlPath));
    merge.touch(records.at(0).xmlPath);

    const QList<ScanMerge::Row> rows = merge.takeSlice(records);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).index, 1);
    QCOMPARE(rows.at(0).labels, QStringList {QStringLiteral("label 1")});
    QCOMPARE(rows.at(1).index, 2);
    QCOMPARE(merge.position(), 3);
    QVERIFY(!merge.isActive());
}

// Slices of eight in list order; a record taken out before the position moves it back, and
// the merge follows the records that are left.
void TestModel::scanMergeSlices()
{
    QVERIFY(QDir().mkpath(path("ann")));
    QList<ImageAnnotations> records;
    for (int i = 0; i < 20; ++i) {
        ImageAnnotations record;
        record.xmlPath = path("ann/") + QString::number(i) + QStringLiteral(".xml");
        if (i % 2 == 0) {
            record.boxes = boxesWith(1);
            QVERIFY(VocXml::save(record, QStringLiteral("images")));
            record.boxes.clear();
        }
        records.append(record);
    }
    AnnotationScanner scanner;
    ScanMerge merge;
    merge.start(scanner, records);
    scanner.waitForWorkers();
    QList<int> first;
    for (const ScanMerge::Row &row : merge.takeSlice(records))
        first.append(row.index);
    QCOMPARE(first, (QList<int> {0, 2, 4, 6}));
    QCOMPARE(merge.position(), ScanMerge::kSliceSize);

    records.removeAt(3);
    merge.recordRemoved(3);
    QCOMPARE(merge.position(), ScanMerge::kSliceSize - 1);
    QList<int> second;
    for (const ScanMerge::Row &row : merge.takeSlice(records))
        second.append(row.index);
    // Files 8, 10, 12 and 14, one row earlier each.
    QCOMPARE(second, (QList<int> {7, 9, 11, 13}));
    QVERIFY(merge.isActive());
    merge.takeSlice(records);
    QCOMPARE(merge.position(), 19);
    QVERIFY(!merge.isActive());
    QVERIFY(merge.takeSlice(records).isEmpty());

    merge.reset();
    QCOMPARE(merge.position(), 0);
}

// The command line reads the label names of many files at once; the list still comes in
// file order, as the window's scan gives it, with each colour by its position.
void TestModel::datasetLabelsInFileOrder()
{
    QVERIFY(QDir().mkpath(path("images")));
    QVERIFY(QDir().mkpath(path("ann")));
    // The dataset's own labels only: the default label stands in for none at all.
    QStringList expected;
    for (int i = 0; i < 300; ++i) {
        const QString name = QStringLiteral("img_%1").arg(i, 3, 10, QLatin1Char('0'));
        QVERIFY(TestData::writeFile(path("images/") + name + QStringLiteral(".jpg"), "x"));
        if (i % 5 == 4)
            continue;
        ImageAnnotations record;
        record.xmlPath = path("ann/") + name + QStringLiteral(".xml");
        // A new name every ten files, after one seen before.
        const QStringList labels {
            QStringLiteral("seen %1").arg(i % 3), QStringLiteral("new %1").arg(i / 10)};
        for (const QString &label : labels) {
            record.boxes.append(BoxAnnotation::fromPixelRect(QRect(1, 1, 5, 5), label));
            if (!expected.contains(label))
                expected.append(label);
        }
        QVERIFY(VocXml::save(record, QStringLiteral("images")));
    }
    const ExportImport::Dataset dataset = ExportImport::loadDataset(path("images"), path("ann"));
    QCOMPARE(dataset.images.size(), 300);
    QStringList names;
    for (const LabelDef &label : dataset.labels)
        names.append(label.name);
    QCOMPARE(names, expected);
    QList<LabelDef> sequential;
    for (const QString &name : std::as_const(expected))
        LabelConfig::addWithPaletteColor(&sequential, name);
    for (qsizetype i = 0; i < names.size(); ++i)
        QCOMPARE(dataset.labels[i].color, sequential[i].color);
}
