// The audio-folder importer: names, grouping, covers, cue sheets, disc images and whole
// runs into a catalogue, checked with sqlite3 and played with the player tool.

#include "FlacFixture.h"
#include "core/uDefaults.h"
#include "core/uFileUtils.h"
#include "database/dmImages.h"
#include "database/dmMain.h"
#include "import/uImportRun.h"
#include "import/uImport_MP3s.h"
#include "support/Id3Fixtures.h"
#include "support/ImageFixtures.h"
#include "support/ImportFixtures.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using testsupport::runTool;

namespace {

// Encodes a square of one plain colour as JPEG in memory, 32 pixels a side unless told otherwise.
// QImage writes through a QBuffer laid over the byte array, so the result can go into a FLAC
// picture block or a cover file without a temporary file.
QByteArray jpeg(Qt::GlobalColor color, int size = 32)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// True as well when the folder is already there, so loops may call it once per file for the same
// folder.
bool mkpath(const QString &path)
{
    return QDir().mkpath(path);
}

} // namespace

// Qt Test runs the private slots in the order declared here, once per row where a slot has a
// partner ending in _data. The first groups call the parsing and scanning functions directly. The
// later ones build folders of generated audio, run an importer over them and read the catalogue
// back. The tests share m_dir and m_audio, so each works in subfolders and database files of its
// own. A new test needs names no other test uses, or it would import another test's files.
class TestImportMP3s : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test calls this before each test and before each data row, so an option changed by one
    // row is back at its default for the next.
    void init() { ResetOptionsToDefaults(); }

    void artistAlbumYear_data();
    void artistAlbumYear();
    void trackFileName_data();
    void trackFileName();
    void discFolderNumber_data();
    void discFolderNumber();
    void tagDate_data();
    void tagDate();
    void variousArtists_data();
    void variousArtists();
    void imageNames_data();
    void imageNames();

    void groupsInCollatedOrderAndMergesDiscs();
    void symbolicLinkLoopIsFollowedOnce();
    void droppedFilesKeepTheirOrder();
    void coverFiles();

    void fileFallsBackToFolderAndFileNames();
    void yearFromReleaseDate();
    void multiValueTagsAreJoined_data();
    void multiValueTagsAreJoined();
    void cueSplit();
    void isoImageWithInnerCueSheet();
    void cueSheetOverOneFilePerTrack_data();
    void blurayImageWithIsoDirectory_data();
    void blurayImageWithIsoDirectory();
    void cueSheetOverOneFilePerTrack();

    void importsTree();
    void rolledBackReleaseIsNotCounted();
    void cancelEndsAfterTheRunningGroup();
    void commandLineImport();
    void killedImportLeavesWholeReleases();

    void coversThatDoNotDecodeArePassedOver_data();
    void coversThatDoNotDecodeArePassedOver();
    void unsafeFilesArePassedOver_data();
    void unsafeFilesArePassedOver();
    void deepAndUndecodableNamesAreReported();
    void heldWriteLock_data();
    void heldWriteLock();
    void fullCatalogueCountsNothingStored();
    void twoImportsAtOnceStoreEverything();

private:
    // A FLAC file of `seconds` with the comments; the audio is encoded once per length.
    void flac(const QString &path, int seconds, const flacfix::Tags &tags,
              const QByteArray &picture = QByteArray());
    // Runs a fresh importer over the source folder and returns the last event that is not
    // progress. After a run that ends normally this is the "done" event with its counts, so errors
    // and skips on the way are not seen. Use importEvents where they matter.
    QJsonObject import(const QString &source, TDataModuleMain *dm);
    // Every event of a run but progress, and the run's result.
    QList<QJsonObject> importEvents(TZRVImporter_MP3s &importer, int *result = nullptr,
                                    const std::function<void(const QJsonObject &)> &also = {});
    // Three folders A, B and C of one tagged file each under `root`.
    void threeAlbums(const QString &root);
    // The rows a query gives, one string per row, read by the sqlite3 program rather than through
    // the importer's own connection.
    QStringList sql(const QString &db, const QString &query);
    // The length the player reports for a locator, as text in milliseconds, or a text that begins
    // with "not played".
    QString play(const QString &locator);

    // Deleted with everything in it when the test object goes. That takes the generated audio, the
    // image files and the databases along.
    QTemporaryDir m_dir;
    // Encoded tones split into their parts, by length in seconds. The tests that write files in
    // bulk read it directly with value(1), so they call flac() once beforehand to be sure the
    // entry is there.
    QHash<int, flacfix::FlacParts> m_audio;
};

// Runs before the other slots. The tools asked for here serve tests throughout the class, while
// genisoimage is asked for in the one test that uses it, so a machine without it can still run the
// rest.
void TestImportMP3s::initTestCase()
{
    ZRV_REQUIRE_TOOL(u"ffmpeg"_s);
    ZRV_REQUIRE_TOOL(u"xorriso"_s);
    ZRV_REQUIRE_TOOL(u"sqlite3"_s);
    QVERIFY(m_dir.isValid());
}

// Writes one tagged FLAC file and creates its folder. The first call for a length has ffmpeg
// encode a mono tone. Later calls join the stored audio parts with new tags, which is far quicker
// than a new encoding. QVERIFY returns from this helper alone, so a failure here is recorded while
// the calling test goes on.
void TestImportMP3s::flac(const QString &path, int seconds, const flacfix::Tags &tags,
                          const QByteArray &picture)
{
    // The length alone is the key. Two files of the same length therefore hold the same audio and
    // differ in nothing but tags and picture.
    if (!m_audio.contains(seconds)) {
        const QString base = m_dir.filePath(u"tone%1.flac"_s.arg(seconds));
        const auto r =
            runTool(u"ffmpeg"_s, {u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                  u"sine=frequency=440:duration=%1"_s.arg(seconds), u"-ac"_s,
                                  u"1"_s, u"-ar"_s, u"8000"_s, base});
        QVERIFY2(r.ok(), r.err.constData());
        m_audio.insert(seconds, flacfix::splitFlac(testsupport::readFile(base)));
        QVERIFY(m_audio.value(seconds).ok);
    }
    QVERIFY(mkpath(QFileInfo(path).path()));
    QVERIFY(
        testsupport::writeFile(path, flacfix::buildFlac(m_audio.value(seconds), tags, picture)));
}

// The data module stays the caller's. Most callers reset theirs after this returns, which closes
// the catalogue before sqlite3 reads it.
QJsonObject TestImportMP3s::import(const QString &source, TDataModuleMain *dm)
{
    TZRVImporter_MP3s importer;
    importer.InputPath = source;
    importer.SetDataModule(dm);
    QJsonObject last;
    // Each event that is not progress overwrites the one before it, so what is left at the end is
    // the closing event.
    RunImporterToEnd(importer, [&last](const QJsonObject &e) {
        if (e.value(u"event"_s).toString() != u"progress"_s)
            last = e;
    });
    return last;
}

// Collects the events in the order they arrive. The optional callback sees each event first,
// progress included, while the run is still going on. It can therefore act on the run, as the
// write-lock test does when the wait is announced.
QList<QJsonObject>
TestImportMP3s::importEvents(TZRVImporter_MP3s &importer, int *result,
                             const std::function<void(const QJsonObject &)> &also)
{
    QList<QJsonObject> events;
    const int r = RunImporterToEnd(importer, [&](const QJsonObject &e) {
        if (also)
            also(e);
        if (e.value(u"event"_s).toString() != u"progress"_s)
            events << e;
    });
    if (result)
        *result = r;
    return events;
}

// The root must end in a slash, as the paths are made by joining strings. Album A gets the file
// A/1.flac with the title A1, and so on. Each album has one track, so in these tests the number of
// tracks equals the number of releases.
void TestImportMP3s::threeAlbums(const QString &root)
{
    for (const QString &album : {u"A"_s, u"B"_s, u"C"_s})
        flac(root + album + u"/1.flac"_s, 1,
             {{u"ALBUM"_s, album}, {u"ARTIST"_s, u"X"_s}, {u"TITLE"_s, album + u"1"_s}});
}

namespace {

// The items of the events of one kind ("error" events that name an item, or "skipped").
QStringList itemsOf(const QList<QJsonObject> &events, const QString &kind)
{
    // Events of the right kind without an item are left out. The count of the result can therefore
    // be smaller than the count of such events.
    QStringList items;
    for (const QJsonObject &e : events)
        if (e.value(u"event"_s).toString() == kind && e.contains(u"item"_s))
            items << e.value(u"item"_s).toString();
    return items;
}

// Opening a FIFO for reading blocks until someone opens it for writing. No test here does, so an
// importer that opened one as a plain file would hang the run instead of failing it.
bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

} // namespace

// Columns are parted by a bar and rows by a line break. NULL and an empty text both print as
// nothing, so a row may read "Hits|Various Artists|||1". Empty lines are dropped and a query
// without rows gives an empty list. A failed query is logged as a warning, and what was printed
// until then is returned.
QStringList TestImportMP3s::sql(const QString &db, const QString &query)
{
    const auto r = runTool(u"sqlite3"_s, {u"-separator"_s, u"|"_s, db, query});
    if (!r.ok())
        qWarning("sqlite3: %s", r.err.constData());
    return QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
}

// Plays 200 ms and takes what follows "length=", which is 7 characters long, so "length=3000"
// gives "3000". Without such a line the end of the error output comes back instead. It then shows
// up in the failed comparison and tells why the locator did not play.
QString TestImportMP3s::play(const QString &locator)
{
    const auto r =
        runTool(testsupport::builtProgram(u"zrv-play"_s), {locator, u"--ms"_s, u"200"_s});
    for (const QString &line : QString::fromUtf8(r.out).split(u'\n'))
        if (line.startsWith(u"length="_s))
            return line.mid(7);
    return u"not played: "_s + QString::fromUtf8(r.err).right(300);
}

// --- names --------------------------------------------------------------------------------

void TestImportMP3s::artistAlbumYear_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("album");
    QTest::addColumn<int>("year");
    QTest::newRow("artist album year")
        << u"Band - First Album (1975)"_s << u"Band"_s << u"First Album"_s << 1975;
    // The year is cut out with its brackets and the text on both sides is joined with a single
    // space.
    QTest::newRow("year inside") << u"Best of [1999] Remastered"_s << QString()
                                 << u"Best of Remastered"_s << 1999;
    // 1899 is not taken as a year. The brackets then stay part of the album name and the year is
    // 0.
    QTest::newRow("year out of range") << u"Live (1899)"_s << QString() << u"Live (1899)"_s << 0;
    // The opening and closing bracket need not be of the same kind. Here "(2001]" counts, and "B"
    // and "C" close up to "B C".
    QTest::newRow("mixed brackets inside") << u"A - B (2001] C"_s << u"A"_s << u"B C"_s << 2001;
    // Four digits out of a longer number are not a year, so 1999 must not be read from 19999.
    QTest::newRow("five digits") << u"Album (19999)"_s << QString() << u"Album (19999)"_s << 0;
    // The name splits at the first " - ", and any later dash belongs to the album.
    QTest::newRow("first dash only") << u"A - B - C"_s << u"A"_s << u"B - C"_s << 0;
    QTest::newRow("blank") << u"   "_s << QString() << QString() << 0;
}

void TestImportMP3s::artistAlbumYear()
{
    QFETCH(QString, name);
    QFETCH(QString, artist);
    QFETCH(QString, album);
    QFETCH(int, year);
    const TArtistAlbumYear r = ParseArtistAlbumYear(name);
    QCOMPARE(r.Artist, artist);
    QCOMPARE(r.Album, album);
    QCOMPARE(r.Year, year);
}

