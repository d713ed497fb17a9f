/*
 * Runs downloads on worker threads and posts their results to a receiver object as events.
 * AddDownloader merges a request into a listed download or lists a new one, and Run starts threads
 * up to the limit. Each worker fetches its URL and posts one event per subscriber; its finish then
 * comes back to the main thread, where ThreadTerminated frees it and starts the next. The list
 * lock guards both the thread list and the subscribers of the listed downloads, while the running
 * count belongs to the main thread alone.
 */
#include "online/uDownloadQueue.h"

#include "core/uDebug.h"
#include "core/uKWStrings.h"
#include "core/uProcessPendingMessages.h"
#include "online/uHTTPDownloader.h"
#include "online/uZRVParams.h"

#include <QBuffer>
#include <QCoreApplication>

namespace {

constexpr int kStatusID = 2;

} // namespace

// ---- TZRVThread -------------------------------------------------------------

void TZRVThread::Terminate()
{
    // The flag is set before the abort, so a worker whose request then fails finds Terminated()
    // true and posts no failure.
    FTerminated = true;
    requestInterruption();
    TerminatedSet();
}

void TZRVThread::Start()
{
    // Stays true after the end, so RunNext does not start a finished thread again while its
    // removal is still queued.
    FStarted = true;
    start();
}

// ---- TThreadRunner ----------------------------------------------------------

TThreadRunner::TThreadRunner(QObject *parent) : QObject(parent) {}

TThreadRunner::~TThreadRunner()
{
    ShutDown();
}

void TThreadRunner::ShutDown()
{
    if (GetCount() == 0)
        return;
    // The owner is going away: nothing is reported any more.
    blockSignals(true);
    Terminate();
    QList<TZRVThread *> threads;
    {
        // The list is taken out under the lock but waited for without it: a worker in
        // PostToSubscribers needs the same lock, and waiting while holding it would never end.
        const QMutexLocker lock(&FListLock);
        threads.swap(FThreadList);
    }
    // Workers hand their steps over without waiting for this thread, so each
    // one ends as soon as its abort takes effect; no event loop runs here.
    // Threads that never started are not started at all.
    for (TZRVThread *t : std::as_const(threads)) {
        disconnect(t, nullptr, this, nullptr);
        if (t->WasStarted())
            t->wait();
        delete t;
    }
    FRunningThreadsCount = 0;
    FAllThreadsFinished = true;
}

void TThreadRunner::AddThread(TZRVThread *thread)
{
    Q_ASSERT(QThread::currentThread() == this->thread());
    {
        const QMutexLocker lock(&FListLock);
        // Returning before the connect matters: a second connection would run ThreadTerminated
        // twice for one thread and delete it twice.
        if (FThreadList.contains(thread))
            return;
        FThreadList.append(thread);
    }
    // The end is handled on this (the main) thread, after the thread's run() returned.
    connect(
        thread, &QThread::finished, this, [this, thread] { ThreadTerminated(thread); },
        Qt::QueuedConnection);
}

void TThreadRunner::Run()
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Threads added meanwhile are picked up later, since ThreadTerminated calls RunNext after each
    // end.
    if (FRunningThreadsCount > 0)
        return;
    FAllThreadsFinished = false;
    emit started();
    RunNext();
}

void TThreadRunner::RunNext()
{
    bool empty = false;
    {
        const QMutexLocker lock(&FListLock);
        for (TZRVThread *t : std::as_const(FThreadList)) {
            // With a limit of 2 and A running, B is started and C waits until one of them ends.
            if (FRunningThreadsCount >= MaxSimultaneousThreads)
                break;
            if (!t->WasStarted()) {
                t->Start();
                ++FRunningThreadsCount;
            }
        }
        empty = FThreadList.isEmpty();
    }
    if (empty) {
        // Emitted with the lock released, because a slot may call AddThread or GetCount and the
        // mutex is not recursive.
        emit allThreadsTerminated();
        FAllThreadsFinished = true;
    }
}

void TThreadRunner::ThreadTerminated(TZRVThread *thread)
{
    // Receivers must not keep the pointer, as the thread is deleted below. GetCount and
    // RunningThreadsCount still include it at this point.
    emit threadEnded(thread);
    {
        const QMutexLocker lock(&FListLock);
        FThreadList.removeOne(thread);
    }
    --FRunningThreadsCount;
    // The finished signal is emitted while the worker is still ending, and deleting a running
    // QThread aborts the program. Steps the worker queued to this object were posted before the
    // finish, so they have been handled before the downloader they refer to is deleted.
    thread->wait();
    delete thread;
    RunNext();
}

void TThreadRunner::Terminate()
{
    const QMutexLocker lock(&FListLock);
    // Waiting threads are marked too. They stay listed, and a downloader started later returns
    // from run() at once and leaves through ThreadTerminated.
    for (TZRVThread *t : std::as_const(FThreadList))
        t->Terminate();
}

int TThreadRunner::GetCount() const
{
    const QMutexLocker lock(&FListLock);
    return int(FThreadList.size());
}

// ---- TCustomDownloader ------------------------------------------------------

