/*
 * Describes the catalogue's tables and builds the SQL text that creates a new catalogue or raises
 * an old one from 1000 to 2000, 2001 and 3001; nothing here runs SQL. The column arrays feed both
 * the CREATE TABLE text and the lists of names a file can be checked against. Later columns stand
 * apart, since the first upgrade creates the version-2000 shape and the next two add the rest with
 * ALTER TABLE. The upgrade scripts must run in that order, and the columns they add must agree
 * with the arrays, or new and upgraded catalogues would differ.
 */
#include "database/uDBSchema.h"

namespace {

// An integer primary key is SQLite's rowid, so lastInsertId gives this column's value after an
// insert; CopyTableRows builds its key map on that. AUTOINCREMENT keeps a deleted row's id from
// being given out again.
const char *const kKey = "integer PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE";
// Deleting a parent row deletes its dependents, but only on a connection where foreign_keys is on.
const char *const kCascade = "ON DELETE CASCADE ON UPDATE NO ACTION";

// One column as addColumns writes it. A null decl marks the key column, which gets kKey; an empty
// string means a name without a type.
struct Column {
    const char *name;
    const char *decl; // declared type and constraints; empty for none
};

// Releases2 as of version 2000 up to FolderPath; the custom columns and the
// later ones follow.
const Column kReleases2000[] = {
    {"ID", nullptr},
    {"Artist", "nvarchar(200)"},
    {"ReleaseName", "nvarchar(500) NOT NULL"},
    {"MediaType", "nvarchar(500)"},
    {"Genre", "nvarchar(500)"},
    {"Label", "nvarchar(200)"},
    {"Location", "nvarchar(500)"},
    {"ReleaseDate", "date"},
    {"ReleaseYear", "integer"},
    {"Barcode", "nvarchar(50)"},
    {"BuyNowLink", "nvarchar(3000)"},
    {"No", "integer"},
    {"Status", "nvarchar(500)"},
    {"Quantity", "integer"},
    {"ASIN", "nvarchar(20)"},
    {"Rating", "integer"},
    {"Condition", "nvarchar(500)"},
    {"CountryCode", "varchar(2)"},
    {"DataProvider", "nvarchar(50)"},
    {"Comments", "text"},
    {"Composer", "nvarchar(200)"},
    {"Composition", "nvarchar(200)"},
    {"Conductor", "nvarchar(200)"},
    {"Orchestra", "nvarchar(200)"},
    {"Chorus", "nvarchar(200)"},
    {"Channels", "nvarchar(500)"},
    {"IsLive", "bool"},
    {"IsRare", "bool"},
    {"OwnerId", "integer"},
    {"Spars", "varchar(3)"},
    {"Price", "real"},
    {"Currency", "varchar(3)"},
    {"DatePurchased", "date"},
    {"PurchaseStore", "nvarchar(200)"},
    {"Link", "varchar(3000)"},
    {"LargePicture", "blob"},
    {"ThumbPicture", "blob"},
    {"CatalogNO", "nvarchar(500)"},
    {"Sides", "integer"},
    {"IsReissue", "bool"},
    {"IsCompilation", "bool"},
    {"IsPromo", "bool"},
    {"Packaging", "nvarchar(500)"},
    {"LastModified", "DATETIME DEFAULT (CURRENT_TIMESTAMP)"},
    {"DateAdded", "DATETIME DEFAULT (CURRENT_TIMESTAMP)"},
    {"DiscogsID", "INTEGER"},
    {"MusicBrainzID", "VARCHAR(100)"},
    {"ConditionMedia", "nvarchar(500)"},
    {"PriceValue", "real"},
    {"SellingPrice", "real"},
    {"PurchasedFrom", "INTEGER"},
    {"BorrowedFrom", "INTEGER"},
    {"LargePictureBack", "blob"},
    {"ThumbPictureBack", "blob"},
    {"LargePictureMedia", "blob"},
    {"ThumbPictureMedia", "blob"},
    {"DiscCount", "integer"},
    {"FolderPath", "nvarchar(5000)"},
};
// Order matters: the first three came with version 2001 and CatalogueRequiredColumns takes them by
// position, so a new column goes at the end. The order also follows the ALTER TABLE statements of
// the two later upgrades, which append their columns.
const Column kReleasesLater[] = {
    {"OriginalReleaseDate", "DATE"},
    {"OriginalReleaseYear", "INTEGER"},
    {"MediaColor", "NVARCHAR (500)"},
    {"SeqNo", "NVARCHAR (50)"},
    {"Genres", "NVARCHAR (10000)"},
    {"Artists", "NVARCHAR (10000)"},
    {"IsSplit", "BOOL"},
};

const Column kTracks2000[] = {
    {"ID", nullptr},
    {"ReleaseId", "integer NOT NULL"},
    {"Artist", "nvarchar(300)"},
    {"TrackNo", "integer"},
    {"TrackTitle", "nvarchar(2000)"},
    {"TrackLength", "real"},
    {"DiscNo", "integer"},
    {"Side", "nvarchar(100)"},
    {"Genre", "nvarchar(500)"},
    {"Rating", "integer"},
    {"Composer", "nvarchar(300)"},
    {"Composition", "nvarchar(300)"},
    {"Conductor", "nvarchar(300)"},
    {"Orchestra", "nvarchar(300)"},
    {"Chorus", "nvarchar(300)"},
    {"IsLive", "bool"},
    {"IsInstrumental", "bool"},
    {"BPM", "integer"},
    {"Lyrics", "blob"},
    {"Comments", "blob"},
    {"LastModified", "DATETIME DEFAULT (CURRENT_TIMESTAMP)"},
    {"DateAdded", "DATETIME DEFAULT (CURRENT_TIMESTAMP)"},
    {"IsBlank", "bool"},
    {"IsHidden", "bool"},
    {"Bitrate", "integer"},
    {"FilePath", "nvarchar(5000)"},
    {"FileType", "nvarchar(500)"},
};
const Column kTracksLater[] = {
    {"IsCover", "BOOL"},
    {"IsRemix", "BOOL"},
};

// Does no escaping, unlike the function of the same name in uCopyReleases.cpp, so it fits only
// names without a double quote.
QString quoted(const char *name)
{
    return QLatin1Char('"') + QLatin1String(name) + QLatin1Char('"');
}

// Both tables end their version-2000 shape with the ten custom columns,
// declared without a type.
void addCustomColumns(QStringList &defs)
{
    for (const QString &name : CustomColumnNames())
        defs << QLatin1Char('"') + name + QLatin1Char('"');
}

// The array is taken by reference so that its length comes with its type. {"Genre",
// "nvarchar(500)"} becomes "Genre" nvarchar(500), while a null decl adds the key definition.
template <size_t N> void addColumns(QStringList &defs, const Column (&cols)[N])
{
    for (const Column &c : cols) {
        if (!c.decl)
            defs << quoted(c.name) + QLatin1Char(' ') + QLatin1String(kKey);
        else if (!*c.decl)
            defs << quoted(c.name);
        else
            defs << quoted(c.name) + QLatin1Char(' ') + QLatin1String(c.decl);
    }
}

QString createTable(const char *table, const QStringList &defs)
{
    return QStringLiteral("CREATE TABLE %1 (\n  %2\n);\n")
        .arg(quoted(table), defs.join(QLatin1String(",\n  ")));
}

// Refers to the ID column of the named table: ReleaseId and Releases2 give FOREIGN KEY
// ("ReleaseId") REFERENCES "Releases2" ("ID") and the cascade rule.
QString foreignKey(const char *column, const char *table)
{
    return QStringLiteral("FOREIGN KEY (%1) REFERENCES %2 (\"ID\") %3")
        .arg(quoted(column), quoted(table), QLatin1String(kCascade));
}

// With current false the table has the version-2000 shape that UpgradeScript1000To2000 needs; with
// true it also has the later columns. They come after the custom columns, where ALTER TABLE puts
// them in an upgraded catalogue.
QString releasesTable(bool current)
{
    QStringList defs;
    addColumns(defs, kReleases2000);
    addCustomColumns(defs);
    if (current)
        addColumns(defs, kReleasesLater);
    return createTable("Releases2", defs);
}

QString tracksTable(bool current)
{
    QStringList defs;
    addColumns(defs, kTracks2000);
    addCustomColumns(defs);
    if (current)
        addColumns(defs, kTracksLater);
    // SQLite takes table constraints only after the last column, so this has to follow the later
    // columns.
    defs << foreignKey("ReleaseId", "Releases2");
    return createTable("Tracks2", defs);
}

QString friendsTable()
{
    return createTable("Friends2", {quoted("ID") + QLatin1Char(' ') + QLatin1String(kKey),
                                    QStringLiteral("\"Name\" nvarchar(100)"),
                                    QStringLiteral("\"Description\" nvarchar(2000)"),
                                    QStringLiteral("\"Picture\" blob")});
}

QString loansTable()
{
    return createTable(
        "Loans2",
        {quoted("ID") + QLatin1Char(' ') + QLatin1String(kKey),
         QStringLiteral("\"FriendID\" integer"), QStringLiteral("\"ReleaseId\" integer"),
         QStringLiteral("\"LoanDate\" date"), QStringLiteral("\"DueDate\" date"),
         QStringLiteral("\"ReturnDate\" date"), QStringLiteral("\"Description\" nvarchar(2000)"),
         foreignKey("FriendID", "Friends2"), foreignKey("ReleaseId", "Releases2")});
}

// Holds credits of releases and of tracks. ReleaseId and TrackId may each be null, and SQLite does
// not check a null reference, so a row can belong to just one of them.
QString musiciansTable()
{
    return createTable("Musicians2",
                       {quoted("ID") + QLatin1Char(' ') + QLatin1String(kKey),
                        QStringLiteral("\"Musician\" nvarchar(300)"),
                        QStringLiteral("\"Instrument\" nvarchar(500)"),
                        QStringLiteral("\"ReleaseId\" integer"),
                        QStringLiteral("\"TrackId\" integer"), foreignKey("ReleaseId", "Releases2"),
                        foreignKey("TrackId", "Tracks2")});
}

QString otherPicturesTable()
{
    return createTable("OtherPictures2",
                       {quoted("ID") + QLatin1Char(' ') + QLatin1String(kKey),
                        QStringLiteral("\"Picture\" blob"), QStringLiteral("\"ReleaseId\" integer"),
                        foreignKey("ReleaseId", "Releases2")});
}

// Apart from kLaterIndexes because the upgrade to 2000 already creates it, while the others wait
// for 3001.
const char *const kTracksIndex = "CREATE INDEX \"tracks2_index\" ON \"Tracks2\" (\"ReleaseId\");\n";

// The nine indexes that version 3001 added, in their creation order.
const char *const kLaterIndexes =
    "CREATE INDEX IF NOT EXISTS \"idx_releases_artist\" ON \"Releases2\" (\"Artist\");\n"
    "CREATE INDEX IF NOT EXISTS \"idx_releases_releasename\" ON \"Releases2\" (\"ReleaseName\");\n"
    "CREATE INDEX IF NOT EXISTS \"idx_releases_genre\" ON \"Releases2\" (\"Genre\");\n"
    "CREATE INDEX IF NOT EXISTS \"idx_releases_label\" ON \"Releases2\" (\"Label\");\n"
    "CREATE INDEX IF NOT EXISTS \"idx_releases_status\" ON \"Releases2\" (\"Status\");\n"
    "CREATE INDEX IF NOT EXISTS \"idx_loans_releaseid\" ON \"Loans2\" (\"ReleaseId\");\n"
    "CREATE INDEX IF NOT EXISTS \"idx_loans_friendid\" ON \"Loans2\" (\"FriendID\");\n"
    "CREATE INDEX IF NOT EXISTS \"idx_musicians_releaseid\" ON \"Musicians2\" (\"ReleaseId\");\n"
    "CREATE INDEX IF NOT EXISTS \"idx_otherpictures_releaseid\" ON \"OtherPictures2\" "
    "(\"ReleaseId\");\n";

template <size_t N> QStringList names(const Column (&cols)[N])
{
    QStringList out;
    for (const Column &c : cols)
        out << QLatin1String(c.name);
    return out;
}

} // namespace

