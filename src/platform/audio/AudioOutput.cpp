/*
 * Plays queued PCM buffers in order on a worker thread and tells the caller's callback whether
 * each was played or dropped. The base class handles queueing, timing and shutdown, while derived
 * classes hook in through begin(), consume() and end() to write a WAV file or do nothing. Buffers
 * are accepted only after a successful open(). One mutex guards the queue and the pause and quit
 * flags, and a condition variable wakes the worker when they change. A text choice selects the
 * output, which may also be a device from the multimedia module.
 */
#include "platform/audio/AudioOutput.h"

#include "platform/multimedia/MultimediaModule.h"

#include <QFile>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

namespace {

std::atomic<bool> g_paced{true};

// Plays queued buffers on its own thread, in real time unless unpaced, and hands
// each played buffer to consume().
class PacedOutput : public AudioOutput
{
public:
    explicit PacedOutput(bool paced) : m_paced(paced) {}
    ~PacedOutput() override { stopThread(); }

    bool open(const AudioFormat &format, BufferDone done) override
    {
        // The old thread goes first: buffers it leaves behind are counted with the old m_format
        // and reported to the old callback, and no worker reads the fields set below.
        stopThread();
        if (!format.isValid()) {
            m_error = QStringLiteral("invalid PCM format");
            return false;
        }
        m_format = format;
        m_done = std::move(done);
        if (!begin())
            return false;
        // stopThread() leaves this true, and run() would return at once if it stayed so.
        m_quit = false;
        m_paused = false;
        m_thread = std::thread([this] { run(); });
        return true;
    }

    bool write(quintptr tag, const QByteArray &pcm) override
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_thread.joinable())
                return false;
            m_queue.push_back({tag, pcm, {}});
        }
        m_cond.notify_all();
        return true;
    }

    void pause() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_paused = true;
        }
        m_cond.notify_all();
    }

    void resume() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_paused = false;
        }
        m_cond.notify_all();
    }

    void reset() override
    {
        {
            std::lock_guard lock(m_mutex);
            dropAll();
        }
        m_cond.notify_all();
    }

    void close() override { stopThread(); }

    QString errorString() const override { return m_error; }

protected:
    virtual bool begin() { return true; }
    virtual void consume(const QByteArray &) {}
    virtual void end() {}

    AudioFormat m_format;
    QString m_error;

private:
    struct Item {
        quintptr tag;
        QByteArray pcm;
        // Play time already spent on this buffer, carried across a pause.
        std::chrono::microseconds elapsed;
    };

    // Whole frames only: 4098 bytes of 16-bit stereo, at 4 bytes a frame, give 1024.
    qint64 framesOf(const Item &item) const { return item.pcm.size() / m_format.blockAlign(); }

    // Call with m_mutex held. The callback runs under that lock, so it must not call back into
    // write(), pause(), reset() or close(): the mutex is not recursive.
    void dropAll()
    {
        for (const Item &item : m_queue)
            if (m_done)
                m_done(item.tag, framesOf(item), false);
        m_queue.clear();
        // Tells a worker waiting in run() that the head item it refers to is gone.
        ++m_generation;
    }

    void stopThread()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            dropAll();
            m_quit = true;
        }
        m_cond.notify_all();
        m_thread.join();
        // Runs after the join, so consume() can no longer be active. A joined thread is not
        // joinable, so a second stopThread() returns early and end() runs once per successful
        // open().
        end();
    }

    void run()
    {
        using namespace std::chrono;
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            if (m_queue.empty() || m_paused) {
                m_cond.wait(lock);
                continue;
            }
            if (m_paced) {
                Item &head = m_queue.front();
                // 4410 frames at 44100 Hz last 100000 microseconds.
                const auto length = microseconds(framesOf(head) * 1000000 / m_format.sampleRate);
                const auto started = steady_clock::now();
                const quint64 generation = m_generation;
                // The wait releases the mutex, so other threads can change the queue meanwhile.
                // Appending to a deque leaves the reference to its head valid; clearing it does
                // not, hence the generation check before head is touched again.
                m_cond.wait_for(lock, length - head.elapsed,
                                [&] { return m_quit || m_paused || m_generation != generation; });
                if (m_generation != generation || m_quit)
                    continue;
                head.elapsed += duration_cast<microseconds>(steady_clock::now() - started);
                // Paused partway: with 30000 of 100000 microseconds played, the loop waits for
                // resume() and then only for the remaining 70000.
                if (head.elapsed < length)
                    continue;
            }
            Item item = std::move(m_queue.front());
            m_queue.pop_front();
            // Still under m_mutex, so write() and pause() from other threads block until consume()
            // and the callback return.
            consume(item.pcm);
            if (m_done)
                m_done(item.tag, framesOf(item), true);
        }
    }

    const bool m_paced;
    BufferDone m_done;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<Item> m_queue;
    quint64 m_generation = 0;
    bool m_quit = false;
    bool m_paused = false;
    std::thread m_thread;
};

