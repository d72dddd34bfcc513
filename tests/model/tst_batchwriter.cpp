#include "tst_model.h"

#include "model/batchwriter.h"
#include "support/filefaults.h"
#include "support/testdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <optional>

namespace {

// Files the writer left behind in folder: its temporaries are hidden.
QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".vmk-*")}, QDir::Files | QDir::Hidden);
}

} // namespace

void TestModel::batchWriterLinks_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("followed, written") << false << false << false;
    QTest::newRow("followed, copied") << false << true << false;
    QTest::newRow("replaced, written") << true << false << false;
    QTest::newRow("replaced, copied") << true << true << false;
    QTest::newRow("followed, written, new files in place") << false << false << true;
    QTest::newRow("replaced, copied, new files in place") << true << true << true;
}

// A link at a target either gives the file it names the new bytes (and stays a link), or is
// itself replaced by a plain file, leaving the file outside untouched.
void TestModel::batchWriterLinks()
{
    QFETCH(bool, replace);
    QFETCH(bool, copy);
    QFETCH(bool, inPlace);
    const QString outside = path("elsewhere/kept.txt");
    const QString link = path("out/a.txt");
    QVERIFY(TestData::writeFile(outside, "outside"));
    QVERIFY(TestData::writeFile(path("source.txt"), "new bytes"));
    QVERIFY(QDir().mkpath(path("out")));
    QVERIFY(QFile::link(outside, link));

    BatchWriter writer(replace ? BatchWriter::Links::Replace : BatchWriter::Links::Follow,
        inPlace ? BatchWriter::NewFiles::InPlace : BatchWriter::NewFiles::Temporary);
    QVERIFY(copy ? writer.addCopy(path("source.txt"), link) : writer.add(link, "new bytes"));
    // Nothing changes before the commit.
    QCOMPARE(TestData::readFile(outside), QByteArray("outside"));
    QVERIFY(writer.commit());
    QCOMPARE(writer.donePaths(), QStringList {link});
    QCOMPARE(writer.failedCount(), 0);
    QCOMPARE(TestData::readFile(link), QByteArray("new bytes"));
    QCOMPARE(QFileInfo(link).isSymLink(), !replace);
    QCOMPARE(
        TestData::readFile(outside), replace ? QByteArray("outside") : QByteArray("new bytes"));
    QVERIFY(leftovers(path("out")).isEmpty());
    QVERIFY(leftovers(path("elsewhere")).isEmpty());
}

// A copy is streamed, keeps the source's permissions, replaces an old target whole and
// leaves the source as it was.
void TestModel::batchWriterCopy()
{
    QByteArray big(3 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 31) % 251);
    QVERIFY(TestData::writeFile(path("big.jpg"), big));
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther;
    QVERIFY(QFile::setPermissions(path("big.jpg"), mode));
    QVERIFY(TestData::writeFile(path("out/big.jpg"), "old"));

    BatchWriter writer(BatchWriter::Links::Replace);
    QVERIFY(writer.addCopy(path("big.jpg"), path("out/big.jpg")));
    QVERIFY(writer.addCopy(path("big.jpg"), path("out/second.jpg")));
    QCOMPARE(TestData::readFile(path("out/big.jpg")), QByteArray("old"));
    QVERIFY(writer.commit());
    for (const QString &name : {QStringLiteral("out/big.jpg"), QStringLiteral("out/second.jpg")}) {
        QCOMPARE(TestData::readFile(path(name)), big);
        // The owner, group and other bits; the user bits depend on who runs the test.
        QCOMPARE(QFile::permissions(path(name)) & 0xf0ff, mode & 0xf0ff);
    }
    QCOMPARE(TestData::readFile(path("big.jpg")), big);
    QVERIFY(leftovers(path("out")).isEmpty());
}

void TestModel::batchWriterCountsFailures_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("links followed") << false;
    QTest::newRow("links replaced") << true;
}