QStringList CatalogueTableNames()
{
    return {QStringLiteral("Releases2"),  QStringLiteral("Tracks2"),
            QStringLiteral("Friends2"),   QStringLiteral("Loans2"),
            QStringLiteral("Musicians2"), QStringLiteral("OtherPictures2"),
            QStringLiteral("version")};
}

QStringList OldestCatalogueTableNames()
{
    return {QStringLiteral("Releases"),  QStringLiteral("Tracks"),
            QStringLiteral("Friends"),   QStringLiteral("Loans"),
            QStringLiteral("Musicians"), QStringLiteral("OtherPictures"),
            QStringLiteral("version")};
}

// Gives Custom1 to Custom10. The table builders and the column lists both take the names from
// here, so they cannot drift apart.
QStringList CustomColumnNames()
{
    QStringList out;
    for (int i = 1; i <= 10; ++i)
        out << QStringLiteral("Custom%1").arg(i);
    return out;
}

QStringList ReleasesColumns()
{
    return names(kReleases2000) + CustomColumnNames() + names(kReleasesLater);
}

QStringList TracksColumns()
{
    return names(kTracks2000) + CustomColumnNames() + names(kTracksLater);
}

// Entry by entry in the same order as ReleaseThumbPictureColumns, so one index means the same
// picture in both; the names must exist in kReleases2000.
QStringList ReleaseLargePictureColumns()
{
    return {QStringLiteral("LargePicture"), QStringLiteral("LargePictureBack"),
            QStringLiteral("LargePictureMedia")};
}

