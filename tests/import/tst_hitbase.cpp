// Hitbase 2012 catalogues: structures built byte by byte here are found by the scan and
// become albums, then releases.

#include "core/uKWStrings.h"
#include "import/databases/uHitbaseReader.h"

#include "support/ImportFixtures.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace hitbase;

namespace {

// The cast to the signed type of le32Field keeps the bit pattern, so the four bytes are the same
// for large values.
QByteArray le32(quint32 v)
{
    return importfix::le32Field(qint32(v));
}

// Writes each UTF-16 unit low byte first, without byte order mark or terminator: "A" becomes 41
// 00. The high byte is wrapped in a QByteArray because adding two plain chars would be integer
// arithmetic.
QByteArray utf16(const QString &text)
{
    QByteArray out;
    for (const QChar c : text)
        out += char(c.unicode() & 0xFF) + QByteArray(1, char(c.unicode() >> 8));
    return out;
}

// A catalogue holding every structure the scan knows.
QByteArray catalogue()
{
    // Four zero bytes keep the text of one record from running into the next.
    const QByteArray sep(4, 0);
    QByteArray out = sep + importfix::hbMediumRecord(1, "CD") + importfix::hbMediumRecord(2, "LP");
    out += sep + importfix::hbArtistRow(7, "Night Ferry");
    // A release row with a cover, its artist id and year 50 bytes before its marker.
    out += sep + le32(7) + QByteArray(12, 0x11) + le32(1978) + QByteArray(30, 0x11);
    // No separator here: the 4 + 12 + 4 + 30 = 50 bytes before must touch the row, because artist
    // id and year are found by their distance from it. The year starts 34 bytes ahead of the row.
    out += importfix::hbRow({"Low Tide", "D:\\Covers\\low.jpg"});
    // An album view and a track view: rows whose last column is repeated after them.
    out += sep +
           importfix::hbRow({"Harbour Lights", "Vinyl", "1999",
                             "D:\\Covers\\Lanterns - Harbour.jpg", "Lanterns, The"}) +
           "Lanterns, The";
    // The artist is "The Lanterns" here, "Lanterns, The" in the album view and plain Lanterns in
    // the folder names. All three have to meet in one release later.
    out += sep +
           importfix::hbRow({"Harbour", "D:\\Rips\\Lanterns\\Harbour Lights\\01 - Harbour.mp3",
                             "Harbour Lights", "CD", "5", "The Lanterns"}) +
           "The Lanterns";
    // A track row, raw paths in both encodings, and a title record naming a medium.
    out += sep + importfix::hbRow(
                     {"Second Song", "D:\\Rips\\Lanterns\\Harbour Lights\\02 - Second.flac"});
    // The scan must cut this path after .mp3; scanStages expects it without .bak.
    out += sep + "D:\\Rips\\Night Ferry 1978 - Low Tide\\03 - Tide.mp3.bak" + sep;
    out += utf16(u"E:\\x\\Solo\\01 Alone.wma"_s) + sep;
    // Offsets count from the end of the eight-character title. The medium id 2, which is "LP",
    // sits 42 bytes after it. Each replace() swaps four bytes for four, so the record keeps its 88
    // bytes and the second offset stays right.
    QByteArray title = "Low Tide" + QByteArray(80, 0);
    title.replace(8 + 42, 4, le32(2));
    title.replace(8 + 70, 4, le32(46214));
    out += title;
    return out;
}

} // namespace

// Works from the small parts up to the whole import: first the helpers that take paths, folder
// names and keys apart, then the classification of single columns, then the scan of a built
// catalogue, and last the importer writing that catalogue to a database. The last two share
// catalogue(), so a change to its bytes shifts the expected values of both.
class TestHitbase : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, so all of them run with the English texts
    // loaded.
    void initTestCase() { LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s); }
    void trackPaths_data();
    void trackPaths();
    void folderNames_data();
    void folderNames();
    void keys();
    void columns();
    void scanStages();
    void catalogueIntoReleases();
};

void TestHitbase::trackPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("parsed"); // artist|album|title|number|flat
    // The two innermost folders give artist and album, and the file name gives number and title.
    QTest::newRow("folders") << u"D:\\Rips\\Night Ferry\\Low Tide\\02 - Harbour.flac"_s
                             << u"Night Ferry|Low Tide|Harbour|2|0"_s;
    // A disc folder is not taken for the album: the search moves one level up and the disc number
    // is appended to the album name.
    QTest::newRow("disc folder") << u"D:\\Rips\\Night Ferry\\Low Tide\\CD2\\01 - Harbour.mp3"_s
                                 << u"Night Ferry|Low Tide (CD 2)|Harbour|1|0"_s;
    // The leading zero goes, so "Disc 02" and "CD2" lead to the same album name.
    QTest::newRow("disc 02") << u"D:\\Rips\\Night Ferry\\Low Tide\\Disc 02\\01 - Harbour.mp3"_s
                             << u"Night Ferry|Low Tide (CD 2)|Harbour|1|0"_s;
    // Without " - " the number is still read, but it also stays in the title.
    QTest::newRow("no separator") << u"D:\\A\\B\\01 Harbour.mp3"_s << u"A|B|01 Harbour|1|0"_s;
    // The file name alone holds artist, album, number and title here, and the folder "All" is
    // ignored; the last field marks this form.
    QTest::newRow("flat") << u"D:\\All\\Night Ferry_Low Tide - 05 Harbour.mp3"_s
                          << u"Night Ferry|Low Tide|Harbour|5|1"_s;
    QTest::newRow("one part") << u"x.mp3"_s << u"|||0|0"_s;
}

