/*
 * Sends HTTP requests through a network module loaded on demand and offers them in three forms:
 * event driven, blocking, and on a worker thread. A transfer's events gather the body in
 * THTTPRequest until one outcome passes through finish(), which emits finished. The blocking
 * downloader builds such a request on the calling thread, waits in a local event loop, and hands
 * the result to its file, text or stream method. TDownloaderThread runs the blocking file download
 * and queues its events back to the thread that owns it. Abort flags are shared between threads,
 * so the order of setting and checking them matters.
 */
#include "online/uHTTPDownloader.h"

#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uFileUtils.h"
#include "online/uZRVParams.h"
#include "platform/codepage/CodePage.h"
#include "platform/modules/ProgramModule.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrlQuery>

#include <map>
#include <mutex>

namespace {

constexpr int kMaxRedirects = 10;

// Copies of the module's entry points and its load error. A function pointer can be null, so
// callers test it before the call.
struct NetworkModule {
    NetworkStartTransferFn startTransfer = nullptr;
    NetworkMakeCookieStoreFn makeCookieStore = nullptr;
    QString error;
};

// Loaded at the first request, from whichever thread makes it, and never unloaded.
NetworkModule networkModule()
{
    const platform::ProgramModule &module =
        platform::LoadProgramModule(QStringLiteral("libzrv_network.so"),
                                    {kNetworkStartTransferSymbol, kNetworkMakeCookieStoreSymbol});
    // The indexes follow the order of the symbol names in the load call above: 0 starts a
    // transfer, 1 makes a cookie store. Reordering one list without the other would call a
    // function through the wrong signature.
    return {module.function<NetworkStartTransferFn>(0),
            module.function<NetworkMakeCookieStoreFn>(1), module.error};
}

QString sizeText(qint64 bytes)
{
    return QStringLiteral("%1 bytes").arg(bytes);
}

// Turns the text lines of PostQuery into one encoded form body. Only the first '=' of a line
// separates name and value, so "a=b=c" becomes name "a" with value "b=c", and a line without '='
// becomes a name with an empty value.
QByteArray formBody(const QString &postQuery)
{
    QUrlQuery query;
    for (const QString &line : SplitTextLines(postQuery)) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            query.addQueryItem(line, QString());
        else
            query.addQueryItem(line.left(eq), line.mid(eq + 1));
    }
    return query.toString(QUrl::FullyEncoded).toUtf8();
}

} // namespace

THTTPCookieStore *THTTPCookieManager::Store()
{
    // The lock keeps two threads that make their first request together from each creating a
    // store, which would split their cookies. When no store could be made FStore stays null, and
    // the next call tries again. The returned pointer remains owned by this object, so the manager
    // must outlive the requests that use it.
    const QMutexLocker lock(&FMutex);
    if (!FStore) {
        if (const NetworkModule module = networkModule(); module.makeCookieStore)
            FStore.reset(module.makeCookieStore(kNetworkModuleVersion));
    }
    return FStore.get();
}

// ---- THTTPRequest -----------------------------------------------------------

THTTPRequest::THTTPRequest(TCookieManagerComponent *cookieManager, QObject *parent)
    : QObject(parent), FCookieManager(cookieManager)
{
}

THTTPRequest::~THTTPRequest() = default; // the transfer stops with it

// Begins a fresh run: the previous transfer is freed and its partial body dropped before FDone is
// lowered, which lets finish() report once more. The abort flag is deliberately not lowered, so a
// start after abort() ends as cancelled without touching the network.
void THTTPRequest::start()
{
    Q_ASSERT(QThread::currentThread() == thread());
    FTransfer.reset();
    FBody.clear();
    FDone = false;
    FRunning = true;
    if (FAborted) {
        // Reported from the event loop, as every other outcome is.
        QMetaObject::invokeMethod(this, &THTTPRequest::abortNow, Qt::QueuedConnection);
        return;
    }

    const NetworkModule module = networkModule();
    THTTPTransferRequest request;
    request.URL = URL;
    request.Agent = Agent.isEmpty() ? ProgramUserAgent() : Agent;
    request.TimeoutMs = TimeoutMs;
    request.MaxRedirects = kMaxRedirects;
    if (!PostQuery.isEmpty()) {
        request.Post = true;
        request.PostBody = formBody(PostQuery);
    }
    request.ProxyMode = InetAccess;
    request.ProxyHost = ProxyHost;
    request.ProxyPort = ProxyPort;
    request.ProxyUser = ProxyUsername;
    request.ProxyPassword = ProxyPassword;
    THTTPCookieStore *cookies = nullptr;
    // A null manager, or one of another class, gives a null cast here, and the request then goes
    // out without a shared cookie store.
    if (auto *holder = dynamic_cast<THTTPCookieManager *>(FCookieManager))
        cookies = holder->Store();
    if (module.startTransfer)
        FTransfer.reset(module.startTransfer(kNetworkModuleVersion, request, this, cookies));
    // Two cases meet here: the entry point was not found, or the module returned null because it
    // refused the version number. The loader has no error text in the second case, hence the
    // fallback wording. The failure is queued so that finished is not emitted while start() is
    // still running.
    if (!FTransfer) {
        const QString failure =
            QStringLiteral("the network module is unavailable: %1")
                .arg(module.error.isEmpty() ? QStringLiteral("another version") : module.error);
        QMetaObject::invokeMethod(
            this, [this, failure] { fail(failure); }, Qt::QueuedConnection);
    }
}