void TestImportMP3s::trackFileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("no");
    QTest::addColumn<QString>("title");
    QTest::newRow("number and title") << u"/m/05 - Opening Song.mp3"_s << 5 << u"Opening Song"_s;
    // An underscore and a dot between number and title are dropped like the spaces and the dash in
    // the row above.
    QTest::newRow("underscore and dot") << u"/m/7._Seven.flac"_s << 7 << u"Seven"_s;
    // Four digits in front are not a track number, so the title keeps them and the number is 0.
    QTest::newRow("year-like number")
        << u"/m/2001 A Space Odyssey.mp3"_s << 0 << u"2001 A Space Odyssey"_s;
    // A name of digits alone has nothing left over for a title. It stays whole as the title, with
    // number 0.
    QTest::newRow("digits only") << u"/m/42.flac"_s << 0 << u"42"_s;
    // An artist in front of the dash is not cut off here. The title is the full name without its
    // suffix.
    QTest::newRow("no number") << u"/m/Band - Song.flac"_s << 0 << u"Band - Song"_s;
}

void TestImportMP3s::trackFileName()
{
    QFETCH(QString, path);
    QFETCH(int, no);
    QFETCH(QString, title);
    const TTrackFileName r = ParseTrackFileName(path);
    QCOMPARE(r.No, no);
    QCOMPARE(r.Title, title);
}

void TestImportMP3s::discFolderNumber_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("disc");
    QTest::newRow("CD1") << u"CD1"_s << 1;
    QTest::newRow("cd 02") << u"cd 02"_s << 2;
    QTest::newRow("Disc-3") << u"Disc-3"_s << 3;
    QTest::newRow("DISK_4") << u"DISK_4"_s << 4;
    QTest::newRow("Media.5") << u"Media.5"_s << 5;
    // "CD" at the end of a longer word does not count, or an album called ABCD1 would be taken for
    // a disc.
    QTest::newRow("letter before") << u"ABCD1"_s << 0;
    QTest::newRow("word alone") << u"CD"_s << 0;
    QTest::newRow("in brackets") << u"Album (Disc 2)"_s << 2;
    // The "CD" inside "ABCD" is turned down, but the search goes on and finds "cd 3" behind it.
    QTest::newRow("second occurrence") << u"ABCD cd 3"_s << 3;
}

void TestImportMP3s::discFolderNumber()
{
    QFETCH(QString, name);
    QFETCH(int, disc);
    QCOMPARE(DiscNumberFromFolderName(name), disc);
    // The two functions must agree. A folder counts as a disc folder exactly when a number above 0
    // can be read from its name, so "CD" alone is not one.
    QCOMPARE(IsDiscFolder(name), disc > 0);
}

void TestImportMP3s::tagDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    QTest::newRow("iso") << u"2001-05-03"_s << QDate(2001, 5, 3);
    QTest::newRow("time stamp") << u"2001-05-03T10:00:00Z"_s << QDate(2001, 5, 3);
    QTest::newRow("day month year") << u"03 May 2001"_s << QDate(2001, 5, 3);
    // A year without month and day gives an invalid QDate, not the first of January. The year has
    // to come from elsewhere, as no full date is known.
    QTest::newRow("year only") << u"2001"_s << QDate();
    // The text has the right form but February has no 30th day, so the result is the same invalid
    // date as for no date.
    QTest::newRow("impossible") << u"2001-02-30"_s << QDate();
}

void TestImportMP3s::tagDate()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QCOMPARE(ParseTagDate(text), date);
}

void TestImportMP3s::variousArtists_data()
{
    QTest::addColumn<QStringList>("artists");
    QTest::addColumn<bool>("various");
    QTest::newRow("A A B") << QStringList{u"A"_s, u"A"_s, u"B"_s} << true;
    // An empty artist on a later track is passed over. One track without a tag does not turn an
    // album into a compilation.
    QTest::newRow("A empty A") << QStringList{u"A"_s, QString(), u"A"_s} << false;
    // Artists are compared with regard to case, so "a" and "A" are two.
    QTest::newRow("a A") << QStringList{u"a"_s, u"A"_s} << true;
    // An empty artist on the first track is not passed over as a later one is. The "A" after it
    // then counts as a different artist.
    QTest::newRow("empty then A") << QStringList{QString(), u"A"_s} << true;
}

void TestImportMP3s::variousArtists()
{
    QFETCH(QStringList, artists);
    QFETCH(bool, various);
    // The tracks carry an artist and nothing else, the one field these rows vary.
    TZRV_MP3_TrackList tracks;
    for (const QString &a : artists) {
        TZRV_MP3_Track t;
        t.Artist = a;
        tracks.push_back(t);
    }
    QCOMPARE(HasVariousArtists(tracks), various);
}

void TestImportMP3s::imageNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("album");
    QTest::addColumn<int>("year");
    // Both suffixes have to go, ".iso" and the ".dvd-a" before it. Otherwise the year would not
    // stand at the end of the name.
    QTest::newRow("dvd-a name") << u"/m/x/Artist - Album (1999).dvd-a.iso"_s << u"Artist"_s
                                << u"Album"_s << 1999;
    // "disc" names no artist, so artist, album and year all come from the folder.
    QTest::newRow("folder gives artist")
        << u"/m/Band - Live (1980)/disc.iso"_s << u"Band"_s << u"Live"_s << 1980;
    // A folder without a dash names no artist. It lends its year, and the album stays the image's
    // own name, "disc", rather than "Stuff".
    QTest::newRow("folder gives year only")
        << u"/m/Stuff (1990)/disc.iso"_s << QString() << u"disc"_s << 1990;
}

void TestImportMP3s::imageNames()
{
    QFETCH(QString, path);
    QFETCH(QString, artist);
    QFETCH(QString, album);
    QFETCH(int, year);
    const TArtistAlbumYear r = ParseImageNames(path);
    QCOMPARE(r.Artist, artist);
    QCOMPARE(r.Album, album);
    QCOMPARE(r.Year, year);
}

// --- grouping and covers ------------------------------------------------------------------

namespace {

// Creates an empty file and its folder. That is enough for the grouping and cover search tests,
// which compare nothing but paths.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

// Cuts the root off so that the expected lists can be written without the random name of the
// temporary folder.
QStringList relative(const QString &root, const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths)
        out << QDir(root).relativeFilePath(p);
    return out;
}

} // namespace

// Covers both steps that turn folders into releases. The scan gives one group per folder, and the
// merge then joins disc folders that lie side by side.
void TestImportMP3s::groupsInCollatedOrderAndMergesDiscs()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    // The files are created out of order, so the expected order can come from the scan alone and
    // not from the order of creation.
    for (const char *name :
         {"Album/CD10/01.flac", "Album/CD2/01.flac", "Album/cd1/Track 10.flac",
          "Album/cd1/Track 9.flac", "Album/Bonus/b.mp3", "Album/loose.ogg", "Album/notes.txt",
          "Other/CD1/a.flac", "Other/Extras/x.flac", "Empty/cover.jpg"})
        touch(root + u'/' + QLatin1String(name));

    // Several sources are held apart by bars, and a bar at the end adds no empty source.
    TFileGroups groups =
        GroupFilesByFolder(root + u"/Album|"_s + root + u"/Other|"_s, AudioFileExtensions);
    QList<QStringList> seen;
    for (const QStringList &g : groups)
        seen << relative(root, g);
    // Names compare without regard to case and numbers by value, which puts cd1 before CD2 before
    // CD10 and Track 9 before Track 10. Subfolders come before the files lying loose in their
    // parent. The text file is left out.
    const QList<QStringList> scanned{
        {u"Album/Bonus/b.mp3"_s},   {u"Album/cd1/Track 9.flac"_s, u"Album/cd1/Track 10.flac"_s},
        {u"Album/CD2/01.flac"_s},   {u"Album/CD10/01.flac"_s},
        {u"Album/loose.ogg"_s},     {u"Other/CD1/a.flac"_s},
        {u"Other/Extras/x.flac"_s},
    };
    QCOMPARE(seen, scanned);

    // Works on the list in place. The three disc folders of Album become one group of four files,
    // at the place the first of them had. Bonus and the loose file stay on their own, and
    // Other/CD1 has no second disc to join.
    MergeDiscFolderGroups(groups);
    seen.clear();
    for (const QStringList &g : groups)
        seen << relative(root, g);
    const QList<QStringList> merged{
        {u"Album/Bonus/b.mp3"_s},
        {u"Album/cd1/Track 9.flac"_s, u"Album/cd1/Track 10.flac"_s, u"Album/CD2/01.flac"_s,
         u"Album/CD10/01.flac"_s},
        {u"Album/loose.ogg"_s},
        {u"Other/CD1/a.flac"_s},
        {u"Other/Extras/x.flac"_s},
    };
    QCOMPARE(seen, merged);

    // The folder holds a cover and no audio, so it yields a group under one list of suffixes and
    // none under the other. A source that does not exist yields no group and no failure.
    QCOMPARE(GroupFilesByFolder(root + u"/Empty"_s, AudioFileExtensions).size(), 0);
    QCOMPARE(GroupFilesByFolder(root + u"/Empty"_s, ImageFileExtensions).size(), 1);
    QCOMPARE(GroupFilesByFolder(root + u"/missing|"_s, AudioFileExtensions).size(), 0);
}

void TestImportMP3s::symbolicLinkLoopIsFollowedOnce()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    touch(root + u"/Music/A/01.flac"_s);
    touch(root + u"/Elsewhere/B/02.flac"_s);
    // Points from inside A back up to Music, so following it without a memory of visited folders
    // would go round in circles. The next link leads to a folder beside the chosen one.
    QVERIFY(QFile::link(root + u"/Music"_s, root + u"/Music/A/back"_s));
    QVERIFY(QFile::link(root + u"/Elsewhere"_s, root + u"/Music/more"_s));
    TFolderScanReport report;
    const TFileGroups groups = GroupFilesByFolder(root + u"/Music"_s, AudioFileExtensions, &report);
    QStringList names;
    for (const QStringList &g : groups)
        names << relative(root, g);
    // The link back is not followed twice, the one out of the chosen folder not at all.
    QCOMPARE(names, QStringList{u"Music/A/01.flac"_s});
    // One report, not two. The link out of the folder is named with its reason, while the loop is
    // passed over without a word, since its files are found anyway.
    QCOMPARE(report.Skipped.size(), 1);
    QCOMPARE(report.Skipped.first().first, root + u"/Music/more"_s);
    QCOMPARE(report.Skipped.first().second, u"a link that leads out of the chosen folder"_s);
}

