#pragma once
// Audio fixtures for the playback tests: short tones encoded by ffmpeg, DSF files
// built byte by byte, WAV files read back, streams decoded to the end.

#include "platform/audio/AudioDecoder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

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

} // namespace audiofix
