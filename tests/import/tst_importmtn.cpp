// Mixonaut importer: cassette projects built byte by byte here become releases in a fresh
// catalogue.

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "database/dmMain.h"
#include "import/uImportRun.h"
#include "import/uImport_MTN.h"

#include "support/ImageFixtures.h"
#include "support/ImportFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Builds one text field: the name, a type byte 0x01, the length as three bytes with the lowest
// first, then the UTF-8 bytes. "Song" gives 01 04 00 00 and four letters. The length counts bytes,
// not characters, so it is taken after the UTF-8 conversion.
QByteArray textValue(const char *name, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    QByteArray out(name);
    out += '\x01';
    out += char(utf8.size() & 0xFF);
    out += char((utf8.size() >> 8) & 0xFF);
    out += char((utf8.size() >> 16) & 0xFF);
    return out + utf8;
}

// Builds one number field: the name, a type byte 0x02, then the eight bytes of the double, with no
// length before them.
QByteArray numberValue(const char *name, double value)
{
    quint64 bits;
    // Copying the bits into an integer lets the loop below shift out the lowest byte first, so the
    // result is the same on a machine of either byte order.
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray out(name);
    out += '\x02';
    for (int i = 0; i < 8; ++i)
        out += char((bits >> (8 * i)) & 0xFF);
    return out;
}

// One track as the tests describe it. The tests fill it by position, so the order of the fields
// must stay path, title, artist, label, seconds, titleGap.
struct MtnTrack {
    QString path, title, artist, label;
    double seconds = 0;
    int titleGap = 8; // filler bytes between the path and the title
};

// Writes the side's marker and then its tracks one after another. An empty artist, label or title
// is left out with its name, which is how the tests describe a track that lacks the field.
QByteArray side(const char *marker, const QList<MtnTrack> &tracks)
{
    QByteArray out(marker);
    for (const MtnTrack &t : tracks) {
        out += QByteArray(24, '\0');
        if (!t.artist.isEmpty())
            out += textValue("szArtistUTF8", t.artist);
        if (!t.label.isEmpty())
            out += textValue("szLabelUTF8", t.label);
        out += numberValue("fDurationInSecs", t.seconds);
        // The path goes before the title, with the filler in between, so titleGap alone sets how
        // far a reader must look past the path to find the title.
        out += textValue("szPathNameUTF8", t.path);
        out += QByteArray(t.titleGap, '\0');
        if (!t.title.isEmpty())
            out += textValue("szTitleUTF8", t.title);
    }
    return out;
}

// Puts a header before the sides. Without withB the "listB" marker is missing altogether, which
// differs from a side B that is there but has no tracks.
QByteArray project(const QList<MtnTrack> &a, const QList<MtnTrack> &b, bool withB)
{
    // The explicit length of 4 takes in the zero byte that ends the literal; without it the header
    // would be three letters only.
    QByteArray out("plm", 4);
    out += QByteArray(12, '\x07');
    out += side("listA", a);
    if (withB)
        out += side("listB", b);
    return out;
}

} // namespace

class TestImportMTN : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. The catalogue test compares with English words such as "Various
    // Artists".
    void initTestCase() { LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s); }

    void byteSearches();
    void commonFolder_data();
    void commonFolder();
    void valuesPastTheEndAreEmpty();
    void projectsIntoCatalogue();
};

void TestImportMTN::byteSearches()
{
    // "abc" stands at 0, 4 and 8 in these 11 bytes. A search from 1 finds 4, while one from 9 has
    // two bytes left and fails. An empty pattern or a negative start gives -1.
    const QByteArray data("abcXabcXabc");
    QCOMPARE(FindBytes(data, "abc", 1), 4);
    QCOMPARE(FindBytes(data, "", 0), -1);
    QCOMPARE(FindBytes(data, "abc", -1), -1);
    QCOMPARE(FindBytes(data, "abc", 9), -1);
    // The upper bound applies to where a match starts: the one at 8 is outside a bound of 8 but
    // inside a bound of 9, although its bytes run on past it. With a lower bound of 5, neither 4
    // nor 8 qualifies.
    QCOMPARE(FindLastBytesBefore(data, "abc", 0, 8), 4);
    QCOMPARE(FindLastBytesBefore(data, "abc", 0, 9), 8);
    QCOMPARE(FindLastBytesBefore(data, "abc", 5, 8), -1);
    QCOMPARE(TitleFromFileName(u"C:\\Mixes\\Summer Mix - Tape 1.mtn"_s), u"Tape 1"_s);
    QCOMPARE(ParentFolderName(u"D:/Music/Rock/a.mp3"_s), u"Rock"_s);
}