void THTTPRequest::abort()
{
    // Set before anything else, because fail() reads it to choose the cancelled outcome. On the
    // object's own thread finished is emitted before this call returns; from another thread it
    // follows once the object's event loop runs.
    FAborted = true;
    if (QThread::currentThread() == thread())
        abortNow();
    else
        QMetaObject::invokeMethod(this, &THTTPRequest::abortNow, Qt::QueuedConnection);
}

void THTTPRequest::abortNow()
{
    // An abort that arrives when no run is active emits nothing; the flag alone remains and stops
    // the next start().
    if (FRunning)
        fail(QStringLiteral("Operation canceled"));
}

void THTTPRequest::onHeaders(qint64 contentLength)
{
    // Rejects an oversized answer before its body is downloaded. An unknown length of -1 passes,
    // which is why onData() checks the bound again.
    if (contentLength > MaxAnswerSize)
        fail(QStringLiteral("answer of %1 exceeds the bound of %2")
                 .arg(sizeText(contentLength), sizeText(MaxAnswerSize)));
}

void THTTPRequest::onData(const QByteArray &chunk)
{
    if (FDone)
        return;
    // Tested before the append, so the buffer never grows past the bound. With a bound of 100 and
    // 90 bytes held, a chunk of 10 is accepted and a chunk of 11 ends the request. This also
    // covers answers whose header length was missing or counted compressed bytes.
    if (FBody.size() + chunk.size() > MaxAnswerSize) {
        fail(QStringLiteral("answer exceeds the bound of %1").arg(sizeText(MaxAnswerSize)));
        return;
    }
    FBody.append(chunk);
}

void THTTPRequest::onProgress(qint64 bytesRead, qint64 total)
{
    emit progress(bytesRead, total);
}

// Sorts the end of a transfer into failure or whole answer. Any HTTP status counts as an answer
// here; judging the status is left to the receiver of finished.
void THTTPRequest::onFinished(const THTTPTransferOutcome &outcome)
{
    if (FDone)
        return;
    switch (outcome.Result) {
    case THTTPTransferOutcome::Kind::TimedOut:
        fail(QStringLiteral("no data for %1 ms: the transfer timed out").arg(TimeoutMs));
        return;
    case THTTPTransferOutcome::Kind::Failed:
        fail(outcome.Error);
        return;
    case THTTPTransferOutcome::Kind::Answer:
        break;
    }
    // Compressed answers are counted before decompression: compare plain ones only.
    const QByteArray &encoding = outcome.ContentEncoding;
    // An announced length of 1000 with 400 bytes received is a failure, not a short answer. With
    // an encoding such as gzip the two numbers measure different things, and with -1 there is
    // nothing to compare.
    if (outcome.ContentLength >= 0 && (encoding.isEmpty() || encoding == "identity") &&
        outcome.ContentLength != FBody.size()) {
        fail(QStringLiteral("the answer was cut short: %1 of %2")
                 .arg(sizeText(FBody.size()), sizeText(outcome.ContentLength)));
        return;
    }
    THTTPAnswer answer;
    answer.received = true;
    answer.status = outcome.Status;
    answer.reason = outcome.Reason;
    // The body is moved rather than copied, and the clear() afterwards puts the moved-from member
    // back into a known empty state.
    answer.body = std::move(FBody);
    FBody.clear();
    finish(std::move(answer));
}

