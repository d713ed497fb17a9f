// The network module: Qt Network behind the HTTP client's transfers. One network manager
// per thread for requests without cookies, and one per thread and live cookie store.

#include "online/uHTTPTransfer.h"

#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThreadStorage>

#include <map>
#include <memory>

namespace {

// The cookies of one holder, shared by the network managers every thread makes for it.
class CookieStore : public THTTPCookieStore
{
public:
    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const
    {
        const QMutexLocker lock(&FMutex);
        return FJar.cookiesForUrl(url);
    }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url)
    {
        const QMutexLocker lock(&FMutex);
        return FJar.setCookiesFromUrl(cookies, url);
    }
    // Expires with the store, so that the network managers made for it go too.
    std::weak_ptr<const char> aliveToken() const { return FAlive; }

private:
    mutable QMutex FMutex;
    QNetworkCookieJar FJar;
    std::shared_ptr<const char> FAlive = std::make_shared<const char>('\0');
};

// A jar that keeps its cookies in the shared store.
class SharedCookieJar : public QNetworkCookieJar
{
public:
    explicit SharedCookieJar(CookieStore *store) : FStore(store) {}
    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override
    {
        return FStore->cookiesForUrl(url);
    }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url) override
    {
        return FStore->setCookiesFromUrl(cookies, url);
    }

private:
    CookieStore *FStore;
};

class SystemProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        return systemProxyForQuery(query);
    }
};

// The connection options, read at each request, as the user may change them at any time.
void applyConnectionOptions(QNetworkAccessManager &nam, const THTTPTransferRequest &request)
{
    switch (request.ProxyMode) {
    case 1:
        nam.setProxy(QNetworkProxy::NoProxy);
        break;
    case 2: {
        QNetworkProxy proxy(QNetworkProxy::HttpProxy, request.ProxyHost,
                            quint16(request.ProxyPort));
        if (!request.ProxyUser.isEmpty()) {
            proxy.setUser(request.ProxyUser);
            proxy.setPassword(request.ProxyPassword);
        }
        nam.setProxy(proxy);
        break;
    }
    default:
        nam.setProxyFactory(new SystemProxyFactory);
        break;
    }
}

// The network managers of one thread: one without cookies kept between requests of
// different holders, and one per live cookie store.
struct ThreadManagers {
    struct Holder {
        std::weak_ptr<const char> alive;
        std::unique_ptr<QNetworkAccessManager> nam;
    };
    QNetworkAccessManager plain;
    std::map<const CookieStore *, Holder> byStore;

    QNetworkAccessManager *forStore(CookieStore *store)
    {
        for (auto it = byStore.begin(); it != byStore.end();) {
            if (it->second.alive.expired())
                it = byStore.erase(it);
            else
                ++it;
        }
        Holder &entry = byStore[store];
        if (!entry.nam) {
            entry.alive = store->aliveToken();
            entry.nam = std::make_unique<QNetworkAccessManager>();
            entry.nam->setCookieJar(new SharedCookieJar(store));
        }
        return entry.nam.get();
    }
};

QThreadStorage<ThreadManagers *> threadManagers;

QNetworkAccessManager *networkManager(THTTPCookieStore *cookies)
{
    if (!threadManagers.hasLocalData())
        threadManagers.setLocalData(new ThreadManagers);
    ThreadManagers *managers = threadManagers.localData();
    // Every store comes from this module.
    if (cookies)
        return managers->forStore(static_cast<CookieStore *>(cookies));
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

class Transfer : public THTTPTransfer
{
public:
    Transfer(const THTTPTransferRequest &request, THTTPTransferEvents *events,
             THTTPCookieStore *cookies)
        : FEvents(events)
    {
        QNetworkAccessManager *nam = networkManager(cookies);
        applyConnectionOptions(*nam, request);
        QNetworkRequest sent(QUrl(request.URL, QUrl::TolerantMode));
        sent.setMaximumRedirectsAllowed(request.MaxRedirects);
        sent.setTransferTimeout(request.TimeoutMs);
        sent.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          QNetworkRequest::NoLessSafeRedirectPolicy);
        sent.setHeader(QNetworkRequest::UserAgentHeader, request.Agent);
        if (!request.Post) {
            FReply = nam->get(sent);
        } else {
            sent.setHeader(QNetworkRequest::ContentTypeHeader,
                           QStringLiteral("application/x-www-form-urlencoded"));
            FReply = nam->post(sent, request.PostBody);
        }
        QNetworkReply *reply = FReply;
        // The reply belongs to its manager too: should that go first, the transfer ends.
        QObject::connect(reply, &QObject::destroyed, &FContext, [this] {
            if (FEvents)
                FEvents->onClosed();
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &FContext, [this] {
            const QVariant length = FReply->header(QNetworkRequest::ContentLengthHeader);
            if (FEvents)
                FEvents->onHeaders(length.isValid() ? length.toLongLong() : -1);
        });
        QObject::connect(reply, &QNetworkReply::readyRead, &FContext, [this] { readAll(); });
        QObject::connect(reply, &QNetworkReply::downloadProgress, &FContext,
                         [this](qint64 read, qint64 total) {
                             if (FEvents)
                                 FEvents->onProgress(read, total);
                         });
        QObject::connect(reply, &QNetworkReply::finished, &FContext, [this] { finish(); });
    }

    ~Transfer() override
    {
        detach();
        delete FReply.data();
    }

    void detach() override
    {
        FEvents = nullptr;
        if (FReply) {
            FReply->disconnect(&FContext);
            if (FReply->isRunning())
                FReply->abort();
        }
    }

private:
    void readAll()
    {
        if (FEvents && FReply)
            FEvents->onData(FReply->readAll());
    }

    void finish()
    {
        // What is still buffered comes first; reading it may end the transfer.
        readAll();
        if (!FEvents || !FReply)
            return;
        QNetworkReply *reply = FReply;
        THTTPTransferOutcome outcome;
        const QNetworkReply::NetworkError error = reply->error();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || (error != QNetworkReply::NoError && !isStatusError(error))) {
            // A transfer that broke off or stalled after the headers is no answer, whatever
            // its status said.
            outcome.Result = error == QNetworkReply::OperationCanceledError ||
                                     error == QNetworkReply::TimeoutError
                                 ? THTTPTransferOutcome::Kind::TimedOut
                                 : THTTPTransferOutcome::Kind::Failed;
            outcome.Error = reply->errorString();
        } else {
            outcome.Result = THTTPTransferOutcome::Kind::Answer;
            outcome.Status = status.toInt();
            outcome.Reason =
                reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            outcome.ContentEncoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            outcome.ContentLength = length.isValid() ? length.toLongLong() : -1;
        }
        FEvents->onFinished(outcome);
    }

    THTTPTransferEvents *FEvents;
    QPointer<QNetworkReply> FReply;
    QObject FContext; // the receiver of the reply's signals, on the starting thread
};

} // namespace

extern "C" __attribute__((visibility("default"))) THTTPTransfer *
zrv_network_start_transfer(int version, const THTTPTransferRequest &request,
                           THTTPTransferEvents *events, THTTPCookieStore *cookies)
{
    if (version != kNetworkModuleVersion)
        return nullptr;
    return new Transfer(request, events, cookies);
}

extern "C" __attribute__((visibility("default"))) THTTPCookieStore *
zrv_network_make_cookie_store(int version)
{
    return version == kNetworkModuleVersion ? new CookieStore : nullptr;
}
