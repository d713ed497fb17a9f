/*
 * Builds releases from playlists and Audio Catalog exports, then completes and writes them in one
 * shared run. The playlist import groups entries by folder, the catalogue import groups rows by
 * album and year, and both do so across the source files, so two lists can add to one release. The
 * vector owns the releases while the hashes hold plain pointers to them, which stay valid as the
 * vector grows because the objects themselves do not move. ProcessAlbumsAndImport comes last: it
 * fills gaps from the audio files, using the playlist folders kept in FListFolders, and then
 * writes to the database.
 */
#include "import/uImport_Playlist.h"

#include "core/uDebug.h"
#include "core/uFileUtils.h"
#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "import/uBoundedLines.h"
#include "import/uImport_MP3s.h"
#include "import/uReleaseFromTags.h"
#include "platform/codepage/CodePage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <map>

namespace {

const QChar kBar = QLatin1Char('|');

// Text that is not a whole number, such as "12a", or one too large for an int gives 0. A negative
// number passes through, so callers that cannot use one clamp it.
int toIntOr0(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// Playlists come from Windows as often as from here: both delimiters separate folders.
qsizetype lastDelimiter(const QString &path)
{
    // With neither delimiter present both searches give -1: folderOf then returns an empty text,
    // and fileNameOf starts at 0 and returns the whole path.
    return std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
}

// Keeps the trailing delimiter, which folderNameOf strips again.
QString folderOf(const QString &path)
{
    const qsizetype at = lastDelimiter(path);
    return at < 0 ? QString() : path.left(at + 1);
}

QString fileNameOf(const QString &path)
{
    return path.mid(lastDelimiter(path) + 1);
}

// Trailing delimiters have to go first, as fileNameOf would find nothing behind them:
// "C:\Music\Album\" gives "Album".
QString folderNameOf(const QString &folder)
{
    QString f = folder;
    while (!f.isEmpty() && (f.endsWith(QLatin1Char('\\')) || f.endsWith(QLatin1Char('/'))))
        f.chop(1);
    return fileNameOf(f);
}

// The first " - " divides: "A - B - C" gives the artist "A" and the title "B - C". Without one the
// artist is left as it was, so an entry that is used again has to be cleared before the call.
void splitArtistTitle(const QString &text, TPlaylistEntry &entry)
{
    const qsizetype dash = text.indexOf(QLatin1String(" - "));
    if (dash >= 0) {
        entry.Artist = text.left(dash).trimmed();
        entry.Title = text.mid(dash + 3).trimmed();
    } else {
        entry.Title = text;
    }
}

// Falls back to English when the lookup returns nothing or the key itself. FixVariousArtists also
// compares with this text to see whether a release is already marked.
QString variousArtists()
{
    const QString text = GetLangString(QStringLiteral("cSVariousArtists"));
    return text.isEmpty() || text == QLatin1String("cSVariousArtists")
               ? QStringLiteral("Various Artists")
               : text;
}

QStringList textLines(const QString &text)
{
    // "\r\n" stands first in the pattern, so that a Windows line end divides once and does not
    // leave an empty line between its two characters.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    return text.split(lineEnd);
}

// A path as the playlist writes it, made absolute against the playlist's folder only to
// find the file on this machine.
QString resolvedAgainst(const QString &path, const QString &listFolder)
{
    if (path.isEmpty() || QFileInfo(path).isAbsolute() || listFolder.isEmpty())
        return path;
    QString local = path;
    // Qt takes "/" as the delimiter on each platform, whereas "\" would be part of a file name on
    // some.
    local.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return AddPathDelimiter(listFolder) + local;
}

// The path a track is stored with: an entry relative to the playlist gets the playlist's
// folder, as the player opens it from anywhere. A path written for another system (with a
// drive letter or a share) or an address stays as the playlist writes it.
QString storedPath(const QString &path, const QString &listFolder)
{
    static const QRegularExpression foreign(
        QStringLiteral("^([A-Za-z]:[\\\\/]|\\\\\\\\|[A-Za-z][A-Za-z0-9+.-]*://)"));
    if (path.isEmpty() || listFolder.isEmpty() || QFileInfo(path).isAbsolute() ||
        foreign.match(path).hasMatch())
        return path;
    // cleanPath resolves the steps upwards: "..\Rock\a.mp3" in a list from "/music/lists" is
    // stored as "/music/Rock/a.mp3". Entries of different lists that name one folder in different
    // ways thus meet in one release.
    return QDir::cleanPath(resolvedAgainst(path, listFolder));
}

// Without a positive number the track gets the next position, 5 after four tracks. The count is
// taken from the release, so call this before the track is appended.
TAlbumTrack newTrack(const TAlbumRelease &release, int number)
{
    TAlbumTrack track;
    track.TrackNo = number > 0 ? number : int(release.Tracks.size()) + 1;
    track.DiscNo = 1;
    return track;
}

QString progressText(const TAlbumRelease &release)
{
    return release.Items2(QStringLiteral("Artist")).toString() + QStringLiteral(" - ") +
           release.Items2(QStringLiteral("ReleaseName")).toString();
}

// Tests the value as text, so a stored number 0 reads "0" and counts as filled.
bool isEmptyField(const TAlbumRelease &release, const char *key)
{
    return release.Items2(QLatin1String(key)).toString().isEmpty();
}

} // namespace

// --- supporting routines ----------------------------------------------------------------

std::vector<TPlaylistEntry> ReadM3UEntries(const QStringList &lines, qsizetype maxEntries,
                                           bool *truncated)
{
    std::vector<TPlaylistEntry> entries;
    // Holds what the last #EXTINF line said until a path line uses it up; a path without such a
    // line before it gets an entry with nothing but the path.
    std::optional<TPlaylistEntry> info;
    if (truncated)
        *truncated = false;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.compare(QLatin1String("#EXTM3U"), Qt::CaseInsensitive) == 0)
            continue;
        if (line.startsWith(QLatin1String("#EXTINF:"))) {
            TPlaylistEntry entry;
            // "#EXTINF:" is eight characters long. "#EXTINF:245,Artist - Title" gives 245 seconds,
            // "Artist" and "Title"; a length of -1 becomes 0. Without a comma the entry stays
            // empty, but it still replaces the one before.
            const QString rest = line.mid(8);
            const qsizetype comma = rest.indexOf(QLatin1Char(','));
            if (comma >= 0) {
                entry.DurationSec = std::max(0, toIntOr0(rest.left(comma)));
                splitArtistTitle(rest.mid(comma + 1), entry);
            }
            info = entry;
            continue;
        }
        // Other directives are passed over without touching `info`, so they may stand between an
        // #EXTINF line and its path.
        if (line.startsWith(QLatin1Char('#')))
            continue;
        // Tested when a further path turns up, so a list of exactly maxEntries paths is not
        // reported as cut.
        if (qsizetype(entries.size()) >= maxEntries) {
            if (truncated)
                *truncated = true;
            break;
        }
        TPlaylistEntry entry = info.value_or(TPlaylistEntry{});
        entry.FilePath = line;
        entries.push_back(entry);
        info.reset();
    }
    return entries;
}

