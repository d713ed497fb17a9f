/*
 * Scans a Music Wizard 8 database page by page, without using its index or catalogue structures,
 * and imports the albums and tracks it recognizes. TABSReader checks the signature and collects
 * records from fixed byte positions into two lists in file order; Parse must run before the lists
 * are read. The importer offers albums by their list position and pairs tracks to them by artist
 * and year, as no shared ID is read. Picture and progress helpers come from the Music Catalog
 * Master importer.
 */
#include "import/databases/uImport_MusicWizard.h"

#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "import/databases/uImport_MCM.h"
#include "platform/codepage/CodePage.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QtEndian>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// A zero-terminated text of at most `max` bytes at `offset` of the page, never reaching its
// last byte.
QString pageText(const QByteArray &page, int offset, int max)
{
    const int limit = TABSReader::PageSize - 1;
    if (offset < 0 || offset >= limit)
        return QString();
    // A text that fills its whole width has no zero byte, so the scan also stops after max bytes
    // or before the page's last byte, whichever comes first.
    const int end = qMin(offset + max, limit);
    int stop = offset;
    while (stop < end && page.at(stop) != 0)
        ++stop;
    return platform::decodeAnsi(QByteArrayView(page.constData() + offset, stop - offset));
}

// Both ends are included and neither is checked against the page size, so callers must pass
// positions inside the page.
bool anyByte(const QByteArray &page, int from, int to, char c)
{
    for (int i = from; i <= to; ++i)
        if (page.at(i) == c)
            return true;
    return false;
}

QString artistOrVarious(const QString &artist)
{
    return artist.trimmed().isEmpty() ? GetLangString(u"cSVariousArtists"_s) : artist;
}

// Case and outer blanks are ignored: " ABBA " with "1976" gives "abba|1976". Albums and tracks
// must both build their key here, or they would not find each other.
QString pairingKey(const QString &artist, const QString &year)
{
    return artist.trimmed().toLower() + u'|' + year.trimmed();
}

// Unlike DBFTextToInt this takes the whole text or nothing: "12a" gives 0, not 12.
int intOr0(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

} // namespace

double ParseDurationToDays(const QString &Text)
{
    const QStringList parts = Text.split(u':');
    qint64 seconds = 0;
    if (parts.size() == 2)
        seconds = qint64(intOr0(parts[0])) * 60 + intOr0(parts[1]);
    else if (parts.size() == 3)
        seconds =
            qint64(intOr0(parts[0])) * 3600 + qint64(intOr0(parts[1])) * 60 + intOr0(parts[2]);
    // Durations are kept as a fraction of a day: "1:02:03" is 3723 seconds, and 3723 / 86400 is
    // about 0.0431. Any other number of parts leaves the seconds at 0.
    return seconds > 0 ? double(seconds) / 86400.0 : 0.0;
}

QDate ParseDMYDate(const QString &Text)
{
    const QStringList parts = Text.split(u'.');
    if (parts.size() != 3)
        return QDate();
    bool okD, okM, okY;
    const int d = parts[0].trimmed().toInt(&okD);
    const int m = parts[1].trimmed().toInt(&okM);
    const int y = parts[2].trimmed().toInt(&okY);
    if (!okD || !okM || !okY || y < 1900 || y > 2100 || m < 1 || m > 12 || d < 1 || d > 31)
        return QDate();
    // The ranges above let "31.02.1999" through; the calendar test here rejects it.
    const QDate date(y, m, d);
    return date.isValid() ? date : QDate();
}

double ParsePrice(const QString &Text)
{
    QString t = Text.trimmed();
    const qsizetype comma = t.indexOf(u',');
    // The first comma becomes the decimal point, so "12,50" gives 12.5 whatever the user's locale,
    // because the parsing locale is fixed.
    if (comma >= 0)
        t[comma] = u'.';
    bool ok = false;
    const double value = QLocale(QLocale::English, QLocale::UnitedStates).toDouble(t, &ok);
    return ok ? value : 0.0;
}

