// Importers keep every value they are given: another catalogue of this program column by
// column, ratings, UTF-8 text files without a byte-order mark, dates in the user's regional
// format, files under an audio name that hold no audio, and the disc count of a Collectorz
// export. Each fixture is built here; the stored values are read back with SQL.

#include "core/uKWStrings.h"
#include "core/uTextToDate.h"
#include "database/dmMain.h"
#include "platform/codepage/CodePage.h"
#include "readers/tags/uTagReader.h"

#include "support/AudioFixtures.h"
#include "support/ImageFixtures.h"
#include "support/ImportFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// An empty result means that the run reported no error. Tests use it both as the condition and as
// the message shown on failure.
QString errorOf(const QList<QJsonObject> &events)
{
    QStringList errors;
    for (const QJsonObject &e : events)
        if (e.value(u"event"_s).toString() == u"error"_s)
            errors << e.value(u"message"_s).toString();
    return errors.join(u'\n');
}

// Every row of `sql` with each value as SQLite quotes it, so that a null, an empty text,
// a number and a blob all stay apart.
QStringList quotedRows(const QString &path, const QString &sql)
{
    QStringList rows;
    // The address of a local variable makes the connection name differ from that of any other call
    // still running.
    const QString name = u"quoted%1"_s.arg(quintptr(&rows));
    {
        // The inner block ends the handle and the query before the connection is removed by name.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(path);
        if (!db.open())
            return {u"cannot open "_s + path};
        QSqlQuery q(db);
        if (!q.exec(sql))
            return {u"bad query: "_s + q.lastError().text()};
        // Nothing is quoted here; that is left to the SQL passed in. A plain null would come out
        // as empty text, so a query that must tell the two apart has to use quote(). Failures
        // above come back as a single row of text and not as an empty list.
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < q.record().count(); ++i)
                values << q.value(i).toString();
            rows << values.join(u" | "_s);
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// The table's columns but its key, each quoted, with the references to other tables given
// as the referenced row's own value (keys differ between two files, values must not).
QString comparableRows(const QString &path, const QString &table,
                       const QList<QPair<QString, QString>> &references)
{
    // The column names are read from the file itself, so a column added to the table later is
    // compared without a change here.
    QStringList columns;
    for (const QString &row : quotedRows(path, u"SELECT name FROM pragma_table_info('%1') "
                                               "ORDER BY cid"_s.arg(table))) {
        // Keys are given out anew in the target, so they would differ even after a perfect import.
        if (row == u"ID"_s)
            continue;
        QString expression = u"quote(T.\"%1\")"_s.arg(row);
        // The names are compared without regard to case, as SQLite does for column names.
        for (const auto &[column, lookup] : references)
            if (row.compare(column, Qt::CaseInsensitive) == 0)
                expression = lookup;
        // Each value carries its column name, so a mismatch shows where it lies: a track number of
        // 2 becomes "TrackNo=2". A lookup that finds no row gives NULL, and joining text to NULL
        // gives NULL in SQLite, which would lose the name too. IFNULL prevents that.
        columns << u"'%1=' || IFNULL(%2, 'NULL')"_s.arg(row, expression);
    }
    // Credits of the release and of its tracks each keep their order.
    const QString order = table == u"Musicians2"_s ? u"T.TrackId IS NOT NULL, T.ID"_s : u"T.ID"_s;
    // For Musicians2 the first sort term is 0 for a credit of a release and 1 for one of a track,
    // so all release credits come first. The two kinds may then be stored in a different mix in
    // the target without failing the comparison, while the order within each kind still counts.
    return u"SELECT %1 FROM %2 T ORDER BY %3"_s.arg(columns.join(u", "_s), table, order);
}

// Builds one query and runs it on the given file, so two catalogues can be compared by calling it
// for both.
QStringList tableRows(const QString &path, const QString &table)
{
    // A release is known by its No instead of its key: a track whose ReleaseId is 4 is compared as
    // 17 in the source, and must lead to 17 in the target whatever key the release got there.
    const QString releaseNo = u"(SELECT quote(No) FROM Releases2 R WHERE R.ID = T.ReleaseId)"_s;
    const QString trackTitle =
        u"(SELECT quote(TrackTitle) FROM Tracks2 X WHERE X.ID = T.TrackId)"_s;
    QList<QPair<QString, QString>> references;
    if (table != u"Releases2"_s)
        references << qMakePair(u"ReleaseId"_s, releaseNo);
    // Credits may also point to a track, which is known by its title: the credit of Bob compares
    // as 'Long'. Titles used in the fixture must therefore differ from each other.
    if (table == u"Musicians2"_s)
        references << qMakePair(u"TrackId"_s, trackTitle);
    return quotedRows(path, comparableRows(path, table, references));
}

// Runs one statement, with the values bound to its question marks in order. Binding is what lets
// the pictures go in as blobs.
bool execAll(QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        return false;
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

QByteArray junkBytes(int size)
{
    // Noise that happens to hold no MPEG frame sync (no 0xFF byte), so it is no audio.
    QByteArray bytes(size, '\0');
    quint32 x = 2463534242u;
    for (char &c : bytes) {
        // Each step mixes the number with shifted copies of itself. The start must not be zero, as
        // zero would stay zero for ever. As it is fixed, the noise is the same in each run.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The remainder of a division by 255 is at most 254, which is how the byte 0xFF is kept
        // out.
        c = char(x % 255);
    }
    return bytes;
}

} // namespace

class TestImportValues : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs after each test and each data row, even a failed one. The date test changes the default
    // locale of the whole process, which would otherwise reach the tests after it.
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void catalogueRoundTrip();
    void ratings_data();
    void ratings();
    void systemCodePage_data();
    void systemCodePage();
    void textFilesWithoutMark_data();
    void textFilesWithoutMark();
    void playlistEntriesLeftOutAreLogged();
    void regionalDates_data();
    void regionalDates();
    void filesThatAreNoAudio_data();
    void filesThatAreNoAudio();
    void collectorzDiscCount_data();
    void collectorzDiscCount();
    void toolCreatesCatalogue();

private:
    // Shared by several tests and kept until the test object goes. Catalogues are named after
    // their data row so that each starts new, while the source files are overwritten from row to
    // row.
    QTemporaryDir m_dir;
};

