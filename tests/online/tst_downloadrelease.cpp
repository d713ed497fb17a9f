// One release by a service action, against a local server speaking the shapes
// of the two shipped services, with the shipped catalogue and stylesheets.

#include "core/uDefaults.h"
#include "core/uObjs.h"
#include "online/uAnswerConversion.h"
#include "online/uDownloadRelease.h"
#include "online/uHTTPDownloader.h"
#include "online/uInfoGrabber.h"
#include "online/uZRVParams.h"

#include "OnWorker.h"
#include "OnlineFixtures.h"
#include "ShippedCatalogue.h"
#include "support/ImageFixtures.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using onlinetest::onWorker;
using testsupport::HttpAnswer;
using testsupport::httpOk;
using testsupport::LocalHttpServer;

namespace {

QByteArray pngBytes(QColor color, QSize size)
{
    return imgfix::imageBytes(size.width(), size.height(), "PNG", color);
}

// The fixtures hold the word BASE where the server's address belongs, as that address is known
// once the server listens. The text is copied because replace() changes the string it is called
// on.
QByteArray json(const QString &text, const QString &base)
{
    return QString(text).replace(u"BASE"_s, base).toUtf8();
}

} // namespace

// Server and catalogue are built once and shared, so answers and the request log carry over from
// test to test. That is why tests note the request count first and look at what came after it. The
// downloads run through onWorker, which hands their result or exception back to the test.
class TestDownloadRelease : public QObject
{
    Q_OBJECT

private:
    LocalHttpServer *server = nullptr;
    TInfoGrabber catalogue;

private slots:
    void initTestCase()
    {
        testsupport::setOption(QStringLiteral("InetAccess"), 1);
        testsupport::setOption(QStringLiteral("LargeWidth"), 50);
        testsupport::setOption(QStringLiteral("LargeHeight"), 50);
        QVERIFY(onlinetest::installShippedFiles());
        // The order matters: the catalogue text is made with the server's address, so the server
        // has to listen first.
        server = new LocalHttpServer;
        QVERIFY(server->listen());
        const QString text = onlinetest::shippedCatalogueAt(server->baseUrl());
        catalogue.ParseText(text);
        QVERIFY(catalogue.InfoGrabberServices.GetServiceByName(u"Discogs"_s));
    }
    void cleanupTestCase() { delete server; }

