// Opening a large catalogue: generates 100,000 releases with thumbnails and
// 1.2 million tracks (unless the file exists), then times ConnectToDB and the
// memory it takes against the same SELECT run straight through the SQLite
// library, the two alternating over several rounds. Figures in milliseconds;
// the goal line's ratio is peer / ours (above 1: ours is faster).
//
// usage: dataset_open [FILE] [--releases N] [--tracks-per-release N] [--rounds N]
//                     [--all-tracks]

#include "../BenchFigures.h"
#include "core/uDefaults.h"
#include "database/dmMain.h"
#include "support/CatalogueFixtures.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <sqlite3.h>

using bench::median;
using bench::peerRead;
using bench::rssKiB;
using bench::spread;

namespace {

// Paints a 120 by 120 image in memory and returns it JPEG-encoded at quality 60, so the releases
// carry a real picture blob without needing an image file on disk.
QByteArray thumbnail()
{
    QImage image(120, 120, QImage::Format_RGB32);
    // The channels stay within a byte: x and y stop at 119, so red and green reach at most 238,
    // and the remainder keeps blue at 254 or less.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 2, y * 2, (x * y) % 255));
    QByteArray bytes;
    // The buffer writes straight into `bytes`, which is declared first and so outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 60);
    return bytes;
}

// Generation runs inside SQLite (recursive row sources), which keeps a
// catalogue of this size to a few seconds.
bool generate(const QString &path, int releases, int tracksPerRelease)
{
    // The thumbnail is bound as one value, so all releases store the same bytes. Tracks count from
    // 0 and find their release by integer division: with 12 per release, x = 11 gives release 1,
    // track 12, and x = 12 gives release 2, track 1. This relies on the releases having the IDs 1
    // to N.
    return catfix::generateLarge(
        path, releases, tracksPerRelease,
        QStringLiteral(
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < :count) "
            "INSERT INTO Releases2 (Artist, ReleaseName, MediaType, Genre, Label, ReleaseYear, "
            "ReleaseDate, \"No\", Status, Rating, Price, Currency, CountryCode, Barcode, "
            "ThumbPicture, Genres, Artists, DateAdded, LastModified) "
            "SELECT 'Artist ' || (x % 5000), 'Release title ' || x, 'CD', 'Rock', "
            "'Label ' || (x % 300), 1960 + x % 60, (1960 + x % 60) || '-01-01', x, "
            "'In collection', x % 11, 9.99, '$', 'DE', printf('%012d', x), :thumb, 'Rock', "
            "'Artist ' || (x % 5000), '2024-01-01 10:00:00', '2024-01-01 10:00:00.000' FROM n"),
        QStringLiteral(
            "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < :count - 1) "
            "INSERT INTO Tracks2 (ReleaseId, TrackNo, DiscNo, TrackTitle, TrackLength, Artist, "
            "Genre) SELECT x / :per + 1, x % :per2 + 1, 1, 'Track title ' || x, 0.0025, "
            "'Artist ' || (x % 5000), 'Rock' FROM n"),
        [](QSqlQuery &q) { q.bindValue(QStringLiteral(":thumb"), thumbnail()); });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int releases = 100000;
    int perRelease = 12;
    int rounds = 5;
    bool allTracks = false;
    QString file;
    // An argument that matches no option is taken as the catalogue's path, the last one winning.
    // Rounds are held to at least 1 because median and spread need a sample.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--releases") && i + 1 < args.size())
            releases = args[++i].toInt();
        else if (args[i] == QLatin1String("--tracks-per-release") && i + 1 < args.size())
            perRelease = args[++i].toInt();
        else if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--all-tracks"))
            allTracks = true;
        else
            file = args[i];
    }
    // Lives until main returns, then removes the generated catalogue with it. A FILE named by the
    // user stays and is reused, in which case --releases and --tracks-per-release have no effect.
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

    // The first open adds what the file may lack (an index) and warms the
    // page cache for both sides alike.
    QString sql;
    int rows = 0;
    {
        // The inner scope destroys this module before the rounds start, so each round opens the
        // catalogue anew.
        TDataModuleMain dm;
        dm.ConnectToDB(file);
        sql = TDataModuleMain::ReleasesListSql();
        rows = dm.qReleasesMain->recordCount();
    }
    qint64 peerRows = 0;
    // An untimed run of the peer: its result is dropped, and the rounds overwrite the row count.
    peerRead(file, sql, &peerRows);

    QList<double> ours, peer, memory;
    for (int round = 0; round < rounds; ++round) {
        peer << peerRead(file, sql, &peerRows);
        // Taken after the peer has closed its connection and before the module is built, so the
        // difference covers the module itself as well as the rows it loads. The timer covers
        // ConnectToDB alone.
        const long before = rssKiB();
        TDataModuleMain dm;
        QElapsedTimer timer;
        timer.start();
        dm.ConnectToDB(file);
        ours << timer.nsecsElapsed() / 1e6;
        memory << (rssKiB() - before) / 1024.0;
        // Read after both figures are taken, so counting adds nothing to them.
        rows = dm.qReleasesMain->recordCount();
    }
    std::printf("releases: %d rows (peer %lld); %d rounds, alternated\n", rows, peerRows, rounds);
    std::printf("ConnectToDB:              median %7.1f ms, spread %6.1f ms, memory +%.0f MB\n",
                median(ours), spread(ours), median(memory));
    std::printf("same SELECT, sqlite3 API: median %7.1f ms, spread %6.1f ms\n", median(peer),
                spread(peer));

    // Connecting comes first and is not timed; the peer then runs the SQL text of the module's own
    // dataset. The ratio printed here is ours / peer, the reverse of the goal line: 600 ms against
    // 300 ms prints 2.00, and lower is better.
    if (allTracks) {
        TDataModuleMain dm;
        dm.ConnectToDB(file);
        qint64 trackRows = 0;
        const double peerTracks = peerRead(file, dm.qTracksAll->sql(), &trackRows);
        // Measured after the peer's read, so only opening the tracks dataset counts.
        const long b = rssKiB();
        QElapsedTimer t;
        t.start();
        dm.qTracksAll->open();
        const double ms = t.nsecsElapsed() / 1e6;
        std::printf("all tracks: %d rows; open %.0f ms, sqlite3 API read %.0f ms (ratio "
                    "%.2f); memory +%.0f MB\n",
                    dm.qTracksAll->recordCount(), ms, peerTracks, ms / peerTracks,
                    (rssKiB() - b) / 1024.0);
    }
    // The modules above are already destroyed here, so this is what the process still holds, not
    // its peak.
    std::printf("total memory %.0f MB\n", rssKiB() / 1024.0);
    std::printf("goal open-100k ours %.1f peer %.1f ratio %.3f\n", median(ours), median(peer),
                median(peer) / median(ours));
    return 0;
}
