#pragma once
// The HTTP client behind the downloader interface: the network module's transfers (one
// network manager per thread and cookie holder) with the connection options, server
// certificates always validated. THTTPRequest runs one request and reports by signals on its
// own thread; the blocking TD10_4_Downloader runs one on a worker thread and
// refuses the application's main thread, which must never wait for the network.

#include "core/uDownloader.h"
#include "online/uHTTPTransfer.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// The cookie holder: downloaders made on it share its cookies, from any thread.
class THTTPCookieManager : public TCookieManagerComponent
{
public:
    // The store behind the cookies, made by the network module at the first request; null
    // when the module cannot be loaded.
    THTTPCookieStore *Store();

private:
    QMutex FMutex;
    std::unique_ptr<THTTPCookieStore> FStore;
};

// Connection and transfer time-out: the answer must begin, and then keep
// flowing, within this time.
inline constexpr int kHTTPTimeoutMs = 10000;

// What one request brought: a whole answer with its status, or why none came.
struct THTTPAnswer {
    bool received = false; // a whole answer came back (any status)
    bool aborted = false;  // stopped by abort()
    int status = 0;
    QString reason;
    QByteArray body;
    QString failure; // why no whole answer came
};

// One HTTP request. Lives on one thread and reports there: progress() while the
// body arrives, then finished() exactly once per start(), whatever happened.
class THTTPRequest : public QObject, private THTTPTransferEvents
{
    Q_OBJECT

public:
    explicit THTTPRequest(TCookieManagerComponent *cookieManager = nullptr,
                          QObject *parent = nullptr);
    ~THTTPRequest() override;

    QString URL;
    QString PostQuery; // when not empty: a form POST of its lines
    QString Agent;     // ProgramUserAgent() when empty
    qint64 MaxAnswerSize = kMaxAnswerSize;
    int TimeoutMs = kHTTPTimeoutMs;

    // Sends the request; on the object's thread only.
    void start();
    // From any thread. An aborted request stays aborted.
    void abort();
    bool isRunning() const { return FRunning; }

signals:
    void progress(qint64 bytesRead, qint64 total);
    void finished(const THTTPAnswer &answer);

private:
    void abortNow();
    void fail(const QString &failure);
    void finish(THTTPAnswer answer);
    void onHeaders(qint64 contentLength) override;
    void onData(const QByteArray &chunk) override;
    void onProgress(qint64 bytesRead, qint64 total) override;
    void onFinished(const THTTPTransferOutcome &outcome) override;
    void onClosed() override;

    TCookieManagerComponent *FCookieManager;
    std::unique_ptr<THTTPTransfer> FTransfer;
    QByteArray FBody;
    std::atomic<bool> FAborted{false};
    bool FRunning = false;
    bool FDone = true;
};

class TD10_4_Downloader : public TDownloader
{
public:
    explicit TD10_4_Downloader(TCookieManagerComponent *cookieManager = nullptr);
    ~TD10_4_Downloader() override;

    bool Busy() const override { return FBusy; }
    // Takes back an earlier AbortDownload, so the object can serve again.
    void Clear() override { FAborted = false; }
    void AbortDownload() override;
    // The downloads block until the answer is in: on the application's main
    // thread they are refused (an error event, false).
    bool DownloadBinary(bool resumeIfExists) override;
    bool DownloadAsTStrings(QStringList &strings, int codePage) override;
    bool DownloadAsStream(QIODevice &stream) override;

    int TimeoutMs = kHTTPTimeoutMs;

private:
    THTTPAnswer perform();
    std::optional<QByteArray> performOk();
    void reportError(int code, const QString &text);

    std::atomic<bool> FBusy{false};
    std::atomic<bool> FAborted{false};
    QMutex FRequestMutex;
    THTTPRequest *FRequest = nullptr;
};

// True on the application's main thread, where nothing may block.
bool IsMainThread();

// The HTTP client as the downloader of the release model and of every other
// user; called once at start. Tests may install fakes afterwards.
void InstallHTTPDownloader();

// The installed downloader and cookie holder kinds (the HTTP client unless
// something else was installed).
TDownloaderFactory GetDownloaderClass();
TCookieManagerFactory GetCookieManagerClass();

// Splits a body into lines at CR LF, LF or CR, as a text list holds them.
QStringList SplitTextLines(const QString &text);
// A body decoded as UTF-8 (code page -1 or 65001) or in that Windows code page.
QString DecodeBody(const QByteArray &body, int codePage);

// A fixed public page over plain HTTP, fetched to see whether the Internet answers.
inline constexpr const char *kInternetTestURL = "http://example.com/";
// True when the page downloads into a temporary file; the file is removed.
// Blocks: worker threads only.
bool TestInternetConnection(const QString &url = QString::fromLatin1(kInternetTestURL));
// The same test on a worker thread, for windows: `done` runs on `context`'s thread with
// whether the page came and, when the test itself could not run, why (else empty). Not
// run when `context` is gone by then.
void TestInternetConnectionAsync(QObject *context, const QString &url,
                                 std::function<void(bool ok, const QString &error)> done);

// One file download on a worker thread. Its events reach the thread that made
// the object as queued calls, so that thread never waits for the worker, and
// events still queued when the object goes are dropped with it.
class TDownloaderThread : public QThread
{
public:
    using ProgressEvent =
        std::function<void(TDownloaderThread *sender, const QString &contentType, qint64 dataSize,
                           qint64 bytesRead, int elapsedTime, int estimatedTimeLeft,
                           int percentsDone, float transferRate, QIODevice *stream)>;
    using DoneFileEvent = std::function<void(TDownloaderThread *sender, const QString &contentType,
                                             qint64 fileSize, QIODevice *stream)>;
    using ErrorEvent = std::function<void(TDownloaderThread *sender, TDownloaderErrorType type,
                                          int errorCode, const QString &errorText)>;

    explicit TDownloaderThread(const TDownloaderFactory &downloaderClass,
                               TCookieManagerComponent *cookieManager = nullptr);
    // Aborts a running download and waits only for the abort to take effect.
    ~TDownloaderThread() override;

    QString URL() const { return FDownloader->URL(); }
    void setURL(const QString &url) { FDownloader->setURL(url); }
    QString Filename() const { return FDownloader->Filename(); }
    void setFilename(const QString &fileName) { FDownloader->setFilename(fileName); }
    bool Busy() const { return FDownloader->Busy(); }
    TDownloader *Downloader() const { return FDownloader.get(); }

    bool ResumeIfExists = false;
    ProgressEvent OnProgressEvent;
    DoneFileEvent OnDoneFileEvent;
    ErrorEvent OnDownloaderErrorEvent;

    // Asks the thread to end; a running download is aborted.
    void Terminate();

protected:
    void run() override;

private:
    void deliver(std::function<void()> step);
    std::unique_ptr<TDownloader> FDownloader;
};
