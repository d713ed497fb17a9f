// The catalogue inspector's release commands: add-xml, dup and show.

#include "support/TestSupport.h"

#include "core/uObjs.h"
#include "database/dmMain.h"
#include "support/ImageFixtures.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::builtProgram;
using testsupport::runTool;

using imgfix::imageBytes;

// Runs the zrvdb program on catalogues in one shared temporary folder and judges it by exit code,
// by output and, where a command should succeed, by the JSON that show() parses. The duplicate
// test fills its catalogue through TDataModuleMain and in the end compares both releases as whole
// JSON objects. The refusal test is data driven: its rows hold placeholder words that are swapped
// for real paths, and a hash taken before and after shows that the catalogue file did not change.
class TestReleaseTool : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void addXmlWritesTheFirstRelease();
    void dupCopiesFieldsTracksCreditsAndPictures();
    void badInputIsRefused_data();
    void badInputIsRefused();

private:
    QString zrvdb() const { return builtProgram(u"zrvdb"_s); }
    QJsonObject show(const QString &db, const QString &id);
    QTemporaryDir m_dir;
};

// QtTest runs no test function once this one fails, so a missing program gives one clear message
// instead of a failure in each test.
void TestReleaseTool::initTestCase()
{
    QVERIFY2(QFileInfo::exists(zrvdb()), "zrvdb is not built");
    QVERIFY(m_dir.isValid());
}

QJsonObject TestReleaseTool::show(const QString &db, const QString &id)
{
    const auto result = runTool(zrvdb(), {u"show"_s, db, id});
    // A failed run is only logged. Output that is no JSON parses to an empty object, so it is the
    // caller's comparisons that fail the test.
    if (!result.ok())
        qWarning() << result.err;
    return QJsonDocument::fromJson(result.out).object();
}

