// The add-music searches without a window, against a local server speaking the
// shapes of the two shipped services, with the shipped catalogue and stylesheets:
// result cards, details, the saved releases written into a catalogue, and
// results that arrive for cards and tabs that are gone.

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "database/dmMain.h"
#include "online/uAddMusic.h"
#include "online/uDiscId.h"
#include "online/uHTTPDownloader.h"
#include "online/uInfoGrabber.h"
#include "online/uZRVParams.h"
#include "platform/cdrom/CdDrive.h"

#include "OnlineFixtures.h"
#include "ShippedCatalogue.h"
#include "support/ImageFixtures.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using testsupport::httpOk;
using testsupport::LocalHttpServer;

namespace {

QByteArray png(QColor color, int w, int h)
{
    return imgfix::imageBytes(w, h, "PNG", color);
}

// A Discogs-shaped search answer with `count` results whose thumbnails are
// BASE/t/<i>.png.
QByteArray discogsResults(const QString &base, int count)
{
    QJsonArray results;
    for (int i = 0; i < count; ++i)
        results.append(QJsonObject{{u"id"_s, 5000 + i},
                                   {u"title"_s, u"Band %1 - Album %1"_s.arg(i)},
                                   {u"year"_s, u"1990"_s},
                                   {u"label"_s, QJsonArray{u"Label"_s}},
                                   {u"format"_s, QJsonArray{u"CD"_s}},
                                   {u"thumb"_s, u"%1/t/%2.png"_s.arg(base).arg(i)},
                                   {u"cover_image"_s, u"%1/c/%2.png"_s.arg(base).arg(i)}});
    return QJsonDocument(QJsonObject{{u"results"_s, results}}).toJson();
}

// A drive holding a disc of three audio tracks.
class StandInDrive : public platform::CdDrive
{
public:
    std::optional<platform::CdToc> readToc(QString *) override
    {
        platform::CdToc toc;
        toc.firstTrack = 1;
        toc.lastTrack = 3;
        const int addresses[] = {0, 15000, 30000, 45000};
        for (int i = 0; i < 4; ++i)
            toc.entries[size_t(i)] = {0, quint8(i < 3 ? i + 1 : 0xAA), addresses[i]};
        return toc;
    }
    bool eject() override { return true; }
};

// A drive without a disc in it: its table of contents cannot be read.
class EmptyDrive : public platform::CdDrive
{
public:
    std::optional<platform::CdToc> readToc(QString *error) override
    {
        if (error)
            *error = u"no medium"_s;
        return std::nullopt;
    }
    bool eject() override { return true; }
};

} // namespace

class TestAddMusic : public QObject
{
    Q_OBJECT

private:
    LocalHttpServer *server = nullptr;
    TInfoGrabber catalogue;
    QTemporaryDir dir;

    void serveShapes()
    {
        const QString base = server->baseUrl();
        auto json = [&](const char *text) {
            return QString::fromUtf8(text).replace(u"BASE"_s, base).toUtf8();
        };
        server->setAnswer("/database/search",
                          httpOk("application/json", json(onlinefixtures::kDiscogsSearch)));
        server->setAnswer("/releases/4242",
                          httpOk("application/json", json(onlinefixtures::kDiscogsRelease)));
        server->setAnswer("/ws/2/release/",
                          httpOk("application/xml", onlinefixtures::kMusicBrainzSearch));
        server->setAnswer("/ws/2/release/mb-1",
                          httpOk("application/xml", onlinefixtures::kMusicBrainzRelease));
        server->setAnswer("/thumb.png", httpOk("image/png", png(Qt::red, 60, 60)));
        server->setAnswer("/cover.png", httpOk("image/png", png(Qt::blue, 120, 100)));
        server->setAnswer("/large.png", httpOk("image/png", png(Qt::blue, 120, 100)));
        server->setAnswer("/back.png", httpOk("image/png", png(Qt::green, 80, 80)));
    }

    static bool waitIdle(TAddMusicSearch &search, int ms = 20000)
    {
        return QTest::qWaitFor(
            [&] { return search.Queue().GetCount() == 0 && !search.ReadingDisc(); }, ms);
    }

