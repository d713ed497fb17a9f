/*
 * Fills the gaps of a catalogue release from a downloaded one, and fetches that download. Complete
 * puts the release row into edit state, fills its fields, genres and pictures, and only then turns
 * to tracks and credits. Those two steps post a release row that is still being inserted before
 * they add rows of their own; a row in edit state is left for the caller to post. Count is shared
 * by all steps and not reset, so a second Complete on the same object returns the sum.
 */
#include "online/uCompleteRelease.h"

#include "core/uDebug.h"
#include "core/uObjs.h"
#include "database/dmMain.h"
#include "online/uDownloadRelease.h"
#include "online/uInfoGrabber.h"
#include "online/uZRVParams.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/Field.h"

#include <QDateTime>

namespace {

// Zero and false are values here; only a missing value, a null, an empty text or empty bytes count
// as nothing to write.
bool isEmptyValue(const QVariant &value)
{
    return !value.isValid() || value.isNull() ||
           (value.typeId() == QMetaType::QString && value.toString().isEmpty()) ||
           (value.typeId() == QMetaType::QByteArray && value.toByteArray().isEmpty());
}

bool fieldIsEmpty(const Field *field)
{
    const QVariant v = field->value();
    if (field->isNull())
        return true;
    // An empty text counts as empty even when it is not null. A number field holding 0 does not,
    // so CompleteFieldIfEmpty leaves it alone.
    return (field->type() == FieldType::String || field->type() == FieldType::Memo) &&
           v.toString().isEmpty();
}

void log(const QString &text)
{
    DebugLog(QStringLiteral("[Complete] ") + text);
}

void editIfBrowsing(Dataset &dataset)
{
    if (!dataset.isEditing())
        dataset.edit();
}

// Holds back a dataset's change signals for a run of writes, also when one throws.
class ControlsDisabled
{
public:
    explicit ControlsDisabled(Dataset &dataset) : FDataset(dataset) { FDataset.disableControls(); }
    ~ControlsDisabled() { FDataset.enableControls(); }

private:
    Dataset &FDataset;
};

} // namespace

QString GenresToText(const QStringList &genres)
{
    QStringList parts;
    for (const QString &genre : genres) {
        // Quoting keeps a comma inside a genre from reading as a separator. The genres Rock and
        // Hip Hop give Rock,"Hip Hop", and 7" Mix becomes "7"" Mix".
        if (genre.contains(u' ') || genre.contains(u',') || genre.contains(u'"')) {
            QString quoted = genre;
            quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            parts << QLatin1Char('"') + quoted + QLatin1Char('"');
        } else {
            parts << genre;
        }
    }
    return parts.join(QLatin1Char(','));
}

TReleaseCompleter::TReleaseCompleter(Dataset &releaseInfo, Dataset &tracks, Dataset &credits)
    : FReleaseInfo(releaseInfo), FTracks(tracks), FCredits(credits)
{
}

bool TReleaseCompleter::CompleteFieldIfEmpty(Dataset &dataset, const QString &fieldName,
                                             const QVariant &value)
{
    // The dataset must already accept writes; Complete and CompleteTracks see to that. Unknown
    // names and fields that cannot be assigned are passed over without an error, which lets
    // Complete offer each key of the source.
    Field *field = dataset.findField(fieldName);
    if (!field || field->isReadOnly() || field->isAutoIncrement() || field->isComputed())
        return false;
    if (!fieldIsEmpty(field) || isEmptyValue(value))
        return false;
    if (field->isMemo() || field->isBlob())
        field->setValue(value.toString());
    else
        ApplyFieldValue(field, value);
    // The assignment skips fields it does not import and values it cannot convert; only
    // what really reached the field counts.
    if (fieldIsEmpty(field))
        return false;
    ++Count;
    log(fieldName + QStringLiteral(" := ") + value.toString());
    return true;
}

bool TReleaseCompleter::CompletePictureIfEmpty(Dataset &dataset, const QString &fieldName,
                                               const TCoverPicture *picture)
{
    if (!picture || !picture->hasGraphic() || picture->width() <= 1)
        return false;
    Field *field = dataset.findField(fieldName);
    if (!field || !field->isNull())
        return false;
    const QByteArray bytes = picture->bytes();
    if (bytes.isEmpty())
        return false;
    field->setValue(bytes);
    ++Count;
    log(fieldName + QStringLiteral(" := (image)"));
    return true;
}

