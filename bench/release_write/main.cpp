// Writes releases of 12 tracks each (no pictures) into a new catalogue through
// AddAlbumReleaseToDB, one transaction per release as the importers do, and
// the same rows through plain prepared INSERTs into a second new catalogue;
// the two alternate over several rounds, first with synchronous OFF on both
// sides (CPU only), then with the shipped setting. Prints releases per second
// (median and spread) and their ratio (above 1: ours is faster).
//
//   release_write [RELEASES [ROUNDS]]   (default 5000 releases, 5 rounds)

#include "../BenchFigures.h"
#include "core/uObjs.h"
#include "database/dmMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

using bench::median;
using bench::spread;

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
    // Enabling reads what the run left stale (the list's totals): timed too.
    dm.EnableControlsAll();
    return timer.nsecsElapsed() / 1e9;
}

struct Figures {
    QList<double> ours, peer; // releases per second
};

// One round: both sides write `count` releases into a catalogue of their
// own, made and opened the same way, with the given synchronous setting.
void round(const QString &folder, int round, int count, const char *synchronous, Figures &out)
{
    const QString script = TDataModuleMain::GetNewDatabaseSQL();
    const QString pragma = QStringLiteral("PRAGMA synchronous=%1").arg(QLatin1String(synchronous));
    const auto open = [&](TDataModuleMain &dm, const QString &name) {
        const QString path =
            folder +
            QStringLiteral("/%1-%2-%3.db").arg(name, QLatin1String(synchronous)).arg(round);
        dm.CreateNewDB(path, script);
        dm.ConnectToDB(path);
        dm.ADConnection->exec(pragma);
    };
    {
        TDataModuleMain dm;
        open(dm, QStringLiteral("module"));
        out.ours << count / writeThroughModule(dm, count);
    }
    {
        TDataModuleMain dm;
        open(dm, QStringLiteral("plain"));
        out.peer << count / writePlain(*dm.ADConnection, count);
    }
}

void report(const char *what, int count, const Figures &f)
{
    std::printf("%s, %d releases of %d tracks a round, %lld rounds alternated:\n", what, count,
                TracksPerRelease, qint64(f.ours.size()));
    std::printf("  AddAlbumReleaseToDB:     median %9.1f releases/s, spread %8.1f\n",
                median(f.ours), spread(f.ours));
    std::printf("  prepared INSERTs (peer): median %9.1f releases/s, spread %8.1f\n",
                median(f.peer), spread(f.peer));
    std::printf("  ratio writer/peer:       %9.3f\n", median(f.ours) / median(f.peer));
}

} // namespace

int main(int argc, char *argv[])
{
    // As the program does at its start: local times without a look at the
    // zone file for every one.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5000;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 5;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    try {
        // CPU only: no file is synchronised on either side.
        Figures cpu;
        for (int r = 0; r < rounds; ++r)
            round(dir.path(), r, count, "OFF", cpu);
        // The shipped setting synchronises every commit: fewer releases.
        const int shippedCount = std::max(1, count / 10);
        Figures shipped;
        for (int r = 0; r < rounds; ++r)
            round(dir.path(), r, shippedCount, "FULL", shipped);
        report("synchronous OFF (CPU only)", count, cpu);
        report("synchronous FULL (as shipped)", shippedCount, shipped);
        std::printf("goal write-cpu ours %.1f peer %.1f ratio %.3f\n", median(cpu.ours),
                    median(cpu.peer), median(cpu.ours) / median(cpu.peer));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "release_write: %s\n", e.what());
        return 1;
    }
    return 0;
}