// Single files given by name, as from a drop, are grouped by folder without being sorted. Both the
// groups and the files in them keep the order in which they first appear.
void TestImportMP3s::droppedFilesKeepTheirOrder()
{
    QTemporaryDir dir;
    const QString a = dir.filePath(u"A/"_s), b = dir.filePath(u"B/"_s);
    for (const QString &p : {a + u"3.mp3"_s, a + u"1.mp3"_s, b + u"x.flac"_s, a + u"2.mp3"_s})
        touch(p);
    touch(a + u"readme.txt"_s);
    const TFileGroups groups =
        GroupFilesByFolder(QStringList{a + u"3.mp3"_s, a + u"1.mp3"_s, b + u"x.flac"_s,
                                       a + u"readme.txt"_s, a + u"2.mp3"_s}
                               .join(u'|'),
                           AudioFileExtensions);
    // 2.mp3 comes after a file of folder B in the list but still joins the group of folder A. The
    // group keeps 3, 1, 2 as given, and the text file is gone.
    QCOMPARE(groups,
             (TFileGroups{{a + u"3.mp3"_s, a + u"1.mp3"_s, a + u"2.mp3"_s}, {b + u"x.flac"_s}}));

    // A path relative to the current folder becomes a full one.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const TFileGroups relativeGroups = GroupFilesByFolder(u"A/1.mp3"_s, AudioFileExtensions);
    // The working folder belongs to the whole process and is set back before the comparison. A
    // failed QCOMPARE returns at once and would leave the later tests in a folder that is about to
    // be deleted.
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(relativeGroups, TFileGroups{{a + u"1.mp3"_s}});
}

// Checks which picture becomes front, back and disc label, and in what order the rest follow.
void TestImportMP3s::coverFiles()
{
    QTemporaryDir dir;
    const QString f = dir.path() + u'/';
    for (const char *name :
         {"folder.jpg", "back.jpg", "cd.png", "zz scan.jpg", "Covers/Front Cover.jpg",
          "Covers/a scan.png", "CD1/inside.jpg", "notes.txt"})
        touch(f + QLatin1String(name));
    // The folder's own pictures are looked at before those in Covers. folder.jpg is therefore the
    // front, and the better named file in Covers is one of the others. The picture in CD1 turns up
    // nowhere, as that is no cover folder.
    TFoundCovers covers = FindCoverFiles(f);
    QCOMPARE(covers.Front, f + u"folder.jpg"_s);
    QCOMPARE(covers.Back, f + u"back.jpg"_s);
    QCOMPARE(covers.Media, f + u"cd.png"_s);
    // "Front Cover" in the cover folder comes after the front was found.
    QCOMPARE(covers.Others, (QStringList{f + u"zz scan.jpg"_s, f + u"Covers/a scan.png"_s,
                                         f + u"Covers/Front Cover.jpg"_s}));

    // Without a picture named as a front, the first scan by name is taken. page2 is written before
    // page1 to show that the name decides. disc.jpg lies in a disc folder and is not found.
    QTemporaryDir scans;
    const QString s = scans.path() + u'/';
    touch(s + u"Scans/page2.jpg"_s);
    touch(s + u"Scans/page1.jpg"_s);
    touch(s + u"Disc 1/disc.jpg"_s);
    covers = FindCoverFiles(s);
    QCOMPARE(covers.Front, s + u"Scans/page1.jpg"_s);
    QCOMPARE(covers.Others, QStringList{s + u"Scans/page2.jpg"_s});

    // The word matches at the start or at the end of the file name, so "frontback" counts as a
    // front. In "my front page" it stands in the middle and does not match.
    QVERIFY(CoverNameMatches(u"/x/album-front.png"_s, u"front"_s));
    QVERIFY(CoverNameMatches(u"/x/frontback.jpg"_s, u"front"_s));
    QVERIFY(CoverNameMatches(u"/x/scan_cd.jpg"_s, u"cd"_s));
    QVERIFY(!CoverNameMatches(u"/x/my front page.jpg"_s, u"front"_s));
}

// --- files, cue sheets and images ---------------------------------------------------------

void TestImportMP3s::fileFallsBackToFolderAndFileNames()
{
    // The three files take their data from different places: folder and file name, a folder
    // without an artist, and tags. In the last part no file or no audio file gives no track at
    // all.
    const QString root = m_dir.filePath(u"fallbacks/"_s);
    const QString plain = root + u"Band - First Album (1975)/05 - Opening Song.flac"_s;
    flac(plain, 1, {});
    auto t = TZRVImporter_MP3s::ProcessFile(plain);
    QVERIFY(t);
    QCOMPARE(t->Artist, u"Band"_s);
    QCOMPARE(t->Album, u"First Album"_s);
    QCOMPARE(t->Year, 1975);
    QCOMPARE(t->No, 5);
    QCOMPARE(t->Title, u"Opening Song"_s);
    QCOMPARE(t->DurationSec, 1);
    // An empty type marks a plain audio file. Tracks cut from a sheet or lying in an image carry a
    // text such as "CUE:0:245" here.
    QVERIFY(t->FileType.isEmpty());

    // "Greatest Hits" names no artist, so the artist is read from the file name. The title still
    // keeps the whole name, "Band - Opening Song".
    const QString hits = root + u"Greatest Hits/Band - Opening Song.flac"_s;
    flac(hits, 1, {});
    t = TZRVImporter_MP3s::ProcessFile(hits);
    QVERIFY(t);
    QCOMPARE(t->Artist, u"Band"_s);
    QCOMPARE(t->Album, u"Greatest Hits"_s);
    QCOMPARE(t->Title, u"Band - Opening Song"_s);
    QCOMPARE(t->No, 0);

    const QString tagged = root + u"Tagged/x.flac"_s;
    // The tags win over the names. From "3/12" the number before the slash is the track, the full
    // date gives both year and release date, and "Club Remix" in the title sets the remix mark.
    flac(tagged, 1,
         {{u"ARTIST"_s, u"Tag Band"_s},
          {u"ALBUM"_s, u"Tag Album"_s},
          {u"TITLE"_s, u"Club Remix"_s},
          {u"DATE"_s, u"2001-05-03"_s},
          {u"TRACKNUMBER"_s, u"3/12"_s},
          {u"DISCNUMBER"_s, u"2"_s},
          {u"LABEL"_s, u"Lbl"_s}},
         jpeg(Qt::red));
    t = TZRVImporter_MP3s::ProcessFile(tagged);
    QVERIFY(t);
    QCOMPARE(t->Year, 2001);
    QCOMPARE(t->ReleaseDate, QDate(2001, 5, 3));
    QCOMPARE(t->No, 3);
    QCOMPARE(t->DiscNo, 2);
    QCOMPARE(t->lLabel, u"Lbl"_s);
    QVERIFY(t->IsRemix);
    QVERIFY(!t->Cover.isEmpty());

    // The result converts to false when there is no track. Callers must test it before using it,
    // for a missing file as well as for one that is not audio.
    QVERIFY(!TZRVImporter_MP3s::ProcessFile(root + u"missing.flac"_s));
    touch(root + u"notes.txt"_s);
    QVERIFY(!TZRVImporter_MP3s::ProcessFile(root + u"notes.txt"_s));
}

namespace {

// A version 2.4 text frame in UTF-8.
QByteArray id3v24Frame(const char *id, const QByteArray &utf8)
{
    // The leading byte 3 is the encoding mark that ID3v2.4 defines for UTF-8.
    return id3fix::frame24(id, '\x03' + utf8);
}

// An APEv2 tag of UTF-8 text items (values with several parts hold them apart with zero
// bytes), with its footer and no header, as it ends a file.
QByteArray apeTag(const QList<QPair<QByteArray, QByteArray>> &items)
{
    // An item is the size of its value, four bytes of flags, the key, a zero byte and the value.
    // Title with Song takes 4 + 4 + 5 + 1 + 4 = 18 bytes. Numbers are stored with the lowest byte
    // first on any machine.
    const auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    QByteArray body;
    for (const auto &[key, value] : items)
        body += le32(quint32(value.size())) + le32(0) + key + '\0' + value;
    // The footer is 32 bytes: the 8 of the mark, four numbers of 4 and 8 zero bytes. The size it
    // states counts the items and the footer, so the 18 bytes of the one item above give 50. A
    // reader starts from the end of the file and goes back by that size.
    return body + "APETAGEX" + le32(2000) + le32(quint32(body.size() + 32)) +
           le32(quint32(items.size())) + le32(0) + QByteArray(8, '\0');
}

} // namespace

// A file may state its date in a field other than the usual one. The year must then follow from
// the full date that was found.
void TestImportMP3s::yearFromReleaseDate()
{
    // An ID3v2.4 tag that holds the date only in its release-time frame.
    const QByteArray frames =
        id3v24Frame("TALB", "A") + id3v24Frame("TPE1", "B") + id3v24Frame("TDRL", "2005-06-07");
    const QString mp3 = m_dir.filePath(u"tdrl/song.mp3"_s);
    QVERIFY(mkpath(QFileInfo(mp3).path()));
    const QString bare = m_dir.filePath(u"tdrl/bare.mp3.raw"_s);
    // Version 0 makes ffmpeg leave out its own ID3v2 tag, so the handmade one put in front is the
    // sole one there. The format is named outright because the suffix .raw does not tell it.
    const auto encoded =
        runTool(u"ffmpeg"_s, {u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                              u"sine=duration=1"_s, u"-c:a"_s, u"libmp3lame"_s, u"-id3v2_version"_s,
                              u"0"_s, u"-f"_s, u"mp3"_s, bare});
    QVERIFY2(encoded.ok(), encoded.err.constData());
    QFile audio(bare);
    QVERIFY(audio.open(QIODevice::ReadOnly));
    // An ID3v2 tag stands at the start of the file, with the audio right behind it.
    QVERIFY(testsupport::writeFile(mp3, id3fix::tag(4, frames, 0, 0) + audio.readAll()));
    auto t = TZRVImporter_MP3s::ProcessFile(mp3);
    QVERIFY(t);
    QCOMPARE(t->Album, u"A"_s);
    QCOMPARE(t->Year, 2005);
    QCOMPARE(t->ReleaseDate, QDate(2005, 6, 7));

    // An MP4 file keeps its date only in the release-date atom.
    const QString path = m_dir.filePath(u"m4a/song.m4a"_s);
    QVERIFY(mkpath(QFileInfo(path).path()));
    const auto r = runTool(u"ffmpeg"_s, {u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s,
                                         u"-i"_s, u"sine=duration=1"_s, u"-c:a"_s, u"aac"_s,
                                         u"-metadata"_s, u"date=2003-04-05"_s, u"-metadata"_s,
                                         u"album=A"_s, u"-metadata"_s, u"artist=B"_s, path});
    QVERIFY2(r.ok(), r.err.constData());
    t = TZRVImporter_MP3s::ProcessFile(path);
    QVERIFY(t);
    QCOMPARE(t->Year, 2003);
    QCOMPARE(t->ReleaseDate, QDate(2003, 4, 5));
}

void TestImportMP3s::multiValueTagsAreJoined_data()
{
    QTest::addColumn<QByteArray>("id3v2"); // frames of an ID3v2.4 tag, empty for none
    QTest::addColumn<QByteArray>("ape");   // APEv2 tag, empty for none
    QTest::addColumn<QString>("fields");   // artist|title|genre|styles|comment
    // The lengths are given because a plain literal would end at its first zero byte. "Ann Lee",
    // the zero and "Bob" make 7 + 1 + 3 = 11. Artists and genres are joined with a comma and a
    // space, and comments with a line break. Styles are joined with a bare comma, and a style with
    // a space in it is quoted.
    QTest::newRow("APEv2 values apart with zero bytes")
        << QByteArray()
        << apeTag({{"Artist", QByteArray("Ann Lee\0Bob", 11)},
                   {"Title", "Song"},
                   {"Genre", QByteArray("Rock\0Pop", 8)},
                   {"Style", QByteArray("Hard Rock\0Metal", 15)},
                   {"Comment", QByteArray("first\0second", 12)}})
        << u"Ann Lee, Bob|Song|Rock, Pop|\"Hard Rock\",Metal|first\r\nsecond"_s;
    QTest::newRow("ID3v2.4 values apart with zero bytes")
        << id3v24Frame("TPE1", QByteArray("Ann Lee\0Bob", 11)) + id3v24Frame("TIT2", "Song") +
               id3v24Frame("TCON", QByteArray("Rock\0Pop", 8))
        << QByteArray() << u"Ann Lee, Bob|Song|Rock, Pop||"_s;
    // A comma inside a single value is left alone. Nothing is split or quoted when there is
    // nothing to join.
    QTest::newRow("one value each stays as it is")
        << id3v24Frame("TPE1", "Ann Lee") + id3v24Frame("TIT2", "Song, Live") << QByteArray()
        << u"Ann Lee|Song, Live|||"_s;
}

