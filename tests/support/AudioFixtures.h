#pragma once
// Audio fixtures for the playback tests: short tones encoded by ffmpeg, DSF files
// built byte by byte, WAV files read back, streams decoded to the end.

#include "platform/audio/AudioDecoder.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace audiofix {

// A tone of `seconds` (left 440 Hz, right 660 Hz) encoded by ffmpeg with the given
// codec arguments into `path`; false with ffmpeg's complaint on stderr.
bool makeTone(const QString &path, double seconds, int sampleRate,
              const QStringList &codecArgs = {}, int channels = 2);

// A DSF file of two channels of DSD64 holding `blocks` blocks of 4,096 bytes per
// channel of a fixed pattern.
QByteArray dsfFile(int blocks);

struct Pcm {
    platform::AudioFormat format;
    QByteArray data;
    qint64 frames() const { return format.isValid() ? data.size() / format.blockAlign() : 0; }
};
// Every frame of a source, decoded from its start; an invalid format when it
// does not open.
Pcm decodeAll(const platform::AudioSource &source, int code = 1000);
// The format and data chunk of a WAV file as the WAV output writes it.
Pcm readWav(const QString &path);

// Opens the writing end of a FIFO after a few seconds unless finished first, which
// frees a reader stuck in open(); finish() tells whether that was needed.
class FifoWatchdog
{
public:
    explicit FifoWatchdog(const QString &path) : m_path(QFile::encodeName(path))
    {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            if (m_cond.wait_for(lock, std::chrono::seconds(5), [this] { return m_done; }))
                return;
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                m_released = true;
                ::close(fd);
            }
        });
    }
    ~FifoWatchdog() { finish(); }
    bool finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cond.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_released;
    }

private:
    QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_done = false;
    bool m_released = false;
    std::thread m_thread;
};

} // namespace audiofix