std::vector<TPlaylistEntry> ReadPLSEntries(const QStringList &lines, qsizetype maxEntries,
                                           bool *truncated)
{
    if (truncated)
        *truncated = false;
    // Keyed by the numbers that occur, in number order: a number written in the file
    // sizes nothing, so "File2000000000=" is one entry like any other.
    std::map<quint64, TPlaylistEntry> byNumber;
    // Marks the numbers that had a "File" line. Titles and lengths may come before it, so whether
    // an entry has a file is known only at the end.
    std::map<quint64, bool> hasFile;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('[')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        // Splits the key at its trailing digits: "file12" gives "file" and 12. Keys without a
        // number, such as "numberofentries", are passed over.
        qsizetype digits = key.size();
        while (digits > 0 && key.at(digits - 1).isDigit())
            --digits;
        if (digits == key.size())
            continue;
        bool ok = false;
        const quint64 number = key.mid(digits).toULongLong(&ok);
        // Numbers count from 1, and one too large for 64 bits fails the conversion; neither makes
        // an entry.
        if (!ok || number < 1)
            continue;
        const QString name = key.left(digits);
        // The bound applies to new numbers only. Reading goes on rather than stopping, because
        // later lines may still complete entries that are already held.
        if (!byNumber.count(number) && qsizetype(byNumber.size()) >= maxEntries) {
            if (truncated)
                *truncated = true;
            continue;
        }
        if (name == QLatin1String("file")) {
            byNumber[number].FilePath = value;
            hasFile[number] = true;
        } else if (name == QLatin1String("title")) {
            TPlaylistEntry &entry = byNumber[number];
            // A second title for the same number replaces the first, and splitArtistTitle would
            // leave the old artist standing if the new text has no " - ".
            entry.Artist.clear();
            entry.Title.clear();
            splitArtistTitle(value, entry);
        } else if (name == QLatin1String("length")) {
            byNumber[number].DurationSec = std::max(0, toIntOr0(value));
        }
    }
    std::vector<TPlaylistEntry> entries;
    // The map yields the entries by number, whatever the order of the lines: "File2" written
    // before "File1" still comes second.
    for (const auto &[number, entry] : byNumber)
        if (hasFile.count(number))
            entries.push_back(entry);
    return entries;
}