// Checks the joined values twice, in the track that ProcessFile returns and in the row a whole run
// writes.
void TestImportMP3s::multiValueTagsAreJoined()
{
    QFETCH(QByteArray, id3v2);
    QFETCH(QByteArray, ape);
    QFETCH(QString, fields);
    const QString folder = m_dir.filePath(u"multi %1/"_s.arg(QTest::currentDataTag()));
    QVERIFY(mkpath(folder));
    const QString bare = folder + u"bare.raw"_s;
    const auto encoded =
        runTool(u"ffmpeg"_s, {u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                              u"sine=duration=2"_s, u"-c:a"_s, u"libmp3lame"_s, u"-id3v2_version"_s,
                              u"0"_s, u"-f"_s, u"mp3"_s, bare});
    QVERIFY2(encoded.ok(), encoded.err.constData());
    QByteArray bytes = testsupport::readFile(bare);
    // Each tag goes where its format expects it, ID3v2 before the audio and APEv2 after it. A row
    // fills one of the two and leaves the other empty.
    if (!id3v2.isEmpty())
        bytes = id3fix::tag(4, id3v2, 0, 0) + bytes;
    bytes += ape;
    const QString mp3 = folder + u"01 Song.mp3"_s;
    QVERIFY(testsupport::writeFile(mp3, bytes));
    // Leaves the tagged file as the one piece of audio in the folder, which is imported as a whole
    // further down.
    QFile::remove(bare);

    const auto t = TZRVImporter_MP3s::ProcessFile(mp3);
    QVERIFY(t);
    QCOMPARE(QStringList({t->Artist, t->Title, t->Genre, t->Styles, t->Comments}).join(u'|'),
             fields);

    // As the catalogue stores them.
    const QString db = folder + u"c.db"_s;
    auto dm = importfix::connectedCatalogue(db);
    QCOMPARE(import(folder, dm.get()).value(u"tracks"_s).toInt(), 1);
    dm.reset();
    // The first two of the five fields are artist and title, the ones compared with the stored
    // row.
    const QStringList parts = fields.split(u'|');
    QCOMPARE(sql(db, u"SELECT T.Artist, T.TrackTitle FROM Tracks2 T"_s),
             QStringList{parts[0] + u'|' + parts[1]});
}

// Splits a track built by hand, so neither the audio file nor the sheet has to exist. Shown are
// the time ranges, where each field comes from and when a sheet matches nothing.
void TestImportMP3s::cueSplit()
{
    TZRV_MP3_Track source;
    source.FilePath = u"/m/Album/album.flac"_s;
    source.DurationSec = 600;
    source.Artist = u"Tag Artist"_s;
    source.Album = u"Tag Album"_s;
    source.Year = 1990;
    source.Cover = "cover";
    // Cue times are minutes, seconds and frames, 75 frames to a second. 04:05:37 is 4 * 60 + 5 =
    // 245 seconds and a bit under half, and is stored as 245. 08:30:00 is 510.
    TCueSheet sheet =
        ParseCueSheetBytes("PERFORMER \"Sheet Artist\"\nFILE \"album.wav\" WAVE\n"
                           "TRACK 01 AUDIO\nTITLE \"One\"\nINDEX 01 00:00:00\n"
                           "TRACK 02 AUDIO\nTITLE \"Two Remix\"\nPERFORMER \"Guest\"\n"
                           "INDEX 01 04:05:37\n"
                           "TRACK 03 AUDIO\nINDEX 01 08:30:00\n");
    TZRV_MP3_TrackList split;
    // The sheet names album.wav but the folder holds album.flac. With one file to choose from,
    // that file is taken.
    SplitByCueSheet(sheet, {source}, split);
    QCOMPARE(split.size(), size_t(3));
    QCOMPARE(split[0].FileType, u"CUE:0:245"_s);
    QCOMPARE(split[1].FileType, u"CUE:245:510"_s);
    // The last track has no successor to end at, so it runs to the end of the file: 600 - 510 = 90
    // seconds.
    QCOMPARE(split[2].FileType, u"CUE:510:600"_s);
    QCOMPARE(split[2].DurationSec, 90);
    // A track's own performer comes first, then that of the sheet, then the tag of the file. This
    // sheet has no title for the album and no date, so those two fall back to the file.
    QCOMPARE(split[0].Artist, u"Sheet Artist"_s);
    QCOMPARE(split[1].Artist, u"Guest"_s);
    QCOMPARE(split[0].Album, u"Tag Album"_s);
    QCOMPARE(split[0].Year, 1990);
    QCOMPARE(split[0].TotalTracks, 3);
    QVERIFY(split[1].IsRemix);
    // The first track carries the picture and the second does not, so one picture is not held
    // again for the next track of the same file.
    QCOMPARE(split[0].Cover, QByteArray("cover"));
    QVERIFY(split[1].Cover.isEmpty());

    // Two files of the sheet's kind and neither named: nothing matches.
    TZRV_MP3_Track other = source;
    other.FilePath = u"/m/Album/other.flac"_s;
    // The list still holds the three tracks of the first call and must be emptied, or the check
    // below could not tell whether the second call added any.
    split.clear();
    SplitByCueSheet(sheet, {source, other}, split);
    QVERIFY(split.empty());
}

void TestImportMP3s::cueSheetOverOneFilePerTrack_data()
{
    QTest::addColumn<QString>("ext"); // of the files the sheet names
    QTest::addColumn<bool>("gapsAppended");
    // In this kind of sheet the pause before a track lies at the end of the previous file. The
    // track's INDEX 00 is then in one file and its INDEX 01 in the next.
    QTest::newRow("gaps appended, the files' own names") << u".flac"_s << true;
    QTest::newRow("gaps left out") << u".flac"_s << false;
}

// A sheet may name one file per track instead of one for the whole disc. Each track must then
// point to its own file, whichever way the sheet treats the pauses.
void TestImportMP3s::cueSheetOverOneFilePerTrack()
{
    QFETCH(QString, ext);
    QFETCH(bool, gapsAppended);
    const QString root = m_dir.filePath(u"cuefiles %1 %2/"_s.arg(ext.mid(1)).arg(gapsAppended));
    const QString folder = root + u"Cue Band - Gaps/"_s;
    // The lengths 3, 2 and 1 all differ, so a track tied to the wrong file shows in its range, its
    // stored length and its play time.
    flac(folder + u"01 One.flac"_s, 3, {});
    flac(folder + u"02 Two.flac"_s, 2, {});
    flac(folder + u"03 Three.flac"_s, 1, {});
    const QByteArray name1 = "01 One" + ext.toUtf8(), name2 = "02 Two" + ext.toUtf8(),
                     name3 = "03 Three" + ext.toUtf8();
    // The pauses start at 00:02:50, which is 2 and 50/75 seconds into the first file of 3, and at
    // 00:01:40 in the second file of 2. Both kinds of sheet must give the same rows, as the
    // expected ranges do not depend on the pauses.
    const QByteArray sheet =
        gapsAppended ? "FILE \"" + name1 +
                           "\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n"
                           "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"Two\"\n"
                           "    INDEX 00 00:02:50\nFILE \"" +
                           name2 +
                           "\" WAVE\n    INDEX 01 00:00:00\n"
                           "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 00 00:01:40\n"
                           "FILE \"" +
                           name3 + "\" WAVE\n    INDEX 01 00:00:00\n"
                     : "FILE \"" + name1 +
                           "\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n"
                           "    INDEX 01 00:00:00\nFILE \"" +
                           name2 +
                           "\" WAVE\n  TRACK 02 AUDIO\n"
                           "    TITLE \"Two\"\n    INDEX 01 00:00:00\nFILE \"" +
                           name3 +
                           "\" WAVE\n"
                           "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 01 00:00:00\n";
    QVERIFY(testsupport::writeFile(folder + u"Gaps.cue"_s, sheet));
    const QString db = root + u"c.db"_s;
    auto dm = importfix::connectedCatalogue(db);
    const QJsonObject done = import(root, dm.get());
    QCOMPARE(done.value(u"event"_s).toString(), u"done"_s);
    QCOMPARE(done.value(u"tracks"_s).toInt(), 3);
    dm.reset();
    // Lengths are stored as fractions of a day, so a factor of 86400 turns them into seconds. The
    // folder's length is cut off the paths to keep the random temporary name out of the expected
    // text.
    QCOMPARE(sql(db, u"SELECT TrackNo, TrackTitle, substr(FilePath, length('%1') + 1), "_s
                     "FileType, CAST(round(TrackLength * 86400) AS INTEGER) FROM Tracks2 "
                     "ORDER BY TrackNo"_s.arg(folder)),
             (QStringList{u"1|One|01 One.flac|CUE:0:3|3"_s, u"2|Two|02 Two.flac|CUE:0:2|2"_s,
                          u"3|Three|03 Three.flac|CUE:0:1|1"_s}));
    // Each locator plays its own file for its own length.
    const QStringList locators =
        sql(db, u"SELECT FilePath || '|' || FileType FROM Tracks2 ORDER BY TrackNo"_s);
    QCOMPARE(locators.size(), 3);
    QCOMPARE(play(locators[0]), u"3000"_s);
    QCOMPARE(play(locators[1]), u"2000"_s);
    QCOMPARE(play(locators[2]), u"1000"_s);
}

void TestImportMP3s::blurayImageWithIsoDirectory_data()
{
    QTest::addColumn<QStringList>("names"); // genisoimage's options for the ISO 9660 names
    QTest::addColumn<bool>("withStream");
    QTest::newRow("short ISO 9660 names") << QStringList() << true;
    // Joliet, Rock Ridge and level 4 give the disc's directory long names beside or instead of the
    // short ones. The stream must be found under the same path either way.
    QTest::newRow("long ISO 9660 names")
        << QStringList{u"-J"_s, u"-R"_s, u"-iso-level"_s, u"4"_s} << true;
    QTest::newRow("no stream at all") << QStringList() << false;
}

