// Writes releases of 12 tracks each (no pictures) into a new catalogue through
// AddAlbumReleaseToDB, one transaction per release as the importers do, and
// the same rows through prepared statements of the SQLite library's C interface into a
// second new catalogue, made and opened once by the program so that it has the same
// indexes (the first round checks that both sides wrote the same catalogue);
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
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>

#include <sqlite3.h>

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

// The local time now, as the catalogue keeps it ("2026-01-31 12:34:56.789"),
// through the C library.
QString localTimeStamp()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[32];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + length, sizeof text - length, ".%03ld", now.tv_nsec / 1000000);
    return QString::fromLatin1(text);
}

// The peer: the same rows with prepared statements of the SQLite library itself, one
// transaction per release. Seconds, or -1 when the catalogue cannot be written.
double writePlain(const QString &path, const char *synchronous, int count)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    // The catalogue's own settings, as the program opens it.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
    sqlite3_exec(db, QByteArray("PRAGMA synchronous=").append(synchronous).constData(), nullptr,
                 nullptr, nullptr);
    sqlite3_stmt *release = nullptr, *track = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO Releases2 (Artist, ReleaseName, Genre, Label, ReleaseYear, Barcode, "
        "CatalogNO, MediaType, No, Status, Quantity, Rating, Condition, ConditionMedia, "
        "Channels, Spars, Currency, IsLive, IsRare, OwnerId, LastModified) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        -1, &release, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO Tracks2 (ReleaseId, Artist, TrackNo, TrackTitle, "
                       "TrackLength, DiscNo, Genre, Rating, IsLive, IsInstrumental, IsBlank, "
                       "IsHidden, IsCover, IsRemix, LastModified) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0, 0, 0, 0, 0, 0, ?)",
                       -1, &track, nullptr);
    if (!release || !track) {
        std::fprintf(stderr, "peer: %s\n", sqlite3_errmsg(db));
        sqlite3_finalize(release);
        sqlite3_finalize(track);
        sqlite3_close(db);
        return -1;
    }
    const auto text = [](sqlite3_stmt *stmt, int column, const QString &value) {
        const QByteArray utf8 = value.toUtf8();
        sqlite3_bind_text(stmt, column, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    };
    const auto item = [](const TAlbumRelease &r, const char *name) {
        return r.Items2(QLatin1String(name)).toString();
    };
    QElapsedTimer timer;
    timer.start();
    for (int n = 0; n < count; ++n) {
        const auto r = makeRelease(n);
        // The rows carry the local time they were written, as the program's do
        // (one stamp for the release and its tracks).
        const QString now = localTimeStamp();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        text(release, 1, item(*r, "Artist"));
        text(release, 2, item(*r, "ReleaseName"));
        text(release, 3, item(*r, "Genre"));
        text(release, 4, item(*r, "Label"));
        sqlite3_bind_int(release, 5, r->Items2(QStringLiteral("ReleaseYear")).toInt());
        text(release, 6, item(*r, "Barcode"));
        text(release, 7, item(*r, "CatalogNo"));
        text(release, 8, item(*r, "MediaType"));
        sqlite3_bind_int(release, 9, n + 1);
        text(release, 10, QStringLiteral("In collection"));
        sqlite3_bind_int(release, 11, 1);
        sqlite3_bind_int(release, 12, 5);
        text(release, 13, QStringLiteral("As New"));
        text(release, 14, QStringLiteral("As New"));
        text(release, 15, QStringLiteral("Stereo"));
        text(release, 16, QStringLiteral("DDD"));
        text(release, 17, QStringLiteral("$"));
        sqlite3_bind_int(release, 18, 0);
        sqlite3_bind_int(release, 19, 0);
        sqlite3_bind_int(release, 20, 0);
        text(release, 21, now);
        sqlite3_step(release);
        sqlite3_reset(release);
        const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
        for (const TAlbumTrack &t : std::as_const(r->Tracks)) {
            sqlite3_bind_int64(track, 1, id);
            text(track, 2, item(*r, "Artist"));
            sqlite3_bind_int(track, 3, t.TrackNo);
            text(track, 4, t.TrackName);
            sqlite3_bind_double(track, 5, t.DurationSec / 86400.0);
            sqlite3_bind_int(track, 6, t.DiscNo);
            text(track, 7, item(*r, "Genre"));
            text(track, 8, now);
            sqlite3_step(track);
            sqlite3_reset(track);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    sqlite3_finalize(release);
    sqlite3_finalize(track);
    sqlite3_close(db);
    return seconds;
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

// Every row of a query, each value as SQL text (quote()), or the library's
// error.
QStringList queryRows(sqlite3 *db, const QString &sql)
{
    QStringList rows;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
        return {QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db))};
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList values;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            values << QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)));
        rows << values.join(QLatin1Char('|'));
    }
    sqlite3_finalize(stmt);
    return rows;
}

