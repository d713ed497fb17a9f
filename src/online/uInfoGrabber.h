#pragma once
// The services catalogue: what the program knows of online music databases,
// read from "infograbber.xml" of the services folder: request templates per
// service and, per kind of search, the services that take part.

#include <QString>

#include <memory>
#include <vector>

class QDomDocument;

enum TInfoGrabberServiceActionType { satSearch, satGetRelease, satGetLyrics, satGetTrack };

enum TInfoGrabberSearchType {
    stBarcode,
    stArtist,
    stRelease,
    stArtistAndRelease,
    stCDDB,
    stASIN,
    stCatNo
};

// One request template of a service.
class TInfoGrabberServiceAction
{
public:
    QString Name;     // the service's name
    QString Tranform; // stylesheet file, relative to the services folder
    TInfoGrabberServiceActionType ServiceActionType = satSearch;
    QString Method; // stored only: every request is a GET
    QString Sign;
    QString SignMethod;
    QString SignPrivateKey;
    bool NeedToDownloadExtraInfo = false;
    bool JSON = false;
    int CodePage = 65001;

    // The template with the user's search filters of its service applied;
    // requests are always built from this value.
    QString URL() const { return GetURL(); }
    QString GetURL() const;
    QString RawURL() const { return FURL; }
    void SetURL(const QString &url) { FURL = url; }

private:
    QString FURL;
};

// An owning ordered list, reached by position; a position outside the list
// raises std::out_of_range.
template <class T> class TInfoGrabberList
{
public:
    int Count() const { return int(FItems.size()); }
    T *GetItem(int index) const { return FItems.at(size_t(index)).get(); }
    T *Add(std::unique_ptr<T> item)
    {
        FItems.push_back(std::move(item));
        return FItems.back().get();
    }
    void Clear() { FItems.clear(); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<T>> FItems;
};

class TInfoGrabberService : public TInfoGrabberList<TInfoGrabberServiceAction>
{
public:
    QString Name;
    QString DisplayName;
    int WaitBetweenRequests = 0; // ms between two requests to this service

    TInfoGrabberServiceAction *GetActionByType(TInfoGrabberServiceActionType type) const;
};

class TInfoGrabberServices : public TInfoGrabberList<TInfoGrabberService>
{
public:
    // Exact, case-sensitive name.
    TInfoGrabberService *GetServiceByName(const QString &name) const;
};

class TInfoGrabberSearch : public TInfoGrabberList<TInfoGrabberServiceAction>
{
public:
    explicit TInfoGrabberSearch(TInfoGrabberSearchType type) : SearchType(type) {}
    TInfoGrabberSearchType SearchType;

    // Exact, case-sensitive service name.
    TInfoGrabberServiceAction *GetItemByName(const QString &serviceName) const;
};

class TInfoGrabber : public TInfoGrabberList<TInfoGrabberSearch>
{
public:
    TInfoGrabberServices InfoGrabberServices;

    // Reads "infograbber.xml" of the services folder. A missing or broken file
    // leaves the catalogue empty.
    void Parse();
    void ParseFile(const QString &fileName);
    void ParseText(const QString &xml);

    TInfoGrabberSearch *GetSearchByType(TInfoGrabberSearchType type) const;

private:
    void ParseDocument(const QDomDocument &doc);
};

// The one catalogue of the program, parsed once per run by the main window.
TInfoGrabber &InfoGrabber();
