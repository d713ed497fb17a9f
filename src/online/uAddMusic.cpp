/*
 * Runs online searches for music releases and turns the answers into cards grouped in tabs.
 * StartSearch() fills FParams, queues one text download per chosen service and runs the queue;
 * results come back as events to customEvent(), which passes each to a handler by message id. An
 * answer goes through a stylesheet, becomes cards and queues their thumbnails, while focusing a
 * card queues its fuller description and large picture. Payloads carry tab and card ids instead of
 * pointers, so each handler looks its target up again and drops results whose card is gone.
 * FParams and FCurrentSearch are shared by these steps, so the order of calls matters.
 */
#include "online/uAddMusic.h"

#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "core/uStringUtils.h"
#include "core/uXMLUtils.h"
#include "online/uAnswerConversion.h"
#include "online/uDiscId.h"
#include "online/uHTTPDownloader.h"
#include "online/uServiceThrottle.h"

#include <QDomElement>
#include <QFile>
#include <QThread>

namespace {

// The first "%s" or "%d" of a language text replaced.
QString formatLang(const QString &key, const QString &arg)
{
    // The earlier placeholder wins and the other stays: in "%s of %d" s is 0 and d is 6, so only
    // the "%s" is replaced. With neither present, at stays -1 and the text comes back unchanged.
    QString text = GetLangString(key);
    const qsizetype s = text.indexOf(QLatin1String("%s"));
    const qsizetype d = text.indexOf(QLatin1String("%d"));
    qsizetype at = s < 0 ? d : (d < 0 ? s : std::min(s, d));
    if (at >= 0)
        text.replace(at, 2, arg);
    return text;
}

// Two "%s" of a language text replaced in turn; an inserted text is not searched.
QString formatLang2(const QString &key, const QString &first, const QString &second)
{
    QString text = GetLangString(key);
    const qsizetype a = text.indexOf(QLatin1String("%s"));
    if (a < 0)
        return text;
    text.replace(a, 2, first);
    // The search resumes behind the inserted text. With "%s - %s" and first = "A%sB" the text
    // becomes "A%sB - %s"; starting at 0 + 4 finds the placeholder at 7, not the one inside the
    // inserted name.
    const qsizetype b = text.indexOf(QLatin1String("%s"), a + first.size());
    if (b >= 0)
        text.replace(b, 2, second);
    return text;
}

// A downloaded picture is kept in the bytes it came in, so that a JPEG is stored as that
// JPEG and not encoded again.
void keepPicture(TCoverPicture &picture, const TDownloadResultEvent &event)
{
    // The decoded image is the fallback for an event without bytes, or with bytes the picture
    // cannot load.
    if (event.Bytes.isEmpty() || !picture.loadFromBytes(event.Bytes))
        picture.assign(event.Image);
}

// A 1 x 1 image counts as no picture: BuildReleaseDetails() leaves its picture row empty for one,
// and OnThumb() ignores it.
bool isOneByOne(const QImage &image)
{
    return image.width() == 1 && image.height() == 1;
}

const TInfoGrabberSearch &emptySearch(TInfoGrabberSearchType type)
{
    // Static, because callers keep the returned reference and StartSearch() even stores its
    // address in FCurrentSearch. The type's number is the index, so the entries must stand in the
    // order of the enum.
    static const TInfoGrabberSearch lists[] = {
        TInfoGrabberSearch(stBarcode), TInfoGrabberSearch(stArtist),
        TInfoGrabberSearch(stRelease), TInfoGrabberSearch(stArtistAndRelease),
        TInfoGrabberSearch(stCDDB),    TInfoGrabberSearch(stASIN),
        TInfoGrabberSearch(stCatNo)};
    return lists[int(type)];
}

} // namespace

// ---- downloaders ------------------------------------------------------------

void TServiceTextDownloader::Download()
{
    if (!ServiceName.isEmpty())
        ServiceThrottle::Wait(ServiceName, WaitBetweenRequests, &FCancelled);
    // Checked again after the wait, so a download ended while it waited its turn sends no request.
    if (Terminated())
        return;
    TTextDownloader::Download();
}

void TServiceTextDownloader::TerminatedSet()
{
    // This is the flag whose address Download() gave to the service wait; it is raised before the
    // base class handles the termination.
    FCancelled = true;
    TTextDownloader::TerminatedSet();
}

