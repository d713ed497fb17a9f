/*
 * Serves prepared answers over HTTP or HTTPS from a thread of its own and logs each request. A
 * connection collects bytes until one request is complete, looks up its answer, sends it at once
 * or after a delay, and is then closed. The test's thread and the server's thread share the
 * answers, the log and the counters under one mutex. Sockets and timers are touched on the
 * server's thread only, and listening and shutdown are handed over to it with blocking calls. One
 * of the listen functions has to succeed before the port and base URL are of use.
 */
#include "support/LocalHttpServer.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace testsupport {

HttpAnswer httpAnswer(int status, const QByteArray &contentType, const QByteArray &body,
                      int delayMs)
{
    HttpAnswer a;
    a.status = status;
    // Status codes without a case here get the reason "Error"; a test that needs another phrase
    // can set it on the result.
    switch (status) {
    case 200:
        a.reason = "OK";
        break;
    case 404:
        a.reason = "Not Found";
        break;
    case 500:
        a.reason = "Internal Server Error";
        break;
    default:
        a.reason = "Error";
        break;
    }
    a.contentType = contentType;
    a.body = body;
    a.delayMs = delayMs;
    return a;
}

// The mutex guards the members declared after it. The port and the TLS flag need no lock as long
// as listening has finished before they are read, since the listen functions wait for the server's
// thread.
struct LocalHttpServer::State {
    QThread thread;
    QObject *worker = nullptr; // lives on `thread`
    QTcpServer *server = nullptr;
    bool tls = false;
    quint16 port = 0;
    QElapsedTimer clock;

    mutable QMutex mutex;
    QHash<QByteArray, HttpAnswer> answers;
    QList<HttpRequestRecord> requests;
    // Requests received in full whose answer has not been started.
    int inFlight = 0;
    int maxConcurrent = 0;
    QSet<int> serverClosed; // requests whose connection the server ended

    void onConnection(QTcpSocket *socket);
    void onReadyRead(QTcpSocket *socket, QByteArray *buffer);
    void closeFromServer(QTcpSocket *socket, int index);
};

namespace {

// Runs a step on the server's thread and waits for it.
template <class F> void onServerThread(QObject *worker, F step)
{
    // The wait lets a step capture the caller's locals by reference. Called from the server's
    // thread itself, it would wait for itself forever.
    QMetaObject::invokeMethod(worker, step, Qt::BlockingQueuedConnection);
}

} // namespace

LocalHttpServer::LocalHttpServer() : d(std::make_unique<State>())
{
    d->clock.start();
    d->worker = new QObject;
    // From here on, work queued for the worker runs on the server's thread. The worker has no
    // parent, since an object with one cannot be moved.
    d->worker->moveToThread(&d->thread);
    QObject::connect(&d->thread, &QThread::finished, d->worker, &QObject::deleteLater);
    d->thread.start();
}

LocalHttpServer::~LocalHttpServer()
{
    // The server and its sockets must be deleted on the thread they live on, and before quit(),
    // because the blocking call needs a running event loop. Waiting for the thread then keeps `d`
    // alive until nothing there can use it.
    onServerThread(d->worker, [this] {
        delete d->server;
        d->server = nullptr;
    });
    d->thread.quit();
    d->thread.wait();
}

bool LocalHttpServer::listen()
{
    bool ok = false;
    onServerThread(d->worker, [&] {
        d->server = new QTcpServer(d->worker);
        QObject::connect(d->server, &QTcpServer::pendingConnectionAvailable, d->worker, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *s = d->server->nextPendingConnection())
                d->onConnection(s);
        });
        // Port 0 lets the system pick a free one, which is read back on the next line.
        ok = d->server->listen(QHostAddress::LocalHost, 0);
        d->port = d->server->serverPort();
    });
    return ok;
}

bool LocalHttpServer::listenTls(const QString &certFile, const QString &keyFile)
{
    QFile certIn(certFile), keyIn(keyFile);
    if (!certIn.open(QIODevice::ReadOnly) || !keyIn.open(QIODevice::ReadOnly))
        return false;
    const QSslCertificate cert(certIn.readAll(), QSsl::Pem);
    // Only RSA keys load here; a key of another type comes out null and makes the function return
    // false.
    const QSslKey key(keyIn.readAll(), QSsl::Rsa, QSsl::Pem);
    if (cert.isNull() || key.isNull())
        return false;
    bool ok = false;
    onServerThread(d->worker, [&] {
        auto *server = new QSslServer(d->worker);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(cert);
        config.setPrivateKey(key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(config);
        d->server = server;
        d->tls = true;
        // QSslServer queues a socket once its handshake is done, so the request code sees
        // decrypted bytes just as with plain HTTP.
        QObject::connect(server, &QTcpServer::pendingConnectionAvailable, d->worker, [this] {
            while (QTcpSocket *s = d->server->nextPendingConnection())
                d->onConnection(s);
        });
        ok = server->listen(QHostAddress::LocalHost, 0);
        d->port = server->serverPort();
    });
    return ok;
}

quint16 LocalHttpServer::port() const
{
    return d->port;
}

QString LocalHttpServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(d->tls ? "https" : "http").arg(d->port);
}

void LocalHttpServer::setAnswer(const QByteArray &target, const HttpAnswer &answer)
{
    const QMutexLocker lock(&d->mutex);
    // Replaces an earlier answer for the same target. A request already waiting out its delay
    // keeps the copy it took on arrival.
    d->answers.insert(target, answer);
}

QList<HttpRequestRecord> LocalHttpServer::requests() const
{
    const QMutexLocker lock(&d->mutex);
    return d->requests;
}

