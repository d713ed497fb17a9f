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

    qint32 SampleRate() const { return FTrack.SampleRate; }
    qint32 Channels() const { return FTrack.Channels; }

    bool Open(const QString &FilePath);
    bool ExtractTrueHD(QByteArray &Buffer);

private:
    // The sample tables of a track, as its "trak" box gives them.
    struct TrackTables {
        bool IsTrueHD = false;
        qint32 SampleRate = 0;
        qint32 Channels = 0;
        quint32 SampleCount = 0;
        quint32 UniformSize = 0;
        QVector<quint32> SampleSizes;
        QVector<qint64> ChunkOffsets;
        QVector<quint32> StscFirst, StscCount;
    };

    bool ReadBoxHeader(qint64 limit, QByteArray &type, qint64 &boxEnd);
    void WalkBoxes(qint64 start, qint64 end, int depth);
    void ParseTrak(qint64 start, qint64 end);
    void ParseTrakBoxes(qint64 start, qint64 end, int depth, TrackTables &t);

    std::unique_ptr<QFile> FStream;
    qint64 FFileSize = 0;
    bool FFound = false;
    TrackTables FTrack; // of the TrueHD track, once found
};