void TJSONTextDownloader::PostResult(const QStringList &Data)
{
    // The lines are joined because the conversion needs the whole JSON text, then the XML is split
    // into lines again. Receivers thus get the same kind of list from either downloader and need
    // not know about JSON.
    const QString xml = JSONToXML(Data.join(QLatin1String("\r\n")));
    TServiceTextDownloader::PostResult(SplitTextLines(xml));
}

// ---- tabs -------------------------------------------------------------------

int TAddMusicTab::IndexOf(quint64 card) const
{
    for (size_t i = 0; i < Cards.size(); ++i)
        if (Cards[i]->Id == card)
            return int(i);
    return -1;
}

TAddMusicCard *TAddMusicTab::Card(quint64 card) const
{
    // The pointer belongs to the tab. It survives further cards being added, since the vector
    // holds unique_ptrs, but not the removal of the card.
    const int i = IndexOf(card);
    return i < 0 ? nullptr : Cards[size_t(i)].get();
}

// ---- details ----------------------------------------------------------------

QList<TDetailNode> BuildReleaseDetails(const TAlbumRelease &release)
{
    QList<TDetailNode> sections;

    TDetailNode general{GetLangString(QStringLiteral("cSTabGeneral")), {}, TDetailKind::None, {}};
    QVariant picture;
    if (const TCoverPicture *large = release.GetPicByType(cptFrontLarge);
        large && large->hasGraphic() && !isOneByOne(large->image()))
        picture = large->image();
    // The picture row is added even without a picture, with an invalid QVariant as its value, so
    // it is the first child of "General" in either case.
    general.Children.append({QString(), picture, TDetailKind::Picture, {}});

    struct Row {
        const char *key;
        const char *value;
        TDetailKind kind;
    };
    // Each row pairs a language key for the caption with the field name given to Items2(). The
    // order here is the order shown.
    static const Row rows[] = {
        {"cSFieldArtist", "Artist", TDetailKind::None},
        {"cSFieldReleaseName", "ReleaseName", TDetailKind::None},
        {"cSFieldMediaType", "MediaType", TDetailKind::MediaType},
        {"cSFieldReleaseDate", "ReleaseDate", TDetailKind::None},
        {"cSReleasesFieldReleaseYear", "ReleaseYear", TDetailKind::None},
        {"cSReleasesFieldOriginalReleaseDate", "OriginalReleaseDate", TDetailKind::None},
        {"cSReleasesFieldOriginalReleaseYear", "OriginalReleaseYear", TDetailKind::None},
        {"cSFieldLabel", "Label", TDetailKind::Label},
        {"cSReleasesFieldGenreId", "Genre", TDetailKind::Genre},
        {"cSReleasesFieldBarcode", "Barcode", TDetailKind::None},
        {"cSReleasesFieldCatalogNo", "CatalogNo", TDetailKind::None},
        {"cSReleasesFieldASIN", "ASIN", TDetailKind::None},
        {"cSReleasesFieldCountryCode", "CountryCode", TDetailKind::Country},
        {"cSReleasesFieldPackaging", "Packaging", TDetailKind::None},
        {"cSReleasesFieldSpars", "Spars", TDetailKind::None},
        {"cSReleasesFieldChanellsId", "Channels", TDetailKind::None},
        {"cSReleasesFieldComposer", "Composer", TDetailKind::None},
        {"cSReleasesFieldConductor", "Conductor", TDetailKind::None},
        {"cSReleasesFieldOrcherstra", "Orchestra", TDetailKind::None},
        {"cSReleasesFieldChorus", "Chorus", TDetailKind::None},
        {"cSReleasesFieldIsLive", "IsLive", TDetailKind::YesNo},
        {"cSReleasesFieldIsRare", "IsRare", TDetailKind::YesNo},
        {"cSReleasesFieldIsCompilation", "IsCompilation", TDetailKind::YesNo},
        {"cSReleasesFieldIsReissue", "IsReissue", TDetailKind::YesNo},
        {"cSReleasesFieldPrice", "Price", TDetailKind::None},
        {"cSReleasesFieldCurrency", "Currency", TDetailKind::None},
        {"cSReleasesFieldComments", "Comments", TDetailKind::LongText},
        {"cSReleasesFieldDataProvider", "DataProvider", TDetailKind::DataProvider},
        {"cSReleasesFieldLink", "Link", TDetailKind::Link},
        {"cSFieldBuyNow", "BuyNowLink", TDetailKind::Link},
    };
    for (const Row &row : rows) {
        const QVariant v = release.Items2(QLatin1String(row.value));
        // Fields without a value get no row, so the number of children varies from release to
        // release.
        if (!v.isValid() || v.isNull() || v.toString().isEmpty())
            continue;
        general.Children.append({GetLangString(QLatin1String(row.key)), v, row.kind, {}});
    }
    sections.append(general);

    TDetailNode tracks{GetLangString(QStringLiteral("cSTrackListing")), {}, TDetailKind::None, {}};
    // The highest disc number sets the number of disc rows, not the count of different discs:
    // tracks on discs 1 and 3 give three rows, with the second empty. Numbering starts at 1, so a
    // track with DiscNo 0 is not listed.
    int discs = 0;
    for (const TAlbumTrack &t : release.Tracks)
        discs = std::max(discs, t.DiscNo);
    for (int d = 1; d <= discs; ++d) {
        TDetailNode disc{
            formatLang(QStringLiteral("cSDiscFmt"), QString::number(d)), {}, TDetailKind::None, {}};
        for (const TAlbumTrack &t : release.Tracks) {
            if (t.DiscNo != d)
                continue;
            // Both values go into a single arg() call, so a "%2" inside a track name is not taken
            // for a placeholder. A duration of 0 or less leaves the bare name.
            const QString value =
                t.DurationSec > 0
                    ? QStringLiteral("%1 (%2)").arg(t.TrackName, SecondsToMinSec(t.DurationSec))
                    : t.TrackName;
            disc.Children.append({QString::number(t.TrackNo), value, TDetailKind::None, {}});
        }
        tracks.Children.append(disc);
    }
    sections.append(tracks);

    if (!release.Credits.isEmpty()) {
        TDetailNode credits{
            GetLangString(QStringLiteral("cSTabCredits")), {}, TDetailKind::None, {}};
        for (const TAlbumCredit &c : release.Credits)
            if (!c.Musician.isEmpty())
                credits.Children.append({c.Credit, c.Musician, TDetailKind::None, {}});
        sections.append(credits);
    }
    return sections;
}

