#pragma once
// Stream properties of WavPack files (versions 3 and 4) from their first block
// header: channels, rate, bits, samples, duration, bit rate and encoder mode.

#include "readers/tags/StreamInfo.h"

#include <QIODevice>
#include <QString>

class TWAVPackfile
{
public:
    // What this reader found out about the audio stream.
    TStreamInfo StreamInfo() const;
    TWAVPackfile() = default;

    // Opens the file read-only; false when it cannot be opened or is no WavPack file.
    bool LoadFromFile(const QString &fileName, quint32 tagSize);
    // The stream stands at its start; tagSize counts the tag bytes at its end.
    bool LoadFromStream(QIODevice &stream, quint32 tagSize);

    qint64 FileSize() const { return FFileSize; }
    bool Valid() const { return FValid; }
    quint32 FormatTag() const { return FFormatTag; }
    quint32 Version() const { return FVersion; }
    quint32 Channels() const { return FChannels; }
    quint32 SampleRate() const { return FSampleRate; }
    quint32 Bits() const { return FBits; }
    double Bitrate() const { return FBitrate; }
    double Duration() const { return FDuration; }
    qint64 Samples() const { return FSamples; }
    QString Encoder() const { return FEncoder; }
    QString ChannelMode() const;
    double Ratio() const;

private:
    void Reset() { *this = TWAVPackfile(); }
    bool _ReadV3(QIODevice &stream);
    bool _ReadV4(QIODevice &stream);

    qint64 FFileSize = 0;
    bool FValid = false;
    quint32 FFormatTag = 0;
    quint32 FVersion = 0;
    quint32 FChannels = 0;
    quint32 FSampleRate = 0;
    quint32 FBits = 0;
    double FBitrate = 0;
    double FDuration = 0;
    QString FEncoder;
    quint32 FTagSize = 0;
    qint64 FSamples = 0;
    qint64 FBSamples = 0;
};
