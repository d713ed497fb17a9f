// The SQL importers end to end: a Zorvane catalogue built with sqlite3 and a MusicLabel
// database built with isql-fb (embedded engine, a local path) become releases and tracks in a
// fresh catalogue, and neither source file changes by a single byte.

#include "core/uFileUtils.h"
#include "database/dmMain.h"
#include "import/databases/uImport_SQL.h"
#include "import/databases/uSQLImportAccess.h"

#include "support/ImageFixtures.h"
#include "support/ImportFixtures.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMap>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Runs the SQL importers on source databases built on the spot, by the sqlite3 and isql-fb tools
// or through Qt's SQLite driver, and reads the outcome from two places: the events of the run and
// the rows of the target catalogue. Smaller slots check placeholder expansion, statement splitting
// and the query templates without running an import. Where a test proves that the source stays
// unchanged, it records the state after building and compares it after the run, so nothing else
// may write there in between. Slots with a _data partner run once per row.
QByteArray fileHash(const QString &path)
{
    return QCryptographicHash::hash(testsupport::readFile(path), QCryptographicHash::Sha256);
}

// Keeps the order of the events and adds one entry per matching event, even when the field is
// absent, which gives an empty string. Going through QVariant turns JSON numbers into text, so a
// track count of 2 compares as "2".
QStringList eventsOf(const QList<QJsonObject> &events, const QString &kind, const QString &field)
{
    QStringList out;
    for (const QJsonObject &e : events)
        if (e.value(u"event"_s).toString() == kind)
            out << e.value(field).toVariant().toString();
    return out;
}

// Gives a null string when no error event came, which is why callers test isEmpty() for success.
// Several messages are joined by line breaks, so a failed check prints them together.
QString errorOf(const QList<QJsonObject> &events)
{
    const QStringList errors = eventsOf(events, u"error"_s, u"message"_s);
    return errors.isEmpty() ? QString() : errors.join(u'\n');
}

// Runs isql-fb on a script; the database path inside the script is a local file, so the
// embedded engine serves it without a server.
bool runIsql(const QString &script, QString *output = nullptr)
{
    // The script goes in through standard input. With -bail the tool stops at the first failing
    // statement, so later statements do not bury the real cause under follow-up errors.
    const auto r = testsupport::runTool(u"isql-fb"_s, {u"-q"_s, u"-bail"_s}, script.toUtf8());
    if (output)
        *output = QString::fromUtf8(r.out + r.err);
    // The exit state alone is not relied on: a failed statement named on the error stream counts
    // as a failure too.
    return r.ok() && !r.err.contains("Statement failed");
}

// A MusicNizer database: its tables as the templates read them, one release per title.
QString musicNizerSchema()
{
    // date_add and date_update are declared without a type, so SQLite stores the literal as it is
    // written and applies no conversion. The one person inserted here, code 1, is the artist that
    // musicNizerRelease refers to, so this script must run first.
    return u"CREATE TABLE movies (code INTEGER PRIMARY KEY, filename TEXT, date_add, "
           "date_update, in_collection INTEGER, for_sale INTEGER, Wanted INTEGER);\n"
           "CREATE TABLE data (movie INTEGER, title TEXT, year INTEGER, label TEXT, "
           "comment TEXT, artist INTEGER, rating INTEGER);\n"
           "CREATE TABLE persons (code INTEGER, name TEXT, name_sort TEXT);\n"
           "CREATE TABLE movies_codes (movie INTEGER, code TEXT, script TEXT);\n"
           "CREATE TABLE images (movie INTEGER, path TEXT);\n"
           "CREATE TABLE editions (movie INTEGER, media_format INTEGER, barcode TEXT);\n"
           "CREATE TABLE manuals (code INTEGER, name TEXT);\n"
           "CREATE TABLE tracks (movie INTEGER, artist TEXT, title TEXT, filename TEXT, "
           "bitrate INTEGER, disc_nom INTEGER, rating INTEGER, track_number INTEGER, "
           "duration REAL, genre TEXT, lyrics TEXT);\n"
           "INSERT INTO persons VALUES (1, 'Night Ferry', NULL);\n"_s;
}

QString musicNizerRelease(int code, const QString &title, const QString &added,
                          const QString &updated)
{
    // The first arg call replaces %1 everywhere, then the second fills %2 to %4 in one pass, so a
    // percent sign in the title is not expanded again. The title is put between quotes here and
    // needs its apostrophes doubled by the caller. The dates go in bare, so the caller passes a
    // quoted literal or NULL.
    return u"INSERT INTO movies VALUES (%1, NULL, %3, %4, 1, 0, 0);\n"
           "INSERT INTO data VALUES (%1, '%2', 2001, NULL, NULL, 1, NULL);\n"
           "INSERT INTO tracks VALUES (%1, NULL, 'One', NULL, NULL, 1, NULL, 1, 61, NULL, NULL);\n"_s
               .arg(code)
               .arg(title, added, updated);
}

// The SQLite driver of Qt runs one statement per exec call, so the script is cut at each semicolon
// followed by a line break. That pair must therefore not occur inside a literal or a statement
// body. Execution stops at the first failure, and the statements before it stay in effect unless
// the caller opened a transaction.
bool execEach(QSqlDatabase &db, const QString &script)
{
    for (const QString &statement : script.split(u";\n"_s, Qt::SkipEmptyParts)) {
        QSqlQuery q(db);
        if (!q.exec(statement)) {
            qWarning("%s: %s", qPrintable(statement), qPrintable(q.lastError().text()));
            return false;
        }
    }
    return true;
}

// The names are the keys, so comparing two of these maps detects a file that was added or removed
// as well as changed bytes. Subfolders are not entered.
QMap<QString, QByteArray> hashesBeside(const QString &folder)
{
    QMap<QString, QByteArray> out;
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        out.insert(name, fileHash(folder + u'/' + name));
    return out;
}

} // namespace

