/*
 * Imports a Hitbase 2012 catalogue from the albums that THitbaseReader infers from the file. The
 * reader parses the whole catalogue up front, and Import then either lists the albums or turns
 * each one into a TAlbumRelease. An album's id is its position in the reader's list, so the
 * listing and the later import depend on Parse giving the same order for the same file. All
 * releases of an import are stored within one transaction.
 */
#include "import/databases/uImport_Hitbase.h"

#include "core/uDebug.h"
#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "import/databases/uHitbaseReader.h"
#include "import/databases/uImport_MCM.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// A blank artist is replaced by the translated "various artists" text for display and for the
// release; tracks keep the artist as the reader found it.
QString ArtistOrVarious(const QString &Artist)
{
    return Artist.trimmed().isEmpty() ? GetLangString(u"cSVariousArtists"_s) : Artist;
}

} // namespace

TZRVImporterClass TZRVImporter_Hitbase2012::Describe(TZRVImporterClass c)
{
    return DescribeImporter<TZRVImporter_Hitbase2012>(
        c,
        ImporterFixedText(
            u"Import your collection from a Hitbase 2012 catalog database (*.hdbx)"_s),
        ImporterFixedText(u"Select the Hitbase 2012 catalog file (for example cd-katalog.hdbx)"_s),
        u"Hitbase Database (*.hdbx)|*.hdbx|All files (*.*)|*.*"_s);
}

void TZRVImporter_Hitbase2012::Import()
{
    // Must stay alive for the whole method, because albums below refers to the reader's own list.
    THitbaseReader reader(InputPath);
    reader.Parse();
    const QList<THitbaseAlbum *> &albums = reader.Albums();
    const int count = int(albums.size());

    if (JobType == ijtGetReleasesList) {
        for (int i = 0; i < count && !Terminated(); ++i) {
            const THitbaseAlbum &a = *albums.at(i);
            // The index is handed out as the id and is matched again by the selection test of the
            // import.
            DoOnReleaseFound(i, ArtistOrVarious(a.Artist), a.Title,
                             a.Year > 0 ? QString::number(a.Year) : QString(),
                             int(a.Tracks.size()));
            if (i % 100 == 0)
                DoOnProgress(ClampProgress(i, count), count, true, QString());
        }
        return DoOnImportDone(count, 0);
    }
    if (JobType != ijtImport)
        return;

    const int total = IDsArray.isEmpty() ? count : int(IDsArray.size());
    int imported = 0;
    // One transaction for the whole catalogue: its releases count once it commits.
    QString why;
    if (!SyncStartTransaction(&why))
        throw std::runtime_error(why.toStdString());
    for (int i = 0; i < count; ++i) {
        // A stop leaves the loop but still reaches the commit, so releases already added are kept.
        if (Terminated())
            break;
        if (!IDsArray.isEmpty() && !IDsArray.contains(QVariant(i)))
            continue;
        const THitbaseAlbum &a = *albums.at(i);
        const QString artist = ArtistOrVarious(a.Artist);
        TAlbumRelease release;
        release.setItems2(u"Artist"_s, artist);
        release.setItems2(u"ReleaseName"_s, a.Title);
        if (a.Year > 0)
            release.setItems2(u"ReleaseYear"_s, a.Year);
        if (!a.MediaType.isEmpty())
            release.setItems2(u"MediaType"_s, a.MediaType);
        release.setItems2(u"DataProvider"_s, u"Hitbase 2012"_s);
        release.setItems2(u"Quantity"_s, 1);
        if (!a.CoverFile.isEmpty()) {
            AddPictureFromFile(release, a.CoverFile, cptFrontLarge);
            DeriveThumbnail(release, cptFrontLarge, cptFrontThumb);
        }
        for (int j = 0; j < a.Tracks.size() && !Terminated(); ++j) {
            const THitbaseTrack &t = a.Tracks.at(j);
            TAlbumTrack track;
            track.DiscNo = 1;
            // A missing or zero number falls back to the place in the list: the third track
            // becomes number 3.
            track.TrackNo = t.TrackNo >= 1 ? t.TrackNo : j + 1;
            track.TrackName = t.Title;
            track.Filepath = t.SoundFile;
            track.TrackArtist = a.Artist;
            // An unknown duration leaves the track's default in place.
            if (t.DurationSec > 0)
                track.DurationSec = t.DurationSec;
            release.Tracks << track;
        }
        SyncAddAlbumReleaseToDB(&release, false);
        ++imported;
        DoOnProgress(ClampProgress(imported, total), total, true, artist + u" - "_s + a.Title);
    }
    // An error above leaves the transaction to the base, which rolls it back and reports
    // its releases as not stored.
    SyncCommitTransaction();
    DoOnImportDone(ReleasesWritten(), TracksWritten());
}
