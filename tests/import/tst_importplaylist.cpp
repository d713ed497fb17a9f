// Playlist and Audio Catalog importers: list files made here become releases and tracks in
// a fresh catalogue, checked with SQL.

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "database/dmMain.h"
#include "import/uImportRun.h"
#include "import/uImport_Playlist.h"

#include "support/ImportFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Makes an empty catalogue at the path and opens it. The file must be created before it is
// connected to. The tests keep the returned pointer while importers run and read the same file by
// its path.
std::unique_ptr<TDataModuleMain> newCatalogue(const QString &path)
{
    testsupport::resetOptions(QStringLiteral("DefaultValues."));
    auto dm = std::make_unique<TDataModuleMain>();
    dm->CreateNewDB(path, TDataModuleMain::GetNewDatabaseSQL());
    dm->ConnectToDB(path);
    return dm;
}

// Each row of the query as its values joined by "|".

// Runs an importer of the program's list on `source` into the catalogue; the done event's
// release and track counts.
QPair<int, int> runImport(const char *className, const QString &source, TDataModuleMain *dm)
{
    const auto &classes = ImporterClasses();
    const int index = IndexOfImporterClass(classes, QLatin1String(className));
    // No expected pair holds -1, so an importer that is unknown or unavailable makes the caller's
    // comparison fail, as does a run that sends no done event.
    if (index < 0 || !classes.at(index).IsAvailable())
        return {-1, -1};
    std::unique_ptr<TZRVImporter> importer = classes.at(index).Create();
    // The importer is handed a plain pointer; the catalogue stays with the caller and outlives the
    // importer, which is destroyed on return.
    importer->SetDataModule(dm);
    importer->InputPath = source;
    QPair<int, int> done{-1, -1};
    // An error event is printed as a warning and does not fail the test by itself; the counts
    // decide.
    RunImporterToEnd(*importer, [&done](const QJsonObject &event) {
        if (event.value(u"event"_s).toString() == u"done"_s)
            done = {event.value(u"releases"_s).toInt(), event.value(u"tracks"_s).toInt()};
        else if (event.value(u"event"_s).toString() == u"error"_s)
            qWarning("%s", qPrintable(event.value(u"message"_s).toString()));
    });
    return done;
}

// Makes one second of a sine tone with ffmpeg, which picks the format from the extension of the
// path. The -y option overwrites an existing file instead of asking, since a question would hold
// up the test.
bool makeTaggedFlac(const QString &path, const QStringList &tags)
{
    QStringList args{u"-v"_s,
                     u"error"_s,
                     u"-y"_s,
                     u"-f"_s,
                     u"lavfi"_s,
                     u"-i"_s,
                     u"sine=frequency=440:duration=1"_s};
    for (const QString &tag : tags)
        args << u"-metadata"_s << tag;
    // The output path goes last because ffmpeg applies options to the file named after them; tags
    // placed behind it would not reach the file.
    args << path;
    return testsupport::runTool(u"ffmpeg"_s, args).ok();
}

// IFNULL turns missing values into empty text, so an absent year or genre shows as nothing between
// two bars. Sorting by ID keeps the rows in a fixed order for the comparison.
const QString kReleasesSql =
    u"SELECT Artist, ReleaseName, IFNULL(ReleaseYear, ''), IFNULL(Genre, ''), DataProvider, "
    "Quantity FROM Releases2 ORDER BY ID"_s;
// Lengths are stored as fractions of a day, so 86400 turns them into seconds. ROUND must come
// before CAST, which cuts off decimals: a stored 214.9999 would otherwise read as 214 instead of
// 215.
const QString kTracksSql =
    u"SELECT r.ReleaseName, t.TrackNo, t.TrackTitle, IFNULL(t.Artist, ''), "
    "CAST(ROUND(t.TrackLength * 86400) AS INTEGER), t.DiscNo, t.FilePath FROM Tracks2 t "
    "JOIN Releases2 r ON r.ID = t.ReleaseId ORDER BY t.ReleaseId, t.ID"_s;

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data supplies the rows for the test
// of the same name, so the two must be renamed together.
class TestImportPlaylist : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s); }

    void m3uEntries();
    void plsEntries_data();
    void plsEntries();
    void plsHugeNumberIsOneEntry();
    void helpers();
    void audioCatalogCells();

    void m3uWithRelativePathsIntoCatalogue();
    void storedEntryPaths_data();
    void storedEntryPaths();
    void plsIntoCatalogue();
    void audioCatalogIntoCatalogue();
    void missingOrEmptySourceImportsNothing();
};

