#pragma once
// The player engine: plays one track at a time from a track locator (a plain file, a
// cue section, a file inside an ISO image, an SACD, DVD-Audio or Blu-ray track)
// through the playback library, or through the second engine for the MP4/WMA family.

#include "platform/audio/AudioDecoder.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/ZPlay.h"
#include "readers/discs/uDiscTrackStream.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

// The decoding engine of ".m4a", ".wma", ".mp4", ".alac" and ".m4b" files: decodes
// to PCM and feeds the output in four rotating buffers on its own playback thread.
// Positions are milliseconds from the start of the file. Call from one thread.
class TMFAudioEngine
{
public:
    static constexpr int BufferCount = 4;
    static constexpr int BufferSize = 16384;
    // How long a stop waits for the playback thread at most (it ends at once
    // unless the output device hangs).
    static constexpr int WaitMs = 5000;

    TMFAudioEngine();
    ~TMFAudioEngine();
    TMFAudioEngine(const TMFAudioEngine &) = delete;
    TMFAudioEngine &operator=(const TMFAudioEngine &) = delete;

    bool OpenFileW(const QString &Filename);
    bool Close();
    bool StartPlayback();
    bool StopPlayback();
    bool PausePlayback();
    bool ResumePlayback();
    bool SetPlayerVolume(int Volume);
    // Returns at once: while playing, the playback thread moves, and the position
    // reports the target meanwhile.
    bool Seek(qint64 PositionMs);
    qint32 GetPositionMs() const;
    qint32 GetDurationMs() const;
    void GetStatus(bool &IsPlaying, bool &IsPaused) const;
    // Called on the playback thread when the file has played to its end (not after
    // a stop). It must only hand the news on, never call back into the engine.
    void SetOnFinished(std::function<void()> Callback);

    // The gains a volume gives: 100 is 1.0, 0 is 0.0, else (10^(v/100) - 1) / 9.
    static double GainOfVolume(int Volume);

private:
    struct TState;
    void StopThread();
    void SetReaderPosition(qint64 position100ns);

    std::shared_ptr<TState> S;
};

// The parts of a track locator ("path|TYPE:..."), as the player reads them.
struct TTrackLocator {
    enum class TKind { Plain, Cue, ISO, SACD, DVDA, BDISO };
    TKind Kind = TKind::Plain;
    QString Path;      // the joined form image + ">>" + inner path for "ISO:"
    QString TypePart;  // what followed the separator
    QString InnerPath; // "BDISO:" inner path
    qint32 TrackNo = 0;
    qint32 CueStartMs = 0;
    qint32 CueEndMs = 0;
};
TTrackLocator ParseTrackLocator(const QString &Locator);

// The stream-format code of a file inside an image, by its extension.
int ZPlayStreamFormatOf(const QString &FileName);
bool IsMediaFoundationFile(const QString &FileName);

// What the player is doing, as it announces it. Loading: the stream of a disc-image
// track is being gathered on a worker; playback starts when it is there.
enum class TPlayerState { psStopped, psLoading, psPlaying, psPaused };

// A disc-image track whose stream is gathered into memory before it can play.
struct TExtractRequest {
    TExtractKind Kind = TExtractKind::ekSACD;
    TTrackLocator Locator;
};

// Gathers the stream of a disc-image track. Runs on a worker thread: it reads only
// the request and the files it names.
using TTrackExtractor = std::function<TExtractedTrack(const TExtractRequest &)>;
TExtractedTrack ExtractDiscTrack(const TExtractRequest &Request);

// Lives on the thread that creates it (the main thread) and is called only there;
// no call waits on the engines' threads or on an extraction. Changes are announced
// by signals, which any number of listeners may take.
class TZRVMediaPlayer : public QObject
{
    Q_OBJECT
public:
    // Milliseconds of a free-running 32-bit tick counter (it may wrap).
    using TTickSource = std::function<quint32()>;
    // How often the position is announced while a track plays.
    static constexpr int PositionIntervalMs = 200;

