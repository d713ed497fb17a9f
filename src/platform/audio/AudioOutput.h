#pragma once
// Where decoded PCM goes: the sound device (Qt Multimedia), a null output paced in
// real time, or a WAV file. Works like a wave-out device: the caller queues buffers
// and is told when each one has been played or dropped.

#include "platform/audio/AudioDecoder.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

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

// The output named by ZRV_AUDIO_OUTPUT: "qt" (the default sound device), "null" or
// "wav:PATH". An unknown value gives an output that fails to open, so a typing
// error shows as "not playing" instead of a silent switch.
std::unique_ptr<AudioOutput> createAudioOutput();
std::unique_ptr<AudioOutput> createAudioOutput(const QString &choice);

// Test seam: the null and WAV outputs play their buffers at once instead of in real
// time. Applies to outputs created afterwards.
void setAudioOutputPaced(bool paced);
bool audioOutputPaced();

} // namespace platform
