// Playback over the playlist as the main window drives it: auto-advance through real
// files played into the WAV-file output, repeat, a playlist that cannot play at all,
// Stop while paused, and the desktop's media controls over a bus of the test's own.

#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "platform/audio/AudioOutput.h"
#include "platform/dataset/SqlConnection.h"
#include "player/uMediaPlayer.h"
#include "player/uPlaybackControl.h"
#include "player/uPlaylist.h"
#include "player/uPlaylistAppend.h"

#include "MprisDesktop.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// Collects the player's Seeked signals as the desktop hears them.
class SeekedListener : public QObject
{
    Q_OBJECT
public:
    QList<qlonglong> positions;
public Q_SLOTS:
    void onSeeked(qlonglong position) { positions << position; }
};

class TestPlaybackControl : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QStringList m_files; // three one-second tones

    struct Rig {
        TZRVMediaPlayer player;
        TPlaylistModel playlist;
        TPlaybackControl control{&player, &playlist};
        QList<int> started; // the playlist index of every entry handed to the player
        QList<int> playing; // ... and of every entry that really started playing
        int nothingPlayable = 0;
        Rig(const QStringList &files)
        {
            for (const QString &file : files) {
                auto item = std::make_unique<TPlaylistItem>();
                item->Filepath = file;
                item->TrackTitle = QFileInfo(file).baseName();
                item->TrackLengthSec = 1;
                playlist.Add(std::move(item));
            }
            QObject::connect(&control, &TPlaybackControl::ItemStarted, &control,
                             [this] { started << playlist.CurrentIndex(); });
            QObject::connect(&control, &TPlaybackControl::ItemPlaying, &control,
                             [this] { playing << playlist.CurrentIndex(); });
            QObject::connect(&control, &TPlaybackControl::NothingPlayable, &control,
                             [this] { ++nothingPlayable; });
        }
    };

    void useWavOutput(bool paced)
    {
        qputenv("ZRV_AUDIO_OUTPUT", "wav:" + m_dir.filePath(u"out.wav"_s).toUtf8());
        platform::setAudioOutputPaced(paced);
    }

    // The desktop side of the private bus.
    std::unique_ptr<testsupport::PrivateSessionBus> m_bus;
    QDBusConnection desktop() { return QDBusConnection(u"desktop-side"_s); }
    bool nameOnBus() { return playertest::mprisNameOnBus(desktop()); }
    QDBusPendingCall send(const QString &interface, const QString &method,
                          const QVariantList &args = {})
    {
        return playertest::mprisSend(desktop(), interface, method, args);
    }
    bool callPlayer(const QString &method)
    {
        const QDBusPendingCall call = send(u"org.mpris.MediaPlayer2.Player"_s, method);
        return call.isFinished() && !call.isError();
    }
    QVariant playerProperty(const QString &name)
    {
        QDBusPendingReply<QDBusVariant> reply = send(u"org.freedesktop.DBus.Properties"_s, u"Get"_s,
                                                     {u"org.mpris.MediaPlayer2.Player"_s, name});
        return reply.isValid() ? reply.value().variant() : QVariant();
    }
    QString playbackStatus()
    {
        QDBusPendingReply<QDBusVariant> reply =
            send(u"org.freedesktop.DBus.Properties"_s, u"Get"_s,
                 {u"org.mpris.MediaPlayer2.Player"_s, u"PlaybackStatus"_s});
        return reply.isValid() ? reply.value().variant().toString() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        ZRV_REQUIRE_TOOL("ffmpeg");
        QVERIFY(m_dir.isValid());
        for (int i = 0; i < 3; ++i) {
            m_files << m_dir.filePath(u"tone%1.wav"_s.arg(i));
            QVERIFY(audiofix::makeTone(m_files.last(), 1.0, 44100));
        }
        m_bus = std::make_unique<testsupport::PrivateSessionBus>();
        QVERIFY2(!m_bus->address().isEmpty(), qPrintable(m_bus->error()));
        QVERIFY(QDBusConnection::connectToBus(m_bus->address(), u"player-side"_s).isConnected());
        QVERIFY(QDBusConnection::connectToBus(m_bus->address(), u"desktop-side"_s).isConnected());
    }
    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(u"player-side"_s);
        QDBusConnection::disconnectFromBus(u"desktop-side"_s);
        m_bus.reset();
    }
    void cleanup()
    {
        qputenv("ZRV_AUDIO_OUTPUT", "null");
        platform::setAudioOutputPaced(true);
        testsupport::setOption(QStringLiteral("Player.TaskbarButtons"), true);
        testsupport::setOption(QStringLiteral("Player.KeyboardMediaKeys"), false);
    }

    void advancesThroughThePlaylist_data();
    void advancesThroughThePlaylist();
    void unplayableListStopsAfterOneRound_data();
    void unplayableListStopsAfterOneRound();
    void transportCommands();
    void shuffleFindsThePlayableEntry_data();
    void shuffleFindsThePlayableEntry();
    void shufflePicks();
    void nowPlayingCaption();
    void desktopControls();
    void desktopSeesPositionAndSeeks();
    void entriesFromTheCatalogue();
};