    // One call covers the whole chain: the search answer gives the release's number, a second
    // request fetches that release, and its large pictures follow. It takes a second or more
    // because of the pause between the two service requests.
    void discogsSearchThenRelease()
    {
        const QString base = server->baseUrl();
        LocalHttpServer &s = *server;
        const int before = s.requestCount();
        s.setAnswer("/database/search",
                    httpOk("application/json",
                           json(QString::fromUtf8(onlinefixtures::kDiscogsSearch), base)));
        s.setAnswer("/releases/4242",
                    httpOk("application/json",
                           json(QString::fromUtf8(onlinefixtures::kDiscogsRelease), base)));
        s.setAnswer("/large.png", httpOk("image/png", pngBytes(Qt::blue, {120, 100})));
        s.setAnswer("/back.png", httpOk("image/png", pngBytes(Qt::green, {80, 80})));

        const TInfoGrabberServiceAction *search =
            catalogue.GetSearchByType(stBarcode)->GetItemByName(u"Discogs"_s);
        QVERIFY(search && search->NeedToDownloadExtraInfo);
        TZRVParams params;
        params.AddPrivateKeysToParams();
        params.Add(u"BARCODE"_s, u"075678"_s);
        std::unique_ptr<TAlbumRelease> release;
        // The locals are captured by reference. That holds because onWorker returns the call's
        // result, so the call has ended before release is read. The services are passed along
        // because the follow-up's getrelease action is looked up there.
        QVERIFY(onWorker([&] {
            return DownloadReleaseByAction(*search, params, release,
                                           &catalogue.InfoGrabberServices);
        }));
        QVERIFY(release);

        const auto requests = s.requests().mid(before);
        QCOMPARE(requests.size(), 4);
        QVERIFY(requests[0].target.startsWith(
            "/database/search?type=release&barcode=075678&per_page="));
        QCOMPARE(requests[1].target, QByteArray("/releases/4242"));
        // Measured from the end of the first answer to the arrival of the second request: a full
        // second must lie between them, and the time the answer itself took doesn't count toward
        // it.
        QVERIFY2(requests[1].receivedMs - requests[0].answeredMs >= 1000,
                 qPrintable(QString::number(requests[1].receivedMs - requests[0].answeredMs)));
        // Only the returned release's large pictures are fetched.
        QSet<QByteArray> pictures{requests[2].target, requests[3].target};
        QCOMPARE(pictures, (QSet<QByteArray>{"/large.png", "/back.png"}));

        QCOMPARE(release->ReleaseInternalID, u"4242"_s);
        QCOMPARE(release->ArtistInternalID, u"84752"_s);
        QCOMPARE(release->Items2(u"Artist"_s).toString(), u"AC/DC"_s);
        QCOMPARE(release->Items2(u"ReleaseName"_s).toString(), u"Back In Black"_s);
        QCOMPARE(release->Items2(u"DiscogsID"_s).toLongLong(), 4242);
        QCOMPARE(release->Items2(u"Barcode"_s).toString(), u"075678"_s);
        QCOMPARE(release->Items2(u"CatalogNo"_s).toString(), u"K 50735"_s);
        QCOMPARE(release->Items2(u"ReleaseYear"_s).toInt(), 1980);
        // Quotes, an ampersand and angle brackets can be markup on the way through XML and the
        // stylesheet; they have to come out as plain characters, neither lost nor still escaped.
        QCOMPARE(release->Items2(u"Comments"_s).toString(),
                 u"Recorded at \"Compass Point\" & mixed <later>."_s);
        QCOMPARE(release->Genres, (QStringList{u"Rock"_s, u"Hard Rock"_s}));
        QCOMPARE(release->MediaTypes, (QStringList{u"Vinyl"_s, u"LP"_s, u"Album"_s}));

        QCOMPARE(release->Tracks.size(), 2);
        QCOMPARE(release->Tracks[0].TrackName, u"Hells Bells"_s);
        QCOMPARE(release->Tracks[0].TrackNo, 1);
        // Durations are turned into seconds: 312 is 5 * 60 + 12, and the 255 below is 4 * 60 + 15.
        QCOMPARE(release->Tracks[0].DurationSec, 312);
        QCOMPARE(release->Tracks[0].TrackArtist, u"AC/DC"_s);
        QCOMPARE(release->Tracks[1].TrackNo, 2);
        QCOMPARE(release->Tracks[1].DurationSec, 255);

        QCOMPARE(release->Credits, (QList<TAlbumCredit>{{u"Mutt Lange"_s, u"Producer"_s},
                                                        {u"Tony Platt"_s, u"Engineer"_s}}));

        const TCoverPicture *large = release->GetPicByType(cptFrontLarge);
        // hasGraphic tells a picture with image data from an entry that has just a URL. The large
        // front keeps its own width of 120.
        QVERIFY(large && large->hasGraphic());
        QCOMPARE(large->width(), 120);
        const TCoverPicture *thumb = release->GetPicByType(cptFrontThumb);
        QVERIFY(thumb && thumb->hasGraphic());
        // None of the four requests was for a thumbnail, so this one was made from a fetched
        // picture, shrunk to the LargeWidth of 50 set in initTestCase.
        QCOMPARE(thumb->width(), 50);
        const TCoverPicture *other = release->GetPicByType(cptOther);
        QVERIFY(other && other->hasGraphic());
    }

