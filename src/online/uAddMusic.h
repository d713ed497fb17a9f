#pragma once
// What the add-music window does without a window: result tabs of cards found
// by the online searches, the downloads behind them (answers, thumbnails, the
// fuller description and the large picture of the focused card), the details
// shown for one release, and the list of releases the user chose to add.

#include "core/uObjs.h"
#include "online/uDownloadQueue.h"
#include "online/uInfoGrabber.h"
#include "online/uZRVParams.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QVariant>

#include <chrono>
#include <memory>
#include <vector>

// A text download that waits its turn at the service (the catalogue's wait
// between requests) before it asks.
class TServiceTextDownloader : public TTextDownloader
{
public:
    QString ServiceName;
    std::chrono::milliseconds WaitBetweenRequests{0};

protected:
    void Download() override;
    void TerminatedSet() override;

private:
    std::atomic_bool FCancelled{false};
};

// A service text download whose answer is JSON: the text posted is the XML form.
class TJSONTextDownloader : public TServiceTextDownloader
{
protected:
    void PostResult(const QStringList &Data) override;
};

// Payloads of the result events. Cards and tabs are named by ids that are never
// reused, so a result for a card or tab that is gone is simply dropped.
class TMsgObjWM_USER_METADATA_TEXT_SEARCH : public TDownloadPayload
{
public:
    TMsgObjWM_USER_METADATA_TEXT_SEARCH(TInfoGrabberSearchType searchType,
                                        const QString &serviceName, quint64 tab)
        : SearchType(searchType), ServiceName(serviceName), Tab(tab)
    {
    }
    TInfoGrabberSearchType SearchType;
    QString ServiceName;
    quint64 Tab;
};

class TMsgObjWM_USER_METADATA_TEXT_EXTRA_INFO : public TDownloadPayload
{
public:
    TMsgObjWM_USER_METADATA_TEXT_EXTRA_INFO(quint64 tab, quint64 card) : Tab(tab), Card(card) {}
    quint64 Tab;
    quint64 Card;
};

class TMsgObjWM_USER_METADATA_THUMB_PICTURE : public TDownloadPayload
{
public:
    TMsgObjWM_USER_METADATA_THUMB_PICTURE(quint64 tab, quint64 card) : Tab(tab), Card(card) {}
    quint64 Tab;
    quint64 Card;
};

class TMsgObjWM_USER_METADATA_LARGE_PICTURE : public TDownloadPayload
{
public:
    TMsgObjWM_USER_METADATA_LARGE_PICTURE(quint64 tab, quint64 card) : Tab(tab), Card(card) {}
    quint64 Tab;
    quint64 Card;
};

// One result card: it owns its release until the release is handed to the
// saved list.
struct TAddMusicCard {
    quint64 Id = 0;
    std::unique_ptr<TAlbumRelease> Release;
    QImage Cover;
    QString DataProvider;
    bool Fetched = false; // the fuller description was asked for
};

struct TAddMusicTab {
    quint64 Id = 0;
    QString Caption;
    std::vector<std::unique_ptr<TAddMusicCard>> Cards;

    int IndexOf(quint64 card) const;
    TAddMusicCard *Card(quint64 card) const;
};

// The four search edits as they stand.
struct TAddMusicSearchTexts {
    QString Barcode;
    QString CatalogNo;
    QString Artist;
    QString Release;
};

// How the details pane shows a value.
enum class TDetailKind {
    None,
    Picture,
    Link,
    Country,
    Genre,
    MediaType,
    Label,
    YesNo,
    LongText,
    DataProvider
};

// A row of the details tree: a section (no value), a value row or a disc of
// the track listing.
struct TDetailNode {
    QString Name;
    QVariant Value;
    TDetailKind Kind = TDetailKind::None;
    QList<TDetailNode> Children;
};

// The sections "General", "Track listing" and, with credits, "Credits" of a
// release. The picture row holds the front large picture's image (null when
// there is none or it is 1 x 1 pixels).
QList<TDetailNode> BuildReleaseDetails(const TAlbumRelease &release);

class TAddMusicSearch : public QObject
{
    Q_OBJECT
public:
    // `catalogue` must outlive this object; null: the program's catalogue.
    explicit TAddMusicSearch(const TInfoGrabber *catalogue = nullptr, QObject *parent = nullptr);
    ~TAddMusicSearch() override;

    // The search list of a type; an empty list when the catalogue lacks it.
    const TInfoGrabberSearch &SearchList(TInfoGrabberSearchType type) const;
    TDownloadQueue &Queue() { return *FDownloadQueue; }
    bool Running() const { return FDownloadQueue->RunningThreadsCount() > 0; }
    // Ends every download; the run then ends as stopped, not as complete.
    void Stop();

