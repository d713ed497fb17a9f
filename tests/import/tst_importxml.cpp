// Stylesheet XML importers: one export per built-in stylesheet becomes releases in a fresh
// catalogue; the reader of the import release XML; stylesheets beside the program; and
// stylesheets that reach for files are refused.

#include "core/uDefaults.h"
#include "core/uFileUtils.h"
#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "core/uStringUtils.h"
#include "core/uXMLUtils.h"
#include "database/dmMain.h"
#include "import/uImportRun.h"
#include "import/uImport_XML.h"
#include "online/uAnswerConversion.h"

#include "support/ImageFixtures.h"
#include "support/ImportFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The prolog declares ISO-8859-1 and the comment text holds the single byte E9, so the expected é
// appears only if the declared encoding is honoured. The hex escape ends at "<"; a following
// letter from a to f would become part of it. The picture test replaces the fichier element by its
// exact text, so a change to that element here would leave the replacement without effect.
const char kVinylManager[] =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    "<collection>\n"
    " <album><titre>Abbey Road</titre><annee>1969</annee><artiste>The Beatles</artiste>"
    "<genre>Rock</genre><editeur>Apple</editeur><reference>PCS 7088</reference>"
    "<commentaire>Pochette ouvrante \xE9</commentaire><etat>VG+</etat><compilation>0</compilation>"
    "<disques><disque><num>1</num><disqueEtat>NM</disqueEtat><couleur>Black</couleur>"
    "<canaux>Stereo</canaux>"
    "<faceA><plage><numero>1</numero><titre>Come Together</titre><artiste>The Beatles</artiste>"
    "<duree>259</duree></plage><plage><numero>2</numero><titre>Something</titre>"
    "<duree>182</duree></plage></faceA>"
    "<faceB><plage><numero>1</numero><titre>Here Comes the Sun</titre><duree>185</duree>"
    "</plage></faceB></disque></disques>"
    "<image><fichier>cover.png</fichier></image></album>\n"
    "</collection>\n";

