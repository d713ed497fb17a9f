// Opening a large catalogue: generates 100,000 releases with thumbnails and
// 1.2 million tracks (unless the file exists), then times ConnectToDB and the
// memory it takes against a plain forward-only QSqlQuery that reads the same
// rows in the same run.
//
// usage: dataset_open [FILE] [--releases N] [--tracks-per-release N] [--all-tracks]

#include "core/uDefaults.h"
#include "database/dmMain.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <cstdio>

namespace {

long rssKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

QByteArray thumbnail()
{
    QImage image(120, 120, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 2, y * 2, (x * y) % 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 60);
    return bytes;
}

// Generation runs inside SQLite (recursive row sources), which keeps a
// catalogue of this size to a few seconds.
bool generate(const QString &path, int releases, int tracksPerRelease)
{
    TDataModuleMain dm;
    dm.CreateNewDB(path, TDataModuleMain::GetNewDatabaseSQL());
    SqlConnection c(QStringLiteral("generator"));
    c.setDatabaseName(path);
    c.setOpenStatements({QStringLiteral("PRAGMA synchronous=OFF")});
    c.open();
    c.startTransaction();
    QSqlQuery q = c.prepare(QStringLiteral(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < :count) "
        "INSERT INTO Releases2 (Artist, ReleaseName, MediaType, Genre, Label, ReleaseYear, "
        "ReleaseDate, \"No\", Status, Rating, Price, Currency, CountryCode, Barcode, ThumbPicture, "
        "Genres, Artists, DateAdded, LastModified) "
        "SELECT 'Artist ' || (x % 5000), 'Release title ' || x, 'CD', 'Rock', 'Label ' || (x % "
        "300), "
        "1960 + x % 60, (1960 + x % 60) || '-01-01', x, 'In collection', x % 11, 9.99, '$', 'DE', "
        "printf('%012d', x), :thumb, 'Rock', 'Artist ' || (x % 5000), '2024-01-01 10:00:00', "
        "'2024-01-01 10:00:00.000' FROM n"));
    q.bindValue(QStringLiteral(":count"), releases);
    q.bindValue(QStringLiteral(":thumb"), thumbnail());
    c.execPrepared(q);
    q.finish();
    QSqlQuery t = c.prepare(QStringLiteral(
        "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < :count - 1) "
        "INSERT INTO Tracks2 (ReleaseId, TrackNo, DiscNo, TrackTitle, TrackLength, Artist, Genre) "
        "SELECT x / :per + 1, x % :per2 + 1, 1, 'Track title ' || x, 0.0025, 'Artist ' || (x % "
        "5000), "
        "'Rock' FROM n"));
    t.bindValue(QStringLiteral(":count"), qint64(releases) * tracksPerRelease);
    t.bindValue(QStringLiteral(":per"), tracksPerRelease);
    t.bindValue(QStringLiteral(":per2"), tracksPerRelease);
    c.execPrepared(t);
    t.finish();
    c.commit();
    c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    c.close();
    return true;
}

// The peer: the same statement read row by row, every value touched.
double plainRead(const QString &path, const QString &sql, qint64 *rows)
{
    double ms = 0;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peer"));
        db.setDatabaseName(path);
        db.open();
        QElapsedTimer timer;
        timer.start();
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.exec(sql);
        const int n = q.record().count();
        qint64 count = 0;
        qint64 sink = 0;
        while (q.next()) {
            for (int i = 0; i < n; ++i)
                sink += q.value(i).isNull() ? 0 : 1;
            ++count;
        }
        q.finish();
        ms = timer.nsecsElapsed() / 1e6;
        *rows = count + (sink < 0 ? 1 : 0);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peer"));
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int releases = 100000;
    int perRelease = 12;
    bool allTracks = false;
    QString file;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--releases") && i + 1 < args.size())
            releases = args[++i].toInt();
        else if (args[i] == QLatin1String("--tracks-per-release") && i + 1 < args.size())
            perRelease = args[++i].toInt();
        else if (args[i] == QLatin1String("--all-tracks"))
            allTracks = true;
        else
            file = args[i];
    }
    QTemporaryDir dir;
    if (file.isEmpty())
        file = dir.filePath(QStringLiteral("bench.db"));
    if (!QFile::exists(file)) {
        QElapsedTimer g;
        g.start();
        generate(file, releases, perRelease);
        std::printf("generated %d releases, %lld tracks in %.1f s (%.0f MB)\n", releases,
                    qint64(releases) * perRelease, g.elapsed() / 1000.0,
                    QFile(file).size() / 1048576.0);
    }

    TDataModuleMain dm;
    qint64 peerRows = 0;
    // Warm the page cache for both sides alike.
    plainRead(file, dm.qReleasesMain->sql(), &peerRows);
    const double peerMs = plainRead(file, dm.qReleasesMain->sql(), &peerRows);

    const long before = rssKiB();
    QElapsedTimer timer;
    timer.start();
    dm.ConnectToDB(file);
    const double openMs = timer.nsecsElapsed() / 1e6;
    const long after = rssKiB();
    std::printf("releases: %d rows; ConnectToDB %.0f ms, plain QSqlQuery read %.0f ms "
                "(ratio %.2f); memory +%.0f MB\n",
                dm.qReleasesMain->recordCount(), openMs, peerMs, openMs / peerMs,
                (after - before) / 1024.0);

    if (allTracks) {
        qint64 trackRows = 0;
        const double peerTracks = plainRead(file, dm.qTracksAll->sql(), &trackRows);
        const long b = rssKiB();
        QElapsedTimer t;
        t.start();
        dm.qTracksAll->open();
        const double ms = t.nsecsElapsed() / 1e6;
        std::printf("all tracks: %d rows; open %.0f ms, plain QSqlQuery read %.0f ms (ratio "
                    "%.2f); memory +%.0f MB\n",
                    dm.qTracksAll->recordCount(), ms, peerTracks, ms / peerTracks,
                    (rssKiB() - b) / 1024.0);
    }
    std::printf("total memory %.0f MB\n", rssKiB() / 1024.0);
    return 0;
}
