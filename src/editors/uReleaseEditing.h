#pragma once
// What the release and track editors do to the catalogue, without their windows: the
// transaction level each showing holds, saving, discarding, new, duplicate, delete and
// moving between releases or tracks, the track list's numbering and moves, tracks from
// dropped audio files, and the text copied from the track grid.

#include "import/uImport_MP3s.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class Dataset;
class TDataModuleMain;
class TransactionGuard;

// Lower-case extensions framed by semicolons that a drop on the tracks grid takes.
extern const QString ReleaseEditorAudioExtensions;
extern const QString ReleaseEditorPictureExtensions;

// Reads one dropped audio file; none when it is missing, not audio or unreadable (a
// reader's error counts as unreadable). The one place the editors read audio files.
std::unique_ptr<TZRV_MP3_Track> ReadDroppedAudioFile(const QString &path);
// Reads the audio files of a drop ("|"-separated files and folders), grouped by folder
// and in file-name order within each group.
TZRV_MP3_TrackList ReadDroppedAudioFiles(const QString &paths);
// The picture files of a drop, in the same order.
QStringList DroppedPictureFiles(const QString &paths);

// Appends one posted track row per record; the dataset's own insert handling gives the
// release. Returns the number of rows added.
int AddTracksFromRecords(Dataset &tracks, const TZRV_MP3_TrackList &records);
// Appends one posted picture row per file, its bytes stored as they are.
int AddOtherPicturesFromFiles(Dataset &pictures, const QStringList &files);

// The disc and number a new track gets: the disc of the focused row (1 when it has none
// or no row is focused) and one more than the highest number on that disc.
struct TNewTrackPlace {
    int DiscNo = 1;
    int TrackNo = 1;
};
TNewTrackPlace NextTrackPlace(const Dataset &tracks, int focusedRow);

// Whether the current track has a neighbour on its own disc below (or above) it, and
// swaps their numbers; the moved track stays current. Tracks never change disc.
bool CanMoveTrack(const Dataset &tracks, bool down);
bool MoveTrack(Dataset &tracks, bool down);

// Appends a credit row and posts it at once (after `fill` gave it what it belongs to), so
// that the grid shows it for the user to type into; its key.
QVariant PostNewCredit(Dataset &credits, const std::function<void()> &fill);
// Deletes the credits of `added` (keys) that still name neither musician nor instrument,
// and empties the list; the number deleted.
int DropUntouchedCredits(Dataset &credits, QList<QVariant> &added);

// Rows of display texts as the clipboard takes them: values separated by ",", rows ended
// by CR LF; a value holding a comma, a quote, a tab or a line break is put in double
// quotes (quotes doubled), so that it pastes back whole.
QString RowsToClipboardText(const QList<QStringList> &rows);

// The level of the connection's transaction one showing of an editor holds. Every way
// out ends exactly that level; destroying it without an end rolls the level back.
class TEditorTransaction
{
public:
    explicit TEditorTransaction(TDataModuleMain &dm);
    ~TEditorTransaction();
    void Begin();
    void Commit();
    void Rollback();
    bool IsOpen() const;

private:
    TDataModuleMain &FDM;
    std::unique_ptr<TransactionGuard> FLevel;
};

// The ways out of one showing of an editor, each ending the level the showing opened.
class TEditSession
{
public:
    virtual ~TEditSession() = default;
    // The caller's handlers: whether there is a row after (before) the current one, and
    // moving to it. Unset: no next and no previous.
    std::function<void(bool &allow)> OnAllowGoNext, OnAllowGoPrior;
    std::function<void()> OnGoNext, OnGoPrior;

    // What the caller's handlers answer; false without one.
    bool AllowGoNext() const;
    bool AllowGoPrior() const;

    virtual bool IsActive() const = 0;
    virtual bool IsModified() const = 0;
    virtual void SaveAndClose() = 0;
    virtual void Discard() = 0;
    virtual void CloseUnmodified() = 0;
    // Deletes the row shown and keeps the deletion.
    virtual void Delete() = 0;
};

// One showing of the release editor over the database module's shared datasets.
class TReleaseEditSession : public TEditSession
{
public:
    explicit TReleaseEditSession(TDataModuleMain &dm);
    ~TReleaseEditSession() override;

    // Showing: clears the flags and opens the level; with `addManually` a new release.
    void Begin(bool addManually);
    bool IsActive() const override { return FTransaction.IsOpen(); }
    bool IsModified() const override;
    void MarkEdited() { FWasEdited = true; }
    bool WasEdited() const { return FWasEdited; }
    // A new credit row of the release, shown at once; one left empty is not kept. Its key.
    QVariant AddCredit();
    bool Appended() const { return FAppended; }

    // The ways out; each ends the showing's level.
    void SaveAndClose() override;
    void Discard() override;
    void CloseUnmodified() override;
    void Delete() override;

    void New();
    void Next();
    void Prior();
    void Duplicate();

    // Reads the release row and the other pictures of the main list's current release
    // now; the tracks and credits follow the list by themselves.
    void ReloadDetails();
    QString ReleaseTitle() const;

private:
    void PostAll();
    void CancelAll();
    void RefreshAfterRollback(const QVariant &releaseId);
    void Go(const std::function<void()> &step);

    TDataModuleMain &FDM;
    TEditorTransaction FTransaction;
    bool FWasEdited = false;
    bool FAppended = false;
    QList<QVariant> FAddedCredits;
};

// One showing of the track editor over a track dataset (the release's or all tracks).
class TTrackEditSession : public TEditSession
{
public:
    explicit TTrackEditSession(TDataModuleMain &dm);
    ~TTrackEditSession() override;

    void SetDataSet(Dataset *tracks);
    Dataset *DataSet() const { return FDataSet; }
    void PrepareNewTrack(const QString &genre, const QString &artist, int discNo, int trackNo);

    void Begin();
    bool IsActive() const override { return FTransaction.IsOpen(); }
    bool IsModified() const override;

    void SaveAndClose() override;
    void Discard() override;
    // Closing unmodified and after Delete: the level is committed, so that an outer
    // editor's later end ends its own level and not this one.
    void CloseUnmodified() override;
    void Delete() override;

    // What to do with unsaved changes before New, Next or Prior.
    enum class Pending { Save, Drop };
    void New(Pending pending);
    void Next(Pending pending);
    void Prior(Pending pending);

    // A new credit row of the track, shown at once; one left empty is not kept. Its key.
    QVariant AddCredit();
    void CreditsRemoved() { FWasChanges = true; }
    void RefreshTrackCredits();
    QString TrackTitle() const;

private:
    void Settle(Pending pending);
    // Settles, then moves by the caller's handler and reads the credits of the new row.
    void Go(Pending pending, const std::function<void()> &step);

    TDataModuleMain &FDM;
    TEditorTransaction FTransaction;
    Dataset *FDataSet = nullptr;
    bool FWasChanges = false;
    bool FAddNewTrack = false;
    QString FNewTrackGenre, FNewTrackArtist;
    int FNewTrackDiscNo = 0, FNewTrackNo = 0;
    QList<QVariant> FAddedCredits;
};