// Holds traps for the stylesheet: an artist list outside Albums/All that must not become a
// release, a second artist that must not reach the Artist column, SPARS given in the first volume
// alone, and a credit with an empty role. The second album leaves out most elements to show what
// stays blank.
const char kOrangeCD[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<OrangeCD><Collection><Artists><Artist>Ignored</Artist></Artists></Collection>"
    "<Albums><All>"
    "<Album IsCompilation=\"1\" IsRare=\"0\"><Title>Kind of Blue</Title><Year>1959</Year>"
    "<Artists><Artist>Miles Davis</Artist><Artist>Second</Artist></Artists><Format>CD</Format>"
    "<Genres><Genre>Jazz</Genre></Genres><Label>Columbia</Label><Rating>80</Rating>"
    "<UPC>074646</UPC><Volumes>"
    "<Volume><Tracks><Common><SPARS>ADD</SPARS></Common>"
    "<Track Number=\"1\" Time=\"9:22\"><Title>So What</Title></Track>"
    "<Track Number=\"2\" Time=\"9:26\"><Title>Freddie Freeloader</Title></Track></Tracks></Volume>"
    "<Volume><Tracks><Track Number=\"1\" Time=\"4:05\"><Title>Bonus</Title></Track></Tracks>"
    "</Volume></Volumes>"
    "<Credits><Credit><Name>Teo Macero</Name><Role>Producer</Role></Credit>"
    "<Credit><Name>No Role</Name><Role></Role></Credit></Credits></Album>"
    "<Album><Title>Second Album</Title><Artists><Artist>X</Artist></Artists><Rating>75</Rating>"
    "<Volumes><Volume><Tracks><Track Number=\"1\" Time=\"1:00\"><Title>T</Title></Track>"
    "</Tracks></Volume></Volumes></Album>"
    "</All></Albums></OrangeCD>\n";

// A property list names an outside DTD: it must neither be fetched nor stop the import.
const char kCDPedia[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\"><dict>"
    "<key>A1</key><dict><key>title</key><string>Blue Train</string>"
    "<key>artist</key><string>John Coltrane</string>"
    "<key>releaseDate</key><date>1957-09-15T10:20:30Z</date>"
    "<key>genre</key><string>Jazz</string><key>uid</key><string>77</string>"
    "<key>producer</key><string>Alfred Lion</string><key>mixedBy</key><string></string>"
    "<key>tracks</key><array>"
    "<dict><key>position</key><integer>0</integer><key>name</key><string>Blue Train</string>"
    "<key>duration</key><string>10:43</string></dict>"
    "<dict><key>position</key><integer>1</integer><key>name</key><string>Moment's Notice</string>"
    "<key>duration</key><string>9:10</string></dict></array></dict>"
    "<key>A2</key><dict><key>title</key><string>  </string>"
    "<key>artist</key><string>Nobody</string><key>tracks</key><array/></dict>"
    "</dict></plist>\n";

// Gathers what one importer run reported, so that a test can check it after the run has ended.
struct RunResult {
    // Stays at -1, -1 when no done event arrives, which tells an aborted run from one that
    // finished with 0 releases and 0 tracks.
    QPair<int, int> done{-1, -1};
    QString error;
    QList<QJsonObject> found;
};

// Points the importer at its source, runs it to the end and sorts its events by kind. Job type and
// ids are overwritten on each call, while StylesheetFolder is left as the caller set it. Events of
// other kinds, such as skipped, are dropped, and of several errors the last message remains.
RunResult run(TZRVImporter &importer, TDataModuleMain *dm, const QString &source,
              TZRVImporterJobType job = ijtImport, const QVariantList &ids = {})
{
    importer.SetDataModule(dm);
    importer.InputPath = source;
    importer.JobType = job;
    importer.IDsArray = ids;
    RunResult r;
    // The callback writes into the local r by reference, so the events must all have been
    // delivered by the time this call returns.
    RunImporterToEnd(importer, [&r](const QJsonObject &e) {
        const QString kind = e.value(u"event"_s).toString();
        if (kind == u"done"_s)
            r.done = {e.value(u"releases"_s).toInt(), e.value(u"tracks"_s).toInt()};
        else if (kind == u"error"_s)
            r.error = e.value(u"message"_s).toString();
        else if (kind == u"found"_s)
            r.found << e;
    });
    return r;
}

} // namespace

// Runs each test against a new catalogue made in init, while the temporary folder is shared by the
// whole class: files written by one test are still there for the next. dir is declared before dm,
// so the data module is destroyed before the folder is removed.
class TestImportXML : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<TDataModuleMain> dm;
    QString db;

    void freshCatalogue()
    {
        // Releases the old module before its successor is built. The assignment below would not do
        // that by itself, since make_unique runs before the old pointer is dropped.
        dm.reset();
        // The clock in milliseconds goes into the name, so a test gets a catalogue file of its own
        // in the shared folder.
        db = dir.filePath(u"c%1.db"_s.arg(QDateTime::currentMSecsSinceEpoch()));
        testsupport::resetOptions(QStringLiteral("DefaultValues."));
        dm = std::make_unique<TDataModuleMain>();
        dm->CreateNewDB(db, TDataModuleMain::GetNewDatabaseSQL());
        dm->ConnectToDB(db);
    }

private slots:
    // Loaded once before the tests, because some of them compare English message texts.
    void initTestCase() { LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s); }
    void init() { freshCatalogue(); }
    void cleanup() { dm.reset(); }

    void vinylManager();
    void picturesStayInTheExportsFolder_data();
    void picturesStayInTheExportsFolder();
    void orangeCD();
    void cdPedia();
    void readerDefaultsAndLinks();
    void listJobNumbersAllChildren();
    void stylesheetBesideProgramWins();
    void stylesheetMayNotReadFiles();
};

