#pragma once
// The audio-folder importer: folders of audio files, cue sheets and disc images become
// releases with tracks, covers and track locators. Its file reading (ProcessFile) and
// grouping (GroupFilesByFolder) also serve the release editor and other importers.

#include "database/dmImages.h"
#include "import/uCueSheetParser.h"
#include "import/uImporterClass.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TCoverPicture;
class TTags;

// Extensions framed by semicolons; a file qualifies when ";" + its lower-cased extension
// + ";" occurs in the text.
extern const QString AudioFileExtensions;
extern const QString ImageFileExtensions;
// Words that make a folder a disc folder ("CD1", "Disc 2"), in the order they are tried.
extern const QStringList DiscFolderWords;
// Folders beside the audio where covers are looked for, in this order.
extern const QStringList CoverFolderNames;

// One audio file or disc-image track as a record of tag values, stream facts and its
// track locator (FilePath, and FileType empty for a plain file).
struct TZRV_MP3_Track {
    QString FilePath;
    QString FileType;
    int No = 0;
    QString Title;
    QString Artist;
    QString Album;
    QString lLabel;
    QString Genre;
    int Year = 0;
    QDate ReleaseDate; // null when unknown
    int DurationSec = 0;
    int DiscNo = 0;
    int DiscCount = 0;
    int Bitrate = 0; // kbit/s
    QString Lyrics;
    QString Comments;
    QString EAN;
    QString ASIN;
    QString DiscogsID;
    QString MusicBrainzAlbumID;
    QString MusicBrainzTrackID;
    QString Country;
    QString CatalogNo;
    int TotalTracks = 0;
    // The first embedded picture as its file bytes; decoded only when a release takes it,
    // so reading ten tracks of an album does not decode its cover ten times.
    QByteArray Cover;
    QString Side;
    int BPM = 0;
    bool IsHidden = false;
    bool IsInstrumental = false;
    bool IsBlank = false;
    bool IsRemix = false;
    QString Styles;
    QString Artists;
    QString Composer;
    QString Composition;
    QString Conductor;
    QString Orchestra;
    QString Chorus;
};
using TZRV_MP3_TrackList = std::vector<TZRV_MP3_Track>;

// Lists of full file paths, each list holding files of one folder.
using TFileGroups = QList<QStringList>;

bool HasFileExtension(const QString &path, const QString &extensions);
bool IsImageFile(const QString &path);

// What a folder scan passed over, each with the reason in words.
struct TFolderScanReport {
    QList<QPair<QString, QString>> Skipped;
};

// Paths joined by "|" (each usually followed by one). "|" may also be part of a name, so a
// run of pieces that names an existing entry as a whole stays one path: the longest such
// run wins; a piece that names nothing is kept as it stands.
QStringList SplitSourcePaths(const QString &paths);

// Paths joined by "|" (read by SplitSourcePaths): folders are scanned with their subfolders (each
// folder's own files after its subfolders' groups, sorted by name), files join the group of their
// folder. Only regular files are taken, and no link is followed that leads out of the chosen
// folders; what is passed over is listed in `report` when given.
TFileGroups GroupFilesByFolder(const QString &paths, const QString &extensions,
                               TFolderScanReport *report = nullptr);
int DiscNumberFromFolderName(const QString &folderName);
bool IsDiscFolder(const QString &folderName);
// Merges, in place, the groups of disc folders that share a parent folder.
void MergeDiscFolderGroups(TFileGroups &groups);

// The first non-empty value of the names, in order.
QString GetFirstTag(const TTags &tags, const QStringList &names);
QDate ParseTagDate(const QString &text);

struct TArtistAlbumYear {
    QString Artist;
    QString Album;
    int Year = 0;
};
// "Artist - Album (1999)" and the forms around it.
TArtistAlbumYear ParseArtistAlbumYear(const QString &name);
// "05 - Title.flac" gives 5 and "Title".
struct TTrackFileName {
    int No = 0;
    QString Title;
};
TTrackFileName ParseTrackFileName(const QString &path);
// The names of a disc image from its file name and folder.
TArtistAlbumYear ParseImageNames(const QString &imagePath);

