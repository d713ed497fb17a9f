#pragma once
// The player engine: plays one track at a time from a track locator (a plain file, a
// cue section, a file inside an ISO image, an SACD, DVD-Audio or Blu-ray track)
// through the playback library, or through the second engine for the MP4/WMA family.

#include "platform/audio/AudioDecoder.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/ZPlay.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// The decoding engine of ".m4a", ".wma", ".mp4", ".alac" and ".m4b" files: decodes
// to PCM and feeds the output in four rotating buffers on its own playback thread.
// Positions are milliseconds from the start of the file. Call from one thread.
class TMFAudioEngine
{
public:
    static constexpr int BufferCount = 4;
    static constexpr int BufferSize = 16384;
    // How long a stop or a seek waits for the playback thread.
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
    bool Seek(qint64 PositionMs);
    qint32 GetPositionMs() const;
    qint32 GetDurationMs() const;
    void GetStatus(bool &IsPlaying, bool &IsPaused) const;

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

class TZRVMediaPlayer
{
public:
    // Milliseconds of a free-running 32-bit tick counter (it may wrap).
    using TTickSource = std::function<quint32()>;

    explicit TZRVMediaPlayer(TTickSource TickSource = {});
    ~TZRVMediaPlayer();
    TZRVMediaPlayer(const TZRVMediaPlayer &) = delete;
    TZRVMediaPlayer &operator=(const TZRVMediaPlayer &) = delete;

    void Play(const QString &Filename);
    void Pause();
    void Resume();
    void Stop();
    void SetVolume(int Volume);
    int GetVolume() const { return FVolume; }
    qint32 GetLength();
    qint32 GetPosition();
    void Seek(qint32 Pos);
    bool GetIsPaused();
    bool GetIsNotPlayingAndNotPaused();

private:
    quint32 Now() const;
    bool PlaySACD(const TTrackLocator &loc);
    bool PlayDVDA(const TTrackLocator &loc);
    bool PlayBDISO(const TTrackLocator &loc);
    bool PlayISOInner(const QString &path);
    bool PlayM2TS(const QString &path);
    bool PlayMediaFoundation(const QString &path);
    bool PlayLibraryFile(const QString &path);
    bool OpenStream(const QByteArray &buffer, int code);
    bool PlayBuffer(QByteArray &buffer, int code, const QString &label, bool atCue);
    QString LibraryError() const;
    void StartAtCue();
    void StartAtBeginning();
    qint32 RawPosition();

    TTickSource FTickSource;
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
};