// Takes one album through the whole path, from export file and stylesheet to the stored rows,
// including its picture.
void TestImportXML::vinylManager()
{
    QVERIFY(testsupport::writeFile(dir.filePath(u"vm.xml"_s), kVinylManager));
    // The export names its picture by bare file name, so the file has to lie in the same folder as
    // vm.xml.
    QVERIFY(testsupport::writeFile(dir.filePath(u"cover.png"_s),
                                   imgfix::imageBytes(300, 200, "PNG", Qt::blue)));
    TZRVImporter_VinylManager importer;
    const RunResult r = run(importer, dm.get(), dir.filePath(u"vm.xml"_s));
    QCOMPARE(r.error, QString());
    // Two tracks on faceA and one on faceB make three.
    QCOMPARE(r.done, qMakePair(1, 3));
    // Sides is expected as 2 for the two faces, and the Latin-1 byte E9 must arrive as U+00E9. One
    // picture file fills both the large picture and the thumbnail.
    QCOMPARE(importfix::sqlRows(
                 db, u"SELECT Artist, ReleaseName, ReleaseYear, MediaType, Genre, Label, "
                     "CatalogNO, Comments, Condition, ConditionMedia, MediaColor, Channels, Sides, "
                     "DiscCount, Quantity, LargePicture IS NOT NULL, ThumbPicture IS NOT NULL "
                     "FROM Releases2"_s),
             QStringList{u"The Beatles|Abbey Road|1969|Vinyl|Rock|Apple|PCS 7088|Pochette "
                         "ouvrante \u00e9|VG+|NM|Black|Stereo|2|1|1|1|1"_s});
    // TrackLength is stored as a fraction of a day: 259 seconds are 259 / 86400. Multiplying back
    // and rounding removes the floating-point noise before the comparison. Track numbers restart
    // on side B, so the rows are ordered by ID.
    QCOMPARE(importfix::sqlRows(
                 db, u"SELECT TrackNo, TrackTitle, Side, DiscNo, "
                     "CAST(ROUND(TrackLength * 86400) AS INTEGER) FROM Tracks2 ORDER BY ID"_s),
             (QStringList{u"1|Come Together|A|1|259"_s, u"2|Something|A|1|182"_s,
                          u"1|Here Comes the Sun|B|1|185"_s}));
}

void TestImportXML::picturesStayInTheExportsFolder_data()
{
    // How the picture is named in the export; the export lies in "export/".
    QTest::addColumn<QString>("named");
    // Whether the picture must end up in the catalogue; the rows with false must yield exactly one
    // skipped event.
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("why"); // a part of the skipped event's message
    QTest::newRow("beside the export") << u"cover.png"_s << true << QString();
    QTest::newRow("in a folder below") << u"scans/cover.png"_s << true << QString();
    QTest::newRow("in the folder above") << u"../outside.png"_s << false << u"outside"_s;
    // The link's own name lies inside the folder and its target does not, so comparing path texts
    // is not enough: the link has to be resolved first.
    QTest::newRow("link out of the folder") << u"link.png"_s << false << u"outside"_s;
    // Opening a FIFO for reading blocks until a writer appears, so the kind of file must be
    // checked before it is opened, or the import would hang here.
    QTest::newRow("FIFO") << u"fifo.png"_s << false << u"not a regular file"_s;
    QTest::newRow("above the picture bound") << u"big.png"_s << false << u"larger"_s;
}

// Builds the same folder tree for each row and changes nothing but the picture name in the export.
// A refused picture must cost neither the release nor its tracks.
void TestImportXML::picturesStayInTheExportsFolder()
{
    QFETCH(QString, named);
    QFETCH(bool, read);
    QFETCH(QString, why);
    // A root of its own is needed because one picture has to lie above the export's folder.
    QTemporaryDir root;
    // The closing slash matters: file names are appended to this text directly.
    const QString folder = root.filePath(u"export/"_s);
    const QByteArray png = imgfix::imageBytes(30, 20, "PNG", Qt::blue);
    // Creates export/ and export/scans/ in one call, before files are written to either.
    QVERIFY(QDir().mkpath(folder + u"scans"_s));
    QVERIFY(testsupport::writeFile(folder + u"cover.png"_s, png));
    QVERIFY(testsupport::writeFile(folder + u"scans/cover.png"_s, png));
    QVERIFY(testsupport::writeFile(root.filePath(u"outside.png"_s), png));
    QVERIFY(QFile::link(root.filePath(u"outside.png"_s), folder + u"link.png"_s));
    QVERIFY(::mkfifo(QFile::encodeName(folder + u"fifo.png"_s).constData(), 0644) == 0);
    {
        // The file starts as a valid PNG and is then stretched to one byte above the bound, so its
        // size is the reason for the refusal. The enclosing block closes it before the importer
        // runs.
        QFile big(folder + u"big.png"_s);
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.write(png) > 0);
        QVERIFY(big.resize(MaxPictureFileBytes + 1)); // sparse
    }
    QByteArray xml(kVinylManager);
    xml.replace("<fichier>cover.png</fichier>", "<fichier>" + named.toUtf8() + "</fichier>");
    QVERIFY(testsupport::writeFile(folder + u"vm.xml"_s, xml));

    TZRVImporter_VinylManager importer;
    // The importer is driven directly here, because the run helper does not keep skipped events.
    importer.InputPath = folder + u"vm.xml"_s;
    importer.SetDataModule(dm.get());
    QStringList skipped;
    QPair<int, int> done{-1, -1};
    RunImporterToEnd(importer, [&](const QJsonObject &e) {
        const QString kind = e.value(u"event"_s).toString();
        if (kind == u"skipped"_s)
            skipped << e.value(u"message"_s).toString();
        else if (kind == u"done"_s)
            done = {e.value(u"releases"_s).toInt(), e.value(u"tracks"_s).toInt()};
    });
    // The release is stored either way; only the picture depends on where it lies.
    QCOMPARE(done, qMakePair(1, 3));
    QCOMPARE(importfix::sqlRows(db, u"SELECT LargePicture IS NOT NULL FROM Releases2"_s),
             QStringList{read ? u"1"_s : u"0"_s});
    // A picture that was read must also leave no skipped message behind.
    if (read) {
        QCOMPARE(skipped, QStringList());
    } else {
        QCOMPARE(skipped.size(), 1);
        QVERIFY2(skipped.first().contains(why), qPrintable(skipped.first()));
    }
}

