// Collectorz XML exports: streamed element by element into releases.

#include "core/uKWStrings.h"
#include "import/databases/uImport_Collectorz.h"

#include "support/ImageFixtures.h"
#include "support/ImportFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Checks Collectorz imports at three depths: the small parsing helpers, the chunk reader that cuts
// the export into music elements, and complete importer runs whose result is read back from the
// catalogue with SQL. This helper writes one small release, with room for extra XML, and
// exportFile wraps such elements into a whole document. The importer tests write that document to
// a temporary directory, run the importer on it and compare both the events it reported and the
// rows it stored.
QByteArray element(int id, const QByteArray &inner = {})
{
    return "<music><id>" + QByteArray::number(id) + "</id><title>Album " + QByteArray::number(id) +
           "</title><artists><artist><displayname>Ann</displayname></artist></artists>" + inner +
           "</music>\n";
}

// Starts with a UTF-8 byte order mark and the XML declaration, so the reader has to get past both,
// and past two enclosing tags, before the first release.
QByteArray exportFile(const QByteArray &body)
{
    return "\xEF\xBB\xBF<?xml version=\"1.0\"?><musicinfo><musiclist>" + body +
           "</musiclist></musicinfo>";
}

} // namespace

class TestCollectorz : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s); }
    void routines();
    void chunksAcrossBuffers();
    void pendingTextIsBounded();
    void fileIntoCatalogue();
    void datesOfTheSourceAreKept_data();
    void datesOfTheSourceAreKept();
    void picturePathsWithBackslashes_data();
    void picturePathsWithBackslashes();
};

void TestCollectorz::routines()
{
    // The source writes the month first, so 12/31/1999 is the last day of the year. The dotted
    // form with the day first must be refused, not reinterpreted.
    QCOMPARE(ParseUSDate(u"12/31/1999"_s).date(), QDate(1999, 12, 31));
    QVERIFY(!ParseUSDate(u"31.12.1999"_s).isValid());
    // The number is what stands between the release part of the address and the first hyphen. A
    // master address names something other than a release and gives an empty string.
    QCOMPARE(DiscogsIDFromURL(u"https://x/release/123456-Some-Title"_s), u"123456"_s);
    QCOMPARE(DiscogsIDFromURL(u"https://x/master/1"_s), QString());
}

void TestCollectorz::chunksAcrossBuffers()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"x.xml"_s);
    // The second start tag is cut by the first buffer boundary.
    QByteArray body = element(1);
    // The padding is derived from BufferChars, so the second element begins close to the first
    // buffer boundary even if the buffer size is changed.
    body += QByteArray(TChunkedMusicReader::BufferChars - 3 - body.size() - 52, ' ');
    // A music tag with an attribute is not taken for the start of a release, so id 9 must be
    // missing from the list below.
    body += element(2) + "<music id=\"9\">not found</music>" + element(3);
    QVERIFY(testsupport::writeFile(path, exportFile(body)));
    TChunkedMusicReader reader(path);
    QStringList ids;
    QString xml;
    // The opening tags of music and id take 7 + 4 = 11 characters, so position 11 is the single
    // digit of the id.
    while (reader.ReadNextChunk(xml))
        ids << xml.mid(11, 1);
    QCOMPARE(ids, (QStringList{u"1"_s, u"2"_s, u"3"_s}));
    QCOMPARE(reader.Progress(), 1.0);
}

void TestCollectorz::pendingTextIsBounded()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"x.xml"_s);
    // An element that never ends is dropped once it outgrows the bound; the next is found.
    QByteArray body = "<music><id>1</id>" + QByteArray(600000, 'a') + element(2);
    QVERIFY(testsupport::writeFile(path, exportFile(body)));
    TChunkedMusicReader reader(path, 200000);
    QString xml;
    QVERIFY(reader.ReadNextChunk(xml));
    QVERIFY(xml.startsWith(u"<music><id>2</id>"_s));
    QVERIFY(!reader.ReadNextChunk(xml));
    // The pending text may pass the limit by up to one buffer, the amount that one read can add.
    QVERIFY(reader.PeakPending() <= 200000 + TChunkedMusicReader::BufferChars);
}