void TestImportValues::initTestCase()
{
    QVERIFY(m_dir.isValid());
    LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s);
}

// Fills a catalogue with SQL, imports it into a second one, and compares the four tables column by
// column. As the source is written without the importer, a value it loses or changes shows up as a
// difference.
void TestImportValues::catalogueRoundTrip()
{
    const QString source = m_dir.filePath(u"round trip source.db"_s);
    {
        TDataModuleMain maker;
        maker.CreateNewDB(source, TDataModuleMain::GetNewDatabaseSQL());
    }
    // The large pictures differ in size, colour or format, so a front stored as a back would be
    // noticed.
    const QByteArray front = imgfix::imageBytes(64, 48, "PNG", Qt::blue);
    const QByteArray thumb = imgfix::imageBytes(12, 9, "PNG", Qt::blue);
    const QByteArray back = imgfix::imageBytes(40, 40, "JPEG", Qt::red);
    const QByteArray media = imgfix::imageBytes(30, 30, "PNG", Qt::green);
    const QByteArray other1 = imgfix::imageBytes(20, 10, "PNG", Qt::yellow);
    // These 35 bytes are no image. They must still arrive unchanged, since the importer copies
    // what the column holds whether or not it can be shown.
    const QByteArray other2 = QByteArray("not a picture this program can show", 35);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"roundtripsource"_s);
        db.setDatabaseName(source);
        QVERIFY(db.open());
        // Release 4 is full, release 9 leaves nearly everything empty: no stars, no
        // currency, no SPARS code, no medium.
        QVERIFY(execAll(
            db,
            u"INSERT INTO Releases2 (ID, Artist, ReleaseName, ReleaseYear, No, Rating, Genre, "
            "MediaType, Currency, Spars, Condition, CountryCode, DateAdded, LastModified, "
            "DatePurchased, Price, Comments, Custom1, Custom4, Custom10, LargePicture, "
            "ThumbPicture, LargePictureBack, ThumbPictureBack, LargePictureMedia, "
            "ThumbPictureMedia, IsLive, DiscCount) VALUES (4, 'Night Ferry', 'Harbour Lights', "
            "1999, 17, 7, 'Rock', 'CD', 'EUR', 'AAD', 'Mint', 'DE', '2001-02-03 04:05:06', "
            "'2002-03-04 05:06:07', '2000-12-31', 12.5, 'liner notes', 'shelf 3', 42, NULL, ?, "
            "?, ?, ?, ?, ?, 1, 2)"_s,
            {front, thumb, back, thumb, media, thumb}));
        // The nulls are the point of this row. An Audio Catalog row without a rating takes the
        // default of 5, but here an empty rating has to stay empty, and so does the date of the
        // last change.
        QVERIFY(execAll(db,
                        u"INSERT INTO Releases2 (ID, Artist, ReleaseName, No, Rating, Currency, "
                        "Spars, MediaType, Condition, DateAdded, LastModified) VALUES (9, "
                        "'Quiet Room', 'Second', 18, NULL, NULL, NULL, NULL, NULL, "
                        "'1998-07-06 00:00:00', NULL)"_s,
                        {}));
        // Tracks in neither length nor number order; two play parts of one file by its
        // cue sheet and one file of a disc image, each with its locator.
        QVERIFY(execAll(
            db,
            u"INSERT INTO Tracks2 (ID, ReleaseId, DiscNo, TrackNo, TrackTitle, Artist, "
            "TrackLength, Rating, FilePath, FileType, Custom3, IsBlank, Lyrics, DateAdded, "
            "LastModified) VALUES "
            "(21, 4, 1, 2, 'Long', 'Night Ferry', 600.0 / 86400, 8, '/music/whole.flac', "
            "'CUE:15:615', 'take 2', 0, 'la la', '2001-02-03 04:05:06', NULL), "
            "(22, 4, 1, 1, 'Short', NULL, 15.0 / 86400, NULL, '/music/whole.flac', "
            "'CUE:0:15', NULL, NULL, NULL, '2001-02-03 04:05:06', NULL), "
            "(23, 4, 2, 1, 'From the image', 'Guest', 200.0 / 86400, 4, '/images/disc.iso', "
            "'ISO:/MUSIC/03 x.flac', NULL, 1, NULL, NULL, NULL), "
            "(24, 9, 1, 1, 'Only', 'Quiet Room', NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
            "NULL, NULL)"_s,
            {}));
        // Ann Reed and Dee are credited on releases, Bob and Cy on single tracks, with the other
        // reference left null. Both kinds have to find their new owner, because the keys in the
        // target may differ.
        QVERIFY(execAll(db,
                        u"INSERT INTO Musicians2 (ID, Musician, Instrument, ReleaseId, TrackId) "
                        "VALUES (31, 'Ann Reed', 'Producer', 4, NULL), "
                        "(32, 'Bob', 'Bass', NULL, 21), (33, 'Cy', NULL, NULL, 23), "
                        "(34, 'Dee', 'Piano', 9, NULL)"_s,
                        {}));
        // Two pictures of one release, so their order is tested as well as their content.
        QVERIFY(execAll(db,
                        u"INSERT INTO OtherPictures2 (ID, Picture, ReleaseId) VALUES "
                        "(41, ?, 4), (42, ?, 4)"_s,
                        {other1, other2}));
        // Closed here and removed once the block has ended the handle, so the importer opens a
        // file that nothing else holds.
        db.close();
    }
    QSqlDatabase::removeDatabase(u"roundtripsource"_s);

    const QString target = m_dir.filePath(u"round trip target.db"_s);
    const QList<QJsonObject> events =
        importfix::runImporter(u"TZRVImporter_ZRV"_s, target, source, false);
    QVERIFY2(errorOf(events).isEmpty(), qPrintable(errorOf(events)));
    QCOMPARE(events.last().value(u"event"_s).toString(), u"done"_s);
    // Both releases and all four tracks must be counted, even the track with neither length nor
    // file.
    QCOMPARE(events.last().value(u"releases"_s).toInt(), 2);
    QCOMPARE(events.last().value(u"tracks"_s).toInt(), 4);

    for (const QString &table :
         {u"Releases2"_s, u"Tracks2"_s, u"Musicians2"_s, u"OtherPictures2"_s}) {
        const QStringList expected = tableRows(source, table);
        // Without this check a mistake in the query would go unseen: it would fail in the same way
        // on both files, and the two equal messages would pass as equal rows.
        QVERIFY2(!expected.isEmpty() && !expected.first().startsWith(u"bad query"_s),
                 qPrintable(expected.value(0)));
        QCOMPARE(tableRows(target, table), expected);
    }
}

