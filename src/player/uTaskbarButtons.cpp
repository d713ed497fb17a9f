#include "player/uTaskbarButtons.h"

#include <QCoreApplication>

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
    if (FVisible)
        Apply();
}

void TTaskbarMediaButtons::Apply()
{
    FService.setCanGoPrevious(FEnabled[tmbPrev]);
    FService.setCanGoNext(FEnabled[tmbNext]);
    FService.setCanPlay(FEnabled[tmbPlay]);
    FService.setCanPause(FEnabled[tmbPause]);
}

void TTaskbarMediaButtons::SetPlaybackState(bool playing, bool paused)
{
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

void TTaskbarMediaButtons::SetProgress(int percent, bool visible)
{
    FProgress.update(std::clamp(percent, 0, 100) / 100.0, visible);
}

void TTaskbarMediaButtons::OnPressed(platform::MediaButton button)
{
    TTaskbarMediaButton pressed = tmbPlay;
    switch (button) {
    case platform::MediaButton::Previous:
        pressed = tmbPrev;
        break;
    case platform::MediaButton::Play:
        pressed = tmbPlay;
        break;
    case platform::MediaButton::Pause:
        pressed = tmbPause;
        break;
    case platform::MediaButton::Stop:
        pressed = tmbStop;
        break;
    case platform::MediaButton::Next:
        pressed = tmbNext;
        break;
    case platform::MediaButton::PlayPause:
        pressed = FPlaying ? tmbPause : tmbPlay;
        break;
    }
    if (FVisible && FEnabled[pressed])
        emit clicked(pressed);
}
