#pragma once
// The playback library the player engine drives for most formats: opens a file by
// name or a stream (in memory, or a window of an image file) by its stream-format
// code, plays it on its own thread and reports position, status and length in
// milliseconds. Call it from one thread.

#include "platform/audio/AudioDecoder.h"
#include "platform/audio/AudioOutput.h"

#include <QString>

#include <functional>
#include <memory>

namespace platform {

struct ZPlayStatus {
    bool playing = false;
    bool paused = false;
};

class ZPlay
{
public:
    ZPlay();
    ~ZPlay();
    ZPlay(const ZPlay &) = delete;
    ZPlay &operator=(const ZPlay &) = delete;

    // Both close what was open first; false with errorText() when nothing opened.
    bool openFile(const QString &path, int streamFormatCode);
    // A stream held in memory (kept unchanged until close) or a window of a file.
    bool openStream(const AudioSource &source, int streamFormatCode);
    void close();

    // Starts from the current position (the start after stop()); resumes when
    // paused. False when nothing is open or the output device fails.
    bool play();
    // Ends playback and goes back to the start.
    void stop();
    void pause();
    void resume();
    // Milliseconds from the start of the stream, at most its known length;
    // playback goes on from the exact sample. Returns at once: the playing thread
    // moves (or, when stopped, the next play() starts there).
    bool seek(qint64 ms);
    // Milliseconds of the frames played since the last seek or start, added to it;
    // the target of a seek still under way.
    qint64 position() const;
    ZPlayStatus status() const;
    // 0..100 for each side, on the same logarithmic curve as the other engine.
    void setPlayerVolume(int left, int right);
    // The stream length in milliseconds; 0 when unknown or nothing is open.
    qint64 streamLengthMs() const;
    QString errorText() const;
    // Whether the last play() failed because the sound output could not be opened.
    bool outputFailed() const;

    // Called on the playing thread when a stream has played to its end (not after
    // stop() or close()). It must only hand the news on, never call back in here.
    void setOnFinished(std::function<void()> callback);

    // The gain of a volume 0..100: 100 is 1.0, 0 is silence, between them
    // (10^(v/100) - 1) / 9.
    static double gainOfVolume(int volume);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
