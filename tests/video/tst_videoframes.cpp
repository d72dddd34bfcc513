/*
 * Checks frame extraction from video, from the viewer dialog up to the main window command,
 * against short clips that ffmpeg generates once in initTestCase. A viewer starts a probe when it
 * is built and decodes frames in separate ffmpeg runs, so its position changes at once while the
 * picture follows later. The tests therefore compare position and labels directly, but wait on the
 * probed and frameDecoded signals or poll shownFrame before they look at an image. Where a real
 * clip cannot give the wanted probe result, a scripted ffprobe is placed next to a link to the
 * real ffmpeg. Modal dialogs are answered by expectations registered with DialogDriver before the
 * call that opens them.
 */
#include "mainwindow/mainwindow.h"
#include "model/vocxml.h"
#include "support/dialogdriver.h"
#include "support/testdata.h"
#include "videofixtures.h"
#include "video/videoframedialog.h"
#include "video/videopickerdialog.h"
#include "video/videotools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using VideoFixtures::EnvironmentGuard;
using VideoFixtures::writeScript;

namespace {

// An upper limit rather than a delay: the waits return as soon as their condition holds, so a
// generous value only costs time when something fails.
constexpr int kWaitMs = 20000;

// Runs the real ffmpeg to make a small test-pattern video.
bool makeVideo(const QString &path, const QString &rate, int seconds, const QStringList &codec)
{
    QProcess ffmpeg;
    // Gives ffmpeg an empty standard input, so it cannot sit waiting for keys or read from the
    // terminal that runs the tests.
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    QStringList args {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("testsrc=size=160x120:rate=%1:duration=%2").arg(rate).arg(seconds)};
    // ffmpeg applies options to the next file named after them, so the codec options must come
    // after the input and before the output path.
    args += codec;
    args.append(path);
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // waitForFinished is also false when the program did not start, so a missing ffmpeg, a run
    // over 60 seconds, an error exit and an absent file all give false.
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0 && QFileInfo::exists(path);
}

// Waits for a dialog's start-up probe and returns its result.
bool waitForProbe(VideoFrameDialog &dialog)
{
    // The spy records only signals sent after it is made. Call this right after building the
    // dialog, before anything that lets the event loop run, or the result may already have gone
    // by.
    QSignalSpy spy(&dialog, &VideoFrameDialog::probed);
    // The signal's first argument tells whether the probe succeeded, so false means either a
    // failed probe or no signal within the limit.
    return spy.wait(kWaitMs) && spy.first().first().toBool();
}

// Waits until spy (on frameDecoded) has seen the decode of frame.
bool waitForDecodeOf(QSignalSpy &spy, qint64 frame)
{
    // Searches the whole record and not just the newest signal, so a decode that ended before the
    // call still counts. The spy must therefore exist before the step that requests the frame, and
    // an earlier decode of the same frame also satisfies it.
    const auto seen = [&spy, frame] {
        for (const QList<QVariant> &args : spy) {
            if (args.first().toLongLong() == frame)
                return true;
        }
        return false;
    };
    // The limit starts afresh with each signal, so the wait fails only after kWaitMs without a
    // further decode.
    while (!seen()) {
        if (!spy.wait(kWaitMs))
            return false;
    }
    return true;
}

// Gives null when no label has that object name. The callers use the result unchecked, so renaming
// a widget in the dialog crashes the test instead of failing a comparison.
QLabel *label(VideoFrameDialog &d, const char *name)
{
    return d.findChild<QLabel *>(QLatin1String(name));
}

QPushButton *button(QWidget &d, const char *name)
{
    return d.findChild<QPushButton *>(QLatin1String(name));
}

// QDir sorts by name unless told otherwise, and the tests rely on that when they take the first
// and last entries.
QStringList pngFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files);
}

} // namespace

class TestVideoFrames : public QObject
{
    Q_OBJECT

private:
    // Holds the generated clips for the whole run and is deleted with the test object. The tests
    // share these clips, so one that needs another name or content works on a copy.
    QTemporaryDir fixtures;
    QString video25;
    QString video2997;
    QString webm;
    QString video30;
    QString video60;
    // Full path of the real program, looked up once, so the viewers keep working in a test that
    // later changes PATH.
    QString ffmpeg;

    QString fakeToolFolder(QTemporaryDir &dir, const QByteArray &probeReply);

private slots:
    void initTestCase();

    void viewerLayout();
    void steps25fps();
    void endCapAndBackwardFloor();
    void pastLastFrameShowsLastFrame();
    void sliderReleaseSeeks();
    void everyStepIsANewFrame();
    void realClips_data();
    void realClips();
    void fakeProbeReplies_data();
    void fakeProbeReplies();
    void probeFailures_data();
    void probeFailures();
    void hostileFileNames_data();
    void hostileFileNames();
    void heldKeyCoalescesDecodes();
    void savesFrames();
    void saveWithoutDatasetRefuses();
    void previewIsPrivateAndRemoved();

    void pickerRequiresFile();
    void commandWithoutFfmpeg();
    void commandSavesAndRebuildsList();
    void commandWithoutDataset();
    void commandKeepsUnsavedImport();
};

