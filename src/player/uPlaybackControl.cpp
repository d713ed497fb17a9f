/*
 * Drives playback of a playlist through the player and mirrors its state to the desktop's media
 * controls. A command or a timer tick picks an index, PlayIndex makes it current, and PlayItem
 * hands it to the player and starts the timer. Tick then reports the position and, once the player
 * is idle, moves on to another entry or stops. FStarted and FFailed link these steps: they tell an
 * entry that ended from one that never started, and so bound the skipping of unplayable entries.
 */
#include "player/uPlaybackControl.h"

#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "player/uMediaPlayer.h"
#include "player/uPlaylist.h"

#include <QDateTime>
#include <QMetaMethod>
#include <QTimer>

#include <algorithm>
#include <cstdint>

TPlaybackControl::TPlaybackControl(TZRVMediaPlayer *player, TPlaylistModel *playlist, QTimer *timer,
                                   QObject *parent)
    : QObject(parent), FPlayer(player), FPlaylist(playlist),
      FTimer(timer ? timer : new QTimer(this)),
      FRandom(quint32(QDateTime::currentMSecsSinceEpoch()))
{
    // Both are used without null checks from here on; only the timer may be null, and then one
    // owned by this object is created.
    Q_ASSERT(FPlayer && FPlaylist);
    FTimer->stop();
    FTimer->setInterval(TimerIntervalMs);
    FTimer->setSingleShot(false);
    connect(FTimer, &QTimer::timeout, this, &TPlaybackControl::Tick);
    // The player can emit this inside Play or much later, when a disc-image track has loaded. In
    // the later case PlayItem has already returned, so the text and length it stored are announced
    // from here.
    connect(FPlayer, &TZRVMediaPlayer::PlaybackStarted, this, [this] {
        FStarted = true;
        FFailed.clear();
        if (FAwaitingStart) {
            FAwaitingStart = false;
            emit ItemPlaying(FStartText, FStartLength);
        }
    });
    // Loading is reported as playing, so the desktop controls do not show a stop while a track is
    // being gathered.
    connect(FPlayer, &TZRVMediaPlayer::StateChanged, this, [this] {
        if (FTaskbarButtons)
            FTaskbarButtons->SetPlaybackState(FPlayer->GetState() == TPlayerState::psPlaying ||
                                                  FPlayer->GetState() == TPlayerState::psLoading,
                                              FPlayer->GetIsPaused());
    });
}

TPlaybackControl::~TPlaybackControl()
{
    // A timer handed in by the caller can outlive this object, so it must neither keep running nor
    // stay connected.
    FTimer->stop();
    disconnect(FTimer, nullptr, this, nullptr);
}

void TPlaybackControl::SetVolume(int value)
{
    // The clamped value is kept because PlayItem applies it again before each track.
    FVolume = std::clamp(value, 0, 100);
    FPlayer->SetVolume(FVolume);
}

bool TPlaybackControl::TimerRunning() const
{
    return FTimer->isActive();
}

bool TPlaybackControl::IsPaused() const
{
    return FPlayer->GetState() == TPlayerState::psPaused;
}

void TPlaybackControl::StartTimer()
{
    // Starting an active QTimer would restart its interval and delay the next tick.
    if (!FTimer->isActive())
        FTimer->start();
}

void TPlaybackControl::StopTimer()
{
    FTimer->stop();
}

// ---- playing an entry ----------------------------------------------------------------------

void TPlaybackControl::PlayIndex(int Index)
{
    // Also absorbs the -1 that PickShuffleIndex returns for an empty playlist.
    if (Index < 0 || Index >= FPlaylist->Count())
        return;
    FPlaylist->SetCurrentIndex(Index);
    PlayCurrent();
}

void TPlaybackControl::PlayCurrent()
{
    const TPlaylistItem *item = FPlaylist->CurrentItem();
    if (item)
        PlayItem(item->ComposedFilename(), item->DisplayText());
}

