#pragma once
// Decodes one audio stream with FFmpeg into interleaved signed integer PCM: a file,
// a window of a file (a file inside a disc image) or a stream held in memory.
// FFmpeg sits in a module (zrv_ffmpeg, beside the program) loaded on the first
// open; when it cannot be loaded, open() fails with errorString() saying why.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

namespace platform {

// The PCM the decoder hands out: interleaved, little-endian, signed; 16 bits for
// sources of at most 16 bits (and lossy ones), else 32 bits.
struct AudioFormat {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;

    int blockAlign() const { return channels * bitsPerSample / 8; }
    int avgBytesPerSec() const { return sampleRate * blockAlign(); }
    bool isValid() const { return sampleRate > 0 && channels > 0 && bitsPerSample > 0; }
};

// Where the encoded bytes come from. Memory is shared, never copied, and stays
// unchanged while the decoder holds it.
struct AudioSource {
    enum class Kind { File, FileWindow, Memory };
    Kind kind = Kind::File;
    QString path;
    qint64 offset = 0;
    qint64 size = -1;
    QByteArray memory;

    static AudioSource file(const QString &path);
    static AudioSource window(const QString &path, qint64 offset, qint64 size);
    static AudioSource fromMemory(const QByteArray &bytes);
};

// Stream-format codes: which demuxer reads a stream. Codes without a fixed
// demuxer (and AutoDetect) probe among the audio formats the program knows.
namespace StreamFormat {
constexpr int MP3 = 1, Ogg = 2, Wav = 3, Flac = 5, Oga = 6, AC3 = 7, AAC = 8, WavPack = 10,
              Ape = 11, Musepack = 12, TTA = 13, Opus = 14, Aiff = 15, DSD = 16, TrueHD = 17,
              AutoDetect = 1000;
}

class AudioDecoder
{
public:
    AudioDecoder();
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder &) = delete;
    AudioDecoder &operator=(const AudioDecoder &) = delete;

    // Closes what was open, then opens the first audio stream of the source.
    bool open(const AudioSource &source, int streamFormatCode);
    void close();
    bool isOpen() const;

    AudioFormat format() const;
    // 0 when unknown.
    qint64 durationMs() const;

    // The PCM of the next decoded packet (whole frames); false at the end of the
    // stream or on a decoding error, which also ends the stream.
    bool nextChunk(QByteArray &pcm);
    // Up to maxBytes of PCM (whole frames); 0 at the end of the stream.
    qsizetype read(char *dest, qsizetype maxBytes);

    // Moves to a frame so that the next PCM starts exactly at it.
    bool seekToFrame(qint64 frame);
    // The frame that the next PCM starts at.
    qint64 framePosition() const;

    QString errorString() const;

    // While the flag is set, long work (a seek that decodes up to its target, the
    // next packet) gives up at once, so that the thread running it can be told to
    // stop. The flag must outlive the decoder.
    void setInterruptFlag(const std::atomic<bool> *flag);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