class NullOutput final : public PacedOutput
{
public:
    using PacedOutput::PacedOutput;
};

// Writes what is played to a WAV file: plain PCM for 16 bits, the extensible
// header for wider samples, sizes filled in when the output closes.
class WavFileOutput final : public PacedOutput
{
public:
    WavFileOutput(const QString &path, bool paced) : PacedOutput(paced), m_file(path) {}
    // Closes here because the base destructor runs when this part of the object is already gone,
    // and would reach the base's empty end() instead of the one that completes the header.
    ~WavFileOutput() override { close(); }

protected:
    bool begin() override
    {
        m_file.close();
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = QStringLiteral("cannot write %1").arg(m_file.fileName());
            return false;
        }
        m_dataBytes = 0;
        // Reserves the space with a data size of 0; end() overwrites it with a header of the same
        // length, as m_format does not change in between.
        m_file.write(header());
        return true;
    }

    void consume(const QByteArray &pcm) override
    {
        if (m_file.isOpen() && m_file.write(pcm) == pcm.size())
            m_dataBytes += pcm.size();
    }

    void end() override
    {
        if (!m_file.isOpen())
            return;
        m_file.seek(0);
        m_file.write(header());
        m_file.close();
    }

private:
    QByteArray header() const
    {
        const bool extensible = m_format.bitsPerSample > 16;
        QByteArray h;
        auto u16 = [&h](quint16 v) { h.append(char(v & 0xff)).append(char(v >> 8)); };
        auto u32 = [&h](quint32 v) {
            for (int i = 0; i < 4; ++i)
                h.append(char((v >> (8 * i)) & 0xff));
        };
        // The extensible form adds a 2-byte length field and 22 more bytes to the basic 16.
        const quint32 fmtSize = extensible ? 40 : 16;
        // Capped so that the RIFF size below still fits in 32 bits: with a 16-byte format chunk
        // that size is 36 plus data, so data stops at 4294967259.
        const quint32 data = quint32(qMin<qint64>(m_dataBytes, 0xffffffffLL - 4 - 8 - fmtSize - 8));
        h.append("RIFF");
        u32(4 + 8 + fmtSize + 8 + data);
        h.append("WAVEfmt ");
        u32(fmtSize);
        u16(extensible ? 0xfffe : 1);
        u16(quint16(m_format.channels));
        u32(quint32(m_format.sampleRate));
        u32(quint32(m_format.avgBytesPerSec()));
        u16(quint16(m_format.blockAlign()));
        u16(quint16(m_format.bitsPerSample));
        if (extensible) {
            // Bytes that follow in this chunk: 2 for valid bits, 4 for the speaker mask, 16 for
            // the subformat.
            u16(22);
            u16(quint16(m_format.bitsPerSample));
            u32(m_format.channels == 1 ? 4 : 3);
            h.append(QByteArray::fromHex("0100000000001000800000aa00389b71"));
        }
        h.append("data");
        u32(data);
        return h;
    }

    QFile m_file;
    qint64 m_dataBytes = 0;
};

// Stands for an output that was asked for but does not exist.
class FailingOutput final : public AudioOutput
{
public:
    // The reason is given at construction, so errorString() can report it even before open()
    // fails.
    explicit FailingOutput(QString why) : m_error(std::move(why)) {}
    bool open(const AudioFormat &, BufferDone) override { return false; }
    bool write(quintptr, const QByteArray &) override { return false; }
    void pause() override {}
    void resume() override {}
    void reset() override {}
    void close() override {}
    QString errorString() const override { return m_error; }

private:
    QString m_error;
};

} // namespace

std::unique_ptr<AudioOutput> createAudioOutput()
{
    // An unset variable gives an empty choice, which selects the sound device.
    return createAudioOutput(qEnvironmentVariable("ZRV_AUDIO_OUTPUT"));
}

std::unique_ptr<AudioOutput> createAudioOutput(const QString &choice)
{
    const bool paced = g_paced.load();
    if (choice.isEmpty() || choice == QLatin1String("qt")) {
        // The sound device comes with the multimedia module, loaded now if it was not.
        QString error;
        if (std::unique_ptr<AudioOutput> device = createModuleAudioOutput(&error))
            return device;
        return std::make_unique<FailingOutput>(error);
    }
    if (choice == QLatin1String("null"))
        return std::make_unique<NullOutput>(paced);
    // A bare "wav:" has no path and falls through to the unknown-output error; "wav:out.wav"
    // writes to out.wav.
    if (choice.startsWith(QLatin1String("wav:")) && choice.size() > 4)
        return std::make_unique<WavFileOutput>(choice.mid(4), paced);
    return std::make_unique<FailingOutput>(
        QStringLiteral("unknown audio output \"%1\"").arg(choice));
}

void setAudioOutputPaced(bool paced)
{
    // Affects outputs created afterwards; existing ones keep the value they were constructed with.
    g_paced.store(paced);
}

} // namespace platform
