/*
 * Plays one open stream on a worker thread, which decodes PCM, applies the volume and keeps a few
 * buffers queued at the output. The output reports each buffer back, which frees a slot, moves the
 * position and wakes the worker. The calling thread mostly leaves its wishes in atomics: a seek is
 * just a frame number that the worker picks up on its next round. The worker must be joined before
 * the output is destroyed or the decoder closed, since it uses both.
 */
#include "platform/audio/ZPlay.h"

#include "platform/audio/PcmGain.h"
#include "platform/audio/WaitEvent.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

namespace {
// With about 100 ms in each buffer, some 400 ms are queued ahead. The gain is applied before
// queuing, so a volume change is heard only after that much sound.
constexpr int kBufferCount = 4;
constexpr int kBufferBytes = 16384;
} // namespace

struct ZPlay::Private {
    AudioDecoder decoder;
    AudioFormat format;
    // Kept apart from the decoder, which the playing thread may be reopening.
    qint64 lengthMs = 0;
    std::unique_ptr<AudioOutput> output;
    std::thread thread;
    std::mutex mutex; // guards the decoder
    WaitEvent bufferDone{false};
    std::atomic<bool> quit{false};
    std::atomic<bool> running{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> finished{false};
    // The frame a seek asked for and the thread has not yet reached; -1 for none.
    // The caller never waits for it: position() reports it until it is reached.
    std::atomic<qint64> pendingSeek{-1};
    std::atomic<qint64> baseFrame{0};
    std::atomic<qint64> playedFrames{0};
    std::atomic<int> inFlight{0};
    std::atomic<double> leftGain{1.0};
    std::atomic<double> rightGain{1.0};
    std::mutex finishedLock; // guards onFinished against a change while it runs
    std::function<void()> onFinished;
    QString error;
    bool outputFailed = false;

    // The decoder watches the same flag as the loop, so raising it also cuts short a long read or
    // seek.
    Private() { decoder.setInterruptFlag(&quit); }

    // Carries out a pending seek; the caller holds the mutex.
    void seekIfAsked()
    {
        qint64 target = pendingSeek.load();
        if (target < 0)
            return;
        // Reset comes before the counters are cleared, because it reports the dropped buffers
        // through onBufferDone(), which changes inFlight.
        if (output)
            output->reset();
        inFlight = 0;
        decoder.seekToFrame(target);
        // The pending request is cleared only after both counters are set, so position() does not
        // fall back to the old ones in between.
        baseFrame = decoder.framePosition();
        playedFrames = 0;
        finished = false;
        // A newer request made meanwhile stays pending for the next round.
        pendingSeek.compare_exchange_strong(target, -1);
    }

    // Touches only atomics and the event, not the mutex, so it can run inside output->reset()
    // while the worker holds that mutex.
    void onBufferDone(qint64 frames, bool played)
    {
        if (played)
            playedFrames += frames;
        --inFlight;
        bufferDone.set();
    }

    void run()
    {
        // About 100 ms per buffer, so that high sample rates keep enough under way.
        const int bytes = std::max(kBufferBytes, format.avgBytesPerSec() / 10);
        // Cuts the size to whole frames: 16384 bytes with 6-byte frames become 16380.
        const int chunk = bytes - bytes % format.blockAlign();
        bool endOfStream = false;
        bool playedOut = false;
        QByteArray buffer;
        quintptr tag = 0;
        while (!quit) {
            {
                std::lock_guard lock(mutex);
                if (pendingSeek >= 0) {
                    seekIfAsked();
                    endOfStream = false;
                    if (quit)
                        break;
                }
                while (!endOfStream && inFlight < kBufferCount && pendingSeek < 0) {
                    buffer.resize(chunk);
                    const qsizetype n = decoder.read(buffer.data(), chunk);
                    if (n <= 0) {
                        // An empty read while quitting is an interruption, not the end, and must
                        // not lead to onFinished.
                        endOfStream = !quit;
                        break;
                    }
                    buffer.resize(n);
                    applyPcmGain(buffer.data(), n, format.bitsPerSample, format.channels, leftGain,
                                 rightGain);
                    // Counted before the write, since the output may report the buffer from its
                    // own thread before write() returns.
                    ++inFlight;
                    if (!output->write(++tag, buffer)) {
                        --inFlight;
                        endOfStream = true;
                    }
                }
                if (endOfStream && inFlight <= 0 && pendingSeek < 0) {
                    finished = true;
                    playedOut = true;
                    running = false; // under the lock, so a seek sees it
                    break;
                }
            }
            // Several reports may merge into one wake-up; nothing is lost, because the loop
            // refills by inFlight and not by the number of signals.
            bufferDone.wait(500);
        }
        running = false;
        paused = false;
        if (playedOut && !quit) {
            std::lock_guard lock(finishedLock);
            if (onFinished)
                onFinished();
        }
    }

    // Quick: the thread gives up any decoding at once when told to quit.
    void joinThread()
    {
        // The worker is joined first, as it may be writing to the output. The flag is lowered
        // again afterwards, or the decoder would give up on its next open or seek. Called on the
        // worker itself, this would join its own thread.
        if (thread.joinable()) {
            quit = true;
            bufferDone.set();
            thread.join();
            quit = false;
        }
        if (output) {
            output->reset();
            output->close();
            output.reset();
        }
        inFlight = 0;
        running = false;
        paused = false;
    }
};

ZPlay::ZPlay() : d(std::make_unique<Private>()) {}

ZPlay::~ZPlay()
{
    close();
}

double ZPlay::gainOfVolume(int volume)
{
    if (volume >= 100)
        return 1.0;
    if (volume <= 0)
        return 0.0;
    // Volume 50 gives (3.162 - 1) / 9, about 0.24.
    return (std::pow(10.0, volume / 100.0) - 1.0) / 9.0;
}

bool ZPlay::openFile(const QString &path, int streamFormatCode)
{
    return openStream(AudioSource::file(path), streamFormatCode);
}

bool ZPlay::openStream(const AudioSource &source, int streamFormatCode)
{
    close();
    if (!d->decoder.open(source, streamFormatCode)) {
        d->error = d->decoder.errorString();
        return false;
    }
    d->format = d->decoder.format();
    d->lengthMs = d->decoder.durationMs();
    d->error.clear();
    return true;
}

void ZPlay::close()
{
    d->joinThread();
    std::lock_guard lock(d->mutex);
    d->decoder.close();
    d->format = {};
    d->lengthMs = 0;
    d->baseFrame = 0;
    d->playedFrames = 0;
    d->finished = false;
    d->pendingSeek = -1;
}

bool ZPlay::play()
{
    d->outputFailed = false;
    if (!d->format.isValid()) {
        d->error = QStringLiteral("nothing is open");
        return false;
    }
    if (d->running) {
        resume();
        return true;
    }
    // A worker that played out has ended but is still joinable, and assigning a new std::thread
    // over it would terminate the program.
    d->joinThread();
    if (d->finished) {
        // Played out: the thread goes back to the start before it plays.
        qint64 none = -1;
        d->pendingSeek.compare_exchange_strong(none, 0);
        d->finished = false;
    }
    d->output = createAudioOutput();
    Private *p = d.get();
    // The raw pointer stays valid because the destructor closes and destroys the output before
    // Private goes.
    if (!d->output->open(d->format, [p](quintptr, qint64 frames, bool played) {
            p->onBufferDone(frames, played);
        })) {
        d->error = d->output->errorString();
        d->outputFailed = true;
        d->output.reset();
        return false;
    }
    d->quit = false;
    d->paused = false;
    d->running = true;
    d->bufferDone.reset();
    d->thread = std::thread([p] { p->run(); });
    return true;
}

void ZPlay::stop()
{
    d->joinThread();
    if (d->format.isValid())
        d->pendingSeek = 0;
    d->baseFrame = 0;
    d->playedFrames = 0;
    d->finished = false;
}

void ZPlay::pause()
{
    if (d->running && !d->paused && d->output) {
        d->output->pause();
        d->paused = true;
    }
}

void ZPlay::resume()
{
    if (d->running && d->paused && d->output) {
        d->output->resume();
        d->paused = false;
    }
}

bool ZPlay::seek(qint64 ms)
{
    if (!d->format.isValid())
        return false;
    ms = std::max<qint64>(0, ms);
    if (d->lengthMs > 0)
        ms = std::min(ms, d->lengthMs);
    // At 44100 Hz, 1500 ms become frame 66150. The event then wakes a worker that waits with full
    // buffers.
    d->pendingSeek = ms * d->format.sampleRate / 1000;
    d->finished = false;
    d->bufferDone.set();
    return true;
}

qint64 ZPlay::position() const
{
    if (!d->format.isValid())
        return 0;
    // Read once, so that the test and the use see the same value even if the worker clears it in
    // between.
    const qint64 pending = d->pendingSeek;
    const qint64 frame = pending >= 0 ? pending : d->baseFrame + d->playedFrames;
    return frame * 1000 / d->format.sampleRate;
}

ZPlayStatus ZPlay::status() const
{
    return {d->running.load(), d->paused.load()};
}

void ZPlay::setPlayerVolume(int left, int right)
{
    d->leftGain = gainOfVolume(left);
    d->rightGain = gainOfVolume(right);
}

qint64 ZPlay::streamLengthMs() const
{
    return d->format.isValid() ? d->lengthMs : 0;
}

void ZPlay::setOnFinished(std::function<void()> callback)
{
    // Waits for a callback that is running, so the old one is no longer in use on return.
    std::lock_guard lock(d->finishedLock);
    d->onFinished = std::move(callback);
}

QString ZPlay::errorText() const
{
    return d->error;
}

bool ZPlay::outputFailed() const
{
    return d->outputFailed;
}

} // namespace platform