void TestVideoFrames::initTestCase()
{
    // Must come before a window is created, so that settings and data locations point to Qt's test
    // folders and not to those of the user.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(fixtures.isValid());
    ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    QVERIFY2(!ffmpeg.isEmpty(), "ffmpeg must be installed (scripts/setup)");
    // The testsrc pattern is generated as RGB; this asks for the common 4:2:0 layout in the MP4
    // clips.
    const QStringList h264 {QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    video25 = fixtures.filePath(QStringLiteral("clip25.mp4"));
    video2997 = fixtures.filePath(QStringLiteral("clip2997.mp4"));
    webm = fixtures.filePath(QStringLiteral("clip.webm"));
    // 25 frames a second for 10 seconds give 250 frames of 40 ms each, the figures that most
    // stepping tests count with.
    QVERIFY(makeVideo(video25, QStringLiteral("25"), 10, h264));
    // 60 frames at 30000/1001 a second last 60 * 1001 / 30000 = 2.002 seconds, which is why the
    // tests expect 2002 ms and not 2000.
    QVERIFY(makeVideo(video2997, QStringLiteral("30000/1001"), 2, h264));
    video30 = fixtures.filePath(QStringLiteral("clip30.mp4"));
    video60 = fixtures.filePath(QStringLiteral("clip60.mp4"));
    QVERIFY(makeVideo(video30, QStringLiteral("30"), 12, h264));
    QVERIFY(makeVideo(video60, QStringLiteral("60"), 1, h264));
    QVERIFY(makeVideo(
        webm, QStringLiteral("25"), 2, {QStringLiteral("-c:v"), QStringLiteral("libvpx")}));
}

// A folder holding the real ffmpeg (linked) and a stand-in ffprobe that prints probeReply.
QString TestVideoFrames::fakeToolFolder(QTemporaryDir &dir, const QByteArray &probeReply)
{
    // The viewer takes the ffprobe that lies in the same folder as the ffmpeg it is given, so
    // linking the real ffmpeg here replaces the probe while decoding stays real.
    const QString tool = dir.filePath(QStringLiteral("ffmpeg"));
    if (!QFile::link(ffmpeg, tool))
        return {};
    // Keeping the reply in a file of its own avoids quoting JSON inside the shell script.
    TestData::writeFile(dir.filePath(QStringLiteral("reply.json")), probeReply);
    // The script finds the reply through its own path, so it works whatever the current folder is.
    // An empty return value tells the caller that the set-up failed.
    if (!writeScript(
            dir.filePath(QStringLiteral("ffprobe")), "cat \"$(dirname \"$0\")/reply.json\""))
        return {};
    return tool;
}

void TestVideoFrames::viewerLayout()
{
    VideoFrameDialog d(video25, ffmpeg, QString());
    QCOMPARE(d.windowTitle(), QStringLiteral("Extract Video Frames  -  clip25.mp4"));
    QCOMPARE(d.size(), QSize(900, 620));
    QCOMPARE(d.minimumSize(), QSize(700, 500));
    QVERIFY(d.isModal());
    QCOMPARE(d.focusPolicy(), Qt::StrongFocus);
    // These checks come before the event loop has run, so they see the dialog as built, with no
    // probe result delivered yet.
    QCOMPARE(label(d, "statusLabel")->text(), QStringLiteral("Reading video info..."));
    QCOMPARE(label(d, "frameLabel")->text(), QStringLiteral("Loading first frame..."));
    QCOMPARE(
        label(d, "infoLabel")->text(), QStringLiteral("Frame: \u2014 / \u2014    Time: \u2014"));
    auto *slider = d.findChild<QSlider *>(QStringLiteral("positionSlider"));
    QCOMPARE(slider->maximum(), 10000);
    QVERIFY(!slider->isEnabled());
    QCOMPARE(slider->toolTip(), QStringLiteral("Drag to jump to any position"));
    QCOMPARE(slider->focusPolicy(), Qt::NoFocus);
    const auto buttons = d.findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 4);
    for (QPushButton *b : buttons) {
        // Buttons that took focus or acted as default would catch arrow keys and Enter, which are
        // meant for the dialog itself.
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        QVERIFY(!b->isDefault() && !b->autoDefault());
        // Until the probe succeeds there is nothing to step through or save, so Close is the one
        // button enabled.
        QCOMPARE(b->isEnabled(), b->text() == QLatin1String("Close"));
    }
    QVERIFY(button(d, "addToDatasetButton")->styleSheet().contains("#2a7a2a"));
    QVERIFY(button(d, "previousFrameButton")->styleSheet().contains("padding:12px 4px"));
    QCOMPARE(button(d, "nextFrameButton")->width(), 44);
    QVERIFY(waitForProbe(d));
    QCOMPARE(label(d, "statusLabel")->text(),
        QStringLiteral(
            "Duration: 00:10.000  |  \u2190 \u2192 = one frame  |  Shift+\u2190\u2192 = 1 second"));
    QVERIFY(slider->isEnabled());
    QVERIFY(button(d, "addToDatasetButton")->isEnabled());
    // Escape closes the viewer as accepted, not as rejected, which is the usual result of that key
    // in a QDialog.
    QTest::keyClick(&d, Qt::Key_Escape);
    QCOMPARE(d.result(), int(QDialog::Accepted));
}

