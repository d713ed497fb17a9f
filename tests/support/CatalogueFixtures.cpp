/*
 * Builds SQLite catalogue files with the schemas of versions 1000, 2000 and 2001, each from an
 * ordered list of SQL statements that runSql executes. Version 1000 keeps genres, media types and
 * the like in lookup tables that releases refer to by id, while version 2000 stores them as text
 * in the release row. Version 2001 is made by building a 2000 file and altering it. The 1000 and
 * 2000 builders delete the target file first, and a false result can leave a partly built one
 * behind.
 */
#include "support/CatalogueFixtures.h"
#include "support/ImageFixtures.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtDebug>

namespace catfix {

// Each list entry must be a single statement, because Qt's SQLite driver refuses several in one
// exec; a trigger body with its inner semicolons still counts as one. SQLite creates the file if
// it is missing, and an existing file is kept and changed, which makeVersion2001 relies on for its
// second pass.
bool runSql(const QString &path, const QStringList &statements)
{
    // The connection name is unique per call, since addDatabase with a name already in use would
    // replace that other connection.
    const QString name = QStringLiteral("fixture-") + QUuid::createUuid().toString();
    bool ok = true;
    {
        // The inner block makes sure that the query and the database handle are destroyed before
        // removeDatabase below, which would otherwise warn that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            return false;
        QSqlQuery q(db);
        for (const QString &s : statements) {
            // Later statements build on earlier ones, so the first failure ends the run. No
            // transaction is opened, so whatever ran before the failure stays in the file.
            if (!q.exec(s)) {
                qWarning() << "fixture statement failed:" << s << q.lastError().text();
                ok = false;
                break;
            }
        }
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

namespace {

// Shared by the version 2000 tables except `version`. AUTOINCREMENT keeps SQLite from giving the
// id of a deleted row to a new one.
const char *const kKey = "ID integer PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE";

QString releases2000Columns()
{
    // "No" is quoted because NO is an SQL keyword. The Custom columns have no declared type, so
    // SQLite keeps their values as given, without converting them. LastModified and DateAdded
    // default to the current UTC time, so two builds of the same fixture can differ in these
    // columns; leave them out of exact comparisons.
    return QStringLiteral(
               "%1, Artist nvarchar(200), ReleaseName nvarchar(500) NOT NULL, MediaType "
               "nvarchar(500), "
               "Genre nvarchar(500), Label nvarchar(200), Location nvarchar(500), ReleaseDate "
               "date, "
               "ReleaseYear integer, Barcode nvarchar(50), BuyNowLink nvarchar(3000), \"No\" "
               "integer, "
               "Status nvarchar(500), Quantity integer, ASIN nvarchar(20), Rating integer, "
               "Condition nvarchar(500), CountryCode varchar(2), DataProvider nvarchar(50), "
               "Comments text, Composer nvarchar(200), Composition nvarchar(200), Conductor "
               "nvarchar(200), Orchestra nvarchar(200), Chorus nvarchar(200), Channels "
               "nvarchar(500), "
               "IsLive bool, IsRare bool, OwnerId integer, Spars varchar(3), Price real, Currency "
               "varchar(3), DatePurchased date, PurchaseStore nvarchar(200), Link varchar(3000), "
               "LargePicture blob, ThumbPicture blob, CatalogNO nvarchar(500), Sides integer, "
               "IsReissue bool, IsCompilation bool, IsPromo bool, Packaging nvarchar(500), "
               "LastModified DATETIME DEFAULT (CURRENT_TIMESTAMP), DateAdded DATETIME DEFAULT "
               "(CURRENT_TIMESTAMP), DiscogsID INTEGER, MusicBrainzID VARCHAR(100), ConditionMedia "
               "nvarchar(500), PriceValue real, SellingPrice real, PurchasedFrom INTEGER, "
               "BorrowedFrom "
               "INTEGER, LargePictureBack blob, ThumbPictureBack blob, LargePictureMedia blob, "
               "ThumbPictureMedia blob, DiscCount integer, FolderPath nvarchar(5000), Custom1, "
               "Custom2, "
               "Custom3, Custom4, Custom5, Custom6, Custom7, Custom8, Custom9, Custom10")
        .arg(QLatin1String(kKey));
}

QStringList tables2000()
{
    // The index and the trigger come after the tables they name, as SQLite rejects them otherwise.
    // The foreign keys and their cascades act only on a connection that has foreign_keys switched
    // on, which runSql does not request.
    return {
        QStringLiteral("CREATE TABLE Releases2 (%1)").arg(releases2000Columns()),
        QStringLiteral(
            "CREATE TABLE Tracks2 (%1, ReleaseId integer NOT NULL, Artist nvarchar(300), TrackNo "
            "integer, TrackTitle nvarchar(2000), TrackLength real, DiscNo integer, Side "
            "nvarchar(100), Genre nvarchar(500), Rating integer, Composer nvarchar(300), "
            "Composition nvarchar(300), Conductor nvarchar(300), Orchestra nvarchar(300), Chorus "
            "nvarchar(300), IsLive bool, IsInstrumental bool, BPM integer, Lyrics blob, Comments "
            "blob, LastModified DATETIME DEFAULT (CURRENT_TIMESTAMP), DateAdded DATETIME DEFAULT "
            "(CURRENT_TIMESTAMP), IsBlank bool, IsHidden bool, Bitrate integer, FilePath "
            "nvarchar(5000), FileType nvarchar(500), Custom1, Custom2, Custom3, Custom4, "
            "Custom5, Custom6, Custom7, Custom8, Custom9, Custom10, FOREIGN KEY (ReleaseId) "
            "REFERENCES Releases2 (ID) ON DELETE CASCADE ON UPDATE NO ACTION)")
            .arg(QLatin1String(kKey)),
        QStringLiteral("CREATE INDEX tracks2_index ON Tracks2 (ReleaseId)"),
        QStringLiteral("CREATE TABLE Friends2 (%1, Name nvarchar(100), Description "
                       "nvarchar(2000), Picture blob)")
            .arg(QLatin1String(kKey)),
        QStringLiteral("CREATE TABLE Loans2 (%1, FriendID integer, ReleaseId integer, LoanDate "
                       "date, DueDate date, ReturnDate date, Description nvarchar(2000), "
                       "FOREIGN KEY (FriendID) REFERENCES Friends2 (ID) ON DELETE CASCADE, "
                       "FOREIGN KEY (ReleaseId) REFERENCES Releases2 (ID) ON DELETE CASCADE)")
            .arg(QLatin1String(kKey)),
        QStringLiteral("CREATE TABLE Musicians2 (%1, Musician nvarchar(300), Instrument "
                       "nvarchar(500), ReleaseId integer, TrackId integer, FOREIGN KEY "
                       "(ReleaseId) REFERENCES Releases2 (ID) ON DELETE CASCADE, FOREIGN KEY "
                       "(TrackId) REFERENCES Tracks2 (ID) ON DELETE CASCADE)")
            .arg(QLatin1String(kKey)),
        QStringLiteral("CREATE TABLE OtherPictures2 (%1, Picture blob, ReleaseId integer, "
                       "FOREIGN KEY (ReleaseId) REFERENCES Releases2 (ID) ON DELETE CASCADE)")
            .arg(QLatin1String(kKey)),
        QStringLiteral("CREATE TABLE version (version varchar(10))"),
        // The triggers of older versions, which every connect drops.
        QStringLiteral("CREATE TRIGGER Releases2UpdateTrigger AFTER UPDATE ON Releases2 BEGIN "
                       "UPDATE Releases2 SET LastModified = CURRENT_TIMESTAMP WHERE ID = NEW.ID; "
                       "END"),
    };
}

} // namespace

bool makeVersion1000(const QString &path)
{
    // Without this the CREATE TABLE statements would fail on a file left by an earlier run. A
    // missing file is no error, so the result is ignored.
    QFile::remove(path);
    // Release 1 resolves each of its lookup ids to row 1. Release 2 has media type 99, which has
    // no row in MediaTypes, and leaves its location, status, condition and channels NULL. Track
    // genres differ from their release's on purpose of coverage: track 1 is Jazz on a Rock
    // release, track 2 has none, and track 3 is Rock on a Jazz release. Only release 1 has
    // pictures, and only release 2 is on loan, with no return date. The lookup rows are inserted
    // by position, so a new column in those tables needs a value here too.
    return runSql(
        path,
        {
            QStringLiteral("CREATE TABLE MediaTypes (ID integer PRIMARY KEY, MediaTypeName text)"),
            QStringLiteral("CREATE TABLE Genres (ID integer PRIMARY KEY, Genre text)"),
            QStringLiteral("CREATE TABLE Locations (ID integer PRIMARY KEY, Location text)"),
            QStringLiteral("CREATE TABLE Statuses (ID integer PRIMARY KEY, Status text)"),
            QStringLiteral("CREATE TABLE Conditions (ID integer PRIMARY KEY, Condition text)"),
            QStringLiteral("CREATE TABLE Channels (ID integer PRIMARY KEY, Chanells text)"),
            QStringLiteral("CREATE TABLE Instruments (ID integer PRIMARY KEY, Instrument text)"),
            QStringLiteral("CREATE TABLE Links (ID integer PRIMARY KEY, Link text)"),
            QStringLiteral("CREATE TABLE LargePictures (ID integer PRIMARY KEY, ReleaseID integer, "
                           "Picture blob)"),
            QStringLiteral("CREATE TABLE ThumbPictures (ID integer PRIMARY KEY, ReleaseID integer, "
                           "Picture blob)"),
            QStringLiteral(
                "CREATE TABLE Releases (ID integer PRIMARY KEY, Artist text, ReleaseName text, "
                "Label text, ReleaseDate date, ReleaseYear integer, Barcode text, BuyNowLink text, "
                "\"No\" integer, Quantity integer, ASIN text, Rating integer, CountryCode text, "
                "DataProvider text, Comments text, Composer text, Composition text, Conductor "
                "text, "
                "Orcherstra text, Chorus text, IsLive bool, IsRare bool, OwnerId integer, Spars "
                "text, "
                "Price real, Currency text, DatePurchased date, PurchaseStore text, Link text, "
                "MediaTypeID integer, GenreID integer, Location integer, StatusID integer, "
                "ConditionID integer, ChanellsID integer)"),
            QStringLiteral(
                "CREATE TABLE Tracks (ID integer PRIMARY KEY, ReleaseId integer, Artist text, "
                "TrackNo integer, TrackTitle text, TrackLength real, DiscNo integer, Rating "
                "integer, "
                "Composer text, Composition text, Conductor text, Orchestra text, Chorus text, "
                "IsLive bool, BPM integer, Lyrics blob, Comments blob, GenreID integer)"),
            QStringLiteral("CREATE TABLE Musicians (ID integer PRIMARY KEY, Musician text, "
                           "ReleaseId integer, TrackId integer, InstrumentID integer)"),
            QStringLiteral("CREATE TABLE OtherPictures (ID integer PRIMARY KEY, Picture blob, "
                           "ReleaseId integer)"),
            QStringLiteral("CREATE TABLE Friends (ID integer PRIMARY KEY, Name text, Description "
                           "text, Picture blob)"),
            QStringLiteral(
                "CREATE TABLE Loans (ID integer PRIMARY KEY, FriendID integer, ReleaseId "
                "integer, LoanDate date, DueDate date, ReturnDate date, Description text)"),
            QStringLiteral("CREATE TABLE version (version varchar(10))"),
            QStringLiteral("INSERT INTO version VALUES ('1000')"),
            QStringLiteral("INSERT INTO MediaTypes VALUES (1, 'CD')"),
            QStringLiteral("INSERT INTO Genres VALUES (1, 'Rock'), (2, 'Jazz')"),
            QStringLiteral("INSERT INTO Locations VALUES (1, 'Shelf A')"),
            QStringLiteral("INSERT INTO Statuses VALUES (1, 'In collection')"),
            QStringLiteral("INSERT INTO Conditions VALUES (1, 'Mint')"),
            QStringLiteral("INSERT INTO Channels VALUES (1, 'Stereo')"),
            QStringLiteral("INSERT INTO Instruments VALUES (1, 'Guitar')"),
            QStringLiteral(
                "INSERT INTO Releases (ID, Artist, ReleaseName, ReleaseDate, ReleaseYear, "
                "\"No\", Rating, Orcherstra, MediaTypeID, GenreID, Location, StatusID, "
                "ConditionID, ChanellsID, Price) VALUES (1, 'Artist A', 'Album A', "
                "'1999-01-02', 1999, 1, 7, 'LSO', 1, 1, 1, 1, 1, 1, 12.5)"),
            QStringLiteral("INSERT INTO Releases (ID, Artist, ReleaseName, \"No\", MediaTypeID, "
                           "GenreID) VALUES (2, 'Artist B', 'Album B', 2, 99, 2)"),
            QStringLiteral("INSERT INTO LargePictures (ReleaseID, Picture) VALUES (1, x'FFD8FF')"),
            QStringLiteral("INSERT INTO ThumbPictures (ReleaseID, Picture) VALUES (1, x'0102')"),
            QStringLiteral(
                "INSERT INTO Tracks (ID, ReleaseId, TrackNo, TrackTitle, TrackLength, "
                "GenreID) VALUES (1, 1, 1, 'One', 0.002, 2), (2, 1, 2, 'Two', 0.003, NULL), "
                "(3, 2, 1, 'Three', 0.001, 1)"),
            // A track whose release was deleted long ago.
            QStringLiteral("INSERT INTO Tracks (ID, ReleaseId, TrackNo, TrackTitle) VALUES "
                           "(4, 77, 1, 'Orphan')"),
            QStringLiteral("INSERT INTO Musicians VALUES (1, 'Player', 1, NULL, 1)"),
            QStringLiteral("INSERT INTO OtherPictures VALUES (1, x'AABB', 1)"),
            QStringLiteral("INSERT INTO Friends VALUES (1, 'Ann', 'neighbour', NULL)"),
            QStringLiteral("INSERT INTO Loans VALUES (1, 1, 2, '2020-01-01', '2020-02-01', NULL, "
                           "'lent')"),
        });
}

// A null `genre`, the default, is stored as SQL NULL, while an empty but non-null string is stored
// as ''. Tests can therefore tell a missing genre from a blank one.
bool makeVersion2000(const QString &path, const QString &genre)
{
    QFile::remove(path);
    QStringList s = tables2000();
    // The inserts follow the table definitions in the same list, so the tables exist when they
    // run. The genre is pasted into the SQL as a literal, so its single quotes are doubled: Rock
    // 'n' Roll becomes 'Rock ''n'' Roll'. The only track belongs to release 1 and release 2 has
    // none.
    s << QStringLiteral("INSERT INTO version VALUES ('2000')")
      << QStringLiteral("INSERT INTO Releases2 (ID, Artist, ReleaseName, Genre, ReleaseDate, "
                        "ReleaseYear, Rating) VALUES (1, 'Artist A', 'Album A', 'Rock', "
                        "'2001-03-04', 2001, 6)")
      << QStringLiteral("INSERT INTO Releases2 (ID, Artist, ReleaseName, Genre) VALUES (2, "
                        "'Artist B', 'Album B', %1)")
             .arg(genre.isNull() ? QStringLiteral("NULL")
                                 : QLatin1Char('\'') + QString(genre).replace(u'\'', u"''"_qs) +
                                       QLatin1Char('\''))
      << QStringLiteral("INSERT INTO Tracks2 (ReleaseId, TrackNo, TrackTitle) VALUES (1, 1, 'x')");
    return runSql(path, s);
}

bool makeVersion2001(const QString &path)
{
    // This call deletes any old file and gives release 2 a genre containing a slash. The
    // statements below need its tables and its single version row.
    if (!makeVersion2000(path, QStringLiteral("Pop/Rock")))
        return false;
    // The new columns start as NULL in both existing releases, and only OriginalReleaseYear is
    // then filled, with 1970, so its UPDATE must come after the ALTER that adds it. That UPDATE
    // also fires the trigger from tables2000, which resets LastModified in both rows. The version
    // is raised last, so a run that stops earlier leaves a file that still says 2000.
    return runSql(path,
                  {QStringLiteral("ALTER TABLE Releases2 ADD COLUMN OriginalReleaseDate DATE"),
                   QStringLiteral("ALTER TABLE Releases2 ADD COLUMN OriginalReleaseYear INTEGER"),
                   QStringLiteral("ALTER TABLE Releases2 ADD COLUMN MediaColor NVARCHAR(500)"),
                   QStringLiteral("UPDATE Releases2 SET OriginalReleaseYear = 1970"),
                   QStringLiteral("UPDATE version SET version = '2001'")});
}

QByteArray pngImage(int width, int height)
{
    // The colour is fixed, so callers can vary only the dimensions.
    return imgfix::imageBytes(width, height, "PNG", Qt::darkCyan);
}

} // namespace catfix
