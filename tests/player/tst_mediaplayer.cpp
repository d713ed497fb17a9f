/*
 * Plays real files, cue sections and disc-image tracks through TZRVMediaPlayer and through
 * TMFAudioEngine directly, then checks states, positions, signals, log lines and captured samples.
 * initTestCase() makes the shared sources with ffmpeg; a test passes a locator of the form
 * path|TYPE:fields to Play and watches what follows. Where the sound goes is set by an environment
 * variable: a WAV file for comparing samples, an unknown name for a failing device, and the null
 * output that cleanup() sets after each row. Disc tracks are extracted on a worker, so tests that
 * wait for one must run the event loop, while the end of a track can also be found by polling.
 * Some tests hand the player m_tick as its clock, which lets them decide when the two seconds
 * after a seek are over.
 */
#include "platform/audio/AudioOutput.h"
#include "player/uMediaPlayer.h"

#include "support/AudioFixtures.h"
#include "support/DiscFixtures.h"
#include "support/TestSupport.h"

#include "platform/audio/WaitEvent.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Kind = TTrackLocator::TKind;

// A test data column holds its values in a QVariant, which needs the type to be known to the
// meta-object system.
Q_DECLARE_METATYPE(TTrackLocator::TKind)

namespace {

// Runs the event loop until a disc-image track has been gathered and started (or
// has failed).
bool waitUntilLoaded(TZRVMediaPlayer &player)
{
    QElapsedTimer clock;
    clock.start();
    // Success means no more than that loading is over. A track that failed also leaves this state,
    // so callers check separately whether it plays.
    while (player.GetState() == TPlayerState::psLoading) {
        if (clock.elapsed() > 30000)
            return false;
        // A plain sleep would hold back the events of this thread, and the state could stay at
        // psLoading until the time limit.
        QTest::qWait(5);
    }
    return true;
}

// An extraction that waits for the test's go-ahead before it does the real work.
struct GatedExtractor {
    platform::WaitEvent go{true};
    // Written by the worker and read by the test's thread, hence atomic.
    std::atomic<bool> finished{false};
    // Shows how often the player asked for an extraction, including one whose result it dropped.
    std::atomic<int> calls{0};

    TTrackExtractor function()
    {
        // The function keeps a pointer to this object, so the gate must outlive the player and a
        // running extraction. The tests declare it before the player, which makes it go last.
        return [this](const TExtractRequest &request) {
            ++calls;
            // The outcome of the wait is not looked at: without a go-ahead the extraction still
            // proceeds once the time is up, so a failing test does not hang the worker for good.
            go.wait(EventWaitMs);
            TExtractedTrack result = ExtractDiscTrack(request);
            // Set after the real work but before the result is returned, so a reader who sees it
            // true may still be ahead of the player.
            finished = true;
            return result;
        };
    }
    // Lets the extraction run and waits until the player has had its result.
    bool release()
    {
        go.set();
        QElapsedTimer clock;
        clock.start();
        // Sleeps without running events, so the result cannot reach the player through the event
        // loop during this wait.
        while (!finished && clock.elapsed() < EventWaitMs)
            QThread::msleep(5);
        // Gives the worker time to return and this thread's event loop time to deliver the result.
        // Without it, the check that a late result is dropped could run before the result arrives.
        QTest::qWait(50);
        return finished;
    }
};

// Sleeps and runs no events: asking the player is enough for it to notice the end of a track.
// After timeoutMs it gives up with false.
bool waitUntilStopped(TZRVMediaPlayer &player, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!player.GetIsNotPlayingAndNotPaused()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(5);
    }
    return true;
}

} // namespace

// The files of all tests share one temporary folder for the whole run. A test that needs an absent
// file must therefore use a name that no test creates, as with missing.flac.
class TestMediaPlayer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void parseLocator_data();
    void parseLocator();
    void streamFormatCodes_data();
    void streamFormatCodes();
    void cueSectionPlaysAndStops();
    void cueEndWaitsTwoSecondsAfterASeek();
    void seekStaysInsideTheCue();
    void cueLengths_data();
    void cueLengths();
    void seekPastTheEndStopsAtTheEnd_data();
    void seekPastTheEndStopsAtTheEnd();
    void signalsReachEveryListener_data();
    void signalsReachEveryListener();
    void failureIsAnnouncedFromTheEventLoop();
    void extractionRunsOnAWorker();
    void laterPlayOrStopCancelsAPendingTrack_data();
    void laterPlayOrStopCancelsAPendingTrack();
    void nonRegularFilesAreNotOpened_data();
    void nonRegularFilesAreNotOpened();
    void twoCueTracksOpenTheFileOnce();
    void failedPlayLeavesNoLastFile();
    void isoInnerFile();
    void sacdTracksOfOneImage();
    void extractedStreams();
    void invalidTrackNumbers_data();
    void invalidTrackNumbers();
    void volumeIsClamped();
    void failedDeviceIsNotPlaying();
    void engineCaptureOfVolume_data();
    void engineCaptureOfVolume();
    void engineSeekAndStates();
    void engineRejectsNonAudio();
    void mediaFoundationRouteWithCue();
    void playTool();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Both settings hold for the whole process until cleanup() resets them. The tests call this
    // before they make the player or engine that is to be captured.
    void captureTo(const QString &wav, bool paced)
    {
        qputenv("ZRV_AUDIO_OUTPUT", "wav:" + wav.toUtf8());
        platform::setAudioOutputPaced(paced);
    }

    QTemporaryDir m_dir;
    QString m_tone;    // 8 s, 16-bit FLAC
    QString m_silence; // 32 s of silence
    QString m_alac;    // 2 s ALAC in M4A
    // Reference samples of the whole tone, decoded once; a captured cue section is compared with a
    // slice of them.
    audiofix::Pcm m_toneDecoded;
    // Stands still unless a test moves it, so a player given this clock sees no time pass after a
    // seek. It keeps its value from one test to the next; the players compare differences, so the
    // starting value does not matter.
    std::atomic<quint32> m_tick{0};
};

void TestMediaPlayer::initTestCase()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    m_tone = path(u"tone.flac"_s);
    m_silence = path(u"silence.flac"_s);
    m_alac = path(u"tone.m4a"_s);
    // Sixteen-bit samples in a lossless format let later tests compare captures with the source
    // byte for byte.
    QVERIFY(audiofix::makeTone(m_tone, 8.0, 44100, {u"-sample_fmt"_s, u"s16"_s}));
    QVERIFY(audiofix::makeTone(m_alac, 2.0, 44100,
                               {u"-c:a"_s, u"alac"_s, u"-sample_fmt"_s, u"s16p"_s}));
    // Two seconds longer than the 30 s cue played from it, so playback can run on past the cue's
    // end before the file itself is over.
    const auto r =
        testsupport::runTool(u"ffmpeg"_s, {u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s,
                                           u"-i"_s, u"anullsrc=r=44100:cl=stereo"_s, u"-t"_s,
                                           u"32"_s, u"-sample_fmt"_s, u"s16"_s, m_silence});
    QVERIFY2(r.ok(), r.err.constData());
    m_toneDecoded = audiofix::decodeAll(platform::AudioSource::file(m_tone));
    // 352800 frames exactly. The cue checks turn seconds into sample offsets and depend on this
    // count.
    QCOMPARE(m_toneDecoded.frames(), 8 * 44100);
}