// ---- the searches -----------------------------------------------------------

TAddMusicSearch::TAddMusicSearch(const TInfoGrabber *catalogue, QObject *parent)
    : QObject(parent), FCatalogue(catalogue ? *catalogue : InfoGrabber()),
      FDownloadQueue(std::make_unique<TDownloadQueue>())
{
    TDownloadQueue &q = *FDownloadQueue;
    q.MaxSimultaneousThreads = 5;
    // Makes this object the receiver of the download results, which arrive in customEvent().
    q.PostMessageHandle = this;
    q.Agent = ProgramUserAgent();
    connect(&q, &TThreadRunner::started, this, [this] {
        // Failures and the stopped mark belong to one run, so both are reset when the queue starts
        // and read when its last thread ends.
        FFailures.clear();
        FStopped = false;
        emit downloadStarted();
    });
    // "Download complete" only when nothing failed and nobody stopped the run; a failure
    // itself is already shown where it came.
    connect(&q, &TThreadRunner::allThreadsTerminated, this, [this] {
        // A stop outranks failures: a run with two failed downloads that is then stopped reports
        // "stopped".
        const char *key = FStopped              ? "cSDownloadStopped"
                          : FFailures.isEmpty() ? "cSDownloadComplete"
                                                : "cSDownloadEndedWithErrors";
        emit statusText(1, QLatin1Char(' ') + GetLangString(QLatin1String(key)));
        emit allDownloadsDone();
    });
    connect(&q, &TDownloadQueue::newStatus, this,
            [this](TCustomDownloader *, int id, const QString &text) {
                // Panels count one lower than the queue's ids, so id 1 writes to panel 0.
                emit statusText(id - 1, QLatin1Char(' ') + text);
            });
    connect(&q, &TDownloadQueue::threadsCountChanged, this,
            [this](int waiting, int running, int total) {
                DebugLogFmt(
                    "OnThreadsCountChange WaitingCount = %d, RunningCount = %d, TotalThreads = %d",
                    waiting, running, total);
                emit threadsCountChanged(waiting, running, total);
            });
}

// The queue goes first: it ends its threads while the cards they report to
// still exist, and results still queued for this object die with it.
TAddMusicSearch::~TAddMusicSearch()
{
    // The worker cannot be interrupted here, so destruction blocks until the drive has been read.
    // A QThread must not be deleted while it still runs.
    if (FDiscThread) {
        FDiscThread->wait();
        delete FDiscThread;
    }
    FDownloadQueue.reset();
}

void TAddMusicSearch::Stop()
{
    // Set before the queue is told to end, because customEvent() uses it to tell stopped downloads
    // from failed ones. The "or" keeps the mark when a second call finds nothing running; a call
    // while idle sets nothing.
    FStopped = FStopped || Running();
    FDownloadQueue->Terminate();
}

