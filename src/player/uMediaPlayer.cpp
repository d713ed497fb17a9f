/*
 * Plays audio tracks named by locator strings, using one engine for ordinary files and in-memory
 * streams and a second one for a fixed set of extensions. Play parses the locator, then either
 * starts an engine at once or hands the track to a worker pool, whose result returns to the
 * player's thread as a queued call and is started there. The second engine decodes on its own
 * thread, which keeps a set of buffers filled and shares one reference-counted state object with
 * its caller. A generation number raised by Play and Stop lets late results and signals be
 * recognised and dropped. Play, Stop, Seek and pausing must be called on the player's own thread.
 */
#include "player/uMediaPlayer.h"

#include "core/uDebug.h"
#include "platform/audio/PcmGain.h"
#include "platform/audio/WaitEvent.h"
#include "readers/discs/uISOReader.h"
#include "readers/discs/uMP4Reader.h"

#include <QFile>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include <sys/stat.h>

using platform::AudioDecoder;
using platform::AudioOutput;
using platform::AudioSource;

// ---------------------------------------------------------------------------
// TMFAudioEngine

// Everything the playback thread touches, shared with it, so that a thread that
// outlives its stop request can never reach a freed engine.
struct TMFAudioEngine::TState {
    AudioDecoder FSourceReader;
    bool FMFInitialized = true;
    quint32 FSampleRate = 0, FChannels = 0, FBitsPerSample = 0, FBlockAlign = 0,
            FAvgBytesPerSec = 0;
    qint64 FDuration100ns = 0;
    qint32 FDurationMs = 0;

    std::mutex FDeviceLock; // guards FWaveOut between the threads
    std::unique_ptr<AudioOutput> FWaveOut;
    std::array<QByteArray, BufferCount> FWaveBuffers;
    // Entry i turns true when the output reports buffer i back, and is cleared again before that
    // buffer is refilled.
    std::array<std::atomic<bool>, BufferCount> FBufferDone{};

    std::atomic<bool> FReady{false}, FPlaying{false}, FPaused{false}, FStopping{false},
        FEndOfStream{false};
    qint32 FDecodedPositionMs = 0;
    std::atomic<qint32> FCurrentPositionMs{0};
    // The reported position counts the frames played since the last seek, which
    // does not drift as per-buffer milliseconds rounded down would.
    std::atomic<qint64> FBaseFrame{0};
    std::atomic<qint64> FPlayedFrames{0};
    // Both count from the last start or seek. The stream has been heard to its end once nothing is
    // left to decode and the completed count has caught up with the submitted one.
    std::atomic<qint32> FSubmittedCount{0}, FCompletedCount{0};
    // Read when a buffer is filled, so a new volume is heard from the next filled buffer on, while
    // those already queued keep the old one.
    std::atomic<double> FLeftGain{1.0}, FRightGain{1.0};

    std::thread FThread;
    platform::WaitEvent FStopEvent{true};
    // Wakes the playback thread for a stop or a seek request too, not just for a returned buffer.
    platform::WaitEvent FBufferDoneEvent{false};
    platform::WaitEvent FThreadEndedEvent{true};
    // Guards the three seek request fields below and the moment at which the thread decides that
    // playback is over.
    std::mutex FCS;
    bool FSeekRequested = false;
    qint64 FSeekPosition100ns = 0;
    qint32 FSeekPositionMs = 0;
    // The target of a seek the thread has not carried out yet; -1 for none. The
    // caller does not wait for it and reports it as the position meanwhile.
    std::atomic<qint32> FPendingSeekMs{-1};
    // The rest of a decoded chunk that did not fit into the last buffer; the bytes from
    // FLeftoverOffset on are still unread. It must be dropped whenever the reader is moved, or old
    // sound would precede the new position.
    QByteArray FLeftoverBuf;
    qint32 FLeftoverOffset = 0;
    std::mutex FFinishedLock; // guards FOnFinished against a change while it runs
    std::function<void()> FOnFinished;

    // A stop request also breaks off a seek that decodes up to its target.
    TState() { FSourceReader.setInterruptFlag(&FStopping); }

    // The buffer size rounded down to whole frames, so that no frame is split between two buffers:
    // a BufferSize of 1000 with 6-byte frames would give 996. Without a known frame size it is 0.
    qint32 ChunkBytes() const
    {
        return FBlockAlign ? BufferSize - BufferSize % qint32(FBlockAlign) : 0;
    }

    // Makes ms the new base and restarts the count of played frames: 1500 ms at 44100 Hz gives a
    // base of 66150 frames.
    void SetPositionMs(qint32 ms)
    {
        FBaseFrame = qint64(ms) * FSampleRate / 1000;
        FPlayedFrames = 0;
        FCurrentPositionMs = ms;
    }

    // Called by the output for each buffer it hands back. With a base of 66150 frames and 44100
    // more played at 44100 Hz, the position becomes 110250 * 1000 / 44100 = 2500 ms. A buffer that
    // was dropped unplayed leaves the position alone but still counts as completed, because the
    // end of playback is found by comparing the two counts.
    void WaveOutDone(quintptr tag, qint64 frames, bool played)
    {
        if (played) {
            FPlayedFrames += frames;
            if (FSampleRate)
                FCurrentPositionMs =
                    qint32((FBaseFrame + FPlayedFrames) * 1000 / qint64(FSampleRate));
        }
        if (tag < BufferCount)
            FBufferDone[tag] = true;
        ++FCompletedCount;
        FBufferDoneEvent.set();
    }

    // Fills dest from the leftover first and then from fresh chunks. A result below len means that
    // the reader had no more to give. For len 4096 with 1000 bytes left over and a next chunk of
    // 4000, it copies 1000 and 3096 bytes and keeps the last 904 for the next call.
    qint32 ReadPCM(char *dest, qint32 len)
    {
        qint32 got = 0;
        const qint32 fromLeftover =
            std::min<qint32>(len, qint32(FLeftoverBuf.size()) - FLeftoverOffset);
        if (fromLeftover > 0) {
            std::memcpy(dest, FLeftoverBuf.constData() + FLeftoverOffset, size_t(fromLeftover));
            FLeftoverOffset += fromLeftover;
            got = fromLeftover;
            if (got == len)
                return got;
        }
        // Reached when the leftover is used up, so it can be replaced by the tail of a new chunk
        // below.
        FLeftoverBuf.clear();
        FLeftoverOffset = 0;
        QByteArray sample;
        while (got < len) {
            if (!FSourceReader.nextChunk(sample))
                break;
            const qint32 n = std::min<qint32>(len - got, qint32(sample.size()));
            std::memcpy(dest + got, sample.constData(), size_t(n));
            got += n;
            if (n < sample.size()) {
                FLeftoverBuf = sample.mid(n);
                FLeftoverOffset = 0;
            }
        }
        return got;
    }

    // Decodes the next piece of the stream into buffer i and applies the current gain in place.
    // The buffer is shrunk to what was really read, so the last one of a stream may be short; 0
    // means the stream has ended and the buffer must not be written.
    qint32 FillBuffer(int i)
    {
        QByteArray &buf = FWaveBuffers[size_t(i)];
        buf.resize(ChunkBytes());
        const qint32 bytes = ReadPCM(buf.data(), ChunkBytes());
        buf.resize(bytes);
        if (bytes == 0)
            return 0;
        platform::applyPcmGain(buf.data(), bytes, int(FBitsPerSample), int(FChannels), FLeftGain,
                               FRightGain);
        if (FAvgBytesPerSec)
            FDecodedPositionMs += qint32(qint64(bytes) * 1000 / FAvgBytesPerSec);
        return bytes;
    }

