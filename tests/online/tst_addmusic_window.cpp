// The add-music window against a local server: a search fills the result
// cards, focusing a card fills the details pane, adding moves the release to
// the saved list, and closing the window while downloads run is clean.
// With ZRV_SHOT_DIR set it also saves a picture of the window with its cards.

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "core/ui/uCommandGuard.h"
#include "online/uHTTPDownloader.h"
#include "online/uInfoGrabber.h"
#include "online/ui/frmAddMusic.h"
#include "platform/ui/grid/GridCardView.h"
#include "platform/ui/grid/GridRowSource.h"

#include "OnlineFixtures.h"
#include "ShippedCatalogue.h"
#include "support/ImageFixtures.h"
#include "support/LocalHttpServer.h"
#include "support/MessageAnswer.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

using namespace Qt::StringLiterals;
using testsupport::httpOk;
using testsupport::LocalHttpServer;

namespace {

// A Discogs-shaped search answer of `count` releases with thumbnails BASE/t/<i>.png.
QByteArray discogsResults(const QString &base, int count)
{
    static const char *const artists[] = {"The Meadows", "Copper Lane", "Nightjar", "Ostara",
                                          "Blue Harbour"};
    QJsonArray results;
    for (int i = 0; i < count; ++i)
        results.append(QJsonObject{
            {u"id"_s, 6000 + i},
            {u"title"_s, u"%1 - Album Number %2"_s.arg(QLatin1String(artists[i % 5])).arg(i + 1)},
            {u"year"_s, QString::number(1970 + i)},
            {u"label"_s, QJsonArray{u"Harbour Records"_s}},
            {u"format"_s, QJsonArray{u"CD"_s, u"Album"_s}},
            {u"catno"_s, u"HR %1"_s.arg(100 + i)},
            {u"thumb"_s, u"%1/t/%2.png"_s.arg(base).arg(i)},
            {u"cover_image"_s, u"%1/c/%2.png"_s.arg(base).arg(i)}});
    return QJsonDocument(QJsonObject{{u"results"_s, results}}).toJson();
}

} // namespace

class TestAddMusicWindow : public QObject
{
    Q_OBJECT

private:
    LocalHttpServer *server = nullptr;
    TInfoGrabber catalogue;

    void serveResults(int count, int pictureDelayMs)
    {
        const QString base = server->baseUrl();
        server->setAnswer("/database/search",
                          httpOk("application/json", discogsResults(base, count)));
        static const Qt::GlobalColor colors[] = {Qt::darkBlue,    Qt::darkRed,  Qt::darkGreen,
                                                 Qt::darkMagenta, Qt::darkCyan, Qt::darkYellow};
        for (int i = 0; i < count; ++i) {
            server->setAnswer("/t/" + QByteArray::number(i) + ".png",
                              httpOk("image/png",
                                     imgfix::imageBytes(150, 150, "PNG", colors[i % 6]),
                                     pictureDelayMs));
            server->setAnswer("/c/" + QByteArray::number(i) + ".png",
                              httpOk("image/jpeg",
                                     imgfix::imageBytes(500, 500, "JPG", colors[i % 6]),
                                     pictureDelayMs));
        }
    }

