#pragma once
// The importer base: every import runs as one worker thread of a TZRVImporter descendant.
// Reports reach the main thread in throttled batches; releases are written there too.

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <functional>

class TAlbumRelease;
class TDataModuleMain;

enum TZRVImporterInputType { iitFile, iitFolder, iitString, iitLink, iitMemo };
enum TZRVImporterJobType { ijtImport, ijtGetReleasesList };

// One release of the source as a list job reports it; ReleaseID is the importer's own key,
// which comes back in IDsArray when the user ticked the release.
struct TReleaseFoundItem {
    QVariant ReleaseID;
    QString Artist;
    QString ReleaseName;
    QString ReleaseYear;
    int TracksCount = 0;
};

class TZRVImporter : public QThread
{
    Q_OBJECT

public:
    explicit TZRVImporter(QObject *parent = nullptr);
    ~TZRVImporter() override;

    // Set by the caller before start(), read by the importer's thread.
    TZRVImporterJobType JobType = ijtImport;
    QVariantList IDsArray; // ids of the releases the user ticked
    QString InputPath;     // a file, a folder, paths joined by "|", a user name, or empty
    QString Data;          // pasted source text

    // The catalogue the releases are written into, a main-thread object; unset: the
    // program's DataModuleMain.
    void SetDataModule(TDataModuleMain *dataModule) { FDataModule = dataModule; }
    TDataModuleMain *DataModule() const;

    // The object deletes itself (later, on its owner's thread) once its thread has ended.
    void SetFreeOnTerminate(bool value);

    // Asks the run to stop at the importer's next safe point; the run still ends with a
    // done or an error event.
    void Terminate() { requestInterruption(); }
    bool Terminated() const { return isInterruptionRequested(); }

    // Deliveries to the main thread are at least this far apart, however fast the importer
    // reports, so that a large source cannot flood the window with events.
    static constexpr int DefaultDeliveryIntervalMs = 40;
    void SetDeliveryInterval(int ms) { FDeliveryIntervalMs = ms; }
    // File-level progress is due every this many positions; found releases travel in
    // batches of at least this many.
    static constexpr int ProgressEvery = 50;
    static constexpr int ReleaseBatch = 20;

    // How long a run waits in all for another program that holds the catalogue's write
    // lock; a write that finds the lock held once the time is used up tries once and counts
    // its releases as not stored. ZRV_IMPORT_LOCK_WAIT_MS sets the default (tools and
    // tests); otherwise it is DefaultWriteLockWaitMs.
    static constexpr int DefaultWriteLockWaitMs = 120000;
    void SetWriteLockWait(int ms) { FWriteLockWaitMs = ms; }
    // The progress item a run reports once when it starts waiting for that lock.
    static QString WaitingForWriteLockText();

    // Read on the main thread during the run's Done or Error, or after the thread ended:
    // releases of the source that could not be stored, and parts of the source that were
    // passed over.
    int FailedCount() const { return FReleasesFailed; }
    int SkippedCount() const { return FItemsSkipped; }

signals:
    // All emitted on the main thread while the importer's thread waits. Every run ends
    // with exactly one Done or one Error, which is the last report of the run.
    // CurrentItem holds one or more item texts joined by CR LF.
    void Progress(int Position, int Count, bool IsRelease, const QString &CurrentItem);
    // The list is a copy that is valid only during the call.
    void ReleasesFound(const QList<TReleaseFoundItem> &Releases);
    void Done(int ReleasesCount, int TracksCount);
    void Error(const QString &Error);
    // A release that was read but not stored (the item names it, the reason says why); it
    // is not counted in Done, and the run goes on.
    void ReleaseFailed(const QString &Item, const QString &Reason);
    // A part of the source that was passed over: a file or folder that could not be read,
    // a picture beyond the size bound, a path that is not a regular file.
    void ItemSkipped(const QString &Item, const QString &Reason);

protected:
    // The importer's whole work, on its own thread. An exception that leaves it ends the
    // run with an Error; returning without DoOnImportDone or DoOnError ends it with a Done
    // of what the base counted (releases written, or found in a list job).
    virtual void Import() = 0;

    void DoOnProgress(int Position, int Count, bool IsRelease, const QString &CurrentItem);
    void DoOnReleaseFound(const QVariant &ReleaseID, const QString &Artist,
                          const QString &ReleaseName, const QString &ReleaseYear, int TracksCount);
    void FlushPendingReleases();
    void DoOnImportDone(int ReleasesCount, int TracksCount);
    void DoOnError(const QString &Error);
    // Counts the release as not stored and reports it; logged too.
    void DoOnReleaseFailed(const QString &Item, const QString &Reason);
    void DoOnItemSkipped(const QString &Item, const QString &Reason);

