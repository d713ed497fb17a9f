/*
 * Runs an import on a worker thread and passes its reports and catalogue writes to the main thread
 * through the blocking Synchronize(). run() wraps the descendant's Import(), turns an escaping
 * exception into an error report and adds a done report when the run has not ended yet. Reports
 * queue up in pending members until the delivery interval has passed, then deliver() emits them
 * together. A write takes the catalogue's write lock first, then either commits by itself or joins
 * the batch opened by SyncStartTransaction(), whose releases count as stored only once it commits.
 */
#include "import/uImportAbstract.h"

#include "core/uDebug.h"
#include "core/uObjs.h"
#include "database/dmMain.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QScopeGuard>

#include <exception>
#include <stdexcept>
#include <utility>

namespace {

const QString kCRLF = QStringLiteral("\r\n");

// Rethrowing is how the stored exception's type is reached. The result can be empty when what() is
// empty, so callers that use an empty text for success put their own words in.
QString describe(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// An unset or non-numeric variable leaves ok false and a negative number is refused; both give the
// default. Zero is accepted and means one try for the lock without waiting.
int defaultWriteLockWait()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("ZRV_IMPORT_LOCK_WAIT_MS", &ok);
    return ok && ms >= 0 ? ms : TZRVImporter::DefaultWriteLockWaitMs;
}

// The importer whose run is on this thread, for ReportSkippedImportItem.
thread_local TZRVImporter *tCurrentImporter = nullptr;

} // namespace

void ReportSkippedImportItem(const QString &Item, const QString &Reason)
{
    // The pointer is thread-local, so a helper running on a different thread from the importer
    // reaches only the log.
    if (tCurrentImporter)
        tCurrentImporter->DoOnItemSkipped(Item, Reason);
    else
        DebugLog(QStringLiteral("[Import] passed over %1: %2").arg(Item, Reason));
}

TZRVImporter::TZRVImporter(QObject *parent)
    : QThread(parent), FWriteLockWaitMs(defaultWriteLockWait())
{
}

TZRVImporter::~TZRVImporter() = default;

TDataModuleMain *TZRVImporter::DataModule() const
{
    return FDataModule ? FDataModule : DataModuleMain;
}

