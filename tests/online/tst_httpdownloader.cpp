// The HTTP client against a local server: status handling, error events,
// files, cookies, certificates and aborting from another thread.

#include "core/uDefaults.h"
#include "core/uOEM.h"
#include "online/uHTTPDownloader.h"

#include "OnWorker.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QtTest>

#include <thread>

using namespace Qt::StringLiterals;
using onlinetest::onWorker;
using testsupport::allClosedByClient;
using testsupport::HttpAnswer;
using testsupport::httpAnswer;
using testsupport::httpOk;
using testsupport::LocalHttpServer;
using testsupport::NeverAnswersMs;
using testsupport::noneAnswered;

namespace {

// Collects what a downloader reports through its error event, so a test can count failures as well
// as read them. The list has no lock: the tests look at entries only after the download call has
// returned or its thread has been joined.
struct ErrorLog {
    struct Entry {
        TDownloaderErrorType type;
        int code;
        QString text;
    };
    QList<Entry> entries;
    // The handler captures this, so the log must stay at its address for as long as the downloader
    // can report. Attaching replaces a handler set earlier on the same downloader.
    void attach(TDownloader &d)
    {
        d.OnDownloaderErrorEvent = [this](TDownloader *, TDownloaderErrorType type, int code,
                                          const QString &text) {
            entries.append({type, code, text});
        };
    }
};

} // namespace