    explicit TZRVMediaPlayer(TTickSource TickSource = {}, QObject *Parent = nullptr);
    ~TZRVMediaPlayer() override;
    TZRVMediaPlayer(const TZRVMediaPlayer &) = delete;
    TZRVMediaPlayer &operator=(const TZRVMediaPlayer &) = delete;

    // Starts the track at once, or, for a disc-image track, starts gathering its
    // stream and returns (state psLoading); a later Play or Stop cancels that.
    void Play(const QString &Filename);
    void Pause();
    void Resume();
    void Stop();
    void SetVolume(int Volume);
    int GetVolume() const { return FVolume; }
    // Never negative; 0 while loading.
    qint32 GetLength();
    qint32 GetPosition();
    // Within the cue, and within the stream when its length is known.
    void Seek(qint32 Pos);
    bool GetIsPaused();
    // False while a track is loading.
    bool GetIsNotPlayingAndNotPaused();
    TPlayerState GetState() const { return FState; }
    // Whether a track failed because the sound output could not be opened since a track
    // last started (the files may be fine).
    bool SoundOutputFailed() const { return FSoundOutputFailed; }

    // Replaces the routine that gathers disc-image streams (tests slow it down).
    void SetTrackExtractor(TTrackExtractor Extractor);

signals:
    void StateChanged(TPlayerState State);
    // Every PositionIntervalMs while playing, and after a seek.
    void PositionChanged(qint32 PositionMs);
    // The track handed to Play has started, with its length.
    void PlaybackStarted(qint32 LengthMs);
    // The track handed to Play could not be started; the reason is logged.
    void PlaybackFailed();
    // The track played to its end or to the end of its cue.
    void TrackFinished();

private:
    struct TJob;
    quint32 Now() const;
    bool PlayISOInner(const QString &path);
    bool PlayMediaFoundation(const QString &path);
    bool PlayLibraryFile(const QString &path);
    void StartExtraction(TExtractKind kind, const TTrackLocator &loc);
    void ExtractionDone(quint64 generation, TExtractedTrack result);
    bool StartExtracted(TExtractedTrack &result);
    bool OpenStream(const QByteArray &buffer, int code);
    bool PlayBuffer(QByteArray &buffer, int code, const QString &label, bool atCue);
    QString LibraryError() const;
    void StartAtCue();
    void StartAtBeginning();
    qint32 RawPosition();
    qint64 StreamLength();
    void CancelExtraction();
    void StopEngines();
    // Pauses (Paused) or resumes the engine in use; the state follows the engine.
    void SetPaused(bool Paused);
    void SetState(TPlayerState state);
    void Started();
    void Failed();
    void FinishTrack();
    void EngineFinished();
    void PositionTick();
    // Emits a signal from the event loop, unless Play or Stop came first.
    void PostSignal(void (TZRVMediaPlayer::*signal)());

    TTickSource FTickSource;
    TTrackExtractor FExtractor;
    std::unique_ptr<platform::ZPlay> FZPlay;
    std::unique_ptr<TMFAudioEngine> FMFEngine;
    bool FUsingMF = false;
    qint32 FVolume = 100;
    qint32 FCueStartMs = 0;
    qint32 FCueEndMs = 0;
    quint32 FCuePlayStart = 0;
    QString FLastFile;
    // What besides the path names the open source (SACD or DVD-Audio track,
    // Blu-ray inner file), so that another track of one image is not taken for it.
    QString FLastSource;
    QByteArray FSACDBuffer;
    QByteArray FM2TSBuffer;

    TPlayerState FState = TPlayerState::psStopped;
    bool FSoundOutputFailed = false;
    // Counts Play and Stop calls; results and signals of an older one are dropped.
    quint64 FGeneration = 0;
    std::shared_ptr<TJob> FJob;
    TExtractRequest FPending;
    QString FPendingSource;
    QTimer *FPositionTimer = nullptr;
};

Q_DECLARE_METATYPE(TPlayerState)
