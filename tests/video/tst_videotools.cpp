/*
 * Checks pure text and number rules with data tables, and process and file behaviour with shell
 * scripts posing as ffmpeg in temporary folders. Qt Test fills a table from the slot ending in
 * _data just before it runs the slot of the same base name, once per row. The decoder tests send
 * several requests or a single one, then let the event loop run until the decoded signal arrives,
 * since the result comes back that way and not from the call. Their scripts take the place of a
 * slow or hung program, so the outcome depends on the decoder's own rules and limits. One test
 * also expects a working ffmpeg on the search path.
 */
#include "support/filefaults.h"
#include "support/testdata.h"
#include "video/framedecoder.h"
#include "video/videotools.h"
#include "videofixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using VideoFixtures::EnvironmentGuard;
using VideoFixtures::writeScript;

namespace {
// Upper bound on waiting for signals, not a fixed delay: the waits return as soon as the signal
// arrives, so a generous value costs time only when a test fails.
constexpr int kWaitMs = 20000;
} // namespace

// The widget-free rules of the frame viewer, locating and checking the outside programs, and
// the frame decoder's coalescing and time limit.
class TestVideoTools : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot by its name, once, before the first test. The other private slots
    // run as tests, except those ending in _data, which only supply rows.
    void initTestCase();
    void formatTime_data();
    void formatTime();
    void frameRate_data();
    void frameRate();
    void formatSeconds_data();
    void formatSeconds();
    void frameNumbering_data();
    void frameNumbering();
    void steppedFrame_data();
    void steppedFrame();
    void probeReply_data();
    void probeReply();
    void decodeArgumentsUseAbsolutePaths();
    void findToolPrefersProgramFolder();
    void toolPresenceCheck();
    void ffprobeBesideFfmpeg();
    void installCommand_data();
    void installCommand();
    void frameFileNames();
    void savedFrameFailedStepKeepsOldFile_data();
    void savedFrameFailedStepKeepsOldFile();
    void staleDecodeIsAbandoned();
    void stuckDecodeIsKilled();
};

void TestVideoTools::initTestCase()
{
    // Sends the standard settings and data locations to separate test folders, so a run can't read
    // or change the user's own files. It has to happen before code under test asks for such a
    // location.
    QStandardPaths::setTestModeEnabled(true);
}

void TestVideoTools::formatTime_data()
{
    // The column type must match the streamed value exactly, or Qt Test aborts the row. That is
    // why the whole numbers in these tables carry LL, which makes them qint64; string literals are
    // accepted for QString columns.
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0LL << "00:00.000";
    QTest::newRow("one frame") << 40LL << "00:00.040";
    QTest::newRow("minutes") << 83456LL << "01:23.456";
    // The hour field appears only from 3600000 ms on. One millisecond less still prints as minutes
    // and seconds, and the hour is not padded: 3723004 ms is 1 h, 2 min, 3 s and 4 ms, so
    // "1:02:03.004".
    QTest::newRow("just under an hour") << 3599999LL << "59:59.999";
    QTest::newRow("one hour") << 3600000LL << "1:00:00.000";
    QTest::newRow("hour format") << 3723004LL << "1:02:03.004";
    QTest::newRow("many hours") << 36000000LL << "10:00:00.000";
}

void TestVideoTools::formatTime()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(VideoTools::formatTime(ms), text);
}

// Frame times are rounded, not truncated: the fourth frame at 30 fps starts at 0.1 s.
void TestVideoTools::formatSeconds_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("a tenth") << 0.1 << "00:00.100";
    QTest::newRow("fourth frame at 30 fps") << 3.0 / 30.0 << "00:00.100";
    QTest::newRow("frame 1 at NTSC") << 1001.0 / 30000.0 << "00:00.033";
    QTest::newRow("frame 2 at 60 fps") << 2.0 / 60.0 << "00:00.033";
    // Truncating 99.9996 ms would print 00:00.099.
    QTest::newRow("rounds up") << 0.0999996 << "00:00.100";
    // Rounding has to come before the split into minutes and seconds: 59999.6 ms becomes 60000 ms
    // and carries over to 01:00.000. Rounding the seconds on their own could print 00:60.000.
    QTest::newRow("into the next minute") << 59.9996 << "01:00.000";
    QTest::newRow("negative is zero") << -0.5 << "00:00.000";
}