void TestPlaybackControl::advancesThroughThePlaylist_data()
{
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("plays 0 1 2 and stops") << false << QList<int>{0, 1, 2};
    QTest::newRow("repeat starts again at 0") << true << QList<int>{0, 1, 2, 0};
}

void TestPlaybackControl::advancesThroughThePlaylist()
{
    QFETCH(bool, repeat);
    QFETCH(QList<int>, expected);
    useWavOutput(false);
    Rig rig(m_files);
    rig.control.SetRepeat(repeat);
    rig.control.Play();
    if (repeat) {
        QTRY_VERIFY_WITH_TIMEOUT(rig.started.size() >= expected.size(), EventWaitMs);
        QCOMPARE(rig.started.mid(0, expected.size()), expected);
        QVERIFY(rig.control.TimerRunning());
        rig.control.Stop();
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!rig.control.TimerRunning(), EventWaitMs);
        QCOMPARE(rig.started, expected);
        // The last entry stays current and the player is idle.
        QCOMPARE(rig.playlist.CurrentIndex(), 2);
        QVERIFY(rig.player.GetIsNotPlayingAndNotPaused());
        // The last entry played in full into the output: one second.
        const audiofix::Pcm out = audiofix::readWav(m_dir.filePath(u"out.wav"_s));
        QVERIFY(out.format.isValid());
        QCOMPARE(out.frames(), 44100);
    }
}

void TestPlaybackControl::unplayableListStopsAfterOneRound_data()
{
    QTest::addColumn<bool>("shuffle");
    QTest::newRow("repeat") << false;
    QTest::newRow("repeat and shuffle") << true;
}

void TestPlaybackControl::unplayableListStopsAfterOneRound()
{
    QFETCH(bool, shuffle);
    useWavOutput(false);
    Rig rig({m_dir.filePath(u"gone0.wav"_s), m_dir.filePath(u"gone1.wav"_s),
             m_dir.filePath(u"gone2.wav"_s)});
    rig.control.SetRepeat(true);
    rig.control.SetShuffle(shuffle);
    QStringList stopLines;
    DebugMode = true;
    const int listener = addDebugLogListener([&stopLines](const QString &, const QString &text) {
        if (text.contains(u"playback stopped"_s))
            stopLines << text;
    });
    rig.control.Play();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.control.TimerRunning(), EventWaitMs);
    QTest::qWait(3 * TPlaybackControl::TimerIntervalMs);
    removeDebugLogListener(listener);
    DebugMode = false;
    QCOMPARE(stopLines.size(), 1);
    // The window is told once; no entry counts as playing.
    QCOMPARE(rig.nothingPlayable, 1);
    QVERIFY(rig.playing.isEmpty());
    // One attempt per entry, then no more.
    QCOMPARE(rig.started.size(), 3);
    if (!shuffle)
        QCOMPARE(rig.started, (QList<int>{0, 1, 2}));

    // A playable entry among failures resets the count: the list plays on.
    rig.playlist.Items(1)->Filepath = m_files[0];
    rig.control.SetShuffle(false);
    rig.started.clear();
    rig.control.PlayIndex(0);
    QTRY_VERIFY_WITH_TIMEOUT(rig.started.size() >= 5, EventWaitMs);
    QCOMPARE(rig.started.mid(0, 5), (QList<int>{0, 1, 2, 0, 1}));
    rig.control.Stop();
}