void THTTPRequest::onClosed()
{
    fail(QStringLiteral("the connection was closed"));
}

// Common exit for every failure. A set abort flag overrides the given reason, so a time-out or
// closed connection that coincides with an abort is still reported as cancelled.
void THTTPRequest::fail(const QString &failure)
{
    THTTPAnswer answer;
    answer.aborted = FAborted;
    answer.failure = FAborted ? QStringLiteral("Operation canceled") : failure;
    finish(std::move(answer));
}

// The single place where finished is emitted. The FDone test makes later reports of the same run
// harmless, for example onClosed() after the size bound was exceeded. The transfer is detached and
// not deleted because this may be running inside one of its own callbacks. The signal comes last,
// so its receivers already see isRunning() as false.
void THTTPRequest::finish(THTTPAnswer answer)
{
    if (FDone)
        return;
    FDone = true;
    FRunning = false;
    FBody.clear();
    // Nothing more from this transfer; it is freed with the next start or the request.
    if (FTransfer)
        FTransfer->detach();
    emit finished(answer);
}

// ---- TD10_4_Downloader ------------------------------------------------------

bool IsMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

TD10_4_Downloader::TD10_4_Downloader(TCookieManagerComponent *cookieManager)
    : TDownloader(cookieManager)
{
}

TD10_4_Downloader::~TD10_4_Downloader() = default;

// The flag is raised before the lock is taken, matching perform(), which publishes FRequest first
// and checks the flag second. Whichever thread comes first, the abort is noticed: either the
// request is not started or it is found here. Holding the mutex during abort() also keeps
// perform() from returning and destroying its local request meanwhile.
void TD10_4_Downloader::AbortDownload()
{
    FAborted = true;
    const QMutexLocker lock(&FRequestMutex);
    if (FRequest)
        FRequest->abort();
}