int TReleaseCompleter::Complete(const TAlbumRelease &source)
{
    if (FReleaseInfo.state() != DatasetState::Edit && FReleaseInfo.state() != DatasetState::Insert)
        FReleaseInfo.edit();
    for (const QString &key : source.Keys())
        CompleteFieldIfEmpty(FReleaseInfo, key, source.Items2(key));

    if (!source.Genres.isEmpty()) {
        // Runs after the key loop, so a Genres text filled from a key is kept and the list is used
        // only when the field is still empty.
        Field *genres = FReleaseInfo.findField(QStringLiteral("Genres"));
        if (genres && fieldIsEmpty(genres)) {
            const QString text = GenresToText(source.Genres);
            genres->setValue(text);
            ++Count;
            log(QStringLiteral("Genres := ") + text);
        }
    }

    const std::pair<TCoverPictureType, const char *> pictures[] = {
        {cptFrontLarge, "LargePicture"},      {cptBackLarge, "LargePictureBack"},
        {cptMediaLarge, "LargePictureMedia"}, {cptFrontThumb, "ThumbPicture"},
        {cptBackThumb, "ThumbPictureBack"},   {cptMediaThumb, "ThumbPictureMedia"}};
    for (const auto &[type, name] : pictures)
        CompletePictureIfEmpty(FReleaseInfo, QLatin1String(name), source.GetPicByType(type));

    if (!source.Tracks.isEmpty())
        CompleteTracks(source);
    if (!source.Credits.isEmpty())
        CompleteCredits(source);
    return Count;
}

void TReleaseCompleter::CompleteTracks(const TAlbumRelease &source)
{
    // A new release is posted before any track is added under it, even if the track lists turn out
    // not to match below.
    if (FReleaseInfo.state() == DatasetState::Insert)
        FReleaseInfo.post();
    const int existing = FTracks.recordCount();
    // Both maxima start at 0 and a row without a disc number reads as 0, so a catalogue list with
    // no disc numbers matches only a source that has none above 0.
    int highestDisc = 0;
    const int discField = FTracks.fieldIndex(QStringLiteral("DiscNo"));
    for (int r = 0; r < existing; ++r)
        highestDisc = std::max(highestDisc, FTracks.valueAt(r, discField).toInt());
    int sourceHighestDisc = 0;
    for (const TAlbumTrack &t : source.Tracks)
        sourceHighestDisc = std::max(sourceHighestDisc, t.DiscNo);
    // A duration comes as a fraction of a day or, failing that, in seconds. TrackLength holds a
    // fraction of a day: 0.0025 * 86400 = 216 s, stored again as 216 / 86400 = 0.0025.
    const auto seconds = [](const TAlbumTrack &t) {
        return t.DurationFrac > 0 ? t.DurationFrac * 86400.0 : double(t.DurationSec);
    };

    ControlsDisabled hold(FTracks);
    if (existing == 0) {
        // Read after Complete has filled the release row, so a genre that has just arrived also
        // serves tracks without one. The fallback artist is the source's, not the catalogue's.
        const QString releaseGenre = FReleaseInfo.value(QStringLiteral("Genre")).toString();
        const QString releaseArtist = source.Items2(QStringLiteral("artist")).toString();
        for (const TAlbumTrack &t : source.Tracks) {
            if (t.TrackName.isEmpty())
                continue;
            FTracks.append();
            FTracks.setValue(QStringLiteral("TrackNo"), t.TrackNo);
            FTracks.setValue(QStringLiteral("TrackTitle"), t.TrackName);
            FTracks.setValue(QStringLiteral("Artist"),
                             t.TrackArtist.isEmpty() ? releaseArtist : t.TrackArtist);
            if (seconds(t) > 0)
                FTracks.setValue(QStringLiteral("TrackLength"), seconds(t) / 86400.0);
            FTracks.setValue(QStringLiteral("DiscNo"), t.DiscNo);
            FTracks.setValue(QStringLiteral("Genre"),
                             t.TrackGenre.isEmpty() ? releaseGenre : t.TrackGenre);
            FTracks.setValue(QStringLiteral("Side"), t.Side.isEmpty() ? QVariant() : t.Side);
            FTracks.setValue(QStringLiteral("Composer"),
                             t.Composer.isEmpty() ? QVariant() : t.Composer);
            FTracks.setValue(QStringLiteral("Lyrics"), t.Lyrics.isEmpty() ? QVariant() : t.Lyrics);
            FTracks.setValue(QStringLiteral("DateAdded"), QDateTime::currentDateTime());
            FTracks.post();
            ++Count;
            log(QStringLiteral("Added track %1.%2 %3")
                    .arg(t.DiscNo)
                    .arg(t.TrackNo)
                    .arg(t.TrackName));
        }
        return;
    }
    // Only the same track list, disc for disc, is completed track by track.
    if (source.Tracks.size() != existing || sourceHighestDisc != highestDisc)
        return;
    // From here each source track finds its row by disc and track number, whatever the order of
    // the rows. Twelve tracks on one disc against twelve spread over two never get this far.
    const int trackNoField = FTracks.fieldIndex(QStringLiteral("TrackNo"));
    for (const TAlbumTrack &t : source.Tracks) {
        if (t.TrackName.isEmpty())
            continue;
        int row = -1;
        // Stops at the first matching row. A source track without one is skipped, not added, so
        // this path never makes the list longer.
        for (int r = 0; r < existing && row < 0; ++r)
            if (FTracks.valueAt(r, discField).toInt() == t.DiscNo &&
                FTracks.valueAt(r, trackNoField).toInt() == t.TrackNo)
                row = r;
        if (row < 0)
            continue;
        FTracks.setRow(row);
        editIfBrowsing(FTracks);
        CompleteFieldIfEmpty(FTracks, QStringLiteral("TrackTitle"), t.TrackName);
        CompleteFieldIfEmpty(FTracks, QStringLiteral("Artist"), t.TrackArtist);
        // Handled apart from the other fields because a stored length of 0 means missing here,
        // while CompleteFieldIfEmpty would take 0 as a value and leave it.
        const QVariant length = FTracks.value(QStringLiteral("TrackLength"));
        if (seconds(t) > 0 && (length.isNull() || length.toDouble() == 0.0)) {
            FTracks.setValue(QStringLiteral("TrackLength"), seconds(t) / 86400.0);
            ++Count;
            log(QStringLiteral("Track %1.%2 TrackLength := %3s")
                    .arg(t.DiscNo)
                    .arg(t.TrackNo)
                    .arg(qRound(seconds(t))));
        }
        CompleteFieldIfEmpty(FTracks, QStringLiteral("Genre"), t.TrackGenre);
        CompleteFieldIfEmpty(FTracks, QStringLiteral("Composer"), t.Composer);
        CompleteFieldIfEmpty(FTracks, QStringLiteral("Side"), t.Side);
        CompleteFieldIfEmpty(FTracks, QStringLiteral("Lyrics"), t.Lyrics);
        if (FTracks.state() == DatasetState::Edit)
            FTracks.post();
    }
}