// Failures that no permission bit decides, so that they fail for root too: a regular file
// where a folder must be, a folder where a file must be, a source that is missing.
void TestModel::batchWriterCountsFailures()
{
    QFETCH(bool, replace);
    QVERIFY(TestData::writeFile(path("plain"), "a file"));
    QVERIFY(TestData::writeFile(path("source.txt"), "copied"));
    QVERIFY(QDir().mkpath(path("out/folder.txt")));
    QVERIFY(TestData::writeFile(path("out/old.txt"), "old"));
    const QString underFile = path("plain/a.txt");
    const QString folder = path("out/folder.txt");

    BatchWriter writer(replace ? BatchWriter::Links::Replace : BatchWriter::Links::Follow);
    QVERIFY(writer.add(path("out/new.txt"), "new"));
    QVERIFY(!writer.add(underFile, "lost"));
    QVERIFY(!writer.addCopy(path("source.txt"), folder));
    QVERIFY(!writer.addCopy(path("missing.txt"), path("out/old.txt")));
    QVERIFY(!writer.addCopy(path("source.txt"), path("plain/b.txt")));
    writer.remove(folder);
    QCOMPARE(writer.failedCount(), 4);
    QVERIFY(!writer.commit());
    QCOMPARE(writer.failedCount(), 5);
    QCOMPARE(writer.firstFailed(), underFile);
    QCOMPARE(writer.failedPaths(),
        (QStringList {underFile, folder, path("out/old.txt"), path("plain/b.txt"), folder}));
    QCOMPARE(writer.donePaths(), QStringList {path("out/new.txt")});
    QCOMPARE(TestData::readFile(path("out/new.txt")), QByteArray("new"));
    QCOMPARE(TestData::readFile(path("out/old.txt")), QByteArray("old"));
    QCOMPARE(TestData::readFile(path("plain")), QByteArray("a file"));
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(leftovers(path("out")).isEmpty());
}

// Removing a link removes the link itself, also when what it names is gone.
void TestModel::batchWriterRemovesLinks()
{
    QVERIFY(TestData::writeFile(path("kept.txt"), "kept"));
    QVERIFY(QFile::link(path("kept.txt"), path("link.txt")));
    QVERIFY(QFile::link(path("gone.txt"), path("dangling.txt")));
    BatchWriter writer;
    writer.remove(path("link.txt"));
    writer.remove(path("dangling.txt"));
    QVERIFY(writer.commit());
    QVERIFY(!QFileInfo(path("link.txt")).isSymLink());
    QVERIFY(!QFileInfo(path("dangling.txt")).isSymLink());
    QCOMPARE(TestData::readFile(path("kept.txt")), QByteArray("kept"));
}

void TestModel::batchWriterFailedStepKeepsTarget_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("copy");
    QTest::newRow("sync fails") << "sync" << false;
    QTest::newRow("rename fails") << "rename" << false;
    QTest::newRow("copy fails") << "copy" << true;
    QTest::newRow("sync of a copy fails") << "sync" << true;
}

// One target whose bytes cannot be made durable, copied or put in place keeps its old
// content and is listed as failed; the others of the batch are replaced.
void TestModel::batchWriterFailedStepKeepsTarget()
{
    QFETCH(QString, step);
    QFETCH(bool, copy);
    QVERIFY(TestData::writeFile(path("source.txt"), "new"));
    for (const char *name : {"out/a.txt", "out/b.txt", "out/c.txt"})
        QVERIFY(TestData::writeFile(path(name), "old"));
    const FileOps::FaultScope scope = FileFaults::failing(FileFaults::stepNamed(step), "/b.txt");
    BatchWriter writer;
    for (const char *name : {"out/a.txt", "out/b.txt", "out/c.txt"}) {
        if (copy)
            writer.addCopy(path("source.txt"), path(name));
        else
            writer.add(path(name), "new");
    }
    QVERIFY(!writer.commit());
    QCOMPARE(writer.failedPaths(), QStringList {path("out/b.txt")});
    QCOMPARE(writer.donePaths(), (QStringList {path("out/a.txt"), path("out/c.txt")}));
    QCOMPARE(TestData::readFile(path("out/a.txt")), QByteArray("new"));
    QCOMPARE(TestData::readFile(path("out/b.txt")), QByteArray("old"));
    QCOMPARE(TestData::readFile(path("out/c.txt")), QByteArray("new"));
    QVERIFY(leftovers(path("out")).isEmpty());
}

