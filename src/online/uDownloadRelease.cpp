/*
 * Fetches one album release from an online service by a configured action. DownloadReleaseByAction
 * downloads the answer, converts JSON to XML, runs it through the action's stylesheet and reads
 * the release from the transformed text. When the action asks for extra info, that first release
 * only supplies the search values for a second request, made by recursion with the service's
 * getrelease action.
 */
#include "online/uDownloadRelease.h"

#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uObjs.h"
#include "core/uXMLUtils.h"
#include "online/uAnswerConversion.h"
#include "online/uHTTPDownloader.h"
#include "online/uInfoGrabber.h"
#include "online/uZRVParams.h"

#include <QDomElement>
#include <QFile>
#include <QThread>

namespace {

QString readStylesheet(const QString &name)
{
    const QString fileName = GetInfoGrabberFolder() + name;
    QFile file(fileName);
    // Throwing keeps a transform from running with an empty stylesheet. An empty name is refused
    // because the path would then be the folder itself.
    if (name.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw EXMLTransformError(
            QStringLiteral("stylesheet %1 cannot be read").arg(name).toStdString());
    return QString::fromUtf8(file.readAll());
}

} // namespace

std::unique_ptr<TAlbumRelease> LoadReleaseFromSearchResults(const QString &xml)
{
    const QDomDocument doc = LoadXMLFromString(xml);
    if (doc.isNull())
        return nullptr;
    const QDomNode results = FindXMLNode(doc.documentElement(), QStringLiteral("SearchResults"));
    if (results.isNull())
        return nullptr;
    const QDomNode release = FindXMLNode(results, QStringLiteral("Release"));
    if (release.isNull() || !release.isElement())
        return nullptr;
    auto result = std::make_unique<TAlbumRelease>();
    result->LoadFromXML(release.toElement());
    return result;
}

bool DownloadReleaseByAction(const TInfoGrabberServiceAction &Action, const TZRVParams &Params,
                             std::unique_ptr<TAlbumRelease> &Release,
                             const TInfoGrabberServices *services)
{
    // Cleared first and filled only at the end, so it is null after a false return or when an
    // exception from the transform passes through.
    Release.reset();
    std::unique_ptr<TAlbumRelease> found;
    {
        // The client is declared after its cookie holder, so it is destroyed first; both are gone
        // before a second request begins.
        const auto cookies = GetCookieManagerClass()();
        const auto downloader = GetDownloaderClass()(cookies.get());
        if (!downloader)
            return false;
        downloader->setURL(Params.ReplaceWithParams(Action.URL()));
        QStringList lines;
        if (!downloader->DownloadAsTStrings(lines, Action.CodePage))
            return false;
        QString text = lines.join(QLatin1String("\r\n"));
        if (Action.JSON)
            text = JSONToXML(text);
        QString output;
        TransformXML(text, readStylesheet(Action.Tranform), output);
        found = LoadReleaseFromSearchResults(output);
    }
    if (!found)
        return false;

    if (Action.NeedToDownloadExtraInfo) {
        TZRVParams next;
        next.AddPrivateKeysToParams();
        // The caller's Params are not passed on: the second request sees only the private keys and
        // the values taken from the release found.
        next.AddSearchParamsFromAlbumRelease(*found);
        found.reset();
        const TInfoGrabberServices &catalogue =
            services ? *services : InfoGrabber().InfoGrabberServices;
        const TInfoGrabberService *service = catalogue.GetServiceByName(Action.Name);
        const TInfoGrabberServiceAction *getRelease =
            service ? service->GetActionByType(satGetRelease) : nullptr;
        if (!getRelease) {
            DebugLog(QStringLiteral("[Release] %1 has no getrelease action").arg(Action.Name));
            return false;
        }
        // Keeps two requests to the same service apart.
        QThread::msleep(kExtraInfoPauseMs);
        // A search action with NeedToDownloadExtraInfo set and a getrelease action without it make
        // two requests, and the inner call fills Release.
        return DownloadReleaseByAction(*getRelease, next, Release, services);
    }

    found->DownloadAllPics(TCoverPictureTypes::all());
    Release = std::move(found);
    return true;
}
