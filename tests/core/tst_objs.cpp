/*
 * Checks how an album release is filled from XML, merged, shown as text and given its pictures,
 * with no network involved. Release elements are written inline and loaded through one helper, and
 * many cases are rows of data tables read by a test function. Two process-wide hooks, the country
 * normalizer and the downloader factory, are shared state: the first is installed before a test
 * and both are removed after it. The download tests plug in a fake downloader that answers from a
 * map and records what was asked, so they can check which addresses were fetched as well as the
 * resulting pictures.
 */
#include "core/uDownloader.h"
#include "core/uObjs.h"
#include "support/ImageFixtures.h"

#include <QDomDocument>
#include <QLocale>
#include <QMap>
#include <QTest>

using namespace Qt::StringLiterals;

using imgfix::imageBytes;

namespace {

// Serves fixed bodies by address; an address it does not know fails like a 404.
struct FakeWeb {
    // Keyed by the exact address; a test leaves an address out to make its download fail.
    QMap<QString, QByteArray> bodies;
    // Addresses in the order asked, failed ones included, so a test can prove both what was
    // fetched and what was not.
    QStringList requested;
    QStringList agents;
};

// Answers stream downloads from a FakeWeb and stubs the rest. The binary and string list downloads
// report failure, so picture code that switched to one of them would get no data here. The FakeWeb
// is borrowed and must outlive the downloader.
class FakeDownloader : public TDownloader
{
public:
    explicit FakeDownloader(FakeWeb *web) : m_web(web) {}
    bool Busy() const override { return false; }
    void Clear() override {}
    void AbortDownload() override {}
    bool DownloadBinary(bool) override { return false; }
    bool DownloadAsTStrings(QStringList &, int) override { return false; }
    bool DownloadAsStream(QIODevice &stream) override
    {
        // Recorded before the lookup, so a failed request counts too, and the two lists stay the
        // same length.
        m_web->requested.append(URL());
        m_web->agents.append(Agent());
        const auto it = m_web->bodies.constFind(URL());
        if (it == m_web->bodies.constEnd()) {
            // The handler is optional; the false returned below reports the failure even when none
            // is set.
            if (OnDownloaderErrorEvent)
                OnDownloaderErrorEvent(this, TDownloaderErrorType::detHTTPError, 404, {});
            return false;
        }
        stream.write(*it);
        return true;
    }

private:
    FakeWeb *m_web;
};

// Loads the first Release element of a SearchResults document.
void loadXml(TAlbumRelease &release, const QString &releaseElement)
{
    // A failed check in this helper returns only from the helper. The calling test goes on with a
    // release that was not loaded, so its own checks then fail as well.
    QDomDocument doc;
    QString error;
    QVERIFY2(doc.setContent(u"<SearchResults>"_s + releaseElement + u"</SearchResults>"_s, &error),
             qPrintable(error));
    // The wrapper is the document element and the release its first child element, so a second
    // element in the text would be ignored.
    release.LoadFromXML(doc.documentElement().firstChildElement());
}

} // namespace

// Qt Test runs the private slots as tests, apart from init, cleanup and those ending in _data,
// which supply the rows for the slot of the same name. A new test must be declared here to run.
class TestObjs : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void itemsIgnoreKeyCase();
    void keysKeepInsertionOrder();
    void releaseAttributes_data();
    void releaseAttributes();
    void countryForms_data();
    void countryForms();
    void numbersReadInCLocale();
    void missingAttributesKeepCurrentValues();
    void trackFields_data();
    void trackFields();
    void containersReplaceAndPicturesAccumulate();
    void imageTypes_data();
    void imageTypes();
    void merge_data();
    void merge();
    void displayValue();
    void downloadMakesThumbnails();
    void downloadSkipsFailuresAndGoesOn();
    void downloadFetchesOnlyLargeAndOtherTypes();
    void picturesSaveInTheirOwnFormat();
    void checkedBytesDecodeOnFirstUse();
};