void TestHitbase::trackPaths()
{
    QFETCH(QString, path);
    QFETCH(QString, parsed);
    const THbTrackPath p = ParseTrackPath(path);
    QCOMPARE(QStringList(
                 {p.Artist, p.Album, p.Title, QString::number(p.TrackNo), QString::number(p.Flat)})
                 .join(u'|'),
             parsed);
}

void TestHitbase::folderNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parsed"); // success|artist|album|year|dated
    QTest::newRow("2-digit 99") << u"Artist 99 - Album"_s << u"1|Artist|Album|1999|1"_s;
    QTest::newRow("2-digit 05") << u"Artist 05 - Album"_s << u"1|Artist|Album|2005|1"_s;
    // 50 still lands in the 2000s while 99 gives 1999, so the change of century lies somewhere
    // above 50.
    QTest::newRow("2-digit 50") << u"Artist 50 - Album"_s << u"1|Artist|Album|2050|1"_s;
    // Only a disc mark follows the year, which is no album name, so parsing fails and leaves all
    // fields empty.
    QTest::newRow("disc only") << u"Artist 1998 - CD1"_s << u"0|||0|0"_s;
    // A year in brackets at the end is read too, but Dated is set only for the "Artist year -
    // Album" form.
    QTest::newRow("year in parens")
        << u"Night Ferry - Low Tide (1978)"_s << u"1|Night Ferry|Low Tide|1978|0"_s;
    QTest::newRow("empty") << QString() << u"0|||0|0"_s;
}

void TestHitbase::folderNames()
{
    QFETCH(QString, name);
    QFETCH(QString, parsed);
    const THbFolderName f = ParseFolderName(name);
    QCOMPARE(QStringList({QString::number(f.Success), f.Artist, f.Album, QString::number(f.Year),
                          QString::number(f.Dated)})
                 .join(u'|'),
             parsed);
}

void TestHitbase::keys()
{
    // The article goes whether it stands behind the comma or in front, so both spellings give the
    // same key.
    QCOMPARE(NormalizeArtistKey(u"Lanterns, The"_s), u"lanterns"_s);
    QCOMPARE(NormalizeArtistKey(u"The Lanterns"_s), u"lanterns"_s);
    // The letters "The" are removed even as part of a word, so a key serves for comparing and not
    // for display.
    QCOMPARE(NormalizeArtistKey(u"Thelma Stone"_s), u"lmastone"_s);
    QCOMPARE(NormalizeArtistKey(u"Reed, Moss, Lane"_s), u"reedmosslane"_s);
    QCOMPARE(NormalizeArtistKey(u"Reed, Tom & Ann"_s), u"reedtomann"_s);
    // The year in front and the medium note behind are dropped, so the title matches a plain
    // "Harbour Lights".
    QCOMPARE(NormalizeTitleKey(u"1999 - Harbour Lights (LP)"_s), u"harbourlights"_s);
    // What follows the year is itself just a number, so nothing is stripped.
    QCOMPARE(StripLeadingYear(u"1999 - 2000"_s), u"1999 - 2000"_s);
    // The result is the position just after the extension: the first 8 characters are D:\a.mp3.
    QCOMPARE(AudioExtEnd(u"D:\\a.mp3.bak"_s), 8);
    // At most three digits are read, so 1234 gives 123.
    QCOMPARE(LeadingNumber(u"D:\\x\\1234 a.mp3"_s), 123);
}

void TestHitbase::columns()
{
    // Pieces laid end to end, starting at 0, 4, 7, 10, 14 and 22, for 25 bytes in all. The
    // explicit lengths keep the zero bytes. A view does not own its data, so this array must
    // outlive the reader.
    const QByteArray bytes =
        QByteArray("A\0B\0", 4) + QByteArray("A\0B", 3) + "a\tb" + "2001" + "C:\\x.mp3" + "\\\\x";
    THitbaseReader r{QByteArrayView(bytes)};
    QCOMPARE(r.ClassifyColumn(0, 4).Kind, ckText);
    QCOMPARE(r.ClassifyColumn(0, 4).Str, u"AB"_s);
    // Three bytes cannot be UTF-16, and a zero inside rules out plain text.
    QCOMPARE(r.ClassifyColumn(4, 3).Kind, ckBinary);
    // The tab is a control character, which makes the column binary.
    QCOMPARE(r.ClassifyColumn(7, 3).Kind, ckBinary);
    QCOMPARE(r.ClassifyColumn(10, 4).Kind, ckNumber);
    QCOMPARE(r.ClassifyColumn(14, 8).Kind, ckPath);
    QCOMPARE(r.ClassifyColumn(22, 3).Kind, ckPath);
    // Only three bytes are left where four are needed, so the result is 0; the next line likewise
    // asks for two bytes where one is left.
    QCOMPARE(r.ReadU32(bytes.size() - 3), 0u);
    QCOMPARE(r.ReadText(bytes.size() - 1, 2), QString());
}