// Runs after a failing row as well, so neither a WAV capture nor the unknown device can leak into
// the next test.
void TestMediaPlayer::cleanup()
{
    qputenv("ZRV_AUDIO_OUTPUT", "null");
    platform::setAudioOutputPaced(true);
}

void TestMediaPlayer::parseLocator_data()
{
    QTest::addColumn<QString>("locator");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("filePath");
    QTest::addColumn<int>("track");
    QTest::addColumn<int>("cueStart");
    QTest::addColumn<int>("cueEnd");
    QTest::newRow("plain") << u"/m/a.flac"_s << Kind::Plain << u"/m/a.flac"_s << 0 << 0 << 0;
    // A bar with nothing behind it means the same as no bar. Tests that append a possibly empty
    // type to a path rely on this.
    QTest::newRow("plain with empty type")
        << u"/m/a.flac|"_s << Kind::Plain << u"/m/a.flac"_s << 0 << 0 << 0;
    QTest::newRow("cue") << u"/m/a.flac|CUE:4:6"_s << Kind::Cue << u"/m/a.flac"_s << 0 << 4000
                         << 6000;
    QTest::newRow("cue lower case") << u"/a|cue:0:30"_s << Kind::Cue << u"/a"_s << 0 << 0 << 30000;
    // An end that is not above the start is dropped, and 0 then means up to the end of the file.
    QTest::newRow("cue end not above start")
        << u"/a|CUE:10:5"_s << Kind::Cue << u"/a"_s << 0 << 10000 << 0;
    // A cue needs both fields. With one missing, the start is thrown away too and the whole file
    // is meant.
    QTest::newRow("cue too few fields") << u"/a|CUE:10"_s << Kind::Plain << u"/a"_s << 0 << 0 << 0;
    // A field that is no number counts as 0, while the other one keeps its value.
    QTest::newRow("cue not numbers") << u"/a|CUE:x:7"_s << Kind::Cue << u"/a"_s << 0 << 0 << 7000;
    // 2147483 is the highest number of whole seconds whose milliseconds fit a 32-bit int. Both
    // fields are clamped to 2147483000, so the end is not above the start and becomes 0.
    QTest::newRow("huge seconds do not overflow") << u"/a|CUE:99999999999:999999999999999999999"_s
                                                  << Kind::Cue << u"/a"_s << 0 << 2147483000 << 0;
    QTest::newRow("iso") << u"/i.iso|ISO:a.flac"_s << Kind::ISO << u"/i.iso>>a.flac"_s << 0 << 0
                         << 0;
    // The inner name joins the image path with >>, and the last two fields are the cue times: 60 s
    // gives 60000.
    QTest::newRow("iso with cue") << u"/i.iso|ISO:d/a.flac:60:120"_s << Kind::ISO
                                  << u"/i.iso>>d/a.flac"_s << 0 << 60000 << 120000;
    QTest::newRow("iso empty") << u"/i.iso|ISO:"_s << Kind::ISO << u"/i.iso>>"_s << 0 << 0 << 0;
    QTest::newRow("sacd") << u"/s.iso|SACD:3"_s << Kind::SACD << u"/s.iso"_s << 3 << 0 << 0;
    QTest::newRow("sacd cue") << u"/s.iso|SACD:2:5:9"_s << Kind::SACD << u"/s.iso"_s << 2 << 5000
                              << 9000;
    QTest::newRow("dvda") << u"/d.iso|DVDA:4"_s << Kind::DVDA << u"/d.iso"_s << 4 << 0 << 0;
    // DVDA takes a track number and nothing more. With extra fields the number becomes 0, which
    // Play later refuses as invalid.
    QTest::newRow("dvda extra parts")
        << u"/d.iso|DVDA:2:0:10"_s << Kind::DVDA << u"/d.iso"_s << 0 << 0 << 0;
    // The colon inside the inner name must not be read as a field separator. The inner name does
    // not show up in Path, which stays the image alone.
    QTest::newRow("bdiso") << u"/b.iso|BDISO:BDMV/STREAM/0:1.m2ts"_s << Kind::BDISO << u"/b.iso"_s
                           << 0 << 0 << 0;
    QTest::newRow("unknown type") << u"/a.flac|XYZ:1"_s << Kind::Plain << u"/a.flac"_s << 0 << 0
                                  << 0;
    // The last bar separates the type from the path, so earlier bars remain part of the file name.
    QTest::newRow("path holding a bar")
        << u"/m/a|b.flac|CUE:1:2"_s << Kind::Cue << u"/m/a|b.flac"_s << 0 << 1000 << 2000;
    // The closing bar leaves an empty type, so the text that looks like a cue stays in the path. A
    // caller can protect such a name by appending a bar.
    QTest::newRow("path holding a bar and a type word")
        << u"/m/x|CUE:1:2 live.flac|"_s << Kind::Plain << u"/m/x|CUE:1:2 live.flac"_s << 0 << 0
        << 0;
    QTest::newRow("path holding >>")
        << u"/m/a>>b.flac|CUE:1:2"_s << Kind::Cue << u"/m/a>>b.flac"_s << 0 << 1000 << 2000;
}

void TestMediaPlayer::parseLocator()
{
    QFETCH(QString, locator);
    QFETCH(Kind, kind);
    QFETCH(QString, filePath);
    QFETCH(int, track);
    QFETCH(int, cueStart);
    QFETCH(int, cueEnd);
    const TTrackLocator loc = ParseTrackLocator(locator);
    QCOMPARE(int(loc.Kind), int(kind));
    QCOMPARE(loc.Path, filePath);
    QCOMPARE(loc.TrackNo, track);
    QCOMPARE(loc.CueStartMs, cueStart);
    QCOMPARE(loc.CueEndMs, cueEnd);
}