// Builds a small Blu-ray folder, turns it into an image that holds both UDF and ISO 9660
// directories, and imports it. A disc without a stream must be passed over and counted as skipped.
void TestImportMP3s::blurayImageWithIsoDirectory()
{
    QFETCH(QStringList, names);
    QFETCH(bool, withStream);
    ZRV_REQUIRE_TOOL(u"genisoimage"_s);
    // The number of options and the flag keep the three rows apart: 0 and 1, 4 and 1, 0 and 0.
    const QString root = m_dir.filePath(u"bd %1 %2/"_s.arg(names.size()).arg(withStream));
    const QString disc = root + u"disc/"_s;
    QVERIFY(mkpath(disc + u"BDMV/STREAM"_s));
    QVERIFY(testsupport::writeFile(disc + u"BDMV/index.bdmv"_s, "INDX0200"));
    if (withStream) {
        // The m2ts mode puts a 4-byte time stamp before each 188-byte transport packet, the form
        // that Blu-ray streams have.
        const auto r = runTool(
            u"ffmpeg"_s, {u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                          u"sine=frequency=440:duration=31:sample_rate=48000"_s, u"-ac"_s, u"2"_s,
                          u"-c:a"_s, u"ac3"_s, u"-b:a"_s, u"96k"_s, u"-f"_s, u"mpegts"_s,
                          u"-mpegts_m2ts_mode"_s, u"1"_s, disc + u"BDMV/STREAM/00001.m2ts"_s});
        QVERIFY2(r.ok(), r.err.constData());
    }
    const QString folder = root + u"Night Ferry - Harbour Lights/"_s;
    QVERIFY(mkpath(folder));
    const auto made = runTool(
        u"genisoimage"_s, QStringList{u"-quiet"_s, u"-udf"_s} + names +
                              QStringList{u"-V"_s, u"BD"_s, u"-o"_s, folder + u"disc.iso"_s, disc});
    QVERIFY2(made.ok(), made.err.constData());
    // The source folder lies below the root that is imported. It has to go so that the run finds
    // the image and nothing else.
    QVERIFY(QDir(disc).removeRecursively());

    const QString db = root + u"c.db"_s;
    auto dm = importfix::connectedCatalogue(db);
    const QJsonObject done = import(root, dm.get());
    dm.reset();
    QCOMPARE(done.value(u"event"_s).toString(), u"done"_s);
    if (!withStream) {
        // Passed over, and named in the run's summary.
        QCOMPARE(done.value(u"tracks"_s).toInt(), 0);
        // The run still ends with "done". An image without anything to play is neither a track nor
        // a failure.
        QCOMPARE(done.value(u"skipped"_s).toInt(), 1);
        return;
    }
    QCOMPARE(sql(db, u"SELECT FileType, CAST(round(TrackLength * 86400) AS INTEGER) "
                     "FROM Tracks2"_s),
             QStringList{u"BDISO:BDMV/STREAM/00001.m2ts|31"_s});
}

// A sheet inside an image splits a file inside that image. The locator then has to name the inner
// file and the range in it.
void TestImportMP3s::isoImageWithInnerCueSheet()
{
    const QString src = m_dir.filePath(u"isocue/src/"_s);
    flac(src + u"album.flac"_s, 3, {});
    QVERIFY(testsupport::writeFile(src + u"album.cue"_s,
                                   "FILE \"album.flac\" WAVE\nTRACK 01 AUDIO\nTITLE \"A\"\n"
                                   "INDEX 01 00:00:00\nTRACK 02 AUDIO\nTITLE \"B\"\n"
                                   "INDEX 01 00:01:00\nTRACK 03 AUDIO\nTITLE \"C\"\n"
                                   "INDEX 01 00:02:00\n"));
    QVERIFY(testsupport::writeFile(src + u"front.jpg"_s, jpeg(Qt::blue)));
    const QString iso = m_dir.filePath(u"isocue/Band - Cue Image.iso"_s);
    // Untranslated names keep lower case and full length, so the directory of the image holds
    // album.flac just as the sheet writes it.
    const auto r = runTool(u"xorriso"_s, {u"-as"_s, u"mkisofs"_s, u"-quiet"_s, u"-iso-level"_s,
                                          u"3"_s, u"-untranslated-filenames"_s, u"-V"_s,
                                          u"Band - Cue Image"_s, u"-o"_s, iso, src});
    QVERIFY2(r.ok(), r.err.constData());

    TZRV_MP3_TrackList tracks;
    ProcessISO(iso, tracks);
    QCOMPARE(tracks.size(), size_t(3));
    QCOMPARE(tracks[0].FileType, u"ISO:album.flac:0:1"_s);
    QCOMPARE(tracks[1].FileType, u"ISO:album.flac:1:2"_s);
    // The inner file's play time is unknown, so the last length is its start over the
    // tracks before it.
    QCOMPARE(tracks[2].FileType, u"ISO:album.flac:2:3"_s);
    QCOMPARE(tracks[0].FilePath, iso);
    QCOMPARE(tracks[0].Album, u"Cue Image"_s);
    QCOMPARE(tracks[0].Artist, u"Band"_s);
    // The picture comes from front.jpg inside the image, as no picture lies beside it.
    QVERIFY(!tracks[0].Cover.isEmpty());
    // A locator is the path and the type with a bar between them. The range from 1 to 2 plays as
    // one second although the inner file has three.
    QCOMPARE(play(iso + u"|ISO:album.flac:1:2"_s), u"1000"_s);
}

// --- whole runs ---------------------------------------------------------------------------

void TestImportMP3s::importsTree()
{
    const QString root = m_dir.filePath(u"tree/"_s);
    const QString first = root + u"Band - First Album (1975)/"_s;
    flac(first + u"01 - Opening.flac"_s, 2,
         {{u"ARTIST"_s, u"Band"_s},
          {u"ALBUM"_s, u"First Album"_s},
          {u"TITLE"_s, u"Opening"_s},
          {u"TRACKNUMBER"_s, u"1"_s},
          {u"DATE"_s, u"1975-02-03"_s},
          {u"GENRE"_s, u"Rock"_s}});
    flac(first + u"02 - Closing.flac"_s, 3,
         {{u"ARTIST"_s, u"Band"_s},
          {u"ALBUM"_s, u"First Album"_s},
          {u"TITLE"_s, u"Closing"_s},
          {u"TRACKNUMBER"_s, u"2"_s},
          {u"DATE"_s, u"1975-02-03"_s}});
    QVERIFY(testsupport::writeFile(first + u"folder.jpg"_s, jpeg(Qt::green, 64)));
    QVERIFY(testsupport::writeFile(first + u"back.jpg"_s, jpeg(Qt::yellow, 64)));

    // The two artists differ, so the release goes to Various Artists. The picture in the first
    // file is the one cover in this folder and becomes that of the release.
    flac(root + u"Compilation/01.flac"_s, 2,
         {{u"ARTIST"_s, u"Alpha"_s}, {u"ALBUM"_s, u"Hits"_s}, {u"TITLE"_s, u"First"_s}},
         jpeg(Qt::red, 48));
    flac(root + u"Compilation/02.flac"_s, 2,
         {{u"ARTIST"_s, u"Beta"_s}, {u"ALBUM"_s, u"Hits"_s}, {u"TITLE"_s, u"Second"_s}});

    // There is no title and no number in these tags, so both must come from the file names and the
    // disc number from the folder.
    const flacfix::Tags duo{{u"ARTIST"_s, u"Duo"_s}, {u"ALBUM"_s, u"Double"_s}};
    flac(root + u"Double/CD1/01 - One.flac"_s, 2, duo);
    flac(root + u"Double/CD1/02 - Two.flac"_s, 2, duo);
    flac(root + u"Double/CD2/01 - Three.flac"_s, 2, duo);

    flac(root + u"Image/album.flac"_s, 9, {});
    QVERIFY(testsupport::writeFile(root + u"Image/album.cue"_s,
                                   "PERFORMER \"Cue Band\"\nTITLE \"Cue Album\"\nREM DATE 1988\n"
                                   "FILE \"album.wav\" WAVE\n"
                                   "TRACK 01 AUDIO\nTITLE \"C1\"\nINDEX 01 00:00:00\n"
                                   "TRACK 02 AUDIO\nTITLE \"C2\"\nINDEX 01 00:03:00\n"
                                   "TRACK 03 AUDIO\nTITLE \"C3\"\nINDEX 01 00:06:00\n"));

    // Lies outside the tree, or the run would import these files a second time as loose audio.
    const QString isoSrc = m_dir.filePath(u"treeiso/"_s);
    flac(isoSrc + u"01.flac"_s, 2, {});
    flac(isoSrc + u"02.flac"_s, 2, {});
    QVERIFY(mkpath(root + u"Iso"_s));
    const QString iso = root + u"Iso/image.iso"_s;
    // The file is called image.iso, which tells nothing. Artist, album and year come from the
    // volume label instead.
    const auto x =
        runTool(u"xorriso"_s, {u"-as"_s, u"mkisofs"_s, u"-quiet"_s, u"-iso-level"_s, u"3"_s,
                               u"-untranslated-filenames"_s, u"-V"_s,
                               u"Iso Artist - Iso Album (2001)"_s, u"-o"_s, iso, isoSrc});
    QVERIFY2(x.ok(), x.err.constData());

    const QString db = m_dir.filePath(u"tree.db"_s);
    auto dm = importfix::connectedCatalogue(db);
    const QJsonObject done = import(root, dm.get());
    QCOMPARE(done.value(u"event"_s).toString(), u"done"_s);
    QCOMPARE(done.value(u"releases"_s).toInt(), 5);
    // Tracks stored: the cue sheet's three and the image's two, not the files found.
    QCOMPARE(done.value(u"tracks"_s).toInt(), 12);
    QCOMPARE(done.value(u"failed"_s).toInt(), 0);
    dm.reset();

    // The releases are read in the order of their number, which follows the collated order of the
    // folders. The two picture columns come back as 1 or 0 for present or absent.
    const QStringList releases =
        sql(db, u"SELECT ReleaseName, Artist, ReleaseYear, ifnull(ReleaseDate,''), DiscCount, "_s
                "substr(FolderPath, length('%1') + 1), LargePicture IS NOT NULL, "
                "LargePictureBack IS NOT NULL, DataProvider, (SELECT count(*) FROM Tracks2 T "
                "WHERE T.ReleaseId = R.ID) FROM Releases2 R ORDER BY No"_s.arg(root));
    // The two disc folders make one release with a disc count of 2, and its folder is their common
    // parent, Double/. The other releases have one disc and the folder their files lie in.
    QCOMPARE(releases,
             (QStringList{
                 u"First Album|Band|1975|1975-02-03|1|Band - First Album (1975)/|1|1|MP3 Scan|2"_s,
                 u"Hits|Various Artists|||1|Compilation/|1|0|MP3 Scan|2"_s,
                 u"Double|Duo|||2|Double/|0|0|MP3 Scan|3"_s,
                 u"Cue Album|Cue Band|1988||1|Image/|0|0|MP3 Scan|3"_s,
                 u"Iso Album|Iso Artist|2001||1|Iso/|0|0|MP3 Scan|2"_s}));

    const QStringList tracks = sql(
        db, u"SELECT R.ReleaseName, T.TrackNo, T.TrackTitle, T.DiscNo, "_s
            "CAST(round(T.TrackLength * 86400) AS INTEGER), substr(T.FilePath, length('%1') + 1), "
            "ifnull(T.FileType, '') FROM Tracks2 T JOIN Releases2 R ON R.ID = T.ReleaseId "
            "ORDER BY R.No, T.ID"_s.arg(root));
    // The compilation's names are digits alone and its tags hold no number, so its track numbers
    // are 0. Tracks in the image are counted from 1, and their length is stored as 0 because it is
    // not known at import.
    QCOMPARE(
        tracks,
        (QStringList{u"First Album|1|Opening|1|2|Band - First Album (1975)/01 - Opening.flac|"_s,
                     u"First Album|2|Closing|1|3|Band - First Album (1975)/02 - Closing.flac|"_s,
                     u"Hits|0|First|1|2|Compilation/01.flac|"_s,
                     u"Hits|0|Second|1|2|Compilation/02.flac|"_s,
                     u"Double|1|One|1|2|Double/CD1/01 - One.flac|"_s,
                     u"Double|2|Two|1|2|Double/CD1/02 - Two.flac|"_s,
                     u"Double|1|Three|2|2|Double/CD2/01 - Three.flac|"_s,
                     u"Cue Album|1|C1|1|3|Image/album.flac|CUE:0:3"_s,
                     u"Cue Album|2|C2|1|3|Image/album.flac|CUE:3:6"_s,
                     u"Cue Album|3|C3|1|3|Image/album.flac|CUE:6:9"_s,
                     u"Iso Album|1|01|1|0|Iso/image.iso|ISO:01.flac"_s,
                     u"Iso Album|2|02|1|0|Iso/image.iso|ISO:02.flac"_s}));

    // The locators as written play in the player.
    const QStringList locators =
        sql(db, u"SELECT FilePath || CASE WHEN ifnull(FileType,'') = '' THEN '' "_s
                "ELSE '|' || FileType END FROM Tracks2 WHERE TrackTitle IN "
                "('Closing', 'C2', 'C3', '02') ORDER BY ID"_s);
    QCOMPARE(locators.size(), 4);
    QCOMPARE(play(locators[0]), u"3000"_s);
    QCOMPARE(play(locators[1]), u"3000"_s);
    QCOMPARE(play(locators[2]), u"3000"_s);
    // The catalogue holds a length of 0 for this track, yet the player finds the real 2 seconds
    // when it opens the file in the image.
    QCOMPARE(play(locators[3]), u"2000"_s);
}

