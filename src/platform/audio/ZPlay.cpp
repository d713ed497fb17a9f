#include "platform/audio/ZPlay.h"

#include "platform/audio/PcmGain.h"
#include "platform/audio/WaitEvent.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

namespace platform {

namespace {
constexpr int kBufferCount = 4;
constexpr int kBufferBytes = 16384;
constexpr int kWaitMs = 5000;
} // namespace

struct ZPlay::Private {
    AudioDecoder decoder;
    AudioFormat format;
    std::unique_ptr<AudioOutput> output;
    std::thread thread;
    std::mutex mutex; // guards the decoder and the seek request
    WaitEvent bufferDone{false};
    WaitEvent seekDone{false};
    std::atomic<bool> quit{false};
    std::atomic<bool> running{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> finished{false};
    bool seekRequested = false;
    qint64 seekFrame = 0;
    std::atomic<qint64> baseFrame{0};
    std::atomic<qint64> playedFrames{0};
    std::atomic<int> inFlight{0};
    std::atomic<double> leftGain{1.0};
    std::atomic<double> rightGain{1.0};
    QString error;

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
        const int chunk = bytes - bytes % format.blockAlign();
        bool endOfStream = false;
        QByteArray buffer;
        quintptr tag = 0;
        while (!quit) {
            {
                std::lock_guard lock(mutex);
                if (seekRequested) {
                    output->reset();
                    inFlight = 0;
                    decoder.seekToFrame(seekFrame);
                    baseFrame = decoder.framePosition();
                    playedFrames = 0;
                    endOfStream = false;
                    seekRequested = false;
                    seekDone.set();
                }
                while (!endOfStream && inFlight < kBufferCount) {
                    buffer.resize(chunk);
                    const qsizetype n = decoder.read(buffer.data(), chunk);
                    if (n <= 0) {
                        endOfStream = true;
                        break;
                    }
                    buffer.resize(n);
                    applyPcmGain(buffer.data(), n, format.bitsPerSample, format.channels, leftGain,
                                 rightGain);
                    ++inFlight;
                    if (!output->write(++tag, buffer)) {
                        --inFlight;
                        endOfStream = true;
                    }
                }
                if (endOfStream && inFlight <= 0) {
                    finished = true;
                    running = false; // under the lock, so a seek sees it
                    break;
                }
            }
            bufferDone.wait(500);
        }
        running = false;
        paused = false;
    }

    void joinThread()
    {
        if (thread.joinable()) {
            quit = true;
            bufferDone.set();
            thread.join();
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
    d->error.clear();
    return true;
}

void ZPlay::close()
{
    d->joinThread();
    std::lock_guard lock(d->mutex);
    d->decoder.close();
    d->format = {};
    d->baseFrame = 0;
    d->playedFrames = 0;
    d->finished = false;
    d->seekRequested = false;
}

bool ZPlay::play()
{
    if (!d->format.isValid()) {
        d->error = QStringLiteral("nothing is open");
        return false;
    }
    if (d->running) {
        resume();
        return true;
    }
    d->joinThread();
    {
        std::lock_guard lock(d->mutex);
        if (d->finished) {
            d->decoder.seekToFrame(0);
            d->baseFrame = 0;
            d->playedFrames = 0;
            d->finished = false;
        }
        d->seekRequested = false;
    }
    d->output = createAudioOutput();
    Private *p = d.get();
    if (!d->output->open(d->format, [p](quintptr, qint64 frames, bool played) {
            p->onBufferDone(frames, played);
        })) {
        d->error = d->output->errorString();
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
    std::lock_guard lock(d->mutex);
    if (d->format.isValid())
        d->decoder.seekToFrame(0);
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
    const qint64 frame = std::max<qint64>(0, ms) * d->format.sampleRate / 1000;
    std::unique_lock lock(d->mutex);
    if (d->running) {
        d->seekFrame = frame;
        d->seekRequested = true;
        d->seekDone.reset();
        lock.unlock();
        d->bufferDone.set();
        d->seekDone.wait(kWaitMs);
        return true;
    }
    d->decoder.seekToFrame(frame);
    d->baseFrame = d->decoder.framePosition();
    d->playedFrames = 0;
    d->finished = false;
    return true;
}

qint64 ZPlay::position() const
{
    if (!d->format.isValid())
        return 0;
    return (d->baseFrame + d->playedFrames) * 1000 / d->format.sampleRate;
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
    return d->format.isValid() ? d->decoder.durationMs() : 0;
}

QString ZPlay::errorText() const
{
    return d->error;
}

} // namespace platform