void TestImportValues::ratings_data()
{
    // The rating cell of an Audio Catalog row holds the stored rating (half stars). Music
    // Catalog Master's favourite and the SQL sources have their rows in tst_mcm and
    // tst_sqlimport; another catalogue of this program has its in the round trip.
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QString>("rating");
    // The values are on the stored scale, where 9 means four and a half stars. They pass through
    // unchanged, not doubled or halved.
    QTest::newRow("nine half stars") << QByteArray("9") << u"9"_s;
    QTest::newRow("ten") << QByteArray(" 10 ") << u"10"_s;
    // Zero is a rating of its own and must not be taken for an empty cell.
    QTest::newRow("zero") << QByteArray("0") << u"0"_s;
    QTest::newRow("empty takes the default") << QByteArray() << u"5"_s;
    QTest::newRow("no number takes the default") << QByteArray("great") << u"5"_s;
}

void TestImportValues::ratings()
{
    QFETCH(QByteArray, cell);
    QFETCH(QString, rating);
    const QString source = m_dir.filePath(u"rating source.ac"_s);
    // The first number on a line names the field, with 16 as the rating. The second is 1
    // throughout, since all the lines describe the same row.
    QVERIFY(testsupport::writeFile(
        source, "0,1,Night Ferry\r\n1,1,Low Tide\r\n2,1,Harbour\r\n16,1," + cell + "\r\n"));
    const QString db = m_dir.filePath(u"rating %1.db"_s.arg(QTest::currentDataTag()));
    const QList<QJsonObject> events =
        importfix::runImporter(u"TZRVImporter_AudioCatalog"_s, db, source, false);
    QVERIFY2(errorOf(events).isEmpty(), qPrintable(errorOf(events)));
    // A null would otherwise be hard to tell from an empty text in the message of a failed
    // comparison.
    QCOMPARE(importfix::sqlRows(db, u"SELECT IFNULL(Rating, 'NULL') FROM Releases2"_s),
             QStringList{rating});
}

