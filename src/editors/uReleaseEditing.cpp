/*
 * Runs the editing of a release or a track as a session over the main data module's datasets,
 * inside a database transaction, and adds the helpers that fill those datasets from dropped files.
 * Begin opens a transaction level; edits are then posted into it, and SaveAndClose, Discard,
 * CloseUnmodified or Delete ends it. The two sessions differ in stepping: the release session
 * commits changes before it moves to another row, while the track session keeps the posted rows in
 * the same level. After a move the detail datasets are loaded again for the row that is now
 * current. Credits are posted blank as soon as they are added, and those still blank are dropped
 * when the session saves.
 */
#include "editors/uReleaseEditing.h"

#include "core/uDebug.h"
#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "database/dmMain.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/TransactionGuard.h"

#include <QDateTime>
#include <QFile>
#include <QScopeGuard>

#include <utility>

// The string opens and closes with a semicolon, so each extension stands between two of them. Keep
// that form when adding one, as GroupFilesByFolder gets the string as it is.
const QString ReleaseEditorAudioExtensions = QStringLiteral(
    ";.mp3;.mp2;.m4a;.m4b;.mp1;.ogg;.oga;.opus;.flac;.fla;.ape;.mac;.wv;.mpc;.mp+;.mpp;.ofr;"
    ".ofs;.tta;.wma;.wav;.aac;.ac3;.aif;.aiff;.alac;.dsf;.dff;.iso;.m2ts;");
const QString ReleaseEditorPictureExtensions = QStringLiteral(";.jpg;.jpeg;.jpe;.png;.gif;.bmp;");

namespace {

const QString kID = QStringLiteral("ID");
const QString kDiscNo = QStringLiteral("DiscNo");
const QString kTrackNo = QStringLiteral("TrackNo");

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// A track without a disc number counts as being on disc 1, and so does a missing row or field. The
// moves and the numbering below rely on this, so unnumbered tracks and those of disc 1 form one
// group.
int discOf(const Dataset &tracks, int row)
{
    const int field = tracks.fieldIndex(kDiscNo);
    if (row < 0 || field < 0)
        return 1;
    const QVariant v = tracks.valueAt(row, field);
    return isNull(v) ? 1 : v.toInt();
}

// The row of the same disc next to `row` in the dataset's order (disc, then number); -1
// when the neighbour is on another disc or there is none.
int neighbourOnDisc(const Dataset &tracks, int row, bool down)
{
    // With three rows on discs 1, 1 and 2, going down from row 1 meets disc 2 and gives -1, while
    // going up gives row 0.
    const int other = down ? row + 1 : row - 1;
    if (row < 0 || other < 0 || other >= tracks.recordCount())
        return -1;
    return discOf(tracks, row) == discOf(tracks, other) ? other : -1;
}

// Takes a null or closed dataset without complaint, so callers can run it over a whole list of
// datasets.
void postIfEditing(Dataset *ds)
{
    if (ds && ds->isOpen() && ds->isEditing())
        ds->post();
}

void cancelIfEditing(Dataset *ds)
{
    if (ds && ds->isOpen() && ds->isEditing())
        ds->cancel();
}

// A credit is worth keeping once it names a musician or an instrument.
bool isEmptyCredit(const Dataset &credits)
{
    // Both names are trimmed first, so a credit holding only spaces is still empty.
    for (const char *field : {"Musician", "Instrument"})
        if (!credits.value(QLatin1String(field)).toString().trimmed().isEmpty())
            return false;
    return true;
}

void refreshIfOpen(Dataset *ds)
{
    if (ds && ds->isOpen())
        ds->refresh();
}

// Quotes a cell only if it holds a comma, a quote, a tab or a line break, and doubles the quotes
// inside: 7" mix becomes "7"" mix", while Intro stays as it is.
QString quoted(const QString &value)
{
    static const QString special = QStringLiteral(",\"\t\r\n");
    for (const QChar c : value)
        if (special.contains(c)) {
            QString out = value;
            out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            return QLatin1Char('"') + out + QLatin1Char('"');
        }
    return value;
}

} // namespace