// What differs between the two catalogues, or empty when they hold the same
// schema, indexes and rows. Only the times the rows were written may differ,
// not their form.
QString catalogueDifference(const QString &oursPath, const QString &peerPath)
{
    sqlite3 *ours = nullptr, *peer = nullptr;
    sqlite3_open_v2(QFile::encodeName(oursPath).constData(), &ours, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open_v2(QFile::encodeName(peerPath).constData(), &peer, SQLITE_OPEN_READONLY, nullptr);
    QStringList queries = {QStringLiteral(
        "SELECT type, name, quote(sql) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
        "ORDER BY type, name")};
    for (const char *table : {"Releases2", "Tracks2", "Musicians2", "OtherPictures2"}) {
        QStringList columns;
        for (const QString &name :
             queryRows(ours, QStringLiteral("SELECT name FROM pragma_table_info('%1') ORDER BY cid")
                                 .arg(QLatin1String(table)))) {
            const bool stamp = name == u"LastModified" || name == u"DateAdded";
            columns << (stamp ? QStringLiteral("typeof(\"%1\"), length(\"%1\")")
                              : QStringLiteral("quote(\"%1\")"))
                           .arg(name);
        }
        queries << QStringLiteral("SELECT %1 FROM %2 ORDER BY ID")
                       .arg(columns.join(QLatin1String(", ")), QLatin1String(table));
    }
    QString difference;
    for (const QString &sql : std::as_const(queries)) {
        const QStringList a = queryRows(ours, sql), b = queryRows(peer, sql);
        if (a == b)
            continue;
        for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i)
            if (a.value(i) != b.value(i)) {
                difference = QStringLiteral("row %1 of \"%2\": ours \"%3\", peer \"%4\"")
                                 .arg(i + 1)
                                 .arg(sql.left(60), a.value(i).left(300), b.value(i).left(300));
                break;
            }
        break;
    }
    sqlite3_close(ours);
    sqlite3_close(peer);
    return difference;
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
    const auto pathOf = [&](const char *name) {
        return folder + QStringLiteral("/%1-%2-%3.db")
                            .arg(QLatin1String(name), QLatin1String(synchronous))
                            .arg(round);
    };
    const auto open = [&](TDataModuleMain &dm, const QString &path) {
        dm.CreateNewDB(path, script);
        dm.ConnectToDB(path);
        dm.ADConnection->exec(pragma);
    };
    const auto ours = [&] {
        TDataModuleMain dm;
        open(dm, pathOf("module"));
        out.ours << count / writeThroughModule(dm, count);
    };
    const auto peer = [&] {
        const QString path = pathOf("plain");
        {
            // Opened once by the program, as ours is: the file then has the
            // indexes the program adds to every catalogue it opens.
            TDataModuleMain dm;
            dm.CreateNewDB(path, script);
            dm.ConnectToDB(path);
        }
        const double seconds = writePlain(path, synchronous, count);
        if (seconds <= 0)
            throw std::runtime_error("the peer could not write its catalogue");
        out.peer << count / seconds;
    };
    // Take turns at going first.
    if (round % 2 == 0) {
        ours();
        peer();
    } else {
        peer();
        ours();
    }
    // A figure is worth something only while both did the same work.
    if (round == 0) {
        const QString difference = catalogueDifference(pathOf("module"), pathOf("plain"));
        if (!difference.isEmpty())
            throw std::runtime_error("the two sides wrote different catalogues: " +
                                     difference.toStdString());
    }
}

void report(const char *what, int count, const Figures &f)
{
    std::printf("%s, %d releases of %d tracks a round, %lld rounds alternated:\n", what, count,
                TracksPerRelease, qint64(f.ours.size()));
    std::printf("  AddAlbumReleaseToDB:     median %9.1f releases/s, spread %8.1f\n",
                median(f.ours), spread(f.ours));
    std::printf("  SQLite prepared (peer):  median %9.1f releases/s, spread %8.1f\n",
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
        std::printf("load: %s\n", qPrintable(bench::machineLoad()));
        std::printf("goal write-cpu ours %.1f peer %.1f ratio %.3f\n", median(cpu.ours),
                    median(cpu.peer), median(cpu.ours) / median(cpu.peer));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "release_write: %s\n", e.what());
        return 1;
    }
    return 0;
}