class TestSQLImport : public QObject
{
    Q_OBJECT

private slots:
    void picturePathPlaceholders_data();
    void picturePathPlaceholders();
    void statementSplitting();
    void templatesComplete();
    void zorvaneSourceIntoCatalogue();
    void overrideFilesAndPictureDownloads();
    void accessSourceThatIsNotAccess();
    void stagedAccessTemplates_data();
    void stagedAccessTemplates();
    void musicLabelSourceIntoCatalogue_data();
    void musicLabelSourceIntoCatalogue();
    void firebirdSourceOfAnotherEngine();
    void sourceDatesAreKept_data();
    void sourceDatesAreKept();
    void sourceReadAsItStands_data();
    void sourceReadAsItStands();
};

void TestSQLImport::picturePathPlaceholders_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("path");
    // The folder of the source file replaces the placeholder, and the backslashes of the template
    // become slashes: /data/music.dmu gives /data/Covers/a.jpg.
    QTest::newRow("relative folder")
        << u"%RelativePath%\\Covers\\a.jpg"_s << u"/data/music.dmu"_s << u"/data/Covers/a.jpg"_s;
    // Just the last suffix is cut off, so My.Coll.mdb becomes My.Coll and the dot inside the name
    // survives.
    QTest::newRow("file name, any case") << u"%relativepath%/%DBFILENAMEWITHOUTEXT%_cover/x.png"_s
                                         << u"/d/My.Coll.mdb"_s << u"/d/My.Coll_cover/x.png"_s;
    QTest::newRow("environment") << u"%ZRV_SQLTEST_ROOT%\\Covers\\b.jpg"_s << u"/x/y.mdb"_s
                                 << u"/profile/Covers/b.jpg"_s;
    // A reference that is neither a known placeholder nor a set environment variable stays in the
    // path as text; it is not replaced by nothing.
    QTest::newRow("unknown reference kept")
        << u"%NO_SUCH_ZRV_VAR%/c.jpg"_s << u"/x/y.mdb"_s << u"%NO_SUCH_ZRV_VAR%/c.jpg"_s;
}

void TestSQLImport::picturePathPlaceholders()
{
    QFETCH(QString, templ);
    QFETCH(QString, source);
    QFETCH(QString, path);
    // The environment row depends on this value, so it has to be set before the expansion. The
    // data function holds plain text and does not expand anything itself.
    qputenv("ZRV_SQLTEST_ROOT", "/profile");
    QCOMPARE(TZRVImporter_SQL::ExpandPicturePath(templ, source), path);
}

void TestSQLImport::statementSplitting()
{
    // Semicolons inside double quotes, single quotes and backticks must not split, and the doubled
    // apostrophe in it''s must not end its literal. The line break before CREATE is trimmed, and
    // the blank pieces around the last semicolon are dropped, which leaves two statements.
    const QStringList parts = SplitSQLStatements(
        u"INSERT INTO \"a;b\" VALUES ('x;y', 'it''s;');\nCREATE TABLE `c;d` (e);\n;  "_s);
    QCOMPARE(parts, (QStringList{u"INSERT INTO \"a;b\" VALUES ('x;y', 'it''s;')"_s,
                                 u"CREATE TABLE `c;d` (e)"_s}));
}

void TestSQLImport::templatesComplete()
{
    // Ten prefixes times four kinds make 40 names. A template missing for one program would
    // otherwise show up when a user runs that importer.
    for (const char *prefix :
         {"zrv", "catraxx", "musiclabel", "gsoft4u", "musicnizer", "cd_trustee",
          "extreme_music_manager", "album_player", "wensoft", "music_database_2000"})
        for (const char *kind : {"_count", "_select", "_releases", "_tracks"}) {
            const QString name = QLatin1String(prefix) + QLatin1String(kind);
            QVERIFY2(!BuiltInSQLTemplate(name).isEmpty(), qPrintable(name));
            // The name is matched without regard to case. The two results are equal as long as no
            // file of that name lies beside the program, since such a file takes the place of the
            // built-in text.
            QCOMPARE(LoadSQLTemplate(name.toUpper()), BuiltInSQLTemplate(name));
        }
    // The two lookups differ on an unknown name: the built-in one returns a null string, while the
    // loading one throws.
    QVERIFY(BuiltInSQLTemplate(u"nosuch_count"_s).isNull());
    QVERIFY_THROWS_EXCEPTION(std::exception, LoadSQLTemplate(u"nosuch_count"_s));
}

