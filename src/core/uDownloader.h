#pragma once
// The one downloader interface of the system: every HTTP request goes through a
// TDownloader made by the installed factory, so the release model can fetch
// pictures before (and without knowing) which HTTP client the online code plugs in.

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class QIODevice;
class TDownloader;

// Answers above this size are refused: a runaway answer would otherwise fill the memory.
inline constexpr qint64 kMaxAnswerSize = 32 * 1024 * 1024;

enum class TDownloaderErrorType {
    detNone,
    detConnectionLost,
    detHTTPError,
    detAbort,
    detProxyAuthenticationRequest,
    detHostUnrachable,
    detPasswordRequest
};

using TOnProgressEvent =
    std::function<void(TDownloader *sender, const QString &contentType, qint64 dataSize,
                       qint64 bytesRead, int elapsedTime, int estimatedTimeLeft, int percentsDone,
                       float transferRate, QIODevice *stream)>;
using TOnDoneFileEvent = std::function<void(TDownloader *sender, const QString &contentType,
                                            qint64 fileSize, QIODevice *stream)>;
using TDownloaderErrorEvent = std::function<void(TDownloader *sender, TDownloaderErrorType type,
                                                 int errorCode, const QString &errorText)>;

// Cookie holder: downloaders made on the same holder share its cookies. Whoever
// creates the holder frees it after the downloaders.
class TCookieManagerComponent
{
public:
    virtual ~TCookieManagerComponent() = default;
};

// One request at a time; reusable for the next request. No operation throws: a
// failure is a false result plus one OnDownloaderErrorEvent call. The download
// operations block their caller, so they serve worker threads only; the main
// thread uses the asynchronous request of the HTTP client.
class TDownloader
{
public:
    explicit TDownloader(TCookieManagerComponent *cookieManager = nullptr)
        : m_cookieManager(cookieManager)
    {
    }
    virtual ~TDownloader() = default;
    TDownloader(const TDownloader &) = delete;
    TDownloader &operator=(const TDownloader &) = delete;

    QString URL() const { return m_url; }
    void setURL(const QString &url) { m_url = url; }
    QString Filename() const { return m_filename; }
    void setFilename(const QString &fileName) { m_filename = fileName; }
    QString Agent() const { return m_agent; }
    void setAgent(const QString &agent) { m_agent = agent; }

    QString PostQuery;
    QString ContentType;
    qint64 MaxAnswerSize = kMaxAnswerSize;
    TOnProgressEvent OnProgressEvent;
    TOnDoneFileEvent OnDoneFileEvent;
    TDownloaderErrorEvent OnDownloaderErrorEvent;

    virtual bool Busy() const = 0;
    virtual void Clear() = 0;
    // May be called from another thread while a request runs.
    virtual void AbortDownload() = 0;
    // Writes the body to Filename (replaced whole); no client resumes.
    virtual bool DownloadBinary(bool resumeIfExists) = 0;
    // The body decoded as UTF-8 (codePage -1 or 65001) or in that Windows code page.
    virtual bool DownloadAsTStrings(QStringList &strings, int codePage) = 0;
    // The body written into the stream from its current position.
    virtual bool DownloadAsStream(QIODevice &stream) = 0;

protected:
    TCookieManagerComponent *cookieManager() const { return m_cookieManager; }

private:
    TCookieManagerComponent *m_cookieManager;
    QString m_url;
    QString m_filename;
    QString m_agent;
};

// Downloaders are made by a factory: the online code installs its HTTP client at
// start; tests install fakes. Without a factory
// CreateDownloader gives nullptr and nothing is downloaded.
using TDownloaderFactory = std::function<std::unique_ptr<TDownloader>(TCookieManagerComponent *)>;
using TCookieManagerFactory = std::function<std::unique_ptr<TCookieManagerComponent>()>;

void SetDownloaderFactory(TDownloaderFactory downloaderFactory,
                          TCookieManagerFactory cookieManagerFactory = {});
// A new cookie holder of the installed kind (a plain holder when none is installed).
std::unique_ptr<TCookieManagerComponent> CreateCookieManager();
std::unique_ptr<TDownloader> CreateDownloader(TCookieManagerComponent *cookieManager);

// The user agent of requests to the services: the product, its version and a
// contact, from the branding record ("Zorvane/0.1.0 ( https://support.example )").
QString ProgramUserAgent();

// The browser identification texts that picture downloads pick from at random.
extern const std::array<const char *, 12> BrowserAgents;
QString RandomBrowserAgent();