void TestMediaPlayer::streamFormatCodes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("mediaFoundation");
    // The extension is matched without regard to case.
    QTest::newRow("mp2") << u"a.MP2"_s << 1 << false;
    QTest::newRow("flac") << u"d/a.fla"_s << 5 << false;
    QTest::newRow("musepack") << u"a.mp+"_s << 12 << false;
    QTest::newRow("opus") << u"a.opus"_s << 14 << false;
    QTest::newRow("aiff") << u"a.aif"_s << 15 << false;
    QTest::newRow("dff") << u"a.dff"_s << 16 << false;
    // Names without a code of their own get 1000, whether or not they take the Media Foundation
    // route.
    QTest::newRow("wma in an image") << u"a.wma"_s << 1000 << true;
    QTest::newRow("m4b") << u"a.M4B"_s << 1000 << true;
    // Both hash rows fit a name that is cut at the # before its extension is read. Here that
    // leaves no extension, so the file is not recognised; in the next row .alac remains.
    QTest::newRow("hash before the extension") << u"D:\\#1 Hits\\song.m4a"_s << 1000 << false;
    QTest::newRow("hash after the extension") << u"/m/song.alac#2"_s << 1000 << true;
    // The extension is taken from the last part of the path, so the dot in the folder name gives
    // no code 5.
    QTest::newRow("dot in a folder") << u"/m.flac/noext"_s << 1000 << false;
}

void TestMediaPlayer::streamFormatCodes()
{
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(bool, mediaFoundation);
    QCOMPARE(ZPlayStreamFormatOf(name), code);
    QCOMPARE(IsMediaFoundationFile(name), mediaFoundation);
}

void TestMediaPlayer::cueSectionPlaysAndStops()
{
    const QString wav = path(u"cue.wav"_s);
    captureTo(wav, true);
    TZRVMediaPlayer player;
    QElapsedTimer clock;
    clock.start();
    player.Play(m_tone + u"|CUE:4:6"_s);
    QVERIFY(!player.GetIsNotPlayingAndNotPaused());
    // The length is that of the section, 6 s minus 4 s, not the 8 s of the file.
    QCOMPARE(player.GetLength(), 2000);
    // Counted from the cue's start, not the file's.
    QList<int> positions{player.GetPosition()};
    QVERIFY(positions.first() <= 300);
    // It stops by itself at the cue's end, however slowly the machine plays.
    while (!player.GetIsNotPlayingAndNotPaused() && clock.elapsed() < 120000) {
        QThread::msleep(50);
        // Read once more after the player has stopped, so the last entry shows where the position
        // comes to rest.
        positions << player.GetPosition();
    }
    QVERIFY(player.GetIsNotPlayingAndNotPaused());
    QCOMPARE(positions.last(), 2000);
    QVERIFY(std::is_sorted(positions.begin(), positions.end()));

    // The capture begins at the sample of 4 s.
    const auto captured = audiofix::readWav(wav);
    const int block = m_toneDecoded.format.blockAlign();
    // More than the 88200 frames of the section are allowed, since output may run on until the
    // player notices the cue's end. The next check keeps the excess below the rest of the file.
    QVERIFY(captured.frames() >= 2 * 44100);
    // It stopped at the cue's end, before the file's (4 s on from the cue's start).
    QVERIFY2(captured.frames() < 4 * 44100, qPrintable(QString::number(captured.frames())));
    // Compares the first second, frame for frame. Offsets are in bytes, so frames are multiplied
    // by the block size; with 4-byte blocks the slice starts at 705600.
    QVERIFY(captured.data.left(44100 * block) ==
            m_toneDecoded.data.mid(4 * 44100 * block, 44100 * block));
}

// A position past the cue's end ends the track only when more than two seconds have passed since
// the last seek. The audio runs in real time here, while the clock that measures those two seconds
// is the test's own.
void TestMediaPlayer::cueEndWaitsTwoSecondsAfterASeek()
{
    m_tick = 0xffffff00u; // the tick counter wraps during the test
    TZRVMediaPlayer player([this] { return m_tick.load(); });
    player.Play(m_silence + u"|cue:0:30"_s);
    QVERIFY(!player.GetIsNotPlayingAndNotPaused());
    // Half a second before the cue's end, so playback crosses it shortly after.
    player.Seek(29500);
    // Past the cue end within 2 s of the seek: clamped, and playback goes on.
    QTRY_COMPARE_WITH_TIMEOUT(player.GetPosition(), 30000, 60000);
    QVERIFY(!player.GetIsNotPlayingAndNotPaused());
    // One millisecond over the limit. The counter goes from 0xffffff00 past zero to 1745, and the
    // difference must still come out as 2001.
    m_tick += 2001;
    QCOMPARE(player.GetPosition(), 30000);
    QVERIFY(player.GetIsNotPlayingAndNotPaused());
}

void TestMediaPlayer::seekStaysInsideTheCue()
{
    TZRVMediaPlayer player([this] { return m_tick.load(); });
    player.Play(m_tone + u"|CUE:2:4"_s);
    // A target before the cue is held at its start and does not reach into the part of the file
    // before 2 s.
    player.Seek(-5000);
    QVERIFY(player.GetPosition() <= 100);
    player.Seek(5000); // at or past the end: one second before it
    // The cue is 2000 ms long, so the target becomes 1000. The extra 100 ms leave room for what
    // plays between the two calls.
    const int p = player.GetPosition();
    QVERIFY2(p >= 1000 && p <= 1100, qPrintable(QString::number(p)));
    player.Stop();
    QVERIFY(player.GetIsNotPlayingAndNotPaused());
}

void TestMediaPlayer::cueLengths_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("length");
    // With the end dropped, the section runs from 10 s to the end of the 32 s file.
    QTest::newRow("end dropped") << u"CUE:10:5"_s << 22000;
    QTest::newRow("no cue") << u"CUE:10"_s << 32000;
    QTest::newRow("cue") << u"CUE:3:4"_s << 1000;
    // Numbers too large for any count are clamped; a length is never negative.
    QTest::newRow("overflowing start") << u"CUE:99999999999:999999999999999999999"_s << 0;
    // The start lies 8 s behind the end of the file. The length must be 0, neither -8000 nor the
    // 10 s between the two cue times.
    QTest::newRow("start past the end") << u"CUE:40:50"_s << 0;
    // The end is clamped but still above the start, so it is kept, and the file then limits the
    // section to 32 s minus 30 s.
    QTest::newRow("overflowing end") << u"CUE:30:99999999999999999999"_s << 2000;
}

void TestMediaPlayer::cueLengths()
{
    QFETCH(QString, type);
    QFETCH(int, length);
    TZRVMediaPlayer player;
    player.Play(m_silence + u'|' + type);
    QCOMPARE(player.GetLength(), length);
    player.Stop();
}

void TestMediaPlayer::seekPastTheEndStopsAtTheEnd_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("mp4");
    QTest::addColumn<int>("end");
    QTest::newRow("file") << QString() << false << 8000;
    QTest::newRow("mp4 family") << QString() << true << 2000;
    // The section starts at 6 s and its end lies far beyond the 8 s file, so 2 s remain. A seek
    // past the end then goes to the end itself, not to one second before it as in
    // seekStaysInsideTheCue.
    QTest::newRow("cue reaching past the file") << u"CUE:6:99999999999999"_s << false << 2000;
}

