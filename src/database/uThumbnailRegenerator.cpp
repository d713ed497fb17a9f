/*
 * Remakes thumbnails one release at a time, passing each picture between two threads. Start()
 * collects the ids, next() reads one picture and sends it to the worker by signal, and store()
 * writes the answer and calls next() again, so at most one picture of a run is under way. All
 * state and every use of the connection stay on the thread of the regenerator; the worker object
 * holds none. FRunning and the run number decide whether an answer still counts.
 */
#include "database/uThumbnailRegenerator.h"

#include "core/uDebug.h"
#include "database/dmImages.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/dataset/TransactionGuard.h"

#include <QSqlQuery>

#include <exception>

namespace {

// Lives on the worker thread: turns one picture into its thumbnail.
class ThumbnailMaker : public QObject
{
    Q_OBJECT

public:
    void make(quint64 run, qint64 id, const QVariant &picture)
    {
        emit made(run, id, MakeThumbnail(picture));
    }

signals:
    void made(quint64 run, qint64 id, const QVariant &thumbnail);
};

} // namespace

TThumbnailRegenerator::TThumbnailRegenerator(SqlConnection &connection, QObject *parent)
    : QObject(parent), FConnection(&connection)
{
    auto *maker = new ThumbnailMaker;
    // From here on the signals between the two objects cross threads and are queued. The maker has
    // no parent, since an object with one cannot be moved; the thread's end deletes it instead.
    maker->moveToThread(&FThread);
    connect(&FThread, &QThread::finished, maker, &QObject::deleteLater);
    connect(this, &TThumbnailRegenerator::decodeRequested, maker, &ThumbnailMaker::make);
    connect(maker, &ThumbnailMaker::made, this, &TThumbnailRegenerator::store);
    // The catalogue going away ends the run before its next step.
    connect(&connection, &SqlConnection::aboutToClose, this, [this] {
        if (FRunning)
            cancel(QStringLiteral("the catalogue was closed"));
    });
    FThread.setObjectName(QStringLiteral("ThumbnailRegenerator"));
    FThread.start();
}

TThumbnailRegenerator::~TThumbnailRegenerator()
{
    // quit() takes effect once the worker is back in its event loop, so wait() lasts until the
    // picture in hand is made. The thread must have ended before FThread is destroyed.
    FThread.quit();
    FThread.wait();
}

bool TThumbnailRegenerator::Start()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (FRunning || !FConnection || !FConnection->isOpen())
        return false;
    FIds.clear();
    FDone = FWritten = 0;
    // A new number makes answers to earlier runs stale.
    ++FRun;
    try {
        // Only the ids are held in memory; each picture is read in its own step.
        QSqlQuery q = FConnection->prepare(
            QStringLiteral("SELECT ID FROM Releases2 WHERE LargePicture IS NOT NULL"));
        FConnection->execPrepared(q);
        while (q.next())
            FIds << q.value(0).toLongLong();
    } catch (const std::exception &e) {
        DebugLog(QStringLiteral("[Thumbnails] cannot list the releases: %1")
                     .arg(QString::fromUtf8(e.what())));
        // FRunning is still false here, so a failed listing ends without any signal and the caller
        // learns of it from the result alone.
        return false;
    }
    FRunning = true;
    // The first step runs from the event loop, so every answer comes as a signal.
    QMetaObject::invokeMethod(this, &TThumbnailRegenerator::next, Qt::QueuedConnection);
    return true;
}

void TThumbnailRegenerator::Cancel()
{
    if (FRunning)
        cancel(QStringLiteral("cancelled"));
}

void TThumbnailRegenerator::next()
{
    // Cancel() may have come between the queued call and now, or from a slot of progress().
    if (!FRunning)
        return;
    if (FDone >= FIds.size()) {
        // The flag falls before the signal, so a slot may start the next run. With no releases
        // listed, this comes at once with 0 written.
        FRunning = false;
        emit finished(FWritten);
        return;
    }
    if (!FConnection || !FConnection->isOpen()) {
        cancel(QStringLiteral("the catalogue was closed"));
        return;
    }
    const qint64 id = FIds.at(FDone);
    try {
        emit decodeRequested(
            FRun, id,
            FConnection->scalar(QStringLiteral("SELECT LargePicture FROM Releases2 WHERE ID = ?"),
                                {id}));
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
    }
}

void TThumbnailRegenerator::store(quint64 run, qint64 id, const QVariant &thumbnail)
{
    if (!FRunning || run != FRun)
        return; // the answer to a run that was ended meanwhile
    try {
        // An invalid thumbnail is skipped yet still counts as done below, so one bad picture does
        // not end the run.
        if (thumbnail.isValid() && FConnection && FConnection->isOpen()) {
            // A direct write: the posting of the release list would stamp LastModified,
            // and a new thumbnail is no change of the release.
            TransactionGuard transaction(*FConnection);
            FConnection->exec(QStringLiteral("UPDATE Releases2 SET ThumbPicture = ? WHERE ID = ?"),
                              {thumbnail, id});
            transaction.commit();
            // Counted after the commit, so a write that throws is not included.
            ++FWritten;
        }
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
        return;
    }
    ++FDone;
    emit progress(FDone, int(FIds.size()));
    next();
}

void TThumbnailRegenerator::fail(const QString &message)
{
    FRunning = false;
    DebugLog(QStringLiteral("[Thumbnails] stopped: %1").arg(message));
    emit failed(message);
}

void TThumbnailRegenerator::cancel(const QString &why)
{
    FRunning = false;
    DebugLog(QStringLiteral("[Thumbnails] ended early: %1").arg(why));
    emit cancelled();
}

#include "uThumbnailRegenerator.moc"