// Checks the stored rows first, then runs the stylesheet and the reader by themselves to look at
// the credits.
void TestImportXML::orangeCD()
{
    QVERIFY(testsupport::writeFile(dir.filePath(u"o.oxl"_s), kOrangeCD));
    TZRVImporter_OrangeCD importer;
    const RunResult r = run(importer, dm.get(), dir.filePath(u"o.oxl"_s));
    QCOMPARE(r.error, QString());
    // The first album has two volumes with 2 and 1 tracks, the second has one track: 2 releases
    // and 4 tracks.
    QCOMPARE(r.done, qMakePair(2, 4));
    // 80 / 20 is four stars; 75 / 20 is no whole number and gives none.
    QCOMPARE(importfix::sqlRows(
                 db,
                 u"SELECT Artist, ReleaseName, ReleaseYear, MediaType, Genre, Barcode, "
                 "Spars, DiscCount, IsCompilation, IFNULL(Rating, 0) FROM Releases2 ORDER BY ID"_s),
             (QStringList{u"Miles Davis|Kind of Blue|1959|CD|Jazz|074646|ADD|2|1|8"_s,
                          u"X|Second Album||||||1|0|0"_s}));
    // Tracks without an artist take the release's, and the second volume becomes disc 2. 9:22 is 9
    // * 60 + 22 = 562 seconds.
    QCOMPARE(
        importfix::sqlRows(
            db, u"SELECT TrackNo, TrackTitle, Artist, DiscNo, "
                "CAST(ROUND(TrackLength * 86400) AS INTEGER) FROM Tracks2 ORDER BY ID"_s),
        (QStringList{u"1|So What|Miles Davis|1|562"_s, u"2|Freddie Freeloader|Miles Davis|1|566"_s,
                     u"1|Bonus|Miles Davis|2|245"_s, u"1|T|X|1|60"_s}));

    // The credits as the reader takes them: one without a role is dropped.
    QString output;
    // Applies the built-in stylesheet without an importer, which gives access to the intermediate
    // release XML that the reader takes.
    QVERIFY(TransformXML(QString::fromUtf8(kOrangeCD), GetResourceText(u"orange_cd"_s), output));
    const QDomElement first = LoadXMLFromString(output).documentElement().firstChildElement();
    const auto release = ReleaseFromImportXML(first, dir.path() + u"/"_s);
    QCOMPARE(release->Credits, (QList<TAlbumCredit>{{u"Teo Macero"_s, u"Producer"_s}}));
}