void TestMediaPlayer::seekPastTheEndStopsAtTheEnd()
{
    QFETCH(QString, type);
    QFETCH(bool, mp4);
    QFETCH(int, end);
    // With this clock standing still, the two seconds after the seek do not run out. The stop has
    // to come from the file's own end.
    TZRVMediaPlayer player([this] { return m_tick.load(); });
    player.Play((mp4 ? m_alac : m_tone) + u'|' + type);
    QVERIFY(!player.GetIsNotPlayingAndNotPaused());
    QCOMPARE(player.GetLength(), end);
    player.Seek(60000);
    QCOMPARE(player.GetPosition(), end);
    QVERIFY(waitUntilStopped(player, EventWaitMs));
    // Stopping by itself at the end leaves the position there and does not reset it to 0.
    QCOMPARE(player.GetPosition(), end);
}

void TestMediaPlayer::signalsReachEveryListener_data()
{
    QTest::addColumn<bool>("cue");
    QTest::newRow("played out") << false;
    QTest::newRow("end of the cue") << true;
}

void TestMediaPlayer::signalsReachEveryListener()
{
    QFETCH(bool, cue);
    // Both rows last one second: the file made below, and the cue from 1 s to 2 s.
    const qint32 length = 1000;
    QString locator = path(u"second.flac"_s);
    if (cue)
        locator = m_tone + u"|CUE:1:2"_s;
    else if (!QFile::exists(locator))
        QVERIFY(audiofix::makeTone(locator, 1.0, 44100, {u"-sample_fmt"_s, u"s16"_s}));
    TZRVMediaPlayer player;
    struct Listener {
        QList<TPlayerState> states;
        QList<qint32> starts, positions;
        int finished = 0;
    };
    // Several listeners with their own records show that each one gets the full sequence, and that
    // none takes a signal away from the others.
    Listener listeners[3];
    for (Listener &l : listeners) {
        connect(&player, &TZRVMediaPlayer::StateChanged, this,
                [&l](TPlayerState s) { l.states << s; });
        connect(&player, &TZRVMediaPlayer::PlaybackStarted, this,
                [&l](qint32 ms) { l.starts << ms; });
        connect(&player, &TZRVMediaPlayer::PositionChanged, this,
                [&l](qint32 ms) { l.positions << ms; });
        connect(&player, &TZRVMediaPlayer::TrackFinished, this, [&l] { ++l.finished; });
    }
    QSignalSpy finished(&player, &TZRVMediaPlayer::TrackFinished);
    player.Play(locator);
    // Nobody asks the player anything: it tells of the end by itself.
    QVERIFY(finished.wait(EventWaitMs));
    // Leaves time for a repeated or late signal to arrive, which the exact comparisons below would
    // then catch.
    QTest::qWait(300);
    for (const Listener &l : listeners) {
        // A plain file goes straight to playing, without the loading state that disc tracks pass
        // through.
        QCOMPARE(l.states, (QList<TPlayerState>{TPlayerState::psPlaying, TPlayerState::psStopped}));
        QCOMPARE(l.starts, QList<qint32>{length});
        QCOMPARE(l.finished, 1);
        QVERIFY(!l.positions.isEmpty());
        // Equal neighbours are allowed; a step backwards is not.
        QVERIFY(std::is_sorted(l.positions.begin(), l.positions.end()));
        QVERIFY(l.positions.last() <= length);
    }
    QCOMPARE(player.GetState(), TPlayerState::psStopped);
    QVERIFY(player.GetIsNotPlayingAndNotPaused());
}

void TestMediaPlayer::failureIsAnnouncedFromTheEventLoop()
{
    TZRVMediaPlayer player;
    QSignalSpy failed(&player, &TZRVMediaPlayer::PlaybackFailed);
    QSignalSpy states(&player, &TZRVMediaPlayer::StateChanged);
    // A listener that moves on to the next entry at once must not recurse through
    // a list of entries that all fail.
    int depth = 0, deepest = 0, tries = 0;
    connect(&player, &TZRVMediaPlayer::PlaybackFailed, this, [&] {
        // Would reach 2 if Play announced the failure before returning, because the listener would
        // then be entered again from its own call.
        ++depth;
        deepest = std::max(deepest, depth);
        // The call below makes the first failure and the listener adds four more, so the count
        // ends at 5.
        if (++tries < 5)
            player.Play(path(u"missing.flac"_s));
        --depth;
    });
    player.Play(path(u"missing.flac"_s));
    // Play has already failed at this point, but the signal waits for the event loop.
    QCOMPARE(failed.count(), 0);
    QTRY_COMPARE(tries, 5);
    QCOMPARE(deepest, 1);
    QVERIFY(states.isEmpty()); // it never left the stopped state
    // A failure that a later Stop overtook is not announced.
    player.Play(path(u"missing.flac"_s));
    player.Stop();
    // Runs the loop long enough for a pending announcement to arrive, if Stop had left one.
    QTest::qWait(50);
    QCOMPARE(tries, 5);
}

void TestMediaPlayer::extractionRunsOnAWorker()
{
    const QString image = path(u"worker-sacd.iso"_s);
    // One track of 150 frames. SACD has 75 frames a second, so it lasts 2 s, which the length
    // check further down relies on.
    QVERIFY(testsupport::writeFile(image, discfix::sacdImage({discfix::SacdTrack{
                                              u"One"_s, {}, {}, discfix::dsdFrames(150, 2, 1)}})));
    GatedExtractor gate;
    testsupport::DebugLogCapture log;
    TZRVMediaPlayer player;
    player.SetTrackExtractor(gate.function());
    QSignalSpy started(&player, &TZRVMediaPlayer::PlaybackStarted);
    QSignalSpy states(&player, &TZRVMediaPlayer::StateChanged);
    player.Play(image + u"|SACD:1"_s);
    // Seeking is allowed before the track is there, and must neither block nor end the loading.
    player.Seek(500);
    // Play and Seek returned while the extraction still waits.
    QVERIFY(!gate.finished);
    QCOMPARE(player.GetState(), TPlayerState::psLoading);
    QVERIFY(!player.GetIsNotPlayingAndNotPaused()); // a pending track is not an ended one
    // The length is unknown until the extraction has delivered.
    QCOMPARE(player.GetLength(), 0);
    QVERIFY(started.isEmpty());
    QVERIFY(gate.release());
    QTRY_COMPARE(started.count(), 1);
    QVERIFY(player.GetLength() > 1900);
    // The signal carries the same length that the player reports afterwards.
    QCOMPARE(started.first().first().toInt(), player.GetLength());
    QCOMPARE(player.GetState(), TPlayerState::psPlaying);
    // One change to loading and one to playing. The early seek adds none.
    QCOMPARE(states.count(), 2);
    QVERIFY(log.contains(u"[Player] SACD playback started: track 1"_s));
    QVERIFY(!player.GetIsNotPlayingAndNotPaused());
    player.Stop();
}

