#pragma once
// What a reader found out about a file's audio stream, in one record that every reader
// fills the same way. The tag front end asks the readers in its order; a field of 0
// gives way to the next reader unless its bit in `decisive` is set: then the 0 is the
// answer.

#include <QLatin1StringView>
#include <QString>
#include <QtGlobal>

#include <cmath>
#include <cstdint>

struct TStreamInfo {
    enum Field : unsigned {
        kChannels = 1,
        kRate = 2,
        kBits = 4,
        kPlayTime = 8,
        kSamples = 16,
        kBitRate = 32,
        kAll = 63
    };
    quint64 channels = 0;
    quint64 rate = 0;
    quint64 bits = 0;
    double playTime = 0;
    qint64 samples = 0;
    double bitRate = 0;
    unsigned decisive = 0;
};

namespace tagio {

// An unsigned sample count as the record holds it.
inline qint64 sampleCountOf(quint64 count)
{
    return qint64(qMin<quint64>(count, quint64(INT64_MAX)));
}

// What the header of a lossless stream (Monkey's Audio, WavPack) says. It answers for
// every field even when 0, but for the bits per sample, which a tag may still give.
inline TStreamInfo streamHeaderInfo(quint32 channels, quint32 rate, quint32 bits, double playTime,
                                    qint64 samples, double bitRate)
{
    TStreamInfo m;
    m.channels = quint64(qMax(0, int(channels)));
    m.rate = rate;
    m.bits = quint64(qMax(0, int(bits)));
    m.playTime = playTime;
    m.samples = samples;
    m.bitRate = std::nearbyint(bitRate);
    m.decisive = TStreamInfo::kAll & ~TStreamInfo::kBits;
    return m;
}

// The file's size against the same samples in a WAVE file (44 header bytes), in percent.
inline double ratioToWave(qint64 fileSize, qint64 samples, quint32 channels, quint32 bits)
{
    return double(fileSize) / (double(samples) * (channels * bits / 8.0) + 44) * 100;
}

// "Mono" and "Stereo" by the channel count; `other` for any other count.
inline QString channelModeText(quint64 channels, QLatin1StringView other)
{
    switch (channels) {
    case 1:
        return QStringLiteral("Mono");
    case 2:
        return QStringLiteral("Stereo");
    default:
        return other;
    }
}

} // namespace tagio