void TPlaybackControl::PlayItem(const QString &Filename, const QString &DisplayText)
{
    // Both flags must be reset before Play, since the started signal may arrive during that call
    // and its result would otherwise be wiped out.
    FStarted = false;
    FAwaitingStart = false;
    FPlayer->SetVolume(FVolume);
    FPlayer->Play(Filename);
    const qint32 length = FPlayer->GetLength();
    // "Now playing" only once the player has really started the entry.
    FStartText = DisplayText;
    FStartLength = length;
    if (FStarted)
        emit ItemPlaying(DisplayText, length);
    else
        FAwaitingStart = true;
    // Runs even when the start failed: the next tick finds the player idle and skips to another
    // entry from there.
    StartTimer();
    if (FTaskbarButtons) {
        const TPlaylistItem *item = FPlaylist->CurrentItem();
        FTaskbarButtons->SetNowPlaying(QString::number(FPlaylist->CurrentIndex()),
                                       item && !item->TrackTitle.isEmpty() ? item->TrackTitle
                                                                           : DisplayText,
                                       item ? item->Artist : QString(), length);
    }
    emit ItemStarted(DisplayText, length);
    UpdateTaskbarProgress();
    UpdateTaskbarButtons();
    emit StatesChanged();
}

QString TPlaybackControl::NowPlayingCaption(const QString &text)
{
    // A text of 60 characters stays as it is; one of 61 becomes its first 60 plus an ellipsis.
    constexpr int MaxChars = 60;
    return text.size() > MaxChars ? text.left(MaxChars) + QChar(0x2026) : text;
}

// ---- the timer -----------------------------------------------------------------------------

void TPlaybackControl::Tick()
{
    // While a seek is in progress the whole tick is dropped, so the position display is left alone
    // and no entry change happens under the user's hand.
    if (IsSeeking && IsSeeking())
        return;
    emit PositionTick(FPlayer->GetPosition());
    UpdateTaskbarProgress();
    // A loading track does not count as idle, so a slow disc image is waited for and not skipped.
    if (!FPlayer->GetIsNotPlayingAndNotPaused())
        return;

    // The entry ended or never started. Entries that never started are skipped one per
    // tick; once every distinct entry of the playlist has failed since the last one that
    // played, advancing any further would only cycle through the failures (with repeat or
    // shuffle) until Stop.
    const int count = FPlaylist->Count();
    if (FStarted)
        FFailed.clear();
    else if (FPlaylist->CurrentIndex() >= 0)
        FFailed.insert(FPlaylist->CurrentIndex());
    // With three entries, repeat on and none playable, successive ticks record 0, 1 and 2; the
    // third finds 3 >= 3 and stops. Without repeat, a run begun at entry 1 records only two
    // failures and ends in the last branch below.
    if (!FStarted && count > 0 && FFailed.size() >= count) {
        DebugLogFmt("[Player] none of the %d playlist entries could be played%s; playback stopped",
                    count, FPlayer->SoundOutputFailed() ? " (no sound output)" : "");
        FFailed.clear();
        FAwaitingStart = false;
        StopTimer();
        UpdateTaskbarButtons();
        emit NothingPlayable(count, FPlayer->SoundOutputFailed());
        emit StatesChanged();
        return;
    }
    // Shuffle takes precedence over list order, and repeat matters only when there is no next
    // entry.
    if (FShuffle && count > 0)
        PlayIndex(PickShuffleIndex());
    else if (FPlaylist->CanGoNext())
        PlayIndex(FPlaylist->NextIndex());
    else if (FRepeat && count > 0)
        PlayIndex(0);
    else {
        StopTimer();
        FFailed.clear();
        FAwaitingStart = false;
        UpdateTaskbarButtons();
        emit StatesChanged();
    }
}