void TestVideoFrames::steps25fps()
{
    VideoFrameDialog d(video25, ffmpeg, QString());
    QVERIFY(waitForProbe(d));
    QCOMPARE(d.frameRate(), 25.0);
    // 10 seconds at 25 frames a second. Indexes run from 0 to 249, while the label counts from 1
    // to 250.
    QCOMPARE(d.frameTotal(), 250LL);
    QCOMPARE(d.lengthMs(), 10000LL);
    QCOMPARE(label(d, "infoLabel")->text(),
        QStringLiteral("Frame: 1 / 250    Time: 00:00.000 / 00:10.000"));
    QVERIFY(!button(d, "previousFrameButton")->isEnabled());
    QVERIFY(button(d, "nextFrameButton")->isEnabled());
    // shownFrame changes only when a picture has been decoded, so it has to be polled, unlike the
    // position and label checked above.
    QTRY_COMPARE_WITH_TIMEOUT(d.shownFrame(), 0LL, kWaitMs);
    QCOMPARE(d.frame().size(), QSize(160, 120));
    QVERIFY(!label(d, "frameLabel")->pixmap().isNull());

    QTest::keyClick(&d, Qt::Key_Right);
    // The position moves as soon as the key is handled: frame 1 starts at 1 * 1000 / 25 = 40 ms.
    QCOMPARE(d.positionMs(), 40LL);
    QCOMPARE(label(d, "infoLabel")->text(),
        QStringLiteral("Frame: 2 / 250    Time: 00:00.040 / 00:10.000"));
    QVERIFY(button(d, "previousFrameButton")->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(d.shownFrame(), 1LL, kWaitMs);

    QTest::keyClick(&d, Qt::Key_Right, Qt::ShiftModifier);
    // Shift moves by one second's worth of frames, here 25: index 1 becomes 26, shown as 27, at 26
    // * 40 = 1040 ms.
    QCOMPARE(d.positionMs(), 1040LL);
    QCOMPARE(label(d, "infoLabel")->text(),
        QStringLiteral("Frame: 27 / 250    Time: 00:01.040 / 00:10.000"));
    QTRY_COMPARE_WITH_TIMEOUT(d.shownFrame(), 26LL, kWaitMs);
    const QImage at1040 = d.frame();

    // The same two steps backwards, in reverse order: 26 - 25 = 1, then 0.
    QTest::keyClick(&d, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(d.positionMs(), 40LL);
    QTest::keyClick(&d, Qt::Key_Left);
    QCOMPARE(d.positionMs(), 0LL);
    QTRY_COMPARE_WITH_TIMEOUT(d.shownFrame(), 0LL, kWaitMs);
    // The test pattern carries a running counter, so frames a second apart differ.
    QVERIFY(d.frame() != at1040);
    // The buttons must move by the same single frame as the plain arrow keys.
    button(d, "nextFrameButton")->click();
    QCOMPARE(d.positionMs(), 40LL);
    button(d, "previousFrameButton")->click();
    QCOMPARE(d.positionMs(), 0LL);
}

void TestVideoFrames::endCapAndBackwardFloor()
{
    VideoFrameDialog d(video25, ffmpeg, QString());
    // Made before the probe so that no decode is missed, including one that ends while a later
    // line waits.
    QSignalSpy decodes(&d, &VideoFrameDialog::frameDecoded);
    QVERIFY(waitForProbe(d));
    // 248 is the last index from which a step forward is possible; the next one, 249, is the end
    // and disables the button.
    d.stepForward(248);
    QCOMPARE(d.frameIndex(), 248LL);
    QVERIFY(button(d, "nextFrameButton")->isEnabled());
    d.stepForward();
    QCOMPARE(d.frameIndex(), 249LL);
    QVERIFY(!button(d, "nextFrameButton")->isEnabled());
    // A step of 25 from the end is cut off at index 249 and does not pass the total.
    d.stepForward(25);
    QCOMPARE(d.frameIndex(), 249LL);
    QCOMPARE(label(d, "infoLabel")->text(),
        QStringLiteral("Frame: 250 / 250    Time: 00:09.960 / 00:10.000"));
    // A step at the end still decodes again, and the last frame is there to decode.
    QVERIFY(waitForDecodeOf(decodes, 249));
    // The second argument of frameDecoded tells whether a picture was obtained.
    QCOMPARE(decodes.last().at(1).toBool(), true);

    // 249 - 248 = 1, so the first Left key below reaches index 0 and the second one must stay
    // there.
    d.stepBackward(248);
    QCOMPARE(d.frameIndex(), 1LL);
    QVERIFY(button(d, "previousFrameButton")->isEnabled());
    QTest::keyClick(&d, Qt::Key_Left);
    QCOMPARE(d.frameIndex(), 0LL);
    QTest::keyClick(&d, Qt::Key_Left);
    QCOMPARE(d.frameIndex(), 0LL);
    QVERIFY(!button(d, "previousFrameButton")->isEnabled());
    QVERIFY(button(d, "nextFrameButton")->isEnabled());
}

void TestVideoFrames::pastLastFrameShowsLastFrame()
{
    QTemporaryDir work;
    const QString last = work.filePath(QStringLiteral("last.png"));
    QProcess reference;
    // Builds a reference picture of the real last frame, index 249 of 250, with the argument list
    // from VideoTools and without going through a dialog.
    reference.start(ffmpeg, VideoTools::decodeArguments(video25, 249, 25.0, last));
    QVERIFY(reference.waitForFinished(kWaitMs));
    const QImage lastFrame(last);
    QVERIFY(!lastFrame.isNull());

    // A header that claims ten frames more than the stream holds.
    QTemporaryDir tools;
    // The claimed figures agree with each other, 10.4 * 25 = 260, so neither the length nor the
    // count gives the excess away.
    const QString tool = fakeToolFolder(
        tools, R"({"streams":[{"r_frame_rate":"25/1","duration":"10.4","nb_frames":"260"}]})");
    QVERIFY(!tool.isEmpty());
    VideoFrameDialog d(video25, tool, QString());
    QSignalSpy decodes(&d, &VideoFrameDialog::frameDecoded);
    QVERIFY(waitForProbe(d));
    d.stepForward(25);
    QVERIFY(waitForDecodeOf(decodes, 25));
    // Keeps a picture from the middle of the clip, to tell a stale image from the last frame
    // further down.
    const QImage at25 = d.frame();
    // Frame 259 lies past the last one, where ffmpeg decodes nothing; the frame on show there
    // is the last one, not the one from a second into the video.
    d.stepForward(100000);
    QCOMPARE(d.frameIndex(), 259LL);
    QVERIFY(waitForDecodeOf(decodes, 259));
    // Reported as a success, though the requested index has no frame of its own in the stream.
    QCOMPARE(decodes.last().at(1).toBool(), true);
    QVERIFY(d.frame() != at25);
    // QImage comparison also looks at the pixel format, so the reference is converted to the
    // viewer's format first.
    QCOMPARE(d.frame(), lastFrame.convertToFormat(d.frame().format()));
}

void TestVideoFrames::sliderReleaseSeeks()
{
    VideoFrameDialog d(video25, ffmpeg, QString());
    QVERIFY(waitForProbe(d));
    QTRY_COMPARE_WITH_TIMEOUT(d.shownFrame(), 0LL, kWaitMs);
    auto *slider = d.findChild<QSlider *>(QStringLiteral("positionSlider"));
    // A change of value without a release does not seek.
    slider->setValue(2000);
    QCOMPARE(d.frameIndex(), 0LL);

    // Pressing and releasing the handle in code makes QSlider emit sliderReleased, as the end of a
    // mouse drag does.
    slider->setSliderDown(true);
    slider->setValue(5000);
    slider->setSliderDown(false);
    // The middle of the 10000-step scale lands on index 125, which is shown as 126 and starts at
    // 125 * 40 = 5000 ms.
    QCOMPARE(d.frameIndex(), 125LL);
    QCOMPARE(label(d, "infoLabel")->text(),
        QStringLiteral("Frame: 126 / 250    Time: 00:05.000 / 00:10.000"));
    QTRY_COMPARE_WITH_TIMEOUT(d.shownFrame(), 125LL, kWaitMs);
    QVERIFY(button(d, "previousFrameButton")->isEnabled());

    // The next refresh puts the handle back at the position.
    slider->setValue(9000);
    d.stepForward();
    // The scale is divided by the last index and not by the total, so the last frame sits exactly
    // at 10000. Here whole-number division gives 1260000 / 249 = 5060.
    QCOMPARE(slider->value(), 126 * 10000 / 249);

    // The far end seeks to the last frame, not to a frame past the total.
    slider->setSliderDown(true);
    slider->setValue(10000);
    slider->setSliderDown(false);
    QCOMPARE(d.frameIndex(), 249LL);
    QCOMPARE(label(d, "infoLabel")->text(),
        QStringLiteral("Frame: 250 / 250    Time: 00:09.960 / 00:10.000"));
    QVERIFY(!button(d, "nextFrameButton")->isEnabled());
}

// At 60 fps a step is 16.67 ms; every step must reach the next frame of the stream, so that
// frames saved one step apart are different pictures under different names.
void TestVideoFrames::everyStepIsANewFrame()
{
    QTemporaryDir images;
    VideoFrameDialog d(video60, ffmpeg, images.path());
    // Needed because each round waits for the decode of one given frame; saving earlier could
    // store the picture of the step before.
    QSignalSpy decodes(&d, &VideoFrameDialog::frameDecoded);
    QVERIFY(waitForProbe(d));
    QCOMPARE(d.frameTotal(), 60LL);
    QVERIFY(waitForDecodeOf(decodes, 0));
    // Holds each picture seen so far, so a repeat is found even if it is not next to its twin.
    QList<QImage> seen {d.frame()};
    d.addToDataset();
    for (qint64 i = 1; i < 60; ++i) {
        QTest::keyClick(&d, Qt::Key_Right);
        QVERIFY(waitForDecodeOf(decodes, i));
        QVERIFY2(!seen.contains(d.frame()), qPrintable(QString::number(i)));
        seen.append(d.frame());
        d.addToDataset();
    }
    const QStringList files = pngFiles(images.path());
    // Frame 0 plus 59 steps. File names count from 1 with six digits, so index 0 is saved as
    // f000001 and index 59 as f000060.
    QCOMPARE(files.size(), 60);
    QCOMPARE(files.first(), QStringLiteral("clip60_f000001.png"));
    QCOMPARE(files.last(), QStringLiteral("clip60_f000060.png"));
    // The saved files are the frames that were on show.
    QCOMPARE(QImage(images.filePath(files.last())), seen.last());
}

void TestVideoFrames::realClips_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("durationMs");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("info");
    QTest::newRow("30 fps, 360 frames")
        << "clip30.mp4" << 12000LL << 360LL << "Frame: 1 / 360    Time: 00:00.000 / 00:12.000";
    QTest::newRow("29.97 fps") << "clip2997.mp4" << 2002LL << 60LL
                               << "Frame: 1 / 60    Time: 00:00.000 / 00:02.002";
    // WebM keeps the length in the container only, and no frame count at all.
    QTest::newRow("webm without stream length")
        << "clip.webm" << 2000LL << 50LL << "Frame: 1 / 50    Time: 00:00.000 / 00:02.000";
}

void TestVideoFrames::realClips()
{
    QFETCH(QString, file);
    QFETCH(qint64, durationMs);
    QFETCH(qint64, count);
    QFETCH(QString, info);
    VideoFrameDialog d(fixtures.filePath(file), ffmpeg, QString());
    QSignalSpy decodes(&d, &VideoFrameDialog::frameDecoded);
    QVERIFY(waitForProbe(d));
    QCOMPARE(d.lengthMs(), durationMs);
    QCOMPARE(d.frameTotal(), count);
    QCOMPARE(label(d, "infoLabel")->text(), info);
    QTRY_COMPARE_WITH_TIMEOUT(d.shownFrame(), 0LL, kWaitMs);
    // Far more than the clips hold, so the step is cut off at the last index whatever the row's
    // count is.
    d.stepForward(100000);
    QCOMPARE(d.frameIndex(), count - 1);
    QVERIFY(label(d, "infoLabel")->text().startsWith(QStringLiteral("Frame: %1 / %1 ").arg(count)));
    QVERIFY(!button(d, "nextFrameButton")->isEnabled());
    // The last frame counted is one the stream has.
    QVERIFY(waitForDecodeOf(decodes, count - 1));
    QCOMPARE(decodes.last().at(1).toBool(), true);
    QCOMPARE(d.frame().size(), QSize(160, 120));
    d.stepBackward(25);
    // From count - 1 back by 25 is count - 26; for the 360-frame clip that is 359 - 25 = 334.
    QTRY_COMPARE_WITH_TIMEOUT(d.shownFrame(), count - 26, kWaitMs);
}

void TestVideoFrames::fakeProbeReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<double>("fps");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("status");
    // A rate of 0/0 cannot be divided, so 30 is used in its place and the total becomes 10 * 30 =
    // 300.
    QTest::newRow("zero over zero")
        << QByteArray(R"({"streams":[{"r_frame_rate":"0/0","duration":"10.0"}]})") << 30.0
        << "Frame: 1 / 300    Time: 00:00.000 / 00:10.000"
        << "Duration: 00:10.000";
    // A rate of 1000 is a valid number but is not accepted either; it falls back to 30 in the same
    // way.
    QTest::newRow("1000 over 1") << QByteArray(
        R"({"streams":[{"r_frame_rate":"1000/1","duration":"10.0"}]})")
                                 << 30.0 << "Frame: 1 / 300    Time: 00:00.000 / 00:10.000"
                                 << "Duration: 00:10.000";
    // 3723.004 seconds are 1 hour, 2 minutes and 3.004 seconds, and the hour appears only when
    // there is one. 3723.004 * 25 = 93075.1 is counted as 93075 frames.
    QTest::newRow("hour format") << QByteArray(
        R"({"streams":[{"r_frame_rate":"25/1","duration":"3723.004"}]})")
                                 << 25.0 << "Frame: 1 / 93075    Time: 00:00.000 / 1:02:03.004"
                                 << "Duration: 1:02:03.004";
    // The header's count wins over length times rate.
    QTest::newRow("declared count") << QByteArray(
        R"({"streams":[{"r_frame_rate":"30/1","duration":"12.1","nb_frames":"360"}]})")
                                    << 30.0 << "Frame: 1 / 360    Time: 00:00.000 / 00:12.100"
                                    << "Duration: 00:12.100";
}

