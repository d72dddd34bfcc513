#include "tst_model.h"

#include "model/atomicfile.h"
#include "model/changejournal.h"
#include "support/filefaults.h"
#include "support/testdata.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

namespace {

// How many names the file at path has; 0 when it cannot be looked at.
int nameCount(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_nlink) : 0;
}

} // namespace

void TestModel::journalKeepsWithoutCopying_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("symLink");
    QTest::addColumn<int>("names");
    QTest::newRow("linked") << "" << false << 2;
    QTest::newRow("link fails: copied") << "link" << false << 1;
    QTest::newRow("symbolic link: copied") << "" << true << 1;
}

// A file is kept by a second name where it can be, so its bytes stay whole while the writers
// put a new file in its place; otherwise by a copy, which survives even a rewrite in place.
void TestModel::journalKeepsWithoutCopying()
{
    QFETCH(QString, fault);
    QFETCH(bool, symLink);
    QFETCH(int, names);
    const QByteArray original("original \0 bytes\r\n", 18);
    const QString file = path("ann/a.xml");
    QVERIFY(TestData::writeFile(file, original));
    QString kept = file;
    if (symLink) {
        kept = path("ann/link.xml");
        QVERIFY(QFile::link(file, kept));
    }
    ChangeJournal journal(path("ann"), QStringLiteral(".undo"));
    QString error;
    QVERIFY(journal.begin(&error));
    {
        const FileOps::FaultScope scope = fault.isEmpty()
            ? FileOps::FaultScope([](FileOps::Step, const QString &) { return false; })
            : FileFaults::failing(FileFaults::stepNamed(fault));
        QVERIFY2(journal.keep({kept}, &error), qPrintable(error));
    }
    QCOMPARE(nameCount(file), names);
    if (names == 2) {
        QVERIFY(AtomicFile::write(kept, "replaced"));
    } else {
        // In place, as no writer of the program does: only a copy keeps the bytes then.
        QVERIFY(TestData::writeFile(kept, "rewritten"));
    }
    QCOMPARE(journal.revert(&error), 1);
    QCOMPARE(TestData::readFile(file), original);
    QCOMPARE(QFileInfo(kept).isSymLink(), symLink);
}

// A link whose bytes cannot be made durable is no record: keep() fails before anything
// changes and leaves no list behind.
void TestModel::journalLinkNotDurable()
{
    const QString file = path("ann/a.xml");
    QVERIFY(TestData::writeFile(file, "original"));
    ChangeJournal journal(path("ann"), QStringLiteral(".undo"));
    QString error;
    QVERIFY(journal.begin(&error));
    {
        const FileOps::FaultScope scope = FileFaults::failing(FileOps::Step::Sync, "a.xml");
        QVERIFY(!journal.keep({file}, &error));
    }
    QCOMPARE(error, QStringLiteral("Could not keep a copy of:\n") + file);
    QVERIFY(!journal.canRevert());
}

// Once a run's end is noted, the journal tells which of its files were written, made or
// deleted since, by any writer; before that, none.
void TestModel::journalTellsChangesSinceRun()
{
    const QString edited = path("ann/edited.xml");
    const QString made = path("ann/made.xml");
    const QString kept = path("ann/kept.xml");
    QVERIFY(TestData::writeFile(edited, "before"));
    QVERIFY(TestData::writeFile(kept, "before"));
    ChangeJournal journal(path("ann"), QStringLiteral(".undo"));
    QString error;
    QVERIFY(journal.begin(&error));
    QVERIFY2(journal.keep({edited, made, kept}, &error), qPrintable(error));
    QVERIFY(AtomicFile::write(edited, "by the run"));
    QVERIFY(AtomicFile::write(made, "by the run"));
    QVERIFY(AtomicFile::write(kept, "by the run"));
    QVERIFY(ChangeJournal(path("ann"), QStringLiteral(".undo")).changedSinceRun().isEmpty());
    QVERIFY2(journal.noteRunEnd(&error), qPrintable(error));
    ChangeJournal later(path("ann"), QStringLiteral(".undo"));
    QVERIFY(later.changedSinceRun().isEmpty());
    // The same size, written in place: only the time tells.
    QTest::qWait(20);
    QVERIFY(TestData::writeFile(edited, "by a user!"));
    QVERIFY(QFile::remove(made));
    QCOMPARE(later.changedSinceRun(), (QStringList {edited, made}));
    QVERIFY(later.records(kept));
    QVERIFY(!later.records(path("ann/other.xml")));
    QCOMPARE(later.revert(&error), 3);
    QCOMPARE(TestData::readFile(edited), QByteArray("before"));
}