    // Runs `step` on the main thread while this thread waits; an exception of the step is
    // raised again here. Called on the main thread, it runs the step directly.
    void Synchronize(const std::function<void()> &step);

    // AddAlbumReleaseToDB on the main thread. Outside the importer's own transaction the
    // release gets a level of its own that first takes the write lock (waiting up to
    // WriteLockWait, on this thread) and is committed at once. On failure the release's
    // levels are rolled back, it is counted as failed and reported, the error is handed
    // back in `errorText`, and false lets the importer go on with its next release. Inside
    // the importer's transaction true means written, and stored once that commits.
    bool SyncAddAlbumReleaseToDB(TAlbumRelease *AlbumRelease, bool AssignNewNo,
                                 QString *errorText = nullptr);
    // The importer's own transaction, which many releases share: it starts by taking the
    // write lock (waiting as above); false, with nothing started, when that did not happen
    // in time or the run was stopped meanwhile (`errorText` says which). Its releases
    // count as stored when the commit succeeds, and as failed when it fails or the
    // transaction is rolled back.
    bool SyncStartTransaction(QString *errorText = nullptr);
    void SyncCommitTransaction();
    void SyncRollbackTransaction();

    // A release an importer wrote inside its own transaction by other means than
    // SyncAddAlbumReleaseToDB: stored, and counted, when that transaction commits.
    void NoteBatchRelease(const QString &Item, int Tracks);

    // The item text of a release in reports: "Artist - Title".
    static QString ReleaseItemText(const TAlbumRelease &AlbumRelease);

    // What the base counted as stored, for the done report.
    int ReleasesWritten() const { return FWritten.Releases; }
    int TracksWritten() const { return FWritten.Tracks; }

private:
    friend void ReportSkippedImportItem(const QString &Item, const QString &Reason);
    void run() final;

    enum class Ending { None, Done, Error };
    void deliver(Ending ending, int releasesCount = 0, int tracksCount = 0,
                 const QString &error = QString());
    void deliverDueIfReady();
    bool readyToDeliver() const;
    bool hasDue() const { return FProgressDue || FDueReleases > 0 || !FPendingNotes.isEmpty(); }
    // Logs a failed or skipped item (`logLine` takes it and the reason) and queues its report.
    void addNote(bool failed, const QString &logLine, const QString &item, const QString &reason);
    bool takeWriteLock(QString &why);
    void endBatch(bool commit);
    // Ends the importer's own transaction, or else the catalogue's innermost level.
    void endTransaction(bool commit);
    void releaseControls();

    TDataModuleMain *FDataModule = nullptr;
    bool FFreeOnTerminate = false;
    int FDeliveryIntervalMs = DefaultDeliveryIntervalMs;

    // Touched only by the importer's thread.
    QList<TReleaseFoundItem> FPendingReleases;
    int FDueReleases = 0; // the first n pending releases are due for delivery
    QString FPendingLogItems;
    bool FProgressDue = false;
    int FLastPosition = 0;
    int FLastCount = 0;
    bool FLastIsRelease = false;
    QElapsedTimer FLastDelivery; // started when the last delivery returned
    bool FEnded = false;
    // Releases and their tracks as the run counts them: stored, and found by a list job.
    struct Tally {
        int Releases = 0;
        int Tracks = 0;
    };
    Tally FWritten;
    Tally FFound;
    int FReleasesFailed = 0;
    int FItemsSkipped = 0;
    int FWriteLockWaitMs = DefaultWriteLockWaitMs;
    qint64 FWriteLockWaitedMs = 0; // of that time, what the run has waited so far
    // Failed and skipped items not yet delivered.
    struct Note {
        bool Failed = false;
        QString Item;
        QString Reason;
    };
    QList<Note> FPendingNotes;
    // The importer's own transaction: the level it holds and the releases written into it.
    int FBatchLevel = 0;
    QStringList FBatchItems;
    int FBatchTracks = 0;
    bool FControlsHeld = false;
};

// Reports a part of the source that was passed over to the run of the importer on this
// thread (see ItemSkipped); outside a run it only reaches the log. For helpers that read
// files for an importer without knowing it.
void ReportSkippedImportItem(const QString &Item, const QString &Reason);
