#pragma once
// Super Audio CD image reader: album texts and the two-channel area's track list,
// and one track's DSD audio as a complete DSF file in memory for the player.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <memory>

struct TSACDTrackInfo {
    qint32 TrackNo = 0;
    QString Title;
    QString Artist;
    QString Performer;
    QString Composer;
    double DurationSec = 0;
    quint32 StartLSN = 0;
    quint32 LengthLSN = 0;
    quint8 Channels = 0;
    quint32 DSDRate = 0;
    bool DSTEncoded = false;
};

struct TSACDAlbumInfo {
    QString Title;
    QString Artist;
    QString Publisher;
    QString Copyright;
    QString DiscTitle;
    QString DiscArtist;
    QString CatalogNumber;
    QString Genre; // never filled
    qint32 Year = 0;
    qint32 Month = 0;
    qint32 Day = 0;
    qint32 DiscNo = 0;
    qint32 DiscCount = 0;
    bool IsHybrid = false;
};

// At least 511 sectors with "SACDMTOC" at sector 510.
bool IsSACDImage(const QString &FileName);

class TSACDReader
{
public:
    // Upper bound of one track's DSF file built in memory (about 50 minutes of
    // two-channel DSD64); a longer track is refused rather than exhausting memory.
    static constexpr qint64 MaxDSFBytes = qint64(2) * 1024 * 1024 * 1024;

    TSACDReader();
    ~TSACDReader();
    TSACDReader(const TSACDReader &) = delete;
    TSACDReader &operator=(const TSACDReader &) = delete;

    const QList<TSACDTrackInfo> &Tracks() const { return FTracks; }
    const TSACDAlbumInfo &Album() const { return FAlbum; }
    bool Valid() const { return FValid; }

    bool Open(const QString &ISOPath);
    void Close();
    // TrackIdx is 0-based; DSFBuf receives a complete DSF file.
    bool ExtractTrackToDSF(int TrackIdx, QByteArray &DSFBuf);

private:
    // The DSF file of one or two channels of DSD bytes as stored on the disc
    // (oldest sample in the most significant bit).
    static bool BuildDSF(const QByteArray &ch0, const QByteArray &ch1, int channels,
                         quint32 sampleRate, QByteArray &out);
    bool ReadSectors(quint32 first, quint32 count, QByteArray &out);
    QString DecodeText(const char *bytes, int maxLength) const;
    bool ReadMasterTOC();
    void ReadMasterText(const QByteArray &sector);
    bool ReadAreaTOC();
    void ReadAreaSubSectors();
    void ReadTrackLSNs(int at);
    void ReadTrackTimes(int at);
    void ReadTrackTexts(int at);
    bool ReadTrackDSD(int index, QByteArray &ch0, QByteArray &ch1);

    std::unique_ptr<QFile> FStream;
    QList<TSACDTrackInfo> FTracks;
    TSACDAlbumInfo FAlbum;
    bool FValid = false;
    quint32 FArea1LSN = 0, FArea1Size = 0, FArea2LSN = 0, FArea2Size = 0;
    QByteArray FArea1Buf;
    quint8 FChannels = 0, FLoudspeakerConfig = 0, FCharset = 0, FTrackCount = 0, FTrackOffset = 0;
    quint32 FDSDRate = 0;
    bool FDSTEncoded = false;
};
