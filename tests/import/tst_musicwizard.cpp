// Music Wizard 8: Absolute Database files built page by page here become releases.

#include "core/uKWStrings.h"
#include "import/databases/uImport_MusicWizard.h"

#include "support/ImportFixtures.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks the Music Wizard import at three depths: the text conversions alone, the page scan of
// TABSReader, and a whole importer run. The files are generated into a temporary directory, so the
// expected values follow from the literals given to absFile. The full run is judged twice, by the
// events it emits and by the rows it leaves in the catalogue. The English texts are loaded first,
// in the slot that Qt Test runs before the others.
class TestMusicWizard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s); }
    void conversions();
    void pageScan();
    void fileIntoCatalogue();
};

void TestMusicWizard::conversions()
{
    // Lengths are fractions of a day: 3:05 is 3 * 60 + 5 = 185 seconds, divided by the 86400
    // seconds of a day.
    QCOMPARE(ParseDurationToDays(u"3:05"_s), 185 / 86400.0);
    QCOMPARE(ParseDurationToDays(u"1:00:01"_s), 3601 / 86400.0);
    // A number without a colon is not taken as seconds or minutes; it gives 0.
    QCOMPARE(ParseDurationToDays(u"5"_s), 0.0);
    // 31 February does not exist, so the result is a null date and does not roll over into March.
    QCOMPARE(ParseDMYDate(u"31.02.2005"_s), QDate());
    QCOMPARE(ParseDMYDate(u"01.02.2005"_s), QDate(2005, 2, 1));
    QCOMPARE(ParseDMYDate(u"01.02.1899"_s), QDate());
    QCOMPARE(ParsePrice(u"12,50"_s), 12.5);
    QCOMPARE(ParsePrice(u"abc"_s), 0.0);
}

void TestMusicWizard::pageScan()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"m.abs"_s);
    // The first album carries text without a date, the second a real date and an artist padded
    // with blanks. Of the tracks, one has its length as 3:00 and the other as 300.
    QByteArray file = importfix::absFile({{"Album", "Artist", "", "", "no date", "", "", "1999"},
                                          {"Kept", " Ann ", "", "", "1.1.2000"}},
                                         {{"Track", "Ann", "3:00"}, {"No colon", "Ann", "300"}});
    QVERIFY(testsupport::writeFile(path, file));
    TABSReader reader(path);
    reader.Parse();
    QCOMPARE(reader.Albums().size(), 1); // no "." in the first album's date area
    QCOMPARE(reader.Albums().at(0).Artist, u"Ann"_s);
    // The rejected album still counts in the position: the kept one is reported a full 4096 bytes
    // beyond 380.
    QCOMPARE(reader.Albums().at(0).PageOffset, 380 + 4096);
    // The track whose length is 300, without a colon, is dropped.
    QCOMPARE(reader.Tracks().size(), 1);

    // The last incomplete page is never read.
    QVERIFY(testsupport::writeFile(path, importfix::absFile({}, {}) + QByteArray(4095, 'x')));
    TABSReader empty(path);
    empty.Parse();
    QVERIFY(empty.Albums().isEmpty());

    // One changed byte near the start of a file that was readable a moment ago is enough to make
    // Parse throw.
    file[3] = 'O';
    QVERIFY(testsupport::writeFile(path, file));
    TABSReader wrong(path);
    QVERIFY_THROWS_EXCEPTION(std::exception, wrong.Parse());
}

void TestMusicWizard::fileIntoCatalogue()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"mwizard.abs"_s);
    // Two albums of one artist and year share the tracks in file order; an album without an
    // artist takes the tracks without one.
    QList<importfix::AbsTrack> tracks;
    for (int i = 1; i <= 4; ++i)
        tracks << importfix::AbsTrack{"T" + QByteArray::number(i), "Ann", "3:05", "1999", "Pop"};
    tracks << importfix::AbsTrack{"Nobody's", "", "1:00:00", "2001", "Jazz"};
    // First ends in 1 and receives one track, T1; Second ends in 0 and receives the three that
    // remain. The impossible date of First must come out as an empty purchase date without costing
    // the release.
    QVERIFY(testsupport::writeFile(
        path,
        importfix::absFile({{"First", "Ann", "", "Rock", "31.02.2005", "Shop", "12,50", "1999",
                             "123", "Box", "", 1},
                            {"Second", "Ann", "", "", "01.03.2005", "", "", "1999", "", "", "", 0},
                            {"Mixed", "", "", "", "1.1.2001", "", "", "2001"}},
                           tracks)));
    const QString db = dir.filePath(u"c.db"_s);
    const QString cls = u"TZRVImporter_MusicWizard8"_s;
    QList<QJsonObject> events = importfix::runImporter(cls, db, path, true);
    QStringList found;
    for (const QJsonObject &e : events)
        if (e.value(u"event"_s).toString() == u"found"_s)
            found << e.value(u"artist"_s).toString() + u'|' + e.value(u"release"_s).toString();
    QCOMPARE(found, (QStringList{u"Ann|First"_s, u"Ann|Second"_s, u"Various Artists|Mixed"_s}));

    events = importfix::runImporter(cls, db, path, false);
    QCOMPARE(events.last().value(u"releases"_s).toInt(), 3);
    QCOMPARE(events.last().value(u"tracks"_s).toInt(), 5);
    // The list run used the same catalogue path, so exactly three rows here also show that listing
    // stored no release.
    QCOMPARE(importfix::sqlRows(db, u"SELECT Artist, ReleaseName, ReleaseYear, "
                                    "IFNULL(DatePurchased, ''), IFNULL(Price, ''), DataProvider "
                                    "FROM Releases2 ORDER BY ID"_s),
             (QStringList{u"Ann|First|1999||12.5|Music Wizard 8"_s,
                          u"Ann|Second|1999|2005-03-01||Music Wizard 8"_s,
                          u"Various Artists|Mixed|2001|2001-01-01||Music Wizard 8"_s}));
    QCOMPARE(importfix::sqlRows(db, u"SELECT ReleaseId, TrackNo, TrackTitle, "
                                    "CAST(ROUND(TrackLength * 86400) AS INTEGER) "
                                    "FROM Tracks2 ORDER BY ID"_s),
             (QStringList{u"1|1|T1|185"_s, u"2|1|T2|185"_s, u"2|2|T3|185"_s, u"2|3|T4|185"_s,
                          u"3|1|Nobody's|3600"_s}));

    // Two chosen albums: only those, and progress counts to 2.
    const QString db2 = dir.filePath(u"c2.db"_s);
    // The ids are positions counted from 0 in the order of the found events, so 0 and 2 pick First
    // and Mixed.
    events = importfix::runImporter(cls, db2, path, false, {0, 2});
    // Starting at -1 makes the later comparison fail if no progress event arrives.
    int last = -1;
    for (const QJsonObject &e : events)
        if (e.value(u"event"_s).toString() == u"progress"_s) {
            last = e.value(u"position"_s).toInt();
            QCOMPARE(e.value(u"count"_s).toInt(), 2);
        }
    QCOMPARE(last, 2);
    QCOMPARE(importfix::sqlRows(db2, u"SELECT ReleaseName FROM Releases2 ORDER BY ID"_s),
             (QStringList{u"First"_s, u"Mixed"_s}));
}

// The class with Q_OBJECT is declared in a source file, so its moc output has to be included
// below, or the link fails.
QTEST_MAIN(TestMusicWizard)
#include "tst_musicwizard.moc"
