// dBASE tables with memo files and the Music Catalog Master importer: tables built byte by
// byte here become releases in a fresh catalogue.

#include "core/uKWStrings.h"
#include "import/databases/uImport_MCM.h"

#include "support/ImageFixtures.h"
#include "support/ImportFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using importfix::DbfField;
using importfix::DbfRecord;
using importfix::le32Field;

// Tests the two text parsers and the table reader separately, then the importer that builds on
// them. Each test that needs files creates its own temporary folder, so no files pass from one
// test to another.
class TestMCM : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s); }
    void integerTexts_data();
    void integerTexts();
    void readerFieldsAndMemos();
    void readerBounds();
    void folderIntoCatalogue();
    void missingFolderAndTable();
};

// Each row gives one text and what both parsers make of it: value for DBFTextToInt, minSec for
// ParseMinSec.
void TestMCM::integerTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("minSec");
    // Without a colon the text is no duration, so the second result is 0.
    QTest::newRow("decimal part dropped") << u"12.50"_s << 12 << 0;
    QTest::newRow("blank and sign") << u" -7"_s << -7 << 0;
    // The dollar sign marks hexadecimal: 1 * 16 + 15 = 31.
    QTest::newRow("hex") << u"$1F"_s << 31 << 0;
    // 3 * 60 + 25 = 205 seconds, while the plain integer parser stops at the colon and gives 3.
    QTest::newRow("min:sec") << u"3:25"_s << 3 << 205;
    QTest::newRow("minutes only") << u"4:"_s << 4 << 240;
    QTest::newRow("empty") << QString() << 0 << 0;
    // The result stops at the largest 32-bit integer and does not wrap round.
    QTest::newRow("overflow saturates") << u"99999999999"_s << 2147483647 << 0;
}

void TestMCM::integerTexts()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(int, minSec);
    QCOMPARE(DBFTextToInt(text), value);
    QCOMPARE(ParseMinSec(text), minSec);
}

// Reads one table with a field of every type used here. Its first record holds good values; the
// second is marked deleted and holds a bad date and a memo number beyond the file.
void TestMCM::readerFieldsAndMemos()
{
    QTemporaryDir dir;
    // The memo number comes in two forms: ten characters of right-aligned text in TXTMEMO, and
    // four little-endian bytes in BINMEMO and PIC.
    const QByteArray table = importfix::dbfTable(
        {{"NAMEISELEVEN", 'C', 6},
         {"NUM", 'N', 6},
         {"BIN", 'I', 4},
         {"FLAG", 'L', 1},
         {"DAY", 'D', 8},
         {"TXTMEMO", 'M', 10},
         {"BINMEMO", 'M', 4},
         {"PIC", 'W', 4}},
        {{{" Hi  ", "12.50", le32Field(-5), "y", "20050131", "         2", le32Field(1),
           le32Field(3)}},
         {{"", " -7", le32Field(9), "F", "20051301", "        42", le32Field(0), le32Field(0)},
          true}});
    // Block size 0 stands for 64; block 3's length runs past the end of the file.
    QByteArray memo = importfix::fptMemo(0, {"first", "  second\r\n", "abcdefgh"});
    // Block 3 starts at 3 * 64 = 192, followed by 8 bytes of block header and 5 of the 8 data
    // bytes, so the declared length reaches 3 bytes past the end of the file.
    memo.truncate(3 * 64 + 8 + 5);
    QVERIFY(testsupport::writeFile(dir.filePath(u"t.dbf"_s), table));
    QVERIFY(testsupport::writeFile(dir.filePath(u"t.fpt"_s), memo));

    TDBFReader reader(dir.filePath(u"t.dbf"_s));
    QCOMPARE(reader.RecordCount(), 2);
    QCOMPARE(reader.Fields().size(), 8);
    QCOMPARE(reader.Fields().at(0).Name, u"NAMEISELEVE"_s); // 11 bytes, no NUL
    // One byte for the deletion mark plus the 6 bytes of the first field.
    QCOMPARE(reader.Fields().at(1).Offset, 7);
    TDBFRecord *r = reader.ReadRecord(0);
    // The name is found in lower case too, and the value loses its blanks on both sides.
    QCOMPARE(r->GetString(u"nameiseleve"_s), u"Hi"_s);
    QCOMPARE(r->GetInteger(u"NUM"_s), 12);
    QCOMPARE(r->GetInteger(u"BIN"_s), -5);
    QVERIFY(r->GetBoolean(u"FLAG"_s));
    QCOMPARE(r->GetDate(u"DAY"_s), QDate(2005, 1, 31));
    QCOMPARE(r->GetMemoText(u"TXTMEMO"_s), u"second"_s);
    QCOMPARE(r->GetMemoText(u"BINMEMO"_s), u"first"_s);
    // The cut-off block yields the bytes that are there, not an error or an empty value.
    QCOMPARE(r->GetBlobBytes(u"PIC"_s), QByteArray("abcde"));
    QCOMPARE(r->GetMemoText(u"PIC"_s), QString()); // not a memo field
    QCOMPARE(r->GetString(u"NOSUCH"_s), QString());

    r = reader.ReadRecord(1);
    QCOMPARE(r->Data().at(0), '*'); // returned; callers skip it
    QCOMPARE(r->GetInteger(u"NUM"_s), -7);
    QCOMPARE(r->GetInteger(u"BIN"_s), 9);
    // 20051301 would be month 13, so the date is null.
    QVERIFY(r->GetDate(u"DAY"_s).isNull());
    QCOMPARE(r->GetMemoText(u"TXTMEMO"_s), QString()); // block 42 lies beyond the file
    // Two records have the indexes 0 and 1; the index equal to the count must throw.
    QVERIFY_THROWS_EXCEPTION(std::exception, reader.ReadRecord(2));

    // A memo file of 5 bytes is ignored.
    QVERIFY(testsupport::writeFile(dir.filePath(u"t.fpt"_s), "12345"));
    // A new reader is built because the first one was created with the earlier memo file. Block 1,
    // readable before, now gives an empty text.
    TDBFReader small(dir.filePath(u"t.dbf"_s));
    QCOMPARE(small.ReadRecord(0)->GetMemoText(u"BINMEMO"_s), QString());
}