// Runs before each test function and each data row, so a test can rely on the normalizer being
// there without installing it.
void TestObjs::init()
{
    SetCountryCodeNormalizer([](const QString &text) -> QVariant {
        // A small country list shaped like the catalogue's.
        const QString lower = text.toLower();
        // Empty and unknown text both give an invalid variant, which lets the country tests see
        // whether the loader goes on to COUNTRY_TEXT.
        if (text.isEmpty())
            return {};
        if (lower == u"u.k." || lower == u"uk" || lower == u"great britain")
            return u"GB"_s;
        if (lower == u"germany" || lower == u"de")
            return u"DE"_s;
        return {};
    });
}

// Runs after each test and row, also when a check failed and left the test early. The factories
// capture a FakeWeb local to their test by reference, so they must be gone before another test
// starts; the default locale goes back to C for the same reason.
void TestObjs::cleanup()
{
    SetCountryCodeNormalizer({});
    SetDownloaderFactory({});
    QLocale::setDefault(QLocale::c());
}

// Two ways into one dictionary: setItems2 and Items2 lower-case the key, while Add, TryGetValue
// and ContainsKey take it literally. "ReleaseName" set through setItems2 is therefore stored as
// "releasename", and only that spelling is found by ContainsKey.
void TestObjs::itemsIgnoreKeyCase()
{
    TAlbumRelease release;
    release.setItems2(u"ReleaseName"_s, u"Blue"_s);
    QCOMPARE(release.Items2(u"RELEASENAME"_s), QVariant(u"Blue"_s));
    QCOMPARE(release.Items2(u"releasename"_s), QVariant(u"Blue"_s));
    QVERIFY(release.ContainsKey(u"releasename"_s));
    QVERIFY(!release.ContainsKey(u"ReleaseName"_s));

    // The dictionary operations keep keys as given.
    QVERIFY(release.Add(u"Artist"_s, u"Abba"_s));
    QVariant value;
    QVERIFY(!release.TryGetValue(u"artist"_s, value));
    QVERIFY(release.TryGetValue(u"Artist"_s, value));
    // Add stored "Artist", but Items2 looks for "artist", so the entry is there and still reads as
    // null.
    QVERIFY(IsNullValue(release.Items2(u"Artist"_s)));
    QVERIFY(IsNullValue(release.Items2(u"missing"_s)));
    // A key already present makes Add return false instead of replacing the value.
    QVERIFY(!release.Add(u"Artist"_s, u"Other"_s));
}

void TestObjs::keysKeepInsertionOrder()
{
    TAlbumRelease release;
    // Neither sorted nor in reverse order, so a sorted or hashed store would fail. The keys are
    // lower case already because setItems2 would change them otherwise, and Keys could not be
    // compared with this list.
    const QStringList keys = {u"zeta"_s,  u"alpha"_s, u"status"_s, u"no"_s,         u"artist"_s,
                              u"genre"_s, u"b"_s,     u"a"_s,      u"releasename"_s};
    for (const auto &key : keys)
        release.setItems2(key, 1);
    release.setItems2(u"alpha"_s, 2); // replacing keeps the place
    QCOMPARE(release.Keys(), keys);
    release.Remove(u"status"_s);
    QStringList expected = keys;
    expected.removeOne(u"status"_s);
    QCOMPARE(release.Keys(), expected);
}