void TestSQLImport::zorvaneSourceIntoCatalogue()
{
    ZRV_REQUIRE_TOOL(u"sqlite3"_s);
    QTemporaryDir dir;
    // The blank and the apostrophe in the name check that the path survives wherever it is handed
    // on, quoted or not.
    const QString source = dir.filePath(u"other's catalogue.db"_s);
    const QByteArray png = imgfix::imageBytes(64, 48, "PNG", Qt::blue);
    // The ids 7 and 9 and the numbers 41 and 42 are neither equal nor start at 1, so a mix-up or a
    // renumbering shows in the results. The length is written 245.0 / 86400 because SQLite would
    // divide two integers to 0. The picture is embedded as a hexadecimal blob literal.
    const QString script =
        TDataModuleMain::GetNewDatabaseSQL() +
        u";\nINSERT INTO Releases2 (ID, Artist, ReleaseName, ReleaseYear, No, Genre, Condition, "
        "Comments, LargePicture) VALUES (7, 'Night Ferry', 'Harbour''s Lights', 1999, 41, 'Rock', "
        "NULL, 'notes', X'"_s +
        QString::fromLatin1(png.toHex()) +
        u"');\nINSERT INTO Releases2 (ID, Artist, ReleaseName, ReleaseYear, No) VALUES "
        "(9, 'Quiet Room', 'Second', 2004, 42);\n"
        "INSERT INTO Tracks2 (ReleaseId, TrackNo, TrackTitle, TrackLength, Artist, DiscNo, IsLive) "
        "VALUES (7, 1, 'Low Tide', 245.0 / 86400, 'Night Ferry', 1, 1), "
        "(7, 2, 'High Water', 0.002, 'Guest', 1, 0), (9, 1, 'Only', NULL, 'Quiet Room', 2, 0);\n"_s;
    const auto built = testsupport::runTool(u"sqlite3"_s, {source}, script.toUtf8());
    QVERIFY2(built.ok(), built.err.constData());
    // Taken after sqlite3 has ended and before the first import, so the three runs below are
    // covered by one comparison.
    const QByteArray before = fileHash(source);
    const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files);

    const QString cls = u"TZRVImporter_ZRV"_s;
    // The list job reports each release with its track count.
    const QString listDb = dir.filePath(u"list.db"_s);
    QList<QJsonObject> events = importfix::runImporter(cls, listDb, source, true);
    QVERIFY2(errorOf(events).isEmpty(), qPrintable(errorOf(events)));
    QCOMPARE(eventsOf(events, u"found"_s, u"release"_s),
             (QStringList{u"Harbour's Lights"_s, u"Second"_s}));
    // The counts stand in the same order as the releases: two tracks for id 7 and one for id 9.
    // The done event then carries their sum, 3.
    QCOMPARE(eventsOf(events, u"found"_s, u"tracks"_s), (QStringList{u"2"_s, u"1"_s}));
    QCOMPARE(eventsOf(events, u"done"_s, u"tracks"_s), QStringList{u"3"_s});

    // Every release, keeping the source's numbers.
    const QString all = dir.filePath(u"all.db"_s);
    events = importfix::runImporter(cls, all, source, false);
    QVERIFY2(errorOf(events).isEmpty(), qPrintable(errorOf(events)));
    QCOMPARE(eventsOf(events, u"done"_s, u"releases"_s), QStringList{u"2"_s});
    // The thumbnail column is tested for presence alone: the release with a picture in the source
    // has one in the catalogue, the other has none.
    QCOMPARE(importfix::sqlRows(all,
                                u"SELECT No, Artist, ReleaseName, ReleaseYear, Genre, "
                                "Comments, ThumbPicture IS NOT NULL FROM Releases2 ORDER BY No"_s),
             (QStringList{u"41|Night Ferry|Harbour's Lights|1999|Rock|notes|1"_s,
                          u"42|Quiet Room|Second|2004|||0"_s}));
    // Tracks are tied to releases through the number, not the id, because the test makes no claim
    // about the ids the new catalogue gives out. The length 0.002 of a day is 172.8 seconds and
    // rounds to 173.
    QCOMPARE(importfix::sqlRows(all, u"SELECT R.No, T.TrackNo, T.TrackTitle, T.Artist, "
                                     "CAST(ROUND(T.TrackLength * 86400) AS INTEGER), T.DiscNo, "
                                     "T.IsLive FROM Tracks2 T JOIN Releases2 R ON R.ID = "
                                     "T.ReleaseId ORDER BY R.No, T.TrackNo"_s),
             (QStringList{u"41|1|Low Tide|Night Ferry|245|1|1"_s,
                          // a length the source leaves empty stays empty
                          u"41|2|High Water|Guest|173|1|0"_s, u"42|1|Only|Quiet Room||2|0"_s}));

    // A chosen release only; its id comes back as the list job reported it.
    const QString one = dir.filePath(u"one.db"_s);
    // The 9 is the ID of the row in the source, not a position in the list and not the release
    // number 42.
    events = importfix::runImporter(cls, one, source, false, {QVariant(9)});
    QVERIFY2(errorOf(events).isEmpty(), qPrintable(errorOf(events)));
    // The count runs over the whole Tracks2 table, so 1 proves that the two tracks of the release
    // left out did not come along.
    QCOMPARE(importfix::sqlRows(one, u"SELECT No, ReleaseName, (SELECT COUNT(*) FROM Tracks2) "
                                     "FROM Releases2"_s),
             QStringList{u"42|Second|1"_s});

    // The source was only read: same bytes, no journal or lock file beside it.
    QCOMPARE(fileHash(source), before);
    QStringList filesAfter = QDir(dir.path()).entryList(QDir::Files);
    // The three target catalogues lie in the same folder as the source. Matching by the start of
    // the name also removes companion files of theirs, so what is left belongs to the source. Both
    // listings are sorted by name and can be compared directly.
    filesAfter.removeIf([](const QString &f) {
        return f.startsWith(u"list.db"_s) || f.startsWith(u"all.db"_s) || f.startsWith(u"one.db"_s);
    });
    QCOMPARE(filesAfter, filesBefore);
}