TABSReader::TABSReader(const QString &FilePath) : FStream(FilePath)
{
    if (!FStream.open(QIODevice::ReadOnly))
        throw std::runtime_error(u"Cannot open file \"%1\". %2"_s
                                     .arg(QDir::toNativeSeparators(FilePath), FStream.errorString())
                                     .toStdString());
    FFileSize = FStream.size();
}

void TABSReader::Parse()
{
    FAlbums.clear();
    FTracks.clear();
    // Reads from the current position, which is the start of the file as the constructor leaves
    // it.
    if (FStream.read(16) != "ABS0LUTEDATABASE")
        throw std::runtime_error("Not an Absolute Database file");
    // One page buffer for the whole scan; only whole pages inside the file are read.
    QByteArray page(PageSize, Qt::Uninitialized);
    // The file size taken at opening bounds the scan, and a trailing part page is ignored. A
    // failed read ends the scan but keeps the records found so far.
    for (qint64 offset = FirstPage; offset + PageSize <= FFileSize; offset += PageSize) {
        if (!FStream.seek(offset) || FStream.read(page.data(), PageSize) != PageSize)
            break;
        const auto *p = reinterpret_cast<const uchar *>(page.constData());
        if (!page.startsWith("ABSP") || qFromLittleEndian<quint16>(p + 8) != 10)
            continue;
        const quint32 table = qFromLittleEndian<quint32>(p + 22);
        if (table == 1) {
            TABSAlbumRec a;
            a.Title = pageText(page, 66, 62);
            // A page counts as an album only with a title and a dot within bytes 484 to 493, which
            // lie in the purchase date's text. Each page gives at most one record.
            if (a.Title.isEmpty() || !anyByte(page, 484, 493, '.'))
                continue;
            a.PageOffset = offset;
            a.Artist = pageText(page, 167, 62).trimmed();
            a.Duration = pageText(page, 369, 10);
            a.Genre = pageText(page, 383, 40);
            a.PurchaseDate = pageText(page, 484, 12);
            a.PurchasePlace = pageText(page, 495, 40);
            a.Price = pageText(page, 697, 10);
            a.Year = pageText(page, 710, 5);
            a.EAN = pageText(page, 715, 14);
            a.Packaging = pageText(page, 736, 40);
            a.CoverFile = pageText(page, 1161, 20);
            a.TrackCount = qFromLittleEndian<qint32>(p + 62);
            // A count above 500 is treated as unknown. The importer reads 0 as "take all tracks
            // left in the group".
            if (a.TrackCount > 500)
                a.TrackCount = 0;
            FAlbums << a;
        } else if (table == 75) {
            TABSTrackRec t;
            t.Title = pageText(page, 65, 62);
            // The same kind of test for tracks: a colon has to appear where the duration is
            // stored.
            if (t.Title.isEmpty() || !anyByte(page, 469, 477, ':'))
                continue;
            t.Artist = pageText(page, 267, 62);
            t.Duration = pageText(page, 469, 10);
            t.Year = pageText(page, 484, 5);
            t.Genre = pageText(page, 704, 30);
            FTracks << t;
        }
    }
}

TZRVImporterClass TZRVImporter_MusicWizard8::Describe(TZRVImporterClass c)
{
    return DescribeImporter<TZRVImporter_MusicWizard8>(
        c,
        ImporterFixedText(
            u"Import your collection from Music Wizard 8 database (mwizard.abs file)"_s),
        ImporterFixedText(
            u"Select the mwizard.abs file from your Music Wizard 8 database folder"_s),
        u"Music Wizard Database (*.abs)|*.abs|All files (*.*)|*.*"_s);
}