QStringList ReleaseThumbPictureColumns()
{
    return {QStringLiteral("ThumbPicture"), QStringLiteral("ThumbPictureBack"),
            QStringLiteral("ThumbPictureMedia")};
}

// For releases, 2000 gives the base and custom columns, 2001 adds OriginalReleaseDate,
// OriginalReleaseYear and MediaColor, and 3001 or above gives the full list; 2500 would fall back
// to the 2000 list. Tracks change only at 3001, and the other tables are the same for each
// version.
QList<TCatalogueTableColumns> CatalogueRequiredColumns(int version)
{
    QStringList releases = names(kReleases2000) + CustomColumnNames();
    QStringList tracks = names(kTracks2000) + CustomColumnNames();
    // Version 2001 added the first three later release columns, 3001 the rest; a version
    // between the known ones is no catalogue's, and the module says so when it opens it.
    if (version == 2001)
        releases += names(kReleasesLater).mid(0, 3);
    if (version >= 3001) {
        releases = names(kReleases2000) + CustomColumnNames() + names(kReleasesLater);
        tracks += names(kTracksLater);
    }
    return {
        {QStringLiteral("Releases2"), releases},
        {QStringLiteral("Tracks2"), tracks},
        {QStringLiteral("Friends2"),
         {QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Description"),
          QStringLiteral("Picture")}},
        {QStringLiteral("Loans2"),
         {QStringLiteral("ID"), QStringLiteral("FriendID"), QStringLiteral("ReleaseId"),
          QStringLiteral("LoanDate"), QStringLiteral("DueDate"), QStringLiteral("ReturnDate"),
          QStringLiteral("Description")}},
        {QStringLiteral("Musicians2"),
         {QStringLiteral("ID"), QStringLiteral("Musician"), QStringLiteral("Instrument"),
          QStringLiteral("ReleaseId"), QStringLiteral("TrackId")}},
        {QStringLiteral("OtherPictures2"),
         {QStringLiteral("ID"), QStringLiteral("Picture"), QStringLiteral("ReleaseId")}},
        {QStringLiteral("version"), {QStringLiteral("version")}},
    };
}

