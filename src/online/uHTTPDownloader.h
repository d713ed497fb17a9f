#pragma once
// The HTTP client behind the downloader interface: QNetworkAccessManager with
// the connection options, server certificates always validated. One request
// at a time per downloader, run on the calling thread; abortable from another.

#include "core/uDownloader.h"

#include <QMutex>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <optional>

class QNetworkReply;

// The cookie holder: downloaders made on it share its cookies, from any thread.
class THTTPCookieManager : public TCookieManagerComponent
{
public:
    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url);

private:
    mutable QMutex FMutex;
    QNetworkCookieJar FJar;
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
    bool DownloadBinary(bool resumeIfExists) override;
    bool DownloadAsTStrings(QStringList &strings, int codePage) override;
    bool DownloadAsStream(QIODevice &stream) override;

private:
    struct Answer {
        bool received = false; // an HTTP status came back
        int status = 0;
        QString reason;
        QByteArray body;
        QString failure; // why no answer came
    };
    Answer perform();
    std::optional<QByteArray> performOk();
    void reportError(int code, const QString &text);

    std::atomic<bool> FBusy{false};
    std::atomic<bool> FAborted{false};
    QMutex FReplyMutex;
    QPointer<QNetworkReply> FReply;
};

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
bool TestInternetConnection(const QString &url = QString::fromLatin1(kInternetTestURL));

// One file download on a worker thread; its events are handed to the main
// thread, which waits for each.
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
    ~TDownloaderThread() override;

    QString URL() const { return FDownloader->URL(); }
    void setURL(const QString &url) { FDownloader->setURL(url); }
    QString Filename() const { return FDownloader->Filename(); }
    void setFilename(const QString &fileName) { FDownloader->setFilename(fileName); }
    bool Busy() const { return FDownloader->Busy(); }
    bool AllowPause() const { return false; }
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
    void onMainThread(const std::function<void()> &step);
    std::unique_ptr<TDownloader> FDownloader;
};
