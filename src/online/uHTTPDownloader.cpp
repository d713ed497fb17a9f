#include "online/uHTTPDownloader.h"

#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uFileUtils.h"
#include "online/uZRVParams.h"
#include "platform/codepage/CodePage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <mutex>

namespace {

constexpr int kTimeoutMs = 10000;
constexpr int kMaxRedirects = 10;

// A per-request jar that keeps its cookies in the shared holder.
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

TD10_4_Downloader::TD10_4_Downloader(TCookieManagerComponent *cookieManager)
    : TDownloader(cookieManager)
{
}

TD10_4_Downloader::~TD10_4_Downloader() = default;

void TD10_4_Downloader::AbortDownload()
{
    FAborted = true;
    const QMutexLocker lock(&FReplyMutex);
    // The reply belongs to the requesting thread: abort it there. The call is
    // dropped when the reply is gone meanwhile.
    if (FReply)
        QMetaObject::invokeMethod(FReply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
}

TD10_4_Downloader::Answer TD10_4_Downloader::perform()
{
    Answer answer;
    FBusy = true;
    struct BusyGuard {
        std::atomic<bool> &busy;
        ~BusyGuard() { busy = false; }
    } guard{FBusy};

    if (FAborted) {
        answer.failure = QStringLiteral("Operation canceled");
        return answer;
    }

    QNetworkAccessManager nam;
    applyConnectionOptions(nam);
    if (auto *holder = dynamic_cast<THTTPCookieManager *>(cookieManager()))
        nam.setCookieJar(new SharedCookieJar(holder));

    QNetworkRequest request(QUrl(URL(), QUrl::TolerantMode));
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(kTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!Agent().isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, Agent());

    std::unique_ptr<QNetworkReply> reply;
    if (PostQuery.isEmpty()) {
        reply.reset(nam.get(request));
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/x-www-form-urlencoded"));
        reply.reset(nam.post(request, formBody(PostQuery)));
    }
    {
        const QMutexLocker lock(&FReplyMutex);
        FReply = reply.get();
    }
    if (FAborted)
        reply->abort();
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    {
        const QMutexLocker lock(&FReplyMutex);
        FReply = nullptr;
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && !FAborted) {
        answer.received = true;
        answer.status = status.toInt();
        answer.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        answer.body = reply->readAll();
    } else {
        answer.failure = FAborted ? QStringLiteral("Operation canceled") : reply->errorString();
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
    Answer answer = perform();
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
        QFile file(Filename());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            reportError(0, file.errorString());
            return false;
        }
        const auto body = performOk();
        if (!body)
            return false;
        if (file.write(*body) != body->size() || !file.flush()) {
            reportError(0, file.errorString());
            return false;
        }
        file.close();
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
        const Answer answer = perform();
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
    FDownloader->OnProgressEvent = [this](TDownloader *, const QString &contentType,
                                          qint64 dataSize, qint64 bytesRead, int elapsed, int left,
                                          int percents, float rate, QIODevice *stream) {
        if (isInterruptionRequested()) {
            FDownloader->AbortDownload();
            return;
        }
        if (OnProgressEvent)
            onMainThread([&] {
                OnProgressEvent(this, contentType, dataSize, bytesRead, elapsed, left, percents,
                                rate, stream);
            });
    };
    FDownloader->OnDoneFileEvent = [this](TDownloader *, const QString &contentType,
                                          qint64 fileSize, QIODevice *stream) {
        if (OnDoneFileEvent)
            onMainThread([&] { OnDoneFileEvent(this, contentType, fileSize, stream); });
    };
    FDownloader->OnDownloaderErrorEvent = [this](TDownloader *, TDownloaderErrorType type, int code,
                                                 const QString &text) {
        if (OnDownloaderErrorEvent)
            onMainThread([&] { OnDownloaderErrorEvent(this, type, code, text); });
    };
}

TDownloaderThread::~TDownloaderThread()
{
    Terminate();
    wait();
}

void TDownloaderThread::Terminate()
{
    requestInterruption();
    if (FDownloader->Busy())
        FDownloader->AbortDownload();
}

void TDownloaderThread::run()
{
    try {
        FDownloader->DownloadBinary(ResumeIfExists);
    } catch (...) {
        DebugLog(QStringLiteral("[HTTP] file download stopped"));
    }
}

void TDownloaderThread::onMainThread(const std::function<void()> &step)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        step();
    else
        QMetaObject::invokeMethod(app, step, Qt::BlockingQueuedConnection);
}