void TestPlaybackControl::transportCommands()
{
    useWavOutput(true);
    Rig rig(m_files);
    rig.control.SetRepeat(false);
    // Nothing before anything is current; Play starts the first entry.
    QVERIFY(!rig.control.CanStop());
    rig.control.Play();
    QCOMPARE(rig.started, QList<int>{0});
    QVERIFY(rig.control.TimerRunning());
    rig.control.Pause();
    QVERIFY(rig.player.GetIsPaused());
    QVERIFY(!rig.control.TimerRunning());
    // Stop applies while paused.
    QVERIFY(rig.control.CanStop());
    rig.control.Play(); // resumes, does not restart
    QCOMPARE(rig.started, QList<int>{0});
    QVERIFY(rig.control.TimerRunning());
    rig.control.Pause();
    rig.control.Stop();
    QVERIFY(rig.player.GetIsNotPlayingAndNotPaused());
    QCOMPARE(rig.playlist.CurrentIndex(), -1);
    QVERIFY(!rig.control.CanStop());

    // Next on the last entry: nothing without repeat, the first with it; Previous on
    // the first with repeat: the last.
    rig.control.PlayIndex(2);
    rig.control.Next();
    QCOMPARE(rig.playlist.CurrentIndex(), 2);
    QVERIFY(!rig.control.CanPlayNext());
    rig.control.SetRepeat(true);
    QVERIFY(rig.control.CanPlayNext());
    rig.control.Next();
    QCOMPARE(rig.playlist.CurrentIndex(), 0);
    rig.control.Prev();
    QCOMPARE(rig.playlist.CurrentIndex(), 2);
    rig.control.Stop();

    // Play on an empty playlist does nothing.
    TZRVMediaPlayer player;
    TPlaylistModel empty;
    TPlaybackControl idle(&player, &empty);
    idle.Play();
    QVERIFY(!idle.TimerRunning());
    QVERIFY(!idle.CanPlayNext());
}

void TestPlaybackControl::shuffleFindsThePlayableEntry_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 12; ++seed)
        QTest::addRow("seed %u", seed) << seed;
}

// Two entries that fail and one that plays, in shuffle: the failing ones are not drawn
// again while the playable one is left, so it plays after at most two failures.
void TestPlaybackControl::shuffleFindsThePlayableEntry()
{
    QFETCH(quint32, seed);
    useWavOutput(true);
    Rig rig({m_dir.filePath(u"gone0.wav"_s), m_dir.filePath(u"gone1.wav"_s), m_files[0]});
    rig.control.SetRepeat(true);
    rig.control.SetShuffle(true);
    rig.control.SeedShuffle(seed);
    rig.control.PlayIndex(0);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.playing.isEmpty() || !rig.control.TimerRunning(), EventWaitMs);
    rig.control.Stop();
    QCOMPARE(rig.nothingPlayable, 0);
    QCOMPARE(rig.playing.value(0, -1), 2);
    // Each failing entry was tried at most once before.
    const QList<int> before = rig.started.mid(0, rig.started.indexOf(2));
    QCOMPARE(QSet<int>(before.cbegin(), before.cend()).size(), before.size());
    QVERIFY(!before.contains(2));
}

void TestPlaybackControl::shufflePicks()
{
    Rig one(m_files.mid(0, 1));
    QCOMPARE(one.control.PickShuffleIndex(), 0);
    Rig rig(m_files);
    rig.playlist.SetCurrentIndex(1);
    rig.control.SeedShuffle(7);
    QSet<int> seen;
    for (int i = 0; i < 200; ++i) {
        const int index = rig.control.PickShuffleIndex();
        QVERIFY(index >= 0 && index < 3);
        seen << index;
    }
    // Nine draws in a row on the current entry of three: practically never.
    QCOMPARE(seen, (QSet<int>{0, 2}));
}

void TestPlaybackControl::nowPlayingCaption()
{
    const QString text(75, u'x');
    QCOMPARE(TPlaybackControl::NowPlayingCaption(text), QString(60, u'x') + QChar(0x2026));
    QCOMPARE(TPlaybackControl::NowPlayingCaption(QString(60, u'y')), QString(60, u'y'));
}