void TestCollectorz::fileIntoCatalogue()
{
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(u"images"_s)));
    QVERIFY(testsupport::writeFile(dir.filePath(u"images/front.png"_s),
                                   imgfix::imageBytes(50, 40, "PNG", Qt::blue)));
    const QString path = dir.filePath(u"export.xml"_s);
    // Besides ordinary values this holds some awkward ones: a quantity that is not a number, a
    // picture path relative to the export, and tracks in both layouts, two under details and one
    // under discs.
    const QByteArray full =
        "<releasedate><year><displayname>1999</displayname></year><date>12/31/1999</date>"
        "</releasedate><rating>7</rating><quantity>x</quantity>"
        "<coverfront>%RelativePath%images/front.png</coverfront>"
        "<links><link><description>discogs</description>"
        "<url>https://d/release/123456-Some-Title</url></link></links>"
        "<musicians><musician><person><displayname>Bob</displayname></person>"
        "<instrument><displayname>Bass</displayname></instrument></musician></musicians>"
        "<details><detail type=\"disc\"><index>2</index><details>"
        "<detail type=\"track\"><index>1</index><title>One</title><lengthsecs>61</lengthsecs>"
        "<audiofile>a.mp3</audiofile></detail>"
        "<detail type=\"track\"><index>2</index><title>Two</title></detail>"
        "</details></detail></details>"
        "<discs><disc><tracks><track><index>4</index><title>Four</title><length>10</length>"
        "</track></tracks></disc></discs>";
    // Four elements, three usable ones. The second leaves its title tag open and is dropped as
    // invalid XML without stopping the run; the third has no id, so its bpalbumid, 42, takes that
    // place.
    QByteArray body = element(1, full) + "<music><id>2</id><title>Broken</music>\n" +
                      "<music><bpalbumid>42</bpalbumid><title>Old</title></music>\n" +
                      element(3, "<rating>1</rating>");
    QVERIFY(testsupport::writeFile(path, exportFile(body)));

    const QString db = dir.filePath(u"c.db"_s);
    const QString cls = u"TZRVImporter_Collectorz_Chunked"_s;
    // The first run only lists what the file offers. Album 1 reports 3 tracks because both track
    // layouts are added together.
    QList<QJsonObject> events = importfix::runImporter(cls, db, path, true);
    QStringList found;
    for (const QJsonObject &e : events)
        if (e.value(u"event"_s).toString() == u"found"_s)
            found << e.value(u"id"_s).toVariant().toString() + u'|' +
                         e.value(u"release"_s).toString() + u'|' +
                         QString::number(e.value(u"tracks"_s).toInt());
    QCOMPARE(found, (QStringList{u"1|Album 1|3"_s, u"42|Old|0"_s, u"3|Album 3|0"_s}));

    // The second run names the ids to import. Album 3 was found before but is not in the list, so
    // 2 releases and 3 tracks are the totals.
    events = importfix::runImporter(cls, db, path, false, {u"1"_s, u"42"_s});
    QCOMPARE(events.last().value(u"releases"_s).toInt(), 2);
    QCOMPARE(events.last().value(u"tracks"_s).toInt(), 3);
    // IFNULL turns missing values into empty text so that they can be seen in the joined row. The
    // expected row shows the conversions: quantity x becomes 1, rating 7 becomes 6, and the
    // Discogs number 123456 is taken from the link.
    QCOMPARE(importfix::sqlRows(db, u"SELECT Artist, ReleaseName, IFNULL(ReleaseYear, ''), "
                                    "IFNULL(ReleaseDate, ''), Quantity, IFNULL(Rating, ''), "
                                    "IFNULL(DiscogsID, ''), IFNULL(Link, ''), "
                                    "LargePicture IS NOT NULL, ThumbPicture IS NOT NULL "
                                    "FROM Releases2 ORDER BY ID"_s),
             (QStringList{u"Ann|Album 1|1999|1999-12-31|1|6|123456|"
                          "https://d/release/123456-Some-Title|1|1"_s,
                          u"|Old|||1|5|||0|0"_s})); // 5: the catalogue default
    // Track lengths are stored as fractions of a day, hence the factor of 86400 seconds. Rounding
    // comes before the cast because the cast cuts off decimals, and 61 seconds could come back as
    // 60.9999. The disc number is 2 from the detail's index, and 1 for the discs layout, which
    // gives none here.
    QCOMPARE(importfix::sqlRows(db, u"SELECT TrackNo, TrackTitle, DiscNo, "
                                    "CAST(ROUND(TrackLength * 86400) AS INTEGER) "
                                    "FROM Tracks2 ORDER BY ID"_s),
             (QStringList{u"1|One|2|61"_s, u"2|Two|2|0"_s, u"4|Four|1|10"_s}));
    QCOMPARE(importfix::sqlRows(db, u"SELECT Musician, Instrument FROM Musicians2"_s),
             QStringList{u"Bob|Bass"_s});
}