// Runs one request to its end on the calling thread. The request is a local object, so it belongs
// to this thread as start() demands, and its signal is delivered here. BusyGuard lowers the busy
// flag on every way out, exceptions included.
THTTPAnswer TD10_4_Downloader::perform()
{
    THTTPAnswer answer;
    if (IsMainThread()) {
        // A blocking download would freeze every window: the main thread uses THTTPRequest.
        qWarning("A blocking download was asked for on the main thread and refused");
        answer.failure = QStringLiteral("a blocking download is not allowed on the main thread");
        return answer;
    }
    FBusy = true;
    struct BusyGuard {
        std::atomic<bool> &busy;
        ~BusyGuard() { busy = false; }
    } guard{FBusy};

    THTTPRequest request(cookieManager());
    request.URL = URL();
    request.PostQuery = PostQuery;
    request.Agent = Agent();
    request.MaxAnswerSize = MaxAnswerSize;
    request.TimeoutMs = TimeoutMs;
    bool done = false;
    // A worker thread's own loop, which only this request's events reach.
    QEventLoop loop;
    QObject::connect(&request, &THTTPRequest::finished, &loop, [&](const THTTPAnswer &result) {
        answer = result;
        done = true;
        loop.quit();
    });
    {
        const QMutexLocker lock(&FRequestMutex);
        FRequest = &request;
    }
    // An abort asked for from now on reaches the request through FRequest.
    if (!FAborted) {
        request.start();
        // An outcome emitted during start() has already called quit(), which does nothing for a
        // loop that is not yet running. Entering exec() then would wait for a signal that has
        // already passed.
        if (!done)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    {
        const QMutexLocker lock(&FRequestMutex);
        FRequest = nullptr;
    }
    // Covers an abort that prevented the start, where the answer is still empty, and one that came
    // just after a whole answer arrived. In the second case the body is discarded, so an aborted
    // download does not end as a success.
    if (FAborted && !answer.aborted) {
        answer = THTTPAnswer();
        answer.aborted = true;
        answer.failure = QStringLiteral("Operation canceled");
    }
    return answer;
}

// Code 0 stands for a failure without a usable HTTP answer, such as a local file error; other
// codes are the answer's status. Masking comes before the cut to 200 characters, since a key cut
// in half might no longer be recognised. The event receives the masked text in full length.
void TD10_4_Downloader::reportError(int code, const QString &text)
{
    // Error texts may quote the request, which can carry service keys.
    const QString safe = MaskServiceKeys(text);
    DebugLog(QStringLiteral("[HTTP] %1 %2").arg(code).arg(safe.left(200)));
    if (OnDownloaderErrorEvent)
        OnDownloaderErrorEvent(this, TDownloaderErrorType::detHTTPError, code, safe);
}

// The body of an answer with status 200; no answer or another status is
// reported and gives nothing.
std::optional<QByteArray> TD10_4_Downloader::performOk()
{
    THTTPAnswer answer = perform();
    if (!answer.received) {
        reportError(0, answer.failure);
        return std::nullopt;
    }
    if (answer.status != 200) {
        reportError(answer.status, answer.reason);
        return std::nullopt;
    }
    return std::move(answer.body);
}

bool TD10_4_Downloader::DownloadBinary(bool resumeIfExists)
{
    Q_UNUSED(resumeIfExists); // no client resumes a partial file
    try {
        // The target is replaced only by a whole answer: a failed download
        // leaves an existing file as it was.
        QSaveFile file(Filename());
        // Opened before the request, so a target that cannot be written fails without any network
        // traffic.
        if (!file.open(QIODevice::WriteOnly)) {
            reportError(0, file.errorString());
            return false;
        }
        const auto body = performOk();
        if (!body) {
            file.cancelWriting();
            return false;
        }
        // The target file is replaced only in commit(). After a short write the condition stops
        // before it, and QSaveFile discards its temporary file when it is destroyed.
        if (file.write(*body) != body->size() || !file.commit()) {
            reportError(0, file.errorString());
            return false;
        }
        if (OnDoneFileEvent)
            OnDoneFileEvent(this, QString(), body->size(), nullptr);
        return true;
    } catch (const std::exception &e) {
        reportError(0, QString::fromLocal8Bit(e.what()));
        return false;
    }
}

// Uses perform() directly because the text of an error page is wanted too: with status 404 the
// lines are filled and the decoded body is reported as the error text, yet the result is false.
// Without an answer the list stays empty.
bool TD10_4_Downloader::DownloadAsTStrings(QStringList &strings, int codePage)
{
    strings.clear();
    try {
        const THTTPAnswer answer = perform();
        if (!answer.received) {
            reportError(0, answer.failure);
            return false;
        }
        const QString text = DecodeBody(answer.body, codePage);
        strings = SplitTextLines(text);
        if (answer.status != 200) {
            reportError(answer.status, text);
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        reportError(0, QString::fromLocal8Bit(e.what()));
        return false;
    }
}

bool TD10_4_Downloader::DownloadAsStream(QIODevice &stream)
{
    try {
        // The whole body is in memory before the first write, so a failed request leaves the
        // caller's stream untouched.
        const auto body = performOk();
        if (!body)
            return false;
        if (stream.write(*body) != body->size()) {
            reportError(0, stream.errorString());
            return false;
        }
        if (OnDoneFileEvent)
            OnDoneFileEvent(this, QString(), stream.size(), &stream);
        return true;
    } catch (const std::exception &e) {
        reportError(0, QString::fromLocal8Bit(e.what()));
        return false;
    }
}

void InstallHTTPDownloader()
{
    SetDownloaderFactory(
        [](TCookieManagerComponent *cookies) -> std::unique_ptr<TDownloader> {
            return std::make_unique<TD10_4_Downloader>(cookies);
        },
        []() -> std::unique_ptr<TCookieManagerComponent> {
            return std::make_unique<THTTPCookieManager>();
        });
}

namespace {

// Probes once by creating a downloader; a null result means no factory is set, and the HTTP client
// is then installed. A factory that was set earlier, such as a test fake, is kept.
void ensureInstalled()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!CreateDownloader(nullptr))
            InstallHTTPDownloader();
    });
}

} // namespace

TDownloaderFactory GetDownloaderClass()
{
    ensureInstalled();
    // The returned function goes through CreateDownloader on each call and holds no factory of its
    // own.
    return [](TCookieManagerComponent *cookies) { return CreateDownloader(cookies); };
}

TCookieManagerFactory GetCookieManagerClass()
{
    ensureInstalled();
    return [] { return CreateCookieManager(); };
}