void TestImportValues::systemCodePage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QByteArray("Abba") << u"Abba"_s;
    // Valid UTF-8 is recognised by its bytes alone: C3 96 becomes one letter.
    QTest::newRow("utf-8") << QByteArray("\xC3\x96l Album") << u"\u00d6l Album"_s;
    QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF\xC3\xA9") << u"\u00e9"_s;
    // D6 opens a two-byte sequence in UTF-8, but the "l" after it cannot continue one. The text is
    // therefore read as Windows-1252, where D6 is the same letter and 80 is the euro sign.
    QTest::newRow("windows-1252") << QByteArray("\xD6l Album \x80") << u"\u00d6l Album \u20ac"_s;
    // A lead byte with nothing after it makes the text invalid as UTF-8, so it too is read as
    // Windows-1252 and C3 becomes a letter by itself.
    QTest::newRow("utf-8 cut off at the end") << QByteArray("ab\xC3") << u"ab\u00c3"_s;
    // The choice is made for the whole text, not letter by letter. The stray E9 at the end means
    // that even the valid pair C3 A9 before it is read as two letters.
    QTest::newRow("mostly utf-8 with one stray byte")
        << QByteArray("\xC3\xA9t\xE9") << u"\u00c3\u00a9t\u00e9"_s;
}