// A release is stored with all its tracks or not at all, and the counts must agree with that. The
// first track of Bad goes in without trouble and has to disappear again when the second is
// refused.
void TestImportMP3s::rolledBackReleaseIsNotCounted()
{
    const QString root = m_dir.filePath(u"poison/"_s);
    flac(root + u"Good/1.flac"_s, 1, {{u"ALBUM"_s, u"Good"_s}, {u"ARTIST"_s, u"X"_s}});
    flac(root + u"Bad/1.flac"_s, 1, {{u"ALBUM"_s, u"Bad"_s}, {u"ARTIST"_s, u"X"_s}});
    flac(root + u"Bad/2.flac"_s, 1,
         {{u"ALBUM"_s, u"Bad"_s}, {u"ARTIST"_s, u"X"_s}, {u"TITLE"_s, u"poison"_s}});
    const QString db = m_dir.filePath(u"poison.db"_s);
    // Creates the catalogue and closes it at once, so that the trigger can be added from outside
    // before the importer connects.
    importfix::connectedCatalogue(db).reset();
    // Makes SQLite itself refuse one track by its title. The error then arises in the middle of a
    // release, at the second of its two tracks.
    sql(db, u"CREATE TRIGGER poison BEFORE INSERT ON Tracks2 WHEN NEW.TrackTitle = 'poison' "_s
            "BEGIN SELECT RAISE(ABORT, 'poisoned track'); END"_s);
    auto dm = std::make_unique<TDataModuleMain>();
    dm->ConnectToDB(db);
    // Set up before the run, as the message is searched for in what was logged from here on.
    testsupport::DebugLogCapture log;
    const QJsonObject done = import(root, dm.get());
    dm.reset();
    QCOMPARE(done.value(u"event"_s).toString(), u"done"_s);
    // Bad sorts before Good, so the run must have gone on after the failure to store this one.
    QCOMPARE(done.value(u"releases"_s).toInt(), 1);
    // Only the stored release's track; the rolled-back release counts as failed.
    QCOMPARE(done.value(u"tracks"_s).toInt(), 1);
    QCOMPARE(done.value(u"failed"_s).toInt(), 1);
    QVERIFY(log.contains(u"poisoned track"_s));
    QCOMPARE(sql(db, u"SELECT ReleaseName FROM Releases2"_s), QStringList{u"Good"_s});
    QCOMPARE(sql(db, u"SELECT count(*) FROM Tracks2"_s), QStringList{u"1"_s});
}

// A request to stop does not cut a release in half. The folder being worked on is finished and
// stored, and the next is not started.
void TestImportMP3s::cancelEndsAfterTheRunningGroup()
{
    const QString root = m_dir.filePath(u"cancel/"_s);
    // Puts the audio of one second into the cache that the loop below reads. The file itself lies
    // outside the imported folder.
    flac(m_dir.filePath(u"warm1.flac"_s), 1, {});
    // Fifty files in the first folder: the progress of the fiftieth is delivered at once,
    // before that folder's release is written.
    for (const QString &album : {u"A"_s, u"B"_s})
        for (int t = 1; t <= 50; ++t)
            QVERIFY(testsupport::writeFile(
                root + album + u"/%1.flac"_s.arg(t),
                flacfix::buildFlac(m_audio.value(1),
                                   {{u"ALBUM"_s, album}, {u"ARTIST"_s, u"X"_s}})));
    auto dm = importfix::connectedCatalogue(m_dir.filePath(u"cancel.db"_s));
    TZRVImporter_MP3s importer;
    importer.InputPath = root;
    importer.SetDataModule(dm.get());
    importer.SetDeliveryInterval(0);
    QJsonObject last;
    int firstPosition = 0;
    // Asks for the stop from inside the run, at the first progress event, and remembers how many
    // files had been seen by then.
    RunImporterToEnd(importer, [&](const QJsonObject &e) {
        if (e.value(u"event"_s).toString() == u"progress") {
            if (firstPosition == 0)
                firstPosition = e.value(u"position"_s).toInt();
            importer.Terminate();
        } else {
            last = e;
        }
    });
    QCOMPARE(firstPosition, 50);
    QCOMPARE(last.value(u"event"_s).toString(), u"done"_s);
    // Album A is stored with its 50 tracks and nothing of B. A cancelled run still reports "done"
    // with the counts of what it kept.
    QCOMPARE(last.value(u"releases"_s).toInt(), 1);
    QCOMPARE(last.value(u"tracks"_s).toInt(), 50);
    QCOMPARE(dm->ADConnection->scalar(u"SELECT count(*) FROM Tracks2"_s).toInt(), 50);
}

// The same import through the built programs: one creates the catalogue, the other takes the
// importer's name, the source and the database, and prints its events line by line.
void TestImportMP3s::commandLineImport()
{
    const QString root = m_dir.filePath(u"cli/"_s);
    flac(root + u"Some Band - Record (1999)/01 - A.flac"_s, 1, {});
    flac(root + u"Some Band - Record (1999)/02 - B.flac"_s, 1, {});
    QVERIFY(
        testsupport::writeFile(root + u"Some Band - Record (1999)/cover.jpg"_s, jpeg(Qt::cyan)));
    const QString db = m_dir.filePath(u"cli.db"_s);
    auto r = runTool(testsupport::builtProgram(u"zrvdb"_s), {u"create"_s, db});
    QVERIFY2(r.ok(), r.err.constData());
    r = runTool(testsupport::builtProgram(u"zrv-import"_s), {u"TZRVImporter_MP3s"_s, root, db});
    QVERIFY2(r.ok(), r.err.constData());
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    // The last line is compared as a whole. QJsonObject writes its keys in alphabetical order, so
    // the text is the same from run to run.
    QCOMPARE(lines.last(),
             QByteArray(R"({"event":"done","failed":0,"releases":1,"skipped":0,"tracks":2})"));
    QCOMPARE(
        sql(db,
            u"SELECT Artist, ReleaseName, ReleaseYear, ThumbPicture IS NOT NULL FROM Releases2"_s),
        QStringList{u"Some Band|Record|1999|1"_s});
    QCOMPARE(sql(db, u"SELECT TrackNo, TrackTitle FROM Tracks2 ORDER BY TrackNo"_s),
             (QStringList{u"1|A"_s, u"2|B"_s}));
}

// Kills an import in the middle and checks that the catalogue still opens and validates, and that
// each release in it has all its tracks.
void TestImportMP3s::killedImportLeavesWholeReleases()
{
    const QString root = m_dir.filePath(u"kill/"_s);
    // 2000 files give the run enough to do that it is still going when the kill comes. A picture
    // in each of them adds to the work.
    constexpr int albums = 200, perAlbum = 10;
    const QByteArray cover = jpeg(Qt::magenta, 200);
    flac(m_dir.filePath(u"warm.flac"_s), 1, {});
    for (int a = 0; a < albums; ++a)
        for (int t = 1; t <= perAlbum; ++t) {
            const QString album = u"Album %1"_s.arg(a);
            QVERIFY(mkpath(root + album));
            QVERIFY(
                testsupport::writeFile(root + album + u"/%1.flac"_s.arg(t),
                                       flacfix::buildFlac(m_audio.value(1),
                                                          {{u"ARTIST"_s, u"Artist"_s},
                                                           {u"ALBUM"_s, album},
                                                           {u"TITLE"_s, u"T%1"_s.arg(t)},
                                                           {u"TRACKNUMBER"_s, QString::number(t)}},
                                                          cover)));
        }
    const QString db = m_dir.filePath(u"kill.db"_s);
    auto r = runTool(testsupport::builtProgram(u"zrvdb"_s), {u"create"_s, db});
    QVERIFY2(r.ok(), r.err.constData());

    QProcess child;
    child.start(testsupport::builtProgram(u"zrv-import"_s), {u"TZRVImporter_MP3s"_s, root, db});
    QVERIFY(child.waitForStarted());
    // Kill once releases are being committed and most files are still to come.
    QByteArray out;
    // Reads the output in steps of at most 50 ms. The database is asked once four progress events
    // are in, and the loop ends when a committed release can be seen from another process.
    while (child.state() == QProcess::Running) {
        child.waitForReadyRead(50);
        out += child.readAllStandardOutput();
        if (out.count("\"progress\"") >= 4 &&
            sql(db, u"SELECT count(*) FROM Releases2"_s).value(0).toInt() > 0)
            break;
    }
    // If the import was over before the kill, the loop ended because the process did, and this
    // fails. The test would otherwise prove nothing, so more albums are then needed.
    QCOMPARE(child.state(), QProcess::Running);
    child.kill();
    QVERIFY(child.waitForFinished());
    // A process ended by kill() is reported as crashed. A normal exit would mean that it finished
    // by itself.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // The catalogue is opened before it is validated. SQLite undoes a transaction that was cut off
    // when the database is next used, so what is checked is the state a user would find.
    r = runTool(testsupport::builtProgram(u"zrvdb"_s), {u"open"_s, db});
    QVERIFY2(r.ok(), r.err.constData());
    r = runTool(testsupport::builtProgram(u"zrvdb"_s), {u"validate"_s, db});
    QVERIFY2(r.ok(), r.out.constData());
    // The inner query counts the tracks of each release, and the outer one counts the releases and
    // those with exactly 10 tracks. A sound result has two equal numbers, such as 37|37.
    const QStringList counts = sql(
        db, u"SELECT count(*), sum(n = %1) FROM (SELECT R.ID, (SELECT count(*) FROM Tracks2 T "_s
            "WHERE T.ReleaseId = R.ID) AS n FROM Releases2 R)"_s.arg(perAlbum));
    QCOMPARE(counts.size(), 1);
    const QStringList parts = counts.first().split(u'|');
    const int written = parts.value(0).toInt();
    // Both bounds matter. With no release there is nothing to compare, and with all 200 the kill
    // came too late.
    QVERIFY2(written > 0 && written < albums, qPrintable(counts.first()));
    QCOMPARE(parts.value(1).toInt(), written);
    // Looks for the opposite damage, tracks whose release is not there.
    QCOMPARE(
        sql(db,
            u"SELECT count(*) FROM Tracks2 WHERE ReleaseId NOT IN (SELECT ID FROM Releases2)"_s),
        QStringList{u"0"_s});
}