void TestVideoTools::formatSeconds()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(VideoTools::formatSeconds(seconds), text);
}

void TestVideoTools::frameRate_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<double>("fps");
    QTest::newRow("25") << "25/1" << 25.0;
    QTest::newRow("NTSC") << "30000/1001" << 30000.0 / 1001.0;
    QTest::newRow("60") << "60/1" << 60.0;
    // The upper limit for a believable rate lies somewhere from 240 up to, but not including,
    // 1000. Beyond it, and for text that gives no usable positive fraction, the parser falls back
    // to 30 fps, so later divisions by the rate stay defined.
    QTest::newRow("240 is kept") << "240/1" << 240.0;
    QTest::newRow("zero over zero") << "0/0" << 30.0;
    QTest::newRow("1000 over 1") << "1000/1" << 30.0;
    QTest::newRow("negative") << "-25/1" << 30.0;
    QTest::newRow("no slash") << "25" << 30.0;
    QTest::newRow("empty") << "" << 30.0;
    QTest::newRow("garbage") << "a/b" << 30.0;
}

void TestVideoTools::frameRate()
{
    QFETCH(QString, rate);
    QFETCH(double, fps);
    // QCOMPARE compares doubles with a small relative tolerance, so 30000/1001 need not match to
    // the last bit.
    QCOMPARE(VideoTools::parseFrameRate(rate), fps);
}

void TestVideoTools::frameNumbering_data()
{
    QTest::addColumn<qint64>("index");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<double>("fps");
    QTest::addColumn<qint64>("durationMs");
    QTest::addColumn<QString>("info");
    // The index counts from zero but is shown from one, while the time is that of the frame's
    // start. Index 0 therefore reads "Frame: 1" at 00:00.000.
    QTest::newRow("start") << 0LL << 250LL << 25.0 << 10000LL
                           << "Frame: 1 / 250    Time: 00:00.000 / 00:10.000";
    QTest::newRow("second frame") << 1LL << 250LL << 25.0 << 10000LL
                                  << "Frame: 2 / 250    Time: 00:00.040 / 00:10.000";
    // The last frame starts one frame before the end: 359 / 30 = 11.967 s in a clip of 12 s.
    QTest::newRow("last of 360 at 30 fps")
        << 359LL << 360LL << 30.0 << 12000LL << "Frame: 360 / 360    Time: 00:11.967 / 00:12.000";
    QTest::newRow("a tenth at 30 fps")
        << 3LL << 360LL << 30.0 << 12000LL << "Frame: 4 / 360    Time: 00:00.100 / 00:12.000";
    // The time comes from the exact fraction: 1000 * 1001 / 30000 = 33.367 s. Taking the rate as a
    // plain 30 would give 33.333 s, and the gap would grow with the index.
    QTest::newRow("NTSC, no drift") << 1000LL << 2000LL << 30000.0 / 1001.0 << 66733LL
                                    << "Frame: 1001 / 2000    Time: 00:33.367 / 01:06.733";
    // A count of 0 means unknown, so a dash stands in for the total instead of a zero. The unknown
    // length is still printed as a time.
    QTest::newRow("no count") << 2LL << 0LL << 30.0 << 0LL
                              << "Frame: 3 / \u2014    Time: 00:00.067 / 00:00.000";
}

void TestVideoTools::frameNumbering()
{
    QFETCH(qint64, index);
    QFETCH(qint64, count);
    QFETCH(double, fps);
    QFETCH(qint64, durationMs);
    QFETCH(QString, info);
    QCOMPARE(VideoTools::infoText(index, count, fps, durationMs), info);
}

void TestVideoTools::steppedFrame_data()
{
    QTest::addColumn<qint64>("index");
    QTest::addColumn<qint64>("delta");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("forward") << 0LL << 1LL << 250LL << 1LL;
    // The highest index is count - 1: 248 + 25 = 273 is cut to 249. A count of 0 lifts this cap,
    // as a row below shows, because the end isn't known.
    QTest::newRow("end cap") << 248LL << 25LL << 250LL << 249LL;
    QTest::newRow("at the cap") << 249LL << 1LL << 250LL << 249LL;
    QTest::newRow("no count, no cap") << 249LL << 1LL << 0LL << 250LL;
    QTest::newRow("backward") << 26LL << -25LL << 250LL << 1LL;
    // 1 - 25 = -24 is raised to 0, so a backward step can't yield a negative index.
    QTest::newRow("backward floor") << 1LL << -25LL << 250LL << 0LL;
}