// Changes the artist once two differ, ignoring case. An empty artist on either side proves no
// difference, and a release already marked as various stays so.
void FixVariousArtists(TAlbumRelease &release, const QString &artist)
{
    const QString current = release.Items2(QStringLiteral("Artist")).toString();
    const QString various = variousArtists();
    if (!artist.isEmpty() && !current.isEmpty() &&
        artist.compare(current, Qt::CaseInsensitive) != 0 &&
        current.compare(various, Qt::CaseInsensitive) != 0)
        release.setItems2(QStringLiteral("Artist"), various);
}

// "4:05" gives 4 * 60 + 5 = 245 and "1:02:03" gives 3600 + 120 + 3 = 3723. A text with another
// number of parts gives 0, so a plain "245" is not read as seconds.
int ParseDurationText(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() == 2)
        return toIntOr0(parts[0]) * 60 + toIntOr0(parts[1]);
    if (parts.size() == 3)
        return toIntOr0(parts[0]) * 3600 + toIntOr0(parts[1]) * 60 + toIntOr0(parts[2]);
    return 0;
}

// "07 Song.mp3" gives 7. A name that does not begin with a digit gives 0, which newTrack turns
// into the next position.
int LeadingNumberOfFileName(const QString &path)
{
    QString name = fileNameOf(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    qsizetype n = 0;
    while (n < name.size() && name.at(n).isDigit())
        ++n;
    // More digits than a track number can have are no track number.
    return n > 0 && n <= 9 ? name.left(n).toInt() : 0;
}

// "1999 - Album" gives the year "1999" and the name "Album", as the prefix takes seven characters.
// Without that prefix the whole folder name is the name and the year is cleared.
void SplitYearFromFolderName(const QString &folder, QString &name, QString &year)
{
    const QString own = folderNameOf(folder);
    static const QRegularExpression yearFirst(QStringLiteral("^[0-9]{4} - "));
    if (own.size() > 6 && yearFirst.match(own).hasMatch()) {
        year = own.left(4);
        name = own.mid(7).trimmed();
    } else {
        name = own;
        year.clear();
    }
}

// Each cell is a line "column,row,value" and only the first two commas divide: "2,7,Hits, Vol. 1"
// is column 2, row 7, "Hits, Vol. 1". Columns count from 0 and rows from 1; lines with other
// numbers are passed over.
QList<TAudioCatalogCell> ReadAudioCatalogCells(const QString &text)
{
    QList<TAudioCatalogCell> cells;
    for (const QString &line : textLines(text)) {
        if (line.isEmpty() || line.startsWith(QLatin1String("cw")))
            continue;
        const qsizetype c1 = line.indexOf(QLatin1Char(','));
        const qsizetype c2 = c1 < 0 ? -1 : line.indexOf(QLatin1Char(','), c1 + 1);
        if (c2 < 0)
            continue;
        bool okColumn = false, okRow = false;
        const int column = line.left(c1).trimmed().toInt(&okColumn);
        const int row = line.mid(c1 + 1, c2 - c1 - 1).trimmed().toInt(&okRow);
        if (!okColumn || !okRow || column < 0 || row < 1)
            continue;
        cells.append({column, row, line.mid(c2 + 1)});
    }
    return cells;
}

// --- the shared import run ------------------------------------------------------------------

QStringList TZRVImporter_FileBase::SourceFiles() const
{
    QStringList files;
    for (const QString &part : SplitSourcePaths(InputPath)) {
        // Blanks around a name typed into the source field are not part of it, unless a
        // file of that very name exists.
        const QString path = QFileInfo::exists(part) ? part : part.trimmed();
        if (!path.trimmed().isEmpty())
            files << path;
    }
    return files;
}

// Works in two passes: the first completes the releases from their files, the second writes them.
// Progress therefore runs from 1 to the total twice. A stop request ends either pass between
// releases, and what was written until then is still counted in the closing report.
void TZRVImporter_FileBase::ProcessAlbumsAndImport(
    std::vector<std::unique_ptr<TAlbumRelease>> &releases)
{
    const int total = int(releases.size());
    int position = 0;
    for (auto &release : releases) {
        if (Terminated())
            break;
        // Empty for releases of the catalogue import, which enters nothing in FListFolders;
        // resolvedAgainst then leaves the path as it is.
        const QString listFolder = FListFolders.value(release.get());
        // Tracks are tried in order until one file can be read; that one supplies the tags and
        // cover for the whole release.
        for (const TAlbumTrack &track : std::as_const(release->Tracks)) {
            const auto facts =
                TZRVImporter_MP3s::ProcessFile(resolvedAgainst(track.Filepath, listFolder));
            if (!facts)
                continue;
            // Fills empty fields only, so what the list says wins over the tags.
            const auto fill = [&](const char *key, const QString &value) {
                if (isEmptyField(*release, key) && !value.isEmpty())
                    release->setItems2(QLatin1String(key), value);
            };
            // A list entry without an artist would otherwise never be added.
            fill("Artist", facts->Artist);
            fill("ReleaseName", facts->Album);
            for (const auto &[key, value] : ReleaseFieldsFromTags(*facts))
                fill(key, value);
            AddCoverFromTags(*release, *facts);
            break;
        }
        DoOnProgress(++position, total, true, progressText(*release));
    }

    QString text;
    position = 0;
    for (auto &release : releases) {
        if (Terminated())
            break;
        // The write comes last in the condition, so an incomplete release never reaches the
        // database call.
        if (!isEmptyField(*release, "Artist") && !isEmptyField(*release, "ReleaseName") &&
            !release->Tracks.isEmpty() && SyncAddAlbumReleaseToDB(release.get(), true)) {
            text = progressText(*release);
        } else if (!release->Tracks.isEmpty() &&
                   (isEmptyField(*release, "Artist") || isEmptyField(*release, "ReleaseName"))) {
            // Logged only when a name is missing; a complete release that was not written does not
            // come here.
            DebugLog(QStringLiteral("[Playlist] %1 entries of %2 not imported: no artist or "
                                    "release name in the list or the files")
                         .arg(release->Tracks.size())
                         .arg(release->Items2(QStringLiteral("FolderPath")).toString()));
        }
        DoOnProgress(++position, total, true, text);
    }
    DoOnImportDone(ReleasesWritten(), TracksWritten());
}

// --- playlists ----------------------------------------------------------------------------

TZRVImporterClass TZRVImporter_Playlist::Describe(TZRVImporterClass c)
{
    return DescribeImporterByKeys<TZRVImporter_Playlist>(
        c, QStringLiteral("Playlist"),
        QStringLiteral("Playlist Files (*.m3u;*.m3u8;*.pls)|*.m3u;*.m3u8;*.pls|"
                       "All files (*.*)|*.*"));
}

void TZRVImporter_Playlist::Import()
{
    std::vector<std::unique_ptr<TAlbumRelease>> releases;
    // Keyed by the lower-cased folder, so spellings that differ in case share a release. It lives
    // across the source files, so several lists can fill one.
    QHash<QString, TAlbumRelease *> byFolder;
    for (const QString &file : SourceFiles()) {
        // Only ".m3u8" fixes the encoding to UTF-8; for other files no code page is passed and the
        // choice is left to ReadBoundedLines.
        const bool utf8 = file.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive);
        // Read as a stream within bounds, so that a huge file or a line without an end costs
        // neither the memory nor the time of reading it whole.
        const TBoundedLines read =
            ReadBoundedLines(file, MaxPlaylistBytes, MaxPlaylistLineBytes, MaxPlaylistLines,
                             utf8 ? std::optional<int>(platform::kUtf8CodePage) : std::nullopt);
        if (read.status == TBoundedLines::Missing)
            continue;
        if (read.status == TBoundedLines::Refused) {
            DoOnItemSkipped(file, read.why);
            continue;
        }
        // Notes about passed-over parts do not stop the file; the lines that were read are still
        // used.
        for (const QString &note : read.skipped)
            DoOnItemSkipped(file, note);
        bool moreEntries = false;
        // Whatever does not end in ".pls" is read as M3U, including files chosen through "All
        // files".
        const std::vector<TPlaylistEntry> entries =
            file.endsWith(QLatin1String(".pls"), Qt::CaseInsensitive)
                ? ReadPLSEntries(read.lines, MaxPlaylistEntries, &moreEntries)
                : ReadM3UEntries(read.lines, MaxPlaylistEntries, &moreEntries);
        // One line for one cut: the entry bound is met long before the line bound.
        if (moreEntries || read.moreLines)
            DoOnItemSkipped(file, QStringLiteral("the playlist is read up to %1 entries and %2 "
                                                 "lines; the rest was passed over")
                                      .arg(MaxPlaylistEntries)
                                      .arg(MaxPlaylistLines));
        const QString listFolder = QFileInfo(file).absolutePath();
        for (const TPlaylistEntry &entry : entries) {
            if (Terminated())
                break;
            const QString path = storedPath(entry.FilePath, listFolder);
            const QString folder = folderOf(path);
            // A reference into the hash: a new key starts as a null pointer, and the assignment
            // below stores the new release under it.
            TAlbumRelease *&release = byFolder[folder.toLower()];
            if (!release) {
                releases.push_back(std::make_unique<TAlbumRelease>());
                release = releases.back().get();
                // May be empty when the list names no artist; the tags can fill it later in
                // ProcessAlbumsAndImport.
                release->setItems2(QStringLiteral("Artist"), entry.Artist);
                QString name, year;
                SplitYearFromFolderName(folder, name, year);
                release->setItems2(QStringLiteral("ReleaseName"), name);
                if (!year.isEmpty())
                    release->setItems2(QStringLiteral("ReleaseYear"), year.toInt());
                release->setItems2(QStringLiteral("DataProvider"), QStringLiteral("Playlist"));
                release->setItems2(QStringLiteral("Quantity"), 1);
                release->setItems2(QStringLiteral("FolderPath"), folder);
                // The release keeps the folder of the list that created it, also when later lists
                // add tracks.
                FListFolders.insert(release, listFolder);
            } else {
                FixVariousArtists(*release, entry.Artist);
            }
            TAlbumTrack track = newTrack(*release, LeadingNumberOfFileName(path));
            track.TrackName = entry.Title;
            track.TrackArtist = entry.Artist;
            track.DurationSec = entry.DurationSec;
            track.Filepath = path;
            release->Tracks.append(track);
        }
    }
    // A run without entries still has to report its end, here with zero counts.
    if (releases.empty())
        return DoOnImportDone(0, 0);
    ProcessAlbumsAndImport(releases);
}

