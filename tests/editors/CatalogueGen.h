/*
 * Creates catalogue files and fills them with rows computed from the loop index and a seeded
 * random generator, so that the same count and seed write the same values. makeCatalogue() has to
 * run first, since fill() inserts into the tables it creates; each opens its own connection, works
 * in one transaction, commits and closes. After that the file is free for sha(), which
 * fingerprints it, and sqlite3(), which runs a script on it from outside the program's own
 * database code.
 */
#pragma once
// Generated catalogues for the collection-tool tests: a current catalogue
// file filled with releases, tracks, credits, pictures, friends and loans.

#include "database/dmMain.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/dataset/TransactionGuard.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>

namespace gen {

// Takes one draw from rng per byte, so a changed size shifts every random value after it. The
// bytes are noise and not a decodable image.
inline QByteArray blob(QRandomGenerator &rng, int size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (auto &c : b)
        c = char(rng.bounded(256));
    return b;
}

// A new catalogue of the current version at `path`.
inline void makeCatalogue(const QString &path)
{
    // SQLite would open an existing file as it is, and the creation script would then meet the old
    // tables.
    QFile::remove(path);
    SqlConnection c(QStringLiteral("gen"));
    c.setDatabaseName(path);
    c.open();
    // Declared after c, so it is destroyed first, while the connection still exists.
    TransactionGuard t(c);
    c.execScript(TDataModuleMain::GetNewDatabaseSQL());
    t.commit();
    c.close();
}

// Adds `count` releases with 2 to 6 tracks each (every other track with a
// credit), two release credits, up to two other pictures, three picture
// columns, and a loan for every fifth release (every tenth returned).
inline void fill(const QString &path, int count, quint32 seed = 7)
{
    QRandomGenerator rng(seed);
    SqlConnection c(QStringLiteral("genfill"));
    c.setDatabaseName(path);
    // SQLite keeps this setting per connection and ignores a change inside a transaction, so it
    // has to be in force before the guard begins one.
    c.setOpenStatements({QStringLiteral("PRAGMA foreign_keys=ON")});
    c.open();
    TransactionGuard t(c);
    c.exec(QStringLiteral("INSERT INTO Friends2 (Name, Description) VALUES ('Ann', 'next door')"));
    const qint64 friendId = c.scalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
    // The null string at the end gives every sixth release, from i = 5 on, a NULL artist.
    const QStringList artists = {QStringLiteral("Ashen Vale"),    QStringLiteral("Brio Quartet"),
                                 QStringLiteral("Cinder & Moss"), QStringLiteral("Dune Lanterns"),
                                 QStringLiteral("Échos du Nord"), QString()};
    const QStringList media = {QStringLiteral("CD"), QStringLiteral("Vinyl"),
                               QStringLiteral("Cassette"), QStringLiteral("File")};
    const QStringList countries = {QStringLiteral("DE"), QStringLiteral("GB"), QStringLiteral("US"),
                                   QStringLiteral("JP")};
    for (int i = 0; i < count; ++i) {
        const QString artist = artists.at(i % artists.size());
        // The braced list is evaluated from left to right, which fixes the order of the random
        // draws; moving a blob changes the data. For i = 7 the row is Brio Quartet, Release 00007,
        // File, Genre 0, Label 7, 1967, barcode 401000007, number 8, Owned, rating 7, JP and price
        // 5 + 7 * 0.75 = 10.25, with NULL for Custom3 and Orchestra.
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
        // Must be read before the next insert, because each track, credit or picture moves
        // last_insert_rowid() on.
        const qint64 rid = c.scalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
        const int tracks = 2 + int(rng.bounded(5));
        for (int n = 1; n <= tracks; ++n) {
            // TrackLength is a fraction of a day: 120 to 419 seconds divided by 86400, so 180
            // seconds become about 0.00208. Tracks 5 and 6 go to disc 2, and odd tracks have
            // lyrics.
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
        // Release index 3 gets no other picture, index 4 one and index 5 two.
        for (int k = 0; k < i % 3; ++k)
            c.exec(QStringLiteral("INSERT INTO OtherPictures2 (Picture, ReleaseId) VALUES (?, ?)"),
                   QVariantList{blob(rng, 700), rid});
        // Indexes 0 and 10 give returned loans, 5 and 15 loans with a NULL return date.
        if (i % 5 == 0)
            c.exec(QStringLiteral("INSERT INTO Loans2 (FriendID, ReleaseId, LoanDate, ReturnDate) "
                                  "VALUES (?, ?, '2025-01-02', ?)"),
                   QVariantList{friendId, rid,
                                i % 10 ? QVariant() : QVariant(QStringLiteral("2025-02-03"))});
    }
    t.commit();
    c.close();
}

inline QByteArray sha(const QString &path)
{
    QFile f(path);
    // An empty result means that the file could not be opened; otherwise it is 32 raw bytes, not
    // hex text.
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
    // Ends the shell's input. Without it the shell would wait for more until the two minutes below
    // run out.
    p.closeWriteChannel();
    // The wait also fails when the shell cannot start or takes too long; the exit code counts only
    // after a normal wait.
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        *error = QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    // Cleared so that a string reused from an earlier failed call does not look like a new error.
    // The pointer is written on every path and must not be null.
    error->clear();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace gen
