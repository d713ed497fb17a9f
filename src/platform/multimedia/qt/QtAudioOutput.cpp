// The sound device through Qt Multimedia: a QAudioSink on the default output, living on a
// thread of its own that feeds it the queued buffers. Part of the multimedia module.

#include "platform/multimedia/MultimediaModule.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <deque>

namespace platform {

namespace {
// How often the feeding thread tops up the device and looks for played buffers.
constexpr int kFeedIntervalMs = 10;
} // namespace

class QtAudioOutput final : public AudioOutput
{
public:
    QtAudioOutput();
    ~QtAudioOutput() override;

    bool open(const AudioFormat &format, BufferDone done) override;
    bool write(quintptr tag, const QByteArray &pcm) override;
    void pause() override;
    void resume() override;
    void reset() override;
    void close() override;
    QString errorString() const override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

struct QtAudioOutput::Private {
    struct Item {
        quintptr tag;
        QByteArray pcm;
        qsizetype written = 0; // bytes of it handed to the device
        qint64 endByte = 0;    // byte count at its end since the device started
    };

    AudioFormat format;
    BufferDone done;
    QString error;
    QThread thread;
    QObject *context = nullptr; // lives on `thread`
    QAudioSink *sink = nullptr;
    QIODevice *io = nullptr;
    QTimer *timer = nullptr;
    QMutex mutex; // guards `queue`
    std::deque<Item> queue;
    qint64 queuedBytes = 0; // bytes of all buffers queued since the device started
    bool suspended = false; // on `thread`

    // All of the following run on `thread`.
    bool start()
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            error = QStringLiteral("no audio output device");
            return false;
        }
        QAudioFormat f;
        f.setSampleRate(format.sampleRate);
        f.setChannelCount(format.channels);
        f.setSampleFormat(format.bitsPerSample == 16 ? QAudioFormat::Int16 : QAudioFormat::Int32);
        if (!device.isFormatSupported(f)) {
            error = QStringLiteral("the audio device does not take %1 Hz, %2 channels")
                        .arg(format.sampleRate)
                        .arg(format.channels);
            return false;
        }
        sink = new QAudioSink(device, f, context);
        // A short device buffer: the engines keep only a few buffers under way, and
        // the device must be able to start on them.
        const int block = format.blockAlign();
        const int wanted = std::max(format.avgBytesPerSec() / 20, 4096);
        sink->setBufferSize(wanted - wanted % block);
        io = sink->start();
        if (!io || sink->error() != QAudio::NoError) {
            error = QStringLiteral("the audio device cannot start");
            delete sink;
            sink = nullptr;
            io = nullptr;
            return false;
        }
        timer = new QTimer(context);
        timer->setInterval(kFeedIntervalMs);
        QObject::connect(timer, &QTimer::timeout, context, [this] { feed(); });
        timer->start();
        return true;
    }

    void feed()
    {
        if (!sink || !io)
            return;
        if (sink->error() == QAudio::FatalError || sink->error() == QAudio::OpenError) {
            // A device that went away plays nothing more: hand every buffer back.
            dropAll();
            return;
        }
        QMutexLocker lock(&mutex);
        // The device's clock is read in microseconds, so a buffer counts as played
        // within a millisecond of its end.
        const qint64 slack = format.avgBytesPerSec() / 1000 + format.blockAlign();
        const qint64 played = sink->processedUSecs() * format.avgBytesPerSec() / 1000000 + slack;
        while (!queue.empty() && queue.front().written == queue.front().pcm.size() &&
               queue.front().endByte <= played) {
            const Item item = std::move(queue.front());
            queue.pop_front();
            if (done)
                done(item.tag, item.pcm.size() / format.blockAlign(), true);
        }
        qsizetype room = sink->bytesFree();
        for (Item &item : queue) {
            if (room <= 0)
                break;
            const qsizetype rest = item.pcm.size() - item.written;
            if (rest == 0)
                continue;
            const qint64 n = io->write(item.pcm.constData() + item.written, qMin(rest, room));
            if (n <= 0)
                break;
            item.written += n;
            room -= n;
        }
    }

    void dropAll()
    {
        QMutexLocker lock(&mutex);
        for (const Item &item : queue)
            if (done)
                done(item.tag, item.pcm.size() / format.blockAlign(), false);
        queue.clear();
    }

    void restart()
    {
        dropAll();
        if (!sink)
            return;
        sink->reset();
        sink->stop();
        io = sink->start();
        if (suspended)
            sink->suspend(); // a paused output stays paused over a reset
        QMutexLocker lock(&mutex);
        queuedBytes = 0;
    }

    void stop()
    {
        dropAll();
        delete timer;
        timer = nullptr;
        if (sink)
            sink->stop();
        delete sink;
        sink = nullptr;
        io = nullptr;
    }

    template <typename F> void onThread(F &&f)
    {
        if (context)
            QMetaObject::invokeMethod(context, std::forward<F>(f), Qt::BlockingQueuedConnection);
    }
};

QtAudioOutput::QtAudioOutput() : d(std::make_unique<Private>()) {}

QtAudioOutput::~QtAudioOutput()
{
    close();
}

bool QtAudioOutput::open(const AudioFormat &format, BufferDone done)
{
    close();
    if (!QCoreApplication::instance()) {
        d->error = QStringLiteral("the sound device needs a running application");
        return false;
    }
    if (!format.isValid() || (format.bitsPerSample != 16 && format.bitsPerSample != 32)) {
        d->error = QStringLiteral("invalid PCM format");
        return false;
    }
    d->format = format;
    d->done = std::move(done);
    d->suspended = false;
    d->context = new QObject;
    d->context->moveToThread(&d->thread);
    d->thread.start();
    bool ok = false;
    d->onThread([this, &ok] { ok = d->start(); });
    if (!ok)
        close();
    return ok;
}

bool QtAudioOutput::write(quintptr tag, const QByteArray &pcm)
{
    if (!d->context)
        return false;
    QMutexLocker lock(&d->mutex);
    d->queuedBytes += pcm.size();
    d->queue.push_back({tag, pcm, 0, d->queuedBytes});
    return true;
}

void QtAudioOutput::pause()
{
    d->onThread([this] {
        d->suspended = true;
        if (d->sink)
            d->sink->suspend();
    });
}

void QtAudioOutput::resume()
{
    d->onThread([this] {
        d->suspended = false;
        if (d->sink)
            d->sink->resume();
    });
}

void QtAudioOutput::reset()
{
    d->onThread([this] { d->restart(); });
}

void QtAudioOutput::close()
{
    if (!d->context)
        return;
    d->onThread([this] {
        d->stop();
        d->context->deleteLater(); // goes when the thread finishes
    });
    d->context = nullptr;
    d->thread.quit();
    d->thread.wait();
}

QString QtAudioOutput::errorString() const
{
    return d->error;
}

} // namespace platform

extern "C" __attribute__((visibility("default"))) platform::AudioOutput *
zrv_qtmultimedia_create_audio_output(int version)
{
    if (version != platform::kMultimediaModuleVersion)
        return nullptr;
    return new platform::QtAudioOutput;
}
