// The HTTP client against a local server: status handling, error events,
// files, cookies, certificates and aborting from another thread.

#include "core/uDefaults.h"
#include "core/uOEM.h"
#include "online/uHTTPDownloader.h"

#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QtTest>

#include <thread>

using namespace Qt::StringLiterals;
using testsupport::HttpAnswer;
using testsupport::LocalHttpServer;

namespace {

struct ErrorLog {
    struct Entry {
        TDownloaderErrorType type;
        int code;
        QString text;
    };
    QList<Entry> entries;
    void attach(TDownloader &d)
    {
        d.OnDownloaderErrorEvent = [this](TDownloader *, TDownloaderErrorType type, int code,
                                          const QString &text) {
            entries.append({type, code, text});
        };
    }
};

} // namespace

class TestHTTPDownloader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        InetAccess = 1; // tests never go through a proxy
    }
    void cleanup() { OEMInfo = TOEMInfo(); }

    void textAnswerAndAgent()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer(
            "/t", HttpAnswer{200, "OK", "text/plain", "line 1\r\nzwei \xc3\xb6\nthree", 0, {}});
        TD10_4_Downloader d;
        d.setAgent(u"Zorvane-Test/1"_s);
        d.setURL(server.baseUrl() + u"/t"_s);
        QStringList lines;
        QVERIFY(d.DownloadAsTStrings(lines, 65001));
        QCOMPARE(lines, (QStringList{u"line 1"_s, u"zwei \u00f6"_s, u"three"_s}));
        QVERIFY(server.requests().value(0).raw.contains("User-Agent: Zorvane-Test/1\r\n"));
        QVERIFY(!d.Busy());
    }

    void codePageAnswer()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer("/t", HttpAnswer{200, "OK", "text/plain", "Caf\xe9 \x80", 0, {}});
        TD10_4_Downloader d;
        d.setURL(server.baseUrl() + u"/t"_s);
        QStringList lines;
        QVERIFY(d.DownloadAsTStrings(lines, 1252));
        QCOMPARE(lines, QStringList{u"Caf\u00e9 \u20ac"_s});
    }

    void notFound()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer("/missing",
                         HttpAnswer{404, "Not Found", "text/html", "<p>gone</p>", 0, {}});
        TD10_4_Downloader d;
        ErrorLog log;
        log.attach(d);
        d.setURL(server.baseUrl() + u"/missing"_s);
        QStringList lines;
        QVERIFY(!d.DownloadAsTStrings(lines, 65001));
        QCOMPARE(lines, QStringList{u"<p>gone</p>"_s});
        QCOMPARE(log.entries.size(), 1);
        QCOMPARE(log.entries[0].code, 404);
        QCOMPARE(log.entries[0].text, u"<p>gone</p>"_s);

        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(!d.DownloadAsStream(buffer));
        QCOMPARE(log.entries.size(), 2);
        QCOMPARE(log.entries[1].code, 404);
        QVERIFY(bytes.isEmpty());
    }

    // No answer at all: code 0, and the service keys of the request never
    // appear in the error text.
    void unreachableHostMasksKeys()
    {
        quint16 port = 0;
        {
            LocalHttpServer gone;
            QVERIFY(gone.listen());
            port = gone.port();
        }
        OEMInfo.DISCOGS_API_SECRET_KEY = u"s3cr3tvalue"_s;
        testsupport::DebugLogCapture capture;
        TD10_4_Downloader d;
        ErrorLog log;
        log.attach(d);
        d.setURL(u"http://127.0.0.1:%1/s?secret=s3cr3tvalue"_s.arg(port));
        QStringList lines;
        QVERIFY(!d.DownloadAsTStrings(lines, 65001));
        QCOMPARE(log.entries.size(), 1);
        QCOMPARE(log.entries[0].code, 0);
        QVERIFY(!log.entries[0].text.isEmpty());
        QVERIFY(!log.entries[0].text.contains(u"s3cr3tvalue"_s));
        for (const QString &line : capture.texts())
            QVERIFY2(!line.contains(u"s3cr3tvalue"_s), qPrintable(line));
    }

    void binaryReplacesLongerFile()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer("/f", HttpAnswer{200, "OK", "application/octet-stream", "short", 0, {}});
        QTemporaryDir dir;
        const QString target = dir.filePath(u"f.bin"_s);
        QVERIFY(testsupport::writeFile(target, QByteArray(1000, 'x')));
        TD10_4_Downloader d;
        qint64 doneSize = -1;
        d.OnDoneFileEvent = [&](TDownloader *, const QString &, qint64 size, QIODevice *) {
            doneSize = size;
        };
        d.setURL(server.baseUrl() + u"/f"_s);
        d.setFilename(target);
        QVERIFY(d.DownloadBinary(true));
        QCOMPARE(testsupport::readFile(target), QByteArray("short"));
        QCOMPARE(doneSize, 5);

        ErrorLog log;
        log.attach(d);
        d.setFilename(dir.filePath(u"no/such/folder/f.bin"_s));
        QVERIFY(!d.DownloadBinary(false));
        QCOMPARE(log.entries.size(), 1);
        QCOMPARE(log.entries[0].code, 0);
    }

    void selfSignedHttpsRefused()
    {
        ZRV_REQUIRE_TOOL("openssl");
        QTemporaryDir dir;
        QString cert, key;
        QVERIFY(testsupport::makeSelfSignedCertificate(dir.path(), cert, key));
        LocalHttpServer server;
        QVERIFY(server.listenTls(cert, key));
        server.setAnswer("/t", HttpAnswer{200, "OK", "text/plain", "should not arrive", 0, {}});
        TD10_4_Downloader d;
        ErrorLog log;
        log.attach(d);
        d.setURL(server.baseUrl() + u"/t"_s);
        QStringList lines;
        QVERIFY(!d.DownloadAsTStrings(lines, 65001));
        QVERIFY(lines.isEmpty());
        QCOMPARE(log.entries.size(), 1);
        QCOMPARE(log.entries[0].code, 0);
        QCOMPARE(server.requestCount(), 0);
    }

    void redirectsFollowed()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer("/old",
                         HttpAnswer{302, "Found", "text/plain", "", 0, {{"Location", "/new"}}});
        server.setAnswer("/new", HttpAnswer{200, "OK", "text/plain", "moved", 0, {}});
        TD10_4_Downloader d;
        d.setURL(server.baseUrl() + u"/old"_s);
        QStringList lines;
        QVERIFY(d.DownloadAsTStrings(lines, 65001));
        QCOMPARE(lines, QStringList{u"moved"_s});
    }

    void cookiesSharedByHolder()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer(
            "/set",
            HttpAnswer{200, "OK", "text/plain", "x", 0, {{"Set-Cookie", "sid=42; Path=/"}}});
        server.setAnswer("/use", HttpAnswer{200, "OK", "text/plain", "y", 0, {}});
        THTTPCookieManager holder;
        TD10_4_Downloader first(&holder);
        TD10_4_Downloader second(&holder);
        QStringList lines;
        first.setURL(server.baseUrl() + u"/set"_s);
        QVERIFY(first.DownloadAsTStrings(lines, 65001));
        second.setURL(server.baseUrl() + u"/use"_s);
        QVERIFY(second.DownloadAsTStrings(lines, 65001));
        QVERIFY(server.requests().value(1).raw.contains("Cookie: sid=42"));
    }

    void abortFromAnotherThread()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer("/slow", HttpAnswer{200, "OK", "text/plain", "late", 5000, {}});
        TD10_4_Downloader d;
        ErrorLog log;
        log.attach(d);
        d.setURL(server.baseUrl() + u"/slow"_s);
        std::thread aborter([&] {
            while (!d.Busy() || server.requestCount() == 0)
                QThread::msleep(5);
            d.AbortDownload();
        });
        QElapsedTimer timer;
        timer.start();
        QStringList lines;
        const bool ok = d.DownloadAsTStrings(lines, 65001);
        aborter.join();
        QVERIFY(!ok);
        QVERIFY(timer.elapsed() < 4000);
        QCOMPARE(log.entries.size(), 1);
        // Clear makes it usable again.
        server.setAnswer("/fast", HttpAnswer{200, "OK", "text/plain", "ok", 0, {}});
        d.Clear();
        d.setURL(server.baseUrl() + u"/fast"_s);
        QVERIFY(d.DownloadAsTStrings(lines, 65001));
    }

    // Importer and updater threads call the client from threads of their own.
    void downloadOnPlainThread()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer("/t", HttpAnswer{200, "OK", "text/plain", "from a thread", 0, {}});
        QStringList lines;
        bool ok = false;
        std::thread worker([&] {
            TD10_4_Downloader d;
            d.setURL(server.baseUrl() + u"/t"_s);
            ok = d.DownloadAsTStrings(lines, 65001);
        });
        worker.join();
        QVERIFY(ok);
        QCOMPARE(lines, QStringList{u"from a thread"_s});
    }

    void manualProxy()
    {
        LocalHttpServer proxy;
        QVERIFY(proxy.listen());
        proxy.setAnswer("http://music.invalid/x",
                        HttpAnswer{200, "OK", "text/plain", "via proxy", 0, {}});
        InetAccess = 2;
        ProxyHost = u"127.0.0.1"_s;
        ProxyPort = proxy.port();
        ProxyUsername.clear();
        TD10_4_Downloader d;
        d.setURL(u"http://music.invalid/x"_s);
        QStringList lines;
        const bool ok = d.DownloadAsTStrings(lines, 65001);
        InetAccess = 1;
        QVERIFY(ok);
        QCOMPARE(lines, QStringList{u"via proxy"_s});
        QVERIFY(!proxy.requests().value(0).raw.contains("Proxy-Authorization"));
    }

    void internetTestLeavesNoFile()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer("/page", HttpAnswer{200, "OK", "text/html", "<html/>", 0, {}});
        const QDir temp(QDir::tempPath());
        const int before = int(temp.entryList({u"*.tmp"_s}, QDir::Files).size());
        QVERIFY(TestInternetConnection(server.baseUrl() + u"/page"_s));
        QVERIFY(!TestInternetConnection(server.baseUrl() + u"/none"_s));
        QCOMPARE(int(temp.entryList({u"*.tmp"_s}, QDir::Files).size()), before);
    }

    void downloaderThreadReportsOnMainThread()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer("/f", HttpAnswer{200, "OK", "application/octet-stream", "abc", 0, {}});
        QTemporaryDir dir;
        TDownloaderThread thread(GetDownloaderClass());
        thread.setURL(server.baseUrl() + u"/f"_s);
        thread.setFilename(dir.filePath(u"f"_s));
        bool done = false;
        bool onMain = false;
        thread.OnDoneFileEvent = [&](TDownloaderThread *, const QString &, qint64 size,
                                     QIODevice *) {
            done = size == 3;
            onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        };
        thread.start();
        QTRY_VERIFY(done);
        QVERIFY(onMain);
        QVERIFY(thread.wait(5000));
        QCOMPARE(testsupport::readFile(dir.filePath(u"f"_s)), QByteArray("abc"));
    }
};

QTEST_GUILESS_MAIN(TestHTTPDownloader)
#include "tst_httpdownloader.moc"
