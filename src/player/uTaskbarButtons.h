#pragma once
// The player's buttons outside the window: previous, play, pause, stop and next
// for the desktop's media controls and media keys (through the MPRIS service),
// and the progress on the program's launcher entry. Without a session bus they
// are quietly absent. Main thread.

#include "platform/desktop/MprisService.h"

#include <QObject>
#include <QStringList>

#include <array>
#include <functional>

enum TTaskbarMediaButton { tmbPrev, tmbPlay, tmbPause, tmbStop, tmbNext };

class TTaskbarMediaButtons : public QObject
{
    Q_OBJECT
public:
    // `tips`: up to five texts in button order (shown by desktops that list the
    // controls by name).
    explicit TTaskbarMediaButtons(const QStringList &tips,
                                  const QDBusConnection &bus = QDBusConnection::sessionBus(),
                                  QObject *parent = nullptr);

    // While visible, the service is on the bus.
    void SetVisible(bool value);
    bool Visible() const { return FVisible; }
    void SetEnabled(TTaskbarMediaButton button, bool value);
    bool Enabled(TTaskbarMediaButton button) const { return FEnabled[button]; }

    // What the desktop shows of the player.
    void SetPlaybackState(bool playing, bool paused);
    void SetNowPlaying(const QString &trackId, const QString &title, const QString &artist,
                       qint64 lengthMs);
    // The position the desktop reads, and whether it may seek (a track of known length
    // is playing or paused).
    void SetPosition(qint64 positionMs);
    void SetCanSeek(bool value);
    // A seek the desktop did not ask for (the seek bars): the desktop learns the jump.
    void AnnounceSeek(qint64 positionMs);
    // The launcher entry's progress, percent; hidden when not visible.
    void SetProgress(int percent, bool visible);

    platform::MprisService &Service() { return FService; }

signals:
    // A press of a button by the desktop or a media key. A press of a disabled button
    // is dropped.
    void clicked(TTaskbarMediaButton button);
    // The desktop asks for this position of the current track.
    void seekRequested(qint64 positionMs);
    // The desktop asks for the program's window to be brought to the front.
    void raiseRequested();

private:
    void OnPressed(platform::MediaButton button);
    void Apply();

    platform::MprisService FService;
    platform::LauncherProgress FProgress;
    QStringList FTips;
    bool FVisible = false;
    bool FPlaying = false;
    std::array<bool, 5> FEnabled{true, true, true, true, true};
};