void TAddMusicSearch::SearchByCD(const QString &drive, quint64 tab,
                                 const TAddMusicSearchTexts &texts, int mask)
{
    // One reading at a time: a call during a reading is ignored, without a signal.
    if (FDiscThread)
        return;
    struct Disc {
        QString toc, tocMicrosoft, id;
    };
    // Shared by the worker and the end handler, so it lives as long as either needs it. The worker
    // writes it and the handler reads it only after wait(), so no lock is needed.
    auto disc = std::make_shared<Disc>();
    FDiscThread = QThread::create(
        [disc, drive] { GetTOCAndDiscID(drive, disc->toc, disc->tocMicrosoft, disc->id); });
    // The end is taken on this object's thread; destroying this object first
    // waits for the reading and drops the queued end.
    connect(
        FDiscThread, &QThread::finished, this,
        [this, disc, drive, tab, texts, mask] {
            // finished is emitted while the thread is still winding down; waiting makes the
            // deletion valid. The exchange clears FDiscThread, so ReadingDisc() is already false
            // when discReadingChanged(false) goes out.
            FDiscThread->wait();
            delete std::exchange(FDiscThread, nullptr);
            // Stored even when empty, so a failed reading does not leave the previous disc's
            // values for the next CD search.
            FCachedTOC = disc->toc;
            FCachedTOC_Microsoft = disc->tocMicrosoft;
            FCachedDiscID = disc->id;
            emit discReadingChanged(false);
            // Without a disc id a search would only ask the services for nothing.
            if (disc->id.trimmed().isEmpty()) {
                DebugLog(QStringLiteral("[AddMusic] no disc id from the drive '%1'").arg(drive));
                emit noDiscFound(drive);
                return;
            }
            // The tab may have been closed during the reading; StartSearch() then returns false
            // and asks nothing.
            StartSearch(stCDDB, tab, texts, mask);
        },
        Qt::QueuedConnection);
    emit discReadingChanged(true);
    FDiscThread->start();
}

const TInfoGrabberSearch &TAddMusicSearch::SearchList(TInfoGrabberSearchType type) const
{
    const TInfoGrabberSearch *list = FCatalogue.GetSearchByType(type);
    return list ? *list : emptySearch(type);
}

quint64 TAddMusicSearch::AddTab(const QString &caption)
{
    auto tab = std::make_unique<TAddMusicTab>();
    // Tabs and cards draw from one counter that starts at 1: if the first tab gets 1, its first
    // card may get 2. The id 0 is therefore free to mean "none", as in FFocusedCard.
    tab->Id = FNextId++;
    tab->Caption = caption;
    FTabs.push_back(std::move(tab));
    return FTabs.back()->Id;
}

void TAddMusicSearch::CloseTab(quint64 tab)
{
    for (auto it = FTabs.begin(); it != FTabs.end(); ++it)
        if ((*it)->Id == tab) {
            // Erasing destroys the tab with its cards and invalidates the iterator, hence the
            // return straight after. Downloads for the tab go on, and their results are dropped
            // when the lookup fails.
            FTabs.erase(it);
            return;
        }
}

TAddMusicTab *TAddMusicSearch::Tab(quint64 tab) const
{
    for (const auto &t : FTabs)
        if (t->Id == tab)
            return t.get();
    return nullptr;
}

void TAddMusicSearch::SetTabCaption(quint64 tab, const QString &caption)
{
    if (TAddMusicTab *t = Tab(tab))
        t->Caption = caption;
}

void TAddMusicSearch::ClearTab(quint64 tab)
{
    TAddMusicTab *t = Tab(tab);
    if (!t)
        return;
    t->Cards.clear();
    emit cardsReset(tab);
}

void TAddMusicSearch::RemoveCards(quint64 tab, const QList<quint64> &cards)
{
    TAddMusicTab *t = Tab(tab);
    if (!t)
        return;
    // Unknown ids are ignored and the remaining cards keep their order. The reset signal follows
    // even if no card matched.
    std::erase_if(t->Cards, [&](const auto &c) { return cards.contains(c->Id); });
    emit cardsReset(tab);
}

TAddMusicCard *TAddMusicSearch::FindCard(quint64 tab, quint64 card) const
{
    const TAddMusicTab *t = Tab(tab);
    return t ? t->Card(card) : nullptr;
}