void TestImportPlaylist::m3uEntries()
{
    // The first information line has spaces around it and is followed by a comment and a blank
    // line before its path; it must still apply to that path.
    const auto entries =
        ReadM3UEntries({u"#EXTM3U"_s, u" #EXTINF:215,Artist - Song "_s, u"# a comment"_s, u""_s,
                        u"C:\\Music\\2001 - Album\\01 Song.mp3"_s, u"#EXTINF:abc,Only Title"_s,
                        u"plain/path.mp3"_s, u"#EXTINF:12"_s, u"x.mp3"_s, u"#EXTINF:9,Dangling"_s});
    // Three paths give three entries. The last information line has no path after it and adds
    // none.
    QCOMPARE(entries.size(), size_t(3));
    QCOMPARE(entries[0].FilePath, u"C:\\Music\\2001 - Album\\01 Song.mp3"_s);
    QCOMPARE(entries[0].DurationSec, 215);
    // The text after the comma is split at " - " into artist and title. With no such separator, as
    // in the next entry, the whole text is the title and the artist stays empty.
    QCOMPARE(entries[0].Artist, u"Artist"_s);
    QCOMPARE(entries[0].Title, u"Song"_s);
    // A length that is no number becomes 0, but the title on the same line is kept.
    QCOMPARE(entries[1].DurationSec, 0);
    QCOMPARE(entries[1].Artist, QString());
    QCOMPARE(entries[1].Title, u"Only Title"_s);
    // An information line without a comma gives nothing.
    QCOMPARE(entries[2].DurationSec, 0);
    QCOMPARE(entries[2].Title, QString());
}

void TestImportPlaylist::plsEntries_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("expected"); // path|artist|title|length

    // Entries come out by their number, not by their place in the list. File1 has a length but no
    // title, and File2 a title but no length, so each shows the empty default of what it lacks.
    QTest::newRow("numbers out of order")
        << QStringList{u"[playlist]"_s,  u"File2=b.mp3"_s, u"Title2=B - Two"_s,
                       u"File1=a.mp3"_s, u"Length1=61"_s,  u"NumberOfEntries=2"_s}
        << QStringList{u"a.mp3|||61"_s, u"b.mp3|B|Two|0"_s};
    QTest::newRow("title without a file is dropped")
        << QStringList{u"File1=a.mp3"_s, u"Title3=Nobody"_s, u"Length3=5"_s}
        << QStringList{u"a.mp3|||0"_s};
    // Spaces around the equals sign are ignored, the second path replaces the first, and the
    // unreadable length counts as 0.
    QTest::newRow("later line wins, keys in any case")
        << QStringList{u"FILE1 = a.mp3"_s, u"file1=c.mp3"_s, u"LENGTH1=x"_s}
        << QStringList{u"c.mp3|||0"_s};
    // The order is numeric: 7 comes before 10, where a sort by text would put 10 first.
    QTest::newRow("gaps are not filled") << QStringList{u"File10=j.mp3"_s, u"File7=g.mp3"_s}
                                         << QStringList{u"g.mp3|||0"_s, u"j.mp3|||0"_s};
}

void TestImportPlaylist::plsEntries()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);
    QStringList got;
    // The fields are joined in the order that the "expected" column is written in, so a change to
    // one needs a change to the other.
    for (const TPlaylistEntry &e : ReadPLSEntries(lines))
        got << QStringList{e.FilePath, e.Artist, e.Title, QString::number(e.DurationSec)}.join(
            u'|');
    QCOMPARE(got, expected);
}