void TestSQLImport::overrideFilesAndPictureDownloads()
{
    ZRV_REQUIRE_TOOL(u"sqlite3"_s);
    testsupport::LocalHttpServer server;
    QVERIFY(server.listen());
    testsupport::HttpAnswer picture;
    picture.contentType = "image/png";
    picture.body = imgfix::imageBytes(50, 50, "PNG", Qt::red);
    server.setAnswer("/ok.png", picture);
    testsupport::HttpAnswer huge = picture;
    // The body begins as a valid PNG and is padded to exceed the limit, so its size is what sets
    // it apart from the picture that is accepted.
    huge.body.append(QByteArray(SQLPictureMaxBytes + 1, '\0'));
    server.setAnswer("/huge.png", huge);

    QTemporaryDir dir;
    const QString source = dir.filePath(u"s.db"_s);
    // The first address is padded with blanks that have to be trimmed before the request, and the
    // third consists of blanks alone. The arg call binds to the literal and not to the sum, so
    // percent signs in the schema text are left alone.
    const QString script =
        TDataModuleMain::GetNewDatabaseSQL() +
        u";\nINSERT INTO Releases2 (ID, Artist, ReleaseName, No, Comments) VALUES "
        "(1, 'A', 'Fetched', 1, '  %1/ok.png '), (2, 'B', 'Too big', 2, '%1/huge.png'), "
        "(3, 'C', 'Blank', 3, '   ');\n"
        "INSERT INTO Tracks2 (ReleaseId, TrackNo, TrackTitle) VALUES (1, 1, 'One');\n"_s.arg(
            server.baseUrl());
    const auto built = testsupport::runTool(u"sqlite3"_s, {source}, script.toUtf8());
    QVERIFY2(built.ok(), built.err.constData());

    // One query of the source replaced by a file beside the program; the tracks file is
    // UTF-8 with a byte-order mark.
    const QString releasesFile = GetAppFolder() + u"zrv_releases.sql"_s;
    const QString tracksFile = GetAppFolder() + u"zrv_tracks.sql"_s;
    // Set up before the files are written, because a failing QVERIFY returns at once. Files left
    // behind would replace the built-in queries in later tests that read a Zorvane source, and
    // templatesComplete would fail on the next run.
    const auto cleanup = qScopeGuard([&] {
        QFile::remove(releasesFile);
        QFile::remove(tracksFile);
    });
    // The alias decides what happens to the text: as LargePicture_URL it is fetched as a picture.
    // No column is called Comments any more, so the comments of the imported releases are expected
    // to be empty.
    QVERIFY(testsupport::writeFile(releasesFile,
                                   "SELECT ID AS AlbumID, Artist, ReleaseName, No, Comments AS "
                                   "LargePicture_URL FROM Releases2"));
    // The query adds an accented letter to the title. It reaches the catalogue intact only if this
    // file was used, its byte-order mark was skipped and the text was read as UTF-8. The :AlbumID
    // parameter still ties the tracks to their release.
    QVERIFY(testsupport::writeFile(
        tracksFile,
        "\xEF\xBB\xBFSELECT ReleaseID AS AlbumID, TrackNo, TrackTitle || ' \xC3\xA9' AS "
        "TrackTitle FROM Tracks2 WHERE ReleaseID = :AlbumID"));

    const QString target = dir.filePath(u"c.db"_s);
    const QList<QJsonObject> events =
        importfix::runImporter(u"TZRVImporter_ZRV"_s, target, source, false);
    QVERIFY2(errorOf(events).isEmpty(), qPrintable(errorOf(events)));
    // The picture came in within the bound; the oversized answer and the blank address
    // gave none, and the release was imported all the same.
    QCOMPARE(importfix::sqlRows(target, u"SELECT No, ReleaseName, ThumbPicture IS NOT NULL, "
                                        "COALESCE(Comments, '') FROM Releases2 ORDER BY No"_s),
             (QStringList{u"1|Fetched|1|"_s, u"2|Too big|0|"_s, u"3|Blank|0|"_s}));
    QCOMPARE(importfix::sqlRows(target, u"SELECT TrackTitle FROM Tracks2"_s),
             QStringList{u"One \u00e9"_s});
    // One request each for the good and the oversized picture. The blank address must not cause a
    // third.
    QCOMPARE(server.requestCount(), 2);
}

void TestSQLImport::accessSourceThatIsNotAccess()
{
    ZRV_REQUIRE_TOOL(u"mdb-tables"_s);
    QTemporaryDir dir;
    const QString source = dir.filePath(u"not access.mdb"_s);
    // The name ends in .mdb but the content is a run of one letter, so the failure has to come
    // from the tool that reads the file, and the message has to name that tool.
    QVERIFY(testsupport::writeFile(source, QByteArray(4096, 'z')));
    const QList<QJsonObject> events =
        importfix::runImporter(u"TZRVImporter_Catraxx"_s, dir.filePath(u"c.db"_s), source, true);
    QVERIFY2(errorOf(events).contains(u"mdb-tables failed"_s), qPrintable(errorOf(events)));
    QCOMPARE(testsupport::readFile(source), QByteArray(4096, 'z'));
}