void TestVideoFrames::fakeProbeReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(double, fps);
    QFETCH(QString, info);
    QFETCH(QString, status);
    QTemporaryDir tools;
    const QString tool = fakeToolFolder(tools, reply);
    QVERIFY(!tool.isEmpty());
    VideoFrameDialog d(video25, tool, QString());
    // Shows that the scripted probe is the one in use; otherwise the rows would be checked against
    // the real clip.
    QCOMPARE(d.ffprobeProgram(), tools.filePath(QStringLiteral("ffprobe")));
    QVERIFY(waitForProbe(d));
    QCOMPARE(d.frameRate(), fps);
    QCOMPARE(label(d, "infoLabel")->text(), info);
    QVERIFY(label(d, "statusLabel")->text().startsWith(status + QLatin1String("  |")));
    // The reply describes an imaginary video, but decoding still reads the real clip, so frame 0
    // must appear.
    QTRY_COMPARE_WITH_TIMEOUT(d.shownFrame(), 0LL, kWaitMs);
}

void TestVideoFrames::probeFailures_data()
{
    QTest::addColumn<QByteArray>("ffprobeBody");
    QTest::addColumn<QString>("status");
    // A reply without streams and output that is not JSON lead to the same message; only a probe
    // that cannot be started gets the one that asks about ffprobe.
    QTest::newRow("no stream") << QByteArray("echo '{\"streams\":[]}'")
                               << "No video stream found in file.";
    QTest::newRow("not json") << QByteArray("echo oops; exit 1")
                              << "No video stream found in file.";
    // An empty body stands for a probe file that exists but is not a runnable program.
    QTest::newRow("cannot start") << QByteArray()
                                  << "Could not read video info. Is ffprobe available?";
}

