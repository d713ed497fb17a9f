#pragma once
// Recovers the albums of a Hitbase 2012 catalogue file by scanning its bytes for structures
// it recognises (medium table, rows, raw sound-file paths, title records) and then inferring
// albums from them and from the folder and file names of the sound files.

#include <QByteArrayView>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

enum TColKind { ckEmpty, ckText, ckNumber, ckPath, ckBinary };

struct THbColumn {
    TColKind Kind = ckEmpty;
    QString Str;
    qint32 RawStart = 0;
    qint32 RawLen = 0;
};

struct TCdRec {
    QString Title, Cover;
    qint32 BlockPos = 0;
};
struct TAlbumView {
    QString Title, Medium, Cover, Artist;
};
struct TTrackView {
    QString Title, Path, Album, Medium, Cover, Artist;
};
struct TTrackRec {
    QString Title, Path;
};

struct THitbaseTrack {
    qint32 TrackNo = 0;
    QString Title;
    QString SoundFile;
    qint32 DurationSec = 0;
};

class THitbaseAlbum
{
public:
    QString Title;
    QString Artist;
    qint32 Year = 0;
    QString CoverFile;
    QString MediaType;
    QList<THitbaseTrack> Tracks;
};

class THitbaseReader
{
public:
    // Raises when the file cannot be opened or read. The file is mapped, not copied.
    explicit THitbaseReader(const QString &FilePath);
    // Over bytes the caller keeps alive for the reader's life.
    explicit THitbaseReader(QByteArrayView Bytes);
    ~THitbaseReader();
    THitbaseReader(const THitbaseReader &) = delete;
    THitbaseReader &operator=(const THitbaseReader &) = delete;

    void Parse();
    const QList<THitbaseAlbum *> &Albums() const { return FAlbums; }

    // Primitives.
    QString ReadText(qint64 Pos, qint64 Len) const;
    quint32 ReadU32(qint64 Pos) const;
    quint16 ReadU16(qint64 Pos) const;
    qint64 PrintableRunEnd(qint64 Pos) const;
    qint64 FindPathStart(qint64 Start, qint64 End) const;
    void FindArtistBefore(qint64 Pos, QString &Artist, qint32 &Year) const;

    // What the scanning stages found, for tests.
    const QHash<quint32, QString> &Artists() const { return FArtists; }
    const QHash<qint32, QString> &MediumMap() const { return FMediumMap; }
    const QList<TTrackRec> &TrackRecs() const { return FTrackRecs; }
    const QList<TAlbumView> &AlbumViews() const { return FAlbumViews; }
    const QList<TTrackView> &TrackViews() const { return FTrackViews; }
    const QList<TCdRec> &CdRecs() const { return FCdRecs; }
    const QHash<QString, qint32> &TitleMedium() const { return FTitleMedium; }

    THbColumn ClassifyColumn(qint64 Start, qint64 Len) const;

private:
    uchar at(qint64 i) const { return uchar(FBuf[i]); }
    qint64 size() const { return FBuf.size(); }
    void ParseMediumTable();
    void ScanRows();
    bool ReadRowHeader(qint64 Pos, qint64 &DataStart, qint64 &RowLen);
    void ParseRowAt(qint64 P);
    void AddTrackRec(const QString &Title, const QString &Path);
    void ScanRawPaths();
    void ScanTitleMedia();
    void TryTitleMedium(qint64 Start, qint64 End);
    void BuildAlbums();

    QFile FFile;
    QByteArray FOwned;
    QByteArrayView FBuf;
    QList<THitbaseAlbum *> FAlbums;
    QHash<quint32, QString> FArtists;
    QList<TCdRec> FCdRecs;
    QList<TAlbumView> FAlbumViews;
    QList<TTrackView> FTrackViews;
    QList<TTrackRec> FTrackRecs;
    QHash<QString, bool> FTrackSeen;
    QHash<qint32, QString> FMediumMap;
    QHash<QString, qint32> FTitleMedium;
    QList<THbColumn> FCols;
    QList<qint32> FWords;
};

// Name rules of album building.
namespace hitbase {
QString ParentFolderName(const QString &Path);
int LeadingYear(const QString &Text);
QString StripLeadingYear(const QString &Text);
int LeadingNumber(const QString &Path);
bool AllDigits(const QString &Text);
bool SplitArtistTitle(const QString &Path, QString &Artist, QString &Title);
QString NormalizeKey(const QString &Text);
QString NormalizeArtistKey(const QString &Text);
QString NormalizeTitleKey(const QString &Text);
QString AlbumKey(const QString &Artist, const QString &Title);
struct THbTrackPath {
    QString Artist, Album, Title;
    int TrackNo = 0;
    bool Flat = false;
};
THbTrackPath ParseTrackPath(const QString &Path);
struct THbFolderName {
    bool Success = false;
    QString Artist, Album;
    int Year = 0;
    bool Dated = false;
};
THbFolderName ParseFolderName(const QString &Name);
int AudioExtEnd(const QString &Text);
} // namespace hitbase
