/*
 * Passes the player's state to the desktop over D-Bus and turns the desktop's requests back into
 * Qt signals. The setters hand values on to the MPRIS service and the launcher progress, while
 * presses return through OnPressed, which picks a player button and emits clicked. Presses and
 * seek requests are dropped while the object is hidden, but raise requests pass either way.
 */
#include "player/uTaskbarButtons.h"

#include <QCoreApplication>

#include <array>

TTaskbarMediaButtons::TTaskbarMediaButtons(const QStringList &tips, const QDBusConnection &bus,
                                           QObject *parent)
    : QObject(parent),
      FService(QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Zorvane")
                                                             : QCoreApplication::applicationName(),
               QStringLiteral("zorvane"), bus),
      FProgress(QStringLiteral("zorvane"), bus), FTips(tips.mid(0, 5))
{
    connect(&FService, &platform::MprisService::buttonPressed, this,
            &TTaskbarMediaButtons::OnPressed);
    connect(&FService, &platform::MprisService::seekRequested, this, [this](qint64 positionMs) {
        if (FVisible)
            emit seekRequested(positionMs);
    });
    connect(&FService, &platform::MprisService::raiseRequested, this,
            &TTaskbarMediaButtons::raiseRequested);
    // SetEnabled ignores an unchanged value, so without this call the service would not learn the
    // initial flags until SetVisible.
    Apply();
}

void TTaskbarMediaButtons::SetVisible(bool value)
{
    if (value == FVisible)
        return;
    FVisible = value;
    FService.setActive(value);
    Apply();
}

void TTaskbarMediaButtons::SetEnabled(TTaskbarMediaButton button, bool value)
{
    if (FEnabled[button] == value)
        return;
    FEnabled[button] = value;
    // While hidden the flag is just stored; SetVisible sends it when the buttons next appear.
    if (FVisible)
        Apply();
}

void TTaskbarMediaButtons::Apply()
{
    // Stop's flag is not forwarded here; OnPressed still checks it.
    FService.setCanGoPrevious(FEnabled[tmbPrev]);
    FService.setCanGoNext(FEnabled[tmbNext]);
    FService.setCanPlay(FEnabled[tmbPlay]);
    FService.setCanPause(FEnabled[tmbPause]);
}

void TTaskbarMediaButtons::SetPlaybackState(bool playing, bool paused)
{
    // Paused wins over playing: with both true the status is "Paused" and the play-or-pause button
    // acts as play.
    FPlaying = playing && !paused;
    FService.setPlaybackStatus(
        paused ? QStringLiteral("Paused")
               : (playing ? QStringLiteral("Playing") : QStringLiteral("Stopped")));
}

void TTaskbarMediaButtons::SetNowPlaying(const QString &trackId, const QString &title,
                                         const QString &artist, qint64 lengthMs)
{
    FService.setMetadata(trackId, title, artist, lengthMs);
}

void TTaskbarMediaButtons::SetPosition(qint64 positionMs)
{
    FService.setPosition(positionMs);
}

void TTaskbarMediaButtons::SetCanSeek(bool value)
{
    FService.setCanSeek(value);
}

void TTaskbarMediaButtons::AnnounceSeek(qint64 positionMs)
{
    FService.announceSeek(positionMs);
}

void TTaskbarMediaButtons::SetProgress(int percent, bool visible)
{
    FProgress.update(std::clamp(percent, 0, 100) / 100.0, visible);
}

void TTaskbarMediaButtons::OnPressed(platform::MediaButton button)
{
    // The buttons in the order of the desktop's; its play-or-pause button is the one the
    // player's state shows.
    static constexpr std::array kButtons{tmbPrev, tmbPlay, tmbPause, tmbStop, tmbNext};
    // The desktop's value indexes the table directly, so PlayPause must follow the five plain
    // buttons; this stops the build if that count changes.
    static_assert(kButtons.size() == size_t(platform::MediaButton::PlayPause));
    const TTaskbarMediaButton pressed = button == platform::MediaButton::PlayPause
                                            ? (FPlaying ? tmbPause : tmbPlay)
                                            : kButtons[size_t(button)];
    if (FVisible && FEnabled[pressed])
        emit clicked(pressed);
}