void TestVideoFrames::probeFailures()
{
    QFETCH(QByteArray, ffprobeBody);
    QFETCH(QString, status);
    QTemporaryDir tools;
    const QString tool = tools.filePath(QStringLiteral("ffmpeg"));
    QVERIFY(QFile::link(ffmpeg, tool));
    const QString probe = tools.filePath(QStringLiteral("ffprobe"));
    if (ffprobeBody.isEmpty())
        QVERIFY(TestData::writeFile(probe, "not a program")); // exists, but cannot run
    else
        QVERIFY(writeScript(probe, ffprobeBody));
    VideoFrameDialog d(video25, tool, QString());
    // Also false on a timeout, so the status text below is what proves that the failure was
    // noticed.
    QVERIFY(!waitForProbe(d));
    QCOMPARE(label(d, "statusLabel")->text(), status);
    QCOMPARE(label(d, "frameLabel")->text(), QStringLiteral("Loading first frame..."));
    // The arrow keys reach the dialog whatever is enabled; they must not step a video that
    // could not be read.
    QTest::keyClick(&d, Qt::Key_Right);
    QTest::keyClick(&d, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(&d, Qt::Key_Right);
    QCOMPARE(d.positionMs(), 0LL);
    QCOMPARE(
        label(d, "infoLabel")->text(), QStringLiteral("Frame: \u2014 / \u2014    Time: \u2014"));
    QVERIFY(!d.findChild<QSlider *>(QStringLiteral("positionSlider"))->isEnabled());
    // After a failed probe the buttons stay as they were at the start, with only Close enabled.
    for (QPushButton *b : d.findChildren<QPushButton *>())
        QCOMPARE(b->isEnabled(), b->text() == QLatin1String("Close"));
    // No decode may be started for a video whose length and rate are unknown.
    QVERIFY(!d.isDecoding());
}

void TestVideoFrames::hostileFileNames_data()
{
    QTest::addColumn<QString>("name");
    // ffmpeg reads letters before a colon as a protocol name and a leading dash as an option, so
    // either name can be mistaken for something other than a file.
    QTest::newRow("protocol-like") << "ab:c.mp4";
    QTest::newRow("option-like") << "-x.mp4";
}

void TestVideoFrames::hostileFileNames()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(QFile::copy(video2997, dir.filePath(name)));
    EnvironmentGuard guard;
    // The bare name can be found only from inside this folder, so the current folder must change
    // before the first viewer is built.
    QVERIFY(QDir::setCurrent(dir.path()));
    // Both the name as given (relative) and the full path must reach ffmpeg as a file.
    for (const QString &path : {name, dir.filePath(name)}) {
        VideoFrameDialog d(path, ffmpeg, QString());
        QVERIFY2(waitForProbe(d), qPrintable(path));
        // The length of the copied clip shows that the intended file was read.
        QCOMPARE(d.lengthMs(), 2002LL);
        QTRY_COMPARE_WITH_TIMEOUT(d.shownFrame(), 0LL, kWaitMs);
        QCOMPARE(d.frame().size(), QSize(160, 120));
    }
}