void TReleaseCompleter::CompleteCredits(const TAlbumRelease &source)
{
    // Matters for a source with credits but no tracks; otherwise CompleteTracks has already posted
    // the release.
    if (FReleaseInfo.state() == DatasetState::Insert)
        FReleaseInfo.post();
    ControlsDisabled hold(FCredits);
    const int musicianField = FCredits.fieldIndex(QStringLiteral("Musician"));
    const int instrumentField = FCredits.fieldIndex(QStringLiteral("Instrument"));
    for (const TAlbumCredit &credit : source.Credits) {
        if (credit.Musician.isEmpty())
            continue;
        bool present = false;
        // The record count is read anew for each credit, so rows added earlier in this loop are
        // compared too and a pair repeated in the source is added once. Musician and instrument
        // must both match: Piano equals piano, but the same musician with another instrument is a
        // new credit.
        for (int r = 0; r < FCredits.recordCount() && !present; ++r)
            present = FCredits.valueAt(r, musicianField)
                              .toString()
                              .compare(credit.Musician, Qt::CaseInsensitive) == 0 &&
                      FCredits.valueAt(r, instrumentField)
                              .toString()
                              .compare(credit.Credit, Qt::CaseInsensitive) == 0;
        if (present)
            continue;
        FCredits.append();
        FCredits.setValue(QStringLiteral("Musician"), credit.Musician);
        FCredits.setValue(QStringLiteral("Instrument"), credit.Credit);
        FCredits.post();
        ++Count;
        log(QStringLiteral("Added credit: %1 (%2)").arg(credit.Musician, credit.Credit));
    }
}

TFetchForCompletion FetchReleaseForCompletion(const TInfoGrabberServices &services,
                                              const QString &serviceName, const QString &releaseId,
                                              std::unique_ptr<TAlbumRelease> &release)
{
    release.reset();
    const TInfoGrabberService *service = services.GetServiceByName(serviceName);
    // The name is compared again, exactly, so a lookup that returns a service of another spelling
    // still ends as NoService. A service without a get-release action ends the same way.
    if (!service || service->Name != serviceName)
        return TFetchForCompletion::NoService;
    const TInfoGrabberServiceAction *action = service->GetActionByType(satGetRelease);
    if (!action)
        return TFetchForCompletion::NoService;
    TZRVParams params;
    params.AddPrivateKeysToParams();
    params.Add(QStringLiteral("RELEASE_ID"), releaseId);
    // A download that reports success but leaves release null counts as NotFound, so Found
    // guarantees an object.
    if (!DownloadReleaseByAction(*action, params, release, &services) || !release)
        return TFetchForCompletion::NotFound;
    return TFetchForCompletion::Found;
}