QString TAddMusicSearch::SearchCaption(TInfoGrabberSearchType type,
                                       const TAddMusicSearchTexts &texts)
{
    switch (type) {
    case stBarcode:
        return formatLang(QStringLiteral("cSBarcodeFmt"), texts.Barcode);
    case stArtist:
        return formatLang(QStringLiteral("cSArtistFmt"), texts.Artist);
    case stRelease:
        return formatLang(QStringLiteral("cSReleaseFmt"), texts.Release);
    case stArtistAndRelease:
        // The artist fills the first placeholder and the release the second, although the key
        // names them the other way round. A translation must keep that order.
        return formatLang2(QStringLiteral("cSReleaseAndArtistFmt"), texts.Artist, texts.Release);
    case stCDDB:
        return GetLangString(QStringLiteral("cSCDSearch"));
    case stCatNo:
        return QStringLiteral("Catalog no: %1").arg(texts.CatalogNo);
    default:
        return {};
    }
}

void TAddMusicSearch::AddTextDownload(const TInfoGrabberServiceAction &action, const QString &url,
                                      int messageId, std::unique_ptr<TDownloadPayload> payload)
{
    // Both kinds derive from TServiceTextDownloader, which is what the cast below relies on.
    // Another kind added here must do so too.
    const TCustomDownloaderClass kind = action.JSON
                                            ? &CreateCustomDownloader<TJSONTextDownloader>
                                            : &CreateCustomDownloader<TServiceTextDownloader>;
    TCustomDownloader *d =
        FDownloadQueue->AddDownloader(kind, url, QString(), messageId, this, std::move(payload));
    // A download merged into one that already runs keeps its settings: it is
    // for the same address, so for the same service.
    if (auto *s = static_cast<TServiceTextDownloader *>(d); s && !s->WasStarted()) {
        // The service settings must be in place before the download starts, because Download()
        // reads them on its own thread. Callers therefore call Run() only after this method.
        s->ServiceName = action.Name;
        const TInfoGrabberService *service =
            FCatalogue.InfoGrabberServices.GetServiceByName(action.Name);
        // A service the catalogue does not know gets a wait of 0.
        s->WaitBetweenRequests =
            std::chrono::milliseconds(service ? service->WaitBetweenRequests : 0);
    }
}

bool TAddMusicSearch::StartSearch(TInfoGrabberSearchType type, quint64 tab,
                                  const TAddMusicSearchTexts &texts, int mask)
{
    if (type == stASIN || !Tab(tab))
        return false;
    // A search into a tab starts it empty, unless downloads still run: then
    // their results and the new ones share the tab.
    if (!Running())
        ClearTab(tab);
    // Remembered beyond this call: FocusCard() and OnExtraInfo() look up a card's service in the
    // list of the latest search.
    FCurrentSearch = &SearchList(type);
    SetTabCaption(tab, SearchCaption(type, texts));

    const TInfoGrabberSearch &list = *FCurrentSearch;
    // The mask is an int, so the loop stops at bit 30 and leaves the sign bit alone. A mask of 5
    // (binary 101) asks the actions 0 and 2.
    for (int i = 0; i < list.Count() && i < 31; ++i) {
        if (!(mask & (1 << i)))
            continue;
        const TInfoGrabberServiceAction &action = *list.GetItem(i);
        // Rebuilt for each service, otherwise a SIGNATURE made for one would still be there for
        // the next one that does not sign.
        FParams.Clear();
        FParams.AddPrivateKeysToParams();
        FParams.Add(QStringLiteral("BARCODE"), texts.Barcode);
        FParams.Add(QStringLiteral("CATNO"), texts.CatalogNo);
        FParams.Add(QStringLiteral("ARTIST"), texts.Artist);
        FParams.Add(QStringLiteral("RELEASE_TITLE"), texts.Release);
        if (action.ServiceActionType != satSearch)
            continue;
        // The signature is built from the parameters added so far and then becomes a parameter
        // itself, so this must come before the address is filled in below.
        if (!action.SignMethod.isEmpty())
            FParams.Add(QStringLiteral("SIGNATURE"),
                        SignRequest(FParams.ReplaceWithParams(action.Sign),
                                    FParams.ReplaceWithParams(action.SignPrivateKey),
                                    FParams.ReplaceWithParams(action.SignMethod)));
        if (type == stCDDB) {
            FParams.Add(QStringLiteral("DISCID"), FCachedDiscID);
            FParams.Add(QStringLiteral("TOC"), FCachedTOC);
            FParams.Add(QStringLiteral("TOC_MICROSOFT"), FCachedTOC_Microsoft);
        }
        // The payload names the type, service and tab, so the answer can be matched to its
        // stylesheet even if another search has begun by then.
        AddTextDownload(
            action, FParams.ReplaceWithParams(action.URL()), WM_USER_METADATA_TEXT_SEARCH,
            std::make_unique<TMsgObjWM_USER_METADATA_TEXT_SEARCH>(type, action.Name, tab));
    }
    FDownloadQueue->Run();
    // True says the type can be searched and the tab exists, even when the mask chose no service.
    return true;
}