// --- Audio Catalog --------------------------------------------------------------------------

TZRVImporterClass TZRVImporter_AudioCatalog::Describe(TZRVImporterClass c)
{
    return DescribeImporterByKeys<TZRVImporter_AudioCatalog>(
        c, QStringLiteral("AudioCatalog"),
        QStringLiteral("Audio Catalog File (*.ac)|*.ac|All files (*.*)|*.*"));
}

void TZRVImporter_AudioCatalog::Import()
{
    std::vector<std::unique_ptr<TAlbumRelease>> releases;
    // Shared by the source files, so an album split over two exports becomes one release.
    QHash<QString, TAlbumRelease *> byKey;
    for (const QString &file : SourceFiles()) {
        // A catalogue export of a large collection stays far below this.
        constexpr qint64 maxCatalogBytes = qint64(256) * 1024 * 1024;
        const TBoundedFileRead read = ReadRegularFile(file, maxCatalogBytes);
        if (!read.ok()) {
            if (read.status != TBoundedFileRead::Missing)
                DoOnItemSkipped(file, read.why);
            continue;
        }
        const QByteArray &bytes = read.bytes;
        QString text;
        // The byte order mark selects the encoding and is cut off before decoding; without a known
        // mark the system code page is used.
        if (bytes.startsWith("\xFF\xFE"))
            text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
        else if (bytes.startsWith("\xEF\xBB\xBF"))
            text = QString::fromUtf8(bytes.mid(3));
        else
            text = platform::decodeSystemCodePage(bytes);
        // A mark left at the start would become part of the first column number, which would then
        // fail to convert and lose that cell.
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);

        // Rows and columns by the numbers that occur, in order; a later cell wins.
        std::map<int, std::map<int, QString>> rows;
        for (const TAudioCatalogCell &cell : ReadAudioCatalogCells(text))
            rows[cell.Row][cell.Column] = cell.Value;

        for (const auto &[row, cells] : rows) {
            if (Terminated())
                break;
            // A column the row does not have reads as empty text. The capture gives the structured
            // binding a name of its own, as C++17 does not let a lambda capture one directly.
            const auto at = [&cells = cells](int column) {
                const auto it = cells.find(column);
                return it == cells.end() ? QString() : it->second.trimmed();
            };
            const QString artist = at(0), title = at(1), album = at(2), year = at(3);
            const QString genre = at(5), folder = at(21), fileName = at(20);
            // Album and year together make the key, ignoring case. Rows without an album add their
            // row number so that they do not fall together: row 12 of 1999 gets "|1999|12".
            QString key = (album + kBar + year).toLower();
            if (album.isEmpty())
                key += kBar + QString::number(row);
            TAlbumRelease *&release = byKey[key];
            if (!release) {
                releases.push_back(std::make_unique<TAlbumRelease>());
                release = releases.back().get();
                release->setItems2(QStringLiteral("Artist"), artist);
                // A row without an album becomes a release named after its title.
                release->setItems2(QStringLiteral("ReleaseName"), album.isEmpty() ? title : album);
                const auto setIf = [release](const char *field, const QVariant &value) {
                    if (!value.toString().isEmpty())
                        release->setItems2(QLatin1String(field), value);
                };
                setIf("ReleaseYear", year);
                setIf("Genre", genre);
                setIf("Link", at(10));
                // The cell holds the stored rating (half stars); the catalogue takes stars.
                bool rated = false;
                // A cell of "7" gives 3.5. Empty text does not convert, so a row without a rating
                // leaves the field unset.
                const double rating = at(16).toDouble(&rated);
                if (rated)
                    release->setItems2(QStringLiteral("Rating_Calc"), rating / 2.0);
                setIf("FolderPath", folder);
                release->setItems2(QStringLiteral("DataProvider"), QStringLiteral("Audio Catalog"));
                release->setItems2(QStringLiteral("Quantity"), 1);
            } else {
                // Later rows can add a missing genre and turn the artist into various; year, link,
                // rating and folder stay as the first row gave them.
                if (isEmptyField(*release, "Genre") && !genre.isEmpty())
                    release->setItems2(QStringLiteral("Genre"), genre);
                FixVariousArtists(*release, artist);
            }
            bool numbered = false;
            const int number = at(4).toInt(&numbered);
            TAlbumTrack track = newTrack(*release, numbered ? number : 0);
            // newTrack replaces a number below 1 by the next position. A number the row does give
            // is put back, so a written 0 stays 0 and only an empty or unreadable cell is counted
            // up.
            if (numbered)
                track.TrackNo = number;
            track.TrackName = title;
            track.TrackArtist = artist;
            track.TrackGenre = genre;
            track.DurationSec = ParseDurationText(at(19));
            track.Bitrate = toIntOr0(at(17));
            track.Composer = at(7);
            track.Lyrics = at(12);
            track.Comments = at(6);
            // The two cells are joined as they stand, so the folder cell has to bring its own
            // trailing delimiter.
            track.Filepath = folder.isEmpty() ? fileName : folder + fileName;
            release->Tracks.append(track);
        }
    }
    if (releases.empty())
        return DoOnImportDone(0, 0);
    ProcessAlbumsAndImport(releases);
}