    void musicBrainzSearchThenRelease()
    {
        LocalHttpServer &s = *server;
        const int before = s.requestCount();
        // This path is the start of the next one, so the two answers rely on the server matching
        // the whole path, with the query left aside.
        s.setAnswer("/ws/2/release/",
                    httpOk("application/xml", onlinefixtures::kMusicBrainzSearch));
        s.setAnswer("/ws/2/release/mb-1",
                    httpOk("application/xml", onlinefixtures::kMusicBrainzRelease));
        const TInfoGrabberServiceAction *search =
            catalogue.GetSearchByType(stCatNo)->GetItemByName(u"MusicBrainz"_s);
        QVERIFY(search);
        TZRVParams params;
        params.AddPrivateKeysToParams();
        params.Add(u"CATNO"_s, u"NODATA 02"_s);
        std::unique_ptr<TAlbumRelease> release;
        QVERIFY(onWorker([&] {
            return DownloadReleaseByAction(*search, params, release,
                                           &catalogue.InfoGrabberServices);
        }));

        const auto requests = s.requests().mid(before);
        QVERIFY(requests.size() >= 2);
        // The catalogue number is sent as a quoted phrase, its quotes encoded as %22 and its blank
        // as +. The limit comes from the constant, so a change there needs no change here.
        QCOMPARE(requests[0].target, "/ws/2/release/?query=catno:%22NODATA+02%22&limit=" +
                                         QByteArray::number(MusicBrainzResultsPerPage));
        QVERIFY(requests[1].target.startsWith("/ws/2/release/mb-1?inc="));
        QVERIFY(requests[1].receivedMs - requests[0].answeredMs >= 1000);

        QCOMPARE(release->Items2(u"Artist"_s).toString(), u"Radiohead & Guest"_s);
        QCOMPARE(release->Items2(u"MusicBrainzID"_s).toString(), u"mb-1"_s);
        QCOMPARE(release->Items2(u"CountryCode"_s).toString(), u"GB"_s);
        QCOMPARE(release->Items2(u"DiscCount"_s).toString(), u"2"_s);
        QCOMPARE(release->Items2(u"ASIN"_s).toString(), u"B000002UJQ"_s);
        QCOMPARE(release->Tracks.size(), 3);
        QCOMPARE(release->Tracks[0].TrackName, u"Airbag"_s);
        // MusicBrainz gives lengths in milliseconds; these are whole seconds, 284 for 4:44 and 384
        // for 6:24.
        QCOMPARE(release->Tracks[0].DurationSec, 284);
        QCOMPARE(release->Tracks[1].TrackName, u"Paranoid Android"_s);
        QCOMPARE(release->Tracks[1].DurationSec, 384);
        QCOMPARE(release->Tracks[2].DiscNo, 2);
        QCOMPARE(release->Tracks[2].TrackNo, 1);
        QCOMPARE(release->Tracks[2].TrackArtist, u"Someone Else"_s);
        QCOMPARE(release->Credits,
                 (QList<TAlbumCredit>{{u"Nigel Godrich"_s, u"producer"_s},
                                      {u"Jonny Greenwood"_s, u"instrument, guitar"_s}}));
        QStringList urls;
        for (const auto &p : release->Pictures)
            if (!p->URL.isEmpty())
                urls << p->URL;
        QCOMPARE(urls, (QStringList{u"https://coverartarchive.org/release/mb-1/front-250"_s,
                                    u"https://coverartarchive.org/release/mb-1/front"_s,
                                    u"https://coverartarchive.org/release/mb-1/back"_s}));
    }

    // A getrelease action called directly is complete in itself: no search comes before it and no
    // further request follows, so the count rises by one.
    void getReleaseMakesOneRequest()
    {
        LocalHttpServer &s = *server;
        s.setAnswer("/releases/77", httpOk("application/json", onlinefixtures::kShortRelease));
        const int before = s.requestCount();
        const TInfoGrabberServiceAction *get =
            catalogue.InfoGrabberServices.GetServiceByName(u"Discogs"_s)
                ->GetActionByType(satGetRelease);
        TZRVParams params;
        params.Add(u"RELEASE_ID"_s, u"77"_s);
        std::unique_ptr<TAlbumRelease> release;
        QVERIFY(onWorker([&] {
            return DownloadReleaseByAction(*get, params, release, &catalogue.InfoGrabberServices);
        }));
        QCOMPARE(s.requestCount() - before, 1);
        QCOMPARE(release->Items2(u"ReleaseName"_s).toString(), u"T"_s);
        QCOMPARE(release->Items2(u"DiscCount"_s).toInt(), 1);
    }