QList<TCatalogueTableColumns> OldestCatalogueRequiredColumns()
{
    // What UpgradeScript1000To2000 reads from each of the seven tables.
    const auto split = [](const char *list) {
        // Splits at each single space, so the lists below need exactly one space between names,
        // also where two literals join.
        return QString::fromLatin1(list).split(QLatin1Char(' '));
    };
    // The spelling must match the SELECTs of UpgradeScript1000To2000, Orcherstra and ChanellsID
    // included. Columns such as GenreID and InstrumentID hold ids that the upgrade turns into
    // text.
    return {
        {QStringLiteral("Releases"),
         split("ID Artist ReleaseName Label ReleaseDate ReleaseYear Barcode BuyNowLink No "
               "Quantity ASIN Rating CountryCode DataProvider Comments Composer Composition "
               "Conductor Chorus IsLive IsRare OwnerId Spars Price Currency DatePurchased "
               "PurchaseStore Link Orcherstra MediaTypeID GenreID Location StatusID ConditionID "
               "ChanellsID")},
        {QStringLiteral("Tracks"),
         split("ID ReleaseId Artist TrackNo TrackTitle TrackLength DiscNo Rating Composer "
               "Composition Conductor Orchestra Chorus IsLive BPM Lyrics Comments GenreID")},
        {QStringLiteral("Friends"), split("ID Name Description Picture")},
        {QStringLiteral("Loans"),
         split("ID FriendID ReleaseId LoanDate DueDate ReturnDate Description")},
        {QStringLiteral("Musicians"), split("ID Musician ReleaseId TrackId InstrumentID")},
        {QStringLiteral("OtherPictures"), split("ID Picture ReleaseId")},
        {QStringLiteral("version"), {QStringLiteral("version")}},
    };
}

