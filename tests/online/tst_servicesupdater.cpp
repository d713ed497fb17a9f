// The services package updater: when an update is due, unpacking a package
// safely, and whole runs against a local update server.

#include "core/uDefaults.h"
#include "core/uRegistry.h"
#include "online/uHTTPDownloader.h"
#include "online/uServicesUpdater.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace testsupport;

namespace {

// A zip archive with the given entries, written by Python's zipfile (which
// writes any entry name, also the hostile ones).
QByteArray makeZip(const QList<QPair<QString, QByteArray>> &entries)
{
    // The archive is read back into memory before the temporary folder goes out of scope and takes
    // the file with it. Entry contents go through files named e0, e1 and so on, so binary data
    // never has to pass through the command line.
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("p.zip"));
    QString script = QStringLiteral(
        "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n");
    // With "python3 -c", sys.argv[0] is "-c" and sys.argv[1] is the output path. The empty second
    // item keeps the place of the script, which is not known until the loop below has built it.
    QStringList args{QStringLiteral("-c"), QString(), out};
    for (int i = 0; i < entries.size(); ++i) {
        const QString file = dir.filePath(QStringLiteral("e%1").arg(i));
        writeFile(file, entries[i].second);
        // Each entry adds two arguments, the name and the content file. Entry 0 reads sys.argv[2]
        // and sys.argv[3], entry 1 reads sys.argv[4] and sys.argv[5]. The name is an argument and
        // not script text, so quotes or backslashes in it need no escaping.
        script += QStringLiteral("z.writestr(sys.argv[%1], open(sys.argv[%2], 'rb').read())\n")
                      .arg(2 + 2 * i)
                      .arg(3 + 2 * i);
        args << entries[i].first << file;
    }
    script += QStringLiteral("z.close()\n");
    args[1] = script;
    const ToolResult r = runTool(QStringLiteral("python3"), args);
    // A failed run is only logged here, so a caller that depends on a real archive has to check
    // the bytes it gets.
    if (!r.ok())
        qWarning() << r.err;
    return readFile(out);
}

// Stores a time that lies secondsAgo seconds in the past, in spite of the name. A test for seven
// days passes 7 * 86400.
void setDays(const QString &name, qint64 secondsAgo)
{
    RegistryWriteDateTime(HKEY_CURRENT_USER, AppRegKey, name,
                          QDateTime::currentDateTime().addSecs(-secondsAgo));
}

// A services catalogue as an update package brings it, and the one installed before.
const QByteArray kNewCatalogue =
    R"(<Root><Services><service name="New"><search url="http://127.0.0.1/new"/></service>)"
    R"(</Services></Root>)";
const QByteArray kOldCatalogue =
    R"(<Root><Services><service name="Old"><search url="http://127.0.0.1/old"/></service>)"
    R"(</Services></Root>)";

// A zip archive of `count` small entries, made by Python's zipfile in one go.
QByteArray makeManyEntryZip(int count)
{
    // The whole archive is written by one Python process, because passing an argument pair for
    // each entry, as makeZip does, would not scale to tens of thousands. The catalogue counts as
    // one of the entries, so the loop adds count - 1 stylesheets: for 60000 these are S/0.xsl to
    // S/59998.xsl.
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("many.zip"));
    const ToolResult r =
        runTool(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                "z.writestr('infograbber.xml', sys.argv[3])\n"
                                "for i in range(int(sys.argv[2]) - 1):\n"
                                "    z.writestr('S/%d.xsl' % i, 'x')\nz.close()\n"),
                 out, QString::number(count), QString::fromUtf8(kNewCatalogue)});
    if (!r.ok())
        qWarning() << r.err;
    return readFile(out);
}

} // namespace