    // Fills and writes the buffers in order until one gets no bytes.
    void SubmitAll()
    {
        for (int i = 0; i < BufferCount; ++i) {
            // Cleared before the write, since the output may report the buffer done as soon as it
            // has it; clearing it afterwards could lose that report.
            FBufferDone[size_t(i)] = false;
            if (FillBuffer(i) == 0) {
                FEndOfStream = true;
                break;
            }
            FWaveOut->write(quintptr(i), FWaveBuffers[size_t(i)]);
            ++FSubmittedCount;
        }
    }

    // The body of the playback thread: opens the device, queues the first buffers, then refills
    // returned buffers and carries out seeks until a stop request or the end of the stream. From
    // the start until both state flags are cleared, the source reader belongs to this thread.
    void PlaybackThread()
    {
        {
            std::lock_guard lock(FDeviceLock);
            FWaveOut = platform::createAudioOutput();
            const platform::AudioFormat format{int(FSampleRate), int(FChannels),
                                               int(FBitsPerSample)};
            if (!FWaveOut->open(format, [this](quintptr tag, qint64 frames, bool played) {
                    WaveOutDone(tag, frames, played);
                })) {
                // A device that does not open ends the thread early. Both flags are cleared and
                // the ended event is set, so a later StopThread can still join it without waiting.
                DebugLog(QStringLiteral("[Player] audio device: ") + FWaveOut->errorString());
                FWaveOut.reset();
                FPlaying = false;
                FPaused = false;
                FThreadEndedEvent.set();
                return;
            }
        }
        SubmitAll();
        bool playedOut = false;
        while (!FStopping) {
            // The wait has a time limit, so the stop flags are looked at again even when nothing
            // signals the event.
            FBufferDoneEvent.wait(500);
            if (FStopping || FStopEvent.isSet())
                break;
            // Held through the refill and the end check below, unless a seek releases it. A
            // concurrent Seek therefore either leaves its request before this point or finds the
            // engine already stopped and moves the reader itself.
            std::unique_lock cs(FCS);
            if (FSeekRequested) {
                // Taken out of the lock, so that the caller never waits for the
                // decoding a seek may need.
                const qint64 position100ns = FSeekPosition100ns;
                qint32 positionMs = FSeekPositionMs;
                FSeekRequested = false;
                cs.unlock();
                const bool wasPaused = FPaused;
                // The queued buffers are thrown out before the position and the counters are set,
                // so that completions reported up to then do not count towards the new position.
                FWaveOut->reset();
                FSourceReader.seekToFrame(position100ns * FSampleRate / 10000000);
                // A stop request breaks off the decoding of a seek, so the reader may not have
                // reached its target and nothing may be queued from it.
                if (FStopping)
                    break;
                FDecodedPositionMs = positionMs;
                SetPositionMs(positionMs);
                FLeftoverBuf.clear();
                FLeftoverOffset = 0;
                FEndOfStream = false;
                FSubmittedCount = 0;
                FCompletedCount = 0;
                SubmitAll();
                // The fresh buffers were just written to the output, so a paused track has to be
                // paused again to stay silent at its new position.
                if (wasPaused)
                    FWaveOut->pause();
                // Clears the pending target only if it is still the one just handled. If a seek to
                // 90000 arrives while the one to 30000 is decoding, the value is 90000 by now and
                // stays, so the reported position does not jump back before the next pass handles
                // it.
                FPendingSeekMs.compare_exchange_strong(positionMs, -1);
                continue;
            }
            // It does not matter which returned buffer takes the next piece of the stream: pieces
            // are written in the order they are read, and the index just tells which storage is
            // free.
            for (int i = 0; i < BufferCount && !FEndOfStream; ++i) {
                if (!FBufferDone[size_t(i)])
                    continue;
                FBufferDone[size_t(i)] = false;
                if (FillBuffer(i) == 0) {
                    FEndOfStream = true;
                    break;
                }
                FWaveOut->write(quintptr(i), FWaveBuffers[size_t(i)]);
                ++FSubmittedCount;
            }
            // The end of the stream is not yet the end of the sound: with 4 buffers submitted and
            // 3 completed, the loop goes on waiting for the last one.
            if (FEndOfStream && FCompletedCount >= FSubmittedCount) {
                // Under the seek lock, so that a seek sees the engine stop.
                FPlaying = false;
                FPaused = false;
                playedOut = true;
                break;
            }
        }
        {
            // PausePlayback and ResumePlayback test and use the output under the same lock, so
            // they find it either whole or gone.
            std::lock_guard lock(FDeviceLock);
            FWaveOut->reset();
            FWaveOut->close();
            FWaveOut.reset();
        }
        FThreadEndedEvent.set();
        // A track that was stopped is not reported as finished. The callback runs on this thread
        // and with its lock held, so it must not stop the engine or replace the callback itself;
        // posting the news to another thread avoids both.
        if (playedOut && !FStopping) {
            std::lock_guard lock(FFinishedLock);
            if (FOnFinished)
                FOnFinished();
        }
    }
};

TMFAudioEngine::TMFAudioEngine() : S(std::make_shared<TState>()) {}

TMFAudioEngine::~TMFAudioEngine()
{
    // The playback thread has to be joined or detached before its std::thread object is destroyed,
    // since destroying a joinable one terminates the program.
    Close();
}

double TMFAudioEngine::GainOfVolume(int Volume)
{
    return platform::ZPlay::gainOfVolume(Volume);
}

// Opens a file and leaves the engine stopped at its start, with the previous file closed even if
// the new one fails to open. Playback needs a separate StartPlayback.
bool TMFAudioEngine::OpenFileW(const QString &Filename)
{
    if (!S->FMFInitialized)
        return false;
    // May put a new object into S when an old thread does not end in time, so no reference into S
    // may be kept across this call.
    Close();
    if (!S->FSourceReader.open(AudioSource::file(Filename), platform::StreamFormat::AutoDetect))
        return false;
    const platform::AudioFormat f = S->FSourceReader.format();
    // Capped at INT32_MAX, about 24.8 days, since positions and lengths are handed out as 32-bit
    // milliseconds.
    S->FDurationMs = qint32(std::min<qint64>(S->FSourceReader.durationMs(), INT32_MAX));
    S->FDuration100ns = qint64(S->FDurationMs) * 10000;
    S->FSampleRate = quint32(f.sampleRate);
    S->FChannels = quint32(f.channels);
    S->FBitsPerSample = quint32(f.bitsPerSample);
    S->FBlockAlign = quint32(f.blockAlign());
    S->FAvgBytesPerSec = quint32(f.avgBytesPerSec());
    // These values are divisors in the position and buffer arithmetic, so a format that lacks one
    // of them is refused here.
    if (!S->FSampleRate || !S->FBlockAlign || !S->FAvgBytesPerSec) {
        S->FSourceReader.close();
        return false;
    }
    S->FReady = true;
    S->FPlaying = false;
    S->FPaused = false;
    S->FEndOfStream = false;
    S->FDecodedPositionMs = 0;
    S->SetPositionMs(0);
    S->FLeftoverBuf.clear();
    S->FLeftoverOffset = 0;
    return true;
}