int TPlaybackControl::PickShuffleIndex()
{
    const int count = FPlaylist->Count();
    if (count <= 0)
        return -1;
    if (count == 1)
        return 0;
    // Entries that failed since the last one that played are not drawn again while
    // others remain; the current one only when nothing else is left.
    std::vector<int> candidates;
    // With four entries, the current one 2 and entry 0 failed, the draw is between 1 and 3.
    for (int i = 0; i < count; ++i)
        if (i != FPlaylist->CurrentIndex() && !FFailed.contains(i))
            candidates.push_back(i);
    if (candidates.empty())
        for (int i = 0; i < count; ++i)
            if (!FFailed.contains(i))
                candidates.push_back(i);
    if (candidates.empty())
        return FPlaylist->CurrentIndex() >= 0 ? FPlaylist->CurrentIndex() : 0;
    // Both bounds are inclusive, hence the size minus one.
    std::uniform_int_distribution<int> pick(0, int(candidates.size()) - 1);
    return candidates[size_t(pick(FRandom))];
}

bool TPlaybackControl::CanPlayNext() const
{
    // Mirrors the choices in Step, so a button is enabled exactly when the step would find an
    // entry.
    return FPlaylist->CanGoNext() || ((FShuffle || FRepeat) && FPlaylist->Count() > 0);
}

bool TPlaybackControl::CanPlayPrev() const
{
    return FPlaylist->CanGoPrev() || ((FShuffle || FRepeat) && FPlaylist->Count() > 0);
}

// ---- transport commands --------------------------------------------------------------------

void TPlaybackControl::Play()
{
    if (FPlaylist->Count() == 0)
        return;
    // A command from the user gives failed entries a new chance.
    FFailed.clear();
    // A paused track continues where it was; in any other state the current entry is started
    // afresh.
    if (FPlayer->GetIsPaused()) {
        FPlayer->Resume();
        StartTimer();
        UpdateTaskbarProgress();
        UpdateTaskbarButtons();
        emit StatesChanged();
        return;
    }
    if (FPlaylist->CurrentIndex() < 0)
        FPlaylist->SetCurrentIndex(0);
    PlayCurrent();
}

void TPlaybackControl::Pause()
{
    StopTimer();
    FPlayer->Pause();
    UpdateTaskbarProgress();
    UpdateTaskbarButtons();
    emit StatesChanged();
}

void TPlaybackControl::Stop()
{
    // A timer left running would take the stopped player for a finished track and play the next
    // entry.
    StopTimer();
    FPlayer->Stop();
    FFailed.clear();
    emit Stopped();
    if (FTaskbarButtons)
        FTaskbarButtons->SetProgress(0, false);
    // Cleared after Stopped is emitted, so directly connected listeners can still read which entry
    // it was. The next Play then begins at entry 0.
    FPlaylist->SetCurrentIndex(-1);
    UpdateTaskbarButtons();
    emit StatesChanged();
}

void TPlaybackControl::Next()
{
    Step(true);
}

void TPlaybackControl::Prev()
{
    Step(false);
}

// Under shuffle both directions draw at random, so Prev does not retrace earlier entries. With
// repeat, stepping back from the first of five entries plays index 4. With neither, a step past
// the end leaves the current track playing.
void TPlaybackControl::Step(bool Forward)
{
    const int count = FPlaylist->Count();
    FFailed.clear();
    if (FShuffle && count > 0)
        PlayIndex(PickShuffleIndex());
    else if (Forward ? FPlaylist->CanGoNext() : FPlaylist->CanGoPrev())
        PlayIndex(Forward ? FPlaylist->NextIndex() : FPlaylist->PrevIndex());
    else if (FRepeat && count > 0)
        PlayIndex(Forward ? 0 : count - 1);
}

// ---- desktop controls ----------------------------------------------------------------------

void TPlaybackControl::CreateTaskbarButtons(const QStringList &tips, const QDBusConnection &bus)
{
    // Only the first call has an effect; tips and bus of later calls are ignored.
    if (FTaskbarButtons)
        return;
    FTaskbarButtons = std::make_unique<TTaskbarMediaButtons>(tips, bus);
    connect(FTaskbarButtons.get(), &TTaskbarMediaButtons::clicked, this,
            [this](TTaskbarMediaButton button) { MediaButton(button); });
    connect(FTaskbarButtons.get(), &TTaskbarMediaButtons::seekRequested, this,
            &TPlaybackControl::SeekTo);
    connect(FTaskbarButtons.get(), &TTaskbarMediaButtons::raiseRequested, this,
            &TPlaybackControl::raiseRequested);
    FTaskbarButtons->SetPlaybackState(FPlayer->GetState() == TPlayerState::psPlaying,
                                      FPlayer->GetIsPaused());
    UpdateTaskbarButtons();
}

