#pragma once
// What AudioDecoder asks of the FFmpeg module (zrv_ffmpeg). The module is loaded
// on the first open, so that starting the program does not load FFmpeg and the
// many libraries it pulls in.

#include "platform/audio/AudioDecoder.h"

namespace platform {

class DecoderBackend
{
public:
    virtual ~DecoderBackend() = default;
    virtual bool open(const AudioSource &source, int streamFormatCode) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual AudioFormat format() const = 0;
    virtual qint64 durationMs() const = 0;
    virtual bool nextChunk(QByteArray &pcm) = 0;
    virtual qsizetype read(char *dest, qsizetype maxBytes) = 0;
    virtual bool seekToFrame(qint64 frame) = 0;
    virtual qint64 framePosition() const = 0;
    virtual QString errorString() const = 0;
    virtual void setInterruptFlag(const std::atomic<bool> *flag) = 0;
};

// Raised whenever DecoderBackend changes, so that a module left over from an
// older build is refused instead of called through a wrong table.
constexpr int kDecoderBackendVersion = 1;
// The module's one exported function: a new decoder, or null when the module
// does not speak `version`.
using CreateDecoderBackendFn = DecoderBackend *(*)(int version);
constexpr const char kCreateDecoderBackendSymbol[] = "zrv_ffmpeg_create_decoder";

} // namespace platform