// The cover is not named in the export: it is found through the uid, 77, as Covers/77.jpg beside
// the export file.
void TestImportXML::cdPedia()
{
    QVERIFY(QDir(dir.path()).mkpath(u"Covers"_s));
    QVERIFY(testsupport::writeFile(dir.filePath(u"Covers/77.jpg"_s),
                                   imgfix::imageBytes(64, 64, "JPEG", Qt::green)));
    QVERIFY(testsupport::writeFile(dir.filePath(u"cdp.xml"_s), kCDPedia));
    TZRVImporter_CDPedia importer;
    const RunResult r = run(importer, dm.get(), dir.filePath(u"cdp.xml"_s));
    QCOMPARE(r.error, QString());
    // The second entry has an empty track array and a blank title, yet still counts as a release.
    QCOMPARE(r.done, qMakePair(2, 2));
    // The timestamp 1957-09-15T10:20:30Z supplies both the year and the date, with its time of day
    // cut off. The title of two blanks becomes "Release", and the entry without a uid has no
    // picture.
    QCOMPARE(importfix::sqlRows(
                 db, u"SELECT Artist, ReleaseName, ReleaseYear, Genre, IFNULL(ReleaseDate, ''), "
                     "LargePicture IS NOT NULL FROM Releases2 ORDER BY ID"_s),
             (QStringList{u"John Coltrane|Blue Train|1957|Jazz|1957-09-15|1"_s,
                          u"Nobody|Release||||0"_s}));
    // Positions count from 0 in the export and track numbers from 1, so position 0 becomes track
    // 1. 10:43 is 643 seconds.
    QCOMPARE(importfix::sqlRows(
                 db, u"SELECT TrackNo, TrackTitle, CAST(ROUND(TrackLength * 86400) AS INTEGER) "
                     "FROM Tracks2 ORDER BY ID"_s),
             (QStringList{u"1|Blue Train|643"_s, u"2|Moment's Notice|550"_s}));
}

// Feeds the reader handwritten release XML without any stylesheet. Element and attribute names are
// deliberately mixed in case, so they must be matched without regard to it.
void TestImportXML::readerDefaultsAndLinks()
{
    const QDomDocument doc = LoadXMLFromString(
        u"<x><release artist='A' release_title='B' DISCOGS_LINK='https://d/release/249504-Title' "
        "IS_LIVE='2' QUANTITY='x'><TRACKS><t track_duration_sec='245'/>"
        "<t TRACK_DURATION='0:04:05'/><t/></TRACKS>"
        "<Credits><c Name='N' Role=''/><c Name='M' Role='Mixing'/></Credits></release></x>"_s);
    const auto release = ReleaseFromImportXML(doc.documentElement().firstChildElement(), {});
    QCOMPARE(release->Items2(u"Artist"_s).toString(), u"A"_s);
    // The id is the digits between "/release/" and the hyphen of the title part.
    QCOMPARE(release->Items2(u"DiscogsID"_s).toString(), u"249504"_s);
    // The text '2' does not count as true, and the quantity 'x' is no number and falls back to 1.
    QCOMPARE(release->Items2(u"IsLive"_s).toBool(), false);
    QCOMPARE(release->Items2(u"Quantity"_s).toInt(), 1);
    QCOMPARE(release->Tracks.size(), 3);
    // The two duration attributes fill different fields: seconds go to DurationSec, while 0:04:05
    // goes to DurationFrac as 245 / 86400 of a day and leaves DurationSec at 0.
    QCOMPARE(release->Tracks[0].DurationSec, 245);
    QCOMPARE(release->Tracks[1].DurationSec, 0);
    QCOMPARE(qRound(release->Tracks[1].DurationFrac * 86400), 245);
    // A track without attributes gets number 1 although it is third in the list: the default is
    // fixed, not taken from the position.
    QCOMPARE(release->Tracks[2].TrackNo, 1);
    QCOMPARE(release->Tracks[2].DiscNo, 1);
    QCOMPARE(release->Credits, (QList<TAlbumCredit>{{u"M"_s, u"Mixing"_s}}));
    // A link to a master is not a release link and gives an empty id.
    QCOMPARE(DiscogsIDFromLink(u"https://d/master/5"_s), QString());
}