// Runs the extraction function directly and the update job on a thread, against one server and one
// services folder shared by the tests. init() puts the folder back before each test and each data
// row, but server answers and most settings carry over. Qt Test runs the slots in the order of
// declaration, and cutDownloadKeepsServices leaves a cut package on the server, so a test that
// relies on the package from initTestCase has to be declared before it.
class TestServicesUpdater : public QObject
{
    Q_OBJECT
private:
    // Created in initTestCase and deleted in cleanupTestCase; the tests change its answers.
    LocalHttpServer *server = nullptr;
    // Ends with a slash, so file names are appended to it directly.
    QString folder;

    // Runs one update job to its end on its own thread and returns its result. surTerminated
    // stands for a job that did not report within a minute, whatever result it holds.
    TServiceUpdaterResult runJob(bool checkVersions)
    {
        QThread thread;
        // The job has no parent, because moveToThread refuses an object that has one. It is
        // therefore deleted by hand below.
        auto *job =
            new TServicesUpdateJob(server->baseUrl(), checkVersions, folder, InfoGrabberFile);
        job->moveToThread(&thread);
        // The spy is connected before the thread starts, so even a job that ends at once cannot
        // finish unseen.
        QSignalSpy finished(job, &TServicesUpdateJob::finished);
        // The thread emits started from within itself and the job lives there, so run() executes
        // on the worker and not on the test's thread.
        connect(&thread, &QThread::started, job, &TServicesUpdateJob::run);
        thread.start();
        const bool ended = finished.wait(60000);
        // The thread is stopped and joined before the result is read and the job deleted, so
        // neither can race with code still running in the job.
        thread.quit();
        thread.wait();
        const auto result = job->result();
        delete job;
        return ended ? result : surTerminated;
    }

    // Sets up the state that a refused update must leave untouched. The folder is wiped first,
    // since a file such as Discogs/New.xsl from an earlier successful run would otherwise make
    // later checks meaningless. Old.xsl is in none of the packages, so it shows whether an update
    // keeps files it does not bring.
    void installOld()
    {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        writeFile(folder + QStringLiteral("infograbber.xml"), kOldCatalogue);
        writeFile(folder + QStringLiteral("Old.xsl"), "old stylesheet");
    }

private Q_SLOTS:
    void initTestCase()
    {
        ZRV_REQUIRE_TOOL(QStringLiteral("python3"));
        // The tests write and delete settings, so they are given a key of their own before the
        // first access.
        OpenSettings(QStringLiteral("Software\\ZorvaneTest\\ServicesUpdater"));
        InstallHTTPDownloader();
        // The process ID keeps parallel runs apart. The extra InfoGrabber level gives "../p.zip"
        // and "../x" in the tests a place inside this run's own folder instead of the shared
        // temporary folder.
        folder = QDir(QDir::tempPath())
                     .filePath(QStringLiteral("zrv-services-%1/InfoGrabber/")
                                   .arg(QCoreApplication::applicationPid()));
        SetInfoGrabberFile(folder + QStringLiteral("infograbber.xml"));
        server = new LocalHttpServer;
        QVERIFY(server->listen());
        // The good package, which stays in force until a test sets another. Services.ver gets no
        // answer here; the tests that check versions set it themselves.
        server->setAnswer(
            "/zorvane/Services.zip",
            httpAnswer(200, "application/zip",
                       makeZip({{QStringLiteral("infograbber.xml"), kNewCatalogue},
                                {QStringLiteral("Discogs/New.xsl"), "new stylesheet"}})));
    }
    void cleanupTestCase()
    {
        delete server;
        QDir(folder).removeRecursively();
    }
    void init()
    {
        // Written again each time because the "no update server" row of updateDue deletes it.
        RegistryWriteString(HKEY_CURRENT_USER, AppRegKey,
                            QString::fromLatin1(kServicesUpdateServerValue),
                            server->baseUrl() + QStringLiteral("/"));
        installOld();
    }