// Builds an empty catalogue of version 3001. The indexes follow the tables because CREATE INDEX
// fails on a table that does not exist yet.
QString NewDatabaseScript()
{
    QString s;
    s += releasesTable(true);
    s += tracksTable(true);
    s += friendsTable();
    s += loansTable();
    s += musiciansTable();
    s += otherPicturesTable();
    s += QLatin1String(kTracksIndex);
    // A new catalogue has no index to skip, so the clause is cut and a name clash is an error
    // instead of passing unnoticed.
    s += QString::fromLatin1(kLaterIndexes).replace(QLatin1String("IF NOT EXISTS "), QString());
    s += QStringLiteral("CREATE TABLE \"version\" (\n  \"version\" varchar(10)\n);\n");
    // This is the row CatalogueVersion reads. The number must stay in step with the columns and
    // indexes above and with what UpgradeScriptTo3001 writes.
    s += QStringLiteral("INSERT INTO \"version\" (\"version\") VALUES ('3001');\n");
    return s;
}

// Builds the new tables beside the old ones, which the 2 in their names allows, copies the rows,
// drops the old tables and writes the version. Rows keep their ids, so references between tables
// stay right without a key map. Ids that pointed into lookup tables are replaced by the text found
// there.
QString UpgradeScript1000To2000()
{
    QString s;
    s += friendsTable();
    // The version-2000 shape, since the next upgrades add the later columns and ALTER TABLE fails
    // on a column that exists.
    s += releasesTable(false);
    s += tracksTable(false);
    s += QLatin1String(kTracksIndex);
    s += musiciansTable();
    s += otherPicturesTable();
    s += loansTable();
    // The old tables have no index on the columns the copies look rows up
    // by; without one every release reads the whole picture tables. These
    // go with their tables at the end.
    for (const char *t : {"LargePictures", "ThumbPictures"})
        s += QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (\"ReleaseID\");\n")
                 .arg(quoted((QByteArray("zrv_conversion_") + t).constData()), quoted(t));
    // The sub-queries look up a row here for each release, track or credit, so without an index
    // each lookup could scan the table. Genres gets the index zrv_conversion_Genres.
    for (const char *t :
         {"MediaTypes", "Genres", "Locations", "Statuses", "Conditions", "Channels", "Instruments"})
        s += QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (\"ID\");\n")
                 .arg(quoted((QByteArray("zrv_conversion_") + t).constData()), quoted(t));
    // Lookups by correlated sub-query: a lookup or picture table with two rows
    // for one id must not duplicate a release.
    s += QStringLiteral(
        "INSERT INTO Releases2 (ID, Artist, ReleaseName, Label, ReleaseDate, ReleaseYear, "
        "Barcode, BuyNowLink, \"No\", Quantity, ASIN, Rating, CountryCode, DataProvider, "
        "Comments, Composer, Composition, Conductor, Chorus, IsLive, IsRare, OwnerId, Spars, "
        "Price, Currency, DatePurchased, PurchaseStore, Link, Orchestra, MediaType, Genre, "
        "Location, Status, \"Condition\", Channels, LargePicture, ThumbPicture) "
        "SELECT R.ID, R.Artist, R.ReleaseName, R.Label, R.ReleaseDate, R.ReleaseYear, "
        "R.Barcode, R.BuyNowLink, R.\"No\", R.Quantity, R.ASIN, R.Rating, R.CountryCode, "
        "R.DataProvider, R.Comments, R.Composer, R.Composition, R.Conductor, R.Chorus, "
        "R.IsLive, R.IsRare, R.OwnerId, R.Spars, R.Price, R.Currency, R.DatePurchased, "
        "R.PurchaseStore, R.Link, R.Orcherstra, "
        "(SELECT X.MediaTypeName FROM MediaTypes X WHERE X.ID = R.MediaTypeID LIMIT 1), "
        "(SELECT X.Genre FROM Genres X WHERE X.ID = R.GenreID LIMIT 1), "
        "(SELECT X.Location FROM Locations X WHERE X.ID = R.Location LIMIT 1), "
        "(SELECT X.Status FROM Statuses X WHERE X.ID = R.StatusID LIMIT 1), "
        "(SELECT X.\"Condition\" FROM Conditions X WHERE X.ID = R.ConditionID LIMIT 1), "
        "(SELECT X.Chanells FROM Channels X WHERE X.ID = R.ChanellsID LIMIT 1), "
        "(SELECT P.Picture FROM LargePictures P WHERE P.ReleaseID = R.ID LIMIT 1), "
        "(SELECT P.Picture FROM ThumbPictures P WHERE P.ReleaseID = R.ID LIMIT 1) "
        "FROM Releases R;\n");
    // With foreign keys enforced, parents must be filled first: releases before tracks, both
    // before credits, and friends before loans. GenreID 4 becomes the Genre text of the Genres row
    // with ID 4, or NULL if there is no such row.
    s += QStringLiteral(
        "INSERT INTO Tracks2 (ID, ReleaseId, Artist, TrackNo, TrackTitle, TrackLength, DiscNo, "
        "Rating, Composer, Composition, Conductor, Orchestra, Chorus, IsLive, BPM, Lyrics, "
        "Comments, Genre) "
        "SELECT T.ID, T.ReleaseId, T.Artist, T.TrackNo, T.TrackTitle, T.TrackLength, T.DiscNo, "
        "T.Rating, T.Composer, T.Composition, T.Conductor, T.Orchestra, T.Chorus, T.IsLive, "
        "T.BPM, T.Lyrics, T.Comments, "
        "(SELECT X.Genre FROM Genres X WHERE X.ID = T.GenreID LIMIT 1) FROM Tracks T;\n");
    s += QStringLiteral(
        "INSERT INTO Musicians2 (ID, Musician, ReleaseId, TrackId, Instrument) "
        "SELECT M.ID, M.Musician, M.ReleaseId, M.TrackId, "
        "(SELECT X.Instrument FROM Instruments X WHERE X.ID = M.InstrumentID LIMIT 1) "
        "FROM Musicians M;\n");
    s += QStringLiteral("INSERT INTO OtherPictures2 (ID, Picture, ReleaseId) "
                        "SELECT ID, Picture, ReleaseId FROM OtherPictures;\n");
    s += QStringLiteral("INSERT INTO Friends2 (ID, Name, Description, Picture) "
                        "SELECT ID, Name, Description, Picture FROM Friends;\n");
    s += QStringLiteral(
        "INSERT INTO Loans2 (ID, FriendID, ReleaseId, LoanDate, DueDate, ReturnDate, "
        "Description) SELECT ID, FriendID, ReleaseId, LoanDate, DueDate, ReturnDate, "
        "Description FROM Loans;\n");
    // Comes once the rows are copied, as the sub-queries above read these tables. Musicians, Loans
    // and Tracks go before the Releases and Friends they refer to. IF EXISTS lets the script pass
    // where a table such as Links is absent.
    for (const char *t : {"Channels", "Conditions", "Genres", "Instruments", "LargePictures",
                          "Links", "Locations", "MediaTypes", "OtherPictures", "Statuses",
                          "ThumbPictures", "Musicians", "Loans", "Tracks", "Releases", "Friends"})
        s += QStringLiteral("DROP TABLE IF EXISTS %1;\n").arg(quoted(t));
    // Last, so that a script run in order changes the number only after the new tables are filled.
    s += QStringLiteral("UPDATE \"version\" SET \"version\" = '2000';\n");
    return s;
}

