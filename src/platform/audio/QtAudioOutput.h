#pragma once
// The sound device through Qt Multimedia: a QAudioSink on the default output,
// living on a thread of its own that feeds it the queued buffers.

#include "platform/audio/AudioOutput.h"

#include <memory>

namespace platform {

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

} // namespace platform