void TAddMusicSearch::FocusCard(quint64 tab, quint64 cardId)
{
    DebugLog(QStringLiteral("SearchGridCardViewFocusedRecordChanged()"));
    // Stored before the card is looked up, so focusing an unknown id still ends the previous focus
    // and stops its releaseChanged signals.
    FFocusedCard = cardId;
    TAddMusicCard *card = FindCard(tab, cardId);
    if (!card || !card->Release)
        return;
    const TInfoGrabberServiceAction *action =
        FCurrentSearch ? FCurrentSearch->GetItemByName(card->DataProvider) : nullptr;
    // Only services whose action asks for extra information get the second request; for others the
    // search answer is the full description.
    if (action && action->NeedToDownloadExtraInfo && !card->Fetched) {
        const TInfoGrabberService *service =
            FCatalogue.InfoGrabberServices.GetServiceByName(card->DataProvider);
        const TInfoGrabberServiceAction *get =
            service ? service->GetActionByType(satGetRelease) : nullptr;
        if (get) {
            FParams.Clear();
            FParams.AddPrivateKeysToParams();
            FParams.AddSearchParamsFromAlbumRelease(*card->Release);
            AddTextDownload(*get, FParams.ReplaceWithParams(get->URL()),
                            WM_USER_METADATA_TEXT_EXTRA_INFO,
                            std::make_unique<TMsgObjWM_USER_METADATA_TEXT_EXTRA_INFO>(tab, cardId));
            // Set when the request is queued, not when it is answered, so moving the focus to and
            // fro does not ask again.
            card->Fetched = true;
        }
    }
    RequestLargePicture(tab, *card, false);
    FDownloadQueue->Run();
}

void TAddMusicSearch::RequestLargePicture(quint64 tab, TAddMusicCard &card, bool replaceParams)
{
    const TCoverPicture *large = card.Release ? card.Release->GetPicByType(cptFrontLarge) : nullptr;
    // There is nothing to fetch without a release or a front large entry, when the image is
    // already there, or when no address is known.
    if (!large || large->hasGraphic() || large->URL.trimmed().isEmpty())
        return;
    // After a merged description the address may hold placeholders, which are filled from FParams;
    // on focus it is used as it stands.
    const QString url = replaceParams ? FParams.ReplaceWithParams(large->URL) : large->URL;
    FDownloadQueue->AddDownloader(
        &CreateCustomDownloader<TPictureDownloader>, url, QString(), WM_USER_METADATA_LARGE_PICTURE,
        this, std::make_unique<TMsgObjWM_USER_METADATA_LARGE_PICTURE>(tab, card.Id));
}

void TAddMusicSearch::SaveCards(quint64 tab, const QList<quint64> &cards)
{
    TAddMusicTab *t = Tab(tab);
    if (!t)
        return;
    // Moving the release out leaves the card's pointer null, so an id listed twice is saved once.
    // RemoveCards() then deletes the listed cards, including those that had no release.
    for (const quint64 id : cards)
        if (TAddMusicCard *card = t->Card(id); card && card->Release)
            FSavedReleases.push_back(std::move(card->Release));
    RemoveCards(tab, cards);
}

std::vector<std::unique_ptr<TAlbumRelease>> TAddMusicSearch::TakeSavedReleases()
{
    // The exchange leaves FSavedReleases empty, so a second call returns nothing until more cards
    // are saved.
    return std::exchange(FSavedReleases, {});
}

