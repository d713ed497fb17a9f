/*
 * Reads the header of a Musepack stream and works out length, bit rate, profile and encoder from
 * it. LoadFromFile opens a file and hands it to LoadFromStream, which takes one of two paths:
 * version 8 packets give a sample count, older headers a frame count. FSV8 records which path ran,
 * and several getters branch on it because each path leaves some fields at 0. Durations and
 * computed rates are derived on request from the stored fields, so a load must come first.
 */
#include "readers/tags/Musepack.h"

#include "core/uDebug.h"
#include "readers/tags/StreamReads.h"

#include <QFile>

#include <cmath>

using namespace tagio;

namespace {

constexpr quint32 kSampleRates[4] = {44100, 48000, 37800, 32000};

// A number of 7-bit groups, most significant first, bit 7 set on all but the
// last byte; it also ends at the end of the stream. Ten groups fill 64 bits.
quint64 readGroups(QIODevice &stream)
{
    quint64 value = 0;
    for (int i = 0; i < 10; ++i) {
        char c;
        if (!stream.getChar(&c))
            break;
        // The bytes 0x81 0x00 give (1 << 7) | 0 = 128.
        value = (value << 7) | (quint8(c) & 0x7F);
        if (!(quint8(c) & 0x80))
            break;
    }
    return value;
}

quint8 profileFromNibble(quint8 nibble)
{
    // The results index the names in Profile, so both tables must change together: nibble 10 gives
    // 3, which is "Standard" there.
    static constexpr quint8 table[16] = {0, 12, 0, 0, 0, 9, 10, 11, 1, 2, 3, 4, 5, 6, 7, 8};
    return table[nibble & 0x0F];
}

} // namespace

bool TMPEGplus::LoadFromFile(const QString &fileName, quint32 id3v2Size, quint32 restTagsTotalSize)
{
    Reset();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        DebugLog(QStringLiteral("[Musepack] cannot open %1: %2").arg(fileName, file.errorString()));
        return false;
    }
    return LoadFromStream(file, id3v2Size, restTagsTotalSize);
}

bool TMPEGplus::LoadFromStream(QIODevice &stream, quint32 id3v2Size, quint32 restTagsTotalSize)
{
    Reset();
    // BitRate takes this sum off the file size so that tags do not count as audio.
    FTagsSize = id3v2Size + restTagsTotalSize;
    if (qint64(id3v2Size) > stream.size() || !stream.seek(id3v2Size))
        return false;
    // Peeking leaves the position alone, so the older path below can read its 32 bytes from the
    // same start.
    if (stream.peek(6) == "MPCKSH") {
        FSV8 = true;
        stream.skip(6);
        readGroups(stream); // packet size
        stream.skip(4);     // checksum
        char c = 0;
        stream.getChar(&c);
        FStreamVersion = quint8(c);
        // Dropping the top bit keeps the signed count from turning negative.
        FSampleCount = qint64(readGroups(stream) & 0x7FFFFFFFFFFFFFFFull);
        readGroups(stream); // beginning silence
        c = 0;
        stream.getChar(&c);
        // Three bits can give up to 7, but the table has four rates; for a higher index the rate
        // stays 0 and Duration answers 0.
        const quint8 rateIndex = quint8(c) >> 5;
        if (rateIndex < 4)
            FSampleRate = kSampleRates[rateIndex];
        c = 0;
        stream.getChar(&c);
        // The upper four bits hold the count less one: 0x10 gives 2 channels.
        FChannelCount = (quint8(c) >> 4) + 1;
        FFileSize = stream.size();
        FValid = true;
        return true;
    }

    const QByteArray h = stream.read(32);
    if (h.size() < 32)
        return false;
    FFileSize = stream.size();
    const quint32 w0 = leAt<quint32>(h, 0);
    const quint32 w1 = leAt<quint32>(h, 4);
    if (w0 == 0x072B504D) {
        FStreamVersion = 7;
    } else if (w0 == 0x172B504D) {
        FStreamVersion = 71;
    } else {
        // Without a marker the version comes from bits 1 to 4 of the second byte: 0x0E gives 7,
        // hence version 5. An unlisted value leaves version 0, and the stream is not marked valid.
        switch ((quint8(h[1]) >> 1) & 0x0F) {
        case 3:
            FStreamVersion = 4;
            break;
        case 7:
            FStreamVersion = 5;
            break;
        case 11:
            FStreamVersion = 6;
            break;
        default:
            FStreamVersion = 0;
            break;
        }
    }
    if (FFileSize > 0 && FStreamVersion != 0) {
        const bool sv7 = FStreamVersion == 7 || FStreamVersion == 71;
        FValid = true;
        FSampleRate = kSampleRates[quint8(h[10]) & 3];
        if (sv7)
            FChannelModeID = (quint8(h[11]) & 0x40) ? 2 : 1;
        else
            FChannelModeID = (quint8(h[2]) & 0x7F) ? 2 : 1;
        // Version 4 keeps its count in the upper half of the word: 0x01F40000 is 500 frames.
        FFrameCount = FStreamVersion == 4 ? w1 >> 16 : w1;
        FBitRate = (FStreamVersion == 4 || FStreamVersion == 5) ? quint16(w0 >> 23) : 0;
        if (sv7)
            FProfileID = profileFromNibble(quint8(h[10]) >> 4);
        // The byte is the version times 100, and its last digit picks the kind: 110 reads "1.1
        // Release", 116 "1.16 Beta" and 115 "1.15 --Alpha--".
        const quint8 e = quint8(h[27]);
        if (e != 0) {
            const uint major = e / 100;
            if (e % 10 == 0)
                FEncoder = QString::asprintf("%u.%u Release", major, (e / 10) % 10);
            else if (e % 2 == 0)
                FEncoder = QString::asprintf("%u.%.2u Beta", major, uint(e % 100));
            else
                FEncoder = QString::asprintf("%u.%.2u --Alpha--", major, uint(e % 100));
        }
        if (FProfileID == 0 && FEncoder.isEmpty())
            FValid = false;
    }
    // True only says that the 32 bytes could be read; Valid tells whether the header was accepted.
    return true;
}

