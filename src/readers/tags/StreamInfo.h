#pragma once
// What a reader found out about a file's audio stream, in one record that every reader
// fills the same way. The tag front end asks the readers in its order; a field of 0
// gives way to the next reader unless its bit in `decisive` is set: then the 0 is the
// answer.

#include <QtGlobal>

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

} // namespace tagio