QString TAddMusicSearch::ReadStylesheet(const QString &name) const
{
    // Folder and name are joined without a separator, so StylesheetFolder must end with one.
    const QString folder = StylesheetFolder.isEmpty() ? GetInfoGrabberFolder() : StylesheetFolder;
    QFile file(folder + name);
    // The exception is caught in customEvent(), which reports it as a failed answer. An empty name
    // is refused before any attempt to open the bare folder.
    if (name.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw EXMLTransformError(
            QStringLiteral("stylesheet %1 cannot be read").arg(name).toStdString());
    return QString::fromUtf8(file.readAll());
}

// ---- results ----------------------------------------------------------------

void TAddMusicSearch::customEvent(QEvent *event)
{
    const int type = int(event->type());
    // This test and the default branch below rely on the four message ids being neighbours, from
    // the text search up to the large picture. A new message must fit into that range and get its
    // own case.
    if (type < WM_USER_METADATA_TEXT_SEARCH || type > WM_USER_METADATA_LARGE_PICTURE)
        return QObject::customEvent(event);
    auto &result = static_cast<TDownloadResultEvent &>(*event);
    // What the user stopped is no failure.
    if (result.Failed && FStopped)
        return;
    // The service name is for error messages only. Picture payloads carry none, so it stays empty
    // for them, as it does when the card is gone.
    QString service;
    if (const auto *search =
            dynamic_cast<const TMsgObjWM_USER_METADATA_TEXT_SEARCH *>(result.Payload.get()))
        service = search->ServiceName;
    else if (const auto *extra = dynamic_cast<const TMsgObjWM_USER_METADATA_TEXT_EXTRA_INFO *>(
                 result.Payload.get()))
        if (const TAddMusicCard *card = FindCard(extra->Tab, extra->Card))
            service = card->DataProvider;
    if (result.Failed) {
        // Request addresses can contain the private keys put into FParams, so the error text is
        // masked before it reaches the log or the signal.
        const QString message = QStringLiteral("%1 %2: %3")
                                    .arg(GetLangString(QStringLiteral("cSFetchFailed")), service,
                                         MaskServiceKeys(result.ErrorText));
        DebugLog(QStringLiteral("[AddMusic] %1").arg(message));
        FFailures << message;
        emit answerFailed(message);
        return;
    }
    // The event frees its text, image and payload whatever happens here.
    try {
        switch (type) {
        case WM_USER_METADATA_TEXT_SEARCH:
            OnSearchAnswer(result);
            break;
        case WM_USER_METADATA_TEXT_EXTRA_INFO:
            OnExtraInfo(result);
            break;
        case WM_USER_METADATA_THUMB_PICTURE:
            OnThumb(result);
            break;
        default:
            OnLargePicture(result);
            break;
        }
    } catch (const std::exception &e) {
        // An answer that cannot be read names the service that sent it.
        QString message = MaskServiceKeys(QString::fromUtf8(e.what()));
        // Without a known service the message stands alone, with no leading colon.
        if (!service.isEmpty())
            message = QStringLiteral("%1: %2").arg(service, message);
        DebugLog(QStringLiteral("[AddMusic] %1").arg(message));
        FFailures << message;
        emit answerFailed(message);
    }
}

void TAddMusicSearch::OnSearchAnswer(TDownloadResultEvent &event)
{
    const auto *p = dynamic_cast<const TMsgObjWM_USER_METADATA_TEXT_SEARCH *>(event.Payload.get());
    if (!p || !Tab(p->Tab))
        return;
    // Looked up by the type in the payload and not through FCurrentSearch, which may already point
    // to the list of a later search.
    const TInfoGrabberServiceAction *action =
        SearchList(p->SearchType).GetItemByName(p->ServiceName);
    if (!action)
        return;
    QString output;
    if (TransformXML(event.Text.join(QLatin1String("\r\n")), ReadStylesheet(action->Tranform),
                     output))
        ParseSearchResults(output, *action, p->Tab);
}

void TAddMusicSearch::ParseSearchResults(const QString &xml,
                                         const TInfoGrabberServiceAction &action, quint64 tabId)
{
    TAddMusicTab *tab = Tab(tabId);
    const QDomDocument doc = LoadXMLFromString(xml);
    if (!tab || doc.isNull())
        return;
    const QDomNode results = FindXMLNode(doc.documentElement(), QStringLiteral("SearchResults"));
    if (results.isNull())
        return;
    // Index of the first new card, as views need the appended range: a tab with 4 cards that gains
    // 3 emits cardsAppended(tab, 4, 3).
    const int first = int(tab->Cards.size());
    for (QDomElement e = results.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName().toLower() != QLatin1String("release"))
            continue;
        auto card = std::make_unique<TAddMusicCard>();
        card->Id = FNextId++;
        card->Release = std::make_unique<TAlbumRelease>();
        card->Release->LoadFromXML(e);
        card->DataProvider = action.Name;
        for (const auto &pic : card->Release->Pictures) {
            if (pic->PictureType != cptFrontThumb || pic->URL.trimmed().isEmpty())
                continue;
            // Queued before the card is in the tab. That works because the result is an event
            // handled only after this method has returned, and the payload needs nothing but the
            // card's id.
            FDownloadQueue->AddDownloader(
                &CreateCustomDownloader<TPictureDownloader>, FParams.ReplaceWithParams(pic->URL),
                QString(), WM_USER_METADATA_THUMB_PICTURE, this,
                std::make_unique<TMsgObjWM_USER_METADATA_THUMB_PICTURE>(tabId, card->Id));
        }
        tab->Cards.push_back(std::move(card));
    }
    const int count = int(tab->Cards.size()) - first;
    // An answer without releases emits nothing, since the tab has not changed.
    if (count > 0)
        emit cardsAppended(tabId, first, count);
    FDownloadQueue->Run();
}

