#pragma once
// The catalogues the tests and benchmarks build: files of the older versions, built
// statement by statement, for the upgrade tests and the catalogue inspector's tests;
// current catalogues, new (`makeCurrent`), small and fixed for the editors
// (`makeEditorCatalogue`), generated with every kind of row for the collection tools
// (`fillGenerated`) or large, generated inside SQLite, for the benchmarks
// (`generateLarge`); and reading a file back (`query`, `snapshot`, `sha`, `sqlite3`).
// The current catalogues are made by inline functions, so a benchmark uses them from
// this header alone.

#include "database/dmMain.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/dataset/TransactionGuard.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace catfix {

// Runs statements on a fresh SQLite file (rollback journal, as old files were).
bool runSql(const QString &path, const QStringList &statements);
// A version-1000 catalogue: two releases with lookup ids and pictures, four
// tracks (one whose release is gone), a credit, a picture, a friend and a loan.
bool makeVersion1000(const QString &path);
// A version-2000 catalogue (tables with the suffix 2) with two releases; the
// second has the genre text `genre` and no dates.
bool makeVersion2000(const QString &path, const QString &genre = QString());
// A version-2001 catalogue (version 2000 plus the three 2001 columns).
bool makeVersion2001(const QString &path);
// A PNG image of the given size.
QByteArray pngImage(int width, int height);

inline QByteArray blob(QRandomGenerator &rng, int size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (auto &c : b)
        c = char(rng.bounded(256));
    return b;
}

// Runs `fill` on the catalogue at `path` in one transaction, through a connection of
// its own that runs `openStatements` first; `after` runs once the transaction is done.
inline void write(const QString &path, const std::function<void(SqlConnection &)> &fill,
                  const QStringList &openStatements = {},
                  const std::function<void(SqlConnection &)> &after = {})
{
    SqlConnection c(QStringLiteral("catfix-write"));
    c.setDatabaseName(path);
    c.setOpenStatements(openStatements);
    c.open();
    {
        TransactionGuard t(c);
        fill(c);
        t.commit();
    }
    if (after)
        after(c);
    c.close();
}

// A new catalogue of the current version at `path`, as the program makes it (in WAL
// mode), or in a rollback journal, so that every write lands in the file itself.
enum class Journal { Wal, Rollback };
inline void makeCurrent(const QString &path, Journal journal = Journal::Wal)
{
    if (journal == Journal::Wal) {
        TDataModuleMain dm;
        dm.CreateNewDB(path, TDataModuleMain::GetNewDatabaseSQL());
        return;
    }
    QFile::remove(path);
    write(path, [](SqlConnection &c) { c.execScript(TDataModuleMain::GetNewDatabaseSQL()); });
}

// A new catalogue of the current version at `path` for a test to fill through `c` or
// `insert`; the connection closes when the object goes.
struct NewCatalogue {
    explicit NewCatalogue(const QString &path, Journal journal = Journal::Wal)
    {
        makeCurrent(path, journal);
        c.setDatabaseName(path);
        c.open();
    }
    ~NewCatalogue() { c.close(); }
    NewCatalogue(const NewCatalogue &) = delete;
    NewCatalogue &operator=(const NewCatalogue &) = delete;

