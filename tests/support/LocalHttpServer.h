#pragma once
// A small HTTP (and HTTPS) server on 127.0.0.1 for the online tests: it serves
// answers the test sets per path, logs the raw requests with their times and
// counts how many it serves at once. It runs on its own thread, so that a test
// may block its own thread in a download.

#include "support/TestProgram.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <algorithm>
#include <memory>

namespace testsupport {

struct HttpAnswer {
    int status = 200;
    QByteArray reason = "OK";
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;
    int delayMs = 0; // held back this long before the answer is sent
    QList<QPair<QByteArray, QByteArray>> headers;
    // Broken answers: a Content-Length other than the body's (-1: the body's),
    // none at all, and a connection held open this long after what was sent.
    qint64 declaredLength = -1;
    bool sendLength = true;
    int stallMs = 0;
};

// An answer of `status` with its usual reason phrase, the given content type and body,
// held back `delayMs`.
HttpAnswer httpAnswer(int status, const QByteArray &contentType, const QByteArray &body,
                      int delayMs = 0);
// A 200 answer.
inline HttpAnswer httpOk(const QByteArray &contentType, const QByteArray &body, int delayMs = 0)
{
    return httpAnswer(200, contentType, body, delayMs);
}

struct HttpRequestRecord {
    QByteArray method;
    QByteArray target;     // path and query as sent
    QByteArray raw;        // request line, headers and body
    qint64 receivedMs = 0; // on the server's clock (elapsedMs)
    qint64 answeredMs = 0;
    bool answered = false;       // the answer (or its first part) was sent
    bool closedByClient = false; // the client closed the connection before the server did
};

class LocalHttpServer
{
public:
    LocalHttpServer();
    ~LocalHttpServer();

    // Plain HTTP on a free port.
    bool listen();
    // HTTPS with the given PEM certificate and key files.
    bool listenTls(const QString &certFile, const QString &keyFile);
    quint16 port() const;
    // "http://127.0.0.1:PORT" (or https).
    QString baseUrl() const;

    // The answer for a target: an exact path-and-query entry wins over a
    // path-only one; anything else gets 404.
    void setAnswer(const QByteArray &target, const HttpAnswer &answer);
    QList<HttpRequestRecord> requests() const;
    int requestCount() const;
    int maxConcurrent() const;
    qint64 elapsedMs() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// A delay or stall longer than any wait of a test: an answer held back this long is one the
// client must not wait for.
inline constexpr int NeverAnswersMs = 2 * EventWaitMs;

// No request has had its answer yet (a client that waited for one would have seen it).
inline bool noneAnswered(const LocalHttpServer &server)
{
    const QList<HttpRequestRecord> requests = server.requests();
    return std::none_of(requests.begin(), requests.end(),
                        [](const HttpRequestRecord &r) { return r.answered; });
}

// Every request's connection was closed by the client, none by the server.
inline bool allClosedByClient(const LocalHttpServer &server)
{
    const QList<HttpRequestRecord> requests = server.requests();
    return !requests.isEmpty() &&
           std::all_of(requests.begin(), requests.end(),
                       [](const HttpRequestRecord &r) { return r.closedByClient; });
}

// Writes a self-signed certificate for 127.0.0.1 and its key with openssl.
bool makeSelfSignedCertificate(const QString &folder, QString &certFile, QString &keyFile);

} // namespace testsupport
