/*
 * Looks up cover pictures online for a list of releases and stores them in the database. For each
 * id, run() copies the release out of the data module, tries the chosen search actions one after
 * the other, and writes the pictures of the first action that yields a usable front cover.
 * Database work goes through MainStep, which runs it on the data module's thread, while lookups
 * and downloads stay on the worker. FStopping is polled between these steps, so a stop takes
 * effect after the step in progress.
 */
#include "online/uUpdateCoverImages.h"

#include "core/uDebug.h"
#include "database/dmMain.h"
#include "online/uDownloadRelease.h"
#include "online/uInfoGrabber.h"
#include "online/uServiceThrottle.h"
#include "online/uZRVParams.h"

#include <QMetaObject>
#include <QScopeGuard>

#include <chrono>
#include <exception>

namespace {

// One way to look a release up. Each field is a column of the release, and the param beside it is
// the name under which its value goes into the request. A null field2 means that one value is
// enough.
struct ActionInfo {
    const char *text;
    const char *service;
    // -1: the service's get-release action; else a search list.
    int searchType;
    const char *field1;
    const char *param1;
    const char *field2;
    const char *param2;
};

// Actions are numbered from 1 by their position here, and FSearchActions holds those numbers.
// Moving a row therefore changes what an already chosen number does.
const ActionInfo kActions[kImageSearchActionCount] = {
    {"MusicBrainzID (if available)", "MusicBrainz", -1, "MusicBrainzID", "RELEASE_ID", nullptr,
     nullptr},
    {"DiscogsID (if available)", "Discogs", -1, "DiscogsID", "RELEASE_ID", nullptr, nullptr},
    {"Amazon ASIN search with MusicBrainz (if available)", "MusicBrainz", stASIN, "ASIN", "ASIN",
     nullptr, nullptr},
    {"Catalog No search with MusicBrainz (if available)", "MusicBrainz", stCatNo, "CatalogNO",
     "CATNO", nullptr, nullptr},
    {"Barcode search with MusicBrainz (if available)", "MusicBrainz", stBarcode, "Barcode",
     "BARCODE", nullptr, nullptr},
    {"Catalog No search with Discogs (if available)", "Discogs", stCatNo, "CatalogNO", "CATNO",
     nullptr, nullptr},
    {"Barcode search with Discogs (if available)", "Discogs", stBarcode, "Barcode", "BARCODE",
     nullptr, nullptr},
    {"MusicBrainz (search by Artist + Album name)", "MusicBrainz", stArtistAndRelease, "Artist",
     "ARTIST", "ReleaseName", "RELEASE_TITLE"},
    {"Discogs (search by Artist + Album name)", "Discogs", stArtistAndRelease, "Artist", "ARTIST",
     "ReleaseName", "RELEASE_TITLE"},
};

// Gives an empty string for a missing field, a null value and blank text alike, so callers need a
// single test.
QString textOf(const TAlbumRelease &release, const char *field)
{
    QVariant value;
    if (!release.TryGetValue(QString::fromLatin1(field), value) || value.isNull() ||
        !value.isValid())
        return {};
    return value.toString().trimmed();
}

struct PictureColumns {
    TCoverPictureType large;
    TCoverPictureType thumb;
    const char *largeColumn;
    const char *thumbColumn;
};
// Kinds stored in the release row itself, each with its large and thumbnail column. Pictures of
// type cptOther are absent because WritePictures adds them as rows of their own.
const PictureColumns kColumns[] = {
    {cptFrontLarge, cptFrontThumb, "LargePicture", "ThumbPicture"},
    {cptBackLarge, cptBackThumb, "LargePictureBack", "ThumbPictureBack"},
    {cptMediaLarge, cptMediaThumb, "LargePictureMedia", "ThumbPictureMedia"},
};

} // namespace

QString ImageSearchActionText(int action)
{
    if (action < 1 || action > kImageSearchActionCount)
        return {};
    return QString::fromLatin1(kActions[action - 1].text);
}

// The front cover is in each result, since FindCoverImages accepts a release only by its front
// picture. The tests go from three flags down to none, so the first match is the exact one: back
// and other without media fails the first two tests and gives front, back and other.
TCoverPictureTypes CoverPictureTypesOfKinds(bool back, bool media, bool other)
{
    // The set type is built from literal lists only.
    if (back && media && other)
        return {cptFrontLarge, cptBackLarge, cptMediaLarge, cptOther};
    if (back && media)
        return {cptFrontLarge, cptBackLarge, cptMediaLarge};
    if (back && other)
        return {cptFrontLarge, cptBackLarge, cptOther};
    if (media && other)
        return {cptFrontLarge, cptMediaLarge, cptOther};
    if (back)
        return {cptFrontLarge, cptBackLarge};
    if (media)
        return {cptFrontLarge, cptMediaLarge};
    if (other)
        return {cptFrontLarge, cptOther};
    return {cptFrontLarge};
}