    void updateDue_data();
    void updateDue();
    void unpacksPackage();
    void refusesHostileEntries_data();
    void refusesHostileEntries();
    void brokenPackageKeepsServices();
    void newerVersionIsInstalled();
    void sameVersionFetchesNothing();
    void unreachableVersionFetchesAnyway();
    void cutDownloadKeepsServices();
    void packageThatIsNoCatalogueIsNotInstalled_data();
    void packageThatIsNoCatalogueIsNotInstalled();
};

void TestServicesUpdater::updateDue_data()
{
    // One row for each rule and its boundary. Where possible a row sets the other inputs so that
    // they point to the opposite answer, which leaves only the rule in question to explain the
    // result.
    QTest::addColumn<bool>("server");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<bool>("autoUpdate");
    QTest::addColumn<int>("interval");
    QTest::addColumn<qint64>("secondsAgo"); // -1: never updated
    QTest::addColumn<bool>("due");
    const qint64 day = 86400;
    // The file is missing, automatic update is on and no update was ever made, yet without a
    // server nothing is due.
    QTest::newRow("no update server") << false << false << true << 0 << qint64(-1) << false;
    // A missing services file makes an update due even with automatic update off and the last
    // update just now.
    QTest::newRow("file missing") << true << false << false << 3 << qint64(0) << true;
    // Switching automatic update off outweighs both the "every start" interval and the lack of any
    // earlier update.
    QTest::newRow("auto update off") << true << true << false << 0 << qint64(-1) << false;
    QTest::newRow("never updated") << true << true << true << 3 << qint64(-1) << true;
    QTest::newRow("every start") << true << true << true << 0 << qint64(60) << true;
    // The stored interval is a choice, not a number of days: 2 means 7 days. 7 * 86400 - 3600 =
    // 601200 seconds is one hour short, so nothing is due; the next row, at exactly 604800
    // seconds, is due, so the limit itself counts.
    QTest::newRow("7 days, 6d23h ago") << true << true << true << 2 << 7 * day - 3600 << false;
    QTest::newRow("7 days, 7 days ago") << true << true << true << 2 << 7 * day << true;
    QTest::newRow("interval 9 as 30 days, 29 days")
        << true << true << true << 9 << 29 * day << false;
    QTest::newRow("interval 9 as 30 days, 30 days")
        << true << true << true << 9 << 30 * day << true;
}

void TestServicesUpdater::updateDue()
{
    // This local flag hides the member pointer of the same name for the rest of the function.
    QFETCH(bool, server);
    QFETCH(bool, fileExists);
    QFETCH(bool, autoUpdate);
    QFETCH(int, interval);
    QFETCH(qint64, secondsAgo);
    QFETCH(bool, due);
    if (!server)
        RegistryDeleteValue(HKEY_CURRENT_USER, AppRegKey,
                            QString::fromLatin1(kServicesUpdateServerValue));
    if (!fileExists)
        QFile::remove(InfoGrabberFile);
    RegistryWriteBool(HKEY_CURRENT_USER, AppRegKey, QStringLiteral("Auto Update"), autoUpdate);
    RegistryWriteInteger(HKEY_CURRENT_USER, AppRegKey, QStringLiteral("Auto Update Interval"),
                         interval);
    // The time from an earlier row is still in the settings, as init() does not clear it. Without
    // this, a row with -1 would not test "never updated".
    RegistryDeleteValue(HKEY_CURRENT_USER, AppRegKey, QStringLiteral("Last Updated"));
    if (secondsAgo >= 0)
        setDays(QStringLiteral("Last Updated"), secondsAgo);
    QCOMPARE(IsServicesUpdateDue(), due);
}