void TestCollectorz::datesOfTheSourceAreKept_data()
{
    QTest::addColumn<QByteArray>("inner");
    QTest::addColumn<QString>("added");
    // Both numbers could be a month, so this row shows which is read first: the expected result is
    // 5 April, where reading the day first would give 4 May.
    QTest::newRow("date added") << QByteArray("<dateadded><date>04/05/2003</date></dateadded>")
                                << u"2003-04-05"_s;
    QTest::newRow("date added at the turn of a year")
        << QByteArray("<dateadded><date>12/31/1999</date></dateadded>") << u"1999-12-31"_s;
}

void TestCollectorz::datesOfTheSourceAreKept()
{
    QFETCH(QByteArray, inner);
    QFETCH(QString, added);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"export.xml"_s);
    QVERIFY(testsupport::writeFile(path, exportFile(element(1, inner))));
    const QString db = dir.filePath(u"c.db"_s);
    const QList<QJsonObject> events =
        importfix::runImporter(u"TZRVImporter_Collectorz_Chunked"_s, db, path, false, {u"1"_s});
    QCOMPARE(events.last().value(u"releases"_s).toInt(), 1);
    // The SQL function date() drops any time of day, so only the calendar day is compared.
    QCOMPARE(importfix::sqlRows(db, u"SELECT date(DateAdded) FROM Releases2"_s),
             QStringList{added});
}

void TestCollectorz::picturePathsWithBackslashes_data()
{
    QTest::addColumn<QByteArray>("front");
    // The doubled backslash in the literal is a single one in the file. The next row places one
    // right after the folder marker too, so the path has a separator at the join.
    QTest::newRow("folder then backslash") << QByteArray("%RelativePath%images\\front.png");
    QTest::newRow("backslash after the folder") << QByteArray("%RelativePath%\\images\\front.png");
    QTest::newRow("slashes") << QByteArray("%RelativePath%images/front.png");
}

void TestCollectorz::picturePathsWithBackslashes()
{
    QFETCH(QByteArray, front);
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(u"images"_s)));
    QVERIFY(testsupport::writeFile(dir.filePath(u"images/front.png"_s),
                                   imgfix::imageBytes(50, 40, "PNG", Qt::blue)));
    const QString path = dir.filePath(u"export.xml"_s);
    QVERIFY(testsupport::writeFile(
        path, exportFile(element(1, "<coverfront>" + front + "</coverfront>"))));
    const QString db = dir.filePath(u"c.db"_s);
    const QList<QJsonObject> events =
        importfix::runImporter(u"TZRVImporter_Collectorz_Chunked"_s, db, path, false, {u"1"_s});
    QCOMPARE(events.last().value(u"releases"_s).toInt(), 1);
    // A picture that cannot be found leaves these columns NULL while the release is still counted,
    // so the release count alone would not show a wrong path. Where a backslash is an ordinary
    // character in file names, the path only works once it has been converted.
    QCOMPARE(importfix::sqlRows(db, u"SELECT LargePicture IS NOT NULL, ThumbPicture IS NOT NULL "
                                    "FROM Releases2"_s),
             QStringList{u"1|1"_s});
}

QTEST_MAIN(TestCollectorz)
#include "tst_collectorz.moc"