// Expects a version-2000 catalogue, since ADD COLUMN fails where the column exists. The UPDATE
// gives existing releases their own date and year as the original ones, so a release of 1975
// starts with OriginalReleaseYear 1975; MediaColor stays NULL.
QString UpgradeScriptTo2001()
{
    return QStringLiteral("ALTER TABLE Releases2 ADD COLUMN OriginalReleaseDate DATE;\n"
                          "ALTER TABLE Releases2 ADD COLUMN OriginalReleaseYear INTEGER;\n"
                          "ALTER TABLE Releases2 ADD COLUMN MediaColor NVARCHAR(500);\n"
                          "UPDATE Releases2 SET OriginalReleaseDate = ReleaseDate, "
                          "OriginalReleaseYear = ReleaseYear;\n"
                          "UPDATE \"version\" SET \"version\" = '2001';\n");
}

// Expects version 2001, as it does not add that version's columns. Genres is Genre with
// semicolons, slashes, backslashes and bars turned into commas, so Rock/Pop;Live becomes
// Rock,Pop,Live; spaces stay and a NULL Genre gives NULL. Artists is a plain copy of Artist.
QString UpgradeScriptTo3001()
{
    // The columns must exist before the UPDATE fills them. The index statements keep IF NOT EXISTS
    // here, so an index already present under the same name does not stop the upgrade.
    return QStringLiteral(
               "ALTER TABLE Releases2 ADD COLUMN SeqNo NVARCHAR(50);\n"
               "ALTER TABLE Releases2 ADD COLUMN Genres NVARCHAR(10000);\n"
               "ALTER TABLE Releases2 ADD COLUMN Artists NVARCHAR(10000);\n"
               "ALTER TABLE Releases2 ADD COLUMN IsSplit BOOL;\n"
               "ALTER TABLE Tracks2 ADD COLUMN IsCover BOOL;\n"
               "ALTER TABLE Tracks2 ADD COLUMN IsRemix BOOL;\n"
               "UPDATE Releases2 SET Genres = REPLACE(REPLACE(REPLACE(REPLACE(Genre, ';', ','), "
               "'/', ','), '\\', ','), '|', ','), Artists = Artist;\n") +
           QLatin1String(kLaterIndexes) +
           QStringLiteral("UPDATE \"version\" SET \"version\" = '3001';\n");
}
