// The player's buttons on the desktop, over a session bus of the test's own: the
// MPRIS name is on the bus only while the buttons are on, the desktop's
// PlayPause and Next reach the player, and the player's state reaches the desktop.

#include "player/uTaskbarButtons.h"

#include "MprisDesktop.h"
#include "support/TestSupport.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A player of three entries as the main window drives it.
struct StandInPlayer {
    // Index from 0 to 2; Next and Previous wrap around.
    int entry = 0;
    bool playing = false;
    // Pausing leaves playing set, so a paused player has both flags true and only Stop clears the
    // two together.
    bool paused = false;
    QList<TTaskbarMediaButton> pressed;
};

} // namespace

class TestTaskbarButtons : public QObject
{
    Q_OBJECT
private:
    // Created in initTestCase and shared by all slots; it has to outlive both named connections.
    std::unique_ptr<testsupport::PrivateSessionBus> bus;

    // This only looks up a connection by name. It is a connected one between initTestCase, which
    // registers both names, and cleanupTestCase, which removes them. Two separate connections make
    // the desktop's calls travel over the bus as they would between programs.
    QDBusConnection service() { return QDBusConnection(u"player-side"_s); }
    QDBusConnection desktop() { return QDBusConnection(u"desktop-side"_s); }

    bool nameOnBus() { return playertest::mprisNameOnBus(desktop()); }
    QDBusPendingCall send(const QString &interface, const QString &method,
                          const QVariantList &args = {})
    {
        return playertest::mprisSend(desktop(), interface, method, args);
    }

    // The reply has to be in when send returns. A failed check leaves only this helper, not the
    // calling slot, but Qt Test still records the slot as failed.
    void callPlayer(const QString &method)
    {
        const QDBusPendingCall call = send(u"org.mpris.MediaPlayer2.Player"_s, method);
        QVERIFY(call.isFinished());
        QVERIFY2(!call.isError(), qPrintable(call.error().message()));
    }

    // Properties.Get wraps its answer in a D-Bus variant, which is unwrapped here. An error reply
    // gives an invalid QVariant, which reads as an empty string or false in the comparisons.
    QVariant property(const QString &name)
    {
        QDBusPendingReply<QDBusVariant> reply = send(u"org.freedesktop.DBus.Properties"_s, u"Get"_s,
                                                     {u"org.mpris.MediaPlayer2.Player"_s, name});
        return reply.isValid() ? reply.value().variant() : QVariant();
    }

private Q_SLOTS:
    void initTestCase()
    {
        bus = std::make_unique<testsupport::PrivateSessionBus>();
        QVERIFY2(!bus->address().isEmpty(), qPrintable(bus->error()));
        QVERIFY(QDBusConnection::connectToBus(bus->address(), u"player-side"_s).isConnected());
        QVERIFY(QDBusConnection::connectToBus(bus->address(), u"desktop-side"_s).isConnected());
    }
    void cleanupTestCase()
    {
        // The connections are closed before the bus they belong to is destroyed.
        QDBusConnection::disconnectFromBus(u"player-side"_s);
        QDBusConnection::disconnectFromBus(u"desktop-side"_s);
        bus.reset();
    }

    void nameOnlyWhileOn();
    void desktopControlsThePlayer();
    void disabledButtonsAreDropped();
    void withoutBusNothingHappens();
};

void TestTaskbarButtons::nameOnlyWhileOn()
{
    TTaskbarMediaButtons buttons({u"Previous"_s, u"Play"_s, u"Pause"_s, u"Stop"_s, u"Next"_s},
                                 service());
    // Constructing the buttons must not claim the name; only SetVisible(true) does. Names come and
    // go asynchronously, so the later checks poll with QTRY_VERIFY. The second switch-on shows
    // that the name can be taken again after it was given up.
    QVERIFY(!nameOnBus());
    buttons.SetVisible(true);
    QTRY_VERIFY(nameOnBus());
    buttons.SetVisible(false);
    QTRY_VERIFY(!nameOnBus());
    buttons.SetVisible(true);
    QTRY_VERIFY(nameOnBus());
}