void TestVideoTools::steppedFrame()
{
    QFETCH(qint64, index);
    QFETCH(qint64, delta);
    QFETCH(qint64, count);
    QFETCH(qint64, expected);
    QCOMPARE(VideoTools::steppedFrame(index, delta, count), expected);
}

void TestVideoTools::probeReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("durationMs");
    QTest::addColumn<qint64>("frameCount");
    QTest::addColumn<QString>("error");
    const QString noStream = QStringLiteral("No video stream found in file.");
    // The length is cut to whole milliseconds here, unlike displayed times: 10.0009 s is 10000 ms,
    // where rounding would give 10001.
    QTest::newRow("stream length")
        << QByteArray(R"({"streams":[{"r_frame_rate":"25/1","duration":"10.0009"}]})") << true
        << 10000LL << 0LL << QString();
    // The declared nb_frames takes precedence over the packet count when both are present, so the
    // result is 360 and not 361. The next row shows the packet count filling in when nb_frames is
    // no number.
    QTest::newRow("declared count") << QByteArray(
        R"({"streams":[{"duration":"12.0","nb_frames":"360","nb_read_packets":"361"}]})")
                                    << true << 12000LL << 360LL << QString();
    QTest::newRow("counted packets")
        << QByteArray(R"({"streams":[{"nb_frames":"N/A","nb_read_packets":"50"}]})") << true << 0LL
        << 50LL << QString();
    // Guards the conversion of decimal text. Multiplying a binary fraction by 1000 can land just
    // below 2002, and cutting that off would lose a millisecond.
    QTest::newRow("exact decimal") << QByteArray(R"({"streams":[{"duration":"2.002000"}]})") << true
                                   << 2002LL << 0LL << QString();
    QTest::newRow("container length only")
        << QByteArray(R"({"streams":[{"r_frame_rate":"25/1"}],"format":{"duration":"2.5"}})")
        << true << 2500LL << 0LL << QString();
    QTest::newRow("stream wins over container")
        << QByteArray(R"({"streams":[{"duration":"1.0"}],"format":{"duration":"2.5"}})") << true
        << 1000LL << 0LL << QString();
    // A stream without a length is still a success. Callers have to read a duration of 0 as
    // unknown and can't take it for a failure; ok depends on a stream being there.
    QTest::newRow("no length anywhere")
        << QByteArray(R"({"streams":[{"r_frame_rate":"25/1","duration":"N/A"}]})") << true << 0LL
        << 0LL << QString();
    // An empty stream list, text that isn't JSON and an empty reply share one error message, with
    // both numbers left at 0.
    QTest::newRow("no streams") << QByteArray(R"({"streams":[]})") << false << 0LL << 0LL
                                << noStream;
    QTest::newRow("not json") << QByteArray("garbage") << false << 0LL << 0LL << noStream;
    QTest::newRow("empty") << QByteArray() << false << 0LL << 0LL << noStream;
}

void TestVideoTools::probeReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(qint64, durationMs);
    QFETCH(qint64, frameCount);
    QFETCH(QString, error);
    const VideoTools::VideoInfo info = VideoTools::parseProbeReply(reply);
    QCOMPARE(info.ok, ok);
    QCOMPARE(info.durationMs, durationMs);
    QCOMPARE(info.frameCount, frameCount);
    QCOMPARE(info.error, error);
}