void TestImportValues::systemCodePage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(platform::decodeSystemCodePage(bytes), text);
}

void TestImportValues::textFilesWithoutMark_data()
{
    // The same list in every shape; each must give what its .m3u8 gives.
    QTest::addColumn<QString>("importer");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    // In C++ a hex escape takes in every hex digit that follows it. The "l" and "r" after the
    // escapes here end them; a letter from a to f would be swallowed and need a split literal.
    const QByteArray folder = "/music/\xC3\x96l Album/";
    const QByteArray m3u =
        "#EXTM3U\n#EXTINF:245,\xC3\x84rzte - \xC3\x96l Song\n" + folder + "01 \xC3\x96l Song.mp3\n";
    // The title line holds artist and title in one text, parted by " - ", and the importer has to
    // split it to give the same row as the other formats.
    const QByteArray pls = "[playlist]\nFile1=" + folder +
                           "01 \xC3\x96l Song.mp3\nTitle1=\xC3\x84rzte - \xC3\x96l Song\n"
                           "Length1=245\nNumberOfEntries=1\n";
    QTest::newRow("m3u8") << u"TZRVImporter_Playlist"_s << u"list.m3u8"_s << m3u;
    // The same bytes as in the row above under another extension, so the encoding has to be found
    // from the content.
    QTest::newRow("m3u in UTF-8") << u"TZRVImporter_Playlist"_s << u"list.m3u"_s << m3u;
    QTest::newRow("m3u in Windows-1252")
        << u"TZRVImporter_Playlist"_s << u"list.m3u"_s
        << QByteArray("#EXTM3U\n#EXTINF:245,\xC4rzte - \xD6l Song\n/music/\xD6l Album/01 "
                      "\xD6l Song.mp3\n");
    QTest::newRow("pls in UTF-8") << u"TZRVImporter_Playlist"_s << u"list.pls"_s << pls;
    // The time is written as 4:05, which is 4 x 60 + 5 = 245 seconds, as in the playlists. File
    // name and folder come in two separate lines and must be joined into one path.
    QTest::newRow("audio catalog in UTF-8")
        << u"TZRVImporter_AudioCatalog"_s << u"list.ac"_s
        << QByteArray("0,1,\xC3\x84rzte\r\n1,1,\xC3\x96l Song\r\n2,1,\xC3\x96l Album\r\n"
                      "4,1,1\r\n19,1,4:05\r\n20,1,01 \xC3\x96l Song.mp3\r\n21,1," +
                      folder + "\r\n");
}

void TestImportValues::textFilesWithoutMark()
{
    QFETCH(QString, importer);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    const QString source = m_dir.filePath(fileName);
    QVERIFY(testsupport::writeFile(source, bytes));
    const QString db = m_dir.filePath(u"text %1.db"_s.arg(QTest::currentDataTag()));
    const QList<QJsonObject> events = importfix::runImporter(importer, db, source, false);
    QVERIFY2(errorOf(events).isEmpty(), qPrintable(errorOf(events)));
    QCOMPARE(importfix::sqlRows(db, u"SELECT Artist, ReleaseName FROM Releases2"_s),
             QStringList{u"\u00c4rzte|\u00d6l Album"_s});
    // The expected path is compared in full, which shows that the folder and the file name were
    // decoded alike.
    QCOMPARE(
        importfix::sqlRows(db, u"SELECT Artist, TrackTitle, "
                               "CAST(ROUND(TrackLength * 86400) AS INTEGER), FilePath "
                               "FROM Tracks2"_s),
        QStringList{u"\u00c4rzte|\u00d6l Song|245|/music/\u00d6l Album/01 \u00d6l Song.mp3"_s});
}

