#pragma once
// Filling what a release in the catalogue lacks from the same release at an online
// service: empty fields, the genres, missing pictures, the track list (or missing track
// data) and credits not yet present. Nothing that has a value is overwritten.

#include <QString>
#include <QVariant>

#include <memory>

class Dataset;
class TAlbumRelease;
class TCoverPicture;
class TInfoGrabberServices;

// The genres as one comma-separated text; a genre with a space, a comma or a double quote
// is quoted, its double quotes doubled.
QString GenresToText(const QStringList &genres);

// Writes into the release editor's datasets (the release row, its tracks, its credits),
// all inside the transaction the editor has open. Count is the number of fields,
// pictures, tracks and credits written.
class TReleaseCompleter
{
public:
    TReleaseCompleter(Dataset &releaseInfo, Dataset &tracks, Dataset &credits);

    // Fills from the downloaded release; returns Count.
    int Complete(const TAlbumRelease &source);

    // True, and counted, when the field was empty and now holds the value. A value the
    // field cannot take (a text in a number field) leaves it empty and is not counted.
    bool CompleteFieldIfEmpty(Dataset &dataset, const QString &fieldName, const QVariant &value);
    // True, and counted, when an empty picture field took a picture wider than 1 pixel.
    bool CompletePictureIfEmpty(Dataset &dataset, const QString &fieldName,
                                const TCoverPicture *picture);

    int Count = 0;

private:
    Dataset &FReleaseInfo;
    Dataset &FTracks;
    Dataset &FCredits;
    void CompleteTracks(const TAlbumRelease &source);
    void CompleteCredits(const TAlbumRelease &source);
};

enum class TFetchForCompletion { NoService, NotFound, Found };

// Downloads the release `releaseId` from the service named `serviceName` (exact case) with
// its get-release action. Blocks: worker threads only.
TFetchForCompletion FetchReleaseForCompletion(const TInfoGrabberServices &services,
                                              const QString &serviceName, const QString &releaseId,
                                              std::unique_ptr<TAlbumRelease> &release);