void TestServicesUpdater::unpacksPackage()
{
    // The archive lies beside the services folder, not in it, so it cannot be mistaken for an
    // unpacked file.
    const QString zip = QDir(folder).filePath(QStringLiteral("../p.zip"));
    writeFile(zip, makeZip({{QStringLiteral("infograbber.xml"), kNewCatalogue},
                            {QStringLiteral("Sub/A.xsl"), "a"}}));
    QString error;
    QVERIFY2(ExtractServicesPackage(zip, folder, &error), qPrintable(error));
    // Unpacking merges into the folder: the catalogue is overwritten, the subfolder Sub is
    // created, and Old.xsl, which the package lacks, remains.
    QCOMPARE(readFile(folder + QStringLiteral("infograbber.xml")), kNewCatalogue);
    QCOMPARE(readFile(folder + QStringLiteral("Sub/A.xsl")), QByteArray("a"));
    QCOMPARE(readFile(folder + QStringLiteral("Old.xsl")), QByteArray("old stylesheet"));
    // No staging folder is left beside the services folder.
    const QStringList left =
        QDir(folder + QStringLiteral(".."))
            .entryList({QStringLiteral(".services-*")}, QDir::Dirs | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u',')));
}

void TestServicesUpdater::refusesHostileEntries_data()
{
    QTest::addColumn<QString>("name");
    // Both parent rows aim at the same file: "Sub/../../x" goes one level down and two up, so it
    // ends at "../x", where the test looks.
    QTest::newRow("parent") << QStringLiteral("../x");
    QTest::newRow("deep parent") << QStringLiteral("Sub/../../x");
    QTest::newRow("absolute") << QStringLiteral("/tmp/zrv-services-absolute");
    // Backslashes and drive letters are refused on every platform, also where they would be
    // ordinary characters of a file name.
    QTest::newRow("backslash") << QStringLiteral("..\\x");
    QTest::newRow("drive") << QStringLiteral("C:x");
}

void TestServicesUpdater::refusesHostileEntries()
{
    QFETCH(QString, name);
    const QString zip = QDir(folder).filePath(QStringLiteral("../p.zip"));
    writeFile(zip, makeZip({{QStringLiteral("infograbber.xml"), "new"}, {name, "evil"}}));
    QVERIFY(!ExtractServicesPackage(zip, folder));
    QVERIFY(!QFile::exists(QDir(folder).filePath(QStringLiteral("../x"))));
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/zrv-services-absolute")));
    // The entry before the hostile one was not moved in either.
    QCOMPARE(readFile(InfoGrabberFile), kOldCatalogue);
}

void TestServicesUpdater::brokenPackageKeepsServices()
{
    const QString zip = QDir(folder).filePath(QStringLiteral("../p.zip"));
    // Three kinds of bad package follow, and after each one the old catalogue must still be in
    // place.
    writeFile(zip, "this is not a zip archive");
    QString error;
    QVERIFY(!ExtractServicesPackage(zip, folder, &error));
    QVERIFY(error.contains(QStringLiteral("not a zip")));
    QCOMPARE(readFile(InfoGrabberFile), kOldCatalogue);
    // Larger than the bound.
    writeFile(zip, makeZip({{QStringLiteral("infograbber.xml"), QByteArray(4096, 'x')}}));
    // The 4096 equal bytes deflate to an archive far below 1000 bytes, so only the unpacked size
    // exceeds the limit passed here.
    QVERIFY(!ExtractServicesPackage(zip, folder, &error, 1000));
    QCOMPARE(readFile(InfoGrabberFile), kOldCatalogue);
    // Damaged data of an entry whose headers are intact.
    QByteArray catalogue;
    // The numbers vary (0, 919, 838 and so on, without repeats, as 7919 and 1000 share no factor),
    // which keeps the compressed data long enough for the damage done below.
    for (int i = 0; i < 500; ++i)
        catalogue += "<Service Id=\"" + QByteArray::number(i * 7919 % 1000) + "\"/>";
    QByteArray package = makeZip({{QStringLiteral("infograbber.xml"), catalogue}});
    // The first occurrence of the name is in the entry's local header, and the compressed data
    // follows it. With a 30-byte fixed header and a 15-character name, that is offset 45.
    const qsizetype data =
        package.indexOf("infograbber.xml") + qsizetype(qstrlen("infograbber.xml"));
    // Also catches a name that was not found: indexOf then gives -1, and -1 + 15 = 14 is not above
    // 30. The second part keeps the loop below inside the array.
    QVERIFY(data > 30 && data + 40 < package.size());
    // Flips bits in 32 bytes of the compressed data, leaving the lengths and headers as they were.
    // XOR with a nonzero value changes each byte for certain.
    for (qsizetype i = data + 8; i < data + 40; ++i)
        package[i] = char(package[i] ^ 0x5A);
    writeFile(zip, package);
    // Cleared so that a message left by the earlier calls cannot satisfy the check.
    error.clear();
    QVERIFY(!ExtractServicesPackage(zip, folder, &error));
    QVERIFY2(error.contains(QStringLiteral("broken entry \"infograbber.xml\"")), qPrintable(error));
    QCOMPARE(readFile(InfoGrabberFile), kOldCatalogue);
}