void TestImportMTN::commonFolder_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("folder");
    QTest::newRow("letters without case, first spelling")
        << QStringList{u"D:\\Music\\Rock\\a.mp3"_s, u"d:\\music\\Pop\\b.mp3"_s} << u"D:\\Music\\"_s;
    // The empty path has to be skipped; if it took part, nothing would be shared.
    QTest::newRow("slashes count as delimiters")
        << QStringList{u"/m/Mix/x.mp3"_s, u"/m/Mix/y.mp3"_s, QString()} << u"/m/Mix/"_s;
    // The shared letters are "/m/Ro", which is no folder, so the result goes back to the last
    // slash.
    QTest::newRow("a shared part is cut back to a delimiter")
        << QStringList{u"/m/Rock/a.mp3"_s, u"/m/Roll/b.mp3"_s} << u"/m/"_s;
    QTest::newRow("nothing shared") << QStringList{u"a.mp3"_s, u"b/c.mp3"_s} << QString();
}

void TestImportMTN::commonFolder()
{
    QFETCH(QStringList, paths);
    QFETCH(QString, folder);
    QList<TAlbumTrack> tracks;
    for (const QString &p : paths) {
        TAlbumTrack t;
        t.Filepath = p;
        tracks << t;
    }
    QCOMPARE(CommonTrackFolder(tracks), folder);
}

void TestImportMTN::valuesPastTheEndAreEmpty()
{
    // The name is 11 bytes long, so offset 11 is the type byte, where the readers start. After the
    // chop the length still says 4 with three bytes left, and the result is empty rather than
    // "Son".
    QByteArray data = textValue("szTitleUTF8", u"Song"_s);
    data.chop(1); // the length now runs past the end
    QCOMPARE(ReadMtnString(data, 11), QString());
    // A zero byte inside the text is dropped and the outer spaces are trimmed.
    QCOMPARE(ReadMtnString(textValue("szTitleUTF8", u" A\u0000B "_s), 11), u"AB"_s);
    // Seven of the eight bytes remain, so there is no value at all, which callers can tell from a
    // duration of 0.
    QVERIFY(!ReadMtnDouble(numberValue("fDurationInSecs", 3.0).chopped(1), 15));
    QCOMPARE(*ReadMtnDouble(numberValue("fDurationInSecs", 3.5), 15), 3.5);
}