    // Two kinds of failure are kept apart: an error status or an answer without a release gives
    // false, while an answer that can't be transformed throws EXMLTransformError. Callers have to
    // handle both.
    void failures()
    {
        LocalHttpServer &s = *server;
        s.setAnswer("/releases/503",
                    HttpAnswer{503, "Service Unavailable", "text/plain", "busy", 0, {}});
        const TInfoGrabberServiceAction *get =
            catalogue.InfoGrabberServices.GetServiceByName(u"Discogs"_s)
                ->GetActionByType(satGetRelease);
        TZRVParams params;
        params.Add(u"RELEASE_ID"_s, u"503"_s);
        // Starts out filled, so the check after the call shows that a failed download clears the
        // caller's pointer and doesn't leave an old release in it.
        auto release = std::make_unique<TAlbumRelease>();
        QVERIFY(!onWorker([&] {
            return DownloadReleaseByAction(*get, params, release, &catalogue.InfoGrabberServices);
        }));
        QVERIFY(!release);

        // An answer without results.
        s.setAnswer("/releases/empty", httpOk("application/json", "{}"));
        TZRVParams empty;
        empty.Add(u"RELEASE_ID"_s, u"empty"_s);
        QVERIFY(!onWorker([&] {
            return DownloadReleaseByAction(*get, empty, release, &catalogue.InfoGrabberServices);
        }));
        // Not JSON: the conversion gives no document and the stylesheet step raises.
        s.setAnswer("/releases/html", httpOk("text/html", "<html>"));
        TZRVParams html;
        html.Add(u"RELEASE_ID"_s, u"html"_s);
        // Thrown on the worker but expected here, so the test also relies on onWorker passing the
        // exception on to the calling thread.
        QVERIFY_THROWS_EXCEPTION(EXMLTransformError, onWorker([&] {
                                     return DownloadReleaseByAction(*get, html, release,
                                                                    &catalogue.InfoGrabberServices);
                                 }));
    }

    // A search that needs a follow-up, for a service without a getrelease:
    // false and no second request.
    void missingGetRelease()
    {
        LocalHttpServer &s = *server;
        s.setAnswer("/lonely",
                    httpOk("application/xml",
                           "<SearchResults><Release RELEASE_ID=\"1\"/></SearchResults>"));
        TInfoGrabber own;
        own.ParseText(QString::fromUtf8(onlinefixtures::kLonelyCatalogue).arg(s.baseUrl()));
        // Must be in place before the call, as the stylesheet is read from this folder. The answer
        // set above already has the form of a search result, so it needs no real transformation.
        QVERIFY(testsupport::writeFile(GetInfoGrabberFolder() + u"identity.xsl"_s,
                                       onlinefixtures::kIdentityXsl));
        const int before = s.requestCount();
        std::unique_ptr<TAlbumRelease> release;
        QVERIFY(!onWorker([&] {
            return DownloadReleaseByAction(*own.GetSearchByType(stBarcode)->GetItem(0),
                                           TZRVParams(), release, &own.InfoGrabberServices);
        }));
        QCOMPARE(s.requestCount() - before, 1);
        QVERIFY(!release);

        // A stylesheet file that cannot be read raises.
        TInfoGrabberServiceAction broken;
        // Built by hand, with no catalogue behind it. /lonely still has its answer, so the
        // download succeeds and the exception comes from the stylesheet step.
        broken.SetURL(s.baseUrl() + u"/lonely"_s);
        broken.Tranform = u"missing.xsl"_s;
        QVERIFY_THROWS_EXCEPTION(EXMLTransformError, onWorker([&] {
                                     return DownloadReleaseByAction(broken, TZRVParams(), release,
                                                                    &own.InfoGrabberServices);
                                 }));
    }

    void firstReleaseOfSeveral()
    {
        // Element names match whatever their case, the results may sit below the root, and other
        // elements are skipped. Of the two releases the first in document order wins, so the title
        // is "One".
        const auto release = LoadReleaseFromSearchResults(
            u"<Root><searchresults><Other/><release RELEASE_TITLE=\"One\"/><Release RELEASE_TITLE=\"Two\"/></searchresults></Root>"_s);
        QVERIFY(release);
        QCOMPARE(release->Items2(u"ReleaseName"_s).toString(), u"One"_s);
        // No release gives null, and so does text that isn't XML: this step reports by its result
        // and doesn't throw as the transformation does.
        QVERIFY(!LoadReleaseFromSearchResults(u"<SearchResults/>"_s));
        QVERIFY(!LoadReleaseFromSearchResults(u"not xml"_s));
    }
};

QTEST_GUILESS_MAIN(TestDownloadRelease)
#include "tst_downloadrelease.moc"