// Posts the new row at once, even a blank one, and returns the ID read after the post. A row still
// being edited is posted first, and `fill` sets fields between append and post, so a required link
// is in the row when it is stored.
QVariant PostNewCredit(Dataset &credits, const std::function<void()> &fill)
{
    if (credits.isEditing())
        credits.post();
    credits.append();
    if (fill)
        fill();
    credits.post();
    return credits.value(kID);
}

int DropUntouchedCredits(Dataset &credits, QList<QVariant> &added)
{
    int dropped = 0;
    // Takes the keys and empties the caller's list in one step, so the list is cleared even when
    // the dataset is closed and nothing can be dropped.
    const QList<QVariant> keys = std::exchange(added, {});
    if (!credits.isOpen() || keys.isEmpty())
        return 0;
    postIfEditing(&credits);
    // The search below moves the cursor, so the current row's key is kept and looked up again at
    // the end.
    const QVariant current = credits.row() >= 0 ? credits.value(kID) : QVariant();
    // Rows are found by key, not by position, because each deletion shifts the rows after it. A
    // key no longer in the dataset is skipped.
    for (const QVariant &key : keys)
        if (credits.locate(kID, key) && isEmptyCredit(credits)) {
            credits.deleteRecord();
            ++dropped;
        }
    if (!isNull(current))
        credits.locate(kID, current);
    return dropped;
}

// Every exception is logged and turned into a null result, so one bad file does not stop the
// reading of the others.
std::unique_ptr<TZRV_MP3_Track> ReadDroppedAudioFile(const QString &path)
{
    try {
        return TZRVImporter_MP3s::ProcessFile(path);
    } catch (const std::exception &e) {
        DebugLog(
            QStringLiteral("[Editor] cannot read %1: %2").arg(path, QString::fromUtf8(e.what())));
    } catch (...) {
        DebugLog(QStringLiteral("[Editor] cannot read %1").arg(path));
    }
    return {};
}

// The tracks come out folder by folder, in the order GroupFilesByFolder gives. Files that could
// not be read are left out, so the list can be shorter than the drop.
TZRV_MP3_TrackList ReadDroppedAudioFiles(const QString &paths)
{
    TZRV_MP3_TrackList out;
    for (const QStringList &group : GroupFilesByFolder(paths, ReleaseEditorAudioExtensions))
        for (const QString &file : group)
            if (auto track = ReadDroppedAudioFile(file))
                out.push_back(std::move(*track));
    return out;
}

QStringList DroppedPictureFiles(const QString &paths)
{
    QStringList out;
    for (const QStringList &group : GroupFilesByFolder(paths, ReleaseEditorPictureExtensions))
        out << group;
    return out;
}

int AddTracksFromRecords(Dataset &tracks, const TZRV_MP3_TrackList &records)
{
    tracks.disableControls();
    // The controls are switched on again however the function ends, also when a post throws.
    const auto enable = qScopeGuard([&tracks] { tracks.enableControls(); });
    postIfEditing(&tracks);
    int added = 0;
    // An empty text is stored as null, not as an empty string.
    const auto text = [](const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); };
    for (const TZRV_MP3_Track &t : records) {
        tracks.append();
        tracks.setValue(QStringLiteral("FilePath"), t.FilePath);
        tracks.setValue(QStringLiteral("FileType"), text(t.FileType));
        tracks.setValue(kTrackNo, t.No);
        tracks.setValue(QStringLiteral("TrackTitle"), text(t.Title));
        tracks.setValue(QStringLiteral("Artist"), text(t.Artist));
        tracks.setValue(QStringLiteral("Genre"), text(t.Genre));
        // The length is kept as a fraction of a day of 86400 seconds: a track of 216 seconds is
        // stored as 0.0025.
        tracks.setValue(QStringLiteral("TrackLength"), t.DurationSec / 86400.0);
        // Disc 0 is stored as 1, in line with discOf, which reads a missing disc as 1.
        tracks.setValue(kDiscNo, t.DiscNo == 0 ? 1 : t.DiscNo);
        tracks.setValue(QStringLiteral("Bitrate"), t.Bitrate);
        tracks.setValue(QStringLiteral("Lyrics"), text(t.Lyrics));
        tracks.setValue(QStringLiteral("Comments"), text(t.Comments));
        tracks.setValue(QStringLiteral("Side"), text(t.Side));
        tracks.setValue(QStringLiteral("BPM"), t.BPM);
        tracks.setValue(QStringLiteral("IsHidden"), t.IsHidden);
        tracks.setValue(QStringLiteral("IsBlank"), t.IsBlank);
        tracks.setValue(QStringLiteral("IsInstrumental"), t.IsInstrumental);
        tracks.setValue(QStringLiteral("Composer"), text(t.Composer));
        tracks.setValue(QStringLiteral("Composition"), text(t.Composition));
        tracks.setValue(QStringLiteral("Conductor"), text(t.Conductor));
        tracks.setValue(QStringLiteral("Orchestra"), text(t.Orchestra));
        tracks.setValue(QStringLiteral("Chorus"), text(t.Chorus));
        tracks.setValue(QStringLiteral("DateAdded"), QDateTime::currentDateTime());
        tracks.post();
        ++added;
    }
    return added;
}

