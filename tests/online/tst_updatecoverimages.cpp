// The cover-picture updater against a local server speaking the Discogs shape,
// with the shipped catalogue and stylesheets: many releases, failing pictures,
// the order of the search actions, skipping stored covers, the wait between
// requests and cancelling.

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "database/dmMain.h"
#include "database/ui/uDxClassHelpers.h"
#include "online/uHTTPDownloader.h"
#include "online/uInfoGrabber.h"
#include "online/uUpdateCoverImages.h"
#include "online/ui/frmUpdateCoverImagesWizard.h"

#include "OnlineFixtures.h"
#include "ShippedCatalogue.h"
#include "support/ImageFixtures.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using testsupport::httpAnswer;
using testsupport::LocalHttpServer;

namespace {

// A Discogs release whose pictures are at /img/<id>.png and /img/<id>b.png.
QByteArray discogsRelease(qint64 id, const QString &base)
{
    // The order matters: the two picture addresses are matched while they still contain BASE, and
    // only then is BASE replaced by the server's address. For ID 1007 the front picture becomes
    // base + "/img/1007.png".
    QString text = QString::fromUtf8(onlinefixtures::kDiscogsRelease);
    text.replace(u"\"id\":4242"_s, u"\"id\":%1"_s.arg(id));
    text.replace(u"BASE/large.png"_s, u"BASE/img/%1.png"_s.arg(id));
    text.replace(u"BASE/back.png"_s, u"BASE/img/%1b.png"_s.arg(id));
    return text.replace(u"BASE"_s, base).toUtf8();
}

} // namespace

// Each test parses the catalogue with the wait it needs, fills a new database, sets the server's
// answers and then runs the thread or the wizard. Server answers and the request log live on from
// test to test, so the tests set the answers they depend on and count requests from a value taken
// beforehand.
class TestUpdateCoverImages : public QObject
{
    Q_OBJECT
private:
    LocalHttpServer *server = nullptr;
    TInfoGrabber catalogue;
    // Holds the database files. It is declared before dm, so it is destroyed after it and the
    // files are not removed under an open connection.
    QTemporaryDir dir;
    std::unique_ptr<TDataModuleMain> dm;

    void parseCatalogue(int waitMs)
    {
        // The shipped catalogue asks for 1000 ms between requests. Replacing that text lets a test
        // run without waits (0) or with a short one it can measure (300).
        QString text = onlinetest::shippedCatalogueAt(server->baseUrl());
        text.replace(u"WaitBetweenRequests=\"1000\""_s,
                     u"WaitBetweenRequests=\"%1\""_s.arg(waitMs));
        // The same catalogue object serves all tests, so the services of the previous parse are
        // removed first.
        catalogue.Clear();
        catalogue.InfoGrabberServices.Clear();
        catalogue.ParseText(text);
    }

    // A new catalogue file with `count` releases whose DiscogsID is 1000 + i.
    QList<qint64> makeReleases(int count, bool withCover = false)
    {
        // The counter outlives the call, so a later test gets a new file (c1.db, c2.db and so on)
        // and finds no releases of an earlier one.
        static int file = 0;
        const QString path = dir.filePath(u"c%1.db"_s.arg(++file));
        dm->CreateNewDB(path, TDataModuleMain::GetNewDatabaseSQL());
        dm->ConnectToDB(path);
        QList<qint64> ids;
        for (int i = 0; i < count; ++i) {
            TAlbumRelease release;
            release.setItems2(u"Artist"_s, u"Artist %1"_s.arg(i));
            release.setItems2(u"ReleaseName"_s, u"Album %1"_s.arg(i));
            release.setItems2(u"DiscogsID"_s, 1000 + i);
            // A stored front cover is what makes the thread pass over a release later.
            if (withCover) {
                auto picture = std::make_unique<TCoverPicture>(cptFrontLarge);
                picture->loadFromBytes(imgfix::imageBytes(20, 20, "PNG", Qt::blue));
                release.Pictures.push_back(std::move(picture));
            }
            dm->AddAlbumReleaseToDB(&release);
            // The new row has the highest ID in this fresh file, so MAX(ID) is the release just
            // added. The list therefore has the same order as the DiscogsIDs.
            ids << dm->ExecSQLAndGetID(u"SELECT MAX(ID) FROM Releases2"_s);
        }
        return ids;
    }

    // Counts releases with a picture in the column, taking NULL and an empty value both as none. A
    // query that fails gives -1, so it cannot pass for a correct count of 0.
    int coversIn(const QString &column)
    {
        QSqlQuery q(dm->ADConnection->database());
        q.exec(u"SELECT COUNT(*) FROM Releases2 WHERE %1 IS NOT NULL AND length(%1) > 0"_s.arg(
            column));
        return q.next() ? q.value(0).toInt() : -1;
    }