void TestImportPlaylist::plsHugeNumberIsOneEntry()
{
    // A loop from 1 to the highest number would run two billion times here.
    const auto entries = ReadPLSEntries({u"File2000000000=/m/late.mp3"_s, u"File1=/m/first.mp3"_s,
                                         u"File99999999999999999999=x"_s});
    // 2000000000 still fits a signed 32-bit number and is kept, after File1. The number of twenty
    // digits fits no 64-bit integer, and its entry is dropped.
    QCOMPARE(entries.size(), size_t(2));
    QCOMPARE(entries[0].FilePath, u"/m/first.mp3"_s);
    QCOMPARE(entries[1].FilePath, u"/m/late.mp3"_s);
}

void TestImportPlaylist::helpers()
{
    // The parts are hours, minutes and seconds: 3600 + 120 + 3 = 3723. An unreadable part counts
    // as 0, so "4:x" is 240, and text without a colon gives 0 even when it is a plain number.
    QCOMPARE(ParseDurationText(u"1:02:03"_s), 3723);
    QCOMPARE(ParseDurationText(u"4:05"_s), 245);
    QCOMPARE(ParseDurationText(u"4:x"_s), 240);
    QCOMPARE(ParseDurationText(u"245"_s), 0);
    QCOMPARE(LeadingNumberOfFileName(u"/a/7 - Intro.flac"_s), 7);
    QCOMPARE(LeadingNumberOfFileName(u"C:\\a\\Intro.flac"_s), 0);
    // Fourteen digits are too many for a 32-bit number, so the result is 0, the same as for a name
    // with no number in front.
    QCOMPARE(LeadingNumberOfFileName(u"/a/12345678901234.flac"_s), 0);
    QString name, year;
    SplitYearFromFolderName(u"C:\\Music\\2001 - Album\\"_s, name, year);
    QCOMPARE(name, u"Album"_s);
    QCOMPARE(year, u"2001"_s);
    // The two strings still hold the results of the call before, so this also checks that the year
    // is emptied when none is found. A year at the end of the name stays part of it.
    SplitYearFromFolderName(u"/m/Album 2001/"_s, name, year);
    QCOMPARE(name, u"Album 2001"_s);
    QCOMPARE(year, QString());

    TAlbumRelease release;
    release.setItems2(u"Artist"_s, u"A"_s);
    // Artists are compared without regard to case, and an empty one is ignored, so neither of the
    // first two calls changes the release. A name that really differs replaces the artist.
    FixVariousArtists(release, u"a"_s);
    QCOMPARE(release.Items2(u"Artist"_s).toString(), u"A"_s);
    FixVariousArtists(release, QString());
    QCOMPARE(release.Items2(u"Artist"_s).toString(), u"A"_s);
    FixVariousArtists(release, u"B"_s);
    QCOMPARE(release.Items2(u"Artist"_s).toString(), u"Various Artists"_s);
}

void TestImportPlaylist::audioCatalogCells()
{
    // Each line is column, row and value. Four are refused: the "cw" header, the line without
    // numbers, the one with column -1 and the one with row 0. Column 0 is valid, but rows start at
    // 1.
    const auto cells = ReadAudioCatalogCells(
        u"cw,1,2\r\n3,5,1999\r\n0, 5 ,Artist, The\r\nbad line\r\n-1,2,x\r\n2,0,y\r\n"_s);
    QCOMPARE(cells.size(), 2);
    QCOMPARE(cells[0].Column, 3);
    QCOMPARE(cells[0].Row, 5);
    QCOMPARE(cells[0].Value, u"1999"_s);
    QCOMPARE(cells[1].Column, 0);
    // Only the first two commas separate; the rest belong to the value, so an artist with a comma
    // in the name stays whole.
    QCOMPARE(cells[1].Value, u"Artist, The"_s);
}