// The Access templates run in SQLite on the staged tables; here the staged tables are built
// directly, as mdbtools would leave them.
void TestSQLImport::stagedAccessTemplates_data()
{
    QTest::addColumn<QString>("tables");
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QVariant>("albumId");
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QStringList>("rows");
    // One flat table holds a row per track, and the album exists just as a repeated title. The two
    // rows of the first album disagree on artist and year, and the track numbers 10 and 2 are
    // texts, so both grouping and numeric ordering are put to the test.
    const QString music =
        u"CREATE TABLE MUSIC (\"Album Title\" TEXT, Artist TEXT, \"Year\" TEXT, \"Type of music\" "
        "TEXT, \"Purchase Date\" TEXT, Track TEXT, \"Song Title\" TEXT, \"Time\" TEXT, BPM "
        "INTEGER, "
        "Notes TEXT);"
        "INSERT INTO MUSIC VALUES ('Rock ''n'' Roll', 'Zed', '1970', 'Rock', NULL, '10', 'Ten', "
        "'245', 90, 'n');"
        "INSERT INTO MUSIC VALUES ('Rock ''n'' Roll', 'Amy', '1971', 'Pop', NULL, '2', 'Two', "
        "'60', "
        "NULL, NULL);"
        "INSERT INTO MUSIC VALUES ('Other', 'Bo', '1980', 'Jazz', NULL, '1', 'Solo', '1', NULL, "
        "NULL);"_s;
    QTest::newRow("music database 2000 count")
        << music << u"music_database_2000_count"_s << QVariant() << u"C"_s << QStringList{u"2"_s};
    // The title itself serves as AlbumID. Artist and year are the lowest values of the group,
    // taken independently: Amy comes from one row and 1970 from the other.
    QTest::newRow("music database 2000 select")
        << music << u"music_database_2000_select"_s << QVariant()
        << u"AlbumID|Artist|ReleaseYear|TracksCount"_s
        << QStringList{u"Other|Bo|1980|1"_s, u"Rock 'n' Roll|Amy|1970|2"_s};
    // The id contains apostrophes and is bound as a parameter, so it needs no doubling here. Track
    // 2 must come before track 10, which an ordering by text would reverse.
    QTest::newRow("music database 2000 tracks, apostrophe")
        << music << u"music_database_2000_tracks"_s << QVariant(u"Rock 'n' Roll"_s)
        << u"TrackNo|TrackTitle|TrackLength"_s << QStringList{u"2|Two|60"_s, u"10|Ten|245"_s};

    // LinkP joins album and disc, so 12-2 is disc 2 of album 12. The row 1-1 belongs to album 1
    // and must not slip into album 12. The discs are inserted in reverse and both tracks have
    // sequence 1, so the disc number has to decide the order.
    const QString extreme =
        u"CREATE TABLE Albums (AlbumID INTEGER, Title TEXT, Artists TEXT, PublicationDate TEXT, "
        "Genre TEXT);"
        "CREATE TABLE Tracks (LinkP TEXT, Title TEXT, Sequence INTEGER, PersonalRating INTEGER, "
        "Notes TEXT, Live INTEGER, Lyrics TEXT, Bitrate INTEGER, Genre TEXT, Length REAL);"
        "INSERT INTO Albums VALUES (12, '', 'Band', '1999', 'Rock');"
        "INSERT INTO Albums VALUES (1, 'One', 'Solo', '2001', NULL);"
        "INSERT INTO Tracks VALUES ('12-2', 'B side', 1, 3, NULL, 0, NULL, 128, NULL, 100);"
        "INSERT INTO Tracks VALUES ('12-1', 'A side', 1, 3, NULL, 1, NULL, 128, 'Pop', 200);"
        "INSERT INTO Tracks VALUES ('1-1', 'Elsewhere', 1, 0, NULL, 0, NULL, 0, NULL, 1);"_s;
    // The empty title of album 12 comes out as Release, so the list has no nameless entry.
    QTest::newRow("extreme select")
        << extreme << u"extreme_music_manager_select"_s << QVariant()
        << u"AlbumID|ReleaseName|TracksCount"_s << QStringList{u"12|Release|2"_s, u"1|One|1"_s};
    // The track without a genre takes Rock from its album, while the other keeps its own Pop. The
    // artist comes from the album for both.
    QTest::newRow("extreme tracks of album 12")
        << extreme << u"extreme_music_manager_tracks"_s << QVariant(12)
        << u"DiscNo|TrackTitle|Genre|Artist|TrackLength"_s
        << QStringList{u"1|A side|Pop|Band|200"_s, u"2|B side|Rock|Band|100"_s};

    // Duration is minutes and seconds written as a decimal number: 4.05 means 4 * 60 + 5 = 245
    // seconds and 0.59 means 59. The first track lacks artist and composer, and the album's singer
    // is empty.
    const QString gsoft =
        u"CREATE TABLE ALBUM (ID INTEGER, Singer TEXT, Composer TEXT);"
        "CREATE TABLE Media (ID INTEGER, ALBUM_ID INTEGER, Title TEXT, Composer TEXT, "
        "Series_Id INTEGER, Located TEXT);"
        "CREATE TABLE Track (ID INTEGER, Media_ID INTEGER, Title TEXT, Artist TEXT, Genre TEXT, "
        "Composer TEXT, Duration REAL, Lyrics TEXT, Filename TEXT);"
        "INSERT INTO ALBUM VALUES (1, '', 'Bach');"
        "INSERT INTO Media VALUES (5, 1, 'Suites', 'J. S. Bach', 1, '/m/');"
        "INSERT INTO Track VALUES (40, 5, 'Prelude', NULL, NULL, NULL, 4.05, NULL, 'a.flac');"
        "INSERT INTO Track VALUES (41, 5, 'Allemande', 'Cellist', NULL, 'Other', 0.59, NULL, "
        "'b.flac');"_s;
    // Track numbers follow the order within the medium, so the ids 40 and 41 become 1 and 2. The
    // missing artist falls back to the composer of the medium, J. S. Bach, and not to the Bach of
    // the album. The path is the location joined to the file name.
    QTest::newRow("gsoft4u tracks")
        << gsoft << u"gsoft4u_tracks"_s << QVariant(5)
        << u"TrackNo|TrackTitle|Artist|Composer|TrackLength|FilePath"_s
        << QStringList{u"1|Prelude|J. S. Bach|J. S. Bach|245|/m/a.flac"_s,
                       u"2|Allemande|Cellist|Other|59|/m/b.flac"_s};
}

void TestSQLImport::stagedAccessTemplates()
{
    QFETCH(QString, tables);
    QFETCH(QString, templ);
    QFETCH(QVariant, albumId);
    QFETCH(QString, columns);
    QFETCH(QStringList, rows);
    // Collected outside the block so that the comparison can wait until the connection is gone.
    QStringList seen;
    {
        // The block ends the life of the database handle and the query before removeDatabase is
        // called. Qt warns that a connection is still in use if a handle outlives it.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"staged"_s);
        db.setDatabaseName(u":memory:"_s);
        QVERIFY(db.open());
        for (const QString &statement : SplitSQLStatements(tables))
            QVERIFY2(QSqlQuery(db).exec(statement), qPrintable(statement));
        QSqlQuery q(db);
        QVERIFY2(q.prepare(LoadSQLTemplate(templ)), qPrintable(q.lastError().text()));
        // Count and select queries have no album parameter, and their rows carry an invalid
        // QVariant for that reason.
        if (albumId.isValid())
            q.bindValue(u":AlbumID"_s, albumId);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        while (q.next()) {
            QStringList values;
            // Columns are looked up by name, so their order in the template does not matter. A
            // name the query does not deliver gives an empty value and makes the row comparison
            // fail where a text is expected.
            for (const QString &c : columns.split(u'|')) {
                const QVariant v = q.record().value(c);
                // The templates deliver the length as a fraction of a day. Rounding after the
                // multiplication absorbs the floating-point error and gives whole seconds.
                values << (c == u"TrackLength"_s ? QString::number(qRound(v.toDouble() * 86400))
                                                 : v.toString());
            }
            seen << values.join(u'|');
        }
    }
    QSqlDatabase::removeDatabase(u"staged"_s);
    QCOMPARE(seen, rows);
}

void TestSQLImport::musicLabelSourceIntoCatalogue_data()
{
    // The two flags choose the table layout the script builds, and the third column holds the
    // condition text expected from that layout.
    QTest::addColumn<bool>("conditionTable");
    QTest::addColumn<bool>("trackSeconds");
    QTest::addColumn<QString>("condition"); // of the first release
    // An inline CONDITION column and a "m:ss" TRACKLENGTH text.
    QTest::newRow("inline condition, length text") << false << false << u"Mint"_s;
    // A Condition table, and TRACK_SECONDS that wins over TRACKLENGTH.
    QTest::newRow("condition table, seconds") << true << true << u"Near mint"_s;
}