void TestVideoTools::decodeArgumentsUseAbsolutePaths()
{
    QTemporaryDir dir;
    // The working directory belongs to the whole process, so the guard is in place before this
    // test changes it.
    EnvironmentGuard guard;
    QVERIFY(QDir::setCurrent(dir.path()));
    // The temporary folder may be reached through a symbolic link, while the system reports the
    // working directory with links resolved. The canonical form makes the two comparable.
    const QString base = QDir(dir.path()).canonicalPath();
    // Both names are awkward on purpose. ffmpeg could take a leading dash for an option and the
    // text before a colon for a protocol; an absolute path starts with a slash and avoids both
    // readings.
    const QStringList args = VideoTools::decodeArguments(
        QStringLiteral("-x.mp4"), 741, 60.0, QStringLiteral("ab:out.png"));
    // The order matters to ffmpeg: -ss ahead of -i seeks in the input, and the output path comes
    // last. The seek time is (741 - 0.5) / 60 = 12.341667 s.
    const QStringList expected {QStringLiteral("-y"), QStringLiteral("-ss"),
        QStringLiteral("12.341667"), QStringLiteral("-i"), base + QStringLiteral("/-x.mp4"),
        QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-q:v"),
        QStringLiteral("2"), base + QStringLiteral("/ab:out.png")};
    QCOMPARE(args, expected);
    // Half a frame before the frame's time: frame 3 at 30 fps starts at 0.1 s.
    QCOMPARE(VideoTools::frameSeekArgument(0, 30.0), QStringLiteral("0.000000"));
    // (3 - 0.5) / 30 = 0.083333. Aiming between two frames keeps rounding to six decimals from
    // slipping past the wanted frame and yielding the next one. For frame 0 the result would be
    // negative and is held at zero.
    QCOMPARE(VideoTools::frameSeekArgument(3, 30.0), QStringLiteral("0.083333"));
    QCOMPARE(VideoTools::frameSeekArgument(93075, 25.0), QStringLiteral("3722.980000"));
    QCOMPARE(VideoTools::countArguments(QStringLiteral("ab:c.mp4")).last(),
        base + QStringLiteral("/ab:c.mp4"));
    QCOMPARE(VideoTools::probeArguments(QStringLiteral("ab:c.mp4")).last(),
        base + QStringLiteral("/ab:c.mp4"));
}

void TestVideoTools::findToolPrefersProgramFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The real ffmpeg is on the search path; a folder without one leaves the name to it.
    QCOMPARE(findToolExecutableIn(dir.path(), QStringLiteral("ffmpeg")), QStringLiteral("ffmpeg"));
    const QString plain = dir.filePath(QStringLiteral("ffmpeg"));
    QVERIFY(writeScript(plain, "exit 0"));
    QCOMPARE(findToolExecutableIn(dir.path(), QStringLiteral("ffmpeg")), plain);
    // The plain file stays in the folder, so this step proves that the .exe name wins when both
    // exist.
    const QString exe = dir.filePath(QStringLiteral("ffmpeg.exe"));
    QVERIFY(writeScript(exe, "exit 0"));
    QCOMPARE(findToolExecutableIn(dir.path(), QStringLiteral("ffmpeg")), exe);
    // The program's own folder holds no ffmpeg in the test build.
    QCOMPARE(findToolExecutable(QStringLiteral("ffmpeg")), QStringLiteral("ffmpeg"));
}

void TestVideoTools::toolPresenceCheck()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("good"));
    const QString failing = dir.filePath(QStringLiteral("failing"));
    const QString stuck = dir.filePath(QStringLiteral("stuck"));
    // Succeeds only if its first argument is -version, so this also checks how the tool is called
    // and not merely that it starts.
    QVERIFY(writeScript(good, "[ \"$1\" = -version ] && exit 0; exit 3"));
    QVERIFY(writeScript(failing, "exit 1"));
    // The stuck tool would run for minutes; giving up is seen from far, even on a busy machine.
    QVERIFY(writeScript(stuck, "exec sleep 120"));
    QVERIFY(VideoTools::isToolRunnable(good));
    QVERIFY(!VideoTools::isToolRunnable(failing));
    QVERIFY(!VideoTools::isToolRunnable(dir.filePath(QStringLiteral("absent"))));
    QElapsedTimer timer;
    timer.start();
    // The limit is 300 ms and the script sleeps for 120 s. The 60 s bound below tells the two
    // apart with room for slow scheduling.
    QVERIFY(!VideoTools::isToolRunnable(stuck, 300));
    QVERIFY2(timer.elapsed() < 60000, "waited for the stuck tool instead of its time limit");
    QVERIFY(VideoTools::isToolRunnable(QStringLiteral("ffmpeg")));
}