void TestImportPlaylist::m3uWithRelativePathsIntoCatalogue()
{
    // Comes first because makeTaggedFlac below cannot work without ffmpeg.
    ZRV_REQUIRE_TOOL(u"ffmpeg"_s);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(u"2001 - Album"_s));
    QVERIFY(QDir(dir.path()).mkpath(u"Loose"_s));
    // Only the tags of this file can give the second release its artist.
    QVERIFY(makeTaggedFlac(
        dir.filePath(u"Loose/Intro.flac"_s),
        {u"ARTIST=Tagged Artist"_s, u"ALBUM=Tagged Album"_s, u"GENRE=Jazz"_s, u"DATE=1999"_s}));
    // The line ends are mixed on purpose: CR LF, LF alone and, after "Someone Else - Third", CR
    // alone. If a lone CR did not end a line, the third path would become part of its title. The
    // three Album tracks have no files on disk; their data comes from the list and the names.
    const QByteArray playlist = "#EXTM3U\r\n"
                                "#EXTINF:215,Artist - Song\r\n"
                                "# a comment between\r\n"
                                "2001 - Album/01 Song.mp3\r\n"
                                "#EXTINF:100,artist - Other\n"
                                "2001 - Album/7 - Intro.flac\n"
                                "#EXTINF:30,Someone Else - Third\r"
                                "2001 - Album/Third.mp3\r\n"
                                "Loose/Intro.flac\r\n";
    QVERIFY(testsupport::writeFile(dir.filePath(u"list.m3u"_s), playlist));
    const QString db = dir.filePath(u"c.db"_s);
    auto dm = newCatalogue(db);

    const auto done = runImport("TZRVImporter_Playlist", dir.filePath(u"list.m3u"_s), dm.get());
    // Each folder becomes a release: three tracks in "2001 - Album" and one in "Loose".
    QCOMPARE(done, qMakePair(2, 4));
    // "Artist" and "artist" count as one, but "Someone Else" makes the album one of various
    // artists. Its year comes from the folder name. The second release is named after its folder,
    // not after the album tag, while artist, year and genre are read from the tags.
    QCOMPARE(importfix::sqlRows(db, kReleasesSql),
             (QStringList{u"Various Artists|Album|2001||Playlist|1"_s,
                          u"Tagged Artist|Loose|1999|Jazz|Playlist|1"_s}));
    // Paths relative to the playlist are stored whole, as the player opens them; numbers
    // come from the file names first.
    const QString root = dir.path() + u'/';
    // "Third.mp3" has no number in its name and gets 3, its place in the album. The loose file has
    // no information line and no title tag, so its title stays empty and its length is 0.
    QCOMPARE(
        importfix::sqlRows(db, kTracksSql),
        (QStringList{u"Album|1|Song|Artist|215|1|"_s + root + u"2001 - Album/01 Song.mp3"_s,
                     u"Album|7|Other|artist|100|1|"_s + root + u"2001 - Album/7 - Intro.flac"_s,
                     u"Album|3|Third|Someone Else|30|1|"_s + root + u"2001 - Album/Third.mp3"_s,
                     u"Loose|1||Tagged Artist|0|1|"_s + root + u"Loose/Intro.flac"_s}));
    QCOMPARE(importfix::sqlRows(db, u"SELECT FolderPath FROM Releases2 ORDER BY ID"_s),
             (QStringList{root + u"2001 - Album/"_s, root + u"Loose/"_s}));
}

void TestImportPlaylist::storedEntryPaths_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("stored"); // "~" stands for the playlist's folder
    QTest::addColumn<QString>("folder");
    QTest::newRow("beside the list") << QByteArray("01 Song.mp3") << u"~/01 Song.mp3"_s << u"~/"_s;
    QTest::newRow("in a sub-folder") << QByteArray("Band - Album/01 Song.mp3")
                                     << u"~/Band - Album/01 Song.mp3"_s << u"~/Band - Album/"_s;
    // In a relative entry the backslashes become slashes, so the stored path matches the one of
    // the row before.
    QTest::newRow("written with backslashes")
        << QByteArray("Band - Album\\01 Song.mp3") << u"~/Band - Album/01 Song.mp3"_s
        << u"~/Band - Album/"_s;
    QTest::newRow("beside the list's folder")
        << QByteArray("../Other/01 Song.mp3") << u"~/../Other/01 Song.mp3"_s << u"~/../Other/"_s;
    // This row and the two after it are complete locations and must be stored exactly as written,
    // including the backslashes after the drive letter.
    QTest::newRow("absolute") << QByteArray("/music/Band/01 Song.mp3")
                              << u"/music/Band/01 Song.mp3"_s << u"/music/Band/"_s;
    QTest::newRow("drive letter") << QByteArray("C:\\Music\\01 Song.mp3")
                                  << u"C:\\Music\\01 Song.mp3"_s << u"C:\\Music\\"_s;
    QTest::newRow("address") << QByteArray("http://radio.example/01 Song.mp3")
                             << u"http://radio.example/01 Song.mp3"_s << u"http://radio.example/"_s;
}

