#pragma once
// Stream properties of Monkey's Audio files from their header (old layout and the
// descriptor layout of version 3.98 on).

#include "readers/tags/StreamInfo.h"

#include <QIODevice>
#include <QString>

class TMonkey
{
public:
    // What this reader found out about the audio stream.
    TStreamInfo StreamInfo() const;
    TMonkey() = default;

    // The header is read at id3v2Size; restTagsTotalSize counts the tags at the end.
    // Never fails loudly: any error gives false.
    bool LoadFromFile(const QString &fileName, quint32 id3v2Size, quint32 restTagsTotalSize);
    bool LoadFromStream(QIODevice &stream, quint32 id3v2Size, quint32 restTagsTotalSize);

    bool Valid() const { return FValid; }
    quint32 Version() const { return FVersion; }
    QString VersionStr() const { return FVersionStr; }
    quint32 Channels() const { return FChannels; }
    quint32 SampleRate() const { return FSampleRate; }
    quint32 Bits() const { return FBits; }
    qint64 TotalSamples() const { return FTotalSamples; }
    double Bitrate() const { return FBitrate; }
    double Duration() const { return FDuration; }
    QString CompressionModeStr() const { return FCompressionModeStr; }
    qint64 FileSize() const { return FFileSize; }
    double Ratio() const;

private:
    void Reset() { *this = TMonkey(); }

    bool FValid = false;
    quint32 FVersion = 0;
    QString FVersionStr;
    quint32 FChannels = 0;
    quint32 FSampleRate = 0;
    quint32 FBits = 0;
    quint32 FPeakLevel = 0;
    double FPeakLevelRatio = 0;
    qint64 FTotalSamples = 0;
    double FBitrate = 0;
    double FDuration = 0;
    quint32 FCompressionMode = 0;
    QString FCompressionModeStr;
    quint32 FFormatFlags = 0;
    bool FHasPeakLevel = false;
    bool FHasSeekElements = false;
    bool FWavNotStored = false;
    qint64 FFileSize = 0;
};
