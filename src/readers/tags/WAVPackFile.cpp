/*
 * Reads the properties of a WavPack stream from its first header. LoadFromStream looks at the
 * first four bytes and chooses _ReadV3 for a RIFF file or _ReadV4 for a bare block. Both fill the
 * same fields, which the getters, Ratio and StreamInfo then hand out. The file size and tag size
 * are stored before either runs, because their bit rates are computed from them.
 */
#include "readers/tags/WAVPackFile.h"

#include "core/uDebug.h"
#include "readers/tags/StreamReads.h"

#include <QFile>

#include <cmath>

using namespace tagio;

namespace {

constexpr quint32 kSampleRates[15] = {6000,  8000,  9600,  11025, 12000, 16000, 22050, 24000,
                                      32000, 44100, 48000, 64000, 88200, 96000, 192000};

} // namespace

bool TWAVPackfile::LoadFromFile(const QString &fileName, quint32 tagSize)
{
    // Clearing before the open keeps the values of an earlier file from surviving a failed one.
    Reset();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        DebugLog(QStringLiteral("[WavPack] cannot open %1: %2").arg(fileName, file.errorString()));
        return false;
    }
    return LoadFromStream(file, tagSize);
}

bool TWAVPackfile::LoadFromStream(QIODevice &stream, quint32 tagSize)
{
    Reset();
    FTagSize = tagSize;
    FFileSize = stream.size();
    const QByteArray marker = stream.read(4);
    // Both readers expect the stream at its start and read the marker again themselves.
    if (!stream.seek(0))
        return false;
    try {
        if (marker == "RIFF")
            return _ReadV3(stream);
        if (marker == "wvpk")
            return _ReadV4(stream);
    } catch (const ReadError &) {
        // A header cut short is no WavPack header.
    }
    return false;
}

bool TWAVPackfile::_ReadV4(QIODevice &stream)
{
    const QByteArray header = stream.read(32);
    if (header.size() < 32 || !header.startsWith("wvpk"))
        return false;
    const quint16 version = leAt<quint16>(header, 8);
    const quint32 totalSamples = leAt<quint32>(header, 12);
    const quint32 blockSamples = leAt<quint32>(header, 20);
    const quint32 flags = leAt<quint32>(header, 24);

    FValid = true;
    // The high byte is the major version: 0x0410 gives 4.
    FVersion = version >> 8;
    FChannels = (flags & 4) ? 1 : 2;
    // The low two flag bits hold the bytes per sample less one, so 1 means 16 bits.
    FBits = ((flags & 3) + 1) * 8;
    FSamples = totalSamples;
    FBSamples = blockSamples;
    const quint32 rateIndex = (flags >> 23) & 0x1F;
    // An index beyond the table falls back to 44100, so the rate is never 0 in the division below.
    FSampleRate = rateIndex < 15 ? kSampleRates[rateIndex] : 44100;
    FEncoder = (flags & 8) ? QStringLiteral("hybrid lossy") : QStringLiteral("lossless");
    FDuration = double(totalSamples) / FSampleRate;
    // Without samples the bit rate stays 0. Otherwise 10000000 bytes without the tag over 100
    // seconds give 800 kbit/s.
    if (FDuration > 0)
        FBitrate = double(FFileSize - FTagSize) * 8 / (double(FSamples) / FSampleRate) / 1000;

    // The encoder's mode stands in a metadata sub-block marked 0x65 0x02.
    const QByteArray next = readUpTo(stream, 4096);
    // The loop looks two bytes ahead of i, so it stops two short of the end; with fewer than three
    // bytes it does not run.
    const qsizetype last = qMin<qsizetype>(4094, next.size() - 2);
    for (qsizetype i = 0; i < last; ++i) {
        if (quint8(next[i]) == 0x65 && quint8(next[i + 1]) == 0x02) {
            switch (quint8(next[i + 2])) {
            case 8:
                FEncoder += QStringLiteral(" (high)");
                break;
            case 0:
                FEncoder += QStringLiteral(" (normal)");
                break;
            case 2:
                FEncoder += QStringLiteral(" (fast)");
                break;
            case 6:
                FEncoder += QStringLiteral(" (very fast)");
                break;
            default:
                break;
            }
            // The first match ends the search, even when its mode byte adds nothing to the encoder
            // text.
            break;
        }
    }
    return true;
}

