/*
 * Multiplies 16-, 24- and 32-bit samples by the gain of their side and writes each result back
 * over its source, going through memcpy or single bytes because the buffer need not be aligned for
 * the sample type.
 */
#include "platform/audio/PcmGain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

void applyPcmGain(char *data, qsizetype bytes, int bitsPerSample, int channels, double leftGain,
                  double rightGain)
{
    if ((leftGain >= 1.0 && rightGain >= 1.0) || bitsPerSample < 8 || channels <= 0)
        return;
    const int width = bitsPerSample / 8;
    const qsizetype samples = bytes / width;
    // In mono k % 1 is 0, so the left gain rules the only channel; with six channels just the
    // second one takes the right gain.
    auto gainOf = [&](qsizetype k) { return (k % channels) == 1 ? rightGain : leftGain; };
    for (qsizetype k = 0; k < samples; ++k) {
        char *p = data + k * width;
        const double g = gainOf(k);
        switch (bitsPerSample) {
        case 16: {
            qint16 s;
            std::memcpy(&s, p, 2);
            const auto v = std::clamp<qint64>(std::llrint(s * g), -32768, 32767);
            s = qint16(v);
            std::memcpy(p, &s, 2);
            break;
        }
        case 24: {
            const auto *u = reinterpret_cast<const unsigned char *>(p);
            qint32 s = qint32(u[0]) | (qint32(u[1]) << 8) | (qint32(u[2]) << 16);
            // Extends the sign by hand: the bytes ff ff ff read as 0xffffff and become -1.
            if (s & 0x800000)
                s -= 0x1000000;
            const auto v = std::clamp<qint64>(std::llrint(s * g), -8388608, 8388607);
            p[0] = char(v & 0xff);
            p[1] = char((v >> 8) & 0xff);
            p[2] = char((v >> 16) & 0xff);
            break;
        }
        case 32: {
            qint32 s;
            std::memcpy(&s, p, 4);
            s = qint32(std::llrint(s * g));
            std::memcpy(p, &s, 4);
            break;
        }
        default:
            break;
        }
    }
}

} // namespace platform