// Each row gives attributes, the key to read and the value with its exact type. An invalid variant
// stands for "must read as null".
void TestObjs::releaseAttributes_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("year") << u"RELEASE_YEAR=\"1999\""_s << u"releaseyear"_s << QVariant(1999);
    // A year that is not a plain number is kept as text, so the reader of releaseyear has to
    // expect either type.
    QTest::newRow("year with question mark")
        << u"RELEASE_YEAR=\"1999?\""_s << u"releaseyear"_s << QVariant(u"1999?"_s);
    QTest::newRow("empty year") << u"RELEASE_YEAR=\"\""_s << u"releaseyear"_s << QVariant();
    // Larger than 2147483647, the greatest 32-bit int, so the id has to be read and stored as 64
    // bits.
    QTest::newRow("discogs id") << u"DISCOGS_ID=\"4242424242\""_s << u"discogsid"_s
                                << QVariant(qlonglong(4242424242));
    QTest::newRow("no discogs id") << u""_s << u"discogsid"_s << QVariant();
    QTest::newRow("title, any attribute case")
        << u"release_Title=\"Blue\""_s << u"releasename"_s << QVariant(u"Blue"_s);
    QTest::newRow("ean") << u"EAN=\"0123\""_s << u"barcode"_s << QVariant(u"0123"_s);
    QTest::newRow("notes") << u"NOTES=\"n\""_s << u"comments"_s << QVariant(u"n"_s);
    QTest::newRow("date unchanged")
        << u"RELEASE_DATE=\"1999-03-01\""_s << u"releasedate"_s << QVariant(u"1999-03-01"_s);
    // A given disc count stays text, while the default used when it is absent or empty is the
    // integer 1.
    QTest::newRow("discs as text")
        << u"NUMBEROFDISCS=\"2\""_s << u"disccount"_s << QVariant(u"2"_s);
    QTest::newRow("no discs") << u""_s << u"disccount"_s << QVariant(1);
    QTest::newRow("empty discs") << u"NUMBEROFDISCS=\"\""_s << u"disccount"_s << QVariant(1);
    QTest::newRow("price") << u"PRICE=\"12.50\""_s << u"price"_s << QVariant(12.5);
    // The comma is no decimal point in the C locale, so the whole text is kept instead of 12 or
    // 12.5.
    QTest::newRow("price not a number")
        << u"PRICE=\"12,50 EUR\""_s << u"price"_s << QVariant(u"12,50 EUR"_s);
    QTest::newRow("buy-now link from asin")
        << u"ASIN=\"B000X\""_s << u"buynowlink"_s
        << QVariant(u"http://www.amazon.com/exec/obidos/ASIN/B000X/"_s);
}

void TestObjs::releaseAttributes()
{
    QFETCH(QString, attributes);
    QFETCH(QString, key);
    QFETCH(QVariant, expected);
    TAlbumRelease release;
    loadXml(release, u"<Release "_s + attributes + u"/>"_s);
    const QVariant value = release.Items2(key);
    if (!expected.isValid()) {
        QVERIFY2(IsNullValue(value), qPrintable(value.toString()));
        return;
    }
    if (key == u"buynowlink") {
        // The store host and affiliate name belong to the options; the path is fixed.
        QVERIFY2(value.toString().contains(u"/exec/obidos/ASIN/B000X/"_s),
                 qPrintable(value.toString()));
        return;
    }
    // QVariant compares numbers of different types by value, so an int would pass for a qlonglong;
    // the type is checked on its own.
    QCOMPARE(value.metaType(), expected.metaType());
    QCOMPARE(value, expected);
}

void TestObjs::countryForms_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("u.k.") << u"COUNTRY=\"u.k.\""_s << QVariant(u"GB"_s);
    QTest::newRow("empty country, text Germany")
        << u"COUNTRY=\"\" COUNTRY_TEXT=\"Germany\""_s << QVariant(u"DE"_s);
    // The normalizer does not know "Atlantis", and an unknown country is treated like an empty
    // one: the text decides.
    QTest::newRow("unknown country, text Germany")
        << u"COUNTRY=\"Atlantis\" COUNTRY_TEXT=\"Germany\""_s << QVariant(u"DE"_s);
    QTest::newRow("country wins over text")
        << u"COUNTRY=\"uk\" COUNTRY_TEXT=\"Germany\""_s << QVariant(u"GB"_s);
    QTest::newRow("neither") << u""_s << QVariant();
}

void TestObjs::countryForms()
{
    QFETCH(QString, attributes);
    QFETCH(QVariant, expected);
    TAlbumRelease release;
    // In the "neither" row this old value must turn into null, though a missing attribute such as
    // ARTIST leaves its value alone.
    release.setItems2(u"CountryCode"_s, u"US"_s); // the document always decides the country
    loadXml(release, u"<Release "_s + attributes + u"/>"_s);
    const QVariant value = release.Items2(u"countrycode"_s);
    if (expected.isValid())
        QCOMPARE(value, expected);
    else
        QVERIFY(IsNullValue(value));
}

void TestObjs::numbersReadInCLocale()
{
    // German writes 12,50 and uses the point to group thousands, so reading the price through the
    // default locale would not give 12.5.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TAlbumRelease release;
    loadXml(release, uR"(<Release PRICE="12.50" RELEASE_YEAR="2001"/>)"_s);
    QCOMPARE(release.Items2(u"price"_s), QVariant(12.5));
    QCOMPARE(release.Items2(u"releaseyear"_s), QVariant(2001));
}

