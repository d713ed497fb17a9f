#pragma once
// Downloading cover pictures for many releases: each release is looked up
// online by the search actions the user ticked, in their order, and the
// pictures found are written into the catalogue. The lookups run on a worker;
// every dataset access is a step handed to the main thread.

#include "core/uObjs.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class TDataModuleMain;
class TInfoGrabber;

// The ways of finding a release, carried as the numbers 1 to 9.
enum TImageSearchActions {
    isaMusicBrainzID = 1,
    isaDiscogsID,
    isaMusicBrainzASIN,
    isaMusicBrainzCatNo,
    isaMusicBrainzBarcode,
    isaDiscogsCatNo,
    isaDiscogsBarcode,
    isaMusicBrainzArtistAndRelease,
    isaDiscogsArtistAndRelease,
};
inline constexpr int kImageSearchActionCount = 9;
// The list text of an action (not translated).
QString ImageSearchActionText(int action);

// The picture types to fetch: the front cover always, and the chosen kinds.
TCoverPictureTypes CoverPictureTypesOfKinds(bool back, bool media, bool other);

class TUpdateCoverImagesThread : public QThread
{
    Q_OBJECT
public:
    // `catalogue`: the services catalogue to look releases up in (the
    // program's own when null).
    explicit TUpdateCoverImagesThread(TDataModuleMain *dataModule,
                                      const TInfoGrabber *catalogue = nullptr,
                                      QObject *parent = nullptr);
    ~TUpdateCoverImagesThread() override;

    QList<qint64> FIDs;
    QList<int> FSearchActions;
    TCoverPictureTypes FCoverPictureTypes{cptFrontLarge};
    bool FOnlyUpdateIfPicIsEmpty = true;

    // Asks the run to stop after the current lookup; any thread.
    void Stop() { FStopping = true; }
    bool Stopping() const { return FStopping; }

    // What the run did, read after it ended: releases that got pictures, that
    // were skipped (a front cover was stored), and that got none (with their
    // display texts and, for failures, the reason).
    int UpdatedCount() const { return FUpdated; }
    int SkippedCount() const { return FSkipped; }
    QStringList NotUpdated() const { return FNotUpdated; }

    // The first search action that finds a release with a usable front cover;
    // null when none does. Worker thread only (it downloads).
    std::unique_ptr<TAlbumRelease> FindCoverImages(const TAlbumRelease &release);

signals:
    // Delivered to the receiver's thread.
    void Progress(int position, int count, const QString &currentItem);
    void FinishSuccessfully();

protected:
    void run() override;

private:
    // Runs `step` on the data module's thread and waits for it; an exception
    // thrown there is raised again here.
    void MainStep(const std::function<void()> &step);
    std::unique_ptr<TAlbumRelease> ReadRelease(qint64 id, bool &skipped);
    void WritePictures(qint64 id, const TAlbumRelease &found);

    TDataModuleMain *FDataModule;
    const TInfoGrabber *FCatalogue;
    std::atomic_bool FStopping{false};
    int FUpdated = 0;
    int FSkipped = 0;
    QStringList FNotUpdated;
};
