#pragma once
// How the main window drives the player over the playlist: starting an entry, the
// position timer that moves the seek bars and advances to the next entry, the
// transport commands, shuffle and repeat, and the desktop's media buttons, media keys
// and launcher progress. No widgets here; the window shows what the signals report.

#include "player/uTaskbarButtons.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <random>

class QTimer;
class TZRVMediaPlayer;
class TPlaylistModel;

class TPlaybackControl : public QObject
{
    Q_OBJECT
public:
    static constexpr int TimerIntervalMs = 200;
    static constexpr int InitialVolume = 70;

    // `timer` (optional) is the window's player timer; it is set to the tick interval.
    TPlaybackControl(TZRVMediaPlayer *player, TPlaylistModel *playlist, QTimer *timer = nullptr,
                     QObject *parent = nullptr);
    ~TPlaybackControl() override;

    // Transport commands.
    void Play();
    void Pause();
    void Stop();
    void Next();
    void Prev();
    void PlayIndex(int Index);
    void PlayCurrent();

    bool Shuffle() const { return FShuffle; }
    bool Repeat() const { return FRepeat; }
    void SetShuffle(bool value) { FShuffle = value; }
    void SetRepeat(bool value) { FRepeat = value; }
    int Volume() const { return FVolume; }
    void SetVolume(int value);

    int PickShuffleIndex();
    bool CanPlayNext() const;
    bool CanPlayPrev() const;
    bool TimerRunning() const;
    bool IsPaused() const;
    // Stop applies while a track plays and while it is paused.
    bool CanStop() const { return TimerRunning() || IsPaused(); }
    QTimer *Timer() const { return FTimer; }

    // Moves the track that plays or is paused to `PositionMs`, tells the seek bars and
    // the desktop (which learns of a jump only when it is told).
    void SeekTo(qint64 PositionMs);
    // While it answers true (a seek bar is dragged) the tick leaves the position alone.
    std::function<bool()> IsSeeking;
    // The pseudo-random source of shuffle (tests make it predictable).
    void SeedShuffle(quint32 seed) { FRandom.seed(seed); }

    // The desktop's media controls (MPRIS), made once after the window is first shown.
    void CreateTaskbarButtons(const QStringList &tips,
                              const QDBusConnection &bus = QDBusConnection::sessionBus());
    TTaskbarMediaButtons *TaskbarButtons() const { return FTaskbarButtons.get(); }
    // Whether the window's tab-area player bar shows (the desktop controls follow it).
    void SetToolbarVisible(bool value);
    // Reads the options "Player.TaskbarButtons", "Player.TaskbarProgress" and
    // "Player.KeyboardMediaKeys" and applies them.
    void ApplyPlayerOptions();
    void UpdateTaskbarButtons();
    void UpdateTaskbarProgress();

    // The text of the now-playing label and its hint: the hint is the whole text, the
    // caption its first 60 characters followed by an ellipsis when longer.
    static QString NowPlayingCaption(const QString &text);

signals:
    // An entry was handed to the player.
    void ItemStarted(const QString &DisplayText, qint32 LengthMs);
    // The entry handed to the player last is playing now (the now-playing text).
    void ItemPlaying(const QString &DisplayText, qint32 LengthMs);
    // Every distinct entry of the playlist failed in a row: playback stopped (once).
    // NoSoundOutput: the sound output could not be opened, so the files may be fine.
    void NothingPlayable(int Count, bool NoSoundOutput);
    // The position the seek bars show.
    void PositionTick(qint32 PositionMs);
    // Stop ran: the now-playing caption empties.
    void Stopped();
    // Anything that changes which commands apply.
    void StatesChanged();
    // A press on the desktop or a media key. While connected, the listener (the window,
    // which runs the matching action so that a disabled command does nothing) handles
    // it; unconnected, the command runs here.
    void mediaButtonPressed(TTaskbarMediaButton button);
    // The desktop asks for the window to come to the front.
    void raiseRequested();

private:
    // Moves one track on (Forward) or back, by shuffle, playlist order or repeat.
    void Step(bool Forward);
    void PlayItem(const QString &Filename, const QString &DisplayText);
    void Tick();
    void StartTimer();
    void StopTimer();
    void MediaButton(TTaskbarMediaButton button);

    TZRVMediaPlayer *FPlayer;
    TPlaylistModel *FPlaylist;
    QTimer *FTimer;
    bool FShuffle = false;
    bool FRepeat = true;
    int FVolume = InitialVolume;
    std::mt19937 FRandom;
    // Whether the entry handed to the player last has started; entries that did not
    // are counted, and a whole playlist of them ends playback instead of cycling.
    bool FStarted = false;
    // The distinct entries (by index) that failed since the last one that played.
    QSet<int> FFailed;
    bool FAwaitingStart = false;
    QString FStartText;
    qint32 FStartLength = 0;
    bool FToolbarVisible = false;
    std::unique_ptr<TTaskbarMediaButtons> FTaskbarButtons;
};
