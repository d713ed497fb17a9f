#pragma once
// What the HTTP client asks of the network module (zrv_network, beside the program): one
// request's transfer, and the cookie store the requests of one holder share. Qt Network and
// the libraries behind it (Kerberos, the proxy resolver, compression) are loaded at the
// first request instead of with the program.

#include <QByteArray>
#include <QString>

// Raised whenever these types or calls change, so that a module from another build is
// refused.
constexpr int kNetworkModuleVersion = 2;

// One request as the client sends it.
struct THTTPTransferRequest {
    QString URL;
    bool Post = false;   // a form POST of PostBody; a GET otherwise
    QByteArray PostBody; // application/x-www-form-urlencoded
    QString Agent;
    int TimeoutMs = 0; // the answer must begin, then keep flowing, within this time
    int MaxRedirects = 0;
    // The connection options: 0 the system's proxy, 1 direct, 2 the proxy below.
    int ProxyMode = 0;
    QString ProxyHost;
    int ProxyPort = 0;
    QString ProxyUser;
    QString ProxyPassword;
};

// How a transfer ended.
struct THTTPTransferOutcome {
    enum class Kind {
        Answer,   // an answer with a status came back (any status)
        TimedOut, // no data within the time-out, or cancelled
        Failed,   // no answer: `Error` says why
    };
    Kind Result = Kind::Failed;
    int Status = 0;
    QString Reason;
    QString Error;
    QByteArray ContentEncoding; // trimmed, lower case
    qint64 ContentLength = -1;  // as the headers gave it; -1 when they did not
};

// What a transfer reports, on the thread that started it.
class THTTPTransferEvents
{
public:
    virtual void onHeaders(qint64 contentLength) = 0; // -1: no length given
    virtual void onData(const QByteArray &chunk) = 0;
    virtual void onProgress(qint64 bytesRead, qint64 total) = 0;
    // Once, unless the transfer was detached first; whatever data came precedes it.
    virtual void onFinished(const THTTPTransferOutcome &outcome) = 0;
    // The connection went away with the network manager under it.
    virtual void onClosed() = 0;

protected:
    ~THTTPTransferEvents() = default;
};

class THTTPTransfer
{
public:
    virtual ~THTTPTransfer() = default; // a running transfer is stopped
    // No more events from now on; a running transfer is stopped.
    virtual void detach() = 0;
};

// The cookies of one holder; every thread's requests of that holder share them.
class THTTPCookieStore
{
public:
    virtual ~THTTPCookieStore() = default;
};

// Starts the transfer on the calling thread (with its cookie store, when one is given).
// Null for a module of another version.
using NetworkStartTransferFn = THTTPTransfer *(*)(int version, const THTTPTransferRequest &request,
                                                  THTTPTransferEvents *events,
                                                  THTTPCookieStore *cookies);
using NetworkMakeCookieStoreFn = THTTPCookieStore *(*)(int version);
constexpr const char kNetworkStartTransferSymbol[] = "zrv_network_start_transfer";
constexpr const char kNetworkMakeCookieStoreSymbol[] = "zrv_network_make_cookie_store";