void TestMediaPlayer::laterPlayOrStopCancelsAPendingTrack_data()
{
    QTest::addColumn<bool>("playAnother");
    QTest::newRow("stop") << false;
    QTest::newRow("play another file") << true;
}

void TestMediaPlayer::laterPlayOrStopCancelsAPendingTrack()
{
    QFETCH(bool, playAnother);
    const QString image = path(u"cancel-sacd.iso"_s);
    QVERIFY(testsupport::writeFile(image, discfix::sacdImage({discfix::SacdTrack{
                                              u"One"_s, {}, {}, discfix::dsdFrames(150, 2, 1)}})));
    GatedExtractor gate;
    testsupport::DebugLogCapture log;
    TZRVMediaPlayer player;
    player.SetTrackExtractor(gate.function());
    QSignalSpy started(&player, &TZRVMediaPlayer::PlaybackStarted);
    QSignalSpy failed(&player, &TZRVMediaPlayer::PlaybackFailed);
    player.Play(image + u"|SACD:1"_s);
    // The two rows replace the pending track in different ways: one starts a file that needs no
    // extraction, the other leaves the player stopped.
    if (playAnother)
        player.Play(m_tone);
    else
        player.Stop();
    QVERIFY(!gate.finished); // returned without waiting for the extraction
    QCOMPARE(player.GetState(), playAnother ? TPlayerState::psPlaying : TPlayerState::psStopped);
    QCOMPARE(started.count(), playAnother ? 1 : 0);
    // Lets the abandoned extraction run to its end, so its result really arrives after the player
    // has moved on.
    QVERIFY(gate.release());
    // The late result is dropped: nothing else starts, nothing fails.
    QCOMPARE(started.count(), playAnother ? 1 : 0);
    QVERIFY(failed.isEmpty());
    QVERIFY(!log.contains(u"SACD playback started"_s));
    QCOMPARE(player.GetState(), playAnother ? TPlayerState::psPlaying : TPlayerState::psStopped);
    QCOMPARE(player.GetIsNotPlayingAndNotPaused(), !playAnother);
    if (playAnother)
        QCOMPARE(player.GetLength(), 8000);
    // The one extraction was for the first Play; the file played after it needs none.
    QCOMPARE(gate.calls.load(), 1);
}

void TestMediaPlayer::nonRegularFilesAreNotOpened_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("plain") << QString();
    QTest::newRow("file inside an image") << u">>a.flac"_s;
    QTest::newRow("sacd track") << u"|SACD:1"_s;
    QTest::newRow("mp4 family") << u"|CUE:1:2"_s;
}

// Opening a FIFO for reading blocks until someone opens it for writing, so the player has to look
// at the kind of file before it opens it. Each row leads into a different way of opening.
void TestMediaPlayer::nonRegularFilesAreNotOpened()
{
    QFETCH(QString, suffix);
    // The cue row uses an .m4a name to reach the MP4-family route, and the other rows use .mp3.
    const QString fifo = path(suffix.contains(u"CUE"_s) ? u"pipe.m4a"_s : u"pipe.mp3"_s);
    // Three rows share pipe.mp3, and mkfifo fails on a name that already exists.
    if (!QFileInfo::exists(fifo))
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    testsupport::DebugLogCapture log;
    TZRVMediaPlayer player;
    QSignalSpy failed(&player, &TZRVMediaPlayer::PlaybackFailed);
    // Started before Play, so that a Play stuck on the FIFO is noticed and reported instead of
    // hanging the whole run.
    audiofix::FifoWatchdog watchdog(fifo);
    player.Play(fifo + suffix);
    QVERIFY2(!watchdog.finish(), "Play waited on the FIFO");
    QVERIFY(player.GetIsNotPlayingAndNotPaused());
    QCOMPARE(player.GetState(), TPlayerState::psStopped);
    // The message names the file on disk, without the inner name or the type from the locator.
    QVERIFY2(log.contains(u"[Player] not a regular file: "_s + fifo),
             qPrintable(log.texts().join(u'\n')));
    QVERIFY(failed.wait(EventWaitMs));
}

void TestMediaPlayer::twoCueTracksOpenTheFileOnce()
{
    const QString file = path(u"shortcut.flac"_s);
    // Works on a copy because the test deletes the file while it is playing.
    QVERIFY(QFile::copy(m_tone, file));
    testsupport::DebugLogCapture log;
    TZRVMediaPlayer player;
    player.Play(file + u"|CUE:1:3"_s);
    QVERIFY(!player.GetIsNotPlayingAndNotPaused());
    // Gone from the folder, the file can only play on from the open handle.
    QVERIFY(QFile::remove(file));
    // On Unix an open file stays readable after its name is gone. Opening it again by name would
    // fail, so success here proves that the handle was kept.
    player.Play(file + u"|CUE:3:5"_s);
    QVERIFY(!player.GetIsNotPlayingAndNotPaused());
    QCOMPARE(player.GetLength(), 2000);
    QVERIFY(player.GetPosition() <= 200);
    QVERIFY(!log.contains(u"OpenFile failed"_s));
    // After a stop nothing is open any more.
    player.Stop();
    // Stop has closed the handle and the name no longer exists, so this attempt has to fail.
    player.Play(file + u"|CUE:5:7"_s);
    QVERIFY(log.contains(u"[Player] cannot open the file: "_s));
    QVERIFY(player.GetIsNotPlayingAndNotPaused());
}

void TestMediaPlayer::failedPlayLeavesNoLastFile()
{
    const QString file = path(u"late.flac"_s);
    TZRVMediaPlayer player;
    // The file does not exist yet. If the player remembered its name as the open file, the next
    // Play would take the shortcut for a second cue track and find nothing behind it.
    player.Play(file + u"|CUE:1:3"_s);
    QVERIFY(player.GetIsNotPlayingAndNotPaused());
    // From here on the file exists, and the same player must open it afresh.
    QVERIFY(QFile::copy(m_tone, file));
    player.Play(file + u"|CUE:3:5"_s);
    QVERIFY(!player.GetIsNotPlayingAndNotPaused());
}

