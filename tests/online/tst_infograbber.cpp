// The services catalogue: reading "infograbber.xml" and the search filters of the URL.

#include "core/uDefaults.h"
#include "online/uInfoGrabber.h"

#include "OnlineFixtures.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// Checks the catalogue in two halves. The parsing tests feed XML to a TInfoGrabber and look at the
// services with their actions and at the search sections, which are kept apart from each other.
// The filter test skips the parser and builds a single action by hand, to see how the user's
// options change its URL. The last test reads the real catalogue and its transform files from the
// source tree.
class TestInfoGrabber : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row, so the options set by one searchFilters row do not
    // carry over into the next.
    void init() { ResetOptionsToDefaults(); }

    void parsesServicesAndActions()
    {
        TInfoGrabber grabber;
        grabber.ParseText(QString::fromUtf8(onlinefixtures::kCatalogue));
        const TInfoGrabberServices &services = grabber.InfoGrabberServices;
        QCOMPARE(services.Count(), 3);

        const TInfoGrabberService *discogs = services.GetServiceByName(u"Discogs"_s);
        QVERIFY(discogs);
        QCOMPARE(discogs->DisplayName, u"Discogs"_s);
        QCOMPARE(discogs->WaitBetweenRequests, 1200);
        QCOMPARE(discogs->Count(), 4); // the commented-out action is not one
        QCOMPARE(discogs->GetItem(0)->ServiceActionType, satSearch);
        QVERIFY(discogs->GetItem(0)->JSON);
        QCOMPARE(discogs->GetItem(0)->Tranform, u"ds.xsl"_s);
        // An action carries the name of its service. The URL filters depend on it, as
        // searchFilters shows by setting only Name and type.
        QCOMPARE(discogs->GetItem(0)->Name, u"Discogs"_s);

        const TInfoGrabberServiceAction *get = discogs->GetActionByType(satGetRelease);
        QVERIFY(get);
        QCOMPARE(get, discogs->GetItem(1));
        QVERIFY(!get->JSON);
        QCOMPARE(get->CodePage, 1252);
        QCOMPARE(discogs->GetItem(2)->ServiceActionType, satSearch);
        QCOMPARE(discogs->GetItem(2)->CodePage, 65001);
        QCOMPARE(discogs->GetItem(3)->ServiceActionType, satGetLyrics);
        // An action type the service does not have gives null, so callers must test the pointer
        // before using it.
        QVERIFY(!discogs->GetActionByType(satGetTrack));

        const TInfoGrabberService *mb = services.GetServiceByName(u"MusicBrainz"_s);
        QVERIFY(mb);
        QCOMPARE(mb->DisplayName, u"MB"_s);
        QCOMPARE(mb->WaitBetweenRequests, 0);
        QCOMPARE(mb->GetItem(0)->ServiceActionType, satGetTrack);
        // The lookup goes by Name, is case-sensitive and does not use the display name, which is
        // "MB" here.
        QVERIFY(!services.GetServiceByName(u"musicbrainz"_s));
        // With three services the valid indexes are 0 to 2. Going past the end throws, unlike the
        // lookups by name and type, which return null.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, services.GetItem(3));
    }

    void parsesSearchSections()
    {
        TInfoGrabber grabber;
        grabber.ParseText(QString::fromUtf8(onlinefixtures::kCatalogue));
        // Count of the grabber itself means search sections, not services: two here against three
        // services.
        QCOMPARE(grabber.Count(), 2);
        const TInfoGrabberSearch *barcode = grabber.GetSearchByType(stBarcode);
        QVERIFY(barcode);
        QCOMPARE(barcode->Count(), 2);
        const TInfoGrabberServiceAction *mb = barcode->GetItemByName(u"MusicBrainz"_s);
        QVERIFY(mb);
        QVERIFY(mb->NeedToDownloadExtraInfo);
        QCOMPARE(mb->SignMethod, u"SHA256"_s);
        // Parsing keeps the placeholders as they are written; neither the barcode nor the key is
        // filled in at this stage.
        QCOMPARE(mb->Sign, u"%BARCODE%"_s);
        QCOMPARE(mb->SignPrivateKey, u"%DISCOGS_API_SECRET_KEY%"_s);
        QVERIFY(!barcode->GetItemByName(u"Discogs"_s)->NeedToDownloadExtraInfo);
        // An action of a search section is not the service's own action.
        QVERIFY(barcode->GetItemByName(u"Discogs"_s) !=
                grabber.InfoGrabberServices.GetServiceByName(u"Discogs"_s)->GetItem(0));

        const TInfoGrabberSearch *cd = grabber.GetSearchByType(stCDDB);
        QVERIFY(cd);
        // A section without actions still exists as an object with a count of 0, while a section
        // absent from the file, like stArtist below, gives null.
        QCOMPARE(cd->Count(), 0);
        QVERIFY(!grabber.GetSearchByType(stArtist));
    }

    // The root element may also be written in lower case. Services and search sections are then
    // found directly below it just the same.
    void rootNamedServices()
    {
        TInfoGrabber grabber;
        grabber.ParseText(
            QString::fromUtf8(R"(<services><service name="A"><search url="u"/></service>
            <ArtistSearch><search ServiceName="A" url="x"/></ArtistSearch></services>)"));
        QCOMPARE(grabber.InfoGrabberServices.Count(), 1);
        QVERIFY(grabber.GetSearchByType(stArtist));
    }

    // Covers text that breaks off inside a tag and a text with nothing in it. Neither may throw or
    // leave a half-read service behind.
    void brokenFileLeavesCatalogueEmpty_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not XML") << u"<Services><service"_s;
        QTest::newRow("empty") << QString();
    }
    void brokenFileLeavesCatalogueEmpty()
    {
        QFETCH(QString, text);
        TInfoGrabber grabber;
        grabber.ParseText(text);
        QCOMPARE(grabber.InfoGrabberServices.Count(), 0);
        QCOMPARE(grabber.Count(), 0);
        // A path that does not exist is handled like broken text: the call returns and the
        // catalogue stays empty.
        grabber.ParseFile(u"/nonexistent/infograbber.xml"_s);
        QCOMPARE(grabber.Count(), 0);
    }

    void searchFilters_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("country");
        QTest::addColumn<int>("media");
        QTest::addColumn<int>("perPage");
        QTest::addColumn<QString>("templ");
        QTest::addColumn<QString>("url");
        // PER_PAGE is matched regardless of case, and its 50 is replaced by the option's 100. The
        // country gb is sent as uk, and media type 2 becomes format=Vinyl.
        QTest::newRow("discogs GB vinyl")
            << u"Discogs"_s << int(satSearch) << u"gb"_s << 2 << 100
            << u"https://d/s?q=%BARCODE%&PER_PAGE=50"_s
            << u"https://d/s?q=%BARCODE%&per_page=100&country=uk&format=Vinyl"_s;
        // Media type 0 adds no format. The template has no page size parameter, so the option of
        // 50 does not add one either.
        QTest::newRow("discogs country by name")
            << u"Discogs"_s << int(satSearch) << u"DE"_s << 0 << 50 << u"https://d/s?x=1"_s
            << u"https://d/s?x=1&country=Germany"_s;
        // For MusicBrainz the filters go inside the query, in front of the existing terms and
        // joined by AND, with the country in lower case. The limit changes from 100 to 25.
        QTest::newRow("musicbrainz DE cassette")
            << u"MusicBrainz"_s << int(satSearch) << u"DE"_s << 5 << 25
            << u"https://m/ws?query=%BARCODE%&limit=100"_s
            << u"https://m/ws?query=(format:Cassette) AND country:de AND %BARCODE%&limit=25"_s;
        // After C++ unescaping the first term reads format:"12\" Vinyl", so the inch mark stays
        // escaped within the quoted phrase. An empty country adds no clause, and the lower-case
        // service name is accepted here.
        QTest::newRow("musicbrainz vinyl quotes")
            << u"musicbrainz"_s << int(satSearch) << QString() << 2 << 100 << u"q?query=x"_s
            << u"q?query=(format:\"12\\\" Vinyl\" OR format:\"7\\\" Vinyl\" OR format:\"10\\\" Vinyl\" OR format:Vinyl) AND x"_s;
        // Only search actions are filtered. A getrelease URL keeps its per_page=50 although the
        // option says 100.
        QTest::newRow("getrelease unchanged")
            << u"Discogs"_s << int(satGetRelease) << u"GB"_s << 2 << 100
            << u"https://d/r?per_page=50"_s << u"https://d/r?per_page=50"_s;
        QTest::newRow("other service unchanged")
            << u"Amazon"_s << int(satSearch) << u"GB"_s << 2 << 100 << u"a?query=x&limit=100"_s
            << u"a?query=x&limit=100"_s;
    }
    void searchFilters()
    {
        QFETCH(QString, service);
        QFETCH(int, type);
        QFETCH(QString, country);
        QFETCH(int, media);
        QFETCH(int, perPage);
        QFETCH(QString, templ);
        QFETCH(QString, url);
        // Both services get the same values, so one set of columns serves every row, whichever
        // service it names.
        testsupport::setOption(QStringLiteral("DiscogsCountry"), country);
        testsupport::setOption(QStringLiteral("MusicBrainzCountry"), country);
        testsupport::setOption(QStringLiteral("DiscogsMediaType"), media);
        testsupport::setOption(QStringLiteral("MusicBrainzMediaType"), media);
        testsupport::setOption(QStringLiteral("DiscogsResultsPerPage"), perPage);
        testsupport::setOption(QStringLiteral("MusicBrainzResultsPerPage"), perPage);
        TInfoGrabberServiceAction action;
        action.Name = service;
        action.ServiceActionType = TInfoGrabberServiceActionType(type);
        action.SetURL(templ);
        QCOMPARE(action.URL(), url);
        // The filters must not alter the stored template: RawURL still returns it after URL has
        // been built.
        QCOMPARE(action.RawURL(), templ);
    }

    // The program's own catalogue: both services, a getrelease each, and the
    // search sections they take part in.
    void shippedCatalogue()
    {
        // The test needs the source tree, found through this environment variable, and fails with
        // a clear message when it is not set.
        const QString source = qEnvironmentVariable("ZRV_SOURCE_DIR");
        QVERIFY2(!source.isEmpty(), "ZRV_SOURCE_DIR is not set");
        TInfoGrabber grabber;
        grabber.ParseFile(source + u"/src/resources/InfoGrabber/infograbber.xml"_s);
        for (const QString &name : {u"MusicBrainz"_s, u"Discogs"_s}) {
            const TInfoGrabberService *service = grabber.InfoGrabberServices.GetServiceByName(name);
            QVERIFY2(service, qPrintable(name));
            QVERIFY(service->GetActionByType(satGetRelease));
            QVERIFY(QFile::exists(source + u"/src/resources/InfoGrabber/"_s +
                                  service->GetActionByType(satGetRelease)->Tranform));
        }
        // The exact number of search sections in the shipped file. Adding or removing a section
        // there means changing it here too.
        QCOMPARE(grabber.Count(), 7);
        // Each section must offer MusicBrainz, and each action in it must name a transform file
        // that exists and ask for extra information.
        for (const auto &search : grabber) {
            QVERIFY(search->GetItemByName(u"MusicBrainz"_s));
            for (const auto &action : *search) {
                QVERIFY(
                    QFile::exists(source + u"/src/resources/InfoGrabber/"_s + action->Tranform));
                QVERIFY(action->NeedToDownloadExtraInfo);
            }
        }
        QVERIFY(grabber.GetSearchByType(stBarcode)->GetItemByName(u"Discogs"_s)->JSON);
    }
};

QTEST_GUILESS_MAIN(TestInfoGrabber)
#include "tst_infograbber.moc"