int LocalHttpServer::requestCount() const
{
    const QMutexLocker lock(&d->mutex);
    return int(d->requests.size());
}

int LocalHttpServer::maxConcurrent() const
{
    const QMutexLocker lock(&d->mutex);
    return d->maxConcurrent;
}

qint64 LocalHttpServer::elapsedMs() const
{
    return d->clock.elapsed();
}

// Gives the connection a buffer that lives exactly as long as its socket. The socket deletes
// itself after disconnecting, and its destroyed signal frees the buffer.
void LocalHttpServer::State::onConnection(QTcpSocket *socket)
{
    auto *buffer = new QByteArray;
    QObject::connect(socket, &QTcpSocket::readyRead, socket,
                     [this, socket, buffer] { onReadyRead(socket, buffer); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
    // Bytes that arrived before the signal was connected are not announced again, so they are read
    // here.
    if (socket->bytesAvailable() > 0)
        onReadyRead(socket, buffer);
}

void LocalHttpServer::State::onReadyRead(QTcpSocket *socket, QByteArray *buffer)
{
    buffer->append(socket->readAll());
    const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
    // An incomplete request stays in the buffer until the next readyRead; the same holds for a
    // body that is still short below.
    if (headerEnd < 0)
        return;
    qsizetype contentLength = 0;
    const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
    for (const QByteArray &line : lines) {
        // Splitting at the line feed leaves a carriage return on each line, which trimming
        // removes.
        const QByteArray l = line.trimmed();
        if (l.toLower().startsWith("content-length:"))
            contentLength = l.mid(15).trimmed().toLongLong();
    }
    if (buffer->size() < headerEnd + 4 + contentLength)
        return;

    HttpRequestRecord record;
    record.raw = buffer->left(headerEnd + 4 + contentLength);
    // Bytes beyond the first request are dropped as well, which fits the "Connection: close" sent
    // with every answer.
    buffer->clear();
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    record.method = requestLine.value(0);
    record.target = requestLine.value(1);
    record.receivedMs = clock.elapsed();

    HttpAnswer answer;
    int index = 0;
    {
        const QMutexLocker lock(&mutex);
        // For "/a?x=1" the entry "/a?x=1" is tried first, then "/a".
        const QByteArray path = record.target.left(
            record.target.indexOf('?') < 0 ? record.target.size() : record.target.indexOf('?'));
        if (answers.contains(record.target))
            answer = answers.value(record.target);
        else if (answers.contains(path))
            answer = answers.value(path);
        else
            answer = HttpAnswer{404, "Not Found", "text/html", "<html>no such page</html>", 0, {}};
        // The position stays valid as the request's handle because the log only grows.
        index = int(requests.size());
        requests.append(record);
        ++inFlight;
        maxConcurrent = std::max(maxConcurrent, inFlight);
    }

    // The client may leave during a delay or stall and the socket be deleted; the guarded pointer
    // then turns null.
    QPointer<QTcpSocket> guard(socket);
    auto respond = [this, guard, answer, index] {
        {
            const QMutexLocker lock(&mutex);
            // Counted down before the socket is checked, so a client that has left does not stay
            // in the count.
            --inFlight;
            requests[index].answeredMs = clock.elapsed();
            requests[index].answered = true;
        }
        if (!guard)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + answer.reason +
                         "\r\nContent-Type: " + answer.contentType + "\r\n";
        if (answer.sendLength)
            out += "Content-Length: " +
                   QByteArray::number(answer.declaredLength >= 0 ? answer.declaredLength
                                                                 : answer.body.size()) +
                   "\r\n";
        out += "Connection: close\r\n";
        for (const auto &[name, value] : answer.headers)
            out += name + ": " + value + "\r\n";
        out += "\r\n" + answer.body;
        guard->write(out);
        if (answer.stallMs > 0)
            QTimer::singleShot(answer.stallMs, worker, [this, guard, index] {
                if (guard)
                    closeFromServer(guard, index);
            });
        else
            closeFromServer(guard, index);
    };
    // A disconnect counts as the client's unless closeFromServer has noted the index before.
    QObject::connect(socket, &QTcpSocket::disconnected, worker, [this, index] {
        const QMutexLocker lock(&mutex);
        if (!serverClosed.contains(index))
            requests[index].closedByClient = true;
    });
    // The timer leaves the thread free for other requests. Two requests with a 200 ms delay that
    // arrive 50 ms apart overlap and raise the maximum to 2, while undelayed ones finish one after
    // the other.
    if (answer.delayMs > 0)
        QTimer::singleShot(answer.delayMs, worker, respond);
    else
        respond();
}

// The index is noted first because the disconnected signal can fire inside disconnectFromHost. The
// lock must be released by then, since the handler of that signal takes the same mutex.
void LocalHttpServer::State::closeFromServer(QTcpSocket *socket, int index)
{
    {
        const QMutexLocker lock(&mutex);
        serverClosed.insert(index);
    }
    socket->disconnectFromHost();
}

bool makeSelfSignedCertificate(const QString &folder, QString &certFile, QString &keyFile)
{
    certFile = folder + QStringLiteral("/cert.pem");
    keyFile = folder + QStringLiteral("/key.pem");
    // The key is written without a passphrase (-nodes), as listenTls gives none when it loads the
    // key, and it is RSA as required there.
    const ToolResult r =
        runTool(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                 QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                 QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                 QStringLiteral("-keyout"), keyFile, QStringLiteral("-out"), certFile});
    return r.ok() && QFile::exists(certFile) && QFile::exists(keyFile);
}

} // namespace testsupport