// Disc images: appends the tracks of an image of any supported kind.
void ProcessISO(const QString &imagePath, TZRV_MP3_TrackList &list);
void ListSACDTracks(const QString &imagePath, TZRV_MP3_TrackList &list);
void ListDVDAudioTracks(const QString &imagePath, TZRV_MP3_TrackList &list);
void ListBlurayTracks(const QString &imagePath, TZRV_MP3_TrackList &list);

// The latest start a cue sheet may give a track of a file whose play time is unknown
// (a week); a later one, or one beyond a known play time, passes the track over.
inline constexpr int MaxCueTimeSec = 7 * 24 * 3600;
// One track per cue track whose file is among the sources, appended to `result`.
void SplitByCueSheet(const TCueSheet &sheet, const TZRV_MP3_TrackList &sources,
                     TZRV_MP3_TrackList &result);
const TZRV_MP3_Track *FindCueSourceTrack(const TZRV_MP3_TrackList &sources,
                                         const QString &cueFileName);

bool HasVariousArtists(const TZRV_MP3_TrackList &tracks);

struct TFoundCovers {
    QString Front;
    QString Back;
    QString Media;
    QStringList Others;
};
TFoundCovers FindCoverFiles(const QString &folder);
void ScanCoverFolder(const QString &folder, TFoundCovers &covers);
void ClassifyCoverFileName(const QString &path, TFoundCovers &covers);
bool CoverNameMatches(const QString &path, const QString &word);
// Puts the file's bytes into the picture once they are found to decode (see CheckPicture);
// false when the file is missing or does not decode.
bool LoadPictureFile(TCoverPicture &picture, const QString &path);

// Picture bytes with what CheckPicture found of them.
struct TCheckedPicture {
    QByteArray Bytes;
    TPictureCheck Check;
};
using TCheckedPictures = std::vector<TCheckedPicture>;

// The folder a release of these files is filed under: theirs, or above a disc folder.
QString ReleaseFolderOf(const QString &firstFilePath);

// What the reader pool finds for a folder's release ahead of the thread that writes it.
struct TReleaseAhead {
    // Embedded covers in track order, up to the first that decodes.
    TCheckedPictures Covers;
    // The cover files of Folder (when it is not empty), and those of them read and checked.
    QString Folder;
    TFoundCovers FolderCovers;
    QHash<QString, TCheckedPicture> CoverFiles;
};

class TZRVImporter_MP3s : public TZRVImporter
{
    Q_OBJECT

public:
    using TZRVImporter::TZRVImporter;

    // A track record of one audio file; none when the file is missing, not an audio file,
    // holds no stream of its kind or too little of one, or is not readable by the tag front
    // end; `Why` then tells which, when the file was looked at. Reader errors are thrown.
    static std::unique_ptr<TZRV_MP3_Track> ProcessFile(const QString &FilePath,
                                                       QString *Why = nullptr);
    // None when the file holds no transport stream.
    static std::unique_ptr<TZRV_MP3_Track> ProcessM2TSFile(const QString &FilePath);

    // Completes the importer list's entry with this class's texts and factory.
    static TZRVImporterClass Describe(TZRVImporterClass entry);

    // Builds the release of one group and writes it on the main thread; true when it
    // was written (a release rolled back after a write error is not). What `ahead` holds
    // of the same covers and folder is taken from it; the rest is found here.
    bool CreateReleaseFromTracks(const TZRV_MP3_TrackList &tracks, const TReleaseAhead &ahead = {});

    // Worker threads that read files; 0 (the default) means one less than the cores.
    void SetReaderThreads(int count) { FReaderThreads = count; }

protected:
    void Import() override;

private:
    int FReaderThreads = 0;
};