bool TMFAudioEngine::Close()
{
    // A thread that played its stream out has cleared both flags but remains joinable, hence the
    // third test. The reader may be closed only after this, because the thread uses it while
    // running.
    if (S->FPlaying || S->FPaused || S->FThread.joinable())
        StopThread();
    S->FReady = false;
    S->FSeekRequested = false;
    S->FPendingSeekMs = -1;
    S->FSourceReader.close();
    S->FLeftoverBuf.clear();
    S->FLeftoverOffset = 0;
    S->FDecodedPositionMs = 0;
    S->SetPositionMs(0);
    S->FDuration100ns = 0;
    S->FDurationMs = 0;
    return true;
}

// Ends the playback thread, waiting at most WaitMs for it. On return S is either the same state
// with a stopped engine or a fresh state without a file, so callers that still need the file must
// look at FReady again.
void TMFAudioEngine::StopThread()
{
    if (S->FThread.joinable()) {
        S->FStopping = true;
        S->FStopEvent.set();
        // The thread sleeps on this event, so setting the stop flag alone would leave it asleep
        // until its wait runs out.
        S->FBufferDoneEvent.set();
        if (S->FThreadEndedEvent.wait(WaitMs)) {
            S->FThread.join();
        } else {
            // No longer waited for: the thread keeps its own state, and the engine
            // goes on with a fresh one that has no file open.
            S->FThread.detach();
            auto fresh = std::make_shared<TState>();
            fresh->FLeftGain = S->FLeftGain.load();
            fresh->FRightGain = S->FRightGain.load();
            {
                // Taking the lock waits for a callback that is running. Once it has been moved,
                // the abandoned thread has nothing left to call, and the callback serves the fresh
                // state instead.
                std::lock_guard lock(S->FFinishedLock);
                fresh->FOnFinished = std::move(S->FOnFinished);
                S->FOnFinished = nullptr;
            }
            S = std::move(fresh);
            return;
        }
    }
    S->FPlaying = false;
    S->FPaused = false;
    // Must be cleared before the reader is used again: the reader watches this flag and would
    // break off the rewind that StopPlayback does next.
    S->FStopping = false;
}

// Starts a thread from the reader's current position, or resumes a paused track. It returns true
// once the thread exists, before the device has been opened; a device failure shows later as a
// cleared FPlaying. A call while already playing returns false and changes nothing.
bool TMFAudioEngine::StartPlayback()
{
    if (!S->FReady)
        return false;
    if (S->FPaused)
        return ResumePlayback();
    if (S->FPlaying)
        return false;
    if (S->FThread.joinable())
        StopThread(); // the last thread played its stream out; collect it
    S->FStopping = false;
    S->FEndOfStream = false;
    S->FSubmittedCount = 0;
    S->FCompletedCount = 0;
    S->FStopEvent.reset();
    S->FBufferDoneEvent.reset();
    S->FThreadEndedEvent.reset();
    // Set before the thread starts, because the thread clears it when the device fails to open;
    // setting it afterwards could overwrite that.
    S->FPlaying = true;
    try {
        // The thread holds its own reference to the state and not to the engine, so the state
        // lives until the thread has ended even if the engine has moved on to another one.
        std::shared_ptr<TState> state = S;
        S->FThread = std::thread([state] { state->PlaybackThread(); });
    } catch (const std::exception &) {
        DebugLogCaught(QStringLiteral("[Player] starting the playback thread"));
        S->FPlaying = false;
        return false;
    }
    return true;
}

// Stops and rewinds, but keeps the file open so that StartPlayback can play it again from the
// start. An engine that is not running returns at once and keeps the position a Seek gave it.
bool TMFAudioEngine::StopPlayback()
{
    if (!S->FReady)
        return false;
    if (!S->FPlaying && !S->FPaused && !S->FThread.joinable())
        return true;
    StopThread();
    if (!S->FReady)
        return true; // the thread was abandoned along with its file
    S->FSeekRequested = false;
    S->FPendingSeekMs = -1;
    // Done here directly, since the thread that used the reader has been joined by now.
    SetReaderPosition(0);
    S->FDecodedPositionMs = 0;
    S->SetPositionMs(0);
    S->FLeftoverBuf.clear();
    S->FLeftoverOffset = 0;
    return true;
}

bool TMFAudioEngine::PausePlayback()
{
    if (!S->FPlaying || S->FPaused)
        return false;
    std::lock_guard lock(S->FDeviceLock);
    if (S->FWaveOut)
        S->FWaveOut->pause();
    // FPlaying stays true during a pause, so a paused track has both flags set and a seek is still
    // passed to the thread.
    S->FPaused = true;
    return true;
}

bool TMFAudioEngine::ResumePlayback()
{
    if (!S->FPaused)
        return false;
    std::lock_guard lock(S->FDeviceLock);
    if (S->FWaveOut)
        S->FWaveOut->resume();
    S->FPaused = false;
    return true;
}

bool TMFAudioEngine::SetPlayerVolume(int Volume)
{
    const double gain = GainOfVolume(std::min(Volume, 100));
    S->FLeftGain = gain;
    S->FRightGain = gain;
    return true;
}

// Moves to a position limited to the length of the file. While playing or paused it just leaves a
// request for the thread and returns; otherwise it moves the reader itself. Several requests made
// before the thread looks merge into the last one.
bool TMFAudioEngine::Seek(qint64 PositionMs)
{
    if (!S->FReady)
        return false;
    PositionMs = std::max<qint64>(0, PositionMs);
    if (S->FDurationMs > 0 && PositionMs > S->FDurationMs)
        PositionMs = S->FDurationMs;
    std::unique_lock cs(S->FCS);
    if (S->FPlaying || S->FPaused) {
        S->FSeekPosition100ns = PositionMs * 10000;
        S->FSeekPositionMs = qint32(PositionMs);
        S->FSeekRequested = true;
        S->FPendingSeekMs = qint32(PositionMs);
        cs.unlock();
        S->FBufferDoneEvent.set();
        return true;
    }
    // With both flags clear the thread no longer touches the reader, even if it has not been
    // joined yet, so it can be moved from here.
    SetReaderPosition(PositionMs * 10000);
    S->FDecodedPositionMs = qint32(PositionMs);
    S->SetPositionMs(qint32(PositionMs));
    S->FLeftoverBuf.clear();
    S->FLeftoverOffset = 0;
    return true;
}

// Converts units of 100 ns to frames: 15000000 (1.5 s) at 44100 Hz gives frame 66150. The reader
// must not be in use by the playback thread.
void TMFAudioEngine::SetReaderPosition(qint64 position100ns)
{
    S->FSourceReader.seekToFrame(position100ns * S->FSampleRate / 10000000);
}

qint32 TMFAudioEngine::GetPositionMs() const
{
    const qint32 pending = S->FPendingSeekMs;
    return pending >= 0 ? pending : S->FCurrentPositionMs.load();
}

void TMFAudioEngine::SetOnFinished(std::function<void()> Callback)
{
    std::lock_guard lock(S->FFinishedLock);
    S->FOnFinished = std::move(Callback);
}

qint32 TMFAudioEngine::GetDurationMs() const
{
    return S->FDurationMs;
}

void TMFAudioEngine::GetStatus(bool &IsPlaying, bool &IsPaused) const
{
    IsPlaying = S->FPlaying;
    IsPaused = S->FPaused;
}

// ---------------------------------------------------------------------------
// Track locators