int AddOtherPicturesFromFiles(Dataset &pictures, const QStringList &files)
{
    pictures.disableControls();
    const auto enable = qScopeGuard([&pictures] { pictures.enableControls(); });
    int added = 0;
    for (const QString &path : files) {
        QFile file(path);
        // A file that cannot be opened is skipped and not counted, so the result can be smaller
        // than the number of files.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        pictures.append();
        pictures.setValue(QStringLiteral("Picture"), bytes);
        pictures.post();
        ++added;
    }
    return added;
}

// Proposes the focused track's disc and the number after the highest one on it; gaps are not
// filled. If disc 2 holds the tracks 1, 2 and 5, the result is disc 2, track 6. An empty dataset
// gives disc 1, track 1. Reading through valueAt leaves the cursor where it is.
TNewTrackPlace NextTrackPlace(const Dataset &tracks, int focusedRow)
{
    TNewTrackPlace place;
    place.DiscNo =
        focusedRow >= 0 && focusedRow < tracks.recordCount() ? discOf(tracks, focusedRow) : 1;
    const int noField = tracks.fieldIndex(kTrackNo);
    int highest = 0;
    for (int row = 0; row < tracks.recordCount() && noField >= 0; ++row)
        if (discOf(tracks, row) == place.DiscNo)
            highest = std::max(highest, tracks.valueAt(row, noField).toInt());
    place.TrackNo = highest + 1;
    return place;
}

// Refuses while a row is being edited, whereas MoveTrack posts such a row and goes on.
bool CanMoveTrack(const Dataset &tracks, bool down)
{
    return tracks.isOpen() && !tracks.isEditing() &&
           neighbourOnDisc(tracks, tracks.row(), down) >= 0;
}

bool MoveTrack(Dataset &tracks, bool down)
{
    if (tracks.isEditing())
        tracks.post();
    const int row = tracks.row();
    const int other = neighbourOnDisc(tracks, row, down);
    if (other < 0)
        return false;
    // The refresh at the end can put the track at another position, so it is found again by its
    // ID.
    const QVariant movedId = tracks.value(kID);
    tracks.disableControls();
    const auto enable = qScopeGuard([&tracks] { tracks.enableControls(); });
    const QVariant a = tracks.value(kTrackNo);
    tracks.setRow(other);
    const QVariant b = tracks.value(kTrackNo);
    tracks.setRow(row);
    // The two rows swap their numbers: if the moved track has 3 and its neighbour 4, the moved one
    // is posted with 4 and then the neighbour with 3. Between the two posts both carry 4, so the
    // table has to accept equal numbers for that moment.
    tracks.edit();
    tracks.setValue(kTrackNo, b);
    tracks.post();
    tracks.setRow(other);
    tracks.edit();
    tracks.setValue(kTrackNo, a);
    tracks.post();
    // The rows are addressed by position up to here; only the refresh reads them in their new
    // order.
    tracks.refresh();
    tracks.locate(kID, movedId);
    return true;
}