void TestServicesUpdater::newerVersionIsInstalled()
{
    // The line break after the number belongs to the test: "13\r\n" must still be read as 13,
    // which is newer than the stored 12.
    server->setAnswer("/zorvane/Services.ver", httpAnswer(200, "text/plain", "13\r\n"));
    RegistryWriteInteger(HKEY_CURRENT_USER, AppRegKey, QStringLiteral("ServicesVer"), 12);
    QCOMPARE(runJob(true), surOK);
    QCOMPARE(readFile(InfoGrabberFile), kNewCatalogue);
    QCOMPARE(readFile(folder + QStringLiteral("Discogs/New.xsl")), QByteArray("new stylesheet"));
    QCOMPARE(RegistryReadInteger(HKEY_CURRENT_USER, AppRegKey, QStringLiteral("ServicesVer"), -1),
             13);
}

void TestServicesUpdater::sameVersionFetchesNothing()
{
    server->setAnswer("/zorvane/Services.ver", httpAnswer(200, "text/plain", "13"));
    RegistryWriteInteger(HKEY_CURRENT_USER, AppRegKey, QStringLiteral("ServicesVer"), 13);
    // Removed first, so that its presence at the end proves that this run wrote it. A check that
    // finds nothing new still counts as an update for the interval.
    RegistryDeleteValue(HKEY_CURRENT_USER, AppRegKey, QStringLiteral("Last Updated"));
    const int before = server->requestCount();
    QCOMPARE(runJob(true), surNoUpdates);
    // Exactly one more request, the one for the version; the package was not asked for.
    QCOMPARE(server->requestCount(), before + 1);
    QCOMPARE(readFile(InfoGrabberFile), kOldCatalogue);
    QVERIFY(RegistryValueExists(HKEY_CURRENT_USER, AppRegKey, QStringLiteral("Last Updated")));
}

void TestServicesUpdater::unreachableVersionFetchesAnyway()
{
    // A version that cannot be read does not stop the update: the package is fetched although 13
    // is already stored.
    server->setAnswer("/zorvane/Services.ver", httpAnswer(404, "text/plain", "gone"));
    RegistryWriteInteger(HKEY_CURRENT_USER, AppRegKey, QStringLiteral("ServicesVer"), 13);
    QCOMPARE(runJob(true), surOK);
    QCOMPARE(readFile(InfoGrabberFile), kNewCatalogue);
    // A forced update stores 0, so the next check finds the server's version newer.
    QCOMPARE(RegistryReadInteger(HKEY_CURRENT_USER, AppRegKey, QStringLiteral("ServicesVer"), -1),
             0);
}