void TestSQLImport::musicLabelSourceIntoCatalogue()
{
    QFETCH(bool, conditionTable);
    QFETCH(bool, trackSeconds);
    QFETCH(QString, condition);
    ZRV_REQUIRE_TOOL(u"isql-fb"_s);
    QTemporaryDir dir;
    const QString source = dir.filePath(u"music label.fdb"_s);
    const QByteArray png = imgfix::imageBytes(30, 20, "PNG", Qt::green);
    QString script =
        u"CREATE DATABASE '%1' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;\n"_s.arg(
            source);
    script += u"CREATE TABLE MEDIATYPE (MEDIATYPE_ID INTEGER, MEDIANAME VARCHAR(40));\n"
              "CREATE TABLE STYLE (STYLEID INTEGER, STYLENAME VARCHAR(40));\n"
              "CREATE TABLE MEDIA (MEDIA_ID BIGINT, TITLE VARCHAR(100), ARTIST VARCHAR(100), "
              "RELEASEYEAR INTEGER, ORIG_RELEASEYEAR INTEGER, RECORDLABEL VARCHAR(40), "
              "MEDIATYPE_ID INTEGER, STYLEID INTEGER, LOCATION VARCHAR(40), STATUS VARCHAR(20), "
              "PRICE DOUBLE PRECISION, REALVALUE DOUBLE PRECISION, BUYDATE DATE, "
              "DATE_MODIFIED TIMESTAMP, NR VARCHAR(10), RATING INTEGER, COMPOSER VARCHAR(40), "
              "NUMBERINSET INTEGER, FRONTCOVER_BLOB BLOB, BACKCOVER_BLOB BLOB, "
              "NOTES BLOB SUB_TYPE TEXT, "_s;
    // This closes the MEDIA table begun above. The inline layout ends with two text columns and
    // the other with a single id, so the inserts need a different number of values at the end.
    script += conditionTable ? u"CONDITION_ID INTEGER);\n"
                               "CREATE TABLE CONDITION (CONDITION_ID INTEGER, CONDITIONNAME "
                               "VARCHAR(40));\nINSERT INTO CONDITION VALUES (3, 'Near mint');\n"_s
                             : u"CONDITION VARCHAR(20), UPC VARCHAR(20));\n"_s;
    script += u"CREATE TABLE MEDIA_GFX (MEDIA_ID BIGINT, FRONTCOVER_BLOB BLOB);\n"
              "CREATE TABLE FILEASSOCIATION (MEDIA_ID BIGINT, LISTNR INTEGER, MEDIAPATH "
              "VARCHAR(200));\n"
              "CREATE TABLE TRACK (MEDIA_ID BIGINT, LISTNR INTEGER, TITLE VARCHAR(100), "
              "ARTIST VARCHAR(100), BPM INTEGER, STYLEID INTEGER, RATING INTEGER, "
              "COMPOSER VARCHAR(40), TRACKLENGTH VARCHAR(10)"_s;
    // The last column of TRACK differs by layout, a number of seconds or a vinyl side. The
    // importer thus has to cope with the absence of either one.
    script += trackSeconds ? u", TRACK_SECONDS INTEGER);\n"_s : u", VINYL_SIDE VARCHAR(4));\n"_s;
    script +=
        u"INSERT INTO MEDIATYPE VALUES (1, 'Vinyl');\nINSERT INTO STYLE VALUES (5, 'Jazz');\n"_s;
    // Supplies the closing values of the row: the id 3 of the Condition table, or the two texts
    // for CONDITION and UPC.
    const QString cond1 = conditionTable ? u"3"_s : u"'Mint', '0123'"_s;
    const QString cond2 = conditionTable ? u"NULL"_s : u"'Worn', NULL"_s;
    // RELEASEYEAR is empty and ORIG_RELEASEYEAR is 1961, so the expected year shows that the
    // second stands in for the first. The picture is passed as a hexadecimal literal.
    script += u"INSERT INTO MEDIA VALUES (11, 'Blue Hour', 'Ada Lane', NULL, 1961, 'Verve', 1, 5, "
              "'Shelf', 'Owned', 9.5, 20, '2020-05-01', '2021-01-02 03:04:05', '17', 4, "
              "'A. Composer', 1, x'%1', NULL, 'long notes', %2);\n"_s.arg(
                  QString::fromLatin1(png.toHex()), cond1);
    // A release without title, artist, picture or rating, to exercise the defaults. It is number 2
    // in its set, and that number is expected again as the disc number of its track.
    script +=
        u"INSERT INTO MEDIA VALUES (12, NULL, NULL, 1999, NULL, NULL, NULL, NULL, NULL, "
        "NULL, NULL, NULL, NULL, NULL, '18', NULL, NULL, 2, NULL, NULL, NULL, %1);\n"_s.arg(cond2);
    // The seconds differ on purpose from the text 4:05 in the same row. With 100 against 245, the
    // result tells which column was used.
    const QString extra1 = trackSeconds ? u"100"_s : u"'A'"_s;
    const QString extra2 = trackSeconds ? u"NULL"_s : u"NULL"_s;
    // The second track has no artist or style and an unreadable length. The last one has no length
    // at all.
    script += u"INSERT INTO TRACK VALUES (11, 1, 'So What', 'Ada Lane', 120, 5, 3, 'M. D.', "
              "'4:05', %1);\n"
              "INSERT INTO TRACK VALUES (11, 2, 'Blue', NULL, NULL, NULL, NULL, NULL, 'bad', %2);\n"
              "INSERT INTO TRACK VALUES (12, 1, 'Alone', 'Someone', NULL, NULL, NULL, NULL, NULL, "
              "%2);\n"
              "INSERT INTO FILEASSOCIATION VALUES (11, 1, '/music/so what.flac');\nCOMMIT;\n"_s.arg(
                  extra1, extra2);
    QString output;
    QVERIFY2(runIsql(script, &output), qPrintable(output));
    // Hashed after isql-fb has finished with the file, so changes made while building it do not
    // count.
    const QByteArray before = fileHash(source);

    const QString cls = u"TZRVImporter_MusicLabel"_s;
    QList<QJsonObject> events = importfix::runImporter(cls, dir.filePath(u"l.db"_s), source, true);
    QVERIFY2(errorOf(events).isEmpty(), qPrintable(errorOf(events)));
    // The missing title is already replaced by Empty in the list, before anything is imported.
    QCOMPARE(eventsOf(events, u"found"_s, u"release"_s), (QStringList{u"Blue Hour"_s, u"Empty"_s}));
    QCOMPARE(eventsOf(events, u"found"_s, u"year"_s), (QStringList{u"1961"_s, u"1999"_s}));

    const QString target = dir.filePath(u"c.db"_s);
    events = importfix::runImporter(cls, target, source, false);
    QVERIFY2(errorOf(events).isEmpty(), qPrintable(errorOf(events)));
    QCOMPARE(eventsOf(events, u"done"_s, u"releases"_s), QStringList{u"2"_s});
    QCOMPARE(eventsOf(events, u"done"_s, u"tracks"_s), QStringList{u"3"_s});
    QCOMPARE(importfix::sqlRows(target, u"SELECT No, Artist, ReleaseName, ReleaseYear, Label, "
                                        "MediaType, Genre, DiscCount, "
                                        "ThumbPicture IS NOT NULL, Rating FROM Releases2 "
                                        "ORDER BY No"_s),
             // The source's rating is kept; one without takes the catalogue's default.
             (QStringList{u"17|Ada Lane|Blue Hour|1961|Verve|Vinyl|Jazz|1|1|4"_s,
                          u"18|Empty|Empty|1999||||2|0|5"_s}));
    QCOMPARE(importfix::sqlRows(target, u"SELECT Condition FROM Releases2 WHERE No = 17"_s),
             QStringList{condition});
    // The expected length follows the layout: TRACK_SECONDS gives 100, while the text 4:05 gives 4
    // * 60 + 5 = 245. A side can be expected in the second case alone, where the column exists.
    const QString length1 = trackSeconds ? u"100"_s : u"245"_s;
    const QString side1 = trackSeconds ? QString() : u"A"_s;
    // The track without artist or genre inherits Ada Lane and Jazz from its release. Both the text
    // bad and a missing length become 0, unlike in the Zorvane import, where an empty length stays
    // empty.
    QCOMPARE(importfix::sqlRows(target, u"SELECT R.No, T.TrackNo, T.TrackTitle, "
                                        "COALESCE(T.Artist, ''), "
                                        "CAST(ROUND(T.TrackLength * 86400) AS INTEGER), "
                                        "COALESCE(T.Side, ''), COALESCE(T.FilePath, ''), T.BPM, "
                                        "T.Genre, T.DiscNo FROM Tracks2 T JOIN Releases2 R ON "
                                        "R.ID = T.ReleaseId ORDER BY R.No, T.TrackNo"_s),
             (QStringList{u"17|1|So What|Ada Lane|%1|%2|/music/so what.flac|120|Jazz|1"_s.arg(
                              length1, side1),
                          u"17|2|Blue|Ada Lane|0||||Jazz|1"_s, u"18|1|Alone|Someone|0|||||2"_s}));

    // The engine attached a copy: the source is byte for byte what isql-fb left.
    QCOMPARE(fileHash(source), before);
}