void TestMediaPlayer::isoInnerFile()
{
    ZRV_REQUIRE_TOOL("xorriso");
    const QString root = path(u"isoroot"_s);
    QVERIFY(QDir().mkpath(root + u"/sub"_s));
    QVERIFY(audiofix::makeTone(root + u"/a.flac"_s, 2.0, 44100, {u"-sample_fmt"_s, u"s16"_s}));
    QVERIFY(QFile::copy(m_tone, root + u"/sub/b.flac"_s));
    const QString image = path(u"image.iso"_s);
    const auto r =
        testsupport::runTool(u"xorriso"_s, {u"-as"_s, u"mkisofs"_s, u"-quiet"_s, u"-iso-level"_s,
                                            u"3"_s, u"-o"_s, image, root});
    QVERIFY2(r.ok(), r.err.constData());
    // Reference for the capture: the same file decoded from the folder, without the image in
    // between.
    const auto direct = audiofix::decodeAll(platform::AudioSource::file(root + u"/a.flac"_s));

    // Two spellings of the same inner file, which must behave alike. Both captures go to the same
    // WAV name, one after the other.
    for (const QString &locator : {image + u">>a.flac"_s, image + u"|ISO:a.flac"_s}) {
        testsupport::DebugLogCapture log;
        const QString wav = path(u"iso.wav"_s);
        captureTo(wav, false);
        TZRVMediaPlayer player;
        player.Play(locator);
        // The line is there as soon as Play returns. Inner files are opened during the call, with
        // no loading state to wait for.
        QVERIFY2(log.contains(u"[Player] ISO stream opened: a.flac offset="_s),
                 qPrintable(log.texts().join(u'\n')));
        QCOMPARE(player.GetLength(), 2000);
        QVERIFY(waitUntilStopped(player, EventWaitMs));
        player.Stop();
        QVERIFY(audiofix::readWav(wav).data == direct.data);
    }
    {
        // A cue inside an inner file of a sub-folder, named by its full path.
        TZRVMediaPlayer player;
        // The inner file is a copy of the 8 s tone, and the cue from 2 s to 5 s leaves 3 s of it.
        player.Play(image + u"|ISO:sub/b.flac:2:5"_s);
        QVERIFY(!player.GetIsNotPlayingAndNotPaused());
        QCOMPARE(player.GetLength(), 3000);
    }
    testsupport::DebugLogCapture log;
    TZRVMediaPlayer player;
    player.Play(image + u"|ISO:missing.flac"_s);
    QVERIFY(log.contains(u"[Player] ISO file not found: missing.flac"_s));
    QVERIFY(player.GetIsNotPlayingAndNotPaused());
    player.Play(image + u"|ISO:"_s);
    // Looks for a complete log entry, not a part of one, so nothing may follow the colon and the
    // space where the name would stand.
    QVERIFY(log.texts().contains(u"[Player] ISO file not found: "_s));
}

void TestMediaPlayer::sacdTracksOfOneImage()
{
    // Two tracks of 2 s of DSD each.
    const QString image = path(u"sacd.iso"_s);
    QVERIFY(testsupport::writeFile(
        image,
        discfix::sacdImage({discfix::SacdTrack{u"One"_s, {}, {}, discfix::dsdFrames(150, 2, 1)},
                            discfix::SacdTrack{u"Two"_s, {}, {}, discfix::dsdFrames(150, 2, 2)}})));
    testsupport::DebugLogCapture log;
    TZRVMediaPlayer player;
    // Track number first, then the cue times inside that track: the second from 1 s to 2 s.
    player.Play(image + u"|SACD:1:1:2"_s);
    QVERIFY(waitUntilLoaded(player));
    QVERIFY2(log.contains(u"[Player] SACD playback started: track 1"_s),
             qPrintable(log.texts().join(u'\n')));
    QVERIFY(!player.GetIsNotPlayingAndNotPaused());
    // Another track of the same image with a cue start is not the open one.
    player.Play(image + u"|SACD:2:1:2"_s);
    QVERIFY(waitUntilLoaded(player));
    QVERIFY(log.contains(u"[Player] SACD playback started: track 2"_s));
    QVERIFY(!player.GetIsNotPlayingAndNotPaused());
    // The upper limit comes from the image, so this number can be refused only after the image has
    // been read, unlike SACD:0 in invalidTrackNumbers.
    player.Play(image + u"|SACD:7"_s);
    QVERIFY(waitUntilLoaded(player));
    QVERIFY(log.contains(u"[Player] SACD track 7 out of range (1..2)"_s));
    QVERIFY(player.GetIsNotPlayingAndNotPaused());
}

void TestMediaPlayer::extractedStreams()
{
    ZRV_REQUIRE_TOOL("genisoimage");
    // Gives back the bytes for building images and leaves the file in the folder, where some of
    // the cases play it directly. A failed encoding yields an empty array, which one check below
    // covers for all four.
    auto encode = [this](const QString &name, const QStringList &codec) {
        const QString file = path(name);
        return audiofix::makeTone(file, 2.0, 48000, codec) ? testsupport::readFile(file)
                                                           : QByteArray();
    };
    // ffmpeg counts its TrueHD and MLP encoders as experimental and refuses them without this
    // strictness level.
    const QStringList thd{u"-c:a"_s, u"truehd"_s, u"-strict"_s, u"-2"_s};
    const QStringList m2ts{u"-f"_s, u"mpegts"_s, u"-mpegts_m2ts_mode"_s, u"1"_s};
    const QByteArray ac3Ts = encode(u"ac3.m2ts"_s, QStringList{u"-c:a"_s, u"ac3"_s} + m2ts);
    const QByteArray thdTs = encode(u"thd.m2ts"_s, thd + m2ts);
    const QByteArray thdMp4 = encode(u"thd.m4a"_s, thd + QStringList{u"-f"_s, u"mp4"_s});
    const QByteArray mlp =
        encode(u"a.mlp"_s, {u"-c:a"_s, u"mlp"_s, u"-strict"_s, u"-2"_s, u"-f"_s, u"mlp"_s});
    QVERIFY(!ac3Ts.isEmpty() && !thdTs.isEmpty() && !thdMp4.isEmpty() && !mlp.isEmpty());

    // Built from the inside out: the stream file in STREAM, then STREAM in BDMV. The names must
    // match the inner path in the BDISO locator below.
    discfix::UdfNode stream{
        u"STREAM"_s, true, {}, {discfix::UdfNode{u"00001.m2ts"_s, false, thdTs, {}}}};
    const QString bd = path(u"bd.iso"_s);
    QVERIFY(testsupport::writeFile(
        bd, discfix::udfImage({discfix::UdfNode{u"BDMV"_s, true, {}, {stream}}})));

    const QByteArray aob = discfix::dvdaPacks(mlp, 0xA1);
    const QString root = path(u"dvda"_s);
    // The second field is the last 2048-byte sector, counted from 0. An AOB of 20480 bytes has 10
    // sectors and gives 9.
    QVERIFY(
        testsupport::writeFile(root + u"/AUDIO_TS/ATS_01_0.IFO"_s,
                               discfix::dvdaIfo({{0, quint32(aob.size() / 2048 - 1), 0, 180000}})));
    QVERIFY(testsupport::writeFile(root + u"/AUDIO_TS/ATS_01_1.AOB"_s, aob));
    const QString dvda = path(u"dvda.iso"_s);
    const auto r = testsupport::runTool(u"genisoimage"_s, {u"-quiet"_s, u"-o"_s, dvda, root});
    QVERIFY2(r.ok(), r.err.constData());

    // Each locator goes with a piece of the log line that shows which way the stream was opened.
    // The bar after thd.m2ts is an empty type and changes nothing.
    const QList<std::pair<QString, QString>> cases{
        {path(u"ac3.m2ts"_s), u" bytes, AC-3 core)"_s},
        {path(u"thd.m2ts"_s) + u"|"_s, u" bytes, TrueHD)"_s},
        {path(u"thd.m4a"_s), u"[Player] M4A TrueHD playback started ("_s},
        {bd + u"|BDISO:BDMV/STREAM/00001.m2ts"_s, u"[Player] BDISO playback started ("_s},
        {dvda + u"|DVDA:1"_s, u"[Player] DVDA MLP playback started: track 1 ("_s},
    };
    for (const auto &[locator, line] : cases) {
        testsupport::DebugLogCapture log;
        TZRVMediaPlayer player;
        player.Play(locator);
        // Needed before the log is read, because the line is written when the extracted track
        // starts and not during Play.
        QVERIFY(waitUntilLoaded(player));
        const QString all = log.texts().join(u'\n');
        QVERIFY2(all.contains(line), qPrintable(all));
        QVERIFY2(!player.GetIsNotPlayingAndNotPaused(), qPrintable(locator));
        // However slowly the machine plays it, the stream moves on.
        QTRY_VERIFY_WITH_TIMEOUT(player.GetPosition() > 100, 30000);
        // The length comes from the stream (raw TrueHD and MLP state none), so
        // the seek bar can move in it.
        QVERIFY2(qAbs(player.GetLength() - 2000) <= 50,
                 qPrintable(u"%1: length %2"_s.arg(locator).arg(player.GetLength())));
        // Paused, the track cannot reach its end before the seek is seen.
        player.Pause();
        QVERIFY(player.GetIsPaused());
        // A seek while paused must take effect without a resume; the position is read with the
        // track still paused.
        player.Seek(1500);
        QTRY_VERIFY_WITH_TIMEOUT(player.GetPosition() >= 1500, 30000);
        const qint32 after = player.GetPosition();
        // The stream may land somewhat behind the target, but not before it and not past the 2 s
        // that were encoded.
        QVERIFY2(after >= 1500 && after <= 2000, qPrintable(QString::number(after)));
    }
}

