/*
 * Builds downloaders and cookie holders through two factories shared by the whole process, and
 * supplies the agent texts that requests can carry. SetDownloaderFactory replaces both factories
 * under one mutex; the two create functions copy a factory under that mutex and call the copy
 * after releasing it. Before an installation a cookie holder can still be made, but a downloader
 * cannot.
 */
#include "core/uDownloader.h"

#include "core/uOEM.h"

#include <QMutex>
#include <QRandomGenerator>

namespace {

// Installed once at start and read by worker threads afterwards.
QMutex factoryMutex;
TDownloaderFactory downloaderFactory;
TCookieManagerFactory cookieManagerFactory;

} // namespace

const std::array<const char *, 12> BrowserAgents = {
    "Mozilla/5.0 (Windows NT 6.1; rv:2.0.1) Gecko/20100101 Firefox/4.0.1",
    "Mozilla/5.0 (Windows NT 6.0; WOW64; rv:7.0.1) Gecko/20100101 Firefox/7.0.1",
    "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)",
    "Mozilla/5.0 (Windows NT 5.1; rv:7.0.1) Gecko/20100101 Firefox/7.0.1",
    "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0; BOIE9;ENGB)",
    "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0; B4F-5.8.0.0-; SLCC2; .NET "
    "CLR 2.0.50727; .NET CLR 3.5.30729; .NET CLR 3.0.30729; Media Center PC 6.0)",
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10.7; rv:8.0) Gecko/20100101 Firefox/8.0",
    "Mozilla/5.0 (X11; U; Linux i686; en-US; rv:1.8.0.6) Gecko/20060728 Firefox/1.5.0.6",
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/535.1 (KHTML, like Gecko) "
    "Chrome/14.0.835.202 Safari/535.1",
    "Mozilla/5.0 (Windows NT 5.1; rv:5.0.1) Gecko/20100101 Firefox/5.0.1",
    "Mozilla/5.0 (Windows; U; Windows NT 5.2; en-US; rv:1.8.0.7) Gecko/20060909 Firefox/1.5.0.7",
};

QString RandomBrowserAgent()
{
    // bounded(12) gives 0 to 11, so the index stays inside the array; the global generator may be
    // used from several threads at once.
    const auto index = QRandomGenerator::global()->bounded(int(BrowserAgents.size()));
    return QString::fromLatin1(BrowserAgents[size_t(index)]);
}

QString ProgramUserAgent()
{
    const QString product =
        OEMInfo.ProductName.trimmed().isEmpty() ? QStringLiteral("Zorvane") : OEMInfo.ProductName;
    // Agent tokens hold no spaces.
    QString agent = QString(product).replace(u' ', u'-') + u'/' + QStringLiteral(ZRV_VERSION);
    // A blank support link falls back to the home page; when both are blank the agent ends after
    // the version, with no brackets.
    const QString contact =
        !OEMInfo.SupportLink.trimmed().isEmpty() ? OEMInfo.SupportLink : OEMInfo.HomepageLink;
    if (!contact.trimmed().isEmpty())
        agent += QStringLiteral(" ( %1 )").arg(contact.trimmed());
    return agent;
}

void SetDownloaderFactory(TDownloaderFactory downloader, TCookieManagerFactory cookieManager)
{
    const QMutexLocker lock(&factoryMutex);
    downloaderFactory = std::move(downloader);
    cookieManagerFactory = std::move(cookieManager);
}

std::unique_ptr<TCookieManagerComponent> CreateCookieManager()
{
    TCookieManagerFactory factory;
    {
        // The lock covers the copy alone: a factory that calls back into these functions would
        // otherwise wait on a mutex its own thread holds.
        const QMutexLocker lock(&factoryMutex);
        factory = cookieManagerFactory;
    }
    if (factory)
        return factory();
    return std::make_unique<TCookieManagerComponent>();
}

std::unique_ptr<TDownloader> CreateDownloader(TCookieManagerComponent *cookieManager)
{
    TDownloaderFactory factory;
    {
        const QMutexLocker lock(&factoryMutex);
        factory = downloaderFactory;
    }
    // Callers must test for null: TDownloader is abstract, so there is no plain one to fall back
    // on.
    if (!factory)
        return nullptr;
    return factory(cookieManager);
}