TUpdateCoverImagesThread::TUpdateCoverImagesThread(TDataModuleMain *dataModule,
                                                   const TInfoGrabber *catalogue, QObject *parent)
    : QThread(parent), FDataModule(dataModule), FCatalogue(catalogue)
{
}

TUpdateCoverImagesThread::~TUpdateCoverImagesThread()
{
    // A QThread must not be destroyed while it runs, and run() uses the members of this object, so
    // the destructor asks it to stop and then waits.
    Stop();
    wait();
}

// Runs the step on the data module's thread and returns when it is done, which is why steps may
// capture the caller's locals by reference. An exception must not travel through the Qt event
// loop, so it is caught there and thrown again in the calling thread.
void TUpdateCoverImagesThread::MainStep(const std::function<void()> &step)
{
    std::exception_ptr error;
    auto guarded = [&] {
        try {
            step();
        } catch (...) {
            error = std::current_exception();
        }
    };
    // A blocking queued call to the thread one is already on would deadlock, hence the direct
    // call.
    if (QThread::currentThread() == FDataModule->thread())
        guarded();
    else
        QMetaObject::invokeMethod(FDataModule, guarded, Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

// Returns a copy of the release's fields, so that the worker can use them without touching the
// dataset. The result is null with skipped set when the id has no row or when the release already
// has a front picture and only empty ones are to be filled.
std::unique_ptr<TAlbumRelease> TUpdateCoverImagesThread::ReadRelease(qint64 id, bool &skipped)
{
    std::unique_ptr<TAlbumRelease> release;
    skipped = false;
    MainStep([&] {
        Dataset *info = FDataModule->qReleaseInfo;
        info->close();
        info->setParam(QStringLiteral("ReleaseId"), id);
        info->open();
        if (info->recordCount() == 0) {
            skipped = true;
            return;
        }
        const QVariant front = info->value(QStringLiteral("LargePicture"));
        if (FOnlyUpdateIfPicIsEmpty && !front.isNull() && front.isValid()) {
            skipped = true;
            return;
        }
        release = std::make_unique<TAlbumRelease>();
        for (Field *field : info->fields())
            release->Add(field->name(), info->value(field->name()));
    });
    return release;
}

// Tries the actions in the order of FSearchActions and returns the first result with a usable
// front cover. Null means that none had one or that the thread is stopping; the caller has to tell
// these apart by FStopping.
std::unique_ptr<TAlbumRelease>
TUpdateCoverImagesThread::FindCoverImages(const TAlbumRelease &release)
{
    const TInfoGrabber &catalogue = FCatalogue ? *FCatalogue : InfoGrabber();
    for (const int number : std::as_const(FSearchActions)) {
        if (FStopping)
            return nullptr;
        if (number < 1 || number > kImageSearchActionCount)
            continue;
        const ActionInfo &info = kActions[number - 1];
        // Built afresh for each action, so that values of an earlier search do not end up in the
        // next request.
        TZRVParams params;
        params.AddPrivateKeysToParams();
        const QString value1 = textOf(release, info.field1);
        const QString value2 = info.field2 ? textOf(release, info.field2) : QString();
        // An action runs only with all its values present: the search by artist and album is
        // passed over when either is blank.
        if (value1.isEmpty() || (info.field2 && value2.isEmpty()))
            continue;
        params.Add(QString::fromLatin1(info.param1), value1);
        if (info.field2)
            params.Add(QString::fromLatin1(info.param2), value2);

        const QString serviceName = QString::fromLatin1(info.service);
        const TInfoGrabberService *service =
            catalogue.InfoGrabberServices.GetServiceByName(serviceName);
        if (!service)
            continue;
        const TInfoGrabberServiceAction *action = nullptr;
        // A release id leads straight to the service's get-release action. The other kinds take
        // the service's entry in the matching search list, which may not exist.
        if (info.searchType < 0) {
            action = service->GetActionByType(satGetRelease);
        } else if (const TInfoGrabberSearch *search =
                       catalogue.GetSearchByType(TInfoGrabberSearchType(info.searchType))) {
            action = search->GetItemByName(serviceName);
        }
        if (!action)
            continue;

        // Services ask for a pause between requests; the lookups of many
        // releases would otherwise hammer them.
        ServiceThrottle::Wait(serviceName, std::chrono::milliseconds(service->WaitBetweenRequests),
                              &FStopping);
        // The wait returns early when stopping, so the flag is read again before a request is
        // sent.
        if (FStopping)
            return nullptr;
        std::unique_ptr<TAlbumRelease> found;
        if (!DownloadReleaseByAction(*action, params, found, &catalogue.InfoGrabberServices) ||
            !found)
            continue;
        if (FStopping)
            return nullptr;
        if (!found->Pictures.empty()) {
            // Only the kinds the user chose are downloaded, and the size test below needs the
            // downloaded picture.
            found->DownloadAllPics(FCoverPictureTypes);
            const TCoverPicture *front = found->GetPicByType(cptFrontLarge);
            // A front picture one pixel wide or high does not count as a cover: 1 x 1 moves on to
            // the next action, 2 x 2 is accepted.
            if (front && front->hasGraphic() && front->width() > 1 && front->height() > 1)
                return found;
        }
    }
    return nullptr;
}

void TUpdateCoverImagesThread::WritePictures(qint64 id, const TAlbumRelease &found)
{
    MainStep([&] {
        Dataset *info = FDataModule->qReleaseInfo;
        // The data module's thread is free between reading and writing, so the dataset may have
        // moved to another release. Reopening it by id keeps the pictures from landing in the
        // wrong row.
        if (info->value(QStringLiteral("ID")).toLongLong() != id) {
            info->close();
            info->setParam(QStringLiteral("ReleaseId"), id);
            info->open();
        }
        info->edit();
        // If setting a value or posting throws, the open edit is cancelled on the way out; after a
        // successful post the guard is dismissed.
        auto cancelOnError = qScopeGuard([info] { info->cancel(); });
        for (const PictureColumns &kind : kColumns) {
            if (!FCoverPictureTypes.contains(kind.large))
                continue;
            const TCoverPicture *large = found.GetPicByType(kind.large);
            // A kind that was chosen but not found keeps its stored picture.
            if (!large || !large->hasGraphic())
                continue;
            info->setValue(QString::fromLatin1(kind.largeColumn), large->bytes());
            // Only a thumbnail that was made replaces the stored one.
            const TCoverPicture *thumb = found.GetPicByType(kind.thumb);
            if (thumb && thumb->hasGraphic())
                info->setValue(QString::fromLatin1(kind.thumbColumn), thumb->bytes());
        }
        info->post();
        cancelOnError.dismiss();
        if (!FCoverPictureTypes.contains(cptOther))
            return;
        Dataset *others = FDataModule->qOtherPictures;
        // The dataset is reopened for this release at the first picture that needs it, and left
        // alone when there is none.
        bool opened = false;
        for (const auto &picture : found.Pictures) {
            if (picture->PictureType != cptOther || !picture->hasGraphic())
                continue;
            if (!opened) {
                others->close();
                others->setParam(QStringLiteral("ReleaseId"), id);
                others->open();
                opened = true;
            }
            // Each picture becomes a new row; rows already stored for the release are not changed.
            others->append();
            others->setValue(QStringLiteral("ReleaseId"), id);
            others->setValue(QStringLiteral("Picture"), picture->bytes());
            others->post();
        }
    });
}

void TUpdateCoverImagesThread::run()
{
    // Remembers whether the controls were really disabled, so that the end of the run does not
    // enable them without a matching disable.
    bool controlsDisabled = false;
    try {
        MainStep([&] {
            FDataModule->qReleaseInfo->disableControls();
            controlsDisabled = true;
        });
        const int count = int(FIDs.size());
        emit Progress(0, count, QString());
        for (int i = 0; i < count && !FStopping; ++i) {
            const qint64 id = FIDs[i];
            // Names the release in the log and the list of failures if reading it throws before
            // its display value is known.
            QString display = QStringLiteral("#%1").arg(id);
            try {
                bool skipped = false;
                const std::unique_ptr<TAlbumRelease> release = ReadRelease(id, skipped);
                if (skipped || !release) {
                    ++FSkipped;
                    continue;
                }
                display = release->GetDisplayValue();
                emit Progress(i + 1, count, display);
                const std::unique_ptr<TAlbumRelease> found = FindCoverImages(*release);
                // Checked before the null result, so a release interrupted by a stop is not listed
                // as not updated.
                if (FStopping)
                    break;
                if (!found) {
                    FNotUpdated << display;
                    continue;
                }
                WritePictures(id, *found);
                ++FUpdated;
            } catch (const std::exception &e) {
                // One release that cannot be looked up or written is counted
                // and the run goes on with the next one.
                FNotUpdated << display + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
                DebugLog(QStringLiteral("[Covers] %1: %2")
                             .arg(display, QString::fromLocal8Bit(e.what())));
            }
        }
        // A stopped run ends without this signal, while releases that failed one by one do not
        // hold it back.
        if (!FStopping)
            emit FinishSuccessfully();
    } catch (const std::exception &e) {
        DebugLog(QStringLiteral("[Covers] run stopped: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        DebugLog(QStringLiteral("[Covers] run stopped"));
    }
    // Reached after a full run, a stop or an exception alike. The call has its own try block
    // because an exception leaving run() would end the program.
    if (controlsDisabled) {
        try {
            MainStep([&] { FDataModule->qReleaseInfo->enableControls(); });
        } catch (...) {
            DebugLogCaught(QStringLiteral("[Covers] enabling the release controls again"));
        }
    }
}
