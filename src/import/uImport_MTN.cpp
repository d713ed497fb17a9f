/*
 * Turns a binary cassette project into a release without decoding its structure: value names are
 * searched as byte strings and the bytes behind them are read. Import hands the paths of InputPath
 * one by one to ParseMtnFile, which splits the data at "listA" and "listB" into sides and makes
 * one track per path name found. The first track file that ProcessFile can read then adds tag
 * fields and a cover, with an image in the common folder as the second choice. Import writes a
 * release that has an artist, a name and tracks, and reports progress for the file either way.
 */
#include "import/uImport_MTN.h"

#include "core/uFileUtils.h"
#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "import/uImport_MP3s.h"
#include "import/uReleaseFromTags.h"
#include "readers/ByteOrder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>

namespace {

// Track values are searched this far around each track's path name.
constexpr qsizetype kWindow = 500;

// An empty answer or the key itself counts as no translation, and the English words are used.
QString variousArtists()
{
    const QString text = GetLangString(QStringLiteral("cSVariousArtists"));
    return text.isEmpty() || text == QLatin1String("cSVariousArtists")
               ? QStringLiteral("Various Artists")
               : text;
}

// Replaces one character by one, so a position found in the result is valid in the original too.
// ParentFolderName and CommonTrackFolder cut the original text by such positions.
QString backslashed(QString path)
{
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// Folds A to Z and nothing else, so the length stays the same, while "É" and "é" remain different.
QChar asciiLower(QChar c)
{
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z') ? QChar(c.unicode() + 32) : c;
}

// A dot at the very start is no extension: ".mp3" stays whole, "a.b.mp3" gives "a.b".
QString withoutExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

} // namespace

qsizetype FindBytes(const QByteArray &data, const QByteArray &pattern, qsizetype start)
{
    // An empty pattern would match everywhere and keep the stepping loops busy, so it counts as
    // not found.
    if (pattern.isEmpty() || start < 0 || start + pattern.size() > data.size())
        return -1;
    return data.indexOf(pattern, start);
}

qsizetype FindLastBytesBefore(const QByteArray &data, const QByteArray &pattern, qsizetype start,
                              qsizetype limit)
{
    qsizetype found = -1;
    // Steps by one byte, so overlapping matches are seen. `limit` bounds where a match begins, not
    // where it ends.
    for (qsizetype at = FindBytes(data, pattern, start); at >= 0 && at < limit;
         at = FindBytes(data, pattern, at + 1))
        found = at;
    return found;
}

QString ReadMtnString(const QByteArray &data, qsizetype pos)
{
    // `pos` is the first byte after the name: one byte is passed over, three give the length, and
    // the text starts at pos + 4. With the length bytes 05 00 00 the text is the five bytes from
    // pos + 4 on.
    if (pos < 0 || pos + 4 > data.size())
        return QString();
    const quint32 length = byteorder::le24At(data, pos + 1);
    // The length comes from the file, so it is held against the bytes that are left before
    // anything is read; one that runs past the end gives an empty text.
    if (length == 0 || qint64(length) > data.size() - (pos + 4))
        return QString();
    QString text = QString::fromUtf8(data.constData() + pos + 4, qsizetype(length));
    // NULs go first because trimmed() does not count them as blanks and would stop at one.
    text.remove(QChar(0));
    return text.trimmed();
}

std::optional<double> ReadMtnDouble(const QByteArray &data, qsizetype pos)
{
    // One byte is passed over and eight are read, hence the nine.
    if (pos < 0 || pos + 9 > data.size())
        return std::nullopt;
    const quint64 bits = byteorder::le64At(data, pos + 1);
    double value;
    // The bits are copied as they are, so NaN and infinity can come out; the caller has to test
    // for them.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// "C:\Music\Album\01.mp3" has its last two delimiters at 14 and 8, which gives the five characters
// from 9: "Album". A bare file name gives an empty text.
QString ParentFolderName(const QString &path)
{
    const QString p = backslashed(path);
    const qsizetype last = p.lastIndexOf(QLatin1Char('\\'));
    if (last < 0)
        return QString();
    const qsizetype before = p.lastIndexOf(QLatin1Char('\\'), last - 1);
    return path.mid(before + 1, last - before - 1);
}

// Shortens the first track's folder to what the other tracks share, then back to a whole folder.
// "D:\Mix\One\" and "D:\Mix\Other\" share "D:\Mix\O", which gives "D:\Mix\". Tracks without a path
// do not count; a bare file name leaves nothing in common.
QString CommonTrackFolder(const QList<TAlbumTrack> &tracks)
{
    QString first;  // the first track's folder as written
    QString common; // the shared part, "\" for every delimiter
    bool started = false;
    for (const TAlbumTrack &track : tracks) {
        if (track.Filepath.isEmpty())
            continue;
        const qsizetype last = backslashed(track.Filepath).lastIndexOf(QLatin1Char('\\'));
        const QString folder = track.Filepath.left(last + 1);
        const QString normal = backslashed(folder);
        if (!started) {
            first = folder;
            common = normal;
            started = true;
            continue;
        }
        qsizetype n = 0;
        while (n < common.size() && n < normal.size() &&
               asciiLower(common.at(n)) == asciiLower(normal.at(n)))
            ++n;
        common.truncate(n);
    }
    // The shared part may end inside a folder name, so it is cut after its last delimiter. The
    // result keeps the first track's spelling and a trailing delimiter.
    const qsizetype cut = common.lastIndexOf(QLatin1Char('\\'));
    return cut < 0 ? QString() : first.left(cut + 1);
}

QString FindCoverFile(const QString &folder)
{
    static const char *const names[] = {"cover.jpg",   "cover.jpeg",   "cover.png",  "folder.jpg",
                                        "folder.jpeg", "folder.png",   "front.jpg",  "front.jpeg",
                                        "front.png",   "album.jpg",    "album.jpeg", "album.png",
                                        "artwork.jpg", "artwork.jpeg", "artwork.png"};
    const QDir dir(folder);
    // The order of the list decides when several exist: "cover.png" wins over "folder.jpg". The
    // names are lower-case, so a case-sensitive file system has to hold them in that spelling.
    for (const char *name : names) {
        const QString path = dir.filePath(QLatin1String(name));
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

// The first " - " divides: "DJ - Summer - Live.mtn" gives "Summer - Live". ParseMtnFile uses it
// where the tracks give no artist or folder name.
QString TitleFromFileName(const QString &path)
{
    const QString name = withoutExtension(backslashed(path).section(QLatin1Char('\\'), -1));
    const qsizetype dash = name.indexOf(QLatin1String(" - "));
    return dash >= 0 ? name.mid(dash + 3) : name;
}

std::unique_ptr<TAlbumRelease> ParseMtnFile(const QString &path)
{
    // A project file is a few kilobytes of names; a much larger file is not one.
    constexpr qint64 maxProjectBytes = qint64(64) * 1024 * 1024;
    const TBoundedFileRead read = ReadRegularFile(path, maxProjectBytes);
    // A missing file is passed over silently; another failure is reported with its reason.
    if (!read.ok()) {
        if (read.status != TBoundedFileRead::Missing)
            ReportSkippedImportItem(path, read.why);
        return nullptr;
    }
    const QByteArray &data = read.bytes;
    // The length is given because the NUL belongs to the signature and would otherwise end it.
    if (data.size() < 8 || !data.startsWith(QByteArrayView("plm\0", 4)))
        return nullptr;
    const qsizetype a = FindBytes(data, "listA", 0);
    if (a < 0)
        return nullptr;
    const qsizetype b = FindBytes(data, "listB", a + 5);

    auto release = std::make_unique<TAlbumRelease>();
    const QString fileTitle = TitleFromFileName(path);
    QString artist, releaseName;
    bool various = false;

    struct Side {
        qsizetype start, end;
        QString name;
    };
    // Side A ends where "listB" begins, so no path name is counted for both sides; without "listB"
    // it takes the rest of the data.
    QList<Side> sides{{a, b >= 0 ? b : data.size(), QStringLiteral("A")}};
    if (b >= 0)
        sides.append({b, data.size(), QStringLiteral("B")});
    const QByteArray pathName("szPathNameUTF8");
    for (const Side &side : sides) {
        int number = 0;
        for (qsizetype p = FindBytes(data, pathName, side.start); p >= 0 && p < side.end;
             p = FindBytes(data, pathName, p + pathName.size())) {
            TAlbumTrack track;
            track.TrackNo = ++number;
            track.Filepath = ReadMtnString(data, p + pathName.size());
            // The title is looked for behind the path name, while artist, label and duration are
            // looked for in front of it. Both windows are clamped to the side.
            const qsizetype ahead = std::min(p + kWindow, side.end);
            const qsizetype title = FindBytes(data, "szTitleUTF8", p + pathName.size());
            if (title >= 0 && title < ahead)
                track.TrackName = ReadMtnString(data, title + 11);
            const qsizetype back = std::max(p - kWindow, side.start);
            // The last match before the path name is the nearest one: with the path at 1200 and
            // artists at 760 and 1100, the one at 1100 is taken.
            const qsizetype artistAt = FindLastBytesBefore(data, "szArtistUTF8", back, p);
            if (artistAt >= 0)
                track.TrackArtist = ReadMtnString(data, artistAt + 12);
            const qsizetype labelAt = FindLastBytesBefore(data, "szLabelUTF8", back, p);
            const QString label = labelAt >= 0 ? ReadMtnString(data, labelAt + 11) : QString();
            const qsizetype lengthAt = FindLastBytesBefore(data, "fDurationInSecs", back, p);
            // The range is tested before the conversion, since turning NaN or a too large double
            // into an int is undefined. 245.6 becomes 246.
            if (lengthAt >= 0)
                if (const auto seconds = ReadMtnDouble(data, lengthAt + 15);
                    seconds && std::isfinite(*seconds) && *seconds >= 0 && *seconds < 1e9)
                    track.DurationSec = int(std::nearbyint(*seconds));

            if (releaseName.isEmpty() && !track.Filepath.isEmpty())
                releaseName = ParentFolderName(track.Filepath);
            if (!track.TrackArtist.isEmpty()) {
                if (artist.isEmpty())
                    artist = track.TrackArtist;
                else if (artist != track.TrackArtist)
                    various = true;
            }
            if (track.TrackName.isEmpty() && !label.isEmpty())
                track.TrackName = withoutExtension(label);
            // Both sides belong to disc 1; the side name tells apart their tracks, whose numbers
            // start again at 1.
            track.Side = side.name;
            track.DiscNo = 1;
            release->Tracks.append(track);
        }
    }

    release->setItems2(QStringLiteral("Artist"), various            ? variousArtists()
                                                 : artist.isEmpty() ? fileTitle
                                                                    : artist);
    release->setItems2(QStringLiteral("ReleaseName"),
                       releaseName.isEmpty() ? fileTitle : releaseName);
    release->setItems2(QStringLiteral("MediaType"), QStringLiteral("Cassette"));
    release->setItems2(QStringLiteral("Quantity"), 1);
    release->setItems2(QStringLiteral("DataProvider"), QStringLiteral("Mixonaut MTN"));
    release->setItems2(QStringLiteral("Sides"), b >= 0 ? 2 : 1);
    const QString folder = CommonTrackFolder(release->Tracks);
    if (!folder.isEmpty())
        release->setItems2(QStringLiteral("FolderPath"), folder);

    for (const TAlbumTrack &track : std::as_const(release->Tracks)) {
        if (track.Filepath.isEmpty())
            continue;
        // Projects written on Windows name their files with "\".
        std::unique_ptr<TZRV_MP3_Track> facts = TZRVImporter_MP3s::ProcessFile(track.Filepath);
        if (!facts)
            facts = TZRVImporter_MP3s::ProcessFile(
                QString(track.Filepath).replace(QLatin1Char('\\'), QLatin1Char('/')));
        if (!facts)
            continue;
        // These values replace those set above under the same key, unlike in the playlist import,
        // which fills empty fields.
        for (const auto &[key, value] : ReleaseFieldsFromTags(*facts))
            release->setItems2(QLatin1String(key), value);
        if (!facts->ASIN.isEmpty())
            release->setItems2(QStringLiteral("ASIN"), facts->ASIN);
        AddCoverFromTags(*release, *facts);
        break;
    }

    if (!release->GetPicByType(cptFrontLarge) && !folder.isEmpty() && QFileInfo(folder).isDir()) {
        const QString cover = FindCoverFile(folder);
        // The picture joins the release only after it has loaded; otherwise it is dropped here.
        auto picture = std::make_unique<TCoverPicture>(cptFrontLarge);
        if (!cover.isEmpty() && LoadPictureFile(*picture, cover))
            release->addPicture(std::move(picture));
    }
    return release;
}

TZRVImporterClass TZRVImporter_MTN::Describe(TZRVImporterClass c)
{
    return DescribeImporter<TZRVImporter_MTN>(
        c, ImporterFixedText(QStringLiteral("Import from Mixonaut cassette project file (*.mtn)")),
        ImporterFixedText(QStringLiteral("Select *.MTN file of your Mixonaut cassette project you "
                                         "want to import.")),
        QStringLiteral("Mixonaut File (*.mtn)|*.mtn|All files (*.*)|*.*"));
}

void TZRVImporter_MTN::Import()
{
    QStringList paths;
    for (const QString &part : SplitSourcePaths(InputPath)) {
        const QString path = QFileInfo::exists(part) ? part : part.trimmed();
        if (!path.isEmpty())
            paths << path;
    }
    if (paths.isEmpty())
        return DoOnImportDone(0, 0);

    // Kept outside the loop, so a file that yields nothing shows the last release written.
    QString text;
    for (int i = 0; i < paths.size(); ++i) {
        if (Terminated())
            break;
        const std::unique_ptr<TAlbumRelease> release = ParseMtnFile(paths.at(i));
        if (release && !release->Items2(QStringLiteral("Artist")).toString().isEmpty() &&
            !release->Items2(QStringLiteral("ReleaseName")).toString().isEmpty() &&
            !release->Tracks.isEmpty() && SyncAddAlbumReleaseToDB(release.get(), true)) {
            text = release->Items2(QStringLiteral("Artist")).toString() + QStringLiteral(" - ") +
                   release->Items2(QStringLiteral("ReleaseName")).toString();
        }
        DoOnProgress(i + 1, int(paths.size()), true, text);
    }
    DoOnImportDone(ReleasesWritten(), TracksWritten());
}
