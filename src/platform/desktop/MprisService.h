#pragma once
// The desktop's media controls and media keys: an MPRIS service on the session
// bus (org.mpris.MediaPlayer2 and its Player interface) that turns the desktop's
// requests into button presses and shows the player's state, and the launcher
// entry's progress. Both are quietly absent without a session bus. Main thread.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace platform {

enum class MediaButton { Previous, Play, Pause, Stop, Next, PlayPause };

class MprisService : public QObject
{
    Q_OBJECT
public:
    // `desktopEntry` names the bus name (org.mpris.MediaPlayer2.<entry>) and the
    // program's .desktop file.
    MprisService(const QString &identity, const QString &desktopEntry,
                 const QDBusConnection &bus = QDBusConnection::sessionBus(),
                 QObject *parent = nullptr);
    ~MprisService() override;

    bool busAvailable() const { return m_bus.isConnected(); }
    QString serviceName() const;
    // While on, the name is on the bus and the desktop's controls reach the program.
    void setActive(bool on);
    bool isActive() const { return m_active; }

    // "Playing", "Paused" or "Stopped".
    void setPlaybackStatus(const QString &status);
    QString playbackStatus() const { return m_status; }
    void setMetadata(const QString &trackId, const QString &title, const QString &artist,
                     qint64 lengthMs);
    QVariantMap metadata() const { return m_metadata; }
    void setCanGoNext(bool on);
    void setCanGoPrevious(bool on);
    void setCanPlay(bool on);
    void setCanPause(bool on);
    // Whether the desktop may move the position; on while a track of known length plays
    // or is paused.
    void setCanSeek(bool on);
    // The position the desktop reads (it asks for it, it is never announced); a jump
    // that is not the track's own progress is announced with the Seeked signal.
    void setPosition(qint64 positionMs);
    void announceSeek(qint64 positionMs);
    bool canGoNext() const { return m_canGoNext; }
    bool canGoPrevious() const { return m_canGoPrevious; }
    bool canPlay() const { return m_canPlay; }
    bool canPause() const { return m_canPause; }
    bool canSeek() const { return m_canSeek; }
    qint64 positionMs() const { return m_positionMs; }
    QString identity() const { return m_identity; }
    QString desktopEntry() const { return m_desktopEntry; }

    // Called by the bus adaptors.
    void press(MediaButton button) { emit buttonPressed(button); }
    void requestRaise() { emit raiseRequested(); }
    // Seek by an offset, or to a position of the track `trackId` (MPRIS's own units,
    // microseconds); a request for another track or outside the track is ignored, as
    // the interface asks.
    void requestSeekBy(qint64 offsetUs);
    void requestSetPosition(const QString &trackId, qint64 positionUs);

signals:
    void buttonPressed(platform::MediaButton button);
    void raiseRequested();
    // The desktop asks for this position in the current track, in milliseconds.
    void seekRequested(qint64 positionMs);

private:
    void propertiesChanged(const QVariantMap &changed);

    QDBusConnection m_bus;
    QString m_identity;
    QString m_desktopEntry;
    QObject *m_root = nullptr; // carries the two adaptors at /org/mpris/MediaPlayer2
    bool m_active = false;
    QString m_status = QStringLiteral("Stopped");
    QVariantMap m_metadata;
    bool m_canGoNext = false;
    bool m_canGoPrevious = false;
    bool m_canPlay = false;
    bool m_canPause = false;
    bool m_canSeek = false;
    qint64 m_positionMs = 0;
};

// The progress shown on the program's launcher entry (the Unity launcher-entry
// signal that docks and task bars listen to).
class LauncherProgress
{
public:
    explicit LauncherProgress(const QString &desktopEntry,
                              const QDBusConnection &bus = QDBusConnection::sessionBus());
    // Progress 0 to 1; shown while visible.
    void update(double progress, bool visible);

private:
    QDBusConnection m_bus;
    QString m_appUri;
};

} // namespace platform
