#pragma once
// Finds the Dolby TrueHD ("mlpa") track of an MP4/M4A file and concatenates its
// samples into one raw TrueHD stream for the player.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

#include <memory>

class TMP4Reader
{
public:
    // Upper bound of the concatenated samples (1 GiB).
    static constexpr qint64 MaxExtractBytes = qint64(1) * 1024 * 1024 * 1024;

    TMP4Reader() = default;
    ~TMP4Reader();
    TMP4Reader(const TMP4Reader &) = delete;
    TMP4Reader &operator=(const TMP4Reader &) = delete;

    qint32 SampleRate() const { return FSampleRate; }
    qint32 Channels() const { return FChannels; }

    bool Open(const QString &FilePath);
    bool ExtractTrueHD(QByteArray &Buffer);

private:
    struct TrackTables;
    bool ReadBoxHeader(qint64 limit, QByteArray &type, qint64 &boxEnd);
    void WalkBoxes(qint64 start, qint64 end, int depth);
    void ParseTrak(qint64 start, qint64 end);
    void ParseTrakBoxes(qint64 start, qint64 end, int depth, TrackTables &t);

    std::unique_ptr<QFile> FStream;
    qint64 FFileSize = 0;
    bool FFound = false;
    qint32 FSampleRate = 0;
    qint32 FChannels = 0;
    quint32 FSampleCount = 0;
    quint32 FUniformSize = 0;
    QVector<quint32> FSampleSizes;
    QVector<qint64> FChunkOffsets;
    QVector<quint32> FStscFirst, FStscCount;
};
