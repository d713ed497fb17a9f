#pragma once
// BDAV MPEG-2 transport-stream reader (192-byte packets): the preferred audio
// stream, its duration and codec, and its TrueHD or AC-3 stream gathered in memory.

#include <QByteArray>
#include <QString>

class TM2TSReader
{
public:
    // Upper bound of a gathered stream (1 GiB); past it the extraction fails.
    static constexpr qint64 MaxExtractBytes = qint64(1) * 1024 * 1024 * 1024;

    TM2TSReader() = default;

    qint32 AudioPID() const { return FAudioPID; }
    quint8 StreamType() const { return FStreamType; }
    double DurationSec() const { return FDurationSec; }

    bool Open(const QString &FilePath);
    // The stream at AOffset of the file (negative: 0), ASize bytes long (negative:
    // to the end of the file).
    bool OpenWindow(const QString &FilePath, qint64 AOffset, qint64 ASize);
    QString CodecName() const;
    bool IsPlayable() const;
    bool ExtractTrueHD(QByteArray &Buffer);
    bool ExtractAC3Core(QByteArray &Buffer);

    static QString CodecNameOf(quint8 streamType);

private:
    static int StreamRank(quint8 streamType);
    bool ParsePATPMT(const QByteArray &buf);
    void ScanPTS(const QByteArray &buf, qint64 &firstPTS, qint64 &lastPTS) const;
    bool ExtractStream(bool trueHD, QByteArray &Buffer);

    qint32 FAudioPID = -1;
    quint8 FStreamType = 0;
    double FDurationSec = 0;
    QString FFilePath;
    qint64 FBaseOfs = 0;
    qint64 FFileSize = 0;
};
