#pragma once
// Importers of flat lists of audio files: M3U/M3U8/PLS playlists and Audio Catalog ".ac"
// files. Entries are grouped into releases, completed from one track file's tags, and added.

#include "import/uImporterClass.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class TAlbumRelease;

struct TPlaylistEntry {
    QString FilePath;
    QString Artist;
    QString Title;
    int DurationSec = 0;
};

// A playlist is read up to this many entries (and four lines for each); what follows is
// passed over and reported, so that a file of millions of tiny lines cannot take the
// memory of millions of tracks.
inline constexpr qsizetype MaxPlaylistEntries = 50000;
inline constexpr qsizetype MaxPlaylistLines = 4 * MaxPlaylistEntries;
// The file is read as a stream up to this many bytes, and a line longer than this (no
// path or title comes near it) is passed over; both are reported.
inline constexpr qint64 MaxPlaylistBytes = qint64(64) * 1024 * 1024;
inline constexpr qint64 MaxPlaylistLineBytes = 64 * 1024;

// The entries of the lines, at most `maxEntries`; `truncated` (when given) tells whether
// more were there.
std::vector<TPlaylistEntry> ReadM3UEntries(const QStringList &lines,
                                           qsizetype maxEntries = MaxPlaylistEntries,
                                           bool *truncated = nullptr);
std::vector<TPlaylistEntry> ReadPLSEntries(const QStringList &lines,
                                           qsizetype maxEntries = MaxPlaylistEntries,
                                           bool *truncated = nullptr);
// Sets the release's Artist to the various-artists text when `artist` names someone else.
void FixVariousArtists(TAlbumRelease &release, const QString &artist);
// "m:s" or "h:m:s" in seconds; a part that is not a number counts 0; no ":" gives 0.
int ParseDurationText(const QString &text);
// The digits at the start of the file name (without extension), 0 when none.
int LeadingNumberOfFileName(const QString &path);
// "2001 - Album" gives the name "Album" and the year "2001"; other names have no year.
void SplitYearFromFolderName(const QString &folder, QString &name, QString &year);

// One cell of an Audio Catalog file.
struct TAudioCatalogCell {
    int Column = 0;
    int Row = 0;
    QString Value;
};
// The cells of an ".ac" file's text, in file order (a later cell wins when they are applied).
QList<TAudioCatalogCell> ReadAudioCatalogCells(const QString &text);

class TZRVImporter_FileBase : public TZRVImporter
{
    Q_OBJECT

public:
    using TZRVImporter::TZRVImporter;

protected:
    // Completes each release from its first readable track file and adds the releases.
    void ProcessAlbumsAndImport(std::vector<std::unique_ptr<TAlbumRelease>> &releases);
    // The source files: the paths a drop hands over joined by "|", or one file.
    QStringList SourceFiles() const;
    // The folder of the list that named each release's entries: relative entry paths are
    // found against it when the tags are read.
    QHash<const TAlbumRelease *, QString> FListFolders;
};

ZRV_IMPORTER_CLASS(TZRVImporter_Playlist, TZRVImporter_FileBase)

ZRV_IMPORTER_CLASS(TZRVImporter_AudioCatalog, TZRVImporter_FileBase)