    // Adds `rows` to `table` in one transaction, each row a value for each of `columns`.
    NewCatalogue &insert(const QString &table, const QStringList &columns,
                         const QList<QVariantList> &rows)
    {
        QStringList quoted, marks;
        for (const QString &column : columns) {
            quoted << QLatin1Char('"') + column + QLatin1Char('"');
            marks << QStringLiteral("?");
        }
        const QString sql =
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(table, quoted.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        TransactionGuard t(c);
        for (const QVariantList &row : rows)
            c.exec(sql, row);
        t.commit();
        return *this;
    }

    SqlConnection c{QStringLiteral("fixture")};
};

// A new catalogue of one release for each of `artists`, titled "Release N", numbered N from 1, all
// on CD.
inline void makeArtistReleases(const QString &path, const QStringList &artists)
{
    QList<QVariantList> rows;
    for (int i = 0; i < artists.size(); ++i)
        rows << QVariantList{artists.at(i), QStringLiteral("Release %1").arg(i + 1), i + 1,
                             QStringLiteral("CD")};
    NewCatalogue(path).insert(QStringLiteral("Releases2"),
                              {QStringLiteral("Artist"), QStringLiteral("ReleaseName"),
                               QStringLiteral("No"), QStringLiteral("MediaType")},
                              rows);
}

// A new catalogue of `count` releases numbered from 1, the i-th (from 0) by "Artist K"
// titled "Release K", where K is i, or i modulo `names` when that is given; all last
// changed at 2001-02-03 04:05:06.
inline void makeNumberedReleases(const QString &path, int count, int names = 0)
{
    QList<QVariantList> rows;
    for (int i = 0; i < count; ++i) {
        const int k = names > 0 ? i % names : i;
        rows << QVariantList{QStringLiteral("Artist %1").arg(k),
                             QStringLiteral("Release %1").arg(k), i + 1,
                             QStringLiteral("2001-02-03 04:05:06")};
    }
    NewCatalogue(path).insert(QStringLiteral("Releases2"),
                              {QStringLiteral("Artist"), QStringLiteral("ReleaseName"),
                               QStringLiteral("No"), QStringLiteral("LastModified")},
                              rows);
}

// Three tracks by "Band" on release `releaseId`: "One" (3:05) and "Two" (no length) on
// disc 1, "Three" (1:01) on disc 2.
inline void addTwoDiscTracks(NewCatalogue &fresh, int releaseId)
{
    fresh.insert(
        QStringLiteral("Tracks2"),
        {QStringLiteral("ReleaseId"), QStringLiteral("Artist"), QStringLiteral("TrackNo"),
         QStringLiteral("TrackTitle"), QStringLiteral("TrackLength"), QStringLiteral("DiscNo")},
        {{releaseId, QStringLiteral("Band"), 1, QStringLiteral("One"), 185.0 / 86400.0, 1},
         {releaseId, QStringLiteral("Band"), 2, QStringLiteral("Two"), 0.0, 1},
         {releaseId, QStringLiteral("Band"), 1, QStringLiteral("Three"), 61.0 / 86400.0, 2}});
}

inline void fillGeneratedRows(SqlConnection &c, QRandomGenerator &rng, int count)
{
    c.exec(QStringLiteral("INSERT INTO Friends2 (Name, Description) VALUES ('Ann', 'next door')"));
    const qint64 friendId = c.scalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
    const QStringList artists = {QStringLiteral("Ashen Vale"),    QStringLiteral("Brio Quartet"),
                                 QStringLiteral("Cinder & Moss"), QStringLiteral("Dune Lanterns"),
                                 QStringLiteral("Échos du Nord"), QString()};
    const QStringList media = {QStringLiteral("CD"), QStringLiteral("Vinyl"),
                               QStringLiteral("Cassette"), QStringLiteral("File")};
    const QStringList countries = {QStringLiteral("DE"), QStringLiteral("GB"), QStringLiteral("US"),
                                   QStringLiteral("JP")};
    for (int i = 0; i < count; ++i) {
        const QString artist = artists.at(i % artists.size());
        c.exec(
            QStringLiteral(
                "INSERT INTO Releases2 (Artist, ReleaseName, MediaType, Genre, Label, "
                "ReleaseYear, Barcode, \"No\", Status, Rating, CountryCode, Price, "
                "Comments, IsLive, LargePicture, ThumbPicture, LargePictureBack, "
                "ThumbPictureBack, LargePictureMedia, DiscCount, Custom3, Orchestra, "
                "DatePurchased, LastModified) VALUES "
                "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            QVariantList{artist.isEmpty() ? QVariant() : QVariant(artist),
                         QStringLiteral("Release %1").arg(i, 5, 10, QLatin1Char('0')),
                         media.at(i % media.size()),
                         QStringLiteral("Genre %1").arg(i % 7),
                         QStringLiteral("Label %1").arg(i % 11),
                         1960 + i % 60,
                         QStringLiteral("40%1").arg(1000000 + i),
                         i + 1,
                         i % 3 ? QStringLiteral("Owned") : QStringLiteral("Wanted"),
                         i % 11,
                         countries.at(i % countries.size()),
                         5.0 + (i % 20) * 0.75,
                         QStringLiteral("Comment on release %1").arg(i),
                         i % 2,
                         blob(rng, 2000 + int(rng.bounded(2000))),
                         blob(rng, 300),
                         blob(rng, 1500),
                         blob(rng, 200),
                         i % 3 ? QVariant(blob(rng, 900)) : QVariant(),
                         1 + i % 2,
                         i % 4 ? QVariant() : QVariant(QStringLiteral("Custom %1").arg(i)),
                         i % 9 ? QVariant() : QVariant(QStringLiteral("Orchestra %1").arg(i % 3)),
                         QStringLiteral("2020-01-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
                         QStringLiteral("2024-05-06 07:08:09.123")});
        const qint64 rid = c.scalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
        const int tracks = 2 + int(rng.bounded(5));
        for (int n = 1; n <= tracks; ++n) {
            c.exec(QStringLiteral("INSERT INTO Tracks2 (ReleaseId, Artist, TrackNo, TrackTitle, "
                                  "TrackLength, DiscNo, Rating, Lyrics, IsRemix) VALUES "
                                  "(?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   QVariantList{rid, artist, n, QStringLiteral("Track %1.%2").arg(i).arg(n),
                                (120.0 + rng.bounded(300)) / 86400.0, 1 + (n > 4), n % 11,
                                n % 2 ? QVariant(QByteArray("la la\nla")) : QVariant(), n % 2});
            const qint64 tid = c.scalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
            if (n % 2)
                c.exec(QStringLiteral("INSERT INTO Musicians2 (Musician, Instrument, TrackId) "
                                      "VALUES (?, ?, ?)"),
                       QVariantList{QStringLiteral("Player %1").arg(n), QStringLiteral("Guitar"),
                                    tid});
        }
        for (int k = 0; k < 2; ++k)
            c.exec(QStringLiteral("INSERT INTO Musicians2 (Musician, Instrument, ReleaseId) "
                                  "VALUES (?, ?, ?)"),
                   QVariantList{QStringLiteral("Credit %1.%2").arg(i).arg(k),
                                k ? QStringLiteral("Producer") : QStringLiteral("Engineer"), rid});
        for (int k = 0; k < i % 3; ++k)
            c.exec(QStringLiteral("INSERT INTO OtherPictures2 (Picture, ReleaseId) VALUES (?, ?)"),
                   QVariantList{blob(rng, 700), rid});
        if (i % 5 == 0)
            c.exec(QStringLiteral("INSERT INTO Loans2 (FriendID, ReleaseId, LoanDate, ReturnDate) "
                                  "VALUES (?, ?, '2025-01-02', ?)"),
                   QVariantList{friendId, rid,
                                i % 10 ? QVariant() : QVariant(QStringLiteral("2025-02-03"))});
    }
}

// Adds `count` releases with 2 to 6 tracks each (every other track with a
// credit), two release credits, up to two other pictures, three picture
// columns, and a loan for every fifth release (every tenth returned).
inline void fillGenerated(const QString &path, int count, quint32 seed = 7)
{
    QRandomGenerator rng(seed);
    write(path, [&](SqlConnection &c) { fillGeneratedRows(c, rng, count); },
          {QStringLiteral("PRAGMA foreign_keys=ON")});
}

inline QByteArray sha(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Runs the sqlite3 command-line shell on `db` with `script`; the output.
// Empty `error` on success.
inline QString sqlite3(const QString &db, const QString &script, QString *error)
{
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (exe.isEmpty()) {
        *error = QStringLiteral("the sqlite3 shell is missing (Debian package sqlite3)");
        return {};
    }
    QProcess p;
    p.start(exe, {QStringLiteral("-batch"), db});
    p.write(script.toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        *error = QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    error->clear();
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline QByteArray png(int w, int h, const QColor &color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Release 1 "Blue Water" by "The Tides": disc 1 tracks 1-3, disc 2 tracks 1-2, two credits,
// live and rare, rating 7 (3.5 stars), a red cover and a green other picture. Releases 2
// and 3 hold one track each.
inline void makeEditorCatalogue(const QString &path)
{
    makeCurrent(path);
    write(path, [](SqlConnection &c) {
        const QByteArray cover = png(300, 300, QColor(200, 40, 40));
        c.exec(QStringLiteral(
                   "INSERT INTO Releases2 (ID, Artist, ReleaseName, \"No\", MediaType, Genre, "
                   "ReleaseYear, Label, IsLive, IsRare, Rating, Comments, LargePicture) "
                   "VALUES (1, 'The Tides', 'Blue Water', 1, 'CD', 'Rock', 1999, 'Harbour', "
                   "1, 1, 7, 'Recorded at sea', ?)"),
               {cover});
        c.exec(QStringLiteral("INSERT INTO Releases2 (ID, Artist, ReleaseName, \"No\", MediaType) "
                              "VALUES (2, 'Quiet Field', 'Morning', 2, 'LP')"));
        c.exec(QStringLiteral("INSERT INTO Releases2 (ID, Artist, ReleaseName, \"No\", MediaType) "
                              "VALUES (3, 'Stone Choir', 'Echoes', 3, 'CD')"));
        const QList<QVariantList> tracks{
            {1, 1, 1, QStringLiteral("Harbour Lights"), 4},
            {2, 1, 1, QStringLiteral("Undertow"), 8},
            {3, 1, 1, QStringLiteral("Salt"), 6},
            {4, 1, 2, QStringLiteral("Driftwood"), 0},
            {5, 1, 2, QStringLiteral("Low Tide"), 10},
            {6, 2, 1, QStringLiteral("Dawn"), 2},
            {7, 3, 1, QStringLiteral("First Echo"), 0},
        };
        int no = 0;
        for (const QVariantList &t : tracks) {
            const int id = t[0].toInt();
            no = (id == 4 || id == 6 || id == 7) ? 1 : no + 1;
            c.exec(QStringLiteral(
                       "INSERT INTO Tracks2 (ID, ReleaseId, DiscNo, TrackNo, TrackTitle, "
                       "Artist, TrackLength, Rating) VALUES (?, ?, ?, ?, ?, 'The Tides', ?, ?)"),
                   {id, t[1], t[2], no, t[3], (180 + id * 7) / 86400.0, t[4]});
        }
        c.exec(QStringLiteral("INSERT INTO Musicians2 (Musician, Instrument, ReleaseId) "
                              "VALUES ('Ann Reed', 'Vocals', 1), ('Ben Cole', 'Bass', 1)"));
        c.exec(QStringLiteral("INSERT INTO OtherPictures2 (ReleaseId, Picture) VALUES (1, ?)"),
               {png(120, 80, QColor(40, 160, 60))});
    });
}

// Rows of a query on the file, read through a connection of its own (values as texts,
// blobs as their size and a hash).
inline QList<QStringList> query(const QString &path, const QString &sql)
{
    QList<QStringList> rows;
    const QString name = QStringLiteral("catfix-read");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql))
                while (q.next()) {
                    QStringList r;
                    for (int i = 0; i < q.record().count(); ++i) {
                        const QVariant v = q.value(i);
                        if (v.typeId() == QMetaType::QByteArray)
                            r << QStringLiteral("blob:%1:%2")
                                     .arg(v.toByteArray().size())
                                     .arg(qHash(v.toByteArray()));
                        else
                            r << v.toString();
                    }
                    rows << r;
                }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// Everything the editors can change, as one comparable list.
inline QList<QStringList> snapshot(const QString &path)
{
    QList<QStringList> all;
    all << query(path, QStringLiteral("SELECT ID, Artist, ReleaseName, \"No\", IsLive, IsRare, "
                                      "Rating, Comments, LargePicture FROM Releases2 ORDER BY ID"));
    all << query(path, QStringLiteral("SELECT ID, ReleaseId, DiscNo, TrackNo, TrackTitle, "
                                      "TrackLength, Rating FROM Tracks2 ORDER BY ID"));
    all << query(path, QStringLiteral("SELECT ID, Musician, Instrument, ReleaseId, TrackId FROM "
                                      "Musicians2 ORDER BY ID"));
    all << query(path,
                 QStringLiteral("SELECT ID, ReleaseId, Picture FROM OtherPictures2 ORDER BY ID"));
    return all;
}

// Creates a new catalogue at `path` and fills it in one transaction: `releasesInsert`
// adds `releases` rows (it binds :count, and whatever `bindReleases` binds besides), then
// `tracksInsert` adds `tracksPerRelease` tracks to each (it binds :count, :per and :per2).
inline bool generateLarge(const QString &path, int releases, int tracksPerRelease,
                          const QString &releasesInsert, const QString &tracksInsert,
                          const std::function<void(QSqlQuery &)> &bindReleases = {})
{
    makeCurrent(path);
    write(
        path,
        [&](SqlConnection &c) {
            QSqlQuery q = c.prepare(releasesInsert);
            q.bindValue(QStringLiteral(":count"), releases);
            if (bindReleases)
                bindReleases(q);
            c.execPrepared(q);
            q.finish();
            QSqlQuery t = c.prepare(tracksInsert);
            t.bindValue(QStringLiteral(":count"), qint64(releases) * tracksPerRelease);
            t.bindValue(QStringLiteral(":per"), tracksPerRelease);
            t.bindValue(QStringLiteral(":per2"), tracksPerRelease);
            c.execPrepared(t);
            t.finish();
        },
        {QStringLiteral("PRAGMA synchronous=OFF")},
        [](SqlConnection &c) { c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); });
    return true;
}

} // namespace catfix