void TestPlaybackControl::desktopControls()
{
    useWavOutput(true);
    Rig rig(m_files);
    rig.control.SetRepeat(false);
    testsupport::setOption(QStringLiteral("Player.TaskbarButtons"), false);
    testsupport::setOption(QStringLiteral("Player.KeyboardMediaKeys"), false);
    rig.control.CreateTaskbarButtons({}, QDBusConnection(u"player-side"_s));
    rig.control.SetToolbarVisible(true);
    QTest::qWait(100);
    QVERIFY(!nameOnBus());

    testsupport::setOption(QStringLiteral("Player.KeyboardMediaKeys"), true);
    rig.control.ApplyPlayerOptions();
    QTRY_VERIFY(nameOnBus());

    // PlayPause toggles the status and the player with it.
    QVERIFY(callPlayer(u"PlayPause"_s));
    QTRY_COMPARE(playbackStatus(), u"Playing"_s);
    QCOMPARE(rig.playlist.CurrentIndex(), 0);
    QVERIFY(callPlayer(u"PlayPause"_s));
    QTRY_COMPARE(playbackStatus(), u"Paused"_s);
    QVERIFY(rig.player.GetIsPaused());
    QVERIFY(callPlayer(u"PlayPause"_s));
    QTRY_COMPARE(playbackStatus(), u"Playing"_s);

    // Next moves to the next entry of the playlist.
    QVERIFY(callPlayer(u"Next"_s));
    QTRY_COMPARE(rig.playlist.CurrentIndex(), 1);
    QCOMPARE(rig.started, (QList<int>{0, 1}));

    // Stop reaches a paused player.
    QVERIFY(callPlayer(u"Pause"_s));
    QTRY_VERIFY(rig.player.GetIsPaused());
    QVERIFY(callPlayer(u"Stop"_s));
    QTRY_COMPARE(playbackStatus(), u"Stopped"_s);
    QCOMPARE(rig.playlist.CurrentIndex(), -1);

    testsupport::setOption(QStringLiteral("Player.KeyboardMediaKeys"), false);
    rig.control.ApplyPlayerOptions();
    QTRY_VERIFY(!nameOnBus());
}