void TAddMusicSearch::OnThumb(TDownloadResultEvent &event)
{
    const auto *p =
        dynamic_cast<const TMsgObjWM_USER_METADATA_THUMB_PICTURE *>(event.Payload.get());
    TAddMusicCard *card = p ? FindCard(p->Tab, p->Card) : nullptr;
    if (!card || event.Image.isNull() || isOneByOne(event.Image))
        return;
    // The cover is kept for display on the card, and the release gets its own copy below, so the
    // thumbnail goes along when the release is saved and the card deleted.
    card->Cover = event.Image;
    if (card->Release)
        if (TCoverPicture *thumb = card->Release->GetPicByType(cptFrontThumb))
            keepPicture(*thumb, event);
    emit cardChanged(p->Tab, p->Card);
}

void TAddMusicSearch::OnExtraInfo(TDownloadResultEvent &event)
{
    const auto *p =
        dynamic_cast<const TMsgObjWM_USER_METADATA_TEXT_EXTRA_INFO *>(event.Payload.get());
    TAddMusicCard *card = p ? FindCard(p->Tab, p->Card) : nullptr;
    // The user may have saved or removed the card since asking, or started a search whose list
    // lacks this service; the answer is then dropped.
    if (!card || !card->Release || !FCurrentSearch ||
        !FCurrentSearch->GetItemByName(card->DataProvider))
        return;
    const TInfoGrabberService *service =
        FCatalogue.InfoGrabberServices.GetServiceByName(card->DataProvider);
    const TInfoGrabberServiceAction *get =
        service ? service->GetActionByType(satGetRelease) : nullptr;
    if (!get)
        return;
    QString output;
    if (TransformXML(event.Text.join(QLatin1String("\r\n")), ReadStylesheet(get->Tranform), output))
        MergeExtraInfo(output, p->Tab, p->Card);
}

void TAddMusicSearch::MergeExtraInfo(const QString &xml, quint64 tab, quint64 cardId)
{
    TAddMusicCard *card = FindCard(tab, cardId);
    const QDomDocument doc = LoadXMLFromString(xml);
    if (!card || !card->Release || doc.isNull())
        return;
    const QDomNode results = FindXMLNode(doc.documentElement(), QStringLiteral("SearchResults"));
    // The search for the release starts only from a SearchResults node that was found. One node is
    // taken, since the description belongs to one card.
    const QDomNode release =
        results.isNull() ? QDomNode() : FindXMLNode(results, QStringLiteral("Release"));
    if (release.isNull() || !release.isElement())
        return;
    // Loads into the existing release object, so the card keeps its id, its place in the tab and
    // its Cover.
    card->Release->LoadFromXML(release.toElement());
    emit cardChanged(tab, cardId);
    // cardChanged goes out for any card, releaseChanged only for the focused one, because only its
    // details are on show.
    if (FFocusedCard == cardId)
        emit releaseChanged(tab, cardId);
    // Must follow the loading, because the address of the large picture may only come with the
    // fuller description.
    RequestLargePicture(tab, *card, true);
    FDownloadQueue->Run();
}

void TAddMusicSearch::OnLargePicture(TDownloadResultEvent &event)
{
    const auto *p =
        dynamic_cast<const TMsgObjWM_USER_METADATA_LARGE_PICTURE *>(event.Payload.get());
    TAddMusicCard *card = p ? FindCard(p->Tab, p->Card) : nullptr;
    TCoverPicture *large =
        card && card->Release ? card->Release->GetPicByType(cptFrontLarge) : nullptr;
    // A result without an image leaves the entry without graphics, so the next focus on the card
    // can ask again.
    if (!large || event.Image.isNull())
        return;
    keepPicture(*large, event);
    // For a card that has lost the focus the picture is stored silently; it is there when the card
    // is focused again.
    if (FFocusedCard == p->Card)
        emit releaseChanged(p->Tab, p->Card);
}