void TestImportMP3s::coversThatDoNotDecodeArePassedOver_data()
{
    // The embedded covers of a folder's three tracks (empty: none) and its cover file; the
    // picture the release takes: 0 to 2 for a track's, 3 for the file, -1 for none.
    QTest::addColumn<QByteArrayList>("embedded");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("taken");
    const QByteArray busy = imgfix::patternJpeg(400, 300);
    const QByteArray cyan = jpeg(Qt::cyan, 300);
    const QByteArray magenta = jpeg(Qt::magenta, 300);
    const QByteArray yellow = jpeg(Qt::yellow, 300);
    // 100 bytes end before any image data, so nothing can be decoded and the second track's
    // picture is taken.
    QTest::newRow("first cover cut in its header")
        << QByteArrayList{busy.left(100), cyan, magenta} << QByteArray() << 1;
    QTest::newRow("first cover with an impossible Huffman table")
        << QByteArrayList{imgfix::withImpossibleHuffmanTable(busy), cyan, magenta} << QByteArray()
        << 1;
    // Half a JPEG still gives the upper part of the picture. That counts as decoding, so the first
    // cover is taken with its bytes as they are.
    QTest::newRow("first cover cut in half, which decodes in part")
        << QByteArrayList{busy.left(busy.size() / 2), cyan, magenta} << QByteArray() << 0;
    // Embedded pictures come before the cover file. The file gets its turn once no track has a
    // picture that decodes.
    QTest::newRow("no embedded cover decodes, the cover file does")
        << QByteArrayList{busy.left(100), {}, {}} << yellow << 3;
    QTest::newRow("the cover file does not decode")
        << QByteArrayList{{}, {}, {}} << imgfix::withImpossibleHuffmanTable(yellow) << -1;
}

// Stores the same files in two ways and applies the same checks to both, once through a whole run
// and once by building the release directly.
void TestImportMP3s::coversThatDoNotDecodeArePassedOver()
{
    QFETCH(QByteArrayList, embedded);
    QFETCH(QByteArray, file);
    QFETCH(int, taken);
    // Checks the row and not the importer. A row that leaves a track without a picture must bring
    // a cover file or expect no picture.
    QVERIFY(!embedded.contains(QByteArray()) || !file.isEmpty() || taken < 0);
    const QString folder =
        m_dir.filePath(u"undecodable-%1/Band - Album/"_s.arg(QTest::currentDataTag()));
    for (int t = 0; t < embedded.size(); ++t)
        flac(folder + u"%1.flac"_s.arg(t + 1), 1,
             {{u"ARTIST"_s, u"Band"_s}, {u"ALBUM"_s, u"Album"_s}, {u"TITLE"_s, u"T%1"_s.arg(t)}},
             embedded.at(t));
    if (!file.isEmpty())
        QVERIFY(testsupport::writeFile(folder + u"folder.jpg"_s, file));
    // The bytes expected in the catalogue are those of the chosen source, unchanged and not
    // encoded again.
    const QByteArray expected = taken < 0 ? QByteArray() : taken < 3 ? embedded.at(taken) : file;
    // Shared by both ways of storing. QCOMPARE returns from this lambda alone, so a failure is
    // recorded while the test goes on.
    const auto verify = [&](TDataModuleMain &dm, const testsupport::DebugLogCapture &log) {
        // Each embedded cover before the one taken is logged as not decoding.
        for (int t = 0; t < embedded.size(); ++t) {
            // With 1 taken, the first track is logged and the second and third are not, since
            // nobody looked further. With 3 or -1 each picture that is not empty is logged. An
            // empty one is never a failed one.
            const bool passedOver = !embedded.at(t).isEmpty() && (taken < 0 || t < taken);
            QCOMPARE(log.contains(u"embedded picture does not decode: "_s + folder +
                                  u"%1.flac"_s.arg(t + 1)),
                     passedOver);
        }
        const QVariant large = dm.ADConnection->scalar(u"SELECT LargePicture FROM Releases2"_s);
        const QVariant thumb = dm.ADConnection->scalar(u"SELECT ThumbPicture FROM Releases2"_s);
        QCOMPARE(large.toByteArray(), expected);
        QCOMPARE(thumb.toByteArray(),
                 expected.isEmpty() ? QByteArray() : MakeThumbnail(expected).toByteArray());
        // The comparison above has MakeThumbnail on both sides and would hold for a wrong size as
        // well, so the height is checked on its own.
        if (!expected.isEmpty())
            QCOMPARE(QImage::fromData(thumb.toByteArray()).height(), LargeHeight);
    };
    const QString db = m_dir.filePath(u"undecodable-%1"_s.arg(QTest::currentDataTag()));

    // A run, whose reader pool checks the covers ahead of the writing thread.
    {
        // The braces end the log capture and close the catalogue before the second part, whose log
        // must not contain messages from this one.
        auto dm = importfix::connectedCatalogue(db + u".db"_s);
        testsupport::DebugLogCapture log;
        const QJsonObject done = import(folder, dm.get());
        QCOMPARE(done.value(u"event"_s).toString(), u"done"_s);
        QCOMPARE(done.value(u"releases"_s).toInt(), 1);
        QCOMPARE(done.value(u"skipped"_s).toInt(), 0);
        verify(*dm, log);
    }
    // The release of the same files built on its own checks them itself.
    auto dm = importfix::connectedCatalogue(db + u"-alone.db"_s);
    testsupport::DebugLogCapture log;
    TZRV_MP3_TrackList tracks;
    // The result is used without a test, as these are the files the run above has just read.
    for (int t = 0; t < embedded.size(); ++t)
        tracks.push_back(*TZRVImporter_MP3s::ProcessFile(folder + u"%1.flac"_s.arg(t + 1)));
    TZRVImporter_MP3s importer;
    importer.SetDataModule(dm.get());
    QVERIFY(importer.CreateReleaseFromTracks(tracks));
    verify(*dm, log);
}

void TestImportMP3s::unsafeFilesArePassedOver_data()
{
    // What is put into folder B of three; the other two folders are plain.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("failedItem");  // the end of the item of an error event
    QTest::addColumn<QString>("skippedItem"); // the end of the item of a skipped event
    const QStringList all{u"A"_s, u"B"_s, u"C"_s};
    QTest::newRow("FIFO named like a cue sheet")
        << u"fifo cue"_s << all << QString() << u"B/1.cue"_s;
    QTest::newRow("FIFO named cover.jpg")
        << u"fifo cover"_s << all << QString() << u"B/cover.jpg"_s;
    QTest::newRow("cover.jpg linked to /dev/zero")
        << u"zero cover"_s << all << QString() << u"B/cover.jpg"_s;
    QTest::newRow("cover above the picture bound")
        << u"huge cover"_s << all << QString() << u"B/cover.jpg"_s;
    QTest::newRow("audio file that is a FIFO")
        << u"fifo audio"_s << all << QString() << u"B/2.flac"_s;
    // A cover or a stray file can be left out, but a release whose sheet cannot be read would be
    // stored with the wrong tracks. B is therefore lost and named in an error.
    QTest::newRow("cue sheet that cannot be read")
        << u"huge cue"_s << QStringList{u"A"_s, u"C"_s} << u"/B"_s << QString();
}

// One troublesome file goes into folder B. The run must come to its end, keep A and C, and name
// what it passed over.
void TestImportMP3s::unsafeFilesArePassedOver()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, stored);
    QFETCH(QString, failedItem);
    QFETCH(QString, skippedItem);
    const QString root = m_dir.filePath(u"unsafe-%1/"_s.arg(QTest::currentDataTag()));
    threeAlbums(root);
    const QString b = root + u"B/"_s;
    if (kind == u"fifo cue"_s) {
        QVERIFY(makeFifo(b + u"1.cue"_s));
    } else if (kind == u"fifo cover"_s) {
        QVERIFY(makeFifo(b + u"cover.jpg"_s));
    } else if (kind == u"zero cover"_s) {
        // A read from /dev/zero has no end, so a reader that waited for the end of the file would
        // fill the memory.
        QVERIFY(QFile::link(u"/dev/zero"_s, b + u"cover.jpg"_s));
    } else if (kind == u"huge cover"_s) {
        // Sparse: one byte past the bound costs no disk space.
        QFile f(b + u"cover.jpg"_s);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file starts with a real picture, so its size is what makes the importer turn it down
        // and not its content.
        QVERIFY(f.write(jpeg(Qt::red)) > 0);
        QVERIFY(f.resize(MaxPictureFileBytes + 1));
    } else if (kind == u"fifo audio"_s) {
        QVERIFY(makeFifo(b + u"2.flac"_s));
    } else if (kind == u"huge cue"_s) {
        QFile f(b + u"1.cue"_s);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write("FILE \"1.flac\" WAVE\nTRACK 01 AUDIO\n") > 0);
        // The text at the start reads like a sheet, and growing the file to 8 MiB adds nothing but
        // zero bytes behind it.
        QVERIFY(f.resize(8 * 1024 * 1024));
    }
    const QString db = m_dir.filePath(u"unsafe-%1.db"_s.arg(QTest::currentDataTag()));
    auto dm = importfix::connectedCatalogue(db);
    TZRVImporter_MP3s importer;
    importer.InputPath = root;
    importer.SetDataModule(dm.get());
    int result = -1;
    const QList<QJsonObject> events = importEvents(importer, &result);
    const QJsonObject done = events.constLast();
    QCOMPARE(done.value(u"event"_s).toString(), u"done"_s);
    // Each stored album has a single track, so both counts are the number of names expected.
    QCOMPARE(done.value(u"releases"_s).toInt(), int(stored.size()));
    QCOMPARE(done.value(u"tracks"_s).toInt(), int(stored.size()));
    QCOMPARE(dm->ADConnection
                 ->scalar(u"SELECT group_concat(ReleaseName, ',') FROM "
                          "(SELECT ReleaseName FROM Releases2 ORDER BY ReleaseName)"_s)
                 .toString(),
             stored.join(u','));
    const QStringList failed = itemsOf(events, u"error"_s);
    const QStringList skipped = itemsOf(events, u"skipped"_s);
    if (failedItem.isEmpty()) {
        QCOMPARE(failed, QStringList());
        // Passing over a file is not a failure. The run's result stays the same as for a tree
        // without trouble.
        QCOMPARE(result, int(ImportRunDone));
    } else {
        // A lost release shows in three places: an error event that names it, the count in the
        // summary and the result of the run.
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.first().endsWith(failedItem), qPrintable(failed.first()));
        QCOMPARE(done.value(u"failed"_s).toInt(), 1);
        QCOMPARE(result, int(ImportRunLostReleases));
    }
    if (skippedItem.isEmpty()) {
        QCOMPARE(skipped, QStringList());
    } else {
        QCOMPARE(skipped.size(), 1);
        QVERIFY2(skipped.first().endsWith(skippedItem), qPrintable(skipped.first()));
        QCOMPARE(done.value(u"skipped"_s).toInt(), 1);
    }
    // The cover that was passed over left the release without a picture.
    if (kind.endsWith(u"cover"_s))
        QCOMPARE(dm->ADConnection
                     ->scalar(u"SELECT count(*) FROM Releases2 WHERE ThumbPicture IS NOT NULL"_s)
                     .toInt(),
                 0);
}