// Loads twice into one release, as when further information is added to a first result. A missing
// attribute mostly keeps the value, while one present but empty clears it.
void TestObjs::missingAttributesKeepCurrentValues()
{
    TAlbumRelease release;
    loadXml(release, uR"(<Release RELEASE_ID="r1" ARTIST_ID="a1" ARTIST="Abba" DISCOGS_ID="7"
        NUMBEROFDISCS="3" GENRE="Pop"><Tracks><Track TRACK_TITLE="One"/></Tracks></Release>)"_s);
    QCOMPARE(release.ReleaseInternalID, u"r1"_s);
    QCOMPARE(release.Items2(u"discogsid"_s), QVariant(qlonglong(7)));

    // The extra information lacks most attributes and the tracks.
    loadXml(release, uR"(<Release ARTIST_ID="" GENRE=""/>)"_s);
    QCOMPARE(release.ReleaseInternalID, u"r1"_s);
    // ARTIST_ID was present but empty, so "a1" is cleared, while the absent RELEASE_ID above keeps
    // "r1".
    QCOMPARE(release.ArtistInternalID, QString());
    QCOMPARE(release.Items2(u"artist"_s), QVariant(u"Abba"_s));
    QVERIFY(IsNullValue(release.Items2(u"genre"_s)));
    // An exception to keeping: a document without DISCOGS_ID resets the id to null.
    QVERIFY(IsNullValue(release.Items2(u"discogsid"_s)));
    // The default of 1 applies only when there is no count yet; here the earlier "3" stays, still
    // as text.
    QCOMPARE(release.Items2(u"disccount"_s), QVariant(u"3"_s));
    QCOMPARE(release.Tracks.size(), 1);
}

// Rows cover which duration attribute wins and what unreadable numbers become: 0 for the duration
// and the track number, 1 for the disc.
void TestObjs::trackFields_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("durationSec");
    QTest::addColumn<int>("discNo");
    QTest::addColumn<int>("trackNo");
    QTest::newRow("seconds only") << u"TRACK_DURATION_SEC=\"225\""_s << 225 << 1 << 0;
    QTest::newRow("seconds and time")
        << u"TRACK_DURATION_SEC=\"225\" TRACK_DURATION=\"0:03:45\""_s << 225 << 1 << 0;
    // The time wins when both can be read: 3 * 60 + 45 = 225 replaces the 10.
    QTest::newRow("time replaces seconds")
        << u"TRACK_DURATION_SEC=\"10\" TRACK_DURATION=\"00:03:45\""_s << 225 << 1 << 0;
    // A time that cannot be read leaves the seconds as they were.
    QTest::newRow("no time") << u"TRACK_DURATION_SEC=\"225\" TRACK_DURATION=\"soon\""_s << 225 << 1
                             << 0;
    // Easily taken for 3 minutes 45 seconds, but the result is 3 * 3600 + 45 * 60 = 13500 seconds.
    QTest::newRow("two fields are hours and minutes")
        << u"TRACK_DURATION=\"3:45\""_s << 3 * 3600 + 45 * 60 << 1 << 0;
    QTest::newRow("fraction of a second dropped")
        << u"TRACK_DURATION=\"0:03:45.8\""_s << 225 << 1 << 0;
    // 75 minutes are not carried over into an hour; the time is rejected and the duration stays 0.
    QTest::newRow("minutes out of range") << u"TRACK_DURATION=\"0:75:00\""_s << 0 << 1 << 0;
    QTest::newRow("seconds not a number") << u"TRACK_DURATION_SEC=\"3m\""_s << 0 << 1 << 0;
    QTest::newRow("disc and number") << u"DISC_NO=\"2\" TRACK_NO=\"07\""_s << 0 << 2 << 7;
    QTest::newRow("disc not a number") << u"DISC_NO=\"B\" TRACK_NO=\"A1\""_s << 0 << 1 << 0;
    QTest::newRow("empty disc") << u"DISC_NO=\"\""_s << 0 << 1 << 0;
}

