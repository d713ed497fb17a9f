// Discogs collection importers against a local server: the collection listing over three
// pages, the releases fetched through the shipped get-release action, and the ids of an
// exported CSV file.

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "database/dmMain.h"
#include "import/uImportRun.h"
#include "import/uImport_Discogs.h"
#include "online/uInfoGrabber.h"

#include "online/OnlineFixtures.h"
#include "support/ImportFixtures.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using testsupport::HttpAnswer;
using testsupport::LocalHttpServer;

namespace {

// With ZRV_SOURCE_DIR unset the path starts at "/src". The trailing slash matters, because callers
// append bare file names.
QString shippedFolder()
{
    return qEnvironmentVariable("ZRV_SOURCE_DIR") + u"/src/resources/InfoGrabber/"_s;
}

HttpAnswer json(const QByteArray &body, int status = 200)
{
    return testsupport::httpAnswer(status, "application/json", body);
}

// `from` is a request count taken before a run, so requests of earlier tests drop out. The prefix
// test then drops the release fetches such as "/releases/4242", leaving the listing pages in the
// order of the server's record.
QList<QByteArray> listingTargets(const LocalHttpServer &server, int from)
{
    QList<QByteArray> targets;
    for (const auto &r : server.requests().mid(from))
        if (r.target.startsWith("/users/"))
            targets << r.target;
    return targets;
}

} // namespace

// The tests share one server and one temporary folder. Each test that needs a catalogue gives it a
// file name of its own, so row counts don't mix, while the server's request record runs on from
// test to test.
class TestImportDiscogs : public QObject
{
    Q_OBJECT

private:
    LocalHttpServer server;
    QTemporaryDir dir;