void TestImportPlaylist::storedEntryPaths()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, stored);
    QFETCH(QString, folder);
    QTemporaryDir dir;
    // The list lies one folder below the temporary one, so the row with ".." still points inside
    // the directory that is removed at the end.
    const QString lists = dir.filePath(u"lists"_s);
    QVERIFY(QDir().mkpath(lists));
    QVERIFY(testsupport::writeFile(lists + u"/list.m3u"_s,
                                   "#EXTM3U\n#EXTINF:61,Band - Song\n" + entry + "\n"));
    const QString db = dir.filePath(u"c.db"_s);
    auto dm = newCatalogue(db);
    QCOMPARE(runImport("TZRVImporter_Playlist", lists + u"/list.m3u"_s, dm.get()), qMakePair(1, 1));
    // Puts the list's folder in place of "~" and resolves "..", so "~/../Other/" becomes the Other
    // folder beside "lists". cleanPath drops a closing slash, which is added again because
    // FolderPath is stored with one.
    const auto expand = [&lists](QString text) {
        text.replace(u'~', lists);
        return QDir::cleanPath(text) + (text.endsWith(u'/') ? u"/"_s : QString());
    };
    // Expected values without "~" skip the cleaning, which could alter a path or address that must
    // come back unchanged.
    const bool local = stored.startsWith(u'~');
    QCOMPARE(importfix::sqlRows(db, u"SELECT FilePath FROM Tracks2"_s),
             QStringList{local ? expand(stored) : stored});
    QCOMPARE(importfix::sqlRows(db, u"SELECT FolderPath FROM Releases2"_s),
             QStringList{local ? expand(folder) : folder});
}

void TestImportPlaylist::plsIntoCatalogue()
{
    QTemporaryDir dir;
    // The entries are out of order, Title3 has no file, and one number is far from the rest.
    // NumberOfEntries agrees with the number of files, not with the highest number.
    const QByteArray pls = "[playlist]\n"
                           "File2=/music/Band/Second.mp3\n"
                           "Title2=Band - Second\n"
                           "File1=/music/Band/First.mp3\n"
                           "Title1=Band - First\n"
                           "Length1=62\n"
                           "Title3=Band - Ghost\n"
                           "File2000000000=/music/Band/Last.mp3\n"
                           "Title2000000000=Band - Last\n"
                           "NumberOfEntries=3\nVersion=2\n";
    QVERIFY(testsupport::writeFile(dir.filePath(u"list.pls"_s), pls));
    const QString db = dir.filePath(u"c.db"_s);
    auto dm = newCatalogue(db);
    // The three files share one folder and so make one release; the title without a file adds no
    // track.
    QCOMPARE(runImport("TZRVImporter_Playlist", dir.filePath(u"list.pls"_s), dm.get()),
             qMakePair(1, 3));
    // Track numbers are places in the sorted list: the entry numbered 2000000000 becomes track 3.
    QCOMPARE(importfix::sqlRows(
                 db, u"SELECT t.TrackNo, t.TrackTitle, t.FilePath FROM Tracks2 t ORDER BY t.ID"_s),
             (QStringList{u"1|First|/music/Band/First.mp3"_s, u"2|Second|/music/Band/Second.mp3"_s,
                          u"3|Last|/music/Band/Last.mp3"_s}));
}

