#include "online/uHTTPDownloader.h"

#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uFileUtils.h"
#include "online/uZRVParams.h"
#include "platform/codepage/CodePage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QThreadStorage>
#include <QUrlQuery>

#include <map>
#include <mutex>

namespace {

constexpr int kMaxRedirects = 10;

// A jar that keeps its cookies in the shared holder.
class SharedCookieJar : public QNetworkCookieJar
{
public:
    explicit SharedCookieJar(THTTPCookieManager *holder) : holder(holder) {}
    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override
    {
        return holder->cookiesForUrl(url);
    }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url) override
    {
        return holder->setCookiesFromUrl(cookies, url);
    }

private:
    THTTPCookieManager *holder;
};

class SystemProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        return systemProxyForQuery(query);
    }
};

// The connection options: 0 the system's proxy, 1 direct, 2 the manual proxy.
// Read at each request, as the user may change them at any time.
void applyConnectionOptions(QNetworkAccessManager &nam)
{
    switch (InetAccess) {
    case 1:
        nam.setProxy(QNetworkProxy::NoProxy);
        break;
    case 2: {
        QNetworkProxy proxy(QNetworkProxy::HttpProxy, ProxyHost, quint16(ProxyPort));
        if (!ProxyUsername.isEmpty()) {
            proxy.setUser(ProxyUsername);
            proxy.setPassword(ProxyPassword);
        }
        nam.setProxy(proxy);
        break;
    }
    default:
        nam.setProxyFactory(new SystemProxyFactory);
        break;
    }
}

// The network managers of one thread: one without cookies kept between
// requests of different holders, and one per live cookie holder.
struct ThreadManagers {
    struct Holder {
        std::weak_ptr<const char> alive;
        std::unique_ptr<QNetworkAccessManager> nam;
    };
    QNetworkAccessManager plain;
    std::map<const THTTPCookieManager *, Holder> byHolder;

    QNetworkAccessManager *forHolder(THTTPCookieManager *holder)
    {
        for (auto it = byHolder.begin(); it != byHolder.end();) {
            if (it->second.alive.expired())
                it = byHolder.erase(it);
            else
                ++it;
        }
        Holder &entry = byHolder[holder];
        if (!entry.nam) {
            entry.alive = holder->aliveToken();
            entry.nam = std::make_unique<QNetworkAccessManager>();
            entry.nam->setCookieJar(new SharedCookieJar(holder));
        }
        return entry.nam.get();
    }
};

QThreadStorage<ThreadManagers *> threadManagers;

QNetworkAccessManager *networkManager(TCookieManagerComponent *cookieManager)
{
    if (!threadManagers.hasLocalData())
        threadManagers.setLocalData(new ThreadManagers);
    ThreadManagers *managers = threadManagers.localData();
    if (auto *holder = dynamic_cast<THTTPCookieManager *>(cookieManager))
        return managers->forHolder(holder);
    return &managers->plain;
}

// Errors that come with an HTTP status: the answer itself is whole.
bool isStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied &&
            error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError &&
            error <= QNetworkReply::UnknownServerError) ||
           error == QNetworkReply::ProtocolInvalidOperationError;
}

QString sizeText(qint64 bytes)
{
    return QStringLiteral("%1 bytes").arg(bytes);
}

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

QList<QNetworkCookie> THTTPCookieManager::cookiesForUrl(const QUrl &url) const
{
    const QMutexLocker lock(&FMutex);
    return FJar.cookiesForUrl(url);
}

bool THTTPCookieManager::setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url)
{
    const QMutexLocker lock(&FMutex);
    return FJar.setCookiesFromUrl(cookies, url);
}

// ---- THTTPRequest -----------------------------------------------------------

THTTPRequest::THTTPRequest(TCookieManagerComponent *cookieManager, QObject *parent)
    : QObject(parent), FCookieManager(cookieManager)
{
}

THTTPRequest::~THTTPRequest()
{
    if (FReply) {
        FReply->disconnect(this);
        FReply->abort();
    }
}