void TestObjs::trackFields()
{
    QFETCH(QString, attributes);
    QFETCH(int, durationSec);
    QFETCH(int, discNo);
    QFETCH(int, trackNo);
    TAlbumRelease release;
    loadXml(release, u"<Release><Tracks><Track "_s + attributes + u"/></Tracks></Release>"_s);
    QCOMPARE(release.Tracks.size(), 1);
    const TAlbumTrack &track = release.Tracks.first();
    QCOMPARE(track.DurationSec, durationSec);
    QCOMPARE(track.DiscNo, discNo);
    QCOMPARE(track.TrackNo, trackNo);
    // Zero also in the row with 45.8 seconds: the fraction is dropped, not moved into this field.
    QCOMPARE(track.DurationFrac, 0.0);
    QCOMPARE(track.Rating, 0);
}

// Loads two documents into one release. A container that is present replaces its list, even when
// empty, and an absent one leaves the list alone; pictures are the exception and are appended.
void TestObjs::containersReplaceAndPicturesAccumulate()
{
    TAlbumRelease release;
    loadXml(release, uR"(<Release ARTIST="Abba">
        <genres><Genre>Pop</Genre><x></x><Other>Disco</Other></genres>
        <Credits><Credit musician="Benny" credit="Piano"/><Credit credit="Nobody"/>
                 <c MUSICIAN="Agnetha"/></Credits>
        <Tracks><Track TRACK_TITLE="One" TRACK_ID="t1"/><Note/><track TRACK_ARTIST="Guest"/></Tracks>
        <Images><Image type="large">http://x/a.jpg</Image></Images></Release>)"_s);
    // Child elements count whatever their name, and the empty one is skipped. The container itself
    // is found in lower case too.
    QCOMPARE(release.Genres, QStringList({u"Pop"_s, u"Disco"_s}));
    // A credit needs a musician, so "Nobody" is dropped; a missing credit text just gives an empty
    // string.
    QCOMPARE(release.Credits, QList<TAlbumCredit>({TAlbumCredit(u"Benny"_s, u"Piano"_s),
                                                   TAlbumCredit(u"Agnetha"_s, QString())}));
    // Unlike genres and credits, tracks are picked by element name in any letter case, so Note is
    // not counted.
    QCOMPARE(release.Tracks.size(), 2);
    // A track without its own artist takes the artist of the release.
    QCOMPARE(release.Tracks[0].TrackArtist, u"Abba"_s);
    QCOMPARE(release.Tracks[0].TrackInternalID, u"t1"_s);
    QCOMPARE(release.Tracks[1].TrackArtist, u"Guest"_s);
    QCOMPARE(release.Pictures.size(), size_t(1));

    loadXml(release, uR"(<Release><Genres/><Tracks><Track TRACK_TITLE="Only"/></Tracks>
        <Images><Image>http://x/b.jpg</Image></Images></Release>)"_s);
    QVERIFY(release.Genres.isEmpty());
    QCOMPARE(release.Tracks.size(), 1);
    QCOMPARE(release.Tracks[0].TrackName, u"Only"_s);
    QCOMPARE(release.Credits.size(), 2); // no Credits container: kept
    QCOMPARE(release.Pictures.size(), size_t(2));
    QCOMPARE(release.Pictures[1]->URL, u"http://x/b.jpg"_s);
    QCOMPARE(release.Pictures[1]->PictureType, cptOther);
}

void TestObjs::imageTypes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("expected");
    QTest::newRow("thumb") << u"thumb"_s << int(cptFrontThumb);
    QTest::newRow("large") << u"Large"_s << int(cptFrontLarge);
    QTest::newRow("back-thumb") << u"back-thumb"_s << int(cptBackThumb);
    QTest::newRow("back-large in capitals") << u"BACK-LARGE"_s << int(cptBackLarge);
    QTest::newRow("media-thumb") << u"media-thumb"_s << int(cptMediaThumb);
    QTest::newRow("media-large") << u"Media-Large"_s << int(cptMediaLarge);
    QTest::newRow("unlisted") << u"poster"_s << int(cptOther);
    QTest::newRow("empty") << u""_s << int(cptOther);
}

void TestObjs::imageTypes()
{
    QFETCH(QString, type);
    QFETCH(int, expected);
    TAlbumRelease release;
    loadXml(release, u"<Release><Images><Image TYPE=\""_s + type +
                         u"\">http://x/p.jpg</Image></Images></Release>"_s);
    QCOMPARE(release.Pictures.size(), size_t(1));
    QCOMPARE(int(release.Pictures[0]->PictureType), expected);
    // Loading the document only notes type and address; the picture data comes with
    // DownloadAllPics.
    QVERIFY(!release.Pictures[0]->hasGraphic());
}

void TestObjs::merge_data()
{
    QTest::addColumn<QVariant>("own");
    QTest::addColumn<QVariant>("incoming");
    QTest::addColumn<bool>("newIsBetter");
    QTest::addColumn<QVariant>("expected");
    // The flag is set against the own value here, and in the last row against the incoming one, to
    // show that a null loses either way.
    QTest::newRow("null never replaces")
        << QVariant(u"Pop"_s) << QVariant() << true << QVariant(u"Pop"_s);
    QTest::newRow("different, new better")
        << QVariant(u"Pop"_s) << QVariant(u"Rock"_s) << true << QVariant(u"Rock"_s);
    QTest::newRow("different, own better")
        << QVariant(u"Pop"_s) << QVariant(u"Rock"_s) << false << QVariant(u"Pop"_s);
    QTest::newRow("fills a null") << QVariant() << QVariant(u"Rock"_s) << false
                                  << QVariant(u"Rock"_s);
}

// Only the dictionary values merge. The other release has two tracks, a genre and an id, and none
// of them may reach this one.
void TestObjs::merge()
{
    QFETCH(QVariant, own);
    QFETCH(QVariant, incoming);
    QFETCH(bool, newIsBetter);
    QFETCH(QVariant, expected);
    TAlbumRelease mine;
    mine.setItems2(u"Genre"_s, own);
    mine.Tracks.append(TAlbumTrack());
    TAlbumRelease other;
    other.setItems2(u"Genre"_s, incoming);
    other.ReleaseInternalID = u"x"_s;
    other.Tracks = {TAlbumTrack(), TAlbumTrack()};
    other.Genres = {u"g"_s};
    mine.Merge(other, newIsBetter);
    QCOMPARE(mine.Items2(u"genre"_s).toString(), expected.toString());
    QCOMPARE(mine.Tracks.size(), 1);
    QVERIFY(mine.Genres.isEmpty());
    QVERIFY(mine.ReleaseInternalID.isEmpty());
    // Merging reads the other release and must leave it unchanged.
    QCOMPARE(other.Items2(u"genre"_s), incoming);
}

void TestObjs::displayValue()
{
    TAlbumRelease release;
    release.Add(u"Artist"_s, u"A"_s);
    release.Add(u"ReleaseName"_s, u"B"_s);
    // The text is built from the exact keys "Artist", "ReleaseName" and "ReleaseYear", so Add has
    // to be used here; the year and its brackets appear only once a year is there.
    QCOMPARE(release.GetDisplayValue(), u"A - B"_s);
    release.Add(u"ReleaseYear"_s, 1999);
    QCOMPARE(release.GetDisplayValue(), u"A - B (1999)"_s);
    // Values stored through Items2 (lower-cased keys) are not what it reads.
    TAlbumRelease lower;
    lower.setItems2(u"Artist"_s, u"A"_s);
    QCOMPARE(lower.GetDisplayValue(), u" - "_s);
    QCOMPARE(EmptyRelease().Count(), 0);
}

// Follows one download run over four pictures: large ones are fetched and get a thumbnail, the
// thumbnail address is not fetched, and the other type is fetched without being scaled.
void TestObjs::downloadMakesThumbnails()
{
    FakeWeb web;
    web.bodies[u"http://h/front.jpg"_s] = imageBytes(600, 400, "JPEG");
    web.bodies[u"http://h/back.png"_s] = imageBytes(300, 500, "PNG", Qt::blue);
    web.bodies[u"http://h/other.png"_s] = imageBytes(40, 30, "PNG");
    SetDownloaderFactory(
        [&web](TCookieManagerComponent *) { return std::make_unique<FakeDownloader>(&web); });

    TAlbumRelease release;
    release.addPicture(std::make_unique<TCoverPicture>(cptFrontThumb, u"http://h/thumb.jpg"_s));
    release.addPicture(std::make_unique<TCoverPicture>(cptFrontLarge, u"http://h/front.jpg"_s));
    release.addPicture(std::make_unique<TCoverPicture>(cptBackLarge, u"http://h/back.png"_s));
    release.addPicture(std::make_unique<TCoverPicture>(cptOther, u"http://h/other.png"_s));
    release.DownloadAllPics(TCoverPictureTypes::all());

    // In list order, and without thumb.jpg: a front thumbnail is made from the large picture.
    QCOMPARE(web.requested, QStringList({u"http://h/front.jpg"_s, u"http://h/back.png"_s,
                                         u"http://h/other.png"_s}));
    // The agent may be any entry of BrowserAgents, so the test checks membership and not one fixed
    // text.
    for (const auto &agent : web.agents)
        QVERIFY(std::find_if(BrowserAgents.begin(), BrowserAgents.end(), [&](const char *a) {
                    return agent == QLatin1StringView(a);
                }) != BrowserAgents.end());

    const TCoverPicture *front = release.GetPicByType(cptFrontLarge);
    QCOMPARE(front->image().size(), QSize(600, 400));
    // The bytes are kept as downloaded; encoding the JPEG again would change them.
    QCOMPARE(front->bytes(), web.bodies[u"http://h/front.jpg"_s]);
    // The existing front thumbnail is replaced, scaled to exactly 250 x 250.
    QCOMPARE(release.Pictures[0]->image().size(), QSize(250, 250));
    QCOMPARE(release.Pictures[0]->format(), QByteArray("jpeg"));
    // The back thumbnail is appended; the walk does not visit it.
    QCOMPARE(release.Pictures.size(), size_t(5));
    // Four pictures were added, so the new back thumbnail lands at index 4, and the front one kept
    // index 0.
    QCOMPARE(release.Pictures[4]->PictureType, cptBackThumb);
    QCOMPARE(release.Pictures[4]->image().size(), QSize(250, 250));
    // It was made here from the large picture, so it has no address.
    QVERIFY(release.Pictures[4]->URL.isEmpty());
    QCOMPARE(release.GetPicByType(cptOther)->image().size(), QSize(40, 30));
    // There was no large media picture, and no thumbnail appears without its source.
    QVERIFY(!release.GetPicByType(cptMediaThumb));
}

// Two kinds of failure come before a good picture: an address that gives 404, and one that
// downloads but is no image. Neither may stop the walk.
void TestObjs::downloadSkipsFailuresAndGoesOn()
{
    FakeWeb web;
    web.bodies[u"http://h/broken.jpg"_s] = QByteArray("<html>not a picture</html>");
    web.bodies[u"http://h/back.png"_s] = imageBytes(10, 10, "PNG");
    SetDownloaderFactory(
        [&web](TCookieManagerComponent *) { return std::make_unique<FakeDownloader>(&web); });
    TAlbumRelease release;
    release.addPicture(std::make_unique<TCoverPicture>(cptOther, u"http://h/missing.jpg"_s));
    release.addPicture(std::make_unique<TCoverPicture>(cptFrontLarge, u"http://h/broken.jpg"_s));
    release.addPicture(std::make_unique<TCoverPicture>(cptBackLarge, u"http://h/back.png"_s));
    release.DownloadAllPics(TCoverPictureTypes::all());

    QCOMPARE(web.requested.size(), 3);
    QVERIFY(!release.Pictures[0]->hasGraphic());
    QVERIFY(!release.Pictures[1]->hasGraphic());
    // A large picture that did not decode must not leave a thumbnail behind.
    QVERIFY(!release.GetPicByType(cptFrontThumb));
    QVERIFY(release.Pictures[2]->hasGraphic());
    QVERIFY(release.GetPicByType(cptBackThumb));
}

void TestObjs::downloadFetchesOnlyLargeAndOtherTypes()
{
    // No bodies are needed: failed requests are recorded too, and only the requests matter here.
    FakeWeb web;
    SetDownloaderFactory(
        [&web](TCookieManagerComponent *) { return std::make_unique<FakeDownloader>(&web); });
    TAlbumRelease release;
    release.addPicture(std::make_unique<TCoverPicture>(cptFrontThumb, u"http://h/t.jpg"_s));
    release.addPicture(std::make_unique<TCoverPicture>(cptMediaLarge, u"http://h/m.jpg"_s));
    release.addPicture(std::make_unique<TCoverPicture>(cptFrontLarge, u"http://h/f.jpg"_s));
    release.DownloadAllPics({cptFrontThumb});
    QVERIFY(web.requested.isEmpty());
    // The media picture is in the list and asked for, yet not fetched; cptBackLarge is asked for,
    // but the release has none.
    release.DownloadAllPics({cptFrontThumb, cptMediaLarge, cptBackLarge});
    QVERIFY(web.requested.isEmpty());
    release.DownloadAllPics({cptFrontLarge});
    QCOMPARE(web.requested, QStringList({u"http://h/f.jpg"_s}));

    // Without an installed downloader nothing happens and nothing fails.
    SetDownloaderFactory({});
    release.DownloadAllPics(TCoverPictureTypes::all());
    // Still the single request from before, so the call without a factory asked for nothing.
    QCOMPARE(web.requested.size(), 1);
}

void TestObjs::picturesSaveInTheirOwnFormat()
{
    TCoverPicture picture;
    // Bytes Qt cannot decode are kept as they are, so they are stored and copied unchanged.
    QVERIFY(!picture.loadFromBytes("junk"));
    QVERIFY(!picture.hasGraphic());
    QVERIFY(picture.hasBytes());
    QCOMPARE(picture.bytes(), QByteArray("junk"));

    const QByteArray jpeg = imageBytes(8, 6, "JPEG");
    // Loading again replaces the junk bytes, so one picture object can be reused.
    QVERIFY(picture.loadFromBytes(jpeg));
    QCOMPARE(picture.bytes(), jpeg);
    QCOMPARE(picture.format(), QByteArray("jpeg"));

    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(Qt::green);
    // An image has no file bytes of its own, so it is encoded as PNG. Reading those bytes back
    // must give 3 x 2, not the 8 x 6 JPEG held before.
    picture.assign(image);
    TCoverPicture reread;
    QVERIFY(reread.loadFromBytes(picture.bytes()));
    QCOMPARE(reread.format(), QByteArray("png"));
    QCOMPARE(reread.image().size(), QSize(3, 2));
}

// Compares a picture decoded at once with one that is only told its format and size and decodes
// later. Both must look the same from outside.
void TestObjs::checkedBytesDecodeOnFirstUse()
{
    const QByteArray jpeg = imageBytes(8, 6, "JPEG");
    TCoverPicture decoded;
    QVERIFY(decoded.loadFromBytes(jpeg));
    TCoverPicture picture(cptFrontLarge);
    // Format and size are taken from the caller, so they have to match the bytes: they are what
    // the picture reports before decoding.
    picture.assignDecodableBytes(jpeg, "jpeg", QSize(8, 6));
    // Before it is decoded it tells what a decoded picture tells.
    QVERIFY(picture.hasGraphic());
    QVERIFY(picture.hasBytes());
    QCOMPARE(picture.width(), 8);
    QCOMPARE(picture.height(), 6);
    QCOMPARE(picture.format(), QByteArray("jpeg"));
    QCOMPARE(picture.bytes(), jpeg);
    TCoverPicture copy;
    // Copied before image() is called on the source, so the copy has to work from a picture not
    // asked for its pixels yet.
    copy.assignGraphic(picture);
    QCOMPARE(copy.image(), decoded.image());
    QCOMPARE(picture.image(), decoded.image());
    // Decoding must not replace the original bytes with encoded ones.
    QCOMPARE(picture.bytes(), jpeg);
    picture.clear();
    QVERIFY(!picture.hasGraphic());
    QVERIFY(!picture.hasBytes());
}

// A QCoreApplication is enough, since QImage works without a window system; a test using QPixmap
// would need the GUI main.
QTEST_GUILESS_MAIN(TestObjs)
#include "tst_objs.moc"