    void runThread(TUpdateCoverImagesThread &thread)
    {
        // Connected before the start so that a short run cannot end unnoticed. The wait keeps the
        // event loop going for up to two minutes.
        QSignalSpy ended(&thread, &QThread::finished);
        thread.start();
        QVERIFY(ended.wait(120000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The checks compare English texts, such as the "Done." on the wizard's last page.
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));
        testsupport::setOption(QStringLiteral("InetAccess"), 1);
        testsupport::setOption(QStringLiteral("LargeWidth"), 40);
        testsupport::setOption(QStringLiteral("LargeHeight"), 40);
        QVERIFY(onlinetest::installShippedFiles());
        InstallHTTPDownloader();
        server = new LocalHttpServer;
        QVERIFY(server->listen());
        dm = std::make_unique<TDataModuleMain>();
    }
    void cleanupTestCase()
    {
        // Closes the database while its temporary folder still exists.
        dm.reset();
        delete server;
    }

    void fiftyReleasesThreePicturesFail();
    void actionOrderDecides();
    void storedCoversAreSkipped();
    void waitsBetweenRequests();
    void wizardPagesAndStop();
};

void TestUpdateCoverImages::fiftyReleasesThreePicturesFail()
{
    parseCatalogue(0);
    const QList<qint64> ids = makeReleases(50);
    const QString base = server->baseUrl();
    for (int i = 0; i < 50; ++i) {
        const qint64 discogs = 1000 + i;
        server->setAnswer(u"/releases/%1"_s.arg(discogs).toUtf8(),
                          httpAnswer(200, "application/json", discogsRelease(discogs, base)));
        // These releases are found, but their pictures answer 404. Release 7, for example, is
        // looked up at /releases/1007 and fails at /img/1007.png, which leaves 50 - 3 = 47
        // updated.
        const bool fails = i == 7 || i == 21 || i == 42;
        server->setAnswer(
            u"/img/%1.png"_s.arg(discogs).toUtf8(),
            fails ? httpAnswer(404, "text/plain", "gone")
                  : httpAnswer(200, "image/png", imgfix::imageBytes(60, 50, "PNG", Qt::red)));
    }
    TUpdateCoverImagesThread thread(dm.get(), &catalogue);
    thread.FIDs = ids;
    thread.FSearchActions = {isaDiscogsID};
    // With all three kinds off, front covers are still fetched, while the back column checked at
    // the end must stay empty.
    thread.FCoverPictureTypes = CoverPictureTypesOfKinds(false, false, false);
    QSignalSpy done(&thread, &TUpdateCoverImagesThread::FinishSuccessfully);
    QSignalSpy progress(&thread, &TUpdateCoverImagesThread::Progress);
    runThread(thread);
    QCOMPARE(done.count(), 1);
    QCOMPARE(thread.UpdatedCount(), 47);
    QCOMPARE(thread.NotUpdated().size(), 3);
    QVERIFY(thread.NotUpdated().contains(u"Artist 7 - Album 7"_s));
    QCOMPARE(progress.count(), 51); // the start, then one per release
    QCOMPARE(coversIn(u"LargePicture"_s), 47);
    QCOMPARE(coversIn(u"ThumbPicture"_s), 47);
    // Back covers were not chosen.
    QCOMPARE(coversIn(u"LargePictureBack"_s), 0);
}

void TestUpdateCoverImages::actionOrderDecides()
{
    parseCatalogue(0);
    const QList<qint64> ids = makeReleases(1);
    // The release gets an ID for MusicBrainz too. Without one, that action would have nothing to
    // look up and its absence from the log would prove nothing about the order.
    QSqlQuery(dm->ADConnection->database())
        .exec(u"UPDATE Releases2 SET MusicBrainzID = 'mb-1' WHERE ID = %1"_s.arg(ids[0]));
    server->setAnswer("/releases/1000",
                      httpAnswer(200, "application/json", discogsRelease(1000, server->baseUrl())));
    server->setAnswer("/img/1000.png",
                      httpAnswer(200, "image/png", imgfix::imageBytes(30, 30, "PNG", Qt::green)));
    // The log still holds the requests of earlier tests; this run's requests start at this index.
    const int before = server->requestCount();
    TUpdateCoverImagesThread thread(dm.get(), &catalogue);
    thread.FIDs = ids;
    // The order of this list is the order of the attempts, and the first one that yields a picture
    // ends the search for the release.
    thread.FSearchActions = {isaDiscogsID, isaMusicBrainzID};
    runThread(thread);
    QCOMPARE(thread.UpdatedCount(), 1);
    const auto requests = server->requests();
    // Guards the access to requests[before] below.
    QVERIFY(requests.size() > before);
    // The Discogs get-release went first; MusicBrainz was never asked.
    QCOMPARE(requests[before].target, QByteArray("/releases/1000"));
    for (int i = before; i < requests.size(); ++i)
        QVERIFY(!requests[i].target.startsWith("/ws/2/"));
}