TCustomDownloader::TCustomDownloader()
    : FListLock(&FOwnLock), FCookieManager(GetCookieManagerClass()()),
      FDownloader(GetDownloaderClass()(FCookieManager.get()))
{
    // Used when the downloader factory returns null; the replacement works with the same cookie
    // holder.
    if (!FDownloader)
        FDownloader = std::make_unique<TD10_4_Downloader>(FCookieManager.get());
    FDownloader->OnDownloaderErrorEvent = [this](TDownloader *, TDownloaderErrorType type, int code,
                                                 const QString &text) {
        // Code 404 with "Not Found" becomes "HTTP 404 Not Found"; with an empty text, trimming
        // leaves "HTTP 404".
        if (type == TDownloaderErrorType::detHTTPError && code > 0)
            FLastError = QStringLiteral("HTTP %1 %2").arg(code).arg(text).trimmed();
        else
            FLastError = text;
    };
}

// The downloader goes before its cookie holder; payloads nobody received go too.
TCustomDownloader::~TCustomDownloader()
{
    FDownloader.reset();
}

QString TCustomDownloader::Agent() const
{
    return FDownloader->Agent();
}

void TCustomDownloader::setAgent(const QString &agent)
{
    FDownloader->setAgent(agent);
}

void TCustomDownloader::AddSubscriber(std::unique_ptr<TDownloadPayload> payload, int messageId)
{
    // Takes no lock itself, because AddDownloader already holds it when it merges into a listed
    // download.
    FSubscribers.emplace_back(std::move(payload), messageId);
}

int TCustomDownloader::SubscriberCount() const
{
    const QMutexLocker lock(FListLock);
    return int(FSubscribers.size());
}

void TCustomDownloader::QueueOnMainThread(std::function<void()> step)
{
    // Queued to the queue (or to this object without one), which lives on the
    // main thread: the worker goes on at once, and a step still queued when
    // its receiver is destroyed is dropped with it.
    QObject *target = FSyncTarget ? static_cast<QObject *>(FSyncTarget.data()) : this;
    if (QThread::currentThread() == target->thread())
        step();
    else
        QMetaObject::invokeMethod(target, std::move(step), Qt::QueuedConnection);
}

void TCustomDownloader::PostNewStatus(int ID, const QString &Status)
{
    if (!OnNewStatusEvent || Terminated())
        return;
    // Terminated is tested again on the main thread, since the download may be ended while the
    // step waits there.
    QueueOnMainThread([this, ID, Status] {
        if (OnNewStatusEvent && !Terminated())
            OnNewStatusEvent(this, ID, Status);
    });
}

void TCustomDownloader::run()
{
    if (Terminated())
        return;
    FWorking = true;
    // An exception leaving run() would end the program, so it is logged here and the thread
    // finishes normally.
    try {
        Download();
        // The sleep comes after the result was posted and keeps the thread counted as running,
        // which delays the start of the next one.
        if (WaitBeforeStating > 0)
            QThread::msleep(ulong(WaitBeforeStating));
    } catch (const std::exception &e) {
        DebugLog(
            QStringLiteral("[Download] %1").arg(MaskServiceKeys(QString::fromLocal8Bit(e.what()))));
    } catch (...) {
        DebugLog(QStringLiteral("[Download] download stopped"));
    }
    FWorking = false;
}

void TCustomDownloader::TerminatedSet()
{
    if (FDownloader->Busy())
        DebugLog(QStringLiteral("FDownloader.AbortDownload()"));
    // Also when the request has not begun yet: it then ends at once.
    FDownloader->AbortDownload();
}

void TCustomDownloader::PostToSubscribers(
    const std::function<void(TDownloadResultEvent &)> &fillResult)
{
    // One lock covers the posting and the flag, so a new subscriber either gets in before the loop
    // or finds the flag set and gets a download of its own. Three subscribers get three events,
    // each owning its payload. The fillResult function runs under the lock, so it must not call
    // SubscriberCount or the queue's GetCount.
    const QMutexLocker lock(FListLock);
    QObject *receiver = PostMessageHandle.data();
    if (!receiver || Terminated())
        return;
    for (auto &[payload, messageId] : FSubscribers) {
        auto *event = new TDownloadResultEvent(messageId, std::move(payload));
        fillResult(*event);
        QCoreApplication::postEvent(receiver, event);
    }
    FSubscribers.clear();
    FMessageWasPosted = true;
}

// ---- TTextDownloader --------------------------------------------------------

void TTextDownloader::Download()
{
    QString result;
    DownloadText(result, URL);
}

void TTextDownloader::DownloadText(QString &result, const QString &url)
{
    result.clear();
    Downloader()->setURL(url);
    Downloader()->PostQuery = PostData;
    DebugLogFmt("Downloading %s ...", qUtf8Printable(MaskServiceKeys(url)));
    PostNewStatus(kStatusID, GetLangString(QStringLiteral("cSDownloadingData")));

    QByteArray bytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadWrite);
    if (!Downloader()->DownloadAsStream(stream)) {
        if (!Terminated())
            PostFailure();
        return;
    }
    if (Terminated())
        return;
    const QStringList lines = SplitTextLines(DecodeBody(bytes, 65001));
    if (Terminated())
        return;
    // Each line ends with CR LF, the last one included, and no lines give an empty text.
    // Subscribers get the separate lines instead.
    result = lines.join(QLatin1String("\r\n"));
    if (!lines.isEmpty())
        result += QLatin1String("\r\n");
    PostResult(lines);
    if (OnTextDownloadedSuccessfully)
        QueueOnMainThread([this, lines] {
            if (OnTextDownloadedSuccessfully && !Terminated())
                OnTextDownloadedSuccessfully(this, lines);
        });
}