void THTTPRequest::start()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (FReply) {
        FReply->disconnect(this);
        FReply->abort();
        FReply.reset();
    }
    FBody.clear();
    FDone = false;
    FRunning = true;
    if (FAborted) {
        // Reported from the event loop, as every other outcome is.
        QMetaObject::invokeMethod(this, &THTTPRequest::abortNow, Qt::QueuedConnection);
        return;
    }

    QNetworkAccessManager *nam = networkManager(FCookieManager);
    applyConnectionOptions(*nam);
    QNetworkRequest request(QUrl(URL, QUrl::TolerantMode));
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(TimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      Agent.isEmpty() ? ProgramUserAgent() : Agent);

    if (PostQuery.isEmpty()) {
        FReply.reset(nam->get(request));
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/x-www-form-urlencoded"));
        FReply.reset(nam->post(request, formBody(PostQuery)));
    }
    QNetworkReply *reply = FReply.get();
    // The reply belongs to its manager too: should that go first, the request ends.
    connect(reply, &QObject::destroyed, this, [this] {
        (void)FReply.release();
        fail(QStringLiteral("the connection was closed"));
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = FReply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > MaxAnswerSize)
            fail(QStringLiteral("answer of %1 exceeds the bound of %2")
                     .arg(sizeText(length.toLongLong()), sizeText(MaxAnswerSize)));
    });
    connect(reply, &QNetworkReply::readyRead, this, &THTTPRequest::onReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, this, &THTTPRequest::progress);
    connect(reply, &QNetworkReply::finished, this, &THTTPRequest::onFinished);
}

void THTTPRequest::abort()
{
    FAborted = true;
    if (QThread::currentThread() == thread())
        abortNow();
    else
        QMetaObject::invokeMethod(this, &THTTPRequest::abortNow, Qt::QueuedConnection);
}

void THTTPRequest::abortNow()
{
    if (FRunning)
        fail(QStringLiteral("Operation canceled"));
}

void THTTPRequest::onReadyRead()
{
    if (FDone)
        return;
    const QByteArray chunk = FReply->readAll();
    if (FBody.size() + chunk.size() > MaxAnswerSize) {
        fail(QStringLiteral("answer exceeds the bound of %1").arg(sizeText(MaxAnswerSize)));
        return;
    }
    FBody.append(chunk);
}

void THTTPRequest::onFinished()
{
    if (FDone)
        return;
    onReadyRead();
    if (FDone)
        return;
    QNetworkReply *reply = FReply.get();
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || (error != QNetworkReply::NoError && !isStatusError(error))) {
        // A transfer that broke off or stalled after the headers is no answer,
        // whatever its status said.
        if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
            fail(QStringLiteral("no data for %1 ms: the transfer timed out").arg(TimeoutMs));
        else
            fail(reply->errorString());
        return;
    }
    // Compressed answers are counted before decompression: compare plain ones only.
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && (encoding.isEmpty() || encoding == "identity") &&
        length.toLongLong() != FBody.size()) {
        fail(QStringLiteral("the answer was cut short: %1 of %2")
                 .arg(sizeText(FBody.size()), sizeText(length.toLongLong())));
        return;
    }
    THTTPAnswer answer;
    answer.received = true;
    answer.status = status.toInt();
    answer.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    answer.body = std::move(FBody);
    FBody.clear();
    finish(std::move(answer));
}

void THTTPRequest::fail(const QString &failure)
{
    THTTPAnswer answer;
    answer.aborted = FAborted;
    answer.failure = FAborted ? QStringLiteral("Operation canceled") : failure;
    finish(std::move(answer));
}

void THTTPRequest::finish(THTTPAnswer answer)
{
    if (FDone)
        return;
    FDone = true;
    FRunning = false;
    FBody.clear();
    if (FReply) {
        // Nothing more from this reply; it is freed with the next start or the request.
        FReply->disconnect(this);
        if (FReply->isRunning())
            FReply->abort();
    }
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

void TD10_4_Downloader::AbortDownload()
{
    FAborted = true;
    const QMutexLocker lock(&FRequestMutex);
    if (FRequest)
        FRequest->abort();
}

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
        if (!done)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    {
        const QMutexLocker lock(&FRequestMutex);
        FRequest = nullptr;
    }
    if (FAborted && !answer.aborted) {
        answer = THTTPAnswer();
        answer.aborted = true;
        answer.failure = QStringLiteral("Operation canceled");
    }
    return answer;
}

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
        if (!file.open(QIODevice::WriteOnly)) {
            reportError(0, file.errorString());
            return false;
        }
        const auto body = performOk();
        if (!body) {
            file.cancelWriting();
            return false;
        }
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
    return [](TCookieManagerComponent *cookies) { return CreateDownloader(cookies); };
}

TCookieManagerFactory GetCookieManagerClass()
{
    ensureInstalled();
    return [] { return CreateCookieManager(); };
}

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

TDownloaderThread::TDownloaderThread(const TDownloaderFactory &downloaderClass,
                                     TCookieManagerComponent *cookieManager)
{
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