// While a track plays the desktop reads where it is and may move it, by an offset or to a
// position of the current track; stopped, it may not.
void TestPlaybackControl::desktopSeesPositionAndSeeks()
{
    const QString tone = m_dir.filePath(u"long.wav"_s);
    QVERIFY(audiofix::makeTone(tone, 40.0, 44100));
    qputenv("ZRV_AUDIO_OUTPUT", "null");
    platform::setAudioOutputPaced(true);
    Rig rig({tone});
    testsupport::setOption(QStringLiteral("Player.KeyboardMediaKeys"), true);
    rig.control.CreateTaskbarButtons({}, QDBusConnection(u"player-side"_s));
    rig.control.ApplyPlayerOptions();
    QTRY_VERIFY(nameOnBus());
    QCOMPARE(playerProperty(u"CanSeek"_s).toBool(), false);

    QVERIFY(callPlayer(u"Play"_s));
    QTRY_COMPARE(playbackStatus(), u"Playing"_s);
    QTRY_VERIFY(playerProperty(u"Position"_s).toLongLong() > 0);
    QCOMPARE(playerProperty(u"CanSeek"_s).toBool(), true);

    // To 30 s of this track; a position for another track is ignored.
    QDBusArgument metadataArg = playerProperty(u"Metadata"_s).value<QDBusArgument>();
    QVariantMap metadata;
    metadataArg >> metadata;
    const auto track = metadata.value(u"mpris:trackid"_s).value<QDBusObjectPath>();
    QVERIFY(!track.path().isEmpty());
    QDBusPendingCall call =
        send(u"org.mpris.MediaPlayer2.Player"_s, u"SetPosition"_s,
             {QVariant::fromValue(QDBusObjectPath(u"/org/zorvane/track/other"_s)),
              qlonglong(30'000'000)});
    QVERIFY(call.isFinished() && !call.isError());
    QVERIFY(playerProperty(u"Position"_s).toLongLong() < 20'000'000);
    call = send(u"org.mpris.MediaPlayer2.Player"_s, u"SetPosition"_s,
                {QVariant::fromValue(track), qlonglong(30'000'000)});
    QVERIFY2(call.isFinished() && !call.isError(), qPrintable(call.error().message()));
    QTRY_VERIFY(playerProperty(u"Position"_s).toLongLong() >= 30'000'000);
    QVERIFY(rig.player.GetPosition() >= 30'000);

    // Back by 20 s.
    call = send(u"org.mpris.MediaPlayer2.Player"_s, u"Seek"_s, {qlonglong(-20'000'000)});
    QVERIFY(call.isFinished() && !call.isError());
    QTRY_VERIFY(rig.player.GetPosition() < 20'000);
    QVERIFY(playerProperty(u"Position"_s).toLongLong() < 20'000'000);

    // A jump made in the program (a seek bar let go) is announced to the desktop, too.
    SeekedListener seeked;
    QVERIFY(desktop().connect(QString(), u"/org/mpris/MediaPlayer2"_s,
                              u"org.mpris.MediaPlayer2.Player"_s, u"Seeked"_s, &seeked,
                              SLOT(onSeeked(qlonglong))));
    QList<qint32> ticks;
    QObject::connect(&rig.control, &TPlaybackControl::PositionTick,
                     [&](qint32 position) { ticks << position; });
    rig.control.SeekTo(25'000);
    QVERIFY(!ticks.isEmpty() && ticks.first() >= 25'000);
    QTRY_VERIFY(!seeked.positions.isEmpty());
    QVERIFY(seeked.positions.first() >= 25'000'000);

    QVERIFY(callPlayer(u"Stop"_s));
    QTRY_COMPARE(playbackStatus(), u"Stopped"_s);
    QCOMPARE(playerProperty(u"CanSeek"_s).toBool(), false);
    testsupport::setOption(QStringLiteral("Player.KeyboardMediaKeys"), false);
    rig.control.ApplyPlayerOptions();
    QTRY_VERIFY(!nameOnBus());
}

// Tracks of releases in disc and track order, without rows whose file is not there.
void TestPlaybackControl::entriesFromTheCatalogue()
{
    SqlConnection c(u"append"_s);
    c.setDatabaseName(m_dir.filePath(u"append.db"_s));
    c.open();
    c.exec(u"CREATE TABLE Tracks2 (ID INTEGER PRIMARY KEY, ReleaseId INTEGER, Artist TEXT, "
           u"TrackNo INTEGER, TrackTitle TEXT, TrackLength REAL, DiscNo INTEGER, "
           u"Filepath TEXT, FileType TEXT)"_s);
    const auto add = [&](int id, int release, int disc, int no, const QString &path) {
        c.exec(u"INSERT INTO Tracks2 VALUES (?, ?, 'Art', ?, ?, ?, ?, ?, '')"_s,
               {id, release, no, u"T%1"_s.arg(id), 90.0 / 86400.0, disc, path});
    };
    add(1, 7, 2, 1, m_files[0]);
    add(2, 7, 1, 2, m_files[1]);
    add(3, 7, 1, 1, m_files[2]);
    add(4, 7, 1, 3, QString());                          // no file path
    add(5, 7, 1, 4, m_dir.filePath(u"not-there.wav"_s)); // file gone
    add(6, 8, 1, 1, m_files[0]);
    const TPlaylistItems items = PlaylistItemsOfReleases(c, {7, 0, 8});
    QStringList got;
    for (const auto &item : items)
        got << item->TrackTitle;
    QCOMPARE(got, (QStringList{u"T3"_s, u"T2"_s, u"T1"_s, u"T6"_s}));
    QCOMPARE(items[0]->SourceTrackID, 3);
    QCOMPARE(qRound(items[0]->TrackLengthSec), 90);
    QCOMPARE(items[0]->Filepath, m_files[2]);
    QCOMPARE(PlaylistItemsOfTracks(c, {5, 4, 2}).size(), size_t(1));

    // A batch is one change of the playlist.
    TPlaylistModel playlist;
    QList<QPair<int, int>> inserts;
    playlist.OnChange = [&](TPlaylistModel *, TPlaylistChangeKind kind, int a, int b) {
        QCOMPARE(kind, TPlaylistChangeKind::pckInsert);
        inserts << qMakePair(a, b);
    };
    playlist.Add(std::make_unique<TPlaylistItem>());
    QCOMPARE(playlist.AddMany(PlaylistItemsOfReleases(c, {7})), 3);
    QCOMPARE(inserts, (QList<QPair<int, int>>{{0, -1}, {1, 3}}));
    QCOMPARE(playlist.AddMany({}), 0);
    QCOMPARE(inserts.size(), 2);
    c.close();
}

QTEST_GUILESS_MAIN(TestPlaybackControl)
#include "tst_playbackcontrol.moc"