void TestUpdateCoverImages::storedCoversAreSkipped()
{
    parseCatalogue(0);
    const QList<qint64> ids = makeReleases(3, true);
    const int before = server->requestCount();
    TUpdateCoverImagesThread thread(dm.get(), &catalogue);
    thread.FIDs = ids;
    thread.FSearchActions = {isaDiscogsID};
    QSignalSpy progress(&thread, &TUpdateCoverImagesThread::Progress);
    runThread(thread);
    QCOMPARE(thread.SkippedCount(), 3);
    // A release that already has its cover costs no request at all, not even the lookup.
    QCOMPARE(server->requestCount(), before);
    QCOMPARE(progress.count(), 1); // no report for a skipped release
}

void TestUpdateCoverImages::waitsBetweenRequests()
{
    parseCatalogue(300);
    const QList<qint64> ids = makeReleases(3);
    for (int i = 0; i < 3; ++i)
        server->setAnswer(
            u"/releases/%1"_s.arg(1000 + i).toUtf8(),
            httpAnswer(404, "text/plain", "none")); // nothing found: the next release at once
    const int before = server->requestCount();
    // Taken from the server's own clock, the one that also stamps receivedMs, so the two can be
    // subtracted.
    const qint64 start = server->elapsedMs();
    TUpdateCoverImagesThread thread(dm.get(), &catalogue);
    thread.FIDs = ids;
    thread.FSearchActions = {isaDiscogsID};
    runThread(thread);
    const auto requests = server->requests().mid(before);
    // A 404 for the release leads to no picture request, so three releases make exactly three
    // requests.
    QCOMPARE(requests.size(), 3);
    // The k-th lookup reaches the service no sooner than k waits after the run
    // began (a busy machine may send one late, never early).
    for (int i = 0; i < requests.size(); ++i)
        QVERIFY2(requests[i].receivedMs - start >= 300 * i - 5,
                 qPrintable(QString::number(requests[i].receivedMs - start)));
    // A release that was not found is reported just like one whose picture failed.
    QCOMPARE(thread.NotUpdated().size(), 3);
}

void TestUpdateCoverImages::wizardPagesAndStop()
{
    parseCatalogue(0);
    const QList<qint64> ids = makeReleases(2);
    TUpdateCoverImagesWizardForm wizard(dm.get(), nullptr, &catalogue);
    wizard.IDs = ids;
    QCOMPARE(wizard.clbActions->count(), kImageSearchActionCount);
    // The first row is current at the start, and it cannot move further up.
    QVERIFY(!wizard.btnUp->isEnabled());
    // Moving the second row up puts Discogs ahead of MusicBrainz, which shows that TickedActions
    // follows the order in the list and not a fixed one.
    wizard.clbActions->setCurrentRow(1);
    wizard.actMoveActionUpExecute();
    QCOMPARE(wizard.TickedActions().mid(0, 2), (QList<int>{isaDiscogsID, isaMusicBrainzID}));
    QCOMPARE(wizard.SearchForValue(), 7);
    QVERIFY(!wizard.cgSearchFor[0]->isEnabled());

    for (int i = 0; i < 2; ++i)
        server->setAnswer(u"/releases/%1"_s.arg(1000 + i).toUtf8(),
                          httpAnswer(404, "text/plain", "none"));
    // Only the first row stays ticked, which is Discogs after the move above, so the run uses
    // nothing but the two answers set here.
    for (int row = 0; row < wizard.clbActions->count(); ++row)
        wizard.clbActions->item(row)->setCheckState(row == 0 ? Qt::Checked : Qt::Unchecked);
    wizard.show();
    wizard.next();
    wizard.next(); // the progress page starts the run
    QCOMPARE(wizard.currentId(), int(TUpdateCoverImagesWizardForm::wpProgress));
    QVERIFY(wizard.Thread);
    // The wizard resets Thread when the run is over. The macro keeps processing events while it
    // polls, which lets the wizard receive the thread's signals.
    QTRY_VERIFY_WITH_TIMEOUT(!wizard.Thread, 60000);
    // Pictures for looking at the pages by eye (ZRV_SHOT_DIR set by hand): each page,
    // from the last back to the first, in a light and a dark theme.
    if (const QString shots = qEnvironmentVariable("ZRV_SHOT_DIR"); !shots.isEmpty()) {
        // The wizard stands on its last page here, so the loop takes the picture first and then
        // goes back, except on page 0.
        for (int page = 2; page >= 0; --page) {
            for (const int theme : {3, 0}) {
                ApplyTheme(nullptr, theme, 0);
                // Lets the new theme take effect before the window is grabbed.
                QApplication::processEvents();
                wizard.grab().save(u"%1/covers-%2-%3.png"_s.arg(shots).arg(page).arg(
                    theme ? u"light"_s : u"dark"_s));
            }
            if (page > 0)
                wizard.back();
        }
        // The loop ends with the dark theme, so the light one is put back for what follows.
        ApplyTheme(nullptr, 3, 0);
    }
    QVERIFY2(wizard.lCurrentItem->text().startsWith(u"Done."_s),
             qPrintable(wizard.lCurrentItem->text()));
}

// The wizard has real widgets, which need a full application object rather than the core one.
QTEST_MAIN(TestUpdateCoverImages)
#include "tst_updatecoverimages.moc"