void TestSQLImport::firebirdSourceOfAnotherEngine()
{
    ZRV_REQUIRE_TOOL(u"isql-fb"_s);
    QTemporaryDir dir;
    const QString source = dir.filePath(u"new.fdb"_s);
    // An empty database is enough, since the import is expected to stop at the format version
    // before it looks for tables.
    QVERIFY(runIsql(u"CREATE DATABASE '%1' USER 'SYSDBA';\nCOMMIT;\n"_s.arg(source)));
    QByteArray bytes = testsupport::readFile(source);
    // As a Firebird 4 file: ODS word 0x800D, minor 0 at offset 64.
    bytes[18] = 0x0D;
    const QString newer = dir.filePath(u"fb4.fdb"_s);
    QVERIFY(testsupport::writeFile(newer, bytes));
    const QByteArray before = fileHash(newer);
    QList<QJsonObject> events =
        importfix::runImporter(u"TZRVImporter_MusicLabel"_s, dir.filePath(u"c.db"_s), newer, false);
    const QString error = errorOf(events);
    // The message has to name both the format found in the file and the engine that could open it,
    // so that the user knows what to install.
    QVERIFY2(error.contains(u"ODS 13.0 (Firebird 4.0)"_s), qPrintable(error));
    QVERIFY2(error.contains(u"Firebird 4.0 or 5.0 engine"_s), qPrintable(error));
    QCOMPARE(fileHash(newer), before);

    const QString text = dir.filePath(u"text.fdb"_s);
    // Plain text under a database name has to be reported as no database, not as one of another
    // version.
    QVERIFY(testsupport::writeFile(text, QByteArray(200, 'x')));
    events =
        importfix::runImporter(u"TZRVImporter_MusicLabel"_s, dir.filePath(u"c.db"_s), text, false);
    QVERIFY2(errorOf(events).contains(u"is not a valid Firebird database"_s),
             qPrintable(errorOf(events)));
}

void TestSQLImport::sourceDatesAreKept_data()
{
    QTest::addColumn<QString>("added");   // SQL literal of the source
    QTest::addColumn<QString>("updated"); // SQL literal of the source
    QTest::addColumn<QString>("stored");  // DateAdded|LastModified in the catalogue
    QTest::newRow("date and time texts") << u"'2003-04-05 06:07:08'"_s << u"'2019-10-11 12:13:14'"_s
                                         << u"2003-04-05 06:07:08|2019-10-11 12:13:14"_s;
    // The T between date and time is accepted, and seconds that are absent are stored as 00: 12:13
    // becomes 12:13:00.
    QTest::newRow("ISO texts with T") << u"'2003-04-05T06:07:08'"_s << u"'2019-10-11T12:13'"_s
                                      << u"2003-04-05 06:07:08|2019-10-11 12:13:00"_s;
    // A date without a time is stored as midnight of that day.
    QTest::newRow("dates only") << u"'1999-12-31'"_s << u"'2000-01-01'"_s
                                << u"1999-12-31 00:00:00|2000-01-01 00:00:00"_s;
}