void TestReleaseTool::addXmlWritesTheFirstRelease()
{
    const QString db = m_dir.filePath(u"xml.db"_s);
    QVERIFY(runTool(zrvdb(), {u"create"_s, db}).ok());
    const QString xml = m_dir.filePath(u"release.xml"_s);
    // The reader has to pass over Other and accept release in small letters. COUNTRY is empty,
    // which leaves the text Germany as the source of DE, and neither track names an artist.
    QVERIFY(testsupport::writeFile(xml, R"(<?xml version="1.0" encoding="UTF-8"?>
<SearchResults><Other/>
 <release ARTIST="Kraftwerk" RELEASE_TITLE="Radio-Aktivit&#228;t" RELEASE_YEAR="1975?"
          COUNTRY="" COUNTRY_TEXT="Germany" PRICE="9.99" GENRE="Electronic">
  <Credits><Credit musician="Ralf" credit="Voice"/></Credits>
  <Tracks><Track TRACK_NO="1" TRACK_TITLE="Geigerz&#228;hler" TRACK_DURATION="0:01:07"/>
          <Track TRACK_NO="2" TRACK_TITLE="Radioaktivit&#228;t"/></Tracks>
 </release>
 <Release RELEASE_TITLE="Second"/>
</SearchResults>)"));
    const auto added = runTool(zrvdb(), {u"add-xml"_s, db, xml});
    QVERIFY2(added.ok(), added.err.constData());
    QCOMPARE(added.out.trimmed(), QByteArray("1"));

    const QJsonObject release = show(db, u"1"_s);
    const QJsonObject values = release[u"values"_s].toObject();
    QCOMPARE(values[u"releasename"_s].toString(), u"Radio-Aktivit\u00e4t"_s);
    QCOMPARE(values[u"countrycode"_s].toString(), u"DE"_s);
    QCOMPARE(values[u"price"_s].toDouble(), 9.99);
    QCOMPARE(values[u"no"_s].toInt(), 1);
    QVERIFY(!values.contains(u"releaseyear"_s)); // "1975?" is no year
    const QJsonArray tracks = release[u"tracks"_s].toArray();
    QCOMPARE(tracks.size(), 2);
    // 0:01:07 is 1 * 60 + 7 = 67 seconds.
    QCOMPARE(tracks[0].toObject()[u"DurationSec"_s].toInt(), 67);
    QCOMPARE(tracks[1].toObject()[u"TrackArtist"_s].toString(), u"Kraftwerk"_s);
    QCOMPARE(release[u"credits"_s].toArray().size(), 1);
}

void TestReleaseTool::dupCopiesFieldsTracksCreditsAndPictures()
{
    const QString db = m_dir.filePath(u"dup.db"_s);
    {
        // dm lives in a block of its own, so it is destroyed before zrvdb opens the same file.
        TDataModuleMain dm;
        dm.CreateNewDB(db, TDataModuleMain::GetNewDatabaseSQL());
        dm.ConnectToDB(db);
        TAlbumRelease release;
        release.setItems2(u"Artist"_s, u"Abba"_s);
        release.setItems2(u"ReleaseName"_s, u"Arrival"_s);
        release.setItems2(u"ReleaseDate"_s, u"1976-10-11"_s);
        release.setItems2(u"Rating_Calc"_s, 4.5);
        release.setItems2(u"Custom1"_s, u"first pressing"_s);
        release.Credits = {TAlbumCredit(u"Benny"_s, u"Piano"_s)};
        // A failed QVERIFY in here returns from the lambda alone, not from the test, which then
        // goes on without that picture.
        const auto add = [&](TCoverPictureType type, const QByteArray &bytes) {
            auto p = std::make_unique<TCoverPicture>(type);
            QVERIFY(p->loadFromBytes(bytes));
            release.addPicture(std::move(p));
        };
        add(cptFrontLarge, imageBytes(400, 300, "JPEG", Qt::red));
        add(cptBackLarge, imageBytes(40, 30, "PNG", Qt::blue));
        add(cptMediaThumb, imageBytes(25, 25, "PNG", Qt::yellow));
        add(cptOther, imageBytes(6, 6, "PNG", Qt::green));
        TAlbumTrack track;
        track.TrackNo = 1;
        track.DiscNo = 1;
        track.TrackName = u"Dancing Queen"_s;
        track.DurationSec = 231;
        track.IsLive = track.IsInstrumental = true;
        track.Rating = 6;
        track.Credits = {TAlbumCredit(u"Agnetha"_s, u"Voice"_s)};
        // The braces copy track, so its fields and credits must be set before this line.
        release.Tracks = {track};
        dm.AddAlbumReleaseToDB(&release, true);
    }
    const auto dup = runTool(zrvdb(), {u"dup"_s, db, u"1"_s});
    QVERIFY2(dup.ok(), dup.err.constData());
    QCOMPARE(dup.out.trimmed(), QByteArray("2"));

    QJsonObject original = show(db, u"1"_s);
    QJsonObject copy = show(db, u"2"_s);
    // Has to come before the loop, which removes this number from both objects.
    QCOMPARE(copy[u"values"_s].toObject()[u"no"_s].toInt(), 2);
    // Number, dates and id belong to the single row and may differ between original and copy.
    // toObject() returns a copy, so the trimmed values have to be put back with insert().
    for (QJsonObject *o : {&original, &copy}) {
        QJsonObject values = (*o)[u"values"_s].toObject();
        for (const QString &key : {u"no"_s, u"lastmodified"_s, u"dateadded"_s})
            values.remove(key);
        o->insert(u"values"_s, values);
        o->remove(u"id"_s);
    }
    // Rating_Calc was set to 4.5 and the rating shown is twice that, 9, while the track's 6 comes
    // back as it was given.
    QCOMPARE(copy[u"values"_s].toObject()[u"rating"_s].toInt(), 9);
    QCOMPARE(copy[u"values"_s].toObject()[u"custom1"_s].toString(), u"first pressing"_s);
    QCOMPARE(copy[u"tracks"_s].toArray()[0].toObject()[u"Rating"_s].toInt(), 6);
    QCOMPARE(copy[u"pictures"_s].toArray().size(), 5); // front thumbnail made on writing
    QCOMPARE(copy, original);
}

void TestReleaseTool::badInputIsRefused_data()
{
    // DB, BROKEN and EMPTY stand for paths that the test function fills in. The match is case
    // sensitive, so /nonexistent.db keeps its small db.
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no such release") << QStringList{u"show"_s, u"DB"_s, u"99"_s};
    QTest::newRow("id not a number") << QStringList{u"dup"_s, u"DB"_s, u"x"_s};
    QTest::newRow("missing file") << QStringList{u"add-xml"_s, u"DB"_s, u"/nonexistent.xml"_s};
    QTest::newRow("broken xml") << QStringList{u"add-xml"_s, u"DB"_s, u"BROKEN"_s};
    QTest::newRow("no release") << QStringList{u"add-xml"_s, u"DB"_s, u"EMPTY"_s};
    QTest::newRow("no catalogue") << QStringList{u"show"_s, u"/nonexistent.db"_s, u"1"_s};
}

void TestReleaseTool::badInputIsRefused()
{
    QFETCH(QStringList, args);
    const QString db = m_dir.filePath(u"bad.db"_s);
    // m_dir outlives the single row: the first row makes the catalogue and the later ones reuse
    // it.
    if (!QFileInfo::exists(db)) {
        QVERIFY(runTool(zrvdb(), {u"create"_s, db}).ok());
        // The first open adds what a catalogue may lack (an index); what
        // follows must change nothing.
        QVERIFY(runTool(zrvdb(), {u"open"_s, db}).ok());
    }
    const QString broken = m_dir.filePath(u"broken.xml"_s);
    const QString empty = m_dir.filePath(u"empty.xml"_s);
    // The first file breaks off inside a tag; the second is well-formed XML without any Release.
    testsupport::writeFile(broken, "<SearchResults><Release");
    testsupport::writeFile(empty, "<SearchResults><Other/></SearchResults>");
    args.replaceInStrings(u"DB"_s, db);
    args.replaceInStrings(u"BROKEN"_s, broken);
    args.replaceInStrings(u"EMPTY"_s, empty);
    // Taken after the set-up, so the comparison at the end covers only what the refused command
    // did.
    const QByteArray before = testsupport::sha1Hex(testsupport::readFile(db));
    const auto result = runTool(zrvdb(), args);
    QCOMPARE(result.exitCode, 1);
    QVERIFY(!result.err.trimmed().isEmpty());
    QCOMPARE(testsupport::sha1Hex(testsupport::readFile(db)), before);
}

QTEST_GUILESS_MAIN(TestReleaseTool)
#include "tst_release_tool.moc"