void TestImportXML::listJobNumbersAllChildren()
{
    // Release numbers are positions among all children of the root, releases or not.
    QTemporaryDir own;
    // This stylesheet writes fixed output whatever the input is, so a bare element is enough as
    // the export. Its Note child comes first to shift the numbers of the releases.
    QVERIFY(testsupport::writeFile(
        own.filePath(u"orange_cd.xsl"_s),
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
        "<xsl:template match='/'><Root><Note/>"
        "<Release ARTIST='One' RELEASE_TITLE='First' RELEASE_YEAR='2001'><Tracks><T/><T/></Tracks>"
        "</Release><Release ARTIST='Two' RELEASE_TITLE='Second'/></Root></xsl:template>"
        "</xsl:stylesheet>"));
    QVERIFY(testsupport::writeFile(dir.filePath(u"any.xml"_s), "<a/>"));

    TZRVImporter_OrangeCD list;
    list.StylesheetFolder = own.path();
    const RunResult listed = run(list, dm.get(), dir.filePath(u"any.xml"_s), ijtGetReleasesList);
    QCOMPARE(listed.found.size(), 2);
    // Counting starts at 0 with Note, so the two releases get 1 and 2.
    QCOMPARE(listed.found[0].value(u"id"_s).toInt(), 1);
    QCOMPARE(listed.found[0].value(u"tracks"_s).toInt(), 2);
    QCOMPARE(listed.found[0].value(u"year"_s).toString(), u"2001"_s);
    QCOMPARE(listed.found[1].value(u"id"_s).toInt(), 2);

    // The id reported by the list job must select the same release in a later import, even by
    // another importer object, as long as the stylesheet and the input stay the same.
    TZRVImporter_OrangeCD chosen;
    chosen.StylesheetFolder = own.path();
    const RunResult imported =
        run(chosen, dm.get(), dir.filePath(u"any.xml"_s), ijtImport, {QVariant(2)});
    // Number 2 is the second release, which has no Tracks element, hence one release and no
    // tracks.
    QCOMPARE(imported.done, qMakePair(1, 0));
    QCOMPARE(importfix::sqlRows(db, u"SELECT Artist, ReleaseName FROM Releases2"_s),
             QStringList{u"Two|Second"_s});
}

void TestImportXML::stylesheetBesideProgramWins()
{
    QTemporaryDir own;
    TZRVImporter_OrangeCD importer;
    importer.StylesheetFolder = own.path();
    // With the folder still empty the built-in stylesheet is returned, recognised by a path it
    // contains. The same importer must then pick up the file written next, so the lookup may not
    // be cached from this first call.
    QVERIFY(importer.GetStylesheet().contains(u"Albums/All/Album"_s));
    QVERIFY(testsupport::writeFile(own.filePath(u"orange_cd.xsl"_s), "<!-- mine -->"));
    QCOMPARE(importer.GetStylesheet().trimmed(), u"<!-- mine -->"_s);
}

// The stylesheet asks for an existing file through document() and would place its text in the
// artist. The run must report an error and store no release with that text.
void TestImportXML::stylesheetMayNotReadFiles()
{
    QTemporaryDir own;
    QVERIFY(testsupport::writeFile(dir.filePath(u"secret.xml"_s), "<s>secret</s>"));
    // The path is passed as a file URL to a file that really exists, so the failure cannot come
    // from a missing document.
    QVERIFY(testsupport::writeFile(
        own.filePath(u"cdpedia.xsl"_s),
        QStringLiteral("<xsl:stylesheet version='1.0' "
                       "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                       "<xsl:template match='/'><Root><Release ARTIST=\"{document('%1')/s}\" "
                       "RELEASE_TITLE='T'/></Root></xsl:template></xsl:stylesheet>")
            .arg(QUrl::fromLocalFile(dir.filePath(u"secret.xml"_s)).toString())
            .toUtf8()));
    QVERIFY(testsupport::writeFile(dir.filePath(u"in.xml"_s), "<a/>"));
    TZRVImporter_CDPedia importer;
    importer.StylesheetFolder = own.path();
    const RunResult r = run(importer, dm.get(), dir.filePath(u"in.xml"_s));
    QVERIFY(!r.error.isEmpty());
    QCOMPARE(importfix::sqlRows(db, u"SELECT COUNT(*) FROM Releases2 WHERE Artist = 'secret'"_s),
             QStringList{u"0"_s});
}

// Starts the tests with a core application, without a GUI. The .moc include below is needed
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestImportXML)
#include "tst_importxml.moc"