void TestTaskbarButtons::desktopControlsThePlayer()
{
    TTaskbarMediaButtons buttons({}, service());
    StandInPlayer player;
    // Closes the loop as the main window would: a click changes the player, and the new state goes
    // back through SetPlaybackState. PlayPause depends on that report, since it arrives here as
    // tmbPlay or tmbPause according to the last state given.
    QObject::connect(&buttons, &TTaskbarMediaButtons::clicked, [&](TTaskbarMediaButton button) {
        player.pressed << button;
        switch (button) {
        case tmbPlay:
            player.playing = true;
            player.paused = false;
            break;
        case tmbPause:
            player.paused = true;
            break;
        case tmbStop:
            player.playing = player.paused = false;
            break;
        case tmbNext:
            player.entry = (player.entry + 1) % 3;
            break;
        case tmbPrev:
            // Adding 2 steps back by one modulo 3, so entry 0 goes to 2. Subtracting 1 would give
            // -1, because the C++ remainder keeps the sign.
            player.entry = (player.entry + 2) % 3;
            break;
        }
        buttons.SetPlaybackState(player.playing, player.paused);
    });
    buttons.SetVisible(true);
    QTRY_VERIFY(nameOnBus());
    QCOMPARE(property(u"PlaybackStatus"_s).toString(), u"Stopped"_s);

    callPlayer(u"PlayPause"_s);
    QCOMPARE(property(u"PlaybackStatus"_s).toString(), u"Playing"_s);
    callPlayer(u"PlayPause"_s);
    QCOMPARE(property(u"PlaybackStatus"_s).toString(), u"Paused"_s);
    callPlayer(u"PlayPause"_s);
    QCOMPARE(property(u"PlaybackStatus"_s).toString(), u"Playing"_s);

    callPlayer(u"Next"_s);
    QCOMPARE(player.entry, 1);
    // Stop works while paused, too.
    callPlayer(u"Pause"_s);
    callPlayer(u"Stop"_s);
    QCOMPARE(property(u"PlaybackStatus"_s).toString(), u"Stopped"_s);
    // The three PlayPause calls arrive as play, pause, play; Next, Pause and Stop follow as
    // themselves.
    QCOMPARE(player.pressed,
             (QList<TTaskbarMediaButton>{tmbPlay, tmbPause, tmbPlay, tmbNext, tmbPause, tmbStop}));

    // The duration goes in as milliseconds, while MPRIS lengths are in microseconds: 312000
    // becomes 312000000.
    buttons.SetNowPlaying(u"42"_s, u"Hells Bells"_s, u"AC/DC"_s, 312000);
    const QVariant metadata = property(u"Metadata"_s);
    QVERIFY(metadata.isValid());
    // A D-Bus dictionary inside a variant arrives still marshalled as a QDBusArgument and has to
    // be streamed into a map before its keys can be read.
    const QDBusArgument arg = metadata.value<QDBusArgument>();
    QVariantMap map;
    arg >> map;
    QCOMPARE(map.value(u"xesam:title"_s).toString(), u"Hells Bells"_s);
    QCOMPARE(map.value(u"mpris:length"_s).toLongLong(), 312000000LL);

    // The desktop's "raise" reaches the program.
    bool raised = false;
    QObject::connect(&buttons, &TTaskbarMediaButtons::raiseRequested, [&] { raised = true; });
    const QDBusPendingCall raise = send(u"org.mpris.MediaPlayer2"_s, u"Raise"_s);
    QVERIFY(raise.isFinished() && !raise.isError());
    QTRY_VERIFY(raised);
}

void TestTaskbarButtons::disabledButtonsAreDropped()
{
    TTaskbarMediaButtons buttons({}, service());
    QList<TTaskbarMediaButton> pressed;
    QObject::connect(&buttons, &TTaskbarMediaButtons::clicked,
                     [&](TTaskbarMediaButton b) { pressed << b; });
    // Disabled before the buttons are on the bus, so the setting has to survive SetVisible.
    buttons.SetEnabled(tmbNext, false);
    buttons.SetVisible(true);
    QTRY_VERIFY(nameOnBus());
    QCOMPARE(property(u"CanGoNext"_s).toBool(), false);
    // callPlayer also fails on an error reply, so a disabled Next has to be answered normally and
    // yet raise no click.
    callPlayer(u"Next"_s);
    QVERIFY(pressed.isEmpty());
    // Enabling takes effect while the buttons are on, without switching them off first.
    buttons.SetEnabled(tmbNext, true);
    QCOMPARE(property(u"CanGoNext"_s).toBool(), true);
    callPlayer(u"Next"_s);
    QCOMPARE(pressed, QList<TTaskbarMediaButton>{tmbNext});
}

void TestTaskbarButtons::withoutBusNothingHappens()
{
    QDBusConnection none(u"no-bus"_s); // never connected
    // Looking up a name that was never registered gives a disconnected QDBusConnection. Each
    // setter has to cope with it, and the service must stay inactive even though SetVisible(true)
    // was called.
    TTaskbarMediaButtons buttons({}, none);
    buttons.SetVisible(true);
    buttons.SetPlaybackState(true, false);
    buttons.SetProgress(50, true);
    QVERIFY(!buttons.Service().isActive());
}

QTEST_GUILESS_MAIN(TestTaskbarButtons)
#include "tst_taskbarbuttons.moc"