void TPlaybackControl::SeekTo(qint64 PositionMs)
{
    const TPlayerState state = FPlayer->GetState();
    if (state != TPlayerState::psPlaying && state != TPlayerState::psPaused)
        return;
    // Clamped in 64 bits before narrowing: 3000000000 becomes 2147483647 and does not wrap to a
    // negative position.
    FPlayer->Seek(qint32(std::clamp<qint64>(PositionMs, 0, INT32_MAX)));
    // Read back because the player may limit the target to the cue or stream; the desktop and
    // listeners get the position really reached.
    const qint32 position = FPlayer->GetPosition();
    if (FTaskbarButtons)
        FTaskbarButtons->AnnounceSeek(position);
    emit PositionTick(position);
    UpdateTaskbarProgress();
}

void TPlaybackControl::MediaButton(TTaskbarMediaButton button)
{
    // A connected listener takes over the buttons completely; the built-in actions run only when
    // nobody listens.
    if (isSignalConnected(QMetaMethod::fromSignal(&TPlaybackControl::mediaButtonPressed))) {
        emit mediaButtonPressed(button);
        return;
    }
    switch (button) {
    case tmbPrev:
        Prev();
        break;
    case tmbPlay:
        Play();
        break;
    case tmbPause:
        Pause();
        break;
    case tmbStop:
        Stop();
        break;
    case tmbNext:
        Next();
        break;
    }
}

void TPlaybackControl::SetToolbarVisible(bool value)
{
    if (FToolbarVisible == value)
        return;
    FToolbarVisible = value;
    UpdateTaskbarButtons();
}

void TPlaybackControl::UpdateTaskbarButtons()
{
    if (!FTaskbarButtons)
        return;
    const bool notEmpty = FPlaylist->Count() > 0;
    FTaskbarButtons->SetEnabled(tmbPrev, CanPlayPrev());
    FTaskbarButtons->SetEnabled(tmbPlay, notEmpty);
    // The timer runs while a track plays or loads and is stopped by Pause and Stop, so it decides
    // whether pausing is offered.
    FTaskbarButtons->SetEnabled(tmbPause, TimerRunning());
    FTaskbarButtons->SetEnabled(tmbStop, CanStop());
    FTaskbarButtons->SetEnabled(tmbNext, CanPlayNext());
    const TPlayerState state = FPlayer->GetState();
    FTaskbarButtons->SetCanSeek(
        (state == TPlayerState::psPlaying || state == TPlayerState::psPaused) &&
        FPlayer->GetLength() > 0);
    // The media keys and the desktop's buttons are one service here, so it is on the bus
    // while either option asks for it.
    FTaskbarButtons->SetVisible(PlayerKeyboardMediaKeys ||
                                (PlayerTaskbarButtons && FToolbarVisible));
}

void TPlaybackControl::UpdateTaskbarProgress()
{
    if (!FTaskbarButtons)
        return;
    const qint32 length = FPlayer->GetLength();
    const qint32 position = FPlayer->GetPosition();
    FTaskbarButtons->SetPosition(position);
    if (PlayerTaskbarProgress && length > 0) {
        // Widened first, because 30000000 ms times 100 exceeds 32 bits. For example, 45000 of
        // 180000 ms gives 25. A length of 0, as while loading, takes the other branch and avoids
        // dividing by zero.
        const qint64 percent = qint64(position) * 100 / length;
        FTaskbarButtons->SetProgress(int(percent), true);
    } else {
        FTaskbarButtons->SetProgress(0, false);
    }
}

void TPlaybackControl::ApplyPlayerOptions()
{
    // Both updates read the option values anew on each call, so repeating them is enough to apply
    // a change.
    UpdateTaskbarButtons();
    UpdateTaskbarProgress();
}