void TestImportValues::playlistEntriesLeftOutAreLogged()
{
    // Neither the list nor the (missing) file names an artist: nothing can be added, and the
    // log says which entries stayed out.
    const QString source = m_dir.filePath(u"no artist.pls"_s);
    // "Untitled" has no " - " in it, so it gives a title but no artist.
    QVERIFY(testsupport::writeFile(source, "[playlist]\nFile1=/nowhere/Some Folder/01.mp3\n"
                                           "Title1=Untitled\nNumberOfEntries=1\n"));
    // Made before the run, so that it is in place when the importer logs the entries it leaves
    // out.
    testsupport::DebugLogCapture log;
    const QString db = m_dir.filePath(u"no artist.db"_s);
    const QList<QJsonObject> events =
        importfix::runImporter(u"TZRVImporter_Playlist"_s, db, source, false);
    QVERIFY2(errorOf(events).isEmpty(), qPrintable(errorOf(events)));
    // An entry left out is no error: the run reports none, and the catalogue stays empty.
    QCOMPARE(importfix::sqlRows(db, u"SELECT COUNT(*) FROM Releases2"_s), QStringList{u"0"_s});
    QVERIFY2(log.contains(u"1 entries of /nowhere/Some Folder/ not imported"_s),
             qPrintable(log.texts().join(u'\n')));
}

void TestImportValues::regionalDates_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    // Both day and month are at most 12, so reading them in the wrong order would give 4 May, a
    // valid but different date. A day such as the 25th would not show that mistake.
    const QDate day(2003, 4, 5);
    QTest::newRow("US short, two-digit year") << u"en_US"_s << u"4/5/03"_s << day;
    QTest::newRow("US short, four-digit year") << u"en_US"_s << u"4/5/2003"_s << day;
    QTest::newRow("US short, leading zeros") << u"en_US"_s << u"04/05/2003"_s << day;
    QTest::newRow("US long") << u"en_US"_s << u"Saturday, April 5, 2003"_s << day;
    QTest::newRow("German") << u"de_DE"_s << u"05.04.2003"_s << day;
    QTest::newRow("German, two-digit year") << u"de_DE"_s << u"5.4.03"_s << day;
    QTest::newRow("British") << u"en_GB"_s << u"05/04/2003"_s << day;
    QTest::newRow("ISO in any locale") << u"en_US"_s << u"2003-04-05"_s << day;
    QTest::newRow("ISO with time") << u"de_DE"_s << u"2003-04-05T10:11:12"_s << day;
    // Worked out from today's date, so that the row does not age. In 2030, for example, the year
    // would be 1990 and the text "4/5/90". The fill character keeps two digits for years such as
    // 05.
    QTest::newRow("two-digit year of the last century")
        << u"en_US"_s
        << u"4/5/%1"_s.arg((QDate::currentDate().year() - 40) % 100, 2, 10, QChar(u'0'))
        << QDate(QDate::currentDate().year() - 40, 4, 5);
    // An unset date is the expected answer for text that cannot be read, and also for a day that
    // the calendar does not have, as in the next row.
    QTest::newRow("not a date") << u"en_US"_s << u"soon"_s << QDate();
    QTest::newRow("no such day") << u"en_US"_s << u"2/30/2003"_s << QDate();
}

void TestImportValues::regionalDates()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QDate, date);
    // Only the day is compared, so the row with a time of day passes whatever is done with the
    // hours.
    QCOMPARE(RegionalTextToDateTime(text, QLocale(locale)).date(), date);

    // The same text as a Vinyl Manager purchase date, read in the user's settings.
    QLocale::setDefault(QLocale(locale));
    const QString source = m_dir.filePath(u"vm.xml"_s);
    QVERIFY(testsupport::writeFile(
        source, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<collection><album><titre>T</titre>"
                "<artiste>A</artiste><dateAchat>" +
                    text.toUtf8() + "</dateAchat></album></collection>\n"));
    // The name of the data row is part of the file name, so each row has its own catalogue, while
    // vm.xml is written anew.
    const QString db = m_dir.filePath(u"date %1.db"_s.arg(QTest::currentDataTag()));
    const QList<QJsonObject> events =
        importfix::runImporter(u"TZRVImporter_VinylManager"_s, db, source, false);
    QVERIFY2(errorOf(events).isEmpty(), qPrintable(errorOf(events)));
    // A date that cannot be read leaves the column null. It is not stored as text and not reported
    // as an error. The SQL function date() drops the time before the comparison.
    QCOMPARE(importfix::sqlRows(db, u"SELECT IFNULL(date(DatePurchased), 'NULL') FROM Releases2"_s),
             QStringList{date.isValid() ? date.toString(Qt::ISODate) : u"NULL"_s});
}

