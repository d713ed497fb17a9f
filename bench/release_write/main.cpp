// Writes releases of 12 tracks each (no pictures) into a new catalogue through
// AddAlbumReleaseToDB, one transaction per release as the importers do, and
// the same rows through plain prepared INSERTs into a second new catalogue.
// Prints releases per second of both and their ratio.
//
//   release_write [RELEASES]   (default 10000)

#include "core/uObjs.h"
#include "database/dmMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

constexpr int TracksPerRelease = 12;

std::unique_ptr<TAlbumRelease> makeRelease(int n)
{
    auto release = std::make_unique<TAlbumRelease>();
    release->setItems2(QStringLiteral("Artist"), QStringLiteral("Artist %1").arg(n % 997));
    release->setItems2(QStringLiteral("ReleaseName"), QStringLiteral("Release %1").arg(n));
    release->setItems2(QStringLiteral("Genre"), QStringLiteral("Rock"));
    release->setItems2(QStringLiteral("Label"), QStringLiteral("Label %1").arg(n % 101));
    release->setItems2(QStringLiteral("ReleaseYear"), 1960 + n % 60);
    release->setItems2(QStringLiteral("Barcode"), QStringLiteral("%1").arg(1000000000000LL + n));
    release->setItems2(QStringLiteral("CatalogNo"), QStringLiteral("CAT-%1").arg(n));
    release->setItems2(QStringLiteral("MediaType"), QStringLiteral("CD"));
    for (int t = 1; t <= TracksPerRelease; ++t) {
        TAlbumTrack track;
        track.TrackNo = t;
        track.DiscNo = 1;
        track.TrackName = QStringLiteral("Track %1 of %2").arg(t).arg(n);
        track.DurationSec = 180 + t;
        release->Tracks.append(track);
    }
    return release;
}

// The peer: the same rows with prepared statements, one transaction per release.
double writePlain(SqlConnection &db, int count)
{
    QSqlQuery release = db.prepare(QStringLiteral(
        "INSERT INTO Releases2 (Artist, ReleaseName, Genre, Label, ReleaseYear, Barcode, "
        "CatalogNO, MediaType, No, Status, Quantity, Rating, Condition, ConditionMedia, "
        "Channels, Spars, Currency, IsLive, IsRare, OwnerId, LastModified) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    QSqlQuery track = db.prepare(QStringLiteral(
        "INSERT INTO Tracks2 (ReleaseId, Artist, TrackNo, TrackTitle, TrackLength, DiscNo, "
        "Genre, Rating, IsLive, IsInstrumental, IsBlank, IsHidden, IsCover, IsRemix, "
        "LastModified) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0, 0, 0, 0, 0, 0, ?)"));
    QElapsedTimer timer;
    timer.start();
    for (int n = 0; n < count; ++n) {
        const auto r = makeRelease(n);
        const QString now = QStringLiteral("2026-01-01 00:00:00.000");
        db.startTransaction();
        const QVariantList values = {r->Items2(QStringLiteral("Artist")),
                                     r->Items2(QStringLiteral("ReleaseName")),
                                     r->Items2(QStringLiteral("Genre")),
                                     r->Items2(QStringLiteral("Label")),
                                     r->Items2(QStringLiteral("ReleaseYear")),
                                     r->Items2(QStringLiteral("Barcode")),
                                     r->Items2(QStringLiteral("CatalogNo")),
                                     r->Items2(QStringLiteral("MediaType")),
                                     n + 1,
                                     QStringLiteral("In collection"),
                                     1,
                                     5,
                                     QStringLiteral("As New"),
                                     QStringLiteral("As New"),
                                     QStringLiteral("Stereo"),
                                     QStringLiteral("DDD"),
                                     QStringLiteral("$"),
                                     0,
                                     0,
                                     0,
                                     now};
        for (int i = 0; i < values.size(); ++i)
            release.bindValue(i, values[i]);
        db.execPrepared(release);
        const QVariant id = release.lastInsertId();
        for (const TAlbumTrack &t : std::as_const(r->Tracks)) {
            const QVariantList tv = {id,
                                     r->Items2(QStringLiteral("Artist")),
                                     t.TrackNo,
                                     t.TrackName,
                                     t.DurationSec / 86400.0,
                                     t.DiscNo,
                                     r->Items2(QStringLiteral("Genre")),
                                     now};
            for (int i = 0; i < tv.size(); ++i)
                track.bindValue(i, tv[i]);
            db.execPrepared(track);
        }
        db.commit();
    }
    return timer.nsecsElapsed() / 1e9;
}

double writeThroughModule(TDataModuleMain &dm, int count)
{
    dm.DisableControlsAll();
    QElapsedTimer timer;
    timer.start();
    for (int n = 0; n < count; ++n) {
        const auto release = makeRelease(n);
        dm.AddAlbumReleaseToDB(release.get(), true);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    dm.EnableControlsAll();
    return seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10000;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    try {
        const QString script = TDataModuleMain::GetNewDatabaseSQL();

        TDataModuleMain dm;
        const QString modulePath = dir.filePath(QStringLiteral("module.db"));
        dm.CreateNewDB(modulePath, script);
        dm.ConnectToDB(modulePath);
        const double moduleSeconds = writeThroughModule(dm, count);

        // The peer writes into a catalogue made the same way, opened with the
        // same connection settings.
        const QString plainPath = dir.filePath(QStringLiteral("plain.db"));
        dm.CreateNewDB(plainPath, script);
        dm.ConnectToDB(plainPath);
        const double plainSeconds = writePlain(*dm.ADConnection, count);

        const double moduleRate = count / moduleSeconds;
        const double plainRate = count / plainSeconds;
        std::printf("releases: %d, tracks each: %d, no pictures\n", count, TracksPerRelease);
        std::printf("AddAlbumReleaseToDB:     %10.1f releases/s (%.2f s)\n", moduleRate,
                    moduleSeconds);
        std::printf("prepared INSERTs (peer): %10.1f releases/s (%.2f s)\n", plainRate,
                    plainSeconds);
        std::printf("ratio writer/peer:       %10.3f\n", moduleRate / plainRate);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "release_write: %s\n", e.what());
        return 1;
    }
    return 0;
}
