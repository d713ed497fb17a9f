#include "import/uImportAbstract.h"

#include "core/uDebug.h"
#include "core/uObjs.h"
#include "database/dmMain.h"

#include <QCoreApplication>
#include <QMetaMethod>

#include <exception>
#include <stdexcept>
#include <utility>

namespace {

const QString kCRLF = QStringLiteral("\r\n");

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

} // namespace

TZRVImporter::TZRVImporter(QObject *parent) : QThread(parent) {}

TZRVImporter::~TZRVImporter() = default;

TDataModuleMain *TZRVImporter::DataModule() const
{
    return FDataModule ? FDataModule : DataModuleMain;
}

void TZRVImporter::SetFreeOnTerminate(bool value)
{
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
    QString failure;
    try {
        Import();
    } catch (...) {
        failure = describe(std::current_exception());
        if (failure.isEmpty())
            failure = QStringLiteral("unknown error");
    }
    if (!failure.isEmpty()) {
        DebugLog(QStringLiteral("[Import] %1: %2")
                     .arg(QLatin1String(metaObject()->className()), failure));
        DoOnError(failure);
    }
    // An importer that returned without a word still ends its run with a done report.
    if (!FEnded) {
        if (JobType == ijtGetReleasesList)
            DoOnImportDone(FReleasesFound, FTracksFound);
        else
            DoOnImportDone(FReleasesWritten, FTracksWritten);
    }
}

// --- reports ------------------------------------------------------------------------------

void TZRVImporter::DoOnProgress(int Position, int Count, bool IsRelease, const QString &CurrentItem)
{
    if (FEnded || !isSignalConnected(QMetaMethod::fromSignal(&TZRVImporter::Progress)))
        return;
    if (!FPendingLogItems.isEmpty())
        FPendingLogItems += kCRLF;
    FPendingLogItems += CurrentItem;
    FLastPosition = Position;
    FLastCount = Count;
    FLastIsRelease = IsRelease;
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
    ++FReleasesFound;
    FTracksFound += TracksCount;
    if (!isSignalConnected(QMetaMethod::fromSignal(&TZRVImporter::ReleasesFound)))
        return;
    FPendingReleases.append({ReleaseID, Artist, ReleaseName, ReleaseYear, TracksCount});
    if (FPendingReleases.size() - FDueReleases >= ReleaseBatch)
        FDueReleases = int(FPendingReleases.size());
    deliverDueIfReady();
}

void TZRVImporter::FlushPendingReleases()
{
    if (FEnded || FPendingReleases.isEmpty())
        return;
    FDueReleases = int(FPendingReleases.size());
    deliverDueIfReady();
}

void TZRVImporter::DoOnImportDone(int ReleasesCount, int TracksCount)
{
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
    return !FLastDelivery.isValid() || FLastDelivery.elapsed() >= FDeliveryIntervalMs;
}

void TZRVImporter::deliverDueIfReady()
{
    // Held-back items ride along with the next delivery or the end of the run.
    if (hasDue() && readyToDeliver())
        deliver(Ending::None);
}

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
    if (ending == Ending::Error)
        FPendingReleases.clear();

    if (ending != Ending::None)
        FEnded = true;
    if (!withProgress && releases.isEmpty() && ending == Ending::None)
        return;

    if (ending != Ending::None && FLastDelivery.isValid()) {
        const qint64 wait = FDeliveryIntervalMs - FLastDelivery.elapsed();
        if (wait > 0)
            QThread::msleep(quint64(wait));
    }

    std::exception_ptr failure;
    const auto guarded = [&failure](const auto &emitter) {
        try {
            emitter();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    };
    Synchronize([&] {
        if (withProgress)
            guarded([&] { emit Progress(position, count, isRelease, text); });
        if (!releases.isEmpty())
            guarded([&] { emit ReleasesFound(releases); });
        if (ending == Ending::Done)
            guarded([&] { emit Done(releasesCount, tracksCount); });
        else if (ending == Ending::Error)
            guarded([&] { emit Error(error); });
    });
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
    if (!app || QThread::currentThread() == app->thread()) {
        step();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        app,
        [&] {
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

bool TZRVImporter::SyncAddAlbumReleaseToDB(TAlbumRelease *AlbumRelease, bool AssignNewNo,
                                           QString *errorText)
{
    TDataModuleMain *dm = requireDataModule(DataModule());
    QString failure;
    Synchronize([&] {
        const int depthBefore = dm->ADConnection ? dm->ADConnection->depth() : 0;
        try {
            dm->AddAlbumReleaseToDB(AlbumRelease, AssignNewNo);
        } catch (...) {
            failure = describe(std::current_exception());
            if (failure.isEmpty())
                failure = QStringLiteral("unknown error");
            // The writer ends its own level; whatever it left open above the caller's
            // levels belongs to this release and goes too.
            try {
                while (dm->ADConnection && dm->ADConnection->depth() > depthBefore)
                    dm->RollbackTransaction();
            } catch (...) {
                failure += QStringLiteral("; rollback: ") + describe(std::current_exception());
            }
        }
    });
    if (!failure.isEmpty()) {
        DebugLog(QStringLiteral("[Import] release not written: ") + failure);
        if (errorText)
            *errorText = failure;
        return false;
    }
    ++FReleasesWritten;
    FTracksWritten += int(AlbumRelease->Tracks.size());
    return true;
}

void TZRVImporter::SyncStartTransaction()
{
    TDataModuleMain *dm = requireDataModule(DataModule());
    Synchronize([dm] { dm->StartTransaction(); });
}

void TZRVImporter::SyncCommitTransaction()
{
    TDataModuleMain *dm = requireDataModule(DataModule());
    Synchronize([dm] { dm->CommitTransaction(); });
}

void TZRVImporter::SyncRollbackTransaction()
{
    TDataModuleMain *dm = requireDataModule(DataModule());
    Synchronize([dm] { dm->RollbackTransaction(); });
}

void TZRVImporter::SyncDisableControlsAll()
{
    TDataModuleMain *dm = requireDataModule(DataModule());
    Synchronize([dm] { dm->DisableControlsAll(); });
}

void TZRVImporter::SyncEnableControlsAll()
{
    TDataModuleMain *dm = requireDataModule(DataModule());
    Synchronize([dm] { dm->EnableControlsAll(); });
}