void TestImportValues::filesThatAreNoAudio_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty mp3") << u"02 Empty.mp3"_s << QByteArray();
    QTest::newRow("web page as flac")
        << u"02 Page.flac"_s
        << QByteArray("<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>"
                      "<body><h1>Not Found</h1></body></html>\n");
    QTest::newRow("noise as ogg") << u"02 Noise.ogg"_s << junkBytes(4096);
    QTest::newRow("noise as wav") << u"02 Noise.wav"_s << junkBytes(300);
}

void TestImportValues::filesThatAreNoAudio()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"Night Ferry - Harbour Lights"_s);
    QVERIFY(QDir().mkpath(folder));
    // One real track is needed beside the junk, so that the run has something to store and its
    // counts can tell the two apart.
    QVERIFY2(audiofix::makeTone(folder + u"/01 Real.flac"_s, 2.0, 44100), "ffmpeg failed");
    const QString junk = folder + u'/' + fileName;
    QVERIFY(testsupport::writeFile(junk, bytes));

    // The same object loads the junk and then the real file, so this also shows that a refusal
    // does not spoil the next load.
    TTags tags;
    QCOMPARE(tags.LoadFromFile(junk), int(TAGSLIBRARY_ERROR_NOT_AUDIO));
    QCOMPARE(tags.LoadFromFile(folder + u"/01 Real.flac"_s), int(TAGSLIBRARY_SUCCESS));

    const QString db = dir.filePath(u"c.db"_s);
    const QList<QJsonObject> events =
        importfix::runImporter(u"TZRVImporter_MP3s"_s, db, folder, false);
    QVERIFY2(errorOf(events).isEmpty(), qPrintable(errorOf(events)));
    // The junk is skipped and named in the run's summary; only the stored track counts.
    QCOMPARE(events.last().value(u"event"_s).toString(), u"done"_s);
    QCOMPARE(events.last().value(u"tracks"_s).toInt(), 1);
    QCOMPARE(events.last().value(u"skipped"_s).toInt(), 1);
    // The length stored is that of the 2-second tone, and the row stands alone: the junk file has
    // left no track behind.
    QCOMPARE(importfix::sqlRows(db, u"SELECT TrackTitle, "
                                    "CAST(ROUND(TrackLength * 86400) AS INTEGER) FROM Tracks2"_s),
             QStringList{u"Real|2"_s});
}

void TestImportValues::collectorzDiscCount_data()
{
    QTest::addColumn<QByteArray>("music");
    QTest::addColumn<QString>("discCount");
    // In this layout the discs are entries of a details list, and each holds a further list with
    // its tracks. The last entry is a note on the same level as the discs. Counting every entry
    // would give 3 where 2 is right.
    const QByteArray twoDiscDetails =
        "<details><detail type=\"disc\"><index>1</index><details>"
        "<detail type=\"track\"><index>1</index><title>One</title></detail></details></detail>"
        "<detail type=\"disc\"><index>2</index><details>"
        "<detail type=\"track\"><index>1</index><title>Two</title></detail></details></detail>"
        "<detail type=\"note\"/></details>";
    // Here the discs carry no index, so the number of a disc can come only from its place in the
    // list.
    const QByteArray twoDiscs = "<discs><disc><tracks><track><index>1</index><title>One</title>"
                                "</track></tracks></disc><disc><tracks><track><index>1</index>"
                                "<title>Two</title></track></tracks></disc></discs>";
    QTest::newRow("details layout") << twoDiscDetails << u"2"_s;
    QTest::newRow("discs layout") << twoDiscs << u"2"_s;
    // A count stated in the export wins over the number of discs found: 3 is stored although
    // tracks are listed for only two.
    QTest::newRow("count given") << "<nrdiscs>3</nrdiscs>" + twoDiscDetails << u"3"_s;
}