void TestImportPlaylist::audioCatalogIntoCatalogue()
{
    QTemporaryDir dir;
    // Rows 1 and 2 are one album whose name differs in case; rows 7 and 9 have no album name, and
    // the numbers between them are unused. The last line sets column 1 of row 1 again, long after
    // its first value, so cells must be gathered before tracks are made.
    const QString text = u"cw,0,120\r\n"
                         "0,1,Artist, The\r\n1,1,Opening\r\n2,1,Record\r\n3,1,1999\r\n4,1,2\r\n"
                         "19,1,4:05\r\n20,1,02 Opening.flac\r\n21,1,/music/Record/\r\n"
                         "17,1,320\r\n7,1,Composer One\r\n"
                         "0,2,Artist, The\r\n1,2,Closing\r\n2,2,record\r\n3,2,1999\r\n"
                         "5,2,Rock\r\n19,2,1:02:03\r\n4,2,x\r\n"
                         "0,7,Solo\r\n1,7,Single Song\r\n5,7,Pop\r\n10,7,http://example.org\r\n"
                         "0,9,Other\r\n1,9,Another Single\r\n"
                         "1,1,Opening (later cell wins)\r\n"_s;
    // The encoder writes no byte order mark by default, so the two bytes for little-endian UTF-16
    // are put in front by hand.
    QByteArray bytes("\xFF\xFE");
    bytes += QStringEncoder(QStringEncoder::Utf16LE).encode(text);
    QVERIFY(testsupport::writeFile(dir.filePath(u"music.ac"_s), bytes));
    const QString db = dir.filePath(u"c.db"_s);
    auto dm = newCatalogue(db);
    QCOMPARE(runImport("TZRVImporter_AudioCatalog", dir.filePath(u"music.ac"_s), dm.get()),
             qMakePair(3, 4));
    // The genre Rock stands in row 2 alone and still reaches the release. A row without an album
    // name becomes a release named after its title.
    QCOMPARE(importfix::sqlRows(db, kReleasesSql),
             (QStringList{u"Artist, The|Record|1999|Rock|Audio Catalog|1"_s,
                          u"Solo|Single Song||Pop|Audio Catalog|1"_s,
                          u"Other|Another Single|||Audio Catalog|1"_s}));
    // The folder and file name cells are joined into one path, and a row with neither has an empty
    // path. The number "x" in row 2 is unreadable, so that track takes its place in the album, 2.
    // The times 4:05 and 1:02:03 become 245 and 3723 seconds.
    QCOMPARE(
        importfix::sqlRows(db, kTracksSql),
        (QStringList{
            u"Record|2|Opening (later cell wins)|Artist, The|245|1|/music/Record/02 Opening.flac"_s,
            u"Record|2|Closing|Artist, The|3723|1|"_s, u"Single Song|1|Single Song|Solo|0|1|"_s,
            u"Another Single|1|Another Single|Other|0|1|"_s}));
    QCOMPARE(importfix::sqlRows(db, u"SELECT Bitrate, Composer FROM Tracks2 ORDER BY ID LIMIT 1"_s),
             QStringList{u"320|Composer One"_s});
}

void TestImportPlaylist::missingOrEmptySourceImportsNothing()
{
    QTemporaryDir dir;
    // This list has a header and a comment but no path, and the catalogue file below has a header
    // but no readable cell, so both can be opened and yet hold nothing to import.
    QVERIFY(testsupport::writeFile(dir.filePath(u"empty.m3u"_s), "#EXTM3U\r\n# nothing\r\n"));
    QVERIFY(testsupport::writeFile(dir.filePath(u"empty.ac"_s), "cw,1,1\r\nno cells\r\n"));
    const QString db = dir.filePath(u"c.db"_s);
    auto dm = newCatalogue(db);
    // The expected pair is 0 and 0, not -1: even a source that does not exist must end with a done
    // event.
    QCOMPARE(runImport("TZRVImporter_Playlist", dir.filePath(u"missing.m3u"_s), dm.get()),
             qMakePair(0, 0));
    QCOMPARE(runImport("TZRVImporter_Playlist", dir.filePath(u"empty.m3u"_s), dm.get()),
             qMakePair(0, 0));
    QCOMPARE(runImport("TZRVImporter_AudioCatalog", dir.filePath(u"empty.ac"_s), dm.get()),
             qMakePair(0, 0));
    // The three runs share one catalogue, so a single count at the end covers them together and
    // would show a release left behind by any of them.
    QCOMPARE(importfix::sqlRows(db, u"SELECT COUNT(*) FROM Releases2"_s), QStringList{u"0"_s});
}

// Supplies a main() without a GUI application. The moc include has to follow the class, whose
// definition it needs.
QTEST_GUILESS_MAIN(TestImportPlaylist)
#include "tst_importplaylist.moc"