void TestSQLImport::sourceDatesAreKept()
{
    QFETCH(QString, added);
    QFETCH(QString, updated);
    QFETCH(QString, stored);
    ZRV_REQUIRE_TOOL(u"sqlite3"_s);
    QTemporaryDir dir;
    const QString source = dir.filePath(u"musicnizer.db"_s);
    const auto built = testsupport::runTool(
        u"sqlite3"_s, {source},
        (musicNizerSchema() + musicNizerRelease(1, u"Harbour Lights"_s, added, updated)).toUtf8());
    QVERIFY2(built.ok(), built.err.constData());
    const QString db = dir.filePath(u"c.db"_s);
    const QList<QJsonObject> events =
        importfix::runImporter(u"TZRVImporter_MusicNizer"_s, db, source, false);
    QVERIFY2(errorOf(events).isEmpty(), qPrintable(errorOf(events)));
    QCOMPARE(eventsOf(events, u"done"_s, u"releases"_s), QStringList{u"1"_s});
    // strftime accepts date texts as well as Julian day numbers, so the check does not depend on
    // how the catalogue stores the value. Something SQLite cannot read as a date would give NULL
    // and fail the comparison.
    QCOMPARE(importfix::sqlRows(db, u"SELECT strftime('%Y-%m-%d %H:%M:%S', DateAdded), "
                                    "strftime('%Y-%m-%d %H:%M:%S', LastModified) "
                                    "FROM Releases2"_s),
             QStringList{stored});
}

void TestSQLImport::sourceReadAsItStands_data()
{
    // Two importers times two states of the source give the four rows below.
    QTest::addColumn<QString>("className");
    QTest::addColumn<bool>("leftAfterCrash"); // else still open in the writing program
    QTest::newRow("catalogue open elsewhere") << u"TZRVImporter_ZRV"_s << false;
    QTest::newRow("catalogue with a log left") << u"TZRVImporter_ZRV"_s << true;
    QTest::newRow("MusicNizer open elsewhere") << u"TZRVImporter_MusicNizer"_s << false;
    QTest::newRow("MusicNizer with a log left") << u"TZRVImporter_MusicNizer"_s << true;
}

void TestSQLImport::sourceReadAsItStands()
{
    QFETCH(QString, className);
    QFETCH(bool, leftAfterCrash);
    const bool zrv = className == u"TZRVImporter_ZRV"_s;
    QTemporaryDir dir;
    // The source gets a folder of its own because the whole folder is hashed later. The target
    // catalogue goes one level up and stays out of that comparison.
    const QString live = dir.filePath(u"live/source.db"_s);
    QVERIFY(QDir().mkpath(dir.filePath(u"live"_s)));
    const QString connection = u"writer"_s;
    // Declared outside the block, so it runs after the writer handle has been destroyed, even when
    // a failed check returns early. It also runs before the temporary directory is deleted.
    const auto removeWriter = qScopeGuard([&] { QSqlDatabase::removeDatabase(connection); });
    {
        QSqlDatabase writer = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
        writer.setDatabaseName(live);
        QVERIFY(writer.open());
        // The first release reaches the file; the second stays in the write-ahead log.
        const QString first = zrv ? u"INSERT INTO Releases2 (ID, Artist, ReleaseName, No) "
                                    "VALUES (1, 'Night Ferry', 'In the file', 1);\n"_s
                                  : musicNizerRelease(1, u"In the file"_s, u"NULL"_s, u"NULL"_s);
        const QString second = zrv ? u"INSERT INTO Releases2 (ID, Artist, ReleaseName, No) "
                                     "VALUES (2, 'Night Ferry', 'In the log', 2);\n"_s
                                   : musicNizerRelease(2, u"In the log"_s, u"NULL"_s, u"NULL"_s);
        // Schema and first release are written while the log is still off, which puts them into
        // the main file.
        QVERIFY(execEach(
            writer,
            (zrv ? TDataModuleMain::GetNewDatabaseSQL() + u";\n"_s : musicNizerSchema()) + first));
        // With automatic checkpoints switched off, SQLite does not move the next insert from the
        // log into the main file by itself. This has to come after the first release and before
        // the second.
        QVERIFY(execEach(writer, u"PRAGMA journal_mode=WAL;\nPRAGMA wal_autocheckpoint=0;\n"_s));
        QVERIFY(execEach(writer, second));
        // Confirms the premise of the test: without content in the log, an importer that ignores
        // it would pass as well.
        QVERIFY(QFileInfo(live + u"-wal"_s).size() > 0);

        QString source = live;
        if (leftAfterCrash) {
            // What a crash leaves: the file and its log, nobody holding them.
            QVERIFY(QDir().mkpath(dir.filePath(u"left"_s)));
            source = dir.filePath(u"left/source.db"_s);
            // Copied while the writer is still open, since closing it first would fold the log
            // into the main file. The shared-memory file is not copied, so the reader finds a
            // database and its log without the index that goes with them.
            QVERIFY(QFile::copy(live, source));
            QVERIFY(QFile::copy(live + u"-wal"_s, source + u"-wal"_s));
        }
        const QString folder = QFileInfo(source).absolutePath();
        // In the open case the folder also holds the shared-memory file of the writer, and its
        // bytes are compared too.
        const QMap<QString, QByteArray> before = hashesBeside(folder);

        const QString db = dir.filePath(u"c.db"_s);
        const QList<QJsonObject> events = importfix::runImporter(className, db, source, false);
        QVERIFY2(errorOf(events).isEmpty(), qPrintable(errorOf(events)));
        // Two releases mean that the log was read along with the file. One would mean that the
        // second insert was missed.
        QCOMPARE(eventsOf(events, u"done"_s, u"releases"_s), QStringList{u"2"_s});
        QCOMPARE(importfix::sqlRows(db, u"SELECT ReleaseName FROM Releases2 ORDER BY ID"_s),
                 (QStringList{u"In the file"_s, u"In the log"_s}));
        // Read only: the same files beside the source, byte for byte.
        QCOMPARE(hashesBeside(folder), before);
        // Closing comes after the comparison because the last connection to close checkpoints the
        // log and deletes it, which would change the very files being compared.
        writer.close();
    }
}

// Supplies the application object that Qt's SQL drivers need before a connection can be opened.
QTEST_MAIN(TestSQLImport)
#include "tst_sqlimport.moc"