void TestMediaPlayer::invalidTrackNumbers_data()
{
    // The start of the expected log line; some lines go on with details that the test leaves open.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("line");
    QTest::newRow("dvda 0") << u"DVDA:0"_s << u"[Player] DVDA: invalid track number"_s;
    QTest::newRow("dvda extra parts")
        << u"DVDA:2:0:10"_s << u"[Player] DVDA: invalid track number"_s;
    QTest::newRow("sacd 0") << u"SACD:0"_s << u"[Player] SACD: invalid track number"_s;
    // The number is valid, but the file is the FLAC tone, so opening it as an image fails.
    QTest::newRow("sacd not an image") << u"SACD:1"_s << u"[Player] SACD open failed: "_s;
    QTest::newRow("bdiso not an image")
        << u"BDISO:BDMV/STREAM/00001.m2ts"_s
        << u"[Player] BDISO inner file not found: BDMV/STREAM/00001.m2ts"_s;
    // An empty type makes the test write a file of its own: 4000 equal bytes under an .m2ts name,
    // with no transport stream in them.
    QTest::newRow("m2ts not a stream") << QString() << u"[Player] M2TS open failed: "_s;
}

void TestMediaPlayer::invalidTrackNumbers()
{
    QFETCH(QString, type);
    QFETCH(QString, line);
    const QString file = type.isEmpty() ? path(u"x.m2ts"_s) : m_tone;
    if (type.isEmpty())
        QVERIFY(testsupport::writeFile(file, QByteArray(4000, 'x')));
    testsupport::DebugLogCapture log;
    TZRVMediaPlayer player;
    player.Play(file + u'|' + type);
    // Returns at once for a locator that Play refuses before any loading begins, so it serves all
    // rows.
    QVERIFY(waitUntilLoaded(player));
    QVERIFY2(log.contains(line), qPrintable(log.texts().join(u'\n')));
    QVERIFY(player.GetIsNotPlayingAndNotPaused());
}

void TestMediaPlayer::volumeIsClamped()
{
    TZRVMediaPlayer player;
    // Full volume is the default, which the sample comparison of the cue test depends on.
    QCOMPARE(player.GetVolume(), 100);
    player.SetVolume(150);
    QCOMPARE(player.GetVolume(), 100);
    player.SetVolume(-1);
    QCOMPARE(player.GetVolume(), 0);
}

// Here the file is fine and the output is not, so the failure comes at a later step than with a
// missing file.
void TestMediaPlayer::failedDeviceIsNotPlaying()
{
    qputenv("ZRV_AUDIO_OUTPUT", "bogus");
    testsupport::DebugLogCapture log;
    TZRVMediaPlayer player;
    player.Play(m_tone + u"|CUE:1:2"_s);
    QVERIFY(player.GetIsNotPlayingAndNotPaused());
    QVERIFY(log.contains(u"[Player] playback error: unknown audio output"_s));
    // Nothing is taken for open: the next cue track of the file tries again.
    qputenv("ZRV_AUDIO_OUTPUT", "null");
    // Same player, same file, another section: exactly the case in which an open file would be
    // reused.
    player.Play(m_tone + u"|CUE:2:3"_s);
    QVERIFY(!player.GetIsNotPlayingAndNotPaused());
}

void TestMediaPlayer::engineCaptureOfVolume_data()
{
    QTest::addColumn<int>("volume");
    QTest::newRow("100 is bit-identical") << 100;
    QTest::newRow("0 is silence") << 0;
}