void TTextDownloader::PostResult(const QStringList &Data)
{
    PostToSubscribers([&](TDownloadResultEvent &event) { event.Text = Data; });
}

void TTextDownloader::PostFailure()
{
    // A posted failure also sets the posted flag, so a later request for the same URL starts a new
    // download.
    const QString why = LastError().isEmpty() ? QStringLiteral("no answer") : LastError();
    PostToSubscribers([&why](TDownloadResultEvent &event) {
        event.Failed = true;
        event.ErrorText = why;
    });
}

// ---- TPictureDownloader -----------------------------------------------------

void TPictureDownloader::Download()
{
    DownloadImage(URL);
}

QImage TPictureDownloader::DownloadImage(const QString &url)
{
    const QString masked = MaskServiceKeys(url);
    QString status = GetLangString(QStringLiteral("cSDownloadImageFmt"));
    status.replace(QLatin1String("%s"), masked);
    PostNewStatus(kStatusID, status);
    DebugLog(QStringLiteral("TPictureDownloader.DownloadImage()"));
    Downloader()->setURL(url);
    Downloader()->PostQuery = PostData;
    DebugLogFmt("Downloading image %s ...", qUtf8Printable(masked));

    QByteArray bytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadWrite);
    // Unlike a text download, a failed picture posts no event; its payloads are freed with the
    // downloader.
    if (!Downloader()->DownloadAsStream(stream) || Terminated())
        return {};
    QImage image;
    if (!image.loadFromData(bytes)) {
        DebugLog(QStringLiteral("[Download] picture does not decode: %1").arg(masked));
        return {};
    }
    PostResult(image, bytes);
    return image;
}

void TPictureDownloader::PostResult(const QImage &image, const QByteArray &bytes)
{
    PostToSubscribers([&](TDownloadResultEvent &event) {
        // The copy gives each event pixels of its own, while the file bytes are shared by
        // reference count.
        event.Image = image.copy();
        event.Bytes = bytes;
    });
}

// ---- TDownloadQueue ---------------------------------------------------------

TDownloadQueue::TDownloadQueue(QObject *parent) : TThreadRunner(parent)
{
    connect(this, &TThreadRunner::threadEnded, this,
            [this](TZRVThread *thread) { ThreadsCountChange(thread); });
}

TDownloadQueue::~TDownloadQueue()
{
    // Called here and not left to the base destructor: a worker's status callback emits a signal
    // of this class, so the workers have to end while the object is still whole.
    ShutDown();
}

TCustomDownloader *TDownloadQueue::AddDownloader(TCustomDownloaderClass DownloaderClass,
                                                 const QString &URL, const QString &PostQuery,
                                                 int MessageId, QObject *PostMessageHandle,
                                                 std::unique_ptr<TDownloadPayload> LParam)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!DownloaderClass)
        return nullptr;
    {
        const QMutexLocker lock(&FListLock);
        // The cast below relies on the list holding downloaders only. Kind and URL decide the
        // match; a merged request goes out with the PostQuery of the first one and is answered to
        // its receiver.
        for (TZRVThread *t : std::as_const(FThreadList)) {
            auto *d = static_cast<TCustomDownloader *>(t);
            // One that has posted already would never deliver to a new subscriber.
            if (d->FClass == DownloaderClass && d->URL == URL && !d->MessageWasPosted()) {
                // A running download reads its agent: write only a change.
                if (!Agent.isEmpty() && d->Agent() != Agent)
                    d->setAgent(Agent);
                d->AddSubscriber(std::move(LParam), MessageId);
                return d;
            }
        }
    }

    TCustomDownloader *d = DownloaderClass();
    // All fields are set before the thread is listed and can be started, since the worker reads
    // them without a lock.
    d->FClass = DownloaderClass;
    d->FListLock = &FListLock;
    d->FSyncTarget = this;
    if (!Agent.isEmpty())
        d->setAgent(Agent);
    d->PostMessageHandle = PostMessageHandle;
    d->URL = URL;
    d->PostData = PostQuery;
    d->OnNewStatusEvent = [this](TCustomDownloader *sender, int id, const QString &status) {
        emit newStatus(sender, id, status);
    };
    d->AddSubscriber(std::move(LParam), MessageId);
    AddThread(d);
    return d;
}

void TDownloadQueue::ThreadsCountChange(TZRVThread *thread)
{
    if (thread->Terminated())
        return;
    // The ended thread is still counted here: one running out of three listed is reported as 2, 1,
    // 3.
    const int total = GetCount();
    const int running = RunningThreadsCount();
    emit threadsCountChanged(total - running, running, total);
}
