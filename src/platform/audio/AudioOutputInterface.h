#pragma once
// What an audio output offers, whichever it is (the sound device of the multimedia
// module, the null or the WAV output). Works like a wave-out device: the caller queues
// buffers and is told when each one has been played or dropped.

#include "platform/audio/AudioDecoder.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace platform {

class AudioOutput
{
public:
    // Runs on the output's own thread, or inside reset() and close(): `played` is
    // true when the buffer was heard, false when it was dropped. It must only note
    // the fact and wake its engine, never call back into the output.
    using BufferDone = std::function<void(quintptr tag, qint64 frames, bool played)>;

    virtual ~AudioOutput() = default;

    // False when the device cannot take the format; the caller then does not play.
    virtual bool open(const AudioFormat &format, BufferDone done) = 0;
    // Queues one buffer of whole frames; the output keeps the bytes until done.
    virtual bool write(quintptr tag, const QByteArray &pcm) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Drops every queued buffer, each reported as not played.
    virtual void reset() = 0;
    virtual void close() = 0;
    virtual QString errorString() const = 0;
};

} // namespace platform