void TestVideoTools::ffprobeBesideFfmpeg()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tool = dir.filePath(QStringLiteral("ffmpeg"));
    QVERIFY(writeScript(tool, "exit 0"));
    // With no ffprobe next to the given ffmpeg, the bare name is returned and the search path
    // decides.
    QCOMPARE(VideoTools::ffprobePathFor(tool), QStringLiteral("ffprobe"));
    QVERIFY(writeScript(dir.filePath(QStringLiteral("ffprobe")), "exit 0"));
    QCOMPARE(VideoTools::ffprobePathFor(tool), dir.filePath(QStringLiteral("ffprobe")));
    // The .exe ending carries over from the ffmpeg path. No ffmpeg.exe is created here, so the
    // answer rests on the sibling alone.
    QVERIFY(writeScript(dir.filePath(QStringLiteral("ffprobe.exe")), "exit 0"));
    QCOMPARE(VideoTools::ffprobePathFor(dir.filePath(QStringLiteral("ffmpeg.exe"))),
        dir.filePath(QStringLiteral("ffprobe.exe")));
    EnvironmentGuard guard;
    QTemporaryDir cwd;
    QVERIFY(QDir::setCurrent(cwd.path()));
    // A bare ffmpeg names no folder, so ffprobe stays bare too instead of turning into a path in
    // the working directory.
    QCOMPARE(VideoTools::ffprobePathFor(QStringLiteral("ffmpeg")), QStringLiteral("ffprobe"));
}

void TestVideoTools::installCommand_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("idLike");
    QTest::addColumn<QString>("command");
    QTest::newRow("debian") << "debian"
                            << ""
                            << "sudo apt install ffmpeg";
    QTest::newRow("ubuntu") << "ubuntu"
                            << "debian"
                            << "sudo apt install ffmpeg";
    // idLike can list several related systems separated by spaces, and the command is found
    // through these when the id alone doesn't settle it.
    QTest::newRow("mint") << "linuxmint"
                          << "ubuntu debian"
                          << "sudo apt install ffmpeg";
    QTest::newRow("fedora") << "fedora"
                            << ""
                            << "sudo dnf install ffmpeg";
    QTest::newRow("arch") << "arch"
                          << ""
                          << "sudo pacman -S ffmpeg";
    QTest::newRow("macos") << "macos"
                           << ""
                           << "brew install ffmpeg";
    QTest::newRow("windows") << "windows"
                             << ""
                             << "winget install Gyan.FFmpeg";
}

void TestVideoTools::installCommand()
{
    QFETCH(QString, id);
    QFETCH(QString, idLike);
    QFETCH(QString, command);
    QCOMPARE(VideoTools::ffmpegInstallCommand(id, idLike), command);
}

void TestVideoTools::frameFileNames()
{
    // Only the last suffix is dropped, so "run.2" survives. The index is padded to six digits, and
    // the next case shows a seven-digit one kept whole.
    QCOMPARE(VideoTools::frameFileName(QStringLiteral("/videos/run.2.mp4"), 123),
        QStringLiteral("run.2_f000123.png"));
    QCOMPARE(VideoTools::frameFileName(QStringLiteral("clip.webm"), 1234567),
        QStringLiteral("clip_f1234567.png"));
    QTemporaryDir dir;
    const QString video = QStringLiteral("/videos/clip.mp4");
    const QString first = dir.filePath(QStringLiteral("clip_f000007.png"));
    QCOMPARE(VideoTools::uniqueFramePath(dir.path(), video, 7), first);
    QVERIFY(TestData::writeFile(first, "taken"));
    // The first free name has no counter, so the counter starts at 2.
    QCOMPARE(VideoTools::uniqueFramePath(dir.path(), video, 7),
        dir.filePath(QStringLiteral("clip_f000007_2.png")));
    // A dangling link is taken too: writing through it would create a file elsewhere.
    QVERIFY(QFile::link(
        dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("clip_f000007_2.png"))));
    // Following the link would report that nothing exists there, so the check has to look at the
    // link itself to move on to _3.
    QCOMPARE(VideoTools::uniqueFramePath(dir.path(), video, 7),
        dir.filePath(QStringLiteral("clip_f000007_3.png")));
}