    // Runs the importer to its end and returns the releases and tracks of its done event. Error
    // events are only logged as warnings, so a test sees them in the counts and not as a failure
    // here. A negative `stopAfterMs` means that no stop is requested.
    QPair<int, int> run(TZRVImporter &importer, TDataModuleMain *dm, int stopAfterMs = -1)
    {
        importer.SetDataModule(dm);
        // Stays at -1, -1 if no done event arrives, which tells a run that never reported its end
        // from one that ended with 0 and 0.
        QPair<int, int> done{-1, -1};
        // The importer is the timer's context object, so a stop still pending when the importer is
        // destroyed is dropped and not called on a dead reference.
        if (stopAfterMs >= 0)
            QTimer::singleShot(stopAfterMs, &importer, [&importer] { importer.Terminate(); });
        RunImporterToEnd(importer, [&done](const QJsonObject &e) {
            if (e.value(u"event"_s).toString() == u"done"_s)
                done = {e.value(u"releases"_s).toInt(), e.value(u"tracks"_s).toInt()};
            else if (e.value(u"event"_s).toString() == u"error"_s)
                qWarning("%s", qPrintable(e.value(u"message"_s).toString()));
        });
        return done;
    }

private slots:
    void initTestCase()
    {
        LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s);
        testsupport::setOption(QStringLiteral("InetAccess"), 1);
        OpenSettings(u"Software\\ZorvaneImportDiscogsTest"_s);
        // The server has to listen before anything below asks for its base address, which goes
        // into both the services text and the release answer.
        QVERIFY(server.listen());
        const QString folder = GetInfoGrabberFolder();
        for (const QString &name : QDir(shippedFolder()).entryList(QDir::Files)) {
            // QFile::copy doesn't overwrite, so a file left by an earlier run has to go first. The
            // result of the removal is ignored because there may be nothing to remove.
            QFile::remove(folder + name);
            QVERIFY(QFile::copy(shippedFolder() + name, folder + name));
        }
        QString text =
            QString::fromUtf8(testsupport::readFile(shippedFolder() + u"infograbber.xml"_s));
        // Only the text parsed in this process points to the local server; the file copied above
        // keeps its shipped address.
        text.replace(u"https://api.discogs.com"_s, server.baseUrl());
        InfoGrabber().ParseText(text);
        QVERIFY(InfoGrabber().InfoGrabberServices.GetServiceByName(u"Discogs"_s));
        // Of the two ids the listings use, only 4242 gets an answer. Id 5 has none, which is what
        // makes it unknown to the service in the tests below.
        server.setAnswer("/releases/4242", json(QString::fromUtf8(onlinefixtures::kDiscogsRelease)
                                                    .replace(u"BASE"_s, server.baseUrl())
                                                    .toUtf8()));
    }

    void pageAddress()
    {
        // The name has to stay a single path segment: its slash becomes %2F, and ? and & are
        // escaped so that they can't begin or split the query. The ü becomes its two UTF-8 bytes,
        // %C3%BC. The host's own trailing slash must not be doubled.
        QCOMPARE(DiscogsCollectionPageURL(u"https://h/"_s, u"dj shadow/ü?&"_s, 2),
                 u"https://h/users/dj%20shadow%2F%C3%BC%3F%26/collection/folders/0/releases"
                 "?page=2&per_page=100"_s);
    }

    void csvIds_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<qint64>>("ids");
        // The header cell " Release_ID " is matched without its blanks and case, as the third
        // column. The quoted "A, B" counts as one cell, so 249504 is still third. "notanumber" and
        // the line with too few cells give nothing, and the repeated id is kept.
        QTest::newRow("comma, header with blanks and case")
            << QStringList{u"Catalog#,Artist, Release_ID ,Title"_s, u"K 1,\"A, B\",249504,X"_s,
                           u"K 2,C,notanumber,Y"_s, u"K 3,D,249504,Z"_s, u"short"_s}
            << QList<qint64>{249504, 249504};
        // The tab and the doubled quotes inside the quoted cell don't end it, so 5 is read as the
        // third cell. The last line has commas under a tabbed header and must still give 7, so the
        // header's separator can't be imposed on every line.
        QTest::newRow("tab") << QStringList{u"Catalog#\tArtist\trelease_id"_s,
                                            u"K 1\t\"A\tquoted\"\"x\"\t5"_s, u"K 2,C,7"_s}
                             << QList<qint64>{5, 7};
        QTest::newRow("no release_id column") << QStringList{u"a,b"_s, u"1,2"_s} << QList<qint64>{};
        QTest::newRow("header only") << QStringList{u"release_id"_s} << QList<qint64>{};
    }
    void csvIds()
    {
        QFETCH(QStringList, lines);
        QFETCH(QList<qint64>, ids);
        QCOMPARE(DiscogsReleaseIdsFromCSV(lines), ids);
    }

    void collectionOverThreePages()
    {
        // Ends at "page=" so that each answer and each expected target can add its own number. The
        // user name "dj shadow/1" appears here in its escaped form.
        const QByteArray base = "/users/dj%20shadow%2F1/collection/folders/0/releases?page=";
        server.setAnswer(base + "1&per_page=100", json(R"({"pagination":{"page":1,"pages":3},
                                  "releases":[{"id":4242},{"id":5}]})"));
        // A later page cannot raise the number of pages; a failed page is counted and skipped.
        server.setAnswer(base + "2&per_page=100",
                         json(R"({"pagination":{"pages":9},"releases":[{"id":4242}]})"));
        server.setAnswer(base + "3&per_page=100", json("oops", 500));
        // Page 4 has a good answer on purpose: a run that believed the 9 pages announced by page 2
        // would fetch it and import 4242 a third time.
        server.setAnswer(base + "4&per_page=100", json(R"({"releases":[{"id":4242}]})"));
        // The host is a setting.
        Settings->SetStringValue(QLatin1String(kDiscogsHostSetting), QString(), server.baseUrl());

        const QString db = dir.filePath(u"pages.db"_s);
        auto dm = importfix::connectedCatalogue(db);
        const int before = server.requestCount();
        TZRVImporter_DiscogsCollectionByUsername importer;
        importer.InputPath = u"dj shadow/1"_s;
        // Only what was stored: id 5 is unknown to the service.
        QCOMPARE(run(importer, dm.get()), qMakePair(2, 4));
        // The exact list shows that the failed third page is asked for once, with no second try,
        // and that page 4 is never requested.
        QCOMPARE(listingTargets(server, before),
                 (QList<QByteArray>{base + "1&per_page=100", base + "2&per_page=100",
                                    base + "3&per_page=100"}));
        // The failed page counts as read too: 3 pages read, 1 of them failed.
        QCOMPARE(importer.ListingPagesRead, 3);
        QCOMPARE(importer.ListingPagesFailed, 1);
        // Id 5 is unknown to the service; 4242 is listed twice and imported twice.
        QCOMPARE(importfix::sqlRows(
                     db, u"SELECT Artist, ReleaseName, DiscogsID FROM Releases2 ORDER BY ID"_s),
                 (QStringList{u"AC/DC|Back In Black|4242"_s, u"AC/DC|Back In Black|4242"_s}));
        // Two tracks for each of the two stored copies of 4242, the same 4 that the done event
        // reported.
        QCOMPARE(importfix::sqlRows(db, u"SELECT COUNT(*) FROM Tracks2"_s), QStringList{u"4"_s});
        Settings->SetStringValue(QLatin1String(kDiscogsHostSetting), QString(), QString());
    }

    void listingCanBeStopped()
    {
        // An answer that announces far more pages than anyone has.
        HttpAnswer slow = json(R"({"pagination":{"pages":1000000},"releases":[{"id":5}]})");
        // At 30 ms an answer, a stop after 400 ms leaves time for roughly 13 pages, far from both
        // bounds checked at the end.
        slow.delayMs = 30;
        server.setAnswer("/users/many/collection/folders/0/releases", slow);
        auto dm = importfix::connectedCatalogue(dir.filePath(u"stop.db"_s));
        const int before = server.requestCount();
        TZRVImporter_DiscogsCollectionByUsername importer;
        // Here the host is set on the importer itself, without going through the settings as the
        // test above does.
        importer.Host = server.baseUrl();
        importer.InputPath = u"many"_s;
        // A stopped run still sends its done event, with zeros; without that event the pair would
        // be -1, -1.
        QCOMPARE(run(importer, dm.get(), 400), qMakePair(0, 0));
        const int asked = int(listingTargets(server, before).size());
        QVERIFY2(asked > 1 && asked < 100, qPrintable(QString::number(asked)));
    }

    void exportedCsvAndPastedText()
    {
        const QString db = dir.filePath(u"csv.db"_s);
        auto dm = importfix::connectedCatalogue(db);
        // The file begins with a UTF-8 byte order mark and has CRLF line ends. Since release_id is
        // the last column, the line end comes right after both the header name and the id.
        QVERIFY(testsupport::writeFile(dir.filePath(u"export.csv"_s),
                                       "\xEF\xBB\xBF"
                                       "Catalog#,Artist,Title,release_id\r\n"
                                       "K 50735,AC/DC,Back In Black,4242\r\n"));
        TZRVImporter_DiscogsCollectionByCSV fromFile;
        fromFile.InputPath = dir.filePath(u"export.csv"_s);
        QCOMPARE(run(fromFile, dm.get()), qMakePair(1, 2));

        // Pasted text wins over the file, which need not even exist.
        TZRVImporter_DiscogsCollectionByCSV pasted;
        pasted.InputPath = dir.filePath(u"missing.csv"_s);
        // The header comes after an empty line and is indented, and still has to be recognised as
        // the header.
        pasted.Data = u"\n  release_id\tTitle\n5\tUnknown\n"_s;
        // Id 5 is unknown to the service: nothing stored, and passed over in the summary.
        QCOMPARE(run(pasted, dm.get()), qMakePair(0, 0));
        QCOMPARE(fromFile.SkippedCount(), 0);
        QCOMPARE(pasted.SkippedCount(), 1);
        // Both runs use the same catalogue, so the one row is the release from the file.
        QCOMPARE(importfix::sqlRows(db, u"SELECT COUNT(*) FROM Releases2"_s), QStringList{u"1"_s});
    }

    void headlessToolReadsTheServicesCatalogue()
    {
        // The tool finds the services catalogue where the program keeps it: the importer
        // asks it for the Discogs get-release action before it reads a single id, so an
        // export without rows ends in a done event, not in "no get-release action".
        const QString tool = testsupport::builtProgram(u"zrv-import"_s);
        QVERIFY2(QFileInfo(tool).isExecutable(), qPrintable(tool + u" is not built"_s));
        const QString services = GetInfoGrabberFolder() + u"infograbber.xml"_s;
        // The tool is a process of its own and can't see the services text parsed in initTestCase,
        // so the catalogue has to be on disk in the folder.
        QFile::remove(services);
        QVERIFY(QFile::copy(shippedFolder() + u"infograbber.xml"_s, services));
        const QString csv = dir.filePath(u"tool export.csv"_s);
        QVERIFY(testsupport::writeFile(csv, "Catalog#,Artist,Title,release_id\r\n"));
        const QString db = dir.filePath(u"tool.db"_s);
        const testsupport::ToolResult r = testsupport::runTool(
            tool, {u"TZRVImporter_DiscogsCollectionByCSV"_s, csv, db, u"--create"_s});
        QVERIFY2(r.ok(), (r.err + r.out).constData());
        // Trimming removes the final line break; otherwise the last piece would be empty and not
        // the last event.
        const QList<QByteArray> lines = r.out.trimmed().split('\n');
        QVERIFY2(lines.last().contains("\"event\":\"done\""), r.out.constData());
        QCOMPARE(importfix::sqlRows(db, u"SELECT COUNT(*) FROM Releases2"_s), QStringList{u"0"_s});
    }
};

QTEST_GUILESS_MAIN(TestImportDiscogs)
#include "tst_importdiscogs.moc"