void TestImportMP3s::deepAndUndecodableNamesAreReported()
{
    const QString root = m_dir.filePath(u"names/"_s);
    flac(root + u"Plain/1.flac"_s, 1, {{u"ALBUM"_s, u"Plain"_s}, {u"ARTIST"_s, u"X"_s}});
    // 70 folders below one another go past the depth to which the scan follows. The folder is
    // reported as skipped, and the file at the bottom is not imported.
    QString deep = root + u"Deep"_s;
    for (int level = 0; level < 70; ++level)
        deep += u"/d"_s;
    flac(deep + u"/1.flac"_s, 1, {{u"ALBUM"_s, u"Deep"_s}, {u"ARTIST"_s, u"X"_s}});
    // A name whose bytes are not UTF-8, made through the bytes themselves.
    QVERIFY(mkpath(root + u"Odd"_s));
    // In UTF-8 the byte E9 opens a longer sequence, and the dot after it cannot continue one. Such
    // a name cannot be turned into text and back, which is why the file is made with open() and
    // not with QFile.
    const QByteArray odd = QFile::encodeName(root + u"Odd/"_s) + "caf\xe9.flac";
    const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    // The temporary folder cannot remove what no text path names.
    const auto removeOdd = qScopeGuard([&odd] { ::unlink(odd.constData()); });
    // The content is a working FLAC file, so the name is the one reason not to import it.
    const QByteArray bytes = testsupport::readFile(root + u"Plain/1.flac"_s);
    QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);

    auto dm = importfix::connectedCatalogue(m_dir.filePath(u"names.db"_s));
    TZRVImporter_MP3s importer;
    importer.InputPath = root;
    importer.SetDataModule(dm.get());
    const QList<QJsonObject> events = importEvents(importer);
    QCOMPARE(events.constLast().value(u"releases"_s).toInt(), 1);
    const QStringList skipped = itemsOf(events, u"skipped"_s);
    QCOMPARE(skipped.size(), 2);
    // The comparisons stop short of the full names. Neither the level at which the scan gave up
    // nor the way the odd byte is shown is laid down here.
    QVERIFY2(skipped.at(0).startsWith(root + u"Deep/d/d"_s), qPrintable(skipped.at(0)));
    QVERIFY2(skipped.at(1).startsWith(root + u"Odd/caf"_s), qPrintable(skipped.at(1)));
    QCOMPARE(events.constLast().value(u"skipped"_s).toInt(), 2);
}

void TestImportMP3s::heldWriteLock_data()
{
    QTest::addColumn<bool>("released");
    QTest::newRow("released while the import waits") << true;
    QTest::newRow("held past the bound") << false;
}

// Another connection holds the write lock while three albums are imported. If it lets go in time
// everything is stored, and if it does not the run ends and names each release as lost.
void TestImportMP3s::heldWriteLock()
{
    QFETCH(bool, released);
    const QString root = m_dir.filePath(u"locked-%1/"_s.arg(released));
    threeAlbums(root);
    const QString db = m_dir.filePath(u"locked-%1.db"_s.arg(released));
    auto dm = importfix::connectedCatalogue(db);
    // Another connection, as another program would, holds the write lock.
    const QString name = u"holder-%1"_s.arg(released);
    {
        // The braces end the QSqlDatabase and query objects, but the connection stays open under
        // its name with its transaction. Later steps fetch it again by that name.
        QSqlDatabase holder = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        holder.setDatabaseName(db);
        QVERIFY(holder.open());
        QSqlQuery begin(holder);
        // IMMEDIATE takes the write lock at once. A plain BEGIN would wait for the first write to
        // do so.
        QVERIFY2(begin.exec(u"BEGIN IMMEDIATE"_s), qPrintable(begin.lastError().text()));
        QVERIFY(QSqlQuery(holder).exec(u"INSERT INTO Releases2 (ReleaseName) VALUES ('other')"_s));
    }
    TZRVImporter_MP3s importer;
    importer.InputPath = root;
    importer.SetDataModule(dm.get());
    // Released: a bound far beyond any run, as the lock goes when the wait is announced.
    // Held: a short bound the holder outlasts.
    importer.SetWriteLockWait(released ? 600000 : 50);
    int waits = 0;
    int result = -1;
    // Picks out the events that announce the wait. In the first row the lock is let go right here,
    // so the import gets on without any timing in the test. A second COMMIT would fail with no
    // transaction open, so that row also expects a single announcement.
    const QList<QJsonObject> events = importEvents(importer, &result, [&](const QJsonObject &e) {
        const QJsonArray items = e.value(u"items"_s).toArray();
        if (!items.contains(TZRVImporter::WaitingForWriteLockText()))
            return;
        ++waits;
        if (released) {
            QSqlDatabase holder = QSqlDatabase::database(name);
            QVERIFY(QSqlQuery(holder).exec(u"COMMIT"_s));
        }
    });
    // The holder commits after the run is over, so the lock was there from the first release to
    // the last.
    if (!released) {
        QSqlDatabase holder = QSqlDatabase::database(name);
        QVERIFY(QSqlQuery(holder).exec(u"COMMIT"_s));
    }
    // Qt wants no QSqlDatabase object of a connection left when it is removed. The ones above have
    // gone out of scope by now.
    QSqlDatabase::removeDatabase(name);
    QVERIFY(waits >= 1);
    const QJsonObject done = events.constLast();
    QCOMPARE(done.value(u"event"_s).toString(), u"done"_s);
    const QStringList names =
        sql(db, u"SELECT ReleaseName FROM Releases2 WHERE ReleaseName <> 'other' ORDER BY 1"_s);
    if (released) {
        QCOMPARE(result, int(ImportRunDone));
        QCOMPARE(done.value(u"releases"_s).toInt(), 3);
        QCOMPARE(names, (QStringList{u"A"_s, u"B"_s, u"C"_s}));
    } else {
        // Nothing stored, each release named as lost, and a result that says so.
        QCOMPARE(result, int(ImportRunLostReleases));
        QCOMPARE(done.value(u"releases"_s).toInt(), 0);
        QCOMPARE(done.value(u"tracks"_s).toInt(), 0);
        QCOMPARE(done.value(u"failed"_s).toInt(), 3);
        // A lost release is named by artist and album.
        QCOMPARE(itemsOf(events, u"error"_s), (QStringList{u"X - A"_s, u"X - B"_s, u"X - C"_s}));
        QCOMPARE(names, QStringList());
    }
    // The holder's own row must be there in both cases, which shows that the import did not
    // disturb the other connection's work.
    QCOMPARE(sql(db, u"SELECT count(*) FROM Releases2 WHERE ReleaseName = 'other'"_s),
             QStringList{u"1"_s});
}

// Each insert fails for lack of space. The summary must then say that nothing was stored, rather
// than count what was read.
void TestImportMP3s::fullCatalogueCountsNothingStored()
{
    const QString root = m_dir.filePath(u"full/"_s);
    threeAlbums(root);
    const QString db = m_dir.filePath(u"full.db"_s);
    auto dm = importfix::connectedCatalogue(db);
    // A disk with no room left: the file may not grow by a single page, and the page of
    // releases is filled up to the brim.
    dm->ADConnection->exec(u"INSERT INTO Releases2 (ReleaseName, Comments) VALUES ('filler', ?)"_s,
                           {QString(3900, u'x')});
    // The limit is set to the number of pages the file has now. It applies to this connection and
    // is not stored in the file, so the import has to run through the same data module.
    const int pages = dm->ADConnection->scalar(u"PRAGMA page_count"_s).toInt();
    dm->ADConnection->exec(u"PRAGMA max_page_count = %1"_s.arg(pages));
    TZRVImporter_MP3s importer;
    importer.InputPath = root;
    importer.SetDataModule(dm.get());
    int result = -1;
    const QList<QJsonObject> events = importEvents(importer, &result);
    const QJsonObject done = events.constLast();
    QCOMPARE(done.value(u"event"_s).toString(), u"done"_s);
    QCOMPARE(done.value(u"releases"_s).toInt(), 0);
    QCOMPARE(done.value(u"tracks"_s).toInt(), 0);
    QCOMPARE(done.value(u"failed"_s).toInt(), 3);
    QCOMPARE(result, int(ImportRunLostReleases));
    QCOMPARE(itemsOf(events, u"error"_s).size(), 3);
    // The filler is the one release left, so each failed release was rolled back in full.
    QCOMPARE(dm->ADConnection->scalar(u"SELECT count(*) FROM Releases2"_s).toInt(), 1);
    QCOMPARE(dm->ADConnection->scalar(u"SELECT count(*) FROM Tracks2"_s).toInt(), 0);
}

// Two importer processes write into one catalogue at the same time. Each has to wait for the
// other's transactions, and neither may lose a release.
void TestImportMP3s::twoImportsAtOnceStoreEverything()
{
    constexpr int albums = 30;
    const QString db = m_dir.filePath(u"twice.db"_s);
    auto r = runTool(testsupport::builtProgram(u"zrvdb"_s), {u"create"_s, db});
    QVERIFY2(r.ok(), r.err.constData());
    flac(m_dir.filePath(u"warm2.flac"_s), 1, {});
    QList<QProcess *> runs;
    for (const QString &side : {u"left"_s, u"right"_s}) {
        const QString root = m_dir.filePath(u"twice-%1/"_s.arg(side));
        for (int a = 0; a < albums; ++a)
            for (int t = 1; t <= 3; ++t)
                QVERIFY(testsupport::writeFile(
                    root + u"%1/%2.flac"_s.arg(a).arg(t),
                    flacfix::buildFlac(m_audio.value(1), {{u"ALBUM"_s, side + QString::number(a)},
                                                          {u"ARTIST"_s, side},
                                                          {u"TITLE"_s, QString::number(t)}})));
        // The test object is the parent and cleans the process up if a check returns before the
        // delete below.
        auto *run = new QProcess(this);
        run->setProgram(testsupport::builtProgram(u"zrv-import"_s));
        run->setArguments({u"TZRVImporter_MP3s"_s, root, db});
        runs << run;
    }
    // Both are started before either is waited for, or they would run one after the other and
    // never meet.
    for (QProcess *run : std::as_const(runs))
        run->start();
    for (QProcess *run : std::as_const(runs)) {
        // -1 waits without a limit, as the time depends on how often the two hold each other up.
        QVERIFY(run->waitForFinished(-1));
        const QByteArray out = run->readAllStandardOutput();
        QVERIFY2(run->exitStatus() == QProcess::NormalExit && run->exitCode() == 0,
                 out.right(600).constData());
        // The comma belongs to the text searched for, so that 30 does not match a number such as
        // 300.
        QVERIFY2(out.trimmed().split('\n').last().contains(QByteArray(R"("releases":)") +
                                                           QByteArray::number(albums) + ','),
                 out.right(300).constData());
        delete run;
    }
    QCOMPARE(sql(db, u"SELECT Artist, count(*) FROM Releases2 GROUP BY Artist ORDER BY 1"_s),
             (QStringList{u"left|%1"_s.arg(albums), u"right|%1"_s.arg(albums)}));
    // Two sides with 30 albums of 3 tracks give 2 * 30 * 3 = 180, which is 6 * albums.
    QCOMPARE(sql(db, u"SELECT count(*) FROM Tracks2"_s), QStringList{QString::number(6 * albums)});
}

// Makes a main function with a QCoreApplication, so the tests run without a display. The class is
// declared in a source file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestImportMP3s)
#include "tst_importmp3s.moc"