// Damages single header bytes of valid tables to show which values the reader takes from the
// header and which it limits by the real file size.
void TestMCM::readerBounds()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"b.dbf"_s);
    // No 0x0D terminator: the field list ends at header size - 1.
    QByteArray table = importfix::dbfTable({{"A", 'C', 3}, {"B", 'C', 2}}, {{{"abc", "de"}}});
    // The terminator follows the 32-byte header and two descriptors of 32 bytes each, so it lies
    // at offset 96.
    table[32 + 64] = 'X';
    QVERIFY(testsupport::writeFile(path, table));
    QCOMPARE(TDBFReader(path).Fields().size(), 2);

    // A header promising four billion records of a file holding one reads one.
    table = importfix::dbfTable({{"A", 'C', 3}}, {{{"abc"}}});
    // Bytes 4 to 7 hold the record count in little-endian order.
    table[4] = table[5] = table[6] = table[7] = char(0xFF);
    QVERIFY(testsupport::writeFile(path, table));
    TDBFReader promised(path);
    QCOMPARE(promised.RecordCount(), 1);
    // The count from the header remains available beside the limited one, so a caller can notice
    // that the two differ.
    QCOMPARE(promised.DeclaredRecordCount(), qint64(0xFFFFFFFFu));
    QVERIFY_THROWS_EXCEPTION(std::exception, promised.ReadRecord(1));

    // A record size of 0 holds no records.
    table[10] = table[11] = 0;
    QVERIFY(testsupport::writeFile(path, table));
    // A count limited by file size depends on dividing by the record size, so the zero has to be
    // caught first. The header still claims four billion records here.
    QCOMPARE(TDBFReader(path).RecordCount(), 0);

    // A header ending inside the descriptor area raises.
    QVERIFY(testsupport::writeFile(path, table.left(40)));
    // 40 bytes are the whole header and the first 8 bytes of a descriptor; the 20 bytes tried next
    // end inside the header itself.
    QVERIFY_THROWS_EXCEPTION(std::exception, TDBFReader{path});
    QVERIFY(testsupport::writeFile(path, table.left(20)));
    QVERIFY_THROWS_EXCEPTION(std::exception, TDBFReader{path});
}