namespace {

// ParseTrackLocator uses this list to find the separator in a path that holds "|" itself, so a
// type it learns to parse must be added here as well.
const QLatin1String kTypePrefixes[] = {QLatin1String("CUE:"), QLatin1String("ISO:"),
                                       QLatin1String("SACD:"), QLatin1String("DVDA:"),
                                       QLatin1String("BDISO:")};

bool startsWithTypePrefix(QStringView text)
{
    return std::any_of(std::begin(kTypePrefixes), std::end(kTypePrefixes),
                       [text](QLatin1String p) { return text.startsWith(p, Qt::CaseInsensitive); });
}

// A decimal whole number; one too large for 64 bits counts as the largest of its
// sign, anything else as 0.
qint64 numberField(const QString &text)
{
    // The conversion fails both for text that is no number and for one that is too large, and the
    // rest tells them apart: "99999999999999999999" is all digits and gives the largest value,
    // while "12a" and a lone "-" give 0.
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (ok)
        return v;
    const QString t = text.trimmed();
    const qsizetype digitsFrom = (t.startsWith(u'-') || t.startsWith(u'+')) ? 1 : 0;
    if (t.size() <= digitsFrom)
        return 0;
    // isDigit also accepts digits of other scripts, which the second test rules out.
    for (qsizetype i = digitsFrom; i < t.size(); ++i)
        if (!t.at(i).isDigit() || t.at(i).unicode() > 0x7f)
            return 0;
    return t.startsWith(u'-') ? std::numeric_limits<qint64>::min()
                              : std::numeric_limits<qint64>::max();
}

// Seconds as milliseconds, bounded so that no count of seconds overflows.
qint32 secondsToMs(const QString &text)
{
    // The limit is 2147483 seconds, which is 2147483000 ms and still fits in 32 bits. Negative and
    // unreadable values become 0.
    const qint64 seconds = std::clamp<qint64>(numberField(text), 0, INT32_MAX / 1000);
    return qint32(seconds * 1000);
}

qint32 trackNumber(const QString &text)
{
    // Unreadable and negative numbers become 0, which Play refuses as a track number.
    return qint32(std::clamp<qint64>(numberField(text), 0, INT32_MAX));
}

// Turns two fields in seconds into a start and an end in milliseconds. An end of 0 stands for
// playing on to the end of the stream, and an end not after the start is turned into that: "60"
// and "180" give 60000 and 180000, while "10" and "5" give 10000 and 0. A nonzero end is thus at
// least 1000 ms after the start.
void readCue(TTrackLocator &loc, const QString &start, const QString &end)
{
    loc.CueStartMs = secondsToMs(start);
    loc.CueEndMs = secondsToMs(end);
    if (loc.CueEndMs <= loc.CueStartMs)
        loc.CueEndMs = 0;
}

// The extension in lower case with its dot, or nothing. A dot in a folder name does not count:
// "/a.b/track" has its last dot before the last slash and gives an empty string.
QString lowerExtension(const QString &path)
{
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > slash ? path.mid(dot).toLower() : QString();
}

// Runs a player step; an engine error is logged under the step's name and
// gives the fallback, so that no caller sees an exception.
template <typename R, typename Fn> R guarded(const char *step, R fallback, Fn &&fn)
{
    try {
        return fn();
    } catch (const std::exception &e) {
        DebugLog(QStringLiteral("[Player] ") + QLatin1StringView(step) + QStringLiteral(": ") +
                 QString::fromUtf8(e.what()));
        return fallback;
    }
}

// The form for steps without a result: it wraps the step in one that returns a dummy value, so
// both forms share the same handling of errors.
template <typename Fn> void guarded(const char *step, Fn &&fn)
{
    guarded(step, 0, [&fn] {
        fn();
        return 0;
    });
}

// The low 32 bits of a millisecond clock, which wrap round after about 49.7 days. Callers must
// compare times by unsigned subtraction, which stays right across the wrap: from 4294967000 to 500
// is 796 ms.
quint32 steadyTicks()
{
    using namespace std::chrono;
    return quint32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

// Splits a locator into a path and a type part and reads the fields of the type.
// "/music/a|b.flac|CUE:60:180" gives the path "/music/a|b.flac" with a cue from 60000 to 180000
// ms. An unknown type part is kept in TypePart but leaves the kind and the cue times at their
// defaults.
TTrackLocator ParseTrackLocator(const QString &Locator)
{
    TTrackLocator loc;
    // Linux paths may hold "|": the separator is the last one followed by a known
    // type part or by nothing; failing that, the first one.
    qsizetype cut = -1;
    // Searches backwards from the last bar. The step tests for at > 0 because lastIndexOf takes a
    // start of -1 as the last character and would begin again from the end.
    for (qsizetype at = Locator.lastIndexOf(u'|'); at >= 0;
         at = at > 0 ? Locator.lastIndexOf(u'|', at - 1) : -1) {
        const QStringView rest = QStringView(Locator).mid(at + 1);
        if (rest.isEmpty() || startsWithTypePrefix(rest)) {
            cut = at;
            break;
        }
    }
    if (cut < 0)
        cut = Locator.indexOf(u'|');
    loc.Path = cut < 0 ? Locator : Locator.left(cut);
    loc.TypePart = cut < 0 ? QString() : Locator.mid(cut + 1);
    const QString &type = loc.TypePart;

    if (type.startsWith(QLatin1String("CUE:"), Qt::CaseInsensitive)) {
        const QStringList f = type.split(u':');
        // Both cue fields must be there; with fewer the track keeps its default kind and plays
        // whole.
        if (f.size() >= 3) {
            loc.Kind = TTrackLocator::TKind::Cue;
            readCue(loc, f[1], f[2]);
        }
    } else if (type.startsWith(QLatin1String("ISO:"), Qt::CaseInsensitive)) {
        const QStringList f = type.split(u':');
        loc.Kind = TTrackLocator::TKind::ISO;
        // The file inside the image becomes part of the path, as in "a.iso>>dir/x.flac", which
        // Play later takes apart with SplitISOInnerPath. Two files of one image therefore differ
        // in Path.
        loc.Path += QLatin1String(">>") + f.value(1);
        if (f.size() >= 4)
            readCue(loc, f[2], f[3]);
    } else if (type.startsWith(QLatin1String("SACD:"), Qt::CaseInsensitive)) {
        const QStringList f = type.split(u':');
        loc.Kind = TTrackLocator::TKind::SACD;
        loc.TrackNo = trackNumber(f.value(1));
        if (f.size() >= 4)
            readCue(loc, f[2], f[3]);
    } else if (type.startsWith(QLatin1String("DVDA:"), Qt::CaseInsensitive)) {
        loc.Kind = TTrackLocator::TKind::DVDA;
        loc.TrackNo = trackNumber(type.mid(5));
    } else if (type.startsWith(QLatin1String("BDISO:"), Qt::CaseInsensitive)) {
        loc.Kind = TTrackLocator::TKind::BDISO;
        // Taken as everything behind the prefix and not split at colons, so an inner path that
        // holds one stays whole.
        loc.InnerPath = type.mid(6);
    }
    return loc;
}

// The stream format that an extension stands for, or AutoDetect for one that is not in the table.
// It serves streams opened from inside an image, where the decoder is not given the inner file's
// name.
int ZPlayStreamFormatOf(const QString &FileName)
{
    using namespace platform::StreamFormat;
    struct TExtensionFormat {
        const char *Extension;
        int Format;
    };
    static constexpr TExtensionFormat Formats[] = {
        {".mp3", MP3},      {".mp2", MP3},  {".mp1", MP3},   {".ogg", Ogg},      {".wav", Wav},
        {".flac", Flac},    {".fla", Flac}, {".oga", Oga},   {".ac3", AC3},      {".aac", AAC},
        {".wv", WavPack},   {".ape", Ape},  {".mac", Ape},   {".mpc", Musepack}, {".mp+", Musepack},
        {".mpp", Musepack}, {".tta", TTA},  {".opus", Opus}, {".aif", Aiff},     {".aiff", Aiff},
        {".dsf", DSD},      {".dff", DSD},
    };
    const QString ext = lowerExtension(FileName);
    for (const TExtensionFormat &f : Formats)
        if (ext == QLatin1String(f.Extension))
            return f.Format;
    return AutoDetect;
}

bool IsMediaFoundationFile(const QString &FileName)
{
    // A "#" and what follows it are not part of the extension: "x.m4a#3" is judged as ".m4a".
    const qsizetype hash = FileName.indexOf(u'#');
    const QString ext = lowerExtension(hash >= 0 ? FileName.left(hash) : FileName);
    return ext == QLatin1String(".m4a") || ext == QLatin1String(".wma") ||
           ext == QLatin1String(".mp4") || ext == QLatin1String(".alac") ||
           ext == QLatin1String(".m4b");
}

// ---------------------------------------------------------------------------
// Gathering disc-image streams (on a worker)

namespace {

// The extractions' own threads, so that a long one never waits behind other work.
QThreadPool &extractionPool()
{
    // Created on first use and set up once by the static below. Two threads let a new extraction
    // begin while an abandoned one is still running to its end.
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(2);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

// True for a path that exists and is not a regular file (a FIFO, a device, a
// folder): opening one may block or read without end.
bool existsButIsNotARegularFile(const QString &path)
{
    struct stat st {
    };
    // A path that cannot be examined, such as a missing one, gives false, so that the attempt to
    // open it reports the error. stat follows links, so a link to a regular file is accepted.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return !S_ISREG(st.st_mode);
}

} // namespace

// The default extractor. It runs on a worker thread and works from the request alone, without
// touching the player.
TExtractedTrack ExtractDiscTrack(const TExtractRequest &Request)
{
    const TTrackLocator &loc = Request.Locator;
    return ExtractDiscTrackStream(Request.Kind, loc.Path, loc.TrackNo, loc.InnerPath);
}

// ---------------------------------------------------------------------------
// TZRVMediaPlayer

// Shared by the player and one extraction: the worker hands its result to the
// receiver only while the player still waits for it.
struct TZRVMediaPlayer::TJob {
    // Held both while the worker checks Receiver and posts to it and while the player withdraws
    // itself, so a worker cannot post to a player that has already withdrawn.
    std::mutex Lock;
    TZRVMediaPlayer *Receiver = nullptr;
};

// Each engine is created on its own, and one that throws leaves its pointer null. The player then
// goes on with the other, which is why the methods test the pointers before use.
TZRVMediaPlayer::TZRVMediaPlayer(TTickSource TickSource, QObject *Parent)
    : QObject(Parent), FTickSource(std::move(TickSource)), FExtractor(&ExtractDiscTrack)
{
    qRegisterMetaType<TPlayerState>();
    FPositionTimer = new QTimer(this);
    FPositionTimer->setInterval(PositionIntervalMs);
    connect(FPositionTimer, &QTimer::timeout, this, &TZRVMediaPlayer::PositionTick);
    // The engines tell of a track played out from their own threads.
    auto finished = [this] {
        QMetaObject::invokeMethod(this, &TZRVMediaPlayer::EngineFinished, Qt::QueuedConnection);
    };
    try {
        FZPlay = std::make_unique<platform::ZPlay>();
        FZPlay->setOnFinished(finished);
    } catch (const std::exception &e) {
        DebugLog(QStringLiteral("[Player] audio decoder init error: ") +
                 QString::fromUtf8(e.what()));
    }
    try {
        FMFEngine = std::make_unique<TMFAudioEngine>();
        FMFEngine->SetOnFinished(finished);
    } catch (const std::exception &e) {
        DebugLog(QStringLiteral("[Player] fallback engine init error: ") +
                 QString::fromUtf8(e.what()));
    }
}

TZRVMediaPlayer::~TZRVMediaPlayer()
{
    try {
        // The sources of queued calls are shut off first: the extraction, then the engines'
        // callbacks. Destroying the engines before that could let one of their threads post to an
        // object that is going away.
        CancelExtraction();
        if (FZPlay) {
            FZPlay->setOnFinished({});
            FZPlay->close();
        }
        if (FMFEngine)
            FMFEngine->SetOnFinished({});
        FZPlay.reset();
        FMFEngine.reset();
    } catch (...) {
        DebugLogCaught(QStringLiteral("[Player] closing the engines"));
    }
}

void TZRVMediaPlayer::SetTrackExtractor(TTrackExtractor Extractor)
{
    // An empty function brings back the default. An extraction already running keeps the extractor
    // it was started with.
    FExtractor = Extractor ? std::move(Extractor) : TTrackExtractor(&ExtractDiscTrack);
}

quint32 TZRVMediaPlayer::Now() const
{
    return FTickSource ? FTickSource() : steadyTicks();
}

QString TZRVMediaPlayer::LibraryError() const
{
    return FZPlay ? FZPlay->errorText() : QString();
}

void TZRVMediaPlayer::SetState(TPlayerState state)
{
    // Done before the test for an unchanged state, so that moving straight from one track to the
    // next restarts the timer although no StateChanged is emitted.
    if (state == TPlayerState::psPlaying)
        FPositionTimer->start();
    else
        FPositionTimer->stop();
    if (state == FState)
        return;
    FState = state;
    emit StateChanged(state);
}

// Emits a signal from the event loop, unless Play or Stop ran in the meantime. If a track ends in
// generation 5 and the user starts another before the queue is handled, the generation is 6 and
// the old TrackFinished is dropped instead of skipping the new track.
void TZRVMediaPlayer::PostSignal(void (TZRVMediaPlayer::*signal)())
{
    const quint64 generation = FGeneration;
    QMetaObject::invokeMethod(
        this,
        [this, generation, signal] {
            if (generation == FGeneration)
                (this->*signal)();
        },
        Qt::QueuedConnection);
}

void TZRVMediaPlayer::Started()
{
    // Remembered so that Play can recognise a further cue of the same source. StopEngines clears
    // both, so they are set only while a source is open.
    FLastFile = FPending.Locator.Path;
    FLastSource = FPendingSource;
    FSoundOutputFailed = false;
    // The state has to leave psLoading before GetLength is called, which would give 0 otherwise.
    SetState(TPlayerState::psPlaying);
    emit PlaybackStarted(GetLength());
}

// Posted, so that a listener that plays the next entry at once does not recurse
// through a list of entries that all fail.
void TZRVMediaPlayer::Failed()
{
    // Stays set over further failures until a track starts, so a caller can tell a missing sound
    // output from a bad file.
    if (FZPlay && FZPlay->outputFailed())
        FSoundOutputFailed = true;
    SetState(TPlayerState::psStopped);
    PostSignal(&TZRVMediaPlayer::PlaybackFailed);
}

// The common end of a track, whether its engine ran out or its cue end was reached. The engines
// are stopped first, because a cue usually ends in the middle of a file that would play on.
void TZRVMediaPlayer::FinishTrack()
{
    StopEngines();
    SetState(TPlayerState::psStopped);
    PostSignal(&TZRVMediaPlayer::TrackFinished);
}

// Arrives through the event queue and may be late, when another track is already running. It
// therefore asks the engine in use whether it is idle now instead of relying on the message.
void TZRVMediaPlayer::EngineFinished()
{
    if ((FState == TPlayerState::psPlaying || FState == TPlayerState::psPaused) &&
        GetIsNotPlayingAndNotPaused())
        FinishTrack();
}

void TZRVMediaPlayer::PositionTick()
{
    const qint32 position = GetPosition(); // ends a cue at its end
    // GetPosition may have just finished the track, so the state is tested after it and no
    // position follows the end.
    if (FState == TPlayerState::psPlaying)
        emit PositionChanged(position);
}

// Starts the source that was just opened, at the cue if there is one. FZPlay must exist and have a
// source open. A failure is thrown and not returned, so each caller has to catch it; FUsingMF is
// left alone in that case.
void TZRVMediaPlayer::StartAtCue()
{
    FZPlay->setPlayerVolume(FVolume, FVolume);
    if (FCueStartMs > 0)
        FZPlay->seek(FCueStartMs);
    if (!FZPlay->play())
        throw std::runtime_error(FZPlay->errorText().toStdString());
    FUsingMF = false;
}

void TZRVMediaPlayer::StartAtBeginning()
{
    FZPlay->setPlayerVolume(FVolume, FVolume);
    if (!FZPlay->play())
        throw std::runtime_error(FZPlay->errorText().toStdString());
    FUsingMF = false;
}

bool TZRVMediaPlayer::OpenStream(const QByteArray &buffer, int code)
{
    // An empty buffer is refused before the current source is closed.
    if (!FZPlay || buffer.isEmpty())
        return false;
    FZPlay->close();
    return FZPlay->openStream(AudioSource::fromMemory(buffer), code);
}

// Plays an extracted stream; a failure is logged under the source's label
// and drops the buffer.
bool TZRVMediaPlayer::PlayBuffer(QByteArray &buffer, int code, const QString &label, bool atCue)
{
    try {
        if (!FZPlay)
            return false;
        if (!OpenStream(buffer, code)) {
            DebugLog(QStringLiteral("[Player] ") + label + QStringLiteral(" OpenStream failed: ") +
                     LibraryError());
            buffer.clear();
            return false;
        }
        if (atCue)
            StartAtCue();
        else
            StartAtBeginning();
        return true;
    } catch (const std::exception &e) {
        DebugLog(QStringLiteral("[Player] ") + label + QStringLiteral(" playback error: ") +
                 QString::fromUtf8(e.what()));
        buffer.clear();
        return false;
    }
}

// Withdraws the player from a running extraction. The worker is not interrupted: it runs to its
// end, finds no receiver and its result is dropped.
void TZRVMediaPlayer::CancelExtraction()
{
    if (!FJob)
        return;
    std::lock_guard lock(FJob->Lock);
    FJob->Receiver = nullptr;
    FJob.reset();
}

// Plays a locator. Some sources start before it returns, others leave the player in psLoading
// until ExtractionDone. Failures are reported through the queued PlaybackFailed, so the caller
// sees no exception for an engine error.
void TZRVMediaPlayer::Play(const QString &Filename)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Raised before anything else, so that signals and results still queued for the previous track
    // no longer match.
    ++FGeneration;
    CancelExtraction();
    try {
        FCueStartMs = 0;
        FCueEndMs = 0;
        const TTrackLocator loc = ParseTrackLocator(Filename);
        FCueStartMs = loc.CueStartMs;
        FCueEndMs = loc.CueEndMs;
        FCuePlayStart = Now();
        DebugLog(QStringLiteral("[Player] Play: %1 CueStart=%2 CueEnd=%3")
                     .arg(loc.Path)
                     .arg(FCueStartMs)
                     .arg(FCueEndMs));

        // Tells apart the tracks of one image, which share the same path. It stays empty for plain
        // files, cues and ISO files, whose path and cue times say enough.
        QString source;
        if (loc.Kind == TTrackLocator::TKind::SACD || loc.Kind == TTrackLocator::TKind::DVDA)
            source = QStringLiteral("%1:%2").arg(int(loc.Kind)).arg(loc.TrackNo);
        else if (loc.Kind == TTrackLocator::TKind::BDISO)
            source = QStringLiteral("BDISO:") + loc.InnerPath;
        // The kind given here is a filler that StartExtraction replaces when one is needed;
        // Started reads just the path.
        FPending = TExtractRequest{TExtractKind::ekSACD, loc};
        FPendingSource = source;

        if (FCueStartMs > 0 && !FLastFile.isEmpty() &&
            QString::compare(FLastFile, loc.Path, Qt::CaseInsensitive) == 0 &&
            FLastSource == source && FZPlay && !FUsingMF) {
            // The next cue of a file that is still open, for example 300 to 420 s after 180 to 300
            // s, is reached by a seek without reopening the file. A cue that starts at 0 does not
            // take this way and opens the file afresh.
            FZPlay->seek(FCueStartMs);
            FZPlay->play();
            FCuePlayStart = Now();
            Started();
            return;
        }

        StopEngines();
        // For a file inside an image the check below has to look at the image, since the joined
        // path names nothing on disk.
        QString onDisk = loc.Path;
        if (IsISOInnerPath(loc.Path)) {
            QString inner;
            SplitISOInnerPath(loc.Path, onDisk, inner);
        }
        if (existsButIsNotARegularFile(onDisk)) {
            DebugLog(QStringLiteral("[Player] not a regular file: ") + onDisk);
            Failed();
            return;
        }

        bool started = false;
        if (loc.Kind == TTrackLocator::TKind::SACD) {
            if (loc.TrackNo < 1) {
                DebugLog(QStringLiteral("[Player] SACD: invalid track number"));
            } else {
                StartExtraction(TExtractKind::ekSACD, loc);
                return;
            }
        } else if (loc.Kind == TTrackLocator::TKind::DVDA) {
            if (loc.TrackNo < 1) {
                DebugLog(QStringLiteral("[Player] DVDA: invalid track number"));
            } else {
                StartExtraction(TExtractKind::ekDVDA, loc);
                return;
            }
        } else if (loc.Kind == TTrackLocator::TKind::BDISO && !loc.InnerPath.isEmpty()) {
            // A BDISO locator without an inner path does not come here and is judged by its path
            // in the branches below.
            StartExtraction(TExtractKind::ekBDISO, loc);
            return;
        } else if (IsISOInnerPath(loc.Path)) {
            started = PlayISOInner(loc.Path);
        } else if (lowerExtension(loc.Path) == QLatin1String(".m2ts")) {
            StartExtraction(TExtractKind::ekM2TS, loc);
            return;
        } else if (IsMediaFoundationFile(loc.Path)) {
            // Only a file that holds a TrueHD track needs the long extraction.
            if (TMP4Reader().Open(loc.Path)) {
                StartExtraction(TExtractKind::ekMP4, loc);
                return;
            }
            started = PlayMediaFoundation(loc.Path);
        } else {
            started = PlayLibraryFile(loc.Path);
        }
        // A failed start leaves no last file, so the next cue track opens afresh.
        if (started)
            Started();
        else
            Failed();
    } catch (const std::exception &e) {
        DebugLog(QStringLiteral("[Player] Play: ") + QString::fromUtf8(e.what()));
        Failed();
    }
}

// Runs the extractor on the pool and leaves the player in psLoading. The worker gets copies of the
// extractor, the request and the generation, so it reads no member that a later Play may change.
void TZRVMediaPlayer::StartExtraction(TExtractKind kind, const TTrackLocator &loc)
{
    FPending.Kind = kind;
    FPending.Locator = loc;
    auto job = std::make_shared<TJob>();
    job->Receiver = this;
    FJob = job;
    const quint64 generation = FGeneration;
    const TTrackExtractor extractor = FExtractor;
    const TExtractRequest request = FPending;
    SetState(TPlayerState::psLoading);
    extractionPool().start([job, extractor, request, generation] {
        TExtractedTrack result;
        // Whatever the extractor throws is caught here, because an exception that leaves a pool
        // thread would end the program. The empty result still goes back, so the player leaves
        // psLoading.
        try {
            result = extractor(request);
        } catch (const std::exception &e) {
            DebugLog(QStringLiteral("[Player] extraction error: ") + QString::fromUtf8(e.what()));
            result = {};
        } catch (...) {
            DebugLog(QStringLiteral("[Player] extraction error"));
            result = {};
        }
        std::lock_guard lock(job->Lock);
        if (TZRVMediaPlayer *player = job->Receiver) {
            QMetaObject::invokeMethod(
                player,
                [player, generation, result = std::move(result)]() mutable {
                    player->ExtractionDone(generation, std::move(result));
                },
                Qt::QueuedConnection);
        }
    });
}

void TZRVMediaPlayer::ExtractionDone(quint64 generation, TExtractedTrack result)
{
    // A Play or Stop since the request has raised the generation, so this result belongs to a
    // track nobody waits for any more.
    if (generation != FGeneration || FState != TPlayerState::psLoading)
        return;
    FJob.reset();
    try {
        if (StartExtracted(result))
            Started();
        else
            Failed();
    } catch (const std::exception &e) {
        DebugLog(QStringLiteral("[Player] Play: ") + QString::fromUtf8(e.what()));
        Failed();
    }
}

// Plays what the extraction delivered. A code of 0 means there is no stream: that is a failure for
// the disc kinds, while an MP4 file goes on to the fallback engine, which plays the file itself.
bool TZRVMediaPlayer::StartExtracted(TExtractedTrack &result)
{
    const TTrackLocator &loc = FPending.Locator;
    const int code = result.Code;
    if (FPending.Kind != TExtractKind::ekMP4) {
        if (code == 0)
            return false;
        const bool sacd = FPending.Kind == TExtractKind::ekSACD;
        const char *label = sacd                                     ? "SACD"
                            : FPending.Kind == TExtractKind::ekDVDA  ? "DVDA"
                            : FPending.Kind == TExtractKind::ekBDISO ? "BDISO"
                                                                     : "M2TS";
        // SACD tracks play from a buffer of their own and start at their cue.
        QByteArray &buffer = sacd ? FSACDBuffer : FM2TSBuffer;
        // Moved into a member, where it stays until playback fails, StopEngines clears it or
        // another track replaces it.
        buffer = std::move(result.Stream);
        if (!PlayBuffer(buffer, code, QString::fromLatin1(label), sacd))
            return false;
        const auto bytes = static_cast<long long>(buffer.size());
        switch (FPending.Kind) {
        case TExtractKind::ekSACD:
        case TExtractKind::ekDVDA:
            DebugLogFmt(sacd ? "[Player] SACD playback started: track %d (%lld bytes)"
                             : "[Player] DVDA MLP playback started: track %d (%lld bytes)",
                        loc.TrackNo, bytes);
            break;
        default:
            DebugLogFmt("[Player] %s playback started (%lld bytes, %s)", label, bytes,
                        qUtf8Printable(DiscStreamCodecLabel(code)));
        }
        return true;
    }
    if (code != 0) {
        FM2TSBuffer = std::move(result.Stream);
        // A failure in here is not final. It is caught inside so that control reaches the fallback
        // below, with the extracted buffer dropped first.
        try {
            if (OpenStream(FM2TSBuffer, code)) {
                StartAtBeginning();
                DebugLogFmt("[Player] M4A TrueHD playback started (%lld bytes)",
                            static_cast<long long>(FM2TSBuffer.size()));
                return true;
            }
            DebugLog(QStringLiteral(
                         "[Player] M4A TrueHD OpenStream failed, trying the fallback engine: ") +
                     LibraryError());
        } catch (const std::exception &e) {
            DebugLog(QStringLiteral("[Player] M4A TrueHD error, trying the fallback engine: ") +
                     QString::fromUtf8(e.what()));
        }
        FM2TSBuffer.clear();
    }
    return PlayMediaFoundation(loc.Path);
}

bool TZRVMediaPlayer::PlayISOInner(const QString &path)
{
    QString imagePath;
    QString innerPath;
    SplitISOInnerPath(path, imagePath, innerPath);
    qint64 offset = 0;
    quint32 size = 0;
    {
        // The reader is needed just to find where the inner file lies, and the block closes it
        // before the image is opened for playing.
        TISOReader reader;
        if (!reader.Open(imagePath)) {
            DebugLog(QStringLiteral("[Player] ISO open failed: ") + imagePath);
            return false;
        }
        if (!reader.GetFileOffset(innerPath, offset, size)) {
            DebugLog(QStringLiteral("[Player] ISO file not found: ") + innerPath);
            return false;
        }
    }
    // The inner file is read in place from the image, never copied.
    QFile image(imagePath);
    // A trial that gives an unreadable image its own message in the log; the handle is closed at
    // once and the stream opens the image again.
    if (!image.open(QIODevice::ReadOnly)) {
        DebugLog(QStringLiteral("[Player] ISO CreateFile failed: ") + imagePath);
        return false;
    }
    image.close();
    if (!FZPlay)
        return false;
    try {
        FZPlay->close();
        // The window limits the stream to the bytes of the inner file, and its format comes from
        // the inner name, as the image's own extension says nothing about it.
        if (!FZPlay->openStream(AudioSource::window(imagePath, offset, size),
                                ZPlayStreamFormatOf(innerPath))) {
            DebugLog(QStringLiteral("[Player] ISO OpenStream failed: ") + LibraryError());
            return false;
        }
        StartAtCue();
        DebugLog(QStringLiteral("[Player] ISO stream opened: %1 offset=%2 size=%3")
                     .arg(innerPath)
                     .arg(offset)
                     .arg(size));
        return true;
    } catch (const std::exception &e) {
        DebugLog(QStringLiteral("[Player] ISO error: ") + QString::fromUtf8(e.what()));
        FZPlay->close();
        return false;
    }
}

bool TZRVMediaPlayer::PlayMediaFoundation(const QString &path)
{
    if (!FMFEngine)
        return false;
    try {
        if (!FMFEngine->OpenFileW(path)) {
            DebugLog(QStringLiteral("[Player] fallback engine cannot open the file: ") + path);
            return false;
        }
        // Volume and position are set before the start, so the first buffers already have the
        // right gain. As the engine is still stopped, the seek moves the reader at once and no
        // sound from before the cue is heard.
        FMFEngine->SetPlayerVolume(FVolume);
        if (FCueStartMs > 0)
            FMFEngine->Seek(FCueStartMs);
        if (!FMFEngine->StartPlayback())
            return false;
        FUsingMF = true;
        return true;
    } catch (const std::exception &e) {
        DebugLog(QStringLiteral("[Player] fallback engine error: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool TZRVMediaPlayer::PlayLibraryFile(const QString &path)
{
    if (!FZPlay)
        return false;
    try {
        FZPlay->close();
        // The format is always detected here, whatever the extension says.
        if (!FZPlay->openFile(path, platform::StreamFormat::AutoDetect)) {
            DebugLog(QStringLiteral("[Player] cannot open the file: ") + LibraryError());
            return false;
        }
        StartAtCue();
        return true;
    } catch (const std::exception &e) {
        DebugLog(QStringLiteral("[Player] playback error: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

void TZRVMediaPlayer::Pause()
{
    SetPaused(true);
}

void TZRVMediaPlayer::Resume()
{
    SetPaused(false);
}

// Passes the request to the engine in use and changes the state only if the engine then confirms
// it. A pause while stopped or loading, or one the engine refused, leaves the state as it was.
void TZRVMediaPlayer::SetPaused(bool Paused)
{
    Q_ASSERT(QThread::currentThread() == thread());
    guarded(Paused ? "Pause" : "Resume", [&] {
        if (FUsingMF) {
            if (FMFEngine && Paused)
                FMFEngine->PausePlayback();
            else if (FMFEngine)
                FMFEngine->ResumePlayback();
        } else if (FZPlay && Paused) {
            FZPlay->pause();
        } else if (FZPlay) {
            FZPlay->resume();
        }
        const TPlayerState from = Paused ? TPlayerState::psPlaying : TPlayerState::psPaused;
        if (FState == from && GetIsPaused() == Paused)
            SetState(Paused ? TPlayerState::psPaused : TPlayerState::psPlaying);
    });
}

void TZRVMediaPlayer::StopEngines()
{
    // The guard ends before the fields below are cleared, so they are reset even if an engine
    // throws. The buffers are emptied after the engines have stopped playing from them.
    guarded("Stop", [&] {
        if (FZPlay) {
            FZPlay->stop();
            FZPlay->close();
        }
        if (FMFEngine)
            FMFEngine->StopPlayback();
    });
    FUsingMF = false;
    FLastFile.clear();
    FLastSource.clear();
    FSACDBuffer.clear();
    FM2TSBuffer.clear();
}

// Ends playback without a TrackFinished, and raising the generation also drops one that is already
// queued. A running extraction is given up.
void TZRVMediaPlayer::Stop()
{
    Q_ASSERT(QThread::currentThread() == thread());
    ++FGeneration;
    CancelExtraction();
    StopEngines();
    SetState(TPlayerState::psStopped);
}

void TZRVMediaPlayer::SetVolume(int Volume)
{
    guarded("SetVolume", [&] {
        // Kept in the player as well, because each start applies it again to the source it has
        // opened.
        FVolume = std::clamp(Volume, 0, 100);
        if (FZPlay)
            FZPlay->setPlayerVolume(FVolume, FVolume);
        if (FMFEngine)
            FMFEngine->SetPlayerVolume(FVolume);
    });
}

// The length of the whole stream, regardless of any cue; callers treat 0 as not known.
qint64 TZRVMediaPlayer::StreamLength()
{
    if (FState == TPlayerState::psLoading)
        return 0;
    if (FUsingMF && FMFEngine)
        return FMFEngine->GetDurationMs();
    return FZPlay ? FZPlay->streamLengthMs() : 0;
}

// The length of the part that is played. A cue from 60000 to 180000 in a stream of 170000 ms gives
// 110000; without a cue end it is the stream less the start. If the stream length is unknown as
// well, the difference is not positive and becomes 0.
qint32 TZRVMediaPlayer::GetLength()
{
    return guarded("GetLength", 0, [&] {
        if (FState == TPlayerState::psLoading)
            return 0;
        const qint64 stream = StreamLength();
        qint64 end = stream;
        if (FCueEndMs > FCueStartMs) {
            end = FCueEndMs;
            // A cue that reaches past the stream ends with it.
            if (stream > 0)
                end = std::min(end, stream);
        }
        return qint32(std::clamp<qint64>(end - FCueStartMs, 0, INT32_MAX));
    });
}

// The position in the whole stream, which GetPosition turns into one within the cue.
qint32 TZRVMediaPlayer::RawPosition()
{
    if (FUsingMF)
        return FMFEngine ? FMFEngine->GetPositionMs() : 0;
    if (FZPlay)
        return qint32(std::min<qint64>(FZPlay->position(), INT32_MAX));
    return 0;
}

// The position within the cue. This is more than a getter: when the cue end has been reached it
// stops the engines and finishes the track, so the state may differ after the call. The position
// timer relies on this to end cues.
qint32 TZRVMediaPlayer::GetPosition()
{
    return guarded("GetPosition", 0, [&] {
        if (FState == TPlayerState::psLoading)
            return 0;
        const qint32 raw = RawPosition();
        // The end counts only when more than 2000 ms have passed since the last start or seek, so
        // within that time a position still reported from before a jump cannot end the new cue.
        // The subtraction is unsigned to survive a wrap of the clock.
        if (FCueEndMs > 0 && raw >= FCueEndMs && quint32(Now() - FCuePlayStart) > 2000) {
            if (FState == TPlayerState::psStopped)
                StopEngines();
            else
                FinishTrack();
            return FCueEndMs - FCueStartMs;
        }
        // With a cue start of 60000, a raw position of 75000 gives 15000. A raw position still
        // before the cue gives 0, and one past its end gives the cue's length.
        qint32 result = std::max(0, raw - FCueStartMs);
        if (FCueEndMs > FCueStartMs)
            result = std::min(result, FCueEndMs - FCueStartMs);
        return result;
    });
}

// Pos counts from the start of the cue, and the target is kept within the cue and the stream.
// Nothing happens while a track is still loading.
void TZRVMediaPlayer::Seek(qint32 Pos)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (FState == TPlayerState::psLoading)
        return;
    guarded("Seek", [&] {
        // Added in 64 bits, since a late cue start and a large Pos can exceed 32.
        qint64 target = qint64(FCueStartMs) + Pos;
        if (FCueStartMs > 0 && target < FCueStartMs)
            target = FCueStartMs;
        // A target at or past the cue end goes to one second before it, so the track does not end
        // on the spot. In a cue from 60000 to 180000, a Pos of 130000 gives 190000 and becomes
        // 179000. As cue times are whole seconds, this is never before the start.
        if (FCueEndMs > 0 && target >= FCueEndMs)
            target = qint64(FCueEndMs) - 1000;
        // Past the end of the stream is its end.
        const qint64 stream = StreamLength();
        if (stream > 0)
            target = std::min(target, stream);
        target = std::max<qint64>(0, target);
        FCuePlayStart = Now();
        if (FUsingMF) {
            if (FMFEngine)
                FMFEngine->Seek(target);
        } else if (FZPlay) {
            FZPlay->seek(target);
        }
    });
    // The timer does not run during a pause, so listeners learn of the new position here.
    if (FState == TPlayerState::psPlaying || FState == TPlayerState::psPaused)
        emit PositionChanged(GetPosition());
}

bool TZRVMediaPlayer::GetIsPaused()
{
    return guarded("GetIsPaused", false, [&] {
        if (FUsingMF && FMFEngine) {
            bool playing = false, paused = false;
            FMFEngine->GetStatus(playing, paused);
            return paused;
        }
        return FZPlay ? FZPlay->status().paused : false;
    });
}

// Tells whether the engine in use is idle, which EngineFinished needs to recognise a real end.
// Both flags must be tested, since the second engine reports a paused track as playing too. A
// track that is loading counts as busy, and an engine error counts as idle.
bool TZRVMediaPlayer::GetIsNotPlayingAndNotPaused()
{
    return guarded("GetStatus", true, [&] {
        if (FState == TPlayerState::psLoading)
            return false;
        if (FUsingMF && FMFEngine) {
            bool playing = false, paused = false;
            FMFEngine->GetStatus(playing, paused);
            return !playing && !paused;
        }
        if (!FZPlay)
            return true;
        const platform::ZPlayStatus status = FZPlay->status();
        return !status.playing && !status.paused;
    });
}
