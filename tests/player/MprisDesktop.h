#pragma once
// The desktop's side of the player's MPRIS service on a test's private session bus.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QTest>

namespace playertest {

inline const QString kMprisName = QStringLiteral("org.mpris.MediaPlayer2.zorvane");

// Whether the player's name is on the bus seen through `desktop`.
inline bool mprisNameOnBus(const QDBusConnection &desktop)
{
    const QDBusReply<bool> reply = desktop.interface()->isServiceRegistered(kMprisName);
    return reply.isValid() && reply.value();
}

// Calls `method` of the player's `interface` without blocking this thread, which serves the
// call (an interface object would introspect the service synchronously first); waits at most
// 15 seconds for the answer.
inline QDBusPendingCall mprisSend(const QDBusConnection &desktop, const QString &interface,
                                  const QString &method, const QVariantList &args = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        kMprisName, QStringLiteral("/org/mpris/MediaPlayer2"), interface, method);
    message.setArguments(args);
    QDBusPendingCall call = desktop.asyncCall(message, 10000);
    QDeadlineTimer deadline(15000);
    while (!call.isFinished() && !deadline.hasExpired())
        QTest::qWait(5);
    return call;
}

} // namespace playertest