// Walks the RIFF chunks in order and expects "fmt " before "data"; any other chunk ends the walk.
// The format chunk alone makes the result true, and a block header inside the data chunk then
// refines the values.
bool TWAVPackfile::_ReadV3(QIODevice &stream)
{
    if (stream.read(8).size() < 8 || stream.read(4) != "WAVE")
        return false;
    bool result = false;
    bool haveFormat = false;
    while (stream.pos() < stream.size()) {
        const QByteArray chunk = stream.read(8);
        if (chunk.size() < 8)
            break;
        const quint32 size = leAt<quint32>(chunk, 4);
        if (size == 0)
            break;
        const QByteArray id = chunk.first(4);
        if (id == "fmt ") {
            if (size < 16)
                break;
            const QByteArray body = stream.read(16);
            if (body.size() < 16)
                break;
            FValid = true;
            result = true;
            haveFormat = true;
            FFormatTag = leAt<quint16>(body, 0);
            FChannels = leAt<quint16>(body, 2);
            FSampleRate = leAt<quint32>(body, 4);
            // Bytes per second divided by 125 are kbit/s: 176400 gives 1411.2.
            FBitrate = leAt<quint32>(body, 8) / 125.0;
            FBits = leAt<quint16>(body, 14);
            // Sixteen bytes of the body are already read, so a size of 18 moves on by 2. A size
            // past the end stops at the end, which also ends the loop.
            seekTo(stream, stream.pos() - 16 + size);
        } else if (id == "data" && haveFormat) {
            const QByteArray header = stream.read(36);
            if (header.size() == 36 && header.startsWith("wvpk")) {
                FValid = true;
                result = true;
                const quint32 blockSize = leAt<quint32>(header, 4);
                FVersion = leAt<quint16>(header, 8);
                const quint16 bits = leAt<quint16>(header, 10);
                const quint16 flags = leAt<quint16>(header, 12);
                FChannels = 2 - (flags & 1);
                FSamples = leAt<quint32>(header, 16);
                // A nonzero value marks a lossy or hybrid stream, and the text adds 3 to it: 1
                // reads "4-bit lossy". The hybrid flag is tested first, so it hides the fast and
                // high flags.
                if (bits != 0) {
                    if (flags & 0x400) {
                        FEncoder = QStringLiteral("hybrid");
                        FEncoder +=
                            (flags & 0x80) ? QStringLiteral(" lossless") : QStringLiteral(" lossy");
                        if (flags & 0x8000)
                            FEncoder += QStringLiteral(" (high)");
                    } else if (flags & (0x02 | 0x10)) {
                        FEncoder =
                            QString::number(bits + 3) + QStringLiteral("-bit lossy") +
                            ((flags & 0x10) ? QStringLiteral(" high") : QStringLiteral(" fast"));
                    } else {
                        FEncoder = QString::number(bits + 3) + QStringLiteral("-bit lossy");
                    }
                } else if (!(flags & 0x10)) {
                    FEncoder = QStringLiteral("lossless (fast mode)");
                } else if (flags & 0x8000) {
                    FEncoder = QStringLiteral("lossless (high mode)");
                } else {
                    FEncoder = QStringLiteral("lossless");
                }
                if (FSampleRate < 1)
                    FSampleRate = 44100;
                FDuration = double(FSamples) / FSampleRate;
                // Replaces the rate of the format chunk with that of the compressed data, without
                // the tag and the size named in the block header.
                if (FDuration > 0)
                    FBitrate = double(FFileSize - FTagSize - blockSize) * 8 / (FDuration * 1000);
            }
            break;
        } else {
            break;
        }
    }
    return result;
}

QString TWAVPackfile::ChannelMode() const
{
    // A count of 0, as before a load, also gives "Surround".
    return tagio::channelModeText(FChannels, QLatin1StringView("Surround"));
}

double TWAVPackfile::Ratio() const
{
    return FValid ? tagio::ratioToWave(FFileSize, FSamples, FChannels, FBits) : 0;
}

TStreamInfo TWAVPackfile::StreamInfo() const
{
    // The bits per sample are left open to a later reader when 0; the other fields are final.
    return tagio::streamHeaderInfo(Channels(), SampleRate(), Bits(), Duration(), Samples(),
                                   Bitrate());
}