// Builds a small data folder whose tables refer to each other by id, lists it, then imports it
// into the same catalogue. Deleted records and ids without a partner are mixed in among the good
// ones.
void TestMCM::folderIntoCatalogue()
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"DATA"_s);
    QVERIFY(QDir().mkpath(data));
    // File names are given in lower and upper case on purpose: the importer has to find the tables
    // either way.
    const auto put = [&](const QString &name, const QByteArray &bytes) {
        QVERIFY(testsupport::writeFile(data + u'/' + name, bytes));
    };
    const QByteArray png = imgfix::imageBytes(40, 30, "PNG", Qt::red);

    // Record 1 is complete and record 2 is deleted. Record 3 is sparse: artist A9 does not exist,
    // the year is no number and both genres are the same.
    put(u"urecds.dbf"_s,
        importfix::dbfTable({{"RECORDID", 'C', 4},
                             {"ARTISTID", 'C', 4},
                             {"TITLE", 'C', 20},
                             {"RELEASEYR", 'C', 4},
                             {"FORMAT", 'C', 6},
                             {"LABEL", 'C', 6},
                             {"GENRE", 'C', 6},
                             {"SECGENRE", 'C', 6},
                             {"LIVE", 'L', 1},
                             {"COMPILATIO", 'L', 1},
                             {"STEREO", 'L', 1},
                             {"MONO", 'L', 1},
                             {"FAVOURITE", 'L', 1},
                             {"NOTES", 'M', 10},
                             {"UPCCODE", 'C', 6},
                             {"COVERPIC", 'W', 4}},
                            {{{"1", "A1", "Harbour Lights", "1999", "CD", "Isle", "Rock", "Jazz",
                               "T", "F", "T", "T", "T", "         1", "123", le32Field(2)}},
                             {{"2", "A1", "Gone", "2000"}, true},
                             {{"3", "A9", "", "n/a", "LP", "", "Pop", "Pop", "F", "F", "F", "F",
                               "F", "", "", le32Field(0)}}}));
    // The position in the list is the block number that NOTES (1) and COVERPIC (2) point to. The
    // picture comes last, so it may fill more than one block of 64 bytes without moving another
    // entry.
    put(u"urecds.fpt"_s, importfix::fptMemo(64, {"Liner notes", png}));
    put(u"UARTISTS.DBF"_s, importfix::dbfTable({{"ARTISTID", 'C', 4}, {"ARTISTNAME", 'C', 20}},
                                               {{{"A1", "Night Ferry"}}, {{"A2", "Guest"}}}));
    // T1 names composer P1, who exists, and conductor P9, who does not. T3 is deleted. T4 has no
    // number, a disc value of -1 and an unreadable time.
    put(u"UTRCKS.DBF"_s,
        importfix::dbfTable(
            {{"RECORDID", 'C', 4},
             {"TRACKID", 'C', 4},
             {"ARTISTID", 'C', 4},
             {"TRKTITLE", 'C', 12},
             {"TRKNUMBER", 'N', 3},
             {"DISCSIDENU", 'N', 3},
             {"TRKTIME", 'C', 6},
             {"TRKGENRE", 'C', 6},
             {"BPM", 'N', 4},
             {"TRKNOTES", 'M', 10},
             {"LYRICS", 'M', 4},
             {"TRKCOMPOSE", 'C', 4},
             {"TRKCONDUCT", 'C', 4},
             {"TRKORCHEST", 'C', 4},
             {"TRKLIVE", 'L', 1}},
            {{{"1", "T1", "A2", "Harbour", "2", "0", "3:25", "Rock", "120", "", le32Field(1), "P1",
               "P9", "", "T"}},
             {{"1", "T2", "A1", "Low Tide", "1", "2", "4:00", "", "0", "", le32Field(0)}},
             {{"1", "T3", "A1", "Deleted", "3"}, true},
             {{"3", "T4", "", "Alone", "", "-1", "bad"}}}));
    put(u"UTRCKS.FPT"_s, importfix::fptMemo(32, {"La la"}));
    put(u"UROLPLYR.DBF"_s, importfix::dbfTable({{"PERFORMERI", 'C', 4}, {"PERFORMER", 'C', 20}},
                                               {{{"P1", "Ann Reed"}}}));
    // P7 has no entry in the performer table, so this credit must fall back to the id as the
    // musician's name.
    put(u"UTRCKROLE.DBF"_s,
        importfix::dbfTable({{"TRACKID", 'C', 4}, {"PERFORMERI", 'C', 4}, {"CREDIT", 'C', 10}},
                            {{{"T1", "P1", "Piano"}}, {{"T1", "P7", "Drums"}}}));
    put(u"URECROLE.DBF"_s,
        importfix::dbfTable({{"RECORDID", 'C', 4}, {"PERFORMERI", 'C', 4}, {"CREDIT", 'C', 10}},
                            {{{"1", "P1", "Producer"}}}));
    // The release has two copies, and the expected row shows the values of the first: Shelf, C-1
    // and 12.5.
    put(u"URECCOPY.DBF"_s,
        importfix::dbfTable({{"RECORDID", 'C', 4},
                             {"CONDITION", 'C', 6},
                             {"LOCATION", 'C', 6},
                             {"COPYID", 'C', 4},
                             {"PURDATE", 'D', 8},
                             {"PURPRICE", 'C', 6},
                             {"CURVALUE", 'C', 6}},
                            {{{"1", "Mint", "Shelf", "C-1", "20050131", "12.50", "20"}},
                             {{"1", "Poor", "Attic", "C-2", "20060101", "1", "1"}}}));

    const QString db = dir.filePath(u"c.db"_s);
    const QString cls = u"TZRVImporter_MusicCatalogMaster"_s;
    // The first pass lists the releases and the second, further down, imports them.
    QList<QJsonObject> events = importfix::runImporter(cls, db, data, true);
    QStringList found;
    for (const QJsonObject &e : events)
        if (e.value(u"event"_s).toString() == u"found"_s)
            found << e.value(u"id"_s).toString() + u'|' + e.value(u"artist"_s).toString() + u'|' +
                         e.value(u"release"_s).toString() + u'|' +
                         QString::number(e.value(u"tracks"_s).toInt());
    // Release 1 counts 2 tracks because the deleted T3 is left out. The missing artist and title
    // of release 3 are listed as blanks, whereas the import stores "Unknown Album".
    QCOMPARE(found, (QStringList{u"1|Night Ferry|Harbour Lights|2"_s, u"3|||1"_s}));
    QCOMPARE(events.last().value(u"event"_s).toString(), u"done"_s);

    events = importfix::runImporter(cls, db, data, false);
    QCOMPARE(events.last().value(u"releases"_s).toInt(), 2);
    QCOMPARE(events.last().value(u"tracks"_s).toInt(), 3);
    // The five stars are stored as 10. The second genre is added to the comments when it differs
    // from the first, so Pop and Pop add nothing. Stereo wins when STEREO and MONO are both set.
    QCOMPARE(importfix::sqlRows(
                 db, u"SELECT Artist, ReleaseName, IFNULL(ReleaseYear, ''), Barcode, Comments, "
                     "IFNULL(Channels, ''), IFNULL(Rating, ''), IFNULL(Location, ''), "
                     "IFNULL(DatePurchased, ''), IFNULL(Price, ''), IFNULL(PriceValue, ''), "
                     "IFNULL(SeqNo, ''), IsLive, DataProvider, LargePicture IS NOT NULL, "
                     "ThumbPicture IS NOT NULL FROM Releases2 ORDER BY ID"_s),
             // A favourite keeps its five stars; the other release takes the catalogue's defaults.
             (QStringList{u"Night Ferry|Harbour Lights|1999|123|Liner notes\r\nGenre 2: Jazz|"
                          "Stereo|10|Shelf|2005-01-31|12.5|20|C-1|1|Music Catalog Master|1|1"_s,
                          u"|Unknown Album||||Stereo|5||||||0|Music Catalog Master|0|0"_s}));
    // Disc values 0 and -1 both become disc 1, and the time "bad" becomes 0. The unknown conductor
    // P9 stays blank, unlike the unknown musician P7 below.
    QCOMPARE(importfix::sqlRows(db, u"SELECT TrackNo, TrackTitle, IFNULL(Artist, ''), DiscNo, "
                                    "CAST(ROUND(TrackLength * 86400) AS INTEGER), IFNULL(BPM, ''), "
                                    "IFNULL(Composer, ''), IFNULL(Conductor, ''), IsLive, "
                                    "IFNULL(CAST(Lyrics AS TEXT), '') FROM Tracks2 ORDER BY ID"_s),
             (QStringList{u"2|Harbour|Guest|1|205|120|Ann Reed||1|La la"_s,
                          u"1|Low Tide|Night Ferry|2|240||||0|"_s, u"0|Alone||1|0||||0|"_s}));
    // A release credit has an empty TrackId, while the two track credits point to the stored track
    // 1.
    QCOMPARE(importfix::sqlRows(db, u"SELECT Musician, Instrument, IFNULL(TrackId, '') FROM "
                                    "Musicians2 ORDER BY ID"_s),
             (QStringList{u"Ann Reed|Producer|"_s, u"Ann Reed|Piano|1"_s, u"P7|Drums|1"_s}));
}

// Two different failures: a folder that does not exist, and an existing one without the release
// table.
void TestMCM::missingFolderAndTable()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(u"c.db"_s);
    const QString cls = u"TZRVImporter_MusicCatalogMaster"_s;
    QList<QJsonObject> events = importfix::runImporter(cls, db, dir.filePath(u"nope"_s), false);
    QCOMPARE(events.last().value(u"message"_s).toString(),
             u"Data folder not found: "_s + dir.filePath(u"nope"_s));
    events = importfix::runImporter(cls, db, dir.path(), false);
    // The beginning alone is compared, so the message may go on after it.
    QVERIFY(events.last().value(u"message"_s).toString().startsWith(u"URECDS.DBF not found"_s));
    // Both failed runs must leave a usable catalogue with no release in it.
    QCOMPARE(importfix::sqlRows(db, u"SELECT COUNT(*) FROM Releases2"_s), QStringList{u"0"_s});
}

QTEST_MAIN(TestMCM)
#include "tst_mcm.moc"