void TZRVImporter::SetFreeOnTerminate(bool value)
{
    // Keeps at most one connection, so that repeated calls do not pile up and one disconnect
    // undoes the setting.
    if (value == FFreeOnTerminate)
        return;
    FFreeOnTerminate = value;
    if (value)
        connect(this, &QThread::finished, this, &QObject::deleteLater);
    else
        disconnect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TZRVImporter::run()
{
    FEnded = false;
    tCurrentImporter = this;
    // Runs on every way out of run(). The catch inside matters because an exception leaving the
    // guard's destructor would terminate the program.
    const auto leaving = qScopeGuard([this] {
        tCurrentImporter = nullptr;
        // Only a failed report can leave them held here; a delivered end released them.
        try {
            releaseControls();
        } catch (...) {
            DebugLog(QStringLiteral("[Import] dataset controls could not be enabled again: ") +
                     describe(std::current_exception()));
        }
    });
    QString failure;
    try {
        // Views are not told of each release an import writes; they read the catalogue
        // again once, when the run's end is reported.
        if (JobType == ijtImport && DataModule()) {
            TDataModuleMain *dm = DataModule();
            Synchronize([dm] { dm->DisableControlsAll(); });
            // Set only after the disabling succeeded, so that a failed call is not answered by an
            // enabling.
            FControlsHeld = true;
        }
        Import();
    } catch (...) {
        failure = describe(std::current_exception());
        // An empty text means success further down, so an exception without a message must get
        // one.
        if (failure.isEmpty())
            failure = QStringLiteral("unknown error");
    }
    // A transaction the importer left open is not stored; its releases count as failed.
    if (FBatchLevel > 0) {
        // This comes before the closing report: endBatch() queues a failure note for each release
        // of the batch, and notes added after the end would reach only the log.
        try {
            endBatch(false);
        } catch (...) {
            DebugLog(QStringLiteral("[Import] the import's transaction could not be ended: ") +
                     describe(std::current_exception()));
        }
    }
    if (!failure.isEmpty()) {
        DebugLog(QStringLiteral("[Import] %1: %2")
                     .arg(QLatin1String(metaObject()->className()), failure));
        DoOnError(failure);
    }
    // An importer that returned without a word still ends its run with a done report.
    if (!FEnded) {
        // A list job reports what DoOnReleaseFound() counted, an import what was committed. After
        // an error report FEnded is already true and this is skipped.
        if (JobType == ijtGetReleasesList)
            DoOnImportDone(FFound.Releases, FFound.Tracks);
        else
            DoOnImportDone(FWritten.Releases, FWritten.Tracks);
    }
}

void TZRVImporter::releaseControls()
{
    if (!FControlsHeld)
        return;
    // Cleared before the call, so that one disabling is answered by at most one enabling even when
    // the call throws.
    FControlsHeld = false;
    TDataModuleMain *dm = DataModule();
    if (dm)
        Synchronize([dm] { dm->EnableControlsAll(); });
}

// --- reports ------------------------------------------------------------------------------

void TZRVImporter::DoOnProgress(int Position, int Count, bool IsRelease, const QString &CurrentItem)
{
    // With no listener the texts are not gathered, as nothing would ever take them from the queue.
    if (FEnded || !isSignalConnected(QMetaMethod::fromSignal(&TZRVImporter::Progress)))
        return;
    if (!FPendingLogItems.isEmpty())
        FPendingLogItems += kCRLF;
    FPendingLogItems += CurrentItem;
    FLastPosition = Position;
    FLastCount = Count;
    FLastIsRelease = IsRelease;
    // Release-level progress is due at once. File-level progress with Count 120 is due at
    // positions 0, 50, 100 and 119; the text of position 7 waits in the queue for the next due
    // progress or the done report. A Count of 0 makes every position due.
    if (!IsRelease && Position % ProgressEvery != 0 && Position < Count - 1)
        return;
    FProgressDue = true;
    deliverDueIfReady();
}

void TZRVImporter::DoOnReleaseFound(const QVariant &ReleaseID, const QString &Artist,
                                    const QString &ReleaseName, const QString &ReleaseYear,
                                    int TracksCount)
{
    if (FEnded)
        return;
    // Counted before the listener check, so that the totals of the done report do not depend on
    // anyone listening.
    ++FFound.Releases;
    FFound.Tracks += TracksCount;
    if (!isSignalConnected(QMetaMethod::fromSignal(&TZRVImporter::ReleasesFound)))
        return;
    FPendingReleases.append({ReleaseID, Artist, ReleaseName, ReleaseYear, TracksCount});
    // The 20th pending release makes all 20 due. If the interval delays them and 7 more arrive,
    // only the first 20 go out and the 7 wait for a fuller batch, a flush or the done report.
    if (FPendingReleases.size() - FDueReleases >= ReleaseBatch)
        FDueReleases = int(FPendingReleases.size());
    deliverDueIfReady();
}

void TZRVImporter::FlushPendingReleases()
{
    if (FEnded || FPendingReleases.isEmpty())
        return;
    // Makes a partly filled batch due, but the delivery interval still applies, so the releases
    // may not have been emitted when this returns.
    FDueReleases = int(FPendingReleases.size());
    deliverDueIfReady();
}

void TZRVImporter::DoOnReleaseFailed(const QString &Item, const QString &Reason)
{
    ++FReleasesFailed;
    addNote(true, QStringLiteral("[Import] not stored: %1: %2"), Item, Reason);
}

void TZRVImporter::DoOnItemSkipped(const QString &Item, const QString &Reason)
{
    ++FItemsSkipped;
    addNote(false, QStringLiteral("[Import] passed over %1: %2"), Item, Reason);
}

void TZRVImporter::addNote(bool failed, const QString &logLine, const QString &item,
                           const QString &reason)
{
    // Logged before the check for the end of the run, so that a late note still leaves a trace.
    DebugLog(logLine.arg(item, reason));
    if (FEnded)
        return;
    FPendingNotes.append({failed, item, reason});
    deliverDueIfReady();
}

void TZRVImporter::DoOnImportDone(int ReleasesCount, int TracksCount)
{
    // The first end wins: if Import() reports done and then throws, the later error is only
    // logged.
    if (FEnded) {
        DebugLog(QStringLiteral("[Import] a second end of the run was not reported"));
        return;
    }
    deliver(Ending::Done, ReleasesCount, TracksCount);
}

void TZRVImporter::DoOnError(const QString &Error)
{
    if (FEnded) {
        DebugLog(QStringLiteral("[Import] an error after the end of the run: ") + Error);
        return;
    }
    deliver(Ending::Error, 0, 0, Error);
}

bool TZRVImporter::readyToDeliver() const
{
    // The timer is invalid until the first delivery has returned, so the first due report goes out
    // without delay.
    return !FLastDelivery.isValid() || FLastDelivery.elapsed() >= FDeliveryIntervalMs;
}

void TZRVImporter::deliverDueIfReady()
{
    // Held-back items ride along with the next delivery or the end of the run.
    if (hasDue() && readyToDeliver())
        deliver(Ending::None);
}

// Queued reports are moved into locals before the blocking call, so a handler that throws does not
// cause them to be sent again.
void TZRVImporter::deliver(Ending ending, int releasesCount, int tracksCount, const QString &error)
{
    // A done report first hands over everything still queued, so that it is the last
    // report; an error drops what was not yet due, as a failed list would.
    const bool withProgress =
        FProgressDue || (ending == Ending::Done && !FPendingLogItems.isEmpty());
    const int position = FLastPosition;
    const int count = FLastCount;
    const bool isRelease = FLastIsRelease;
    QString text;
    if (withProgress)
        text = std::exchange(FPendingLogItems, QString());
    FProgressDue = false;

    const qsizetype take = ending == Ending::Done ? FPendingReleases.size() : FDueReleases;
    QList<TReleaseFoundItem> releases = FPendingReleases.mid(0, take);
    FPendingReleases.remove(0, take);
    FDueReleases = 0;
    // With 25 releases pending and 20 due, an error still delivers the 20 and discards the other
    // 5.
    if (ending == Ending::Error)
        FPendingReleases.clear();

    // Failed and skipped items are never dropped, not even by an error.
    const QList<Note> notes = std::exchange(FPendingNotes, {});

    // Set before anything is emitted, so that a failing handler cannot lead to a second end
    // report.
    if (ending != Ending::None)
        FEnded = true;
    if (!withProgress && releases.isEmpty() && notes.isEmpty() && ending == Ending::None)
        return;

    if (ending != Ending::None && FLastDelivery.isValid()) {
        // The closing report cannot be put off to a later call, so it sleeps out the rest of the
        // interval: with 40 ms set and 15 elapsed, 25 ms.
        const qint64 wait = FDeliveryIntervalMs - FLastDelivery.elapsed();
        if (wait > 0)
            QThread::msleep(quint64(wait));
    }

    std::exception_ptr failure;
    // Each emission is caught separately, so that a failing handler does not keep the later
    // reports, above all Done or Error, from going out. The first exception is the one kept.
    const auto guarded = [&failure](const auto &emitter) {
        try {
            emitter();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    };
    // The closing report takes over the enabling from releaseControls(); clearing the flag keeps
    // the guard in run() from doing it a second time.
    TDataModuleMain *held = ending != Ending::None && FControlsHeld ? DataModule() : nullptr;
    if (ending != Ending::None)
        FControlsHeld = false;
    Synchronize([&] {
        if (withProgress)
            guarded([&] { emit Progress(position, count, isRelease, text); });
        if (!releases.isEmpty())
            guarded([&] { emit ReleasesFound(releases); });
        for (const Note &note : notes) {
            if (note.Failed)
                guarded([&] { emit ReleaseFailed(note.Item, note.Reason); });
            else
                guarded([&] { emit ItemSkipped(note.Item, note.Reason); });
        }
        // The views see the catalogue as the run left it before they hear of its end.
        if (held)
            guarded([held] { held->EnableControlsAll(); });
        if (ending == Ending::Done)
            guarded([&] { emit Done(releasesCount, tracksCount); });
        else if (ending == Ending::Error)
            guarded([&] { emit Error(error); });
    });
    // Started after the handlers return, so that slow handlers still leave the main thread a full
    // interval before the next delivery.
    FLastDelivery.start();

    if (failure) {
        // A handler that fails during a run ends the run; after the end there is nobody
        // left to tell but the log.
        if (ending == Ending::None)
            std::rethrow_exception(failure);
        DebugLog(QStringLiteral("[Import] a report handler failed: ") + describe(failure));
    }
}

// --- synchronised calls -------------------------------------------------------------------

void TZRVImporter::Synchronize(const std::function<void()> &step)
{
    QCoreApplication *app = QCoreApplication::instance();
    // A blocking queued call from the main thread to itself would deadlock, so the step runs
    // directly there, and also when there is no application object to post to.
    if (!app || QThread::currentThread() == app->thread()) {
        step();
        return;
    }
    std::exception_ptr failure;
    // This thread sleeps until the main thread's event loop has run the step, which is why steps
    // may capture locals by reference. The main thread must not block waiting for this thread
    // meanwhile, or neither can go on.
    QMetaObject::invokeMethod(
        app,
        [&] {
            // The exception must not escape into the event loop, so it is carried back and raised
            // again on the calling thread.
            try {
                step();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

namespace {

TDataModuleMain *requireDataModule(TDataModuleMain *dm)
{
    if (!dm)
        throw std::runtime_error("no catalogue is open to import into");
    return dm;
}

} // namespace

QString TZRVImporter::WaitingForWriteLockText()
{
    return QStringLiteral("Waiting for another program to finish writing to the catalogue");
}

QString TZRVImporter::ReleaseItemText(const TAlbumRelease &AlbumRelease)
{
    const QString artist = AlbumRelease.Items2(QStringLiteral("Artist")).toString();
    const QString title = AlbumRelease.Items2(QStringLiteral("ReleaseName")).toString();
    if (artist.isEmpty())
        return title;
    return artist + QStringLiteral(" - ") + title;
}

// True leaves a write transaction open that the caller must end; false leaves nothing open and
// explains itself in `why`.
bool TZRVImporter::takeWriteLock(QString &why)
{
    TDataModuleMain *dm = requireDataModule(DataModule());
    // Another program's write lock is waited for here, between short tries, so that the
    // main thread never waits in the library while a window needs it. The bound is the
    // run's, not each write's: under a lock that never ends, a run of many releases gives
    // up after one bound instead of one per release.
    const QDeadlineTimer deadline(std::max<qint64>(0, FWriteLockWaitMs - FWriteLockWaitedMs));
    QElapsedTimer waited;
    waited.start();
    // Adds this call's time to the run's total on every exit, exceptions included. With a bound of
    // 120000 ms and 90000 already waited, this call may wait 30000; once nothing is left, it still
    // makes one try.
    const auto countWait = qScopeGuard([&] { FWriteLockWaitedMs += waited.elapsed(); });
    int pauseMs = 2;
    bool said = false;
    for (;;) {
        bool taken = false;
        // The connection is checked on every try, because the main thread is free between tries
        // and may have closed the catalogue.
        Synchronize([&] {
            if (!dm->ADConnection || !dm->ADConnection->isOpen())
                throw std::runtime_error("no catalogue is open to import into");
            taken = dm->ADConnection->tryStartWriteTransaction();
        });
        if (taken)
            return true;
        if (!said) {
            // Said once in the log, so that a paused import does not look like a hung one.
            said = true;
            // Repeats the last position so that the display does not jump, and passes true for
            // IsRelease so that the message is due at once.
            DoOnProgress(FLastPosition, FLastCount, true, WaitingForWriteLockText());
        }
        // What was held back for the delivery interval goes out while this waits.
        deliverDueIfReady();
        // Looked at only after a failed try, so a stop request does not refuse a write whose lock
        // is free.
        if (Terminated()) {
            why = QStringLiteral("the import was stopped while another program was writing "
                                 "to the catalogue");
            return false;
        }
        if (deadline.hasExpired()) {
            // The bound is shown in seconds: 120000 gives "120" and 1500 gives "1.5".
            why = QStringLiteral("another program kept the catalogue locked for writing, and "
                                 "the import had waited for it the %1 seconds it waits in all")
                      .arg(QString::number(FWriteLockWaitMs / 1000.0, 'g', 3));
            return false;
        }
        // Pauses grow 2, 4, 8 and so on up to 100 ms. The last one is cut to the time remaining,
        // but never below 1 ms, so that the loop does not spin.
        QThread::msleep(
            quint64(std::min<qint64>(pauseMs, std::max<qint64>(1, deadline.remainingTime()))));
        pauseMs = std::min(pauseMs * 2, 100);
    }
}

bool TZRVImporter::SyncAddAlbumReleaseToDB(TAlbumRelease *AlbumRelease, bool AssignNewNo,
                                           QString *errorText)
{
    TDataModuleMain *dm = requireDataModule(DataModule());
    const QString item = ReleaseItemText(*AlbumRelease);
    const auto failed = [&](const QString &why) {
        if (errorText)
            *errorText = why;
        DoOnReleaseFailed(item, why);
        return false;
    };
    // Outside the importer's own transaction the release takes the write lock for itself.
    const bool ownLevel = FBatchLevel == 0;
    if (ownLevel) {
        QString why;
        if (!takeWriteLock(why))
            return failed(why);
    }
    QString failure;
    Synchronize([&] {
        // The levels this call opened (its own and the writer's) end here whatever happens.
        const int depthBefore =
            dm->ADConnection ? dm->ADConnection->depth() - (ownLevel ? 1 : 0) : 0;
        // For a release with its own level at depth 1, depthBefore is 0 and everything is rolled
        // back. Inside a batch at depth 1 it is 1, so a level 2 left by the writer goes while the
        // batch and its earlier releases stay.
        const auto rollbackAbove = [&] {
            try {
                while (dm->ADConnection && dm->ADConnection->depth() > depthBefore)
                    dm->RollbackTransaction();
            } catch (...) {
                // Appended rather than thrown, so that the original reason stays first in the
                // report.
                failure += QStringLiteral("; rollback: ") + describe(std::current_exception());
            }
        };
        try {
            dm->AddAlbumReleaseToDB(AlbumRelease, AssignNewNo);
            if (ownLevel)
                dm->CommitTransaction();
        } catch (...) {
            failure = describe(std::current_exception());
            if (failure.isEmpty())
                failure = QStringLiteral("unknown error");
            rollbackAbove();
        }
    });
    if (!failure.isEmpty())
        return failed(failure);
    if (ownLevel) {
        ++FWritten.Releases;
        FWritten.Tracks += int(AlbumRelease->Tracks.size());
    } else {
        // Only noted for now: endBatch() decides whether these count as written or as failed.
        FBatchItems << item;
        FBatchTracks += int(AlbumRelease->Tracks.size());
    }
    return true;
}

bool TZRVImporter::SyncStartTransaction(QString *errorText)
{
    TDataModuleMain *dm = requireDataModule(DataModule());
    // Checked before the lock is taken, so that a wrong call leaves the open batch untouched.
    if (FBatchLevel > 0)
        throw std::logic_error("the import's transaction is already open");
    QString why;
    if (!takeWriteLock(why)) {
        if (errorText)
            *errorText = why;
        return false;
    }
    // The depth just after opening marks the batch's own level, and being above zero it also
    // serves as the sign that a batch is open.
    Synchronize([&] { FBatchLevel = dm->ADConnection->depth(); });
    FBatchItems.clear();
    FBatchTracks = 0;
    return true;
}

void TZRVImporter::NoteBatchRelease(const QString &Item, int Tracks)
{
    // Outside a batch no later commit would count the release, so the call is refused.
    if (FBatchLevel == 0)
        throw std::logic_error("no import transaction is open");
    FBatchItems << Item;
    FBatchTracks += Tracks;
}

void TZRVImporter::endBatch(bool commit)
{
    TDataModuleMain *dm = requireDataModule(DataModule());
    // The batch state is emptied first, so that run() does not try to end the same batch again if
    // something below throws.
    const int level = std::exchange(FBatchLevel, 0);
    const QStringList items = std::exchange(FBatchItems, {});
    const int tracks = std::exchange(FBatchTracks, 0);
    QString failure;
    Synchronize([&] {
        try {
            // With the batch at level 1 and the depth at 3, the loop commits levels 3 and 2, and
            // the call after it commits the batch itself.
            if (commit) {
                // Levels opened inside it and left open are part of it.
                while (dm->ADConnection && dm->ADConnection->depth() > level)
                    dm->CommitTransaction();
                dm->CommitTransaction();
                return;
            }
        } catch (...) {
            // A failed commit does not return: it falls through to the rollback, and its message
            // becomes the reason given for every release.
            failure = describe(std::current_exception());
        }
        try {
            // Unlike the commit loop this includes the batch's own level. The test for a level
            // above zero stops the loop from running on at depth 0.
            while (dm->ADConnection && dm->ADConnection->depth() >= level && level > 0)
                dm->RollbackTransaction();
        } catch (...) {
            if (failure.isEmpty())
                failure = describe(std::current_exception());
        }
        // A rollback that was asked for leaves no error text, yet its releases must still be
        // reported as failed, so it needs a reason.
        if (failure.isEmpty())
            failure = QStringLiteral("the import's transaction was rolled back");
    });
    if (failure.isEmpty()) {
        FWritten.Releases += int(items.size());
        FWritten.Tracks += tracks;
        return;
    }
    for (const QString &item : items)
        DoOnReleaseFailed(item, failure);
}

void TZRVImporter::SyncCommitTransaction()
{
    endTransaction(true);
}

void TZRVImporter::SyncRollbackTransaction()
{
    endTransaction(false);
}

void TZRVImporter::endTransaction(bool commit)
{
    if (FBatchLevel > 0)
        return endBatch(commit);
    // With no batch open the call goes straight to the catalogue and no release is counted; an
    // exception from it reaches the importer.
    TDataModuleMain *dm = requireDataModule(DataModule());
    Synchronize([dm, commit] {
        if (commit)
            dm->CommitTransaction();
        else
            dm->RollbackTransaction();
    });
}