// Line ends close a line rather than separate two, so "a\r\nb\n" gives "a" and "b" with no empty
// third entry, while "a\n\nb" keeps its empty middle line. Empty text gives an empty list.
QStringList SplitTextLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QString DecodeBody(const QByteArray &body, int codePage)
{
    if (codePage == -1 || codePage == 65001) {
        QString text = QString::fromUtf8(body);
        // A byte order mark left in place would become part of the first line and spoil
        // comparisons or XML parsing.
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    return platform::decodeCodePage(codePage, body);
}

bool TestInternetConnection(const QString &url)
{
    const QString fileName = GetUniqueTempFileName(QStringLiteral(".tmp"));
    bool ok = false;
    {
        // The inner block ends the downloader's life before the temporary file is deleted, and the
        // deletion follows whether or not the download succeeded.
        const auto downloader = GetDownloaderClass()(nullptr);
        if (downloader) {
            downloader->setFilename(fileName);
            downloader->setURL(url);
            ok = downloader->DownloadBinary(false) && QFileInfo::exists(fileName);
        }
    }
    DeleteFileIfExists(fileName);
    return ok;
}

void TestInternetConnectionAsync(QObject *context, const QString &url,
                                 std::function<void(bool ok, const QString &error)> done)
{
    struct Outcome {
        bool Ok = false;
        QString Error;
    };
    // Shared by the worker and the completion call, since either may be the last to use it. The
    // worker writes it before its finished signal and the receiver reads it after, so no lock is
    // needed.
    auto outcome = std::make_shared<Outcome>();
    QThread *worker = QThread::create([outcome, url] {
        try {
            outcome->Ok = TestInternetConnection(url);
        } catch (const std::exception &e) {
            outcome->Error = QString::fromLocal8Bit(e.what());
        } catch (...) {
            DebugLogCaught(QStringLiteral("[HTTP] connection test"));
            outcome->Error = QStringLiteral("The connection test could not run.");
        }
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(worker, &QThread::finished, context, [outcome, done = std::move(done)] {
        if (done)
            done(outcome->Ok, outcome->Error);
    });
    worker->start();
}

TDownloaderThread::TDownloaderThread(const TDownloaderFactory &downloaderClass,
                                     TCookieManagerComponent *cookieManager)
{
    // A missing factory, or one that returns null, falls back to the HTTP client, so the other
    // methods can use FDownloader without a null test. The handlers below capture this object;
    // that holds because the destructor waits for the worker before the members go.
    if (downloaderClass)
        FDownloader = downloaderClass(cookieManager);
    if (!FDownloader)
        FDownloader = std::make_unique<TD10_4_Downloader>(cookieManager);
    // The arguments are copied: the worker goes on without waiting for delivery.
    FDownloader->OnProgressEvent = [this](TDownloader *, const QString &contentType,
                                          qint64 dataSize, qint64 bytesRead, int elapsed, int left,
                                          int percents, float rate, QIODevice *) {
        if (isInterruptionRequested()) {
            FDownloader->AbortDownload();
            return;
        }
        // The stream is passed on as null because the queued call may run when the worker has long
        // finished with it.
        deliver([=, this] {
            if (OnProgressEvent)
                OnProgressEvent(this, contentType, dataSize, bytesRead, elapsed, left, percents,
                                rate, nullptr);
        });
    };
    FDownloader->OnDoneFileEvent = [this](TDownloader *, const QString &contentType,
                                          qint64 fileSize, QIODevice *) {
        deliver([=, this] {
            if (OnDoneFileEvent)
                OnDoneFileEvent(this, contentType, fileSize, nullptr);
        });
    };
    FDownloader->OnDownloaderErrorEvent = [this](TDownloader *, TDownloaderErrorType type, int code,
                                                 const QString &text) {
        deliver([=, this] {
            if (OnDownloaderErrorEvent)
                OnDownloaderErrorEvent(this, type, code, text);
        });
    };
}

TDownloaderThread::~TDownloaderThread()
{
    // Must happen in this destructor and in this order: run() uses FDownloader, which is destroyed
    // right afterwards, and a QThread may not be destroyed while it is running.
    Terminate();
    // The worker never waits for this thread, so this wait is as short as the abort.
    wait();
}

void TDownloaderThread::Terminate()
{
    requestInterruption();
    // Also before the request started: the download then ends at once.
    FDownloader->AbortDownload();
}

void TDownloaderThread::run()
{
    // An exception that left run() would end the program. DownloadBinary() already turns standard
    // exceptions into error events; this catches what remains.
    try {
        if (!isInterruptionRequested())
            FDownloader->DownloadBinary(ResumeIfExists);
    } catch (...) {
        DebugLog(QStringLiteral("[HTTP] file download stopped"));
    }
}

void TDownloaderThread::deliver(std::function<void()> step)
{
    // Queued to this object, which lives on the thread that made it: dropped
    // if the object is gone before the call is delivered.
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}