void TestVideoFrames::heldKeyCoalescesDecodes()
{
    VideoFrameDialog d(video25, ffmpeg, QString());
    QVERIFY(waitForProbe(d));
    QTRY_COMPARE_WITH_TIMEOUT(d.shownFrame(), 0LL, kWaitMs);
    // Made only after the first frame is on show, so that the start-up decode is not part of the
    // count below.
    QSignalSpy decodes(&d, &VideoFrameDialog::frameDecoded);
    // Auto-repeat delivers presses faster than ffmpeg decodes; each moves the position at once.
    for (int i = 1; i <= 30; ++i) {
        // Presses without a release imitate a held key. The loop does not return to the event
        // loop, so the first decode cannot be seen to finish before the last press.
        QTest::keyPress(&d, Qt::Key_Right, Qt::NoModifier);
        QCOMPARE(d.frameIndex(), qint64(i));
    }
    QTest::keyRelease(&d, Qt::Key_Right);
    QCOMPARE(label(d, "infoLabel")->text(),
        QStringLiteral("Frame: 31 / 250    Time: 00:01.200 / 00:10.000"));
    QTRY_COMPARE_WITH_TIMEOUT(d.shownFrame(), 30LL, kWaitMs);
    // Waits until the viewer is idle, so that a decode too many would be counted.
    QTRY_VERIFY(!d.isDecoding());
    // The first press starts a decode; the other 29 fold into one more.
    QCOMPARE(decodes.size(), 2);
    QCOMPARE(decodes.last().first().toLongLong(), 30LL);
}

// A stand-in ffmpeg that takes a second per frame, then writes a picture to its last argument.
void TestVideoFrames::savesFrames()
{
    QTemporaryDir images;
    VideoFrameDialog d(video25, ffmpeg, images.path());
    // From here the probe is done and saving is enabled, but the first picture is still being
    // decoded.
    QVERIFY(waitForProbe(d));
    QPushButton *add = button(d, "addToDatasetButton");
    add->click(); // nothing on show yet: no file
    QTRY_COMPARE_WITH_TIMEOUT(d.shownFrame(), 0LL, kWaitMs);
    // Checked once the frame has arrived, which shows that the early click was dropped and not
    // kept for later.
    QCOMPARE(pngFiles(images.path()).size(), 0);
    add->click();
    QCOMPARE(add->text(), QStringLiteral("Saved!"));
    QVERIFY(add->styleSheet().contains("#2a5a9a"));
    // The same frame again, and another frame whose name a file already holds: new names,
    // the file there stays as it was.
    d.addToDataset();
    // Occupies the name that index 1 would get, with content that is no picture, so overwriting it
    // would show.
    QVERIFY(TestData::writeFile(images.filePath(QStringLiteral("clip25_f000002.png")), "mine"));
    d.stepForward();
    QTRY_COMPARE_WITH_TIMEOUT(d.shownFrame(), 1LL, kWaitMs);
    d.addToDataset();
    const QStringList files = pngFiles(images.path());
    // Index 0 saved twice gives f000001 and f000001_2. Index 1 finds f000002 taken and goes
    // straight to f000002_2.
    QCOMPARE(files,
        QStringList({"clip25_f000001.png", "clip25_f000001_2.png", "clip25_f000002.png",
            "clip25_f000002_2.png"}));
    QFile mine(images.filePath(QStringLiteral("clip25_f000002.png")));
    QVERIFY(mine.open(QIODevice::ReadOnly));
    QCOMPARE(mine.readAll(), QByteArray("mine"));
    QCOMPARE(QImage(images.filePath(files.first())).size(), QSize(160, 120));
    QVERIFY(QImage(images.filePath(files.first())) != QImage(images.filePath(files.last())));
    // The button returns to its normal text by itself after a while, without another click.
    QTRY_COMPARE_WITH_TIMEOUT(add->text(), QStringLiteral("Add to Dataset"), kWaitMs);
    QVERIFY(add->styleSheet().contains("#2a7a2a"));
}