void TestModel::batchWriterNewFilesInPlace_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("newFiles");
    QTest::addColumn<QByteArray>("old");
    const QStringList both {"new1.txt", "new2.txt"};
    QTest::newRow("committed") << "commit"
                               << "" << both << QByteArray("new");
    QTest::newRow("committed whole") << "whole"
                                     << "" << both << QByteArray("new");
    QTest::newRow("aborted") << "abort"
                             << "" << QStringList() << QByteArray("old");
    QTest::newRow("stopped after the first") << "stop"
                                             << "" << QStringList {"new1.txt"} << QByteArray("old");
    QTest::newRow("later rename fails") << "whole"
                                        << "rename:/old.txt" << QStringList() << QByteArray("old");
    QTest::newRow("sync fails") << "whole"
                                << "sync:/new2.txt" << QStringList() << QByteArray("old");
    QTest::newRow("create fails") << "whole"
                                  << "create:/new2.txt" << QStringList() << QByteArray("old");
    QTest::newRow("copy fails") << "whole"
                                << "copy:/new2.txt" << QStringList() << QByteArray("old");
}

// A target that does not exist is written under its own name at once, with no temporary;
// a file already there is still replaced only by the commit. Every ending that leaves the
// targets as they were also takes the new files away again, and nothing else is left.
void TestModel::batchWriterNewFilesInPlace()
{
    QFETCH(QString, ending);
    QFETCH(QString, fault);
    QFETCH(QStringList, newFiles);
    QFETCH(QByteArray, old);
    QVERIFY(TestData::writeFile(path("source.txt"), "copied"));
    QVERIFY(TestData::writeFile(path("out/old.txt"), "old"));
    const QStringList faultParts = fault.split(':');
    std::optional<FileOps::FaultScope> scope;
    if (!fault.isEmpty())
        scope.emplace([&faultParts](FileOps::Step step, const QString &forPath) {
            return step == FileFaults::stepNamed(faultParts[0]) && forPath.endsWith(faultParts[1]);
        });
    {
        BatchWriter writer(BatchWriter::Links::Replace, BatchWriter::NewFiles::InPlace);
        QVERIFY(writer.add(path("out/new1.txt"), "n1"));
        QCOMPARE(TestData::readFile(path("out/new1.txt")), QByteArray("n1"));
        QVERIFY(writer.add(path("out/old.txt"), "new"));
        QCOMPARE(TestData::readFile(path("out/old.txt")), QByteArray("old"));
        const bool copied = writer.addCopy(path("source.txt"), path("out/new2.txt"));
        QCOMPARE(copied, !fault.startsWith("create") && !fault.startsWith("copy"));
        // Only the replacement has a temporary file.
        QCOMPARE(leftovers(path("out")).size(), 1);
        if (ending == "commit")
            QVERIFY(writer.commit());
        else if (ending == "whole")
            QCOMPARE(writer.commitWhole(), fault.isEmpty());
        else if (ending == "stop")
            QVERIFY(!writer.commit([](int done, int) { return done < 1; }));
        else
            writer.abort();
    }
    QStringList expected = newFiles;
    expected.append("old.txt");
    expected.sort();
    QCOMPARE(QDir(path("out")).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    QCOMPARE(TestData::readFile(path("out/old.txt")), old);
    if (newFiles.contains("new2.txt"))
        QCOMPARE(TestData::readFile(path("out/new2.txt")), QByteArray("copied"));
}