void TZRVImporter_MusicWizard8::Import()
{
    // A file that cannot be opened or has the wrong signature raises out of Import before any
    // release is announced.
    TABSReader reader(InputPath);
    reader.Parse();
    const QList<TABSAlbumRec> &albums = reader.Albums();
    const QList<TABSTrackRec> &tracks = reader.Tracks();

    if (JobType == ijtGetReleasesList) {
        const int count = int(albums.size());
        for (int i = 0; i < count && !Terminated(); ++i) {
            const TABSAlbumRec &a = albums.at(i);
            // The album's position in the list serves as its ID. The import job parses the file
            // again and compares positions, so the IDs hold only while the file gives the same
            // albums in the same order.
            DoOnReleaseFound(i, artistOrVarious(a.Artist), a.Title, a.Year, a.TrackCount);
            if (i % 100 == 0)
                DoOnProgress(ClampProgress(i, count), count, true, QString());
        }
        return DoOnImportDone(count, 0);
    }
    if (JobType != ijtImport)
        return;

    QHash<QString, QList<int>> groups;
    // The lists hold track positions in file order, and that order later decides the track
    // numbers.
    for (int t = 0; t < tracks.size(); ++t)
        groups[pairingKey(tracks.at(t).Artist, tracks.at(t).Year)] << t;
    const int total = IDsArray.isEmpty() ? int(albums.size()) : int(IDsArray.size());
    // Cover names are resolved against the folder of the database file.
    const QString folder = QFileInfo(InputPath).absolutePath() + u'/';

    int handled = 0;
    for (int i = 0; i < albums.size(); ++i) {
        if (Terminated())
            break;
        if (!IDsArray.isEmpty() && !IDsArray.contains(QVariant(i)))
            continue;
        const TABSAlbumRec &a = albums.at(i);
        const QString artist = artistOrVarious(a.Artist);
        TAlbumRelease release;
        release.setItems2(u"Artist"_s, artist);
        release.setItems2(u"ReleaseName"_s, a.Title);
        const int year = intOr0(a.Year);
        if (year > 0)
            release.setItems2(u"ReleaseYear"_s, year);
        const QDate purchased = ParseDMYDate(a.PurchaseDate);
        if (purchased.isValid())
            release.setItems2(u"DatePurchased"_s, purchased);
        release.setItems2(u"Genre"_s, a.Genre);
        release.setItems2(u"PurchaseStore"_s, a.PurchasePlace);
        release.setItems2(u"Packaging"_s, a.Packaging);
        release.setItems2(u"Barcode"_s, a.EAN);
        release.setItems2(u"DataProvider"_s, u"Music Wizard 8"_s);
        release.setItems2(u"Quantity"_s, 1);
        const double price = ParsePrice(a.Price);
        if (price > 0)
            release.setItems2(u"Price"_s, price);
        if (!a.CoverFile.isEmpty()) {
            AddPictureFromFile(release, folder + a.CoverFile, cptFrontLarge);
            DeriveThumbnail(release, cptFrontLarge, cptFrontThumb);
        }
        // Uses the stored artist, not the display name: an album without an artist is shown as
        // various artists, but its tracks carry a blank artist and the key must match theirs.
        const auto group = groups.find(pairingKey(a.Artist, a.Year));
        if (group != groups.end()) {
            QList<int> &list = group.value();
            // The album takes tracks from the front of its group, up to its own count. With 22
            // tracks in the group and a count of 10, it gets the first 10.
            const int n =
                a.TrackCount == 0 ? int(list.size()) : qMin(int(list.size()), int(a.TrackCount));
            int j = 0;
            for (; j < n && !Terminated(); ++j) {
                const TABSTrackRec &t = tracks.at(list.at(j));
                TAlbumTrack track;
                track.TrackNo = j + 1;
                track.TrackName = t.Title;
                track.TrackArtist = t.Artist;
                track.TrackGenre = t.Genre;
                track.DurationFrac = ParseDurationToDays(t.Duration);
                track.DiscNo = 1;
                release.Tracks << track;
            }
            // Tracks already used leave the group, so the next imported album with the same artist
            // and year continues behind them and no track is stored twice.
            list.remove(0, n);
        }
        // A release that could not be stored is counted and reported by the base.
        SyncAddAlbumReleaseToDB(&release, false);
        ++handled;
        DoOnProgress(ClampProgress(handled, total), total, true, artist + u" - "_s + a.Title);
    }
    DoOnImportDone(ReleasesWritten(), TracksWritten());
}