void TestVideoFrames::saveWithoutDatasetRefuses()
{
    // An empty folder made current, so that a file written to a relative path by mistake would
    // turn up here.
    QTemporaryDir cwd;
    EnvironmentGuard guard;
    QVERIFY(QDir::setCurrent(cwd.path()));
    // Covers an empty folder name and a folder that does not exist; both must lead to the same
    // refusal.
    for (const QString &imagesDir : {QString(), cwd.filePath(QStringLiteral("gone"))}) {
        VideoFrameDialog d(video25, ffmpeg, imagesDir);
        QVERIFY(waitForProbe(d));
        QTRY_COMPARE_WITH_TIMEOUT(d.shownFrame(), 0LL, kWaitMs);
        DialogDriver driver;
        // Registered before the save, because the message box has to be answered while
        // addToDataset is still running.
        driver.expect([](QWidget *box) {
            QCOMPARE(box->windowTitle(), QStringLiteral("No images folder"));
            DialogDriver::clickButton(box, QStringLiteral("OK"));
        });
        d.addToDataset();
        QCOMPARE(driver.seen().size(), 1);
        QCOMPARE(driver.seen().first().text,
            QStringLiteral("Load a dataset first so Vellumark knows where to save frames."));
        QCOMPARE(button(d, "addToDatasetButton")->text(), QStringLiteral("Add to Dataset"));
    }
    // Folders are listed too, so creating the absent images folder would also fail the test.
    QCOMPARE(QDir(cwd.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).size(), 0);
}

void TestVideoFrames::previewIsPrivateAndRemoved()
{
    QString preview;
    {
        // A second viewer on the same video shows that two open at once do not write over each
        // other's preview.
        VideoFrameDialog other(video25, ffmpeg, QString());
        VideoFrameDialog d(video25, ffmpeg, QString());
        preview = d.previewFilePath();
        QVERIFY(preview != other.previewFilePath());
        // The preview must lie in a folder of its own, not directly in the shared temporary
        // folder.
        QVERIFY(
            QFileInfo(preview).absolutePath() != QFileInfo(QDir::tempPath()).absoluteFilePath());
        QVERIFY(waitForProbe(d));
        QTRY_COMPARE_WITH_TIMEOUT(d.shownFrame(), 0LL, kWaitMs);
        QVERIFY(QFileInfo::exists(preview));
        // Leave a decode running so the destructor must end it.
        d.stepForward(25);
        // Confirms that a decode really is in progress when the scope ends just below.
        QVERIFY(d.isDecoding());
    }
    QVERIFY(!QFileInfo::exists(preview));
    // The folder must go as well as the file, even though ffmpeg could still be writing there when
    // the viewer was destroyed.
    QVERIFY(!QFileInfo::exists(QFileInfo(preview).absolutePath()));
}

void TestVideoFrames::pickerRequiresFile()
{
    VideoPickerDialog picker;
    QCOMPARE(picker.windowTitle(), QStringLiteral("Extract Video Frames"));
    auto *field = picker.findChild<QLineEdit *>();
    QVERIFY(!field->isReadOnly());
    DialogDriver driver;
    // Two refusals are expected, in this order: first for the empty field, then for a path without
    // a file.
    driver.expect([](QWidget *box) {
        QCOMPARE(box->windowTitle(), QStringLiteral("No file selected"));
        DialogDriver::clickButton(box, QStringLiteral("OK"));
    });
    driver.expect([](QWidget *box) {
        QCOMPARE(box->windowTitle(), QStringLiteral("File not found"));
        DialogDriver::clickButton(box, QStringLiteral("OK"));
    });
    // The picker is itself a visible dialog, so the driver is told not to treat it as one of the
    // messages to answer.
    driver.leaveAlone(&picker);
    picker.show();
    picker.onContinue();
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().first().text, QStringLiteral("Please select a video file first."));
    QVERIFY(picker.isVisible());
    QTemporaryDir folder;
    // The name begins with a blank on purpose: trimming it would lead to a different file.
    const QString typed = folder.filePath(QStringLiteral(" a.mp4"));
    // The extra x makes the path point to nothing, which leads to the second message and leaves
    // the picker open.
    QTest::keyClicks(field, typed + QStringLiteral("x"));
    QCOMPARE(field->text(), typed + QStringLiteral("x"));
    picker.onContinue();
    QCOMPARE(driver.seen().size(), 2);
    QVERIFY(picker.isVisible());
    // One letter of content is enough, since the picker checks that the file exists and not that
    // it is a video.
    QVERIFY(TestData::writeFile(typed, "v"));
    field->setText(typed);
    picker.onContinue();
    QCOMPARE(picker.result(), int(QDialog::Accepted));
    QCOMPARE(picker.videoPath(), typed);
}

void TestVideoFrames::commandWithoutFfmpeg()
{
    QTemporaryDir emptyPath;
    EnvironmentGuard guard;
    // PATH is reduced to one empty folder, so the lookup inside the command finds no ffmpeg even
    // though initTestCase did.
    qputenv("PATH", emptyPath.path().toLocal8Bit());
    MainWindow w;
    DialogDriver driver;
    driver.expectClick(QStringLiteral("OK"));
    w.onExtractVideoFrames();
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().first().title, QStringLiteral("FFmpeg not found"));
    const QString text = driver.seen().first().text;
    QVERIFY(text.startsWith(QLatin1String("FFmpeg is required for video frame extraction but was "
                                          "not found.\n\nInstall it with:\n  ")));
    QVERIFY(text.contains(QLatin1String("  ") + VideoTools::ffmpegInstallCommand() + "\n\n"));
    QVERIFY(text.contains(QLatin1String("Or download from: https://")));
    QCOMPARE(driver.unexpectedCount(), 0);
}

