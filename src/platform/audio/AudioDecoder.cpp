/*
 * Forwards decoding calls to a backend created through a separately loaded module, and builds the
 * source descriptions that are passed to it. Until open() has obtained a backend, queries answer
 * with empty values and errorString() returns the reason kept here; after that, errors come from
 * the backend too. The backend survives close() and serves later open() calls.
 */
#include "platform/audio/AudioDecoder.h"

#include "platform/audio/DecoderBackend.h"
#include "platform/modules/ProgramModule.h"

#include <mutex>

namespace platform {

AudioSource AudioSource::file(const QString &path)
{
    AudioSource s;
    s.kind = Kind::File;
    s.path = path;
    return s;
}

AudioSource AudioSource::window(const QString &path, qint64 offset, qint64 size)
{
    AudioSource s;
    s.kind = Kind::FileWindow;
    s.path = path;
    s.offset = offset;
    s.size = size;
    return s;
}

AudioSource AudioSource::fromMemory(const QByteArray &bytes)
{
    AudioSource s;
    s.kind = Kind::Memory;
    s.memory = bytes;
    return s;
}

namespace {

struct ModuleLoad {
    CreateDecoderBackendFn create = nullptr;
    QString error;
};

// The FFmpeg module beside the program, kept for the life of the process (decoders made
// by it may live until the end).
ModuleLoad ffmpegModule()
{
    const platform::ProgramModule &module = platform::LoadProgramModule(
        QStringLiteral("libzrv_ffmpeg.so"), {kCreateDecoderBackendSymbol});
    ModuleLoad load;
    load.create = module.function<CreateDecoderBackendFn>(0);
    if (!load.create) {
        load.error = QStringLiteral("audio decoding is unavailable: %1").arg(module.error);
        // Shared by the whole process, so the failure is logged once however many decoders try to
        // open; each caller still gets the text in the result.
        static std::once_flag warned;
        std::call_once(warned,
                       [&load] { qWarning("[AudioDecoder] %s", qUtf8Printable(load.error)); });
    }
    return load;
}

} // namespace

struct AudioDecoder::Private {
    std::unique_ptr<DecoderBackend> backend;
    // Not owned. Kept here as well because it may be set before there is a backend to receive it.
    const std::atomic<bool> *interrupt = nullptr;
    QString error; // why the backend could not be made
};

AudioDecoder::AudioDecoder() : d(std::make_unique<Private>()) {}

// Defined here, where Private is complete: std::unique_ptr cannot delete a type that the header
// only declares.
AudioDecoder::~AudioDecoder() = default;

bool AudioDecoder::open(const AudioSource &source, int streamFormatCode)
{
    // A failed attempt leaves the pointer null, so the next open() tries again.
    if (!d->backend) {
        const ModuleLoad module = ffmpegModule();
        if (module.create)
            d->backend.reset(module.create(kDecoderBackendVersion));
        if (!d->backend) {
            // With no create function the module's own error is used; a create function that
            // returns null is reported as a version mismatch.
            d->error = module.create ? QStringLiteral("audio decoding is unavailable: the "
                                                      "decoder module is of another version")
                                     : module.error;
            return false;
        }
        // Comes before the backend's open() so that a flag stored earlier already applies to that
        // call.
        d->backend->setInterruptFlag(d->interrupt);
    }
    return d->backend->open(source, streamFormatCode);
}

void AudioDecoder::close()
{
    if (d->backend)
        d->backend->close();
}

bool AudioDecoder::isOpen() const
{
    return d->backend && d->backend->isOpen();
}

AudioFormat AudioDecoder::format() const
{
    return d->backend ? d->backend->format() : AudioFormat{};
}

qint64 AudioDecoder::durationMs() const
{
    return d->backend ? d->backend->durationMs() : 0;
}

bool AudioDecoder::nextChunk(QByteArray &pcm)
{
    // With no backend pcm stays untouched, and the result looks the same as the end of a stream.
    return d->backend && d->backend->nextChunk(pcm);
}

qsizetype AudioDecoder::read(char *dest, qsizetype maxBytes)
{
    return d->backend ? d->backend->read(dest, maxBytes) : 0;
}

bool AudioDecoder::seekToFrame(qint64 frame)
{
    return d->backend && d->backend->seekToFrame(frame);
}

qint64 AudioDecoder::framePosition() const
{
    return d->backend ? d->backend->framePosition() : 0;
}

QString AudioDecoder::errorString() const
{
    return d->backend ? d->backend->errorString() : d->error;
}

void AudioDecoder::setInterruptFlag(const std::atomic<bool> *flag)
{
    d->interrupt = flag;
    if (d->backend)
        d->backend->setInterruptFlag(flag);
}

} // namespace platform