void TestVideoTools::staleDecodeIsAbandoned()
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("frame.png"));
    QVERIFY(TestData::writeImage(picture, 4, 4));
    // The first decode never ends by itself: only giving it up lets the next one start. The
    // ones after it finish at once.
    const QString slow = dir.filePath(QStringLiteral("ffmpeg"));
    const QString started = dir.filePath(QStringLiteral("started"));
    // The marker file tells the first run from later ones. exec replaces the shell with sleep, so
    // killing the process leaves no child behind. The empty loop leaves the final argument, the
    // output path, in "last", and the picture is copied there as the decoded frame.
    QVERIFY(writeScript(slow,
        "if [ ! -e '" + started.toUtf8() + "' ]; then : > '" + started.toUtf8()
            + "'; exec sleep 120; fi\nfor last; do :; done\ncp '" + picture.toUtf8()
            + "' \"$last\""));
    FrameDecoder decoder(
        slow, dir.filePath(QStringLiteral("clip.mp4")), dir.filePath(QStringLiteral("out.png")));
    QSignalSpy decodes(&decoder, &FrameDecoder::decoded);
    QElapsedTimer timer;
    qint64 gaveUpAfterMs = -1;
    connect(&decoder, &FrameDecoder::decoded, this, [&] {
        // Records only the first signal, which is the abandoned decode; the second would overwrite
        // the time being measured.
        if (gaveUpAfterMs < 0)
            gaveUpAfterMs = timer.elapsed();
    });
    timer.start();
    decoder.request(0);
    decoder.request(40);
    decoder.request(80);
    // Two signals for three requests: pending positions are merged, and only the newest one is
    // decoded.
    QTRY_COMPARE_WITH_TIMEOUT(decodes.size(), 2, kWaitMs);
    // The decode of 0 is given up once requests stop; 40 was overtaken before it started.
    QCOMPARE(decodes.at(0), (QList<QVariant> {0LL, false}));
    QCOMPARE(decodes.at(1), (QList<QVariant> {80LL, true}));
    // Given up when the requests settled, a moment after the last one, and not when the time
    // limit of a decode ran out (a coarse timer, which may fire up to 5% early).
    QVERIFY2(gaveUpAfterMs < VideoTools::kDecodeTimeoutMs * 3 / 4,
        qPrintable(QStringLiteral("the latest position waited %1 ms behind a stale decode")
                       .arg(gaveUpAfterMs)));
    QVERIFY(!decoder.isBusy());
}

void TestVideoTools::stuckDecodeIsKilled()
{
    QTemporaryDir dir;
    const QString stuck = dir.filePath(QStringLiteral("ffmpeg"));
    // The sleep must outlast the decoder's limit, or the script would end by itself and the kill
    // would go untested.
    QVERIFY(writeScript(stuck, "exec sleep 60"));
    FrameDecoder decoder(
        stuck, dir.filePath(QStringLiteral("clip.mp4")), dir.filePath(QStringLiteral("out.png")));
    QSignalSpy decodes(&decoder, &FrameDecoder::decoded);
    decoder.request(0);
    // The time limit has to run out first, so the allowance is added on top of it.
    QVERIFY(decodes.wait(VideoTools::kDecodeTimeoutMs + kWaitMs));
    QCOMPARE(decodes.first(), (QList<QVariant> {0LL, false}));
    QVERIFY(!decoder.isBusy());
}

void TestVideoTools::savedFrameFailedStepKeepsOldFile_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("sync fails") << "sync";
    QTest::newRow("rename fails") << "rename";
}

// A saved frame goes through the program's one durable write path: a failed sync or rename
// reports the failure and leaves a file already at the name whole, with nothing beside it.
void TestVideoTools::savedFrameFailedStepKeepsOldFile()
{
    QFETCH(QString, step);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frame.png"));
    // Plain text rather than a picture, so even a partial overwrite shows in the comparison below.
    QVERIFY(TestData::writeFile(path, "earlier frame"));
    QImage frame(32, 24, QImage::Format_RGB32);
    frame.fill(Qt::green);
    {
        // The fault lasts as long as this named object, which is why the block exists: the same
        // save after the closing brace must succeed.
        const FileOps::FaultScope scope
            = FileFaults::failing(FileFaults::stepNamed(step), QStringLiteral("/frame.png"));
        QVERIFY(!VideoTools::saveFrame(frame, path));
    }
    QCOMPARE(TestData::readFile(path), QByteArray("earlier frame"));
    // Hidden files are listed too, so a leftover temporary file with a leading dot is also caught.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList {QStringLiteral("frame.png")});
    QVERIFY(VideoTools::saveFrame(frame, path));
    // PNG is lossless, so the pixel must match exactly; this proves that the new frame replaced
    // the old content.
    QCOMPARE(QImage(path).pixel(3, 3), QColor(Qt::green).rgb());
}

// Supplies main() with an application object, whose event loop the decoder tests need. The moc
// output is included below because the Q_OBJECT class is declared in a source file rather than a
// header.
QTEST_MAIN(TestVideoTools)
#include "tst_videotools.moc"