void TestVideoFrames::commandSavesAndRebuildsList()
{
    QTemporaryDir data;
    const QString images = data.filePath(QStringLiteral("images"));
    QVERIFY(TestData::writeImage(images + QStringLiteral("/a.png"), 8, 8));
    MainWindow w;
    w.loadDataset(images, data.filePath(QStringLiteral("annotations")));
    QCOMPARE(w.imageRecords().size(), 1);
    DialogDriver driver;
    // A lambda cannot capture a member by name, so the path is copied to a local first.
    const QString video = video25;
    driver.expect([video](QWidget *picker) {
        picker->findChild<QLineEdit *>()->setText(video);
        DialogDriver::clickButton(picker, QStringLiteral("Continue"));
    });
    driver.expect([](QWidget *dialog) {
        auto *viewer = qobject_cast<VideoFrameDialog *>(dialog);
        QVERIFY(viewer);
        // Saving has to wait for a decoded picture, as nothing is saved before one is on show.
        // Accepting then closes the viewer and lets the command go on.
        QObject::connect(viewer, &VideoFrameDialog::frameDecoded, viewer, [viewer] {
            viewer->addToDataset();
            viewer->accept();
        });
    });
    // Runs both dialogs and returns after they are closed, so the checks below can follow
    // directly.
    w.onExtractVideoFrames();
    QCOMPARE(driver.unexpectedCount(), 0);
    QCOMPARE(driver.pendingCount(), 0);
    QCOMPARE(pngFiles(images).size(), 2);
    // The saved frame joins a.png in the list without the test loading the dataset again.
    QCOMPARE(w.imageRecords().size(), 2);
}

void TestVideoFrames::commandWithoutDataset()
{
    MainWindow w;
    DialogDriver driver;
    const QString video = video25;
    driver.expect([video](QWidget *picker) {
        picker->findChild<QLineEdit *>()->setText(video);
        DialogDriver::clickButton(picker, QStringLiteral("Continue"));
    });
    // Expectations are used in order: the picker, then the notice, then the viewer, which still
    // opens without a dataset.
    driver.expectClick(QStringLiteral("OK"));
    driver.expect([](QWidget *dialog) {
        QVERIFY(qobject_cast<VideoFrameDialog *>(dialog));
        static_cast<QDialog *>(dialog)->reject();
    });
    w.onExtractVideoFrames();
    QCOMPARE(driver.unexpectedCount(), 0);
    QCOMPARE(driver.seen().size(), 3);
    QCOMPARE(driver.seen().at(1).title, QStringLiteral("No dataset loaded"));
    QCOMPARE(w.imageRecords().size(), 0);
}

// Shapes an import left unsaved, on the shown image and on one not shown, are written before
// the list is rebuilt for the saved frames; the rebuild must not drop them.
void TestVideoFrames::commandKeepsUnsavedImport()
{
    QTemporaryDir data;
    const QString images = data.filePath(QStringLiteral("images"));
    QVERIFY(TestData::writeImage(images + QStringLiteral("/a.png"), 40, 30));
    QVERIFY(TestData::writeImage(images + QStringLiteral("/b.png"), 40, 30));
    const QString annotations = data.filePath(QStringLiteral("annotations"));
    QVERIFY(QDir().mkpath(annotations));
    MainWindow w;
    w.loadDataset(images, annotations);
    // a.png is on show and b.png is not, which gives the two cases that have to be written.
    QCOMPARE(w.shownIndex(), 0);
    // Changes the session's own records by reference and marks them dirty, as an import that has
    // not been saved would leave them.
    for (ImageAnnotations &record : w.session().records()) {
        record.boxes = {BoxAnnotation::fromPixelRect(QRect(2, 3, 20, 10), QStringLiteral("car"))};
        record.dirty = true;
    }
    DialogDriver driver;
    // Answers the message that doAfterImport shows, so it must be registered before that call.
    driver.expectClick(QStringLiteral("OK"));
    w.doAfterImport(true, QStringLiteral("2 boxes imported."));
    const QString video = video25;
    driver.expect([video](QWidget *picker) {
        picker->findChild<QLineEdit *>()->setText(video);
        DialogDriver::clickButton(picker, QStringLiteral("Continue"));
    });
    driver.expect([](QWidget *dialog) {
        QVERIFY(qobject_cast<VideoFrameDialog *>(dialog));
        // Closed without saving a frame, so the list must still hold exactly the two original
        // images afterwards.
        static_cast<QDialog *>(dialog)->reject();
    });
    w.onExtractVideoFrames();
    QCOMPARE(driver.unexpectedCount(), 0);
    QCOMPARE(driver.pendingCount(), 0);
    QCOMPARE(w.imageRecords().size(), 2);
    for (const ImageAnnotations &record : w.imageRecords()) {
        // A fresh record that knows only the XML path, so the box checked below can come from
        // nowhere but the file.
        ImageAnnotations onDisk;
        onDisk.xmlPath = record.xmlPath;
        QVERIFY2(VocXml::load(onDisk), qPrintable(record.xmlPath));
        QCOMPARE(onDisk.boxes.size(), 1);
        QCOMPARE(onDisk.boxes.first().label, QStringLiteral("car"));
    }
}

QTEST_MAIN(TestVideoFrames)
#include "tst_videoframes.moc"
