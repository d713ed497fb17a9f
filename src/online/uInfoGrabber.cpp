/*
 * Reads the XML catalogue of online services into memory and builds the request address of a
 * search from it. Parsing fills two structures: services with their actions, and searches grouped
 * by kind, each holding one action per search entry. The two are linked only by the service name,
 * which a search action carries and GetServiceByName() can look up. Lookups return pointers still
 * owned by the catalogue, or null. Parsing does not clear earlier entries, and lookups stop at the
 * first match.
 */
#include "online/uInfoGrabber.h"

#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uFileUtils.h"
#include "core/uXMLUtils.h"
#include "database/dmImages.h"

#include <QDomElement>
#include <QFile>
#include <QRegularExpression>

namespace {

// Only the word "true" counts, in any case; "1", "yes" and a missing attribute all mean false.
bool isTrue(const QString &text)
{
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString attr(const QDomElement &e, const char *name)
{
    return GetXMLAttr(e, QString::fromLatin1(name), QString());
}

// Shared by service actions and search entries, so both understand the same attributes. A missing
// or non-numeric CodePage becomes 65001, which is UTF-8, while " 1252 " is trimmed and read as
// 1252.
void readActionAttributes(const QDomElement &e, TInfoGrabberServiceAction &action)
{
    action.SetURL(attr(e, "url"));
    action.Method = attr(e, "method");
    action.Tranform = attr(e, "Transform");
    action.JSON = isTrue(attr(e, "JSON"));
    bool ok = false;
    const int codePage = attr(e, "CodePage").trimmed().toInt(&ok);
    action.CodePage = ok ? codePage : 65001;
    action.Sign = attr(e, "Sign");
    action.SignMethod = attr(e, "signmethod");
    action.SignPrivateKey = attr(e, "signprivatekey");
}

// Element names are matched without regard to case. Any other name falls through to a search
// action, so a misspelt element is not rejected.
TInfoGrabberServiceActionType actionTypeOf(const QString &elementName)
{
    const QString name = elementName.toLower();
    if (name == QLatin1String("getrelease"))
        return satGetRelease;
    if (name == QLatin1String("getlyrics"))
        return satGetLyrics;
    if (name == QLatin1String("gettrack"))
        return satGetTrack;
    return satSearch;
}

struct SectionName {
    const char *element;
    TInfoGrabberSearchType type;
};
// Ties each section element to its search kind. The table order is also the order in which
// ParseDocument() adds the searches.
constexpr SectionName kSections[] = {
    {"BarcodeSearch", stBarcode}, {"ArtistSearch", stArtist},
    {"ReleaseSearch", stRelease}, {"ReleaseAndArtistSearch", stArtistAndRelease},
    {"CDSearch", stCDDB},         {"ASINSearch", stASIN},
    {"CatalogNoSearch", stCatNo},
};

void replaceAnyCase(QString &text, const QString &what, const QString &with)
{
    text.replace(what, with, Qt::CaseInsensitive);
}

// GB and US are answered with short forms before the country list is consulted; other codes become
// the list's country name. A code the list does not hold is passed through unchanged.
QString discogsCountryText(const QString &code)
{
    if (code.compare(QLatin1String("GB"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("uk");
    if (code.compare(QLatin1String("US"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("us");
    for (const TCountry &country : CountryList()) {
        if (country.Code.compare(code, Qt::CaseInsensitive) == 0)
            return country.Name;
    }
    return code;
}

// Each clause starts with "query=" and ends with " AND ", so it can take the place of the
// address's own "query=" and leave the existing terms behind it. A media type outside 1 to 5 gives
// an empty text, meaning no restriction.
QString musicBrainzFormatClause(int mediaType)
{
    switch (mediaType) {
    case 1:
        return QStringLiteral("query=(format:CD OR format:\"CD-R\" OR format:\"8cm CD\" OR "
                              "format:\"Enhanced CD\" OR format:\"HDCD\" OR format:\"SHM-CD\" OR "
                              "format:\"DualDisc\") AND ");
    case 2:
        return QStringLiteral("query=(format:\"12\\\" Vinyl\" OR format:\"7\\\" Vinyl\" OR "
                              "format:\"10\\\" Vinyl\" OR format:Vinyl) AND ");
    case 3:
        return QStringLiteral("query=(format:\"Digital Media\") AND ");
    case 4:
        return QStringLiteral("query=(format:DVD OR format:\"DVD-Video\" OR "
                              "format:\"DVD-Audio\" OR format:\"Blu-ray\") AND ");
    case 5:
        return QStringLiteral("query=(format:Cassette) AND ");
    default:
        return {};
    }
}

} // namespace

QString TInfoGrabberServiceAction::GetURL() const
{
    // The user's search options apply to searches only; other actions return their address as
    // parsed.
    if (ServiceActionType != satSearch)
        return FURL;
    QString url = FURL;
    const QString service = Name.toLower();
    if (service == QLatin1String("discogs")) {
        if (!DiscogsCountry.isEmpty())
            url += QStringLiteral("&country=") + discogsCountryText(DiscogsCountry);
        // Entry 0 is a null placeholder so that the media type can serve as the index. The range
        // test below keeps 0 and values past 5 away from the array.
        static const char *const formats[] = {nullptr, "CD", "Vinyl", "File", "DVD", "Cassette"};
        if (DiscogsMediaType >= 1 && DiscogsMediaType <= 5)
            url += QStringLiteral("&format=") + QLatin1String(formats[DiscogsMediaType]);
        // The address must contain this literal text for the setting to take effect: with 25
        // results, "per_page=50" becomes "per_page=25", while any other number in the address is
        // left as it is.
        replaceAnyCase(url, QStringLiteral("per_page=50"),
                       QStringLiteral("per_page=") + QString::number(DiscogsResultsPerPage));
    } else if (service == QLatin1String("musicbrainz")) {
        // Each replacement puts its clause in front of what is there. For country DE and media
        // type 3, "query=x" first becomes "query=country:de AND x" and then
        // "query=(format:"Digital Media") AND country:de AND x". An address without "query=" gains
        // neither restriction.
        if (!MusicBrainzCountry.isEmpty())
            replaceAnyCase(url, QStringLiteral("query="),
                           QStringLiteral("query=country:") + MusicBrainzCountry.toLower() +
                               QStringLiteral(" AND "));
        const QString clause = musicBrainzFormatClause(MusicBrainzMediaType);
        if (!clause.isEmpty())
            replaceAnyCase(url, QStringLiteral("query="), clause);
        replaceAnyCase(url, QStringLiteral("limit=100"),
                       QStringLiteral("limit=") + QString::number(MusicBrainzResultsPerPage));
    }
    return url;
}

TInfoGrabberServiceAction *
TInfoGrabberService::GetActionByType(TInfoGrabberServiceActionType type) const
{
    for (const auto &action : *this) {
        if (action->ServiceActionType == type)
            return action.get();
    }
    return nullptr;
}

// The comparison is exact, including case, unlike the service test in GetURL(), so a search's
// ServiceName must be spelt as the service's name attribute is.
TInfoGrabberService *TInfoGrabberServices::GetServiceByName(const QString &name) const
{
    for (const auto &service : *this) {
        if (service->Name == name)
            return service.get();
    }
    return nullptr;
}

TInfoGrabberServiceAction *TInfoGrabberSearch::GetItemByName(const QString &serviceName) const
{
    for (const auto &action : *this) {
        if (action->Name == serviceName)
            return action.get();
    }
    return nullptr;
}

TInfoGrabberSearch *TInfoGrabber::GetSearchByType(TInfoGrabberSearchType type) const
{
    for (const auto &search : *this) {
        if (search->SearchType == type)
            return search.get();
    }
    return nullptr;
}

void TInfoGrabber::Parse()
{
    ParseFile(GetInfoGrabberFolder() + QStringLiteral("infograbber.xml"));
}

// A file that cannot be opened or parsed is logged and leaves the catalogue as it was; the caller
// gets no result to test.
void TInfoGrabber::ParseFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        DebugLog(QStringLiteral("[InfoGrabber] cannot read %1").arg(fileName));
        return;
    }
    // The bytes go to the XML reader, which honours the file's own encoding.
    QDomDocument doc;
    if (!doc.setContent(file.readAll())) {
        DebugLog(QStringLiteral("[InfoGrabber] %1 is not XML").arg(fileName));
        return;
    }
    ParseDocument(doc);
}

void TInfoGrabber::ParseText(const QString &xml)
{
    ParseDocument(LoadXMLFromString(xml));
}

// Both entry points end here. A document without a root element changes nothing, and a missing
// Services element yields a null element whose loop simply does not run.
void TInfoGrabber::ParseDocument(const QDomDocument &doc)
{
    const QDomElement root = doc.documentElement();
    if (root.isNull())
        return;

    const QDomElement services = FindXMLNode(root, QStringLiteral("Services")).toElement();
    for (QDomElement e = services.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName().compare(QLatin1String("service"), Qt::CaseInsensitive) != 0)
            continue;
        auto service = std::make_unique<TInfoGrabberService>();
        service->Name = attr(e, "name");
        service->DisplayName = GetXMLAttr(e, QStringLiteral("DisplayName"), service->Name);
        bool ok = false;
        // A missing or unreadable pause becomes 0. DisplayName falls back to the internal name in
        // a similar way, so it needs no entry of its own.
        const int wait = attr(e, "WaitBetweenRequests").trimmed().toInt(&ok);
        service->WaitBetweenRequests = ok ? wait : 0;
        // Element children only: a comment or text is never an action.
        for (QDomElement a = e.firstChildElement(); !a.isNull(); a = a.nextSiblingElement()) {
            auto action = std::make_unique<TInfoGrabberServiceAction>();
            // The action takes over its service's name because GetURL() chooses the
            // service-specific options by it.
            action->Name = service->Name;
            action->ServiceActionType = actionTypeOf(a.tagName());
            readActionAttributes(a, *action);
            service->Add(std::move(action));
        }
        InfoGrabberServices.Add(std::move(service));
    }

    for (const SectionName &section : kSections) {
        const QDomElement s = FindXMLNode(root, QString::fromLatin1(section.element)).toElement();
        // A kind without a section gets no entry, so GetSearchByType() returns null for it. A
        // section that is present but empty still adds a search with no actions, and callers have
        // to expect both.
        if (s.isNull())
            continue;
        auto search = std::make_unique<TInfoGrabberSearch>(section.type);
        for (QDomElement a = s.firstChildElement(); !a.isNull(); a = a.nextSiblingElement()) {
            if (a.tagName().compare(QLatin1String("search"), Qt::CaseInsensitive) != 0)
                continue;
            auto action = std::make_unique<TInfoGrabberServiceAction>();
            action->Name = attr(a, "ServiceName");
            action->ServiceActionType = satSearch;
            readActionAttributes(a, *action);
            // Read only for search entries; for actions listed under a service this attribute is
            // ignored.
            action->NeedToDownloadExtraInfo = isTrue(attr(a, "NeedToDownloadExtraInfo"));
            search->Add(std::move(action));
        }
        Add(std::move(search));
    }
}

// The one catalogue of the program, created at the first call and empty until one of the parse
// methods has run. Pointers handed out by the lookups refer into it.
TInfoGrabber &InfoGrabber()
{
    static TInfoGrabber instance;
    return instance;
}