// The durations 214.5 and 215.5 are picked for the rounding: they come back as 214 and 216. The
// catalogue keeps lengths as fractions of a day, hence the factor 86400 in the track query.
void TestImportMTN::projectsIntoCatalogue()
{
    QTemporaryDir dir;
    const QString music = dir.filePath(u"Mix/"_s);
    QVERIFY(QDir().mkpath(music));
    QVERIFY(testsupport::writeFile(music + u"folder.png"_s,
                                   imgfix::imageBytes(40, 30, "PNG", Qt::red)));

    // Two sides, two artists, a shared folder holding a cover.
    const QByteArray twoSides =
        project({{music + u"Rock/a.mp3"_s, u"First"_s, u"Ann"_s, u"a.mp3"_s, 214.5},
                 {music + u"Rock/b.mp3"_s, u"Second"_s, u"Ann"_s, QString(), 215.5}},
                {{music + u"Pop/c.mp3"_s, u"Third"_s, u"Bob"_s, QString(), 60.2}}, true);
    // One side, no artists; the title lies beyond the look-ahead, so the label gives it.
    const QByteArray oneSide = project({{u"D:\\Tapes\\Summer\\03 Song.mp3"_s, u"Far Title"_s,
                                         QString(), u"03 Song.mp3"_s, 90, 600}},
                                       {}, false);
    // "|" joins the paths of a drop and is also a legal character of a name.
    const QString two = dir.filePath(u"Old|New/Two.mtn"_s);
    QVERIFY(QDir().mkpath(dir.filePath(u"Old|New"_s)));
    QVERIFY(testsupport::writeFile(two, twoSides));
    QVERIFY(testsupport::writeFile(dir.filePath(u"Summer Mix - Tape 1.mtn"_s), oneSide));
    // This file begins with capital letters where project() writes small ones. It stands between
    // the two good files in the input, so the last one also shows that a refused file does not end
    // the run.
    QVERIFY(testsupport::writeFile(dir.filePath(u"bad.mtn"_s), "PLM\0listA"));

    testsupport::resetOptions(QStringLiteral("DefaultValues."));
    const QString db = dir.filePath(u"c.db"_s);
    // Declared before the importer and so destroyed after it, which keeps the address passed to
    // SetDataModule valid for the importer's whole life.
    TDataModuleMain dm;
    dm.CreateNewDB(db, TDataModuleMain::GetNewDatabaseSQL());
    dm.ConnectToDB(db);

    const auto &classes = ImporterClasses();
    const int index = IndexOfImporterClass(classes, u"TZRVImporter_MTN"_s);
    QVERIFY(index >= 0 && classes.at(index).IsAvailable());
    std::unique_ptr<TZRVImporter> importer = classes.at(index).Create();
    importer->SetDataModule(&dm);
    // As a drop hands them over: joined by "|", with an empty entry.
    importer->InputPath = two + u"| |"_s + dir.filePath(u"bad.mtn"_s) + u"|"_s +
                          dir.filePath(u"Summer Mix - Tape 1.mtn"_s) + u"|"_s;
    QList<int> positions;
    // Starts at -1 so that a run without a done event cannot pass for one that imported nothing.
    QPair<int, int> done{-1, -1};
    RunImporterToEnd(*importer, [&](const QJsonObject &e) {
        if (e.value(u"event"_s).toString() == u"progress"_s)
            positions << e.value(u"position"_s).toInt();
        if (e.value(u"event"_s).toString() == u"done"_s)
            done = {e.value(u"releases"_s).toInt(), e.value(u"tracks"_s).toInt()};
    });
    QCOMPARE(done, qMakePair(2, 4));
    // Three files count as steps: the blank entries are not among them, and the path with "|" in
    // its folder name is one file, not two.
    QCOMPARE(positions.last(), 3);

    // Ann and Bob differ, so the first release is by various artists. The second has no artist and
    // gets "Tape 1" from its file name. The cover is found in the folder shared by Rock and Pop,
    // giving 1 in the last column.
    QCOMPARE(importfix::sqlRows(
                 db,
                 u"SELECT Artist, ReleaseName, MediaType, Quantity, DataProvider, Sides, "
                 "IFNULL(FolderPath, ''), LargePicture IS NOT NULL FROM Releases2 ORDER BY ID"_s),
             (QStringList{u"Various Artists|Rock|Cassette|1|Mixonaut MTN|2|"_s + music + u"|1"_s,
                          u"Tape 1|Summer|Cassette|1|Mixonaut MTN|1|D:\\Tapes\\Summer\\|0"_s}));
    // Lengths round half to even; numbers restart on side B.
    QCOMPARE(importfix::sqlRows(
                 db,
                 u"SELECT TrackNo, TrackTitle, Side, "
                 "CAST(ROUND(TrackLength * 86400) AS INTEGER), DiscNo FROM Tracks2 ORDER BY ID"_s),
             (QStringList{u"1|First|A|214|1"_s, u"2|Second|A|216|1"_s, u"1|Third|B|60|1"_s,
                          u"1|03 Song|A|90|1"_s}));
}

// The test runs on QCoreApplication and needs no display. The moc include after it is required
// because a Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestImportMTN)
#include "tst_importmtn.moc"