// Drives the downloader from the outside: a test registers answers by path on a local server,
// starts a download, then checks the result, the logged events and the raw request the server saw.
// Blocking downloads run through onWorker or on a std::thread, because the client refuses them on
// the main thread. Qt Test runs the slots one after another in one process, so options and OEMInfo
// are shared state that has to be put back. The later tests cover the thread class and the
// signal-based request, which need the event loop of the main thread to deliver their reports.
class TestHTTPDownloader : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test. manualProxy changes this option and sets it to 1 again, so
    // the tests after it still connect directly.
    void initTestCase()
    {
        testsupport::setOption(QStringLiteral("InetAccess"), 1); // tests never go through a proxy
    }
    // Runs after each test function, also after a failed one. Without it the secret key and the
    // product name that two tests put into the global OEMInfo would reach the tests that follow.
    void cleanup() { OEMInfo = TOEMInfo(); }

    void textAnswerAndAgent()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        // Mixes both line endings and a two-byte character: CR LF and a lone LF must each end a
        // line, and the bytes C3 B6 must become the single character U+00F6 under code page 65001,
        // which is UTF-8.
        server.setAnswer("/t", httpOk("text/plain", "line 1\r\nzwei \xc3\xb6\nthree"));
        TD10_4_Downloader d;
        d.setAgent(u"Zorvane-Test/1"_s);
        d.setURL(server.baseUrl() + u"/t"_s);
        QStringList lines;
        QVERIFY(onWorker([&] { return d.DownloadAsTStrings(lines, 65001); }));
        QCOMPARE(lines, (QStringList{u"line 1"_s, u"zwei \u00f6"_s, u"three"_s}));
        // With no request recorded, value(0) yields an empty entry, so the check fails instead of
        // reading past the end of the list.
        QVERIFY(server.requests().value(0).raw.contains("User-Agent: Zorvane-Test/1\r\n"));
        QVERIFY(!d.Busy());
    }

    void codePageAnswer()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        // The byte 80 tells code page 1252 from Latin-1: 1252 maps it to the euro sign U+20AC,
        // Latin-1 to a control character. E9 is the same letter in both.
        server.setAnswer("/t", httpOk("text/plain", "Caf\xe9 \x80"));
        TD10_4_Downloader d;
        d.setURL(server.baseUrl() + u"/t"_s);
        QStringList lines;
        QVERIFY(onWorker([&] { return d.DownloadAsTStrings(lines, 1252); }));
        QCOMPARE(lines, QStringList{u"Caf\u00e9 \u20ac"_s});
    }

    // A 404 makes both forms return false, but they treat the body differently. The text form
    // still fills the lines with it, while the stream form leaves the buffer empty. The log grows
    // from one entry to two, so a failed call reports exactly once.
    void notFound()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer("/missing", httpAnswer(404, "text/html", "<p>gone</p>"));
        TD10_4_Downloader d;
        ErrorLog log;
        log.attach(d);
        d.setURL(server.baseUrl() + u"/missing"_s);
        QStringList lines;
        QVERIFY(!onWorker([&] { return d.DownloadAsTStrings(lines, 65001); }));
        QCOMPARE(lines, QStringList{u"<p>gone</p>"_s});
        QCOMPARE(log.entries.size(), 1);
        QCOMPARE(log.entries[0].code, 404);
        QCOMPARE(log.entries[0].text, u"<p>gone</p>"_s);

        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(!onWorker([&] { return d.DownloadAsStream(buffer); }));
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
            // The server exists only to obtain a port number. It is destroyed at the end of this
            // block, before the request is made, so the URL points to a port where this server no
            // longer listens.
            LocalHttpServer gone;
            QVERIFY(gone.listen());
            port = gone.port();
        }
        // The same value goes into the key and into the query of the URL below. It has to match,
        // since the test is about a known key turning up inside a request.
        OEMInfo.DISCOGS_API_SECRET_KEY = u"s3cr3tvalue"_s;
        // Has to exist before the download starts, otherwise log lines written during the request
        // would be missed by the loop at the end.
        testsupport::DebugLogCapture capture;
        TD10_4_Downloader d;
        ErrorLog log;
        log.attach(d);
        d.setURL(u"http://127.0.0.1:%1/s?secret=s3cr3tvalue"_s.arg(port));
        QStringList lines;
        QVERIFY(!onWorker([&] { return d.DownloadAsTStrings(lines, 65001); }));
        QCOMPARE(log.entries.size(), 1);
        QCOMPARE(log.entries[0].code, 0);
        // An empty text would pass the masking check below without proving anything, so the
        // message must have content first.
        QVERIFY(!log.entries[0].text.isEmpty());
        QVERIFY(!log.entries[0].text.contains(u"s3cr3tvalue"_s));
        for (const QString &line : capture.texts())
            QVERIFY2(!line.contains(u"s3cr3tvalue"_s), qPrintable(line));
    }

    void binaryReplacesLongerFile()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer("/f", httpOk("application/octet-stream", "short"));
        QTemporaryDir dir;
        const QString target = dir.filePath(u"f.bin"_s);
        // The old file is longer than the answer on purpose. Writing 5 bytes over 1000 without
        // truncating would leave 995 bytes of 'x' behind, and the comparison with "short" would
        // fail.
        QVERIFY(testsupport::writeFile(target, QByteArray(1000, 'x')));
        TD10_4_Downloader d;
        // Starts at a size no download can have, so an event that never came differs from one that
        // reported an empty file.
        qint64 doneSize = -1;
        d.OnDoneFileEvent = [&](TDownloader *, const QString &, qint64 size, QIODevice *) {
            doneSize = size;
        };
        d.setURL(server.baseUrl() + u"/f"_s);
        d.setFilename(target);
        QVERIFY(onWorker([&] { return d.DownloadBinary(true); }));
        QCOMPARE(testsupport::readFile(target), QByteArray("short"));
        QCOMPARE(doneSize, 5);

        // Attached only after the successful download, so the single entry expected below belongs
        // to the failing call.
        ErrorLog log;
        log.attach(d);
        // The parent folders do not exist, so the target cannot be created. The server would
        // answer normally, which makes this a local failure: it is reported with code 0, not with
        // an HTTP status.
        d.setFilename(dir.filePath(u"no/such/folder/f.bin"_s));
        QVERIFY(!onWorker([&] { return d.DownloadBinary(false); }));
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
        server.setAnswer("/t", httpOk("text/plain", "should not arrive"));
        TD10_4_Downloader d;
        ErrorLog log;
        log.attach(d);
        d.setURL(server.baseUrl() + u"/t"_s);
        QStringList lines;
        QVERIFY(!onWorker([&] { return d.DownloadAsTStrings(lines, 65001); }));
        QVERIFY(lines.isEmpty());
        QCOMPARE(log.entries.size(), 1);
        QCOMPARE(log.entries[0].code, 0);
        // The certificate is rejected during the TLS handshake, before any HTTP request is sent.
        // That is why the server counts nothing and the error carries code 0.
        QCOMPARE(server.requestCount(), 0);
    }

    void redirectsFollowed()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        // The Location value has no host, so the client must resolve it against the address of the
        // first request to reach /new on the same server.
        server.setAnswer("/old",
                         HttpAnswer{302, "Found", "text/plain", "", 0, {{"Location", "/new"}}});
        server.setAnswer("/new", httpOk("text/plain", "moved"));
        TD10_4_Downloader d;
        d.setURL(server.baseUrl() + u"/old"_s);
        QStringList lines;
        QVERIFY(onWorker([&] { return d.DownloadAsTStrings(lines, 65001); }));
        QCOMPARE(lines, QStringList{u"moved"_s});
    }

    void cookiesSharedByHolder()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer(
            "/set",
            HttpAnswer{200, "OK", "text/plain", "x", 0, {{"Set-Cookie", "sid=42; Path=/"}}});
        server.setAnswer("/use", httpOk("text/plain", "y"));
        // Declared before the two downloaders that hold its address, so it is destroyed after
        // them.
        THTTPCookieManager holder;
        TD10_4_Downloader first(&holder);
        TD10_4_Downloader second(&holder);
        QStringList lines;
        first.setURL(server.baseUrl() + u"/set"_s);
        QVERIFY(onWorker([&] { return first.DownloadAsTStrings(lines, 65001); }));
        second.setURL(server.baseUrl() + u"/use"_s);
        QVERIFY(onWorker([&] { return second.DownloadAsTStrings(lines, 65001); }));
        // Index 1 is the request of the second downloader, which never received a Set-Cookie
        // header itself. It can know sid=42 only through the shared holder.
        QVERIFY(server.requests().value(1).raw.contains("Cookie: sid=42"));
    }

    void abortFromAnotherThread()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        // The answer is held back for NeverAnswersMs, so the transfer is still open when the abort
        // comes.
        server.setAnswer("/slow", httpOk("text/plain", "late", NeverAnswersMs));
        TD10_4_Downloader d;
        ErrorLog log;
        log.attach(d);
        d.setURL(server.baseUrl() + u"/slow"_s);
        QStringList lines;
        // Starts as true so that the later check proves the call really returned false.
        bool ok = true;
        // A plain thread leaves this one free to call AbortDownload while the download blocks.
        // Both ok and lines are written over there and may be read here only after the join.
        std::thread downloader([&] { ok = d.DownloadAsTStrings(lines, 65001); });
        // Waits for both conditions: the downloader is busy and the server has the request. An
        // abort sent earlier could hit a download that has not begun, and the test would no longer
        // cover a running transfer.
        while (!d.Busy() || server.requestCount() == 0)
            QThread::msleep(5);
        d.AbortDownload();
        downloader.join();
        QVERIFY(!ok);
        // The download ended on the abort, not on an answer.
        QVERIFY(noneAnswered(server));
        // The server may notice the closed connection a little later than the client returns, so
        // this is polled instead of checked once.
        QTRY_VERIFY(allClosedByClient(server));
        QCOMPARE(log.entries.size(), 1);
        // Clear makes it usable again.
        server.setAnswer("/fast", httpOk("text/plain", "ok"));
        d.Clear();
        d.setURL(server.baseUrl() + u"/fast"_s);
        QVERIFY(onWorker([&] { return d.DownloadAsTStrings(lines, 65001); }));
    }

    // Importer and updater threads call the client from threads of their own.
    void downloadOnPlainThread()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer("/t", httpOk("text/plain", "from a thread"));
        QStringList lines;
        bool ok = false;
        // The downloader is created, used and destroyed inside a thread that Qt did not start. The
        // result is carried out in ok, because QVERIFY only returns from the function it stands
        // in.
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
        // The answer is registered under the full URL because a client sends the absolute address
        // to an HTTP proxy, not just the path. The .invalid domain is reserved and never resolves,
        // so the text can only arrive through the proxy.
        proxy.setAnswer("http://music.invalid/x", httpOk("text/plain", "via proxy"));
        testsupport::setOption(QStringLiteral("InetAccess"), 2);
        testsupport::setOption(QStringLiteral("ProxyHost"), u"127.0.0.1"_s);
        testsupport::setOption(QStringLiteral("ProxyPort"), proxy.port());
        testsupport::setOption(QStringLiteral("ProxyUsername"), QString());
        TD10_4_Downloader d;
        d.setURL(u"http://music.invalid/x"_s);
        QStringList lines;
        const bool ok = onWorker([&] { return d.DownloadAsTStrings(lines, 65001); });
        // Reset before the first check: a failing QVERIFY leaves the function at once, and the
        // following tests would then run with the proxy still switched on.
        testsupport::setOption(QStringLiteral("InetAccess"), 1);
        QVERIFY(ok);
        QCOMPARE(lines, QStringList{u"via proxy"_s});
        // The user name was set to an empty string above, and in that case no credentials may be
        // sent.
        QVERIFY(!proxy.requests().value(0).raw.contains("Proxy-Authorization"));
    }

    void internetTestLeavesNoFile()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer("/page", httpOk("text/html", "<html/>"));
        const QDir temp(QDir::tempPath());
        // Counts the *.tmp files of the system temp folder before and after. Both the successful
        // call and the failed one for /none, a path without a registered answer, must leave the
        // number unchanged.
        const int before = int(temp.entryList({u"*.tmp"_s}, QDir::Files).size());
        QVERIFY(onWorker([&] { return TestInternetConnection(server.baseUrl() + u"/page"_s); }));
        QVERIFY(!onWorker([&] { return TestInternetConnection(server.baseUrl() + u"/none"_s); }));
        QCOMPARE(int(temp.entryList({u"*.tmp"_s}, QDir::Files).size()), before);
    }

    void downloaderThreadReportsOnMainThread()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer("/f", httpOk("application/octet-stream", "abc"));
        QTemporaryDir dir;
        TDownloaderThread thread(GetDownloaderClass());
        thread.setURL(server.baseUrl() + u"/f"_s);
        thread.setFilename(dir.filePath(u"f"_s));
        bool done = false;
        bool onMain = false;
        thread.OnDoneFileEvent = [&](TDownloaderThread *, const QString &, qint64 size,
                                     QIODevice *) {
            // Compares with the length of "abc", so an event with a wrong size leaves done false
            // and the wait below runs into its time-out.
            done = size == 3;
            onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        };
        thread.start();
        // This macro processes events while it waits, and that is needed for the handler to run on
        // the main thread. A plain sleep here would never see it.
        QTRY_VERIFY(done);
        QVERIFY(onMain);
        // The thread has to be finished before the file is read and before the object goes out of
        // scope.
        QVERIFY(thread.wait(EventWaitMs));
        QCOMPARE(testsupport::readFile(dir.filePath(u"f"_s)), QByteArray("abc"));
    }

    // Requests to the services name the program, its version and a contact.
    void programUserAgent()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer("/t", httpOk("text/plain", "x"));
        OEMInfo.ProductName = u"Zorvane"_s;
        OEMInfo.SupportLink = u"https://support.example/"_s;
        TD10_4_Downloader d;
        d.setURL(server.baseUrl() + u"/t"_s);
        QStringList lines;
        QVERIFY(onWorker([&] { return d.DownloadAsTStrings(lines, 65001); }));
        // No agent is set in this test, so the header is built from OEMInfo and the version:
        // product name, slash, version, then the support link in parentheses with a space on
        // either side.
        const QByteArray expected =
            "User-Agent: Zorvane/" ZRV_VERSION " ( https://support.example/ )\r\n";
        QVERIFY2(server.requests().value(0).raw.contains(expected),
                 server.requests().value(0).raw.constData());
        QVERIFY(!server.requests().value(0).raw.contains("Mozilla"));
    }

    // The main thread never waits for the network: the blocking forms refuse
    // it, and a request started there reports by signal while the thread runs on.
    void mainThreadUsesSignals()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer("/t", httpOk("text/plain", "later", 300));
        TD10_4_Downloader d;
        ErrorLog log;
        log.attach(d);
        d.setURL(server.baseUrl() + u"/t"_s);
        QStringList lines;
        // Called directly on the main thread on purpose. The refusal gives one error event and no
        // request reaches the server, so it happens before any network traffic.
        QVERIFY(!d.DownloadAsTStrings(lines, 65001));
        QCOMPARE(log.entries.size(), 1);
        QCOMPARE(server.requestCount(), 0);

        THTTPRequest request;
        request.URL = server.baseUrl() + u"/t"_s;
        QList<THTTPAnswer> answers;
        connect(&request, &THTTPRequest::finished,
                [&](const THTTPAnswer &answer) { answers.append(answer); });
        request.start();
        // Back at once: the answer comes from the event loop.
        QVERIFY(request.isRunning());
        QVERIFY(answers.isEmpty());
        QTRY_COMPARE(answers.size(), 1);
        QVERIFY(answers[0].received);
        QCOMPARE(answers[0].status, 200);
        QCOMPARE(answers[0].body, QByteArray("later"));
        // Leaves time for a second finished signal to show up, since the count of 1 was already
        // reached when the wait above ended.
        QTest::qWait(50);
        QCOMPARE(answers.size(), 1);

        // Aborted from the main thread: one report, as a cancellation.
        request.start();
        request.abort();
        QTRY_COMPARE(answers.size(), 2);
        QVERIFY(answers[1].aborted && !answers[1].received);
    }

    // A transfer that breaks off, stalls or runs over the size bound is a
    // failure with one error event, and an existing target file stays as it was.
    void brokenAnswersFail_data()
    {
        QTest::addColumn<int>("bodySize");
        // Qt Test matches column types exactly, so the numbers in this column need the qint64
        // casts in the rows below.
        QTest::addColumn<qint64>("declaredLength");
        QTest::addColumn<bool>("sendLength");
        QTest::addColumn<int>("stallMs");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("maxAnswer");
        QTest::addColumn<int>("errorCode");
        QTest::newRow("cut short")
            << 9000 << qint64(34094) << true << 0 << 200 << kMaxAnswerSize << 0;
        QTest::newRow("stall after headers")
            << 0 << qint64(100) << true << NeverAnswersMs << 200 << kMaxAnswerSize << 0;
        QTest::newRow("stall in the body")
            << 500 << qint64(1000) << true << NeverAnswersMs << 200 << kMaxAnswerSize << 0;
        QTest::newRow("declared over the bound")
            << 5000 << qint64(-1) << true << 0 << 200 << qint64(1000) << 0;
        QTest::newRow("streamed over the bound")
            << 5000 << qint64(-1) << false << 0 << 200 << qint64(1000) << 0;
        QTest::newRow("not found") << 10 << qint64(-1) << true << 0 << 404 << kMaxAnswerSize << 404;
    }
    void brokenAnswersFail()
    {
        QFETCH(int, bodySize);
        QFETCH(qint64, declaredLength);
        QFETCH(bool, sendLength);
        QFETCH(int, stallMs);
        QFETCH(int, status);
        QFETCH(qint64, maxAnswer);
        QFETCH(int, errorCode);
        LocalHttpServer server;
        QVERIFY(server.listen());
        HttpAnswer answer;
        answer.status = status;
        answer.reason = status == 200 ? "OK" : "Not Found";
        answer.contentType = "application/octet-stream";
        answer.body = QByteArray(bodySize, 'b');
        answer.declaredLength = declaredLength;
        answer.sendLength = sendLength;
        answer.stallMs = stallMs;
        server.setAnswer("/f", answer);

        QTemporaryDir dir;
        const QString target = dir.filePath(u"cover.jpg"_s);
        QByteArray original;
        // Since 7 and 256 share no factor, the low byte of i * 7 runs through all 256 values
        // before repeating; i = 37 gives 259, stored as 3. The pattern cannot be mistaken for the
        // 'b' bytes of the answer.
        for (int i = 0; i < 3000; ++i)
            original.append(char(i * 7));
        QVERIFY(testsupport::writeFile(target, original));

        TD10_4_Downloader d;
        // Short enough that the stalling rows end quickly by the client's own time-out.
        d.TimeoutMs = 300;
        d.MaxAnswerSize = maxAnswer;
        ErrorLog log;
        log.attach(d);
        d.setURL(server.baseUrl() + u"/f"_s);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(!onWorker([&] { return d.DownloadAsStream(buffer); }));
        QCOMPARE(log.entries.size(), 1);
        QCOMPARE(log.entries[0].code, errorCode);
        // Holds even for rows where part of the body arrived, such as 9000 of 34094 bytes: the
        // caller's stream gets nothing from a failed download.
        QVERIFY(bytes.isEmpty());

        d.setFilename(target);
        // Runs the same failure against an existing file, reusing the downloader, so the log must
        // grow by exactly one entry.
        QVERIFY(!onWorker([&] { return d.DownloadBinary(false); }));
        QCOMPARE(log.entries.size(), 2);
        QCOMPARE(log.entries[1].code, errorCode);
        // Stalls end by the time-out: the client hangs up, the server never gives up.
        if (stallMs > 0)
            QTRY_VERIFY(allClosedByClient(server));
        QCOMPARE(testsupport::readFile(target), original);
        // Hidden files are listed too, so a leftover partial or temporary file next to the target
        // would be found.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"cover.jpg"_s});
    }

    // Ending a download thread never waits for a thread that waits for the
    // caller: the worker hands its events over without waiting for them.
    void endingDownloadThreadNeverWaitsOnCaller()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer("/f", httpOk("application/octet-stream", "abc"));
        QTemporaryDir dir;
        // Needs no atomic: the handlers run on this thread, once it processes events again.
        int delivered = 0;
        const auto start = [&](const QString &name) {
            auto thread = std::make_unique<TDownloaderThread>(GetDownloaderClass());
            thread->setURL(server.baseUrl() + u"/f"_s);
            thread->setFilename(dir.filePath(name));
            thread->OnDoneFileEvent = [&](TDownloaderThread *, const QString &, qint64,
                                          QIODevice *) { ++delivered; };
            thread->start();
            return thread;
        };

        // This thread handles no events while the worker reports.
        auto kept = start(u"kept"_s);
        auto dropped = start(u"dropped"_s);
        // Sleeps instead of using a QTRY macro, because those process events and would deliver the
        // reports too early. Once both requests are in, the further 300 ms give the workers time
        // to finish and queue their events.
        while (server.requestCount() < 2)
            QThread::msleep(5);
        QThread::msleep(300);
        kept->Terminate();
        QVERIFY(kept->wait(EventWaitMs));
        // Were the ending to wait for this thread, it would never return.
        dropped.reset();
        // The event of the ended thread still arrives; the destroyed one's is dropped.
        QTRY_COMPARE(delivered, 1);
        // Gives the event of the destroyed thread a chance to arrive wrongly before the count is
        // checked again.
        QTest::qWait(50);
        QCOMPARE(delivered, 1);
        QCOMPARE(testsupport::readFile(dir.filePath(u"kept"_s)), QByteArray("abc"));
    }
};

// Creates a QCoreApplication without a GUI. The event loop waits and the main thread comparison
// above depend on it.
QTEST_GUILESS_MAIN(TestHTTPDownloader)
#include "tst_httpdownloader.moc"