void TestHitbase::scanStages()
{
    const QByteArray bytes = catalogue();
    THitbaseReader r{QByteArrayView(bytes)};
    r.Parse();
    QCOMPARE(r.MediumMap().value(2), u"LP"_s);
    QCOMPARE(r.Artists().value(7), u"Night Ferry"_s);
    QCOMPARE(r.CdRecs().size(), 1);
    QCOMPARE(r.AlbumViews().size(), 1);
    QCOMPARE(r.TrackViews().size(), 1);
    QCOMPARE(r.TitleMedium().value(u"Low Tide"_s), 2);
    QStringList paths;
    for (const TTrackRec &t : r.TrackRecs())
        paths << t.Title + u'|' + t.Path;
    // The track row comes first because it has a title. Its path also appears as raw text in the
    // bytes but is listed only once. The others follow without a title, the UTF-16 path last.
    QCOMPARE(paths,
             (QStringList{u"Second Song|D:\\Rips\\Lanterns\\Harbour Lights\\02 - Second.flac"_s,
                          u"|D:\\Rips\\Lanterns\\Harbour Lights\\01 - Harbour.mp3"_s,
                          u"|D:\\Rips\\Night Ferry 1978 - Low Tide\\03 - Tide.mp3"_s,
                          u"|E:\\x\\Solo\\01 Alone.wma"_s}));

    // An empty view must pass through Parse() without a read and leave no albums.
    THitbaseReader empty{QByteArrayView()};
    empty.Parse();
    QVERIFY(empty.Albums().isEmpty());
}

void TestHitbase::catalogueIntoReleases()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"cd-katalog.hdbx"_s);
    QVERIFY(testsupport::writeFile(path, catalogue()));
    const QString db = dir.filePath(u"c.db"_s);
    const QString cls = u"TZRVImporter_Hitbase2012"_s;

    QList<QJsonObject> events = importfix::runImporter(cls, db, path, true);
    QStringList found;
    for (const QJsonObject &e : events)
        if (e.value(u"event"_s).toString() == u"found"_s)
            found << QString::number(e.value(u"id"_s).toInt()) + u'|' +
                         e.value(u"artist"_s).toString() + u'|' + e.value(u"release"_s).toString() +
                         u'|' + e.value(u"year"_s).toString() + u'|' +
                         QString::number(e.value(u"tracks"_s).toInt());
    // Harbour Lights has two tracks because the track view and the track row were joined despite
    // the different artist spellings.
    QCOMPARE(found, (QStringList{u"0|Night Ferry|Low Tide|1978|1"_s,
                                 u"1|Lanterns, The|Harbour Lights||2"_s, u"2|x|Solo||1"_s}));

    // The ids are those from the found events. Solo, with id 2, is not passed, so it must be
    // absent from the tables below.
    events = importfix::runImporter(cls, db, path, false, {0, 1});
    QCOMPARE(events.last().value(u"event"_s).toString(), u"done"_s);
    QCOMPARE(events.last().value(u"releases"_s).toInt(), 2);
    // IFNULL turns a missing year into empty text. LP comes from the title record's medium id 2,
    // and Vinyl from the album view's own column.
    QCOMPARE(importfix::sqlRows(db, u"SELECT Artist, ReleaseName, IFNULL(ReleaseYear, ''), "
                                    "MediaType, DataProvider FROM Releases2 ORDER BY ID"_s),
             (QStringList{u"Night Ferry|Low Tide|1978|LP|Hitbase 2012"_s,
                          u"Lanterns, The|Harbour Lights||Vinyl|Hitbase 2012"_s}));
    // ReleaseId is the database key, which starts at 1, and not the id from the found events.
    // Track number 3 comes from the file name "03 - Tide".
    QCOMPARE(importfix::sqlRows(db, u"SELECT ReleaseId, TrackNo, TrackTitle, DiscNo, Artist "
                                    "FROM Tracks2 ORDER BY ReleaseId, TrackNo"_s),
             (QStringList{u"1|3|Tide|1|Night Ferry"_s, u"2|1|Harbour|1|Lanterns, The"_s,
                          u"2|2|Second Song|1|Lanterns, The"_s}));
}

QTEST_MAIN(TestHitbase)
#include "tst_hitbase.moc"
