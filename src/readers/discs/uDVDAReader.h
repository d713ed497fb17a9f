#pragma once
// DVD-Audio image reader: the tracks of title set 1 from ATS_01_0.IFO, and one
// track's MLP stream gathered from its AOB sectors for the player.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <memory>

struct TDVDATrack {
    qint32 TrackNo = 0;
    qint32 TitleNo = 0;
    double DurationSec = 0;
    qint64 FirstPTS = 0;
    quint32 FirstSector = 0; // inclusive range in the AOB sector space
    quint32 LastSector = 0;
    bool IsMLP = false;
    qint32 SampleRate = 0; // 0 until extracted once
};

// An ISO 9660 image with a non-empty "AUDIO_TS/ATS_01_0.IFO".
bool IsDVDAudioImage(const QString &FileName);

class TDVDAReader
{
public:
    struct TAOBExtent {
        qint64 ISOOffset = 0;
        qint64 SizeBytes = 0;
    };
    // Upper bound of the sectors gathered for one track (1 GiB): past it the
    // extraction fails instead of exhausting memory.
    static constexpr qint64 MaxExtractBytes = qint64(1) * 1024 * 1024 * 1024;

    TDVDAReader();
    ~TDVDAReader();
    TDVDAReader(const TDVDAReader &) = delete;
    TDVDAReader &operator=(const TDVDAReader &) = delete;

    QList<TDVDATrack> Tracks;
    QString AlbumTitle;

    bool Open(const QString &ISOPath);
    // TrackIndex is 0-based; Buffer receives the MLP stream from its first major sync.
    bool ExtractTrackMLP(int TrackIndex, QByteArray &Buffer);

    static qint32 MLPRateFromCode(int code);

private:
    bool ParseIFO(const QByteArray &ifo);
    bool ReadAOBSectors(quint32 first, quint32 count, QByteArray &buffer);
    void DetectTrackFormats();

    std::unique_ptr<QFile> FStream;
    QList<TAOBExtent> FAOBExtents;
    quint32 FAOBTotalSectors = 0;
};