// Every row ends with a line break, the last one too: the cells "a" and "b,c" give a,"b,c" and a
// carriage return with line feed. No rows give an empty text.
QString RowsToClipboardText(const QList<QStringList> &rows)
{
    QString out;
    for (const QStringList &row : rows) {
        QStringList cells;
        for (const QString &cell : row)
            cells << quoted(cell);
        out += cells.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out;
}

// --- TEditorTransaction -------------------------------------------------------------

TEditorTransaction::TEditorTransaction(TDataModuleMain &dm) : FDM(dm) {}

// Defined here because deleting the held TransactionGuard needs its complete type.
TEditorTransaction::~TEditorTransaction() = default;

void TEditorTransaction::Begin()
{
    // A level still open from an earlier showing cannot be ours any more.
    if (FLevel && FLevel->isActive())
        FLevel->rollback();
    // The new guard is built before the assignment destroys the old one, so the old level has to
    // be ended above, not by its destructor.
    FLevel = std::make_unique<TransactionGuard>(*FDM.ADConnection);
}

// Does nothing when no level is open, and leaves none behind, so IsOpen is false afterwards.
void TEditorTransaction::Commit()
{
    if (FLevel && FLevel->isActive())
        FLevel->commit();
    FLevel.reset();
}

void TEditorTransaction::Rollback()
{
    if (FLevel)
        FLevel->rollback();
    FLevel.reset();
}

bool TEditorTransaction::IsOpen() const
{
    return FLevel && FLevel->isActive();
}

// --- TEditSession -------------------------------------------------------------------

bool TEditSession::AllowGoNext() const
{
    // Starts as false, so without a handler, or with one that leaves the value alone, the step is
    // not allowed.
    bool allow = false;
    if (OnAllowGoNext)
        OnAllowGoNext(allow);
    return allow;
}

bool TEditSession::AllowGoPrior() const
{
    bool allow = false;
    if (OnAllowGoPrior)
        OnAllowGoPrior(allow);
    return allow;
}

// --- TReleaseEditSession ------------------------------------------------------------

TReleaseEditSession::TReleaseEditSession(TDataModuleMain &dm) : FDM(dm), FTransaction(dm) {}

TReleaseEditSession::~TReleaseEditSession() = default;

// The flags and the list of added credits are cleared before the level opens, so nothing from an
// earlier showing decides how this one ends.
void TReleaseEditSession::Begin(bool addManually)
{
    FAppended = false;
    FWasEdited = false;
    FAddedCredits.clear();
    FTransaction.Begin();
    if (addManually)
        New();
}

// An unposted edit in one of these four datasets counts by itself. A row that was posted no longer
// looks edited, so FWasEdited has to remember it, as AddCredit does.
bool TReleaseEditSession::IsModified() const
{
    if (FWasEdited)
        return true;
    for (const Dataset *ds :
         {FDM.qReleaseInfo, FDM.qTracksDetail, FDM.qOtherPictures, FDM.qMusiciansPerRelease})
        if (ds && ds->isEditing())
            return true;
    return false;
}

void TReleaseEditSession::PostAll()
{
    for (Dataset *ds :
         {FDM.qReleaseInfo, FDM.qOtherPictures, FDM.qTracksDetail, FDM.qMusiciansPerRelease})
        postIfEditing(ds);
    // AddCredit has already stored blank rows in the level, so those never filled in must go
    // before the commit.
    if (FDM.qMusiciansPerRelease)
        DropUntouchedCredits(*FDM.qMusiciansPerRelease, FAddedCredits);
}

QVariant TReleaseEditSession::AddCredit()
{
    const QVariant key = PostNewCredit(*FDM.qMusiciansPerRelease, {});
    FAddedCredits << key;
    FWasEdited = true;
    return key;
}

void TReleaseEditSession::CancelAll()
{
    for (Dataset *ds :
         {FDM.qReleaseInfo, FDM.qTracksDetail, FDM.qOtherPictures, FDM.qMusiciansPerRelease})
        cancelIfEditing(ds);
}

void TReleaseEditSession::SaveAndClose()
{
    // Posting has to come before the commit, or edits still in the row buffers would not be part
    // of it.
    PostAll();
    FTransaction.Commit();
    FWasEdited = false;
}

// A release added in this session is removed by deleting its row and committing that; an existing
// one gets its old values back by a rollback. The deletion is needed for a duplicate, which is
// written before the current level opens and would survive a rollback. It relies on the main list
// still standing on the added release.
void TReleaseEditSession::Discard()
{
    if (FAppended) {
        Dataset *main = FDM.qReleasesMain;
        CancelAll();
        cancelIfEditing(main);
        if (main->isOpen() && main->row() >= 0)
            main->deleteRecord();
        FTransaction.Commit();
        ReloadDetails();
    } else {
        // The key is read before the rollback, since RefreshAfterRollback needs it to find the
        // same release again.
        const QVariant id =
            FDM.qReleasesMain->isOpen() ? FDM.qReleasesMain->value(kID) : QVariant();
        CancelAll();
        FTransaction.Rollback();
        RefreshAfterRollback(id);
    }
    FAddedCredits.clear();
    FWasEdited = false;
    FAppended = false;
}

// The datasets still hold what was posted and then rolled back; they read the file again
// so that no window shows a change that is gone.
void TReleaseEditSession::RefreshAfterRollback(const QVariant &releaseId)
{
    Dataset *main = FDM.qReleasesMain;
    if (main->isOpen() && !isNull(releaseId)) {
        // One record is read again if possible; the whole list is refreshed only when
        // refreshRecord returns false.
        if (!main->refreshRecord(releaseId))
            main->refresh();
        main->locate(kID, releaseId);
    }
    for (Dataset *ds : {FDM.qReleaseInfo, FDM.qTracksDetail, FDM.qOtherPictures,
                        FDM.qMusiciansPerRelease, FDM.qMusiciansPerTrack})
        refreshIfOpen(ds);
}

void TReleaseEditSession::CloseUnmodified()
{
    // Ends the level by a commit, so the datasets need not be read again as they are after a
    // rollback.
    FTransaction.Commit();
}

void TReleaseEditSession::Delete()
{
    if (FAppended)
        FDM.qReleasesMain->deleteRecord();
    else {
        // Read before the deletion, because afterwards the release row can no longer supply the
        // key for the main list.
        const QVariant id = FDM.qReleaseInfo->value(kID);
        cancelIfEditing(FDM.qReleaseInfo);
        FDM.qReleaseInfo->deleteRecord();
        // The main list drops the row the release row stood for.
        if (FDM.qReleasesMain->isOpen() && FDM.qReleasesMain->locate(kID, id))
            FDM.qReleasesMain->refreshRecord(id);
    }
    // The deletion is final from here on; a later Discard cannot bring the release back.
    FTransaction.Commit();
    FAppended = false;
    FWasEdited = false;
    ReloadDetails();
}

void TReleaseEditSession::New()
{
    // Changes to the release shown so far are stored for good and a new level begins, so that
    // discarding the new release does not undo them.
    if (IsModified()) {
        PostAll();
        FTransaction.Commit();
        FTransaction.Begin();
    }
    FAppended = true;
    Dataset *main = FDM.qReleasesMain;
    main->append();
    // The row is posted with captions as placeholder texts, which gives ReloadDetails a stored
    // release whose ID it can load.
    main->setValue(QStringLiteral("Artist"),
                   GetLangString(QStringLiteral("cSReleasesFieldArtist")));
    main->setValue(QStringLiteral("ReleaseName"),
                   GetLangString(QStringLiteral("cSReleasesFieldReleaseName")));
    main->post();
    ReloadDetails();
    // Leaves the new release in edit state, so IsModified is true from the start.
    FDM.qReleaseInfo->edit();
}

// Stores pending changes before it moves, then loads the details of the row `step` made current.
// The order matters, as ReloadDetails cancels an unposted edit of the release. Without changes the
// open level is simply kept.
void TReleaseEditSession::Go(const std::function<void()> &step)
{
    if (IsModified()) {
        PostAll();
        FTransaction.Commit();
        FTransaction.Begin();
    }
    FWasEdited = false;
    // Once the user has moved on, the row shown is no longer the added one, so Discard must not
    // delete it.
    FAppended = false;
    if (step)
        step();
    ReloadDetails();
}

void TReleaseEditSession::Next()
{
    Go(OnGoNext);
}

void TReleaseEditSession::Prior()
{
    Go(OnGoPrior);
}

void TReleaseEditSession::Duplicate()
{
    for (Dataset *ds :
         {FDM.qReleaseInfo, FDM.qTracksDetail, FDM.qMusiciansPerRelease, FDM.qOtherPictures})
        postIfEditing(ds);
    // The edits are committed first, so the copy is made from stored data and not from row
    // buffers. It is then written while the session has no level open.
    FTransaction.Commit();
    {
        std::unique_ptr<TAlbumRelease> copy = FDM.CurrentReleaseToAlbumRelease();
        FDM.AddAlbumReleaseToDB(copy.get(), true);
    }
    // The copy stays the main list's current release; the window tells the views.
    const QVariant id = FDM.qReleasesMain->value(kID);
    FDM.qReleasesMain->locate(kID, id);
    FTransaction.Begin();
    FWasEdited = false;
    // The copy lies outside the new level, so this flag makes Discard delete it instead of relying
    // on the rollback.
    FAppended = true;
    ReloadDetails();
}

// Points the release row and the other pictures at the main list's current release, or at a null
// ID when it has no row. Unposted edits in these two datasets are cancelled, so what is to be kept
// must be posted before. A closed dataset is opened only while connected.
void TReleaseEditSession::ReloadDetails()
{
    const QVariant id = FDM.qReleasesMain->isOpen() && FDM.qReleasesMain->row() >= 0
                            ? FDM.qReleasesMain->value(kID)
                            : QVariant();
    for (Dataset *ds : {FDM.qReleaseInfo, FDM.qOtherPictures}) {
        if (ds->isEditing())
            ds->cancel();
        ds->setParam(QStringLiteral("ReleaseId"), id);
        if (ds->isOpen())
            ds->refresh();
        else if (FDM.IsConnected())
            ds->open();
    }
}

QString TReleaseEditSession::ReleaseTitle() const
{
    const Dataset *info = FDM.qReleaseInfo;
    // A row being inserted may have no position yet, so the edit state counts as well. Without a
    // row the title is just the separator.
    if (!info->isOpen() || (info->row() < 0 && !info->isEditing()))
        return QStringLiteral(" - ");
    return info->value(QStringLiteral("Artist")).toString() + QStringLiteral(" - ") +
           info->value(QStringLiteral("ReleaseName")).toString();
}

// --- TTrackEditSession --------------------------------------------------------------

TTrackEditSession::TTrackEditSession(TDataModuleMain &dm) : FDM(dm), FTransaction(dm) {}

TTrackEditSession::~TTrackEditSession() = default;

// The credits are loaded again at once, because they belong to the current row of the dataset just
// set. Begin, New and AddCredit need a dataset, so this call comes before them.
void TTrackEditSession::SetDataSet(Dataset *tracks)
{
    FDataSet = tracks;
    RefreshTrackCredits();
}

// Only notes the values; the next Begin appends the track and uses them once.
void TTrackEditSession::PrepareNewTrack(const QString &genre, const QString &artist, int discNo,
                                        int trackNo)
{
    FAddNewTrack = true;
    FNewTrackGenre = genre;
    FNewTrackArtist = artist;
    FNewTrackDiscNo = discNo;
    FNewTrackNo = trackNo;
}

void TTrackEditSession::Begin()
{
    FWasChanges = false;
    FTransaction.Begin();
    if (FAddNewTrack) {
        // Cleared at once, so that the following showing does not add another track.
        FAddNewTrack = false;
        New(Pending::Save);
        // The values are set after New has appended the row and are not posted, so the session
        // counts as modified and Discard can simply cancel the row.
        FDataSet->setValue(QStringLiteral("Genre"), FNewTrackGenre);
        FDataSet->setValue(QStringLiteral("Artist"), FNewTrackArtist);
        FDataSet->setValue(kDiscNo, FNewTrackDiscNo);
        FDataSet->setValue(kTrackNo, FNewTrackNo);
    }
}

bool TTrackEditSession::IsModified() const
{
    return FWasChanges || (FDataSet && FDataSet->isEditing()) ||
           (FDM.qMusiciansPerTrack && FDM.qMusiciansPerTrack->isEditing());
}

void TTrackEditSession::SaveAndClose()
{
    // The track is posted before its credits, which refer to it by TrackId.
    postIfEditing(FDataSet);
    postIfEditing(FDM.qMusiciansPerTrack);
    if (FDM.qMusiciansPerTrack)
        DropUntouchedCredits(*FDM.qMusiciansPerTrack, FAddedCredits);
    FTransaction.Commit();
    FWasChanges = false;
}

void TTrackEditSession::Discard()
{
    cancelIfEditing(FDataSet);
    cancelIfEditing(FDM.qMusiciansPerTrack);
    FAddedCredits.clear();
    FTransaction.Rollback();
    // Rows posted in this showing are gone from the file; the datasets read it again.
    refreshIfOpen(FDataSet);
    // Comes after the tracks were read again, because it takes the ID of their current row.
    RefreshTrackCredits();
    FWasChanges = false;
}

void TTrackEditSession::CloseUnmodified()
{
    // Go resets FWasChanges, so tracks posted while stepping may still lie in this level although
    // IsModified is false. The commit is what stores them.
    FTransaction.Commit();
}

void TTrackEditSession::Delete()
{
    cancelIfEditing(FDataSet);
    if (FDataSet && FDataSet->row() >= 0)
        FDataSet->deleteRecord();
    FTransaction.Commit();
}

// Posts or cancels what is pending but leaves the transaction level open. Tracks saved while
// stepping therefore stay open to Discard: after edits to three tracks in a row, its rollback
// undoes all three. Cancelling reaches only unposted edits, not rows already posted.
void TTrackEditSession::Settle(Pending pending)
{
    if (!IsModified())
        return;
    if (pending == Pending::Save) {
        postIfEditing(FDataSet);
        postIfEditing(FDM.qMusiciansPerTrack);
        if (FDM.qMusiciansPerTrack)
            DropUntouchedCredits(*FDM.qMusiciansPerTrack, FAddedCredits);
    } else {
        cancelIfEditing(FDataSet);
        cancelIfEditing(FDM.qMusiciansPerTrack);
    }
}

void TTrackEditSession::New(Pending pending)
{
    Settle(pending);
    FDataSet->append();
    // The appended row is still an insert, so this loads the credits for track 0 and the previous
    // track's credits are no longer the ones asked for.
    RefreshTrackCredits();
}

void TTrackEditSession::Next(Pending pending)
{
    Go(pending, OnGoNext);
}

void TTrackEditSession::Prior(Pending pending)
{
    Go(pending, OnGoPrior);
}

// Settles the old row before `step` moves the cursor, and loads the credits only after it, so that
// they belong to the new row.
void TTrackEditSession::Go(Pending pending, const std::function<void()> &step)
{
    Settle(pending);
    FWasChanges = false;
    if (step)
        step();
    RefreshTrackCredits();
}

QVariant TTrackEditSession::AddCredit()
{
    // A credit needs the ID of a stored track, so a track still being inserted is posted first and
    // the credits are pointed at it. A track in plain edit state already has its ID and stays in
    // edit.
    if (FDataSet->state() == DatasetState::Insert) {
        FDataSet->post();
        RefreshTrackCredits();
    }
    Dataset *credits = FDM.qMusiciansPerTrack;
    if (!credits->isOpen())
        RefreshTrackCredits();
    const QVariant trackId = FDataSet->value(kID);
    const QVariant key = PostNewCredit(
        *credits, [credits, &trackId] { credits->setValue(QStringLiteral("TrackId"), trackId); });
    FAddedCredits << key;
    FWasChanges = true;
    return key;
}

void TTrackEditSession::RefreshTrackCredits()
{
    Dataset *credits = FDM.qMusiciansPerTrack;
    if (!credits)
        return;
    // A row being inserted does not count as a track yet. Without a stored row the parameter is 0,
    // not null; with the track of ID 42 current it is 42.
    const bool hasRow = FDataSet && FDataSet->isOpen() && FDataSet->row() >= 0 &&
                        FDataSet->state() != DatasetState::Insert;
    const QVariant id = hasRow ? FDataSet->value(kID) : QVariant();
    credits->setParam(QStringLiteral("TrackId"), isNull(id) ? qint64(0) : id.toLongLong());
    if (credits->isOpen())
        credits->refresh();
    else if (FDM.IsConnected())
        credits->open();
}

QString TTrackEditSession::TrackTitle() const
{
    // Follows the same rule as ReleaseTitle: a row in edit counts even without a position, and no
    // row gives the bare separator.
    if (!FDataSet || !FDataSet->isOpen() || (FDataSet->row() < 0 && !FDataSet->isEditing()))
        return QStringLiteral(" - ");
    return FDataSet->value(QStringLiteral("Artist")).toString() + QStringLiteral(" - ") +
           FDataSet->value(QStringLiteral("TrackTitle")).toString();
}