void TestMediaPlayer::engineCaptureOfVolume()
{
    QFETCH(int, volume);
    // ALAC is lossless, so decoding gives 88200 frames that the capture can be compared with byte
    // for byte.
    const auto decoded = audiofix::decodeAll(platform::AudioSource::file(m_alac));
    QCOMPARE(decoded.frames(), 2 * 44100);
    const QString wav = path(u"engine.wav"_s);
    captureTo(wav, false);
    TMFAudioEngine engine;
    QVERIFY(engine.OpenFileW(m_alac));
    QCOMPARE(engine.GetDurationMs(), 2000);
    QVERIFY(engine.SetPlayerVolume(volume));
    QVERIFY(engine.StartPlayback());
    QElapsedTimer clock;
    clock.start();
    bool playing = true, paused = false;
    // Leaves the loop on time-out as well, with playing still true, which the check after it
    // reports.
    while (playing && clock.elapsed() < EventWaitMs) {
        QThread::msleep(5);
        engine.GetStatus(playing, paused);
    }
    QVERIFY(!playing);
    // Playing to the end leaves the position at the end, while StopPlayback puts it back to 0.
    QCOMPARE(engine.GetPositionMs(), 2000);
    // Closed before the capture is read, so the engine is done with the output by then.
    engine.Close();
    const auto captured = audiofix::readWav(wav);
    // Holds for volume 0 as well: silence is written as samples and not left out.
    QCOMPARE(captured.data.size(), decoded.data.size());
    // Full volume must not touch a single bit, so the samples may not pass through any rounding.
    // At 0 the capture has to consist of zero bytes, which is silence in signed samples.
    if (volume == 100)
        QVERIFY(captured.data == decoded.data);
    else
        QVERIFY(captured.data == QByteArray(decoded.data.size(), '\0'));
}

void TestMediaPlayer::engineSeekAndStates()
{
    TMFAudioEngine engine;
    QVERIFY(!engine.Seek(100)); // not ready
    QVERIFY(engine.OpenFileW(m_alac));
    // Targets outside the file are not refused but held at its limits: -100 becomes 0, and 99999
    // becomes 2000.
    QVERIFY(engine.Seek(-100));
    QCOMPARE(engine.GetPositionMs(), 0);
    QVERIFY(engine.Seek(99999));
    QCOMPARE(engine.GetPositionMs(), 2000);
    // Back to the start, since playback would otherwise begin at the end and be over at once.
    QVERIFY(engine.Seek(0));
    QVERIFY(engine.StopPlayback()); // not playing: true at once

    QVERIFY(engine.StartPlayback());
    QVERIFY(!engine.StartPlayback()); // already playing
    QThread::msleep(250);
    QVERIFY(engine.PausePlayback());
    // Pausing twice is refused, just as starting twice is.
    QVERIFY(!engine.PausePlayback());
    bool playing = false, paused = false;
    engine.GetStatus(playing, paused);
    // A paused track still counts as playing, so both flags are needed to tell running, paused and
    // stopped apart.
    QVERIFY(playing && paused);
    // Start while paused resumes.
    QVERIFY(engine.StartPlayback());
    engine.GetStatus(playing, paused);
    QVERIFY(playing && !paused);
    QVERIFY(engine.Seek(1500));
    // Read right after the seek during playback, with 100 ms allowed for what has played since.
    const int p = engine.GetPositionMs();
    QVERIFY2(p >= 1500 && p < 1600, qPrintable(QString::number(p)));
    // Stop while paused ends the thread and goes back to the start.
    QVERIFY(engine.PausePlayback());
    QVERIFY(engine.StopPlayback());
    engine.GetStatus(playing, paused);
    QVERIFY(!playing && !paused);
    QCOMPARE(engine.GetPositionMs(), 0);
    // After a stop there is nothing to resume; only a new start plays again.
    QVERIFY(!engine.ResumePlayback());
    QVERIFY(engine.StartPlayback());
    QThread::msleep(150);
    // Shows that the start begins at 0 and not at the earlier 1500: about 150 ms have played, and
    // the limit leaves room for a slow machine.
    QVERIFY(engine.GetPositionMs() < 400);
    // Closing works in the middle of playback, without a stop first.
    QVERIFY(engine.Close());
    // Close has let go of the file, so another start needs OpenFileW first.
    QVERIFY(!engine.StartPlayback());
}

void TestMediaPlayer::engineRejectsNonAudio()
{
    const QString junk = path(u"junk.m4a"_s);
    QVERIFY(testsupport::writeFile(junk, QByteArray(5000, 'j')));
    TMFAudioEngine engine;
    // The name has a suitable extension, so the refusal has to come from the contents.
    QVERIFY(!engine.OpenFileW(junk));
    // A failed open leaves the engine as if nothing had been opened.
    QVERIFY(!engine.StartPlayback());
    QVERIFY(!engine.Seek(0));
    testsupport::DebugLogCapture log;
    TZRVMediaPlayer player;
    // The same file through the player, whose log line shows that the .m4a name led to the
    // fallback engine.
    player.Play(junk);
    QVERIFY(log.contains(u"[Player] fallback engine cannot open the file: "_s + junk));
    QVERIFY(player.GetIsNotPlayingAndNotPaused());
}

void TestMediaPlayer::mediaFoundationRouteWithCue()
{
    TZRVMediaPlayer player([this] { return m_tick.load(); });
    player.Play(m_alac + u"|CUE:1:2"_s);
    QVERIFY(!player.GetIsNotPlayingAndNotPaused());
    // The cue is handled alike on this route: 1 s out of the 2 s file, with positions counted from
    // the start of the cue.
    QCOMPARE(player.GetLength(), 1000);
    QVERIFY(player.GetPosition() <= 100);
    player.Pause();
    QVERIFY(player.GetIsPaused());
    player.Resume();
    QVERIFY(!player.GetIsPaused());
    // Every cue track of an MP4-family file reopens it.
    player.Play(m_alac + u"|CUE:0:1"_s);
    QVERIFY(!player.GetIsNotPlayingAndNotPaused());
    QCOMPARE(player.GetLength(), 1000);
    player.Stop();
    QVERIFY(player.GetIsNotPlayingAndNotPaused());
}

void TestMediaPlayer::playTool()
{
    const QString tool = testsupport::builtProgram(u"zrv-play"_s);
    QVERIFY2(QFile::exists(tool), "zrv-play is not built");
    // The section is 6 s long and the seek goes to 5.5 s, so its end is 500 ms away and the 900 ms
    // are enough to cross it.
    auto r = testsupport::runTool(
        tool, {m_tone + u"|CUE:1:7"_s, u"--seek"_s, u"5500"_s, u"--ms"_s, u"900"_s});
    QVERIFY2(r.ok(), r.err.constData());
    QVERIFY(r.out.startsWith("length=6000\n"));
    // From 5.5 s into the cue, clamped at its end while the 2 s after the seek last.
    QVERIFY(r.out.contains("\nposition=5"));
    // Playback has gone past the end by then, yet the tool must not print more than the length.
    QVERIFY(r.out.contains("\nposition=6000\n"));
    QVERIFY(r.out.endsWith("stopped\n"));
    r = testsupport::runTool(tool, {path(u"missing.flac"_s)});
    // A failure shows in the exit code and in one plain line of output, while the reason goes to
    // the error stream, where it does not disturb a caller that reads the output.
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QByteArray("not playing\n"));
    QVERIFY(r.err.contains("[Player] cannot open the file: "));
}

QTEST_GUILESS_MAIN(TestMediaPlayer)
#include "tst_mediaplayer.moc"