    static bool idle(TAddMusicForm &form, int ms = 30000)
    {
        return QTest::qWaitFor([&] { return form.Search().Queue().GetCount() == 0; }, ms);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));
        testsupport::setOption(QStringLiteral("InetAccess"), 1);
        testsupport::setOption(QStringLiteral("SearchByBarcode"), 3);
        testsupport::setOption(QStringLiteral("SearchByCatalogNo"), 3);
        testsupport::setOption(QStringLiteral("SearchByArtistRelease"), 3);
        QVERIFY(onlinetest::installShippedFiles());
        InstallHTTPDownloader();
        server = new LocalHttpServer;
        QVERIFY(server->listen());
        const QString text = onlinetest::shippedCatalogueAt(server->baseUrl());
        catalogue.ParseText(text);
        const QString base = server->baseUrl();
        auto json = [&](const char *t) {
            return QString::fromUtf8(t).replace(u"BASE"_s, base).toUtf8();
        };
        server->setAnswer("/releases/6000",
                          httpOk("application/json", json(onlinefixtures::kDiscogsRelease)));
        server->setAnswer("/ws/2/release/",
                          httpOk("application/xml", onlinefixtures::kMusicBrainzSearch));
    }
    void cleanupTestCase() { delete server; }

    void searchFocusAndAdd()
    {
        serveResults(8, 0);
        const QByteArray largeJpeg = imgfix::imageBytes(600, 600, "JPG", Qt::darkRed);
        server->setAnswer("/large.png", httpOk("image/jpeg", largeJpeg));
        TAddMusicForm form(nullptr, &catalogue);
        form.show();
        form.ActivateSearchTab(1);
        form.edtBarcode->setText(u"123456"_s);
        form.UpdateActions();
        TAddMusicForm::Run(form.actSearchByBarcode);
        QVERIFY(idle(form));
        GridCardView *view = form.ActiveView();
        QVERIFY(view);
        QCOMPARE(view->controller()->recordCount(), 10); // 2 MusicBrainz + 8 Discogs
        QCOMPARE(form.SearchGrid->tabText(form.SearchGrid->currentIndex()), u"Barcode: 123456"_s);

        // Focus the first Discogs card: its description and large picture arrive.
        int discogs = -1;
        for (int r = 0; r < view->controller()->recordCount() && discogs < 0; ++r)
            if (view->controller()->value(r, 1).toString() == u"Discogs"_s)
                discogs = r;
        QVERIFY(discogs >= 0);
        view->controller()->setFocusedRecord(discogs);
        QVERIFY(idle(form));
        QTRY_VERIFY(form.TLInfo->topLevelItemCount() == 3);
        QCOMPARE(form.TLInfo->topLevelItem(0)->text(0), u"General"_s);
        QCOMPARE(form.TLInfo->topLevelItem(1)->child(0)->child(0)->text(1),
                 u"Hells Bells (5:12)"_s);
        // The country shows as the catalogue's list names it, with its flag.
        QTreeWidgetItem *country = nullptr;
        QTreeWidgetItem *general = form.TLInfo->topLevelItem(0);
        for (int i = 0; i < general->childCount(); ++i)
            if (general->child(i)->text(0) == u"Country"_s)
                country = general->child(i);
        QVERIFY(country);
        QCOMPARE(country->text(1), u"United Kingdom"_s);
        QVERIFY(!country->icon(1).isNull());

        if (const QString dir = qEnvironmentVariable("ZRV_SHOT_DIR"); !dir.isEmpty()) {
            QTest::qWait(300);
            QVERIFY(form.grab().save(dir + u"/addmusic.png"_s));
        }

        view->controller()->selectRecord(discogs);
        form.UpdateActions();
        QVERIFY(form.actSaveAndContinue->isEnabled());
        TAddMusicForm::Run(form.actSaveAndContinue);
        QCOMPARE(form.SavedReleases().size(), size_t(1));
        QCOMPARE(form.SavedReleases()[0]->Items2(u"ReleaseName"_s).toString(), u"Back In Black"_s);
        // The picture is kept in the bytes it was downloaded in.
        const TCoverPicture *large = form.SavedReleases()[0]->GetPicByType(cptFrontLarge);
        QVERIFY(large && large->hasGraphic());
        QVERIFY2(large->bytes().startsWith("\xFF\xD8"), large->bytes().left(8).toHex().constData());
        QCOMPARE(view->controller()->recordCount(), 9);
        // The details show the card focused now, whose description is asked for once.
        const int now = view->controller()->focusedRecord();
        QVERIFY(now >= 0);
        const auto detailTexts = [&form] {
            QStringList texts;
            for (int i = 0; i < form.TLInfo->topLevelItemCount(); ++i)
                for (int j = 0; j < form.TLInfo->topLevelItem(i)->childCount(); ++j)
                    texts << form.TLInfo->topLevelItem(i)->child(j)->text(1);
            return texts;
        };
        const QStringList shown = detailTexts();
        QVERIFY(!shown.contains(u"Back In Black"_s));
        const QString focusedName = view->controller()->source()->value(now, 3).toString();
        QVERIFY(!focusedName.isEmpty());
        QVERIFY2(shown.contains(focusedName),
                 qPrintable(shown.join(u"|"_s) + u" / "_s + focusedName));
        QVERIFY(idle(form));
        QHash<QByteArray, int> described;
        for (const auto &request : server->requests())
            if (request.target.startsWith("/releases/"))
                ++described[request.target];
        for (auto it = described.cbegin(); it != described.cend(); ++it)
            QVERIFY2(it.value() == 1, it.key().constData());
        // "Save and close tab" on the only tab closes the window. The card
        // focused after the removal fetches its description first.
        QVERIFY(idle(form));
        view->controller()->selectRecord(0);
        form.UpdateActions();
        TAddMusicForm::Run(form.actSaveAndClose);
        QCOMPARE(form.SavedReleases().size(), size_t(2));
        QVERIFY(!form.isVisible());
        auto taken = form.TakeSavedReleases();
        QCOMPARE(taken.size(), size_t(2));
    }

    // A command that fails ends in the command guard's error dialog, and the window
    // goes on: here the downloader of the connection test cannot be made.
    void failingCommandIsGuarded()
    {
        QStringList shown;
        SetCommandErrorPresenter(
            [&shown](QWidget *, const QString &message) { shown.append(message); });
        SetDownloaderFactory([](TCookieManagerComponent *) -> std::unique_ptr<TDownloader> {
            throw std::runtime_error("no downloader today");
        });
        TAddMusicForm form(nullptr, &catalogue);
        form.show();
        QVERIFY(form.actTestConnection->isEnabled());
        form.actTestConnection->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 60000);
        InstallHTTPDownloader();
        SetCommandErrorPresenter({});
        QVERIFY2(shown.first().contains(u"no downloader today"_s), qPrintable(shown.first()));
        QVERIFY(form.isVisible());
    }

    // Test connection fetches its page on a worker and says what came: OK from a server
    // that answers, the failure from one that does not.
    void testConnectionSaysWhatCame_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::newRow("answers") << true;
        QTest::newRow("no server") << false;
    }
    void testConnectionSaysWhatCame()
    {
        QFETCH(bool, answers);
        server->setAnswer("/connection-test", httpOk("text/html", "<html>here</html>"));
        TAddMusicForm form(nullptr, &catalogue);
        form.InternetTestURL = answers ? server->baseUrl() + u"/connection-test"_s
                                       : u"http://127.0.0.1:1/connection-test"_s;
        form.show();
        QString message;
        testsupport::answerNextMessage(QMessageBox::Ok, &message);
        QVERIFY(form.actTestConnection->isEnabled());
        form.actTestConnection->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!message.isEmpty(), 60000);
        QCOMPARE(message, answers ? u"Internet connection OK"_s : u"Internet connection failed"_s);
        QVERIFY(form.actTestConnection->isEnabled());
    }

    // A new search while twenty pictures download, then the window closed and
    // destroyed while the next twenty run.
    void closeWhileDownloading()
    {
        serveResults(20, 400);
        auto form = std::make_unique<TAddMusicForm>(nullptr, &catalogue);
        form->show();
        form->edtCatalogNo->setText(u"HR"_s);
        TAddMusicForm::Run(form->actSearchByCatalogNo);
        QVERIFY(QTest::qWaitFor(
            [&] { return form->ActiveView()->controller()->recordCount() >= 20; }, 20000));
        QVERIFY(form->Search().Running());
        TAddMusicForm::Run(form->actNewTab);
        TAddMusicForm::Run(form->actSearchByCatalogNo); // always enabled
        form->SearchGrid->setCurrentIndex(0);
        TAddMusicForm::Run(form->actCloseTab);
        QVERIFY(QTest::qWaitFor(
            [&] { return form->ActiveView()->controller()->recordCount() >= 20; }, 20000));
        form->close();
        form.reset();
    }

    // A search whose service answers with an HTTP error, or cannot be reached at all, says
    // so in the status bar, and the run does not end as "Download complete".
    void failedSearchIsShown_data()
    {
        QTest::addColumn<bool>("unreachable");
        QTest::newRow("HTTP error") << false;
        QTest::newRow("no connection") << true;
    }
    void failedSearchIsShown()
    {
        QFETCH(bool, unreachable);
        server->setAnswer("/database/search",
                          testsupport::httpAnswer(404, "text/plain", "no such page"));
        // Port 1 of this machine takes no connections.
        TInfoGrabber closed;
        closed.ParseText(onlinetest::shippedCatalogueAt(u"http://127.0.0.1:1"_s));
        TAddMusicForm form(nullptr, unreachable ? &closed : &catalogue);
        form.show();
        form.ActivateSearchTab(1);
        form.edtBarcode->setText(u"123456"_s);
        form.UpdateActions();
        TAddMusicForm::Run(form.actSearchByBarcode);
        QVERIFY(idle(form));
        QTRY_VERIFY(form.StatusPanel0->text().contains(u"Failed to fetch data from"_s));
        QVERIFY2(unreachable || form.StatusPanel0->text().contains(u"404"_s),
                 qPrintable(form.StatusPanel0->text()));
        // The failure shows once; the run's end says only that it had errors.
        QTRY_COMPARE(form.StatusPanel1->text().trimmed(), u"Download ended with errors"_s);
    }

    // A service that answers with something that is not XML is named in the status, and
    // the parser's complaint goes to the debug log.
    void answerThatIsNotXmlNamesItsService()
    {
        serveResults(2, 0);
        server->setAnswer("/ws/2/release/", httpOk("application/xml", "this is <not xml"));
        testsupport::DebugLogCapture log;
        TAddMusicForm form(nullptr, &catalogue);
        form.show();
        form.ActivateSearchTab(1);
        form.edtBarcode->setText(u"123456"_s);
        form.UpdateActions();
        TAddMusicForm::Run(form.actSearchByBarcode);
        QVERIFY(idle(form));
        QTRY_VERIFY_WITH_TIMEOUT(form.StatusPanel0->text().contains(u"MusicBrainz: "_s), 60000);
        QVERIFY2(form.StatusPanel0->text().contains(u"does not parse"_s),
                 qPrintable(form.StatusPanel0->text()));
        QVERIFY(log.contains(u"does not parse"_s));
        server->setAnswer("/ws/2/release/",
                          httpOk("application/xml", onlinefixtures::kMusicBrainzSearch));
    }

    // Stop while a service is slow to answer: the status says the download stopped, not
    // that it is complete, and the next showing of the window starts with no status.
    void stopSaysStopped()
    {
        serveResults(3, 0);
        server->setAnswer("/database/search",
                          httpOk("application/json", discogsResults(server->baseUrl(), 3), 20000));
        TAddMusicForm form(nullptr, &catalogue);
        form.show();
        form.ActivateSearchTab(1);
        form.edtBarcode->setText(u"123456"_s);
        form.UpdateActions();
        TAddMusicForm::Run(form.actSearchByBarcode);
        QTRY_VERIFY_WITH_TIMEOUT(form.Search().Running(), 60000);
        form.UpdateActions();
        QVERIFY(form.actStop->isEnabled());
        TAddMusicForm::Run(form.actStop);
        QVERIFY(idle(form, 60000));
        QTRY_COMPARE_WITH_TIMEOUT(form.StatusPanel1->text().trimmed(), u"Download stopped"_s,
                                  60000);
        QVERIFY2(!form.StatusPanel0->text().contains(u"Failed"_s),
                 qPrintable(form.StatusPanel0->text()));
        form.close();
        form.show();
        QCOMPARE(form.StatusPanel0->text(), QString());
        QCOMPARE(form.StatusPanel1->text(), QString());
        // The new showing's result tab is empty and says so.
        QVERIFY(form.ActiveView());
        QCOMPARE(form.ActiveView()->controller()->recordCount(), 0);
        QCOMPARE(form.ActiveView()->emptyText(), u"< No data to display >"_s);
    }
};

QTEST_MAIN(TestAddMusicWindow)
#include "tst_addmusic_window.moc"