double TMPEGplus::Duration() const
{
    if (FSV8)
        return FSampleRate ? double(FSampleCount) / FSampleRate : 0;
    return FSampleRate > 0 ? double(FFrameCount) * 1152 / FSampleRate : 0;
}

quint16 TMPEGplus::BitRate() const
{
    if (FSV8) {
        const double duration = Duration();
        if (duration == 0)
            return 0;
        return clampedInt<quint16>(
            std::nearbyint(double(FFileSize - FTagsSize) / (duration * 125) + 0.5));
    }
    // A stored rate wins over a computed one, and returning on zero frames keeps the division
    // below defined.
    if (FBitRate != 0 || FFrameCount == 0)
        return FBitRate;
    return clampedInt<quint16>(std::nearbyint(double(FFileSize - FTagsSize) * 8 *
                                              (FSampleRate / 1000.0) / FFrameCount / 1152));
}

// False also for a stream that is not valid, so it is no substitute for Valid.
bool TMPEGplus::Corrupted() const
{
    if (FSV8 || !FValid)
        return false;
    const quint16 rate = BitRate();
    return !(rate > 2 && rate <= 480);
}

double TMPEGplus::Ratio() const
{
    if (!FValid || (FChannelModeID != 1 && FChannelModeID != 2))
        return 0;
    // The comparison is with 16-bit stereo, 4 bytes per sample pair, plus 44 header bytes: 1000
    // frames stand for 4608044 bytes.
    return double(FFileSize) / (double(FFrameCount) * 1152 * 4 + 44) * 100;
}

QString TMPEGplus::ChannelMode() const
{
    if (FSV8)
        return {};
    switch (FChannelModeID) {
    case 1:
        return QStringLiteral("Stereo");
    case 2:
        return QStringLiteral("Joint Stereo");
    default:
        return QStringLiteral("Unknown");
    }
}

QString TMPEGplus::Profile() const
{
    static const char *const names[13] = {
        "Unknown",     "Thumb",     "Radio",       "Standard",     "Xtreme",
        "Insane",      "BrainDead", "--quality 9", "--quality 10", "--quality 0",
        "--quality 1", "Telephone", "Experimental"};
    if (FSV8)
        return {};
    return FProfileID < 13 ? QString::fromLatin1(names[FProfileID]) : QString();
}

QString TMPEGplus::StreamStreamVersionString() const
{
    switch (FStreamVersion) {
    case 4:
        return QStringLiteral("4.0");
    case 5:
        return QStringLiteral("5.0");
    case 6:
        return QStringLiteral("6.0");
    case 7:
        return QStringLiteral("7.0");
    case 71:
        return QStringLiteral("7.1");
    default:
        return QString::number(FStreamVersion);
    }
}

TStreamInfo TMPEGplus::StreamInfo() const
{
    TStreamInfo m;
    // Only the version 8 path stores a channel count; older streams report 2.
    m.channels = ChannelCount() == 0 ? 2 : ChannelCount();
    m.rate = SampleRate();
    m.playTime = Duration();
    m.samples = SampleCount();
    m.bitRate = BitRate();
    m.decisive = TStreamInfo::kAll;
    return m;
}