    QList<testsupport::HttpRequestRecord> requestsSince(int before) const
    {
        return server->requests().mid(before);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));
        testsupport::setOption(QStringLiteral("InetAccess"), 1);
        testsupport::setOption(QStringLiteral("LargeWidth"), 50);
        testsupport::setOption(QStringLiteral("LargeHeight"), 50);
        QVERIFY(onlinetest::installShippedFiles());
        InstallHTTPDownloader();
        server = new LocalHttpServer;
        QVERIFY(server->listen());
        const QString text = onlinetest::shippedCatalogueAt(server->baseUrl());
        catalogue.ParseText(text);
        QVERIFY(catalogue.GetSearchByType(stBarcode));
        serveShapes();
    }
    void cleanupTestCase()
    {
        platform::setCdDriveOpener({});
        delete server;
    }

    // Both services answer one barcode search: the cards carry the answers,
    // thumbnails arrive, the requests name the program and keep the wait.
    void searchFillsCards()
    {
        TAddMusicSearch search(&catalogue);
        const quint64 tab = search.AddTab();
        const int before = server->requestCount();
        QSignalSpy done(&search, &TAddMusicSearch::allDownloadsDone);
        QVERIFY(search.StartSearch(stBarcode, tab, {u"075678"_s, {}, {}, {}}, 3));
        QVERIFY(waitIdle(search));
        QCOMPARE(search.Tab(tab)->Caption, u"Barcode: 075678"_s);

        const auto &cards = search.Tab(tab)->Cards;
        QCOMPARE(cards.size(), size_t(3)); // two from MusicBrainz, one from Discogs
        QStringList providers;
        for (const auto &c : cards)
            providers << c->DataProvider;
        providers.sort();
        QCOMPARE(providers, (QStringList{u"Discogs"_s, u"MusicBrainz"_s, u"MusicBrainz"_s}));
        const TAddMusicCard *discogs = nullptr;
        for (const auto &c : cards)
            if (c->DataProvider == u"Discogs"_s)
                discogs = c.get();
        QCOMPARE(discogs->Release->Items2(u"ReleaseName"_s).toString(), u"Back In Black"_s);
        QCOMPARE(discogs->Cover.size(), QSize(60, 60));
        QVERIFY(done.count() >= 1);

        for (const auto &r : requestsSince(before))
            QVERIFY2(r.raw.contains("User-Agent: " + ProgramUserAgent().toUtf8()),
                     r.raw.constData());

        // The same service again: its wait between requests holds.
        const int again = server->requestCount();
        QVERIFY(search.StartSearch(stBarcode, tab, {u"075678"_s, {}, {}, {}}, 1));
        QVERIFY(waitIdle(search));
        const auto all = server->requests();
        qint64 lastMb = -1;
        for (int i = 0; i < again; ++i)
            if (all[i].target.startsWith("/ws/2/release/?"))
                lastMb = all[i].receivedMs;
        QVERIFY(lastMb >= 0);
        QVERIFY(all[again].target.startsWith("/ws/2/release/?"));
        // A second apart on the sender's side; the earlier request may have been
        // received late on a busy machine, so only a clear gap is asked for here.
        QVERIFY2(all[again].receivedMs - lastMb >= 500,
                 qPrintable(QString::number(all[again].receivedMs - lastMb)));
        QCOMPARE(search.Tab(tab)->Cards.size(), size_t(2)); // the tab started empty
    }

    // No ticked service: no request, and the queue reports completion at once.
    void emptyMaskCompletesAtOnce()
    {
        TAddMusicSearch search(&catalogue);
        const quint64 tab = search.AddTab();
        QSignalSpy status(&search, &TAddMusicSearch::statusText);
        const int before = server->requestCount();
        QVERIFY(search.StartSearch(stArtist, tab, {{}, {}, u"Nobody"_s, {}}, 0));
        QCOMPARE(search.Tab(tab)->Caption, u"Artist: Nobody"_s);
        QCOMPARE(server->requestCount(), before);
        QCOMPARE(status.count(), 1);
        QCOMPARE(status[0][0].toInt(), 1);
        QCOMPARE(status[0][1].toString(), u" Download complete"_s);
        QVERIFY(!search.StartSearch(stASIN, tab, {}, 3)); // not a search of this window
    }

    // Focusing a card fetches its fuller description once and its large picture;
    // adding it and writing it stores tracks, credits and the cover.
    void focusDetailsAndStore()
    {
        TAddMusicSearch search(&catalogue);
        const quint64 tab = search.AddTab();
        QVERIFY(search.StartSearch(stCatNo, tab, {{}, u"K 50735"_s, {}, {}}, 2));
        QVERIFY(waitIdle(search));
        QCOMPARE(search.Tab(tab)->Cards.size(), size_t(1));
        const quint64 card = search.Tab(tab)->Cards[0]->Id;

        QSignalSpy changed(&search, &TAddMusicSearch::releaseChanged);
        const int before = server->requestCount();
        search.FocusCard(tab, card);
        QVERIFY(waitIdle(search));
        search.FocusCard(tab, card); // asks no second time
        QVERIFY(waitIdle(search));
        int releaseRequests = 0;
        for (const auto &r : requestsSince(before))
            releaseRequests += r.target == "/releases/4242";
        QCOMPARE(releaseRequests, 1);
        QVERIFY(changed.count() >= 2); // description, then picture

        TAlbumRelease &release = *search.Tab(tab)->Cards[0]->Release;
        QCOMPARE(release.Tracks.size(), 2);
        QVERIFY(release.GetPicByType(cptFrontLarge)->hasGraphic());

        const QList<TDetailNode> details = BuildReleaseDetails(release);
        QCOMPARE(details.size(), 3);
        QCOMPARE(details[0].Children[0].Kind, TDetailKind::Picture);
        QVERIFY(!details[0].Children[0].Value.value<QImage>().isNull());
        QCOMPARE(details[1].Children.size(), 1);
        QCOMPARE(details[1].Children[0].Children[0].Value.toString(), u"Hells Bells (5:12)"_s);
        QCOMPARE(details[2].Children.size(), 2);

        search.SaveCards(tab, {card});
        QVERIFY(search.Tab(tab)->Cards.empty());
        auto saved = search.TakeSavedReleases();
        QCOMPARE(saved.size(), size_t(1));
        QVERIFY(search.SavedReleases().empty());

        TDataModuleMain dm;
        const QString path = dir.filePath(u"store.db"_s);
        dm.CreateNewDB(path, TDataModuleMain::GetNewDatabaseSQL());
        dm.ConnectToDB(path);
        for (auto &r : saved)
            dm.AddAlbumReleaseToDB(r.get(), true);
        QSqlQuery q(dm.ADConnection->database());
        QVERIFY(q.exec(u"SELECT ID, ReleaseName, length(LargePicture) FROM Releases2"_s) &&
                q.next());
        const qint64 id = q.value(0).toLongLong();
        QCOMPARE(q.value(1).toString(), u"Back In Black"_s);
        QVERIFY(q.value(2).toInt() > 0);
        QVERIFY(
            q.exec(u"SELECT TrackTitle FROM Tracks2 WHERE ReleaseId = %1 ORDER BY ID"_s.arg(id)));
        QStringList tracks;
        while (q.next())
            tracks << q.value(0).toString();
        QCOMPARE(tracks.first(), u"Hells Bells"_s);
        QVERIFY(
            q.exec(u"SELECT Musician, Instrument FROM Musicians2 WHERE ReleaseId = %1"_s.arg(id)));
        QStringList credits;
        while (q.next())
            credits << q.value(0).toString() + u'/' + q.value(1).toString();
        QCOMPARE(credits, (QStringList{u"Mutt Lange/Producer"_s, u"Tony Platt/Engineer"_s}));
    }

    void details_data()
    {
        QTest::addColumn<int>("discNo");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("shown");
        QTest::newRow("two minutes") << 1 << 125 << u"Song (2:05)"_s;
        QTest::newRow("no length") << 1 << 0 << u"Song"_s;
        QTest::newRow("disc 0 is not listed") << 0 << 125 << QString();
    }
    void details()
    {
        QFETCH(int, discNo);
        QFETCH(int, seconds);
        QFETCH(QString, shown);
        TAlbumRelease release;
        release.setItems2(u"Artist"_s, u"A"_s);
        release.setItems2(u"IsLive"_s, false);
        release.setItems2(u"Label"_s, QVariant());
        TAlbumTrack track;
        track.TrackNo = 3;
        track.TrackName = u"Song"_s;
        track.DiscNo = discNo;
        track.DurationSec = seconds;
        release.Tracks << track;
        release.Credits << TAlbumCredit(QString(), u"Producer"_s);
        auto tiny = std::make_unique<TCoverPicture>(cptFrontLarge);
        tiny->assign(QImage(1, 1, QImage::Format_RGB32));
        release.addPicture(std::move(tiny));

        const QList<TDetailNode> d = BuildReleaseDetails(release);
        QVERIFY(d[0].Children[0].Value.isNull()); // a 1 x 1 picture shows nothing
        QStringList values;
        for (const TDetailNode &n : d[0].Children.mid(1))
            values << n.Value.toString();
        QCOMPARE(values, (QStringList{u"A"_s, u"false"_s})); // null Label: no row
        if (shown.isEmpty()) {
            QVERIFY(d[1].Children.isEmpty());
        } else {
            QCOMPARE(d[1].Children.size(), 1);
            QCOMPARE(d[1].Children[0].Children[0].Name, u"3"_s);
            QCOMPARE(d[1].Children[0].Children[0].Value.toString(), shown);
        }
        QCOMPARE(d[2].Children.size(), 0); // the credit without a musician is left out
    }

    // Twenty thumbnails on their way while the cards go away, a new search
    // starts and finally the whole search object: nothing lands on freed cards.
    void cardsGoWhileDownloadsRun()
    {
        const QString base = server->baseUrl();
        server->setAnswer("/database/search", httpOk("application/json", discogsResults(base, 20)));
        for (int i = 0; i < 20; ++i)
            server->setAnswer("/t/" + QByteArray::number(i) + ".png",
                              httpOk("image/png", png(Qt::yellow, 30, 30), 400));
        {
            TAddMusicSearch search(&catalogue);
            const quint64 tab = search.AddTab();
            QVERIFY(search.StartSearch(stRelease, tab, {{}, {}, {}, u"Album"_s}, 2));
            QVERIFY(QTest::qWaitFor([&] { return search.Tab(tab)->Cards.size() == 20; }, 20000));
            QVERIFY(search.Running());
            QList<quint64> half;
            for (size_t i = 0; i < 10; ++i)
                half << search.Tab(tab)->Cards[i]->Id;
            search.RemoveCards(tab, half);
            // A second search into a new tab, and the first tab closed.
            const quint64 second = search.AddTab();
            QVERIFY(search.StartSearch(stRelease, second, {{}, {}, {}, u"Album"_s}, 2));
            search.CloseTab(tab);
            QVERIFY(waitIdle(search, 30000));
            QCOMPARE(search.Tab(second)->Cards.size(), size_t(20));
            QVERIFY(search.Tab(second)->Cards[0]->Cover.isNull() ||
                    search.Tab(second)->Cards[0]->Cover.width() == 30);

            // Gone in the middle of the downloads.
            search.ClearTab(second);
            QVERIFY(search.StartSearch(stRelease, second, {{}, {}, {}, u"Album"_s}, 2));
            QVERIFY(QTest::qWaitFor([&] { return search.Tab(second)->Cards.size() == 20; }, 20000));
        }
        serveShapes();
    }

    // The CD search reads the disc on a worker and sends its id and TOC.
    void cdSearch()
    {
        platform::setCdDriveOpener(
            [](const QString &) { return std::make_unique<StandInDrive>(); });
        QString toc, tocMs, discId;
        QVERIFY(GetTOCAndDiscID(u"/dev/sr0"_s, toc, tocMs, discId));
        server->setAnswer("/ws/2/discid/" + discId.toUtf8(),
                          httpOk("application/xml", onlinefixtures::kMusicBrainzSearch));
        TAddMusicSearch search(&catalogue);
        const quint64 tab = search.AddTab();
        const int before = server->requestCount();
        search.SearchByCD(u"/dev/sr0"_s, tab, {}, 1);
        QVERIFY(search.ReadingDisc());
        QVERIFY(waitIdle(search));
        QCOMPARE(search.FCachedDiscID, discId);
        QCOMPARE(search.Tab(tab)->Caption, u"CD search"_s);
        const auto requests = requestsSince(before);
        QVERIFY(!requests.isEmpty());
        // The lookup goes by the disc id; the TOC texts are hexadecimal, which the
        // service's toc parameter does not take, so the shipped request leaves it out.
        QVERIFY2(requests[0].target.startsWith("/ws/2/discid/" + search.FCachedDiscID.toUtf8() +
                                               "?inc="),
                 requests[0].target.constData());
        QVERIFY(!search.FCachedTOC.isEmpty());
        QCOMPARE(search.Tab(tab)->Cards.size(), size_t(2));
    }

    // A drive that gives no disc id (no drive there, or no disc in it): the search says
    // so and asks no service.
    void cdSearchWithoutDisc_data()
    {
        QTest::addColumn<bool>("drivePresent");
        QTest::newRow("no drive") << false;
        QTest::newRow("no readable disc") << true;
    }
    void cdSearchWithoutDisc()
    {
        QFETCH(bool, drivePresent);
        platform::setCdDriveOpener(
            [drivePresent](const QString &) -> std::unique_ptr<platform::CdDrive> {
                if (!drivePresent)
                    return nullptr;
                return std::make_unique<EmptyDrive>();
            });
        TAddMusicSearch search(&catalogue);
        const quint64 tab = search.AddTab();
        const QString caption = search.Tab(tab)->Caption;
        QSignalSpy noDisc(&search, &TAddMusicSearch::noDiscFound);
        const int before = server->requestCount();
        search.SearchByCD(u"/dev/sr9"_s, tab, {}, 1);
        QVERIFY(noDisc.wait(60000));
        QCOMPARE(noDisc.first().first().toString(), u"/dev/sr9"_s);
        QVERIFY(waitIdle(search));
        QCOMPARE(server->requestCount(), before);
        QCOMPARE(search.Tab(tab)->Caption, caption);
        platform::setCdDriveOpener({});
    }
};

QTEST_MAIN(TestAddMusic)
#include "tst_addmusic.moc"
