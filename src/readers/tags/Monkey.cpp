/*
 * Reads the fixed fields at the start of a Monkey's Audio stream and derives sample count, play
 * time and bit rate from them. LoadFromStream checks the magic, picks one of two header layouts by
 * version, and then runs the same calculations for both. FValid is set last, so after a failed
 * load the object reports itself invalid even though some fields may be filled. Ratio() depends on
 * that flag.
 */
#include "readers/tags/Monkey.h"

#include "core/uDebug.h"
#include "readers/tags/StreamReads.h"

#include <QFile>

#include <cmath>

using namespace tagio;

bool TMonkey::LoadFromFile(const QString &fileName, quint32 id3v2Size, quint32 restTagsTotalSize)
{
    Reset();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return LoadFromStream(file, id3v2Size, restTagsTotalSize);
}

bool TMonkey::LoadFromStream(QIODevice &stream, quint32 id3v2Size, quint32 restTagsTotalSize)
{
    Reset();
    try {
        FFileSize = stream.size();
        seekTo(stream, id3v2Size);
        const QByteArray magic = readExact(stream, 6);
        if (!magic.startsWith("MAC "))
            return false;
        // Versions are stored times 1000: 3990 becomes "3.99".
        FVersion = leAt<quint16>(magic, 4);
        FVersionStr = QString::asprintf("%4.2f", FVersion / 1000.0);

        quint32 compression = 0;
        bool haveHeader = false;
        if (FVersion < 3980) {
            // Offsets into h count from after the 6 bytes already read, so offset 18 is byte 24 of
            // the stream header.
            const QByteArray h = readExact(stream, 30);
            compression = leAt<quint16>(h, 0);
            FFormatFlags = leAt<quint16>(h, 2);
            FChannels = leAt<quint16>(h, 4);
            FSampleRate = leAt<quint32>(h, 6);
            const quint32 totalFrames = leAt<quint32>(h, 18);
            const quint32 finalFrameBlocks = leAt<quint32>(h, 22);
            // The old layout has no field for the sample size; two flag bits give it, and 16 bits
            // is the case when neither is set.
            FBits = (FFormatFlags & 0x01) ? 8 : (FFormatFlags & 0x08) ? 24 : 16;
            FHasSeekElements = FFormatFlags & 0x04;
            FWavNotStored = FFormatFlags & 0x10;
            FHasPeakLevel = FFormatFlags & 0x20;
            if (FHasPeakLevel) {
                FPeakLevel = leAt<quint32>(h, 26);
                FPeakLevelRatio = FPeakLevel / std::pow(2.0, FBits) / 2 * 100;
            }
            // The old layout does not store the frame length, so it follows from the version,
            // newest first because 3950 would also pass the 3900 test. Version 3970 with 10 frames
            // and 1000 blocks in the last gives 9 * 294912 + 1000 = 2655208 samples.
            quint32 blocksPerFrame = 9216;
            if (FVersion >= 3950)
                blocksPerFrame = 294912;
            else if (FVersion >= 3900 || (FVersion >= 3800 && compression == 4000))
                blocksPerFrame = 73728;
            // With 0 frames the unsigned subtraction would wrap to 4294967295.
            if (totalFrames != 0)
                FTotalSamples = qint64(totalFrames - 1) * blocksPerFrame + finalFrameBlocks;
            haveHeader = true;
        } else {
            const QByteArray d = readExact(stream, 46);
            const quint32 descriptorBytes = leAt<quint32>(d, 2);
            const quint32 headerBytes = leAt<quint32>(d, 6);
            // The 6 and 46 bytes read so far make up 52; a descriptor that gives its size as 60
            // has 8 more to pass before the header starts.
            if (descriptorBytes > 52)
                skip(stream, descriptorBytes - 52);
            const qint64 wanted = qMin<quint32>(headerBytes, 24);
            const QByteArray h = readUpTo(stream, wanted);
            if (h.size() == wanted) {
                compression = leAt<quint16>(h, 0);
                FFormatFlags = leAt<quint16>(h, 2);
                const quint32 blocksPerFrame = leAt<quint32>(h, 4);
                const quint32 finalFrameBlocks = leAt<quint32>(h, 8);
                const quint32 totalFrames = leAt<quint32>(h, 12);
                FBits = leAt<quint16>(h, 16);
                FChannels = leAt<quint16>(h, 18);
                FSampleRate = leAt<quint32>(h, 20);
                if (totalFrames != 0)
                    FTotalSamples =
                        qint64(quint64(blocksPerFrame) * (totalFrames - 1) + finalFrameBlocks);
                haveHeader = true;
            }
        }
        if (!haveHeader)
            return false;

        FCompressionMode = compression;
        static const char *const modes[7] = {"Unknown",    "Fast",   "Normal",   "High",
                                             "Extra High", "Insane", "BrainDead"};
        // Only whole thousands up to 6000 index the table: 2000 gives "Normal", while 2500 or 7000
        // is shown as a number.
        if (compression % 1000 == 0 && compression <= 6000)
            FCompressionModeStr = QString::fromLatin1(modes[compression / 1000]);
        else
            FCompressionModeStr = QString::number(compression);
        if (FSampleRate > 0)
            FDuration = double(FTotalSamples) / FSampleRate;
        // Dividing bytes by seconds * 125 gives kilobits per second: 10,000,000 bytes without tags
        // over 100 seconds make 800. A play time of 0 leaves the bit rate at 0.
        if (FDuration > 0)
            FBitrate = std::nearbyint(double(FFileSize - qint64(id3v2Size) - restTagsTotalSize) /
                                          (FDuration * 125) +
                                      0.5);
        FValid = FBits > 0 && FSampleRate > 0 && FTotalSamples > 0 && FChannels > 0;
        return FValid;
    } catch (const std::exception &) {
        DebugLogCaught(QStringLiteral("[APE] reading the header"));
        return false;
    }
}

double TMonkey::Ratio() const
{
    return FValid ? tagio::ratioToWave(FFileSize, FTotalSamples, FChannels, FBits) : 0;
}

TStreamInfo TMonkey::StreamInfo() const
{
    return tagio::streamHeaderInfo(Channels(), SampleRate(), Bits(), Duration(), TotalSamples(),
                                   Bitrate());
}