    // Tabs, in order; ids are never reused.
    quint64 AddTab(const QString &caption = {});
    void CloseTab(quint64 tab);
    const std::vector<std::unique_ptr<TAddMusicTab>> &Tabs() const { return FTabs; }
    TAddMusicTab *Tab(quint64 tab) const;
    void SetTabCaption(quint64 tab, const QString &caption);
    // Deletes cards and frees the releases they still own.
    void ClearTab(quint64 tab);
    void RemoveCards(quint64 tab, const QList<quint64> &cards);

    // The tab caption of a search, empty for a type that searches nothing.
    static QString SearchCaption(TInfoGrabberSearchType type, const TAddMusicSearchTexts &texts);
    // One request per service whose bit is set in `mask` (bit i: the i-th
    // action of the type's list); the answers fill the tab. False when the type
    // searches nothing.
    bool StartSearch(TInfoGrabberSearchType type, quint64 tab, const TAddMusicSearchTexts &texts,
                     int mask);
    // The disc of the last CD read, sent with CD searches.
    QString FCachedTOC;
    QString FCachedTOC_Microsoft;
    QString FCachedDiscID;

    // Reads the disc in `drive` on a worker thread, keeps its TOC and id, then
    // runs the CD search into the tab (also after a failed reading, with empty
    // texts).
    void SearchByCD(const QString &drive, quint64 tab, const TAddMusicSearchTexts &texts, int mask);
    bool ReadingDisc() const { return FDiscThread != nullptr; }

    // The user focused the card: asks once for its fuller description when its
    // service wants that, and for its large picture while it has none.
    void FocusCard(quint64 tab, quint64 card);

    // Hands the cards' releases to the saved list, in the order given, and
    // deletes the cards.
    void SaveCards(quint64 tab, const QList<quint64> &cards);
    const std::vector<std::unique_ptr<TAlbumRelease>> &SavedReleases() const
    {
        return FSavedReleases;
    }
    // The caller owns them from now on.
    std::vector<std::unique_ptr<TAlbumRelease>> TakeSavedReleases();
    void ClearSavedReleases() { FSavedReleases.clear(); }

    // Where the stylesheets are read from; the services folder when empty.
    QString StylesheetFolder;

signals:
    void cardsAppended(quint64 tab, int first, int count);
    // Cards went away or the tab's order changed: views read the tab again.
    void cardsReset(quint64 tab);
    void cardChanged(quint64 tab, quint64 card);
    // The release of the card gained its fuller description or its large picture.
    void releaseChanged(quint64 tab, quint64 card);
    void discReadingChanged(bool reading);
    // The drive gave no disc id (no drive, no disc, or no audio disc): nothing was asked.
    void noDiscFound(const QString &drive);
    void downloadStarted();
    void allDownloadsDone();
    void statusText(int panel, const QString &text);
    void threadsCountChanged(int waiting, int running, int total);
    // A search or description could not be downloaded or read; the tab keeps what it had.
    void answerFailed(const QString &message);

protected:
    void customEvent(QEvent *event) override;

private:
    TAddMusicCard *FindCard(quint64 tab, quint64 card) const;
    void AddTextDownload(const TInfoGrabberServiceAction &action, const QString &url, int messageId,
                         std::unique_ptr<TDownloadPayload> payload);
    QString ReadStylesheet(const QString &name) const;
    void OnSearchAnswer(TDownloadResultEvent &event);
    void OnExtraInfo(TDownloadResultEvent &event);
    void OnThumb(TDownloadResultEvent &event);
    void OnLargePicture(TDownloadResultEvent &event);
    void ParseSearchResults(const QString &xml, const TInfoGrabberServiceAction &action,
                            quint64 tab);
    void MergeExtraInfo(const QString &xml, quint64 tab, quint64 card);
    void RequestLargePicture(quint64 tab, TAddMusicCard &card, bool replaceParams);

    const TInfoGrabber &FCatalogue;
    std::unique_ptr<TDownloadQueue> FDownloadQueue;
    TZRVParams FParams;
    std::vector<std::unique_ptr<TAlbumRelease>> FSavedReleases;
    std::vector<std::unique_ptr<TAddMusicTab>> FTabs;
    const TInfoGrabberSearch *FCurrentSearch = nullptr;
    quint64 FNextId = 1;
    quint64 FFocusedCard = 0;
    QThread *FDiscThread = nullptr;
    // What failed since the queue last started; the end of the run reports it.
    QStringList FFailures;
    bool FStopped = false;
};
