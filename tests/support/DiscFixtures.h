#pragma once
// Byte builders for the disc-image reader tests: small ISO 9660, UDF, SACD,
// DVD-Audio, BDAV transport-stream and MP4 structures made in the test.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

namespace discfix {

// A temporary folder for the files of one test class.
class FixtureDir
{
public:
    bool isValid() const { return m_dir.isValid(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // Writes `bytes` to `name` in the folder; returns the file's path.
    QString write(const QString &name, const QByteArray &bytes) const;

private:
    QTemporaryDir m_dir;
};

// A growable image addressed in 2,048-byte sectors.
class SectorImage
{
public:
    explicit SectorImage(int sectors = 0);
    QByteArray bytes;
    void ensure(qint64 size);
    void put(qint64 at, const QByteArray &data);
    void putSector(qint64 sector, const QByteArray &data, int offset = 0)
    {
        put(sector * 2048 + offset, data);
    }
    void le16(qint64 at, quint32 v);
    void le32(qint64 at, quint32 v);
    void le64(qint64 at, quint64 v);
    void be16(qint64 at, quint32 v);
    void be32(qint64 at, quint32 v);
    void u8(qint64 at, quint32 v);
};

QByteArray le16(quint32 v);
QByteArray le32(quint32 v);
QByteArray be16(quint32 v);
QByteArray be32(quint32 v);
QByteArray be64(quint64 v);

// ISO 9660: one directory record, and an image with a primary volume descriptor
// (sector 16), a terminator (17) and the root folder at `rootExtent`.
QByteArray isoRecord(quint32 extent, quint32 size, bool directory, const QByteArray &name);
SectorImage isoImage(const QByteArray &label, quint32 rootExtent, quint32 rootSize, int sectors);

// UDF: a volume with files and folders laid out by the builder.
struct UdfNode {
    QString name;
    bool directory = false;
    QByteArray data;            // file contents
    QList<UdfNode> children;    // folder contents
    bool embedded = false;      // data held inside the file entry
    bool splitTouching = false; // data recorded as two touching extents
    bool unrecordedGap = false; // an unrecorded extent between two recorded ones
};
struct UdfOptions {
    bool metadataPartition = false;  // UDF 2.50 metadata partition map
    bool damageMetadataFile = false; // main metadata file entry unusable
    bool anchorAt256 = true;
    bool anchorAtEnd = true;
};
QByteArray udfImage(const QList<UdfNode> &root, const UdfOptions &options = {});

// SACD: a two-channel area with the given tracks of DSD frames.
struct SacdTrack {
    QString title, performer, composer;
    QByteArray frames; // whole DSD frames, channels x 4,704 bytes each, interleaved
};
struct SacdOptions {
    int channels = 2;
    bool dst = false;
    int charset = 2;
    QByteArray albumTitle = "Album", albumArtist = "Band";
    int discCount = 1, year = 2004, month = 5, day = 17;
    QByteArray rawTrackText;        // when set, the text block of track 1 as given
    bool allSubSectorKinds = false; // TRL1, TRL2, IGL, ACC, TTxt
};
QByteArray sacdImage(const QList<SacdTrack> &tracks, const SacdOptions &options = {});
// DSD frames whose bytes follow a simple pattern, channels x 4,704 bytes each.
QByteArray dsdFrames(int frames, int channels, int seed = 0);

// DVD-Audio: an ATS_01_0.IFO of one title and the AOB packs of MLP/LPCM payloads.
struct DvdaTrackSpec {
    quint32 firstSector = 0, lastSector = 0;
    quint32 firstPTS = 0, durationTicks = 0;
};
QByteArray dvdaIfo(const QList<DvdaTrackSpec> &tracks, int indexCount = -1);
// Packs one elementary stream into 2,048-byte AOB packs of private stream 1 with
// the given sub-stream id.
QByteArray dvdaPacks(const QByteArray &stream, quint8 subStreamId);

// BDAV transport stream pieces: 192-byte packets.
QByteArray tsPacket(int pid, bool unitStart, const QByteArray &payload, int counter = 0);
struct TsStream {
    quint8 type;
    int pid;
};
QByteArray tsPat(int pmtPid);
QByteArray tsPmt(int pmtPid, const QList<TsStream> &streams);
// A PES packet (stream id, optional extension, optional PTS) split over packets.
QByteArray tsPes(int pid, int streamId, int extension, qint64 pts, const QByteArray &data);

// MP4 boxes.
QByteArray mp4Box(const QByteArray &type, const QByteArray &body);

} // namespace discfix