void TestImportValues::collectorzDiscCount()
{
    QFETCH(QByteArray, music);
    QFETCH(QString, discCount);
    QTemporaryDir dir;
    const QString source = dir.filePath(u"export.xml"_s);
    QVERIFY(testsupport::writeFile(
        source, "<?xml version=\"1.0\"?><musicinfo><musiclist><music><id>1</id>"
                "<title>Album</title><artists><artist><displayname>Ann</displayname></artist>"
                "</artists>" +
                    music + "</music></musiclist></musicinfo>"));
    const QString db = dir.filePath(u"c.db"_s);
    const QList<QJsonObject> events =
        importfix::runImporter(u"TZRVImporter_Collectorz_Chunked"_s, db, source, false);
    QVERIFY2(errorOf(events).isEmpty(), qPrintable(errorOf(events)));
    QCOMPARE(importfix::sqlRows(db, u"SELECT DiscCount FROM Releases2"_s), QStringList{discCount});
    // The disc numbers are 1 and 2 in each row, also where the stated count is 3. Both tracks have
    // index 1, so only the disc number keeps them apart.
    QCOMPARE(importfix::sqlRows(db, u"SELECT DiscNo, TrackTitle FROM Tracks2 ORDER BY ID"_s),
             (QStringList{u"1|One"_s, u"2|Two"_s}));
}

void TestImportValues::toolCreatesCatalogue()
{
    const QString tool = testsupport::builtProgram(u"zrv-import"_s);
    // Checked first, so that a tool which was not built is told apart from one that fails.
    QVERIFY2(QFileInfo(tool).isExecutable(), qPrintable(tool + u" is not built"_s));
    QTemporaryDir dir;
    const QString list = dir.filePath(u"list.m3u8"_s);
    // Artist and title come from the #EXTINF line, and the release takes its name from the folder
    // "Album".
    QVERIFY(testsupport::writeFile(list, "#EXTINF:61,Ann - One\n/music/Album/01 One.mp3\n"));
    const QString db = dir.filePath(u"made.db"_s);

    // Without --create a missing catalogue is refused; with it, made and filled.
    testsupport::ToolResult r = testsupport::runTool(tool, {u"TZRVImporter_Playlist"_s, list, db});
    // The refusal must leave no trace: the program ends with 2, and no file has been made at the
    // path.
    QCOMPARE(r.exitCode, 2);
    QVERIFY(!QFileInfo::exists(db));
    r = testsupport::runTool(tool, {u"TZRVImporter_Playlist"_s, list, db, u"--create"_s});
    QVERIFY2(r.ok(), r.err.constData());
    // The join also shows that the track is tied to its release, not merely that both rows exist.
    QCOMPARE(importfix::sqlRows(db, u"SELECT R.Artist, R.ReleaseName, T.TrackTitle FROM "
                                    "Releases2 R JOIN Tracks2 T ON T.ReleaseId = R.ID"_s),
             QStringList{u"Ann|Album|One"_s});
    // An existing catalogue is used as it is.
    r = testsupport::runTool(tool, {u"TZRVImporter_Playlist"_s, list, db, u"--create"_s});
    QVERIFY2(r.ok(), r.err.constData());
    // The same list imported again adds a second release. A count of 1 would mean that --create
    // had replaced the catalogue instead of opening it.
    QCOMPARE(importfix::sqlRows(db, u"SELECT COUNT(*) FROM Releases2"_s), QStringList{u"2"_s});
}

// QTEST_MAIN makes an application object that fits the Qt modules linked in, with GUI support
// where Qt GUI is among them.
QTEST_MAIN(TestImportValues)
#include "tst_importvalues.moc"