void TestServicesUpdater::cutDownloadKeepsServices()
{
    // The server announces the full length but sends only half of the bytes, so the client can
    // tell that the transfer broke off.
    const QByteArray package =
        makeZip({{QStringLiteral("infograbber.xml"), QByteArray(20000, 'n')}});
    HttpAnswer cut = httpAnswer(200, "application/zip", package.left(package.size() / 2));
    cut.declaredLength = package.size();
    server->setAnswer("/zorvane/Services.zip", cut);
    const int before = server->requestCount();
    // Without the version check, the requests counted below are those for the package alone.
    QCOMPARE(runJob(false), surFailed);
    // Three attempts in all, and the old services stay.
    QCOMPARE(server->requestCount(), before + 3);
    QCOMPARE(readFile(InfoGrabberFile), kOldCatalogue);
    QCOMPARE(readFile(folder + QStringLiteral("Old.xsl")), QByteArray("old stylesheet"));
}

void TestServicesUpdater::packageThatIsNoCatalogueIsNotInstalled_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QString>("reason");
    // Packs a catalogue together with a stylesheet, so the test can see that a refused catalogue
    // keeps the other files out as well.
    const auto with = [](const QByteArray &catalogue) {
        return makeZip({{QStringLiteral("infograbber.xml"), catalogue},
                        {QStringLiteral("Discogs/New.xsl"), "new stylesheet"}});
    };
    QTest::newRow("plain text") << with("new catalogue") << QStringLiteral("is not XML");
    QTest::newRow("XML cut short")
        << with(kNewCatalogue.left(kNewCatalogue.size() / 2)) << QStringLiteral("is not XML");
    QTest::newRow("XML without services")
        << with("<Root><Services/></Root>") << QStringLiteral("lists no services");
    // The catalogue in this package is valid, so the number of entries is the only reason left to
    // refuse it.
    QTest::newRow("60,000 entries")
        << makeManyEntryZip(60000) << QStringLiteral("holds 60000 entries");
}

// A package that would leave the online services empty or that no services package
// resembles is refused whole: the installed services and their version stay.
void TestServicesUpdater::packageThatIsNoCatalogueIsNotInstalled()
{
    QFETCH(QByteArray, package);
    QFETCH(QString, reason);
    // A failed Python run gives no usable archive, and the refusal below would then be for the
    // wrong reason.
    QVERIFY(!package.isEmpty());
    const QString zip = QDir(folder).filePath(QStringLiteral("../p.zip"));
    writeFile(zip, package);
    QString error;
    QVERIFY(!ExtractServicesPackage(zip, folder, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));

    // The whole run, as the updater window starts it.
    server->setAnswer("/zorvane/Services.zip", httpAnswer(200, "application/zip", package));
    server->setAnswer("/zorvane/Services.ver", httpAnswer(200, "text/plain", "13"));
    // 12 is older than the server's 13, so the run gets past the version check and really
    // downloads the package.
    RegistryWriteInteger(HKEY_CURRENT_USER, AppRegKey, QStringLiteral("ServicesVer"), 12);
    // A package that arrives but is refused gives surFailedToCopy, unlike the surFailed of a
    // broken download. The stored version stays at 12, so the next check again finds 13 newer.
    QCOMPARE(runJob(true), surFailedToCopy);
    QCOMPARE(readFile(InfoGrabberFile), kOldCatalogue);
    QCOMPARE(readFile(folder + QStringLiteral("Old.xsl")), QByteArray("old stylesheet"));
    QVERIFY(!QFile::exists(folder + QStringLiteral("Discogs/New.xsl")));
    QCOMPARE(RegistryReadInteger(HKEY_CURRENT_USER, AppRegKey, QStringLiteral("ServicesVer"), -1),
             12);
    // Puts the good package back, because server answers outlast the test.
    server->setAnswer("/zorvane/Services.zip",
                      httpAnswer(200, "application/zip",
                                 makeZip({{QStringLiteral("infograbber.xml"), kNewCatalogue},
                                          {QStringLiteral("Discogs/New.xsl"), "new stylesheet"}})));
}

// The job and the spy need an event loop but no windows, so a core application is enough.
QTEST_GUILESS_MAIN(TestServicesUpdater)
#include "tst_servicesupdater.moc"
