#pragma once
// Background downloads for windows that fire many requests at once: a runner
// that starts threads in the order added, never more than a set number at
// once, and a queue of download threads that merges requests of one kind for
// one URL and posts each result to the window as an event owning its payload.

#include "core/uDownloader.h"

#include <QEvent>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// Result events posted to the receiving window (the window message numbers).
inline constexpr int WM_USER_METADATA_TEXT_SEARCH = QEvent::User + 3;
inline constexpr int WM_USER_METADATA_TEXT_EXTRA_INFO = QEvent::User + 4;
inline constexpr int WM_USER_METADATA_THUMB_PICTURE = QEvent::User + 5;
inline constexpr int WM_USER_METADATA_LARGE_PICTURE = QEvent::User + 6;

// What a subscriber attaches to a request; the receiver gets it back with the
// result. Receivers derive their own kinds.
class TDownloadPayload
{
public:
    virtual ~TDownloadPayload() = default;
};

// One result for one subscriber: its own copy of the text or image, and its
// payload. The event owns both and frees them with itself.
class TDownloadResultEvent : public QEvent
{
public:
    TDownloadResultEvent(int messageId, std::unique_ptr<TDownloadPayload> payload)
        : QEvent(QEvent::Type(messageId)), Payload(std::move(payload))
    {
    }
    QStringList Text; // text results
    QImage Image;     // picture results
    QByteArray Bytes; // a picture's file bytes as downloaded (JPEG stays JPEG)
    // A text download that failed (no connection, unknown host, HTTP error): why.
    bool Failed = false;
    QString ErrorText;
    std::unique_ptr<TDownloadPayload> Payload;
};

// A thread the runner starts: created suspended, freed by the runner once ended.
class TZRVThread : public QThread
{
public:
    // Asks the thread to end.
    void Terminate();
    // Kept by the thread itself: QThread forgets requests made before start
    // and after the end.
    bool Terminated() const { return FTerminated; }
    bool WasStarted() const { return FStarted; }
    void Start();

protected:
    // Runs on the thread that asks for termination.
    virtual void TerminatedSet() {}

private:
    bool FStarted = false;
    std::atomic<bool> FTerminated{false};
};

class TThreadRunner : public QObject
{
    Q_OBJECT
public:
    explicit TThreadRunner(QObject *parent = nullptr);
    ~TThreadRunner() override;

    int MaxSimultaneousThreads = 1;
    int RunningThreadsCount() const { return FRunningThreadsCount; }
    bool AllThreadsFinished() const { return FAllThreadsFinished; }

    // Takes ownership of a thread that has not started; a thread already in
    // the list is not added again.
    void AddThread(TZRVThread *thread);
    // Starts queued threads when none runs; else they start as running ones end.
    void Run();
    void Terminate();
    int GetCount() const;

signals:
    // Run started the list; the list ran empty; one thread ended (main thread, after its
    // run() returned, before it leaves the list).
    void started();
    void allThreadsTerminated();
    void threadEnded(TZRVThread *thread);

protected:
    virtual void RunNext();
    // Asks every thread to end, waits for the running ones and frees all,
    // without reporting anything. Derived classes call it from their destructor.
    void ShutDown();

    mutable QMutex FListLock;
    QList<TZRVThread *> FThreadList;

private:
    void ThreadTerminated(TZRVThread *thread);

    bool FAllThreadsFinished = false;
    int FRunningThreadsCount = 0;
};

class TCustomDownloader;
// The kind of download thread to make; the queue merges requests of one kind only.
using TCustomDownloaderClass = TCustomDownloader *(*)();
template <class T> TCustomDownloader *CreateCustomDownloader()
{
    return new T();
}

using TOnNewStatusEvent =
    std::function<void(TCustomDownloader *sender, int ID, const QString &Status)>;

class TCustomDownloader : public TZRVThread
{
public:
    TCustomDownloader();
    ~TCustomDownloader() override;

    QPointer<QObject> PostMessageHandle;
    int WaitBeforeStating = 0; // ms to sleep after the download
    QString URL;
    QString PostData;
    QString Agent() const;
    void setAgent(const QString &agent);
    TOnNewStatusEvent OnNewStatusEvent;
    bool MessageWasPosted() const { return FMessageWasPosted; }

    // A subscriber: its payload and message number. The queue adds them under its lock.
    void AddSubscriber(std::unique_ptr<TDownloadPayload> payload, int messageId);
    int SubscriberCount() const;

    // Hands a status to the main thread, unless asked to end; does not wait.
    void PostNewStatus(int ID, const QString &Status);
    // Why the last request failed, as the client reported it.
    QString LastError() const { return FLastError; }

protected:
    void run() override;
    void TerminatedSet() override;
    virtual void Download() = 0;

    TDownloader *Downloader() const { return FDownloader.get(); }
    // Posts one event per subscriber, in order, each with its own result copy.
    void PostToSubscribers(const std::function<void(TDownloadResultEvent &)> &fillResult);
    // Runs a step on the main thread without waiting for it, so that ending a
    // download never waits for a worker that waits for the main thread.
    void QueueOnMainThread(std::function<void()> step);

private:
    friend class TDownloadQueue;
    TCustomDownloaderClass FClass = nullptr;
    QMutex *FListLock = nullptr; // the queue's lock, or FOwnLock alone
    QMutex FOwnLock;
    QPointer<QObject> FSyncTarget;
    std::unique_ptr<TCookieManagerComponent> FCookieManager;
    std::unique_ptr<TDownloader> FDownloader;
    std::vector<std::pair<std::unique_ptr<TDownloadPayload>, int>> FSubscribers;
    std::atomic<bool> FWorking{false};
    std::atomic<bool> FMessageWasPosted{false};
    QString FLastError; // written and read on the download's own thread
};

class TTextDownloader : public TCustomDownloader
{
public:
    // Called on the main thread with the lines of a successful download.
    std::function<void(TTextDownloader *sender, const QStringList &Data)>
        OnTextDownloadedSuccessfully;

protected:
    void Download() override;
    virtual void PostResult(const QStringList &Data);
    // Tells the subscribers that the text could not be downloaded, and why.
    void PostFailure();
    virtual void DownloadText(QString &result, const QString &url);
};

class TPictureDownloader : public TCustomDownloader
{
protected:
    void Download() override;
    // Posts the image with the file bytes it was decoded from (empty when it was made).
    virtual void PostResult(const QImage &image, const QByteArray &bytes = {});
    // A null image when the download fails or does not decode.
    virtual QImage DownloadImage(const QString &url);
};

class TDownloadQueue : public TThreadRunner
{
    Q_OBJECT
public:
    explicit TDownloadQueue(QObject *parent = nullptr);
    ~TDownloadQueue() override;

    QPointer<QObject> PostMessageHandle;
    QString Agent; // given to every downloader AddDownloader touches, when not empty

    // Adds the subscriber to the queued or running download of that kind and
    // URL, else queues a new one. Call Run afterwards. Main thread only.
    TCustomDownloader *AddDownloader(TCustomDownloaderClass DownloaderClass, const QString &URL,
                                     const QString &PostQuery, int MessageId,
                                     QObject *PostMessageHandle,
                                     std::unique_ptr<TDownloadPayload> LParam);

signals:
    // A download's status text, on the main thread.
    void newStatus(TCustomDownloader *sender, int id, const QString &status);
    // A download ended: how many wait, run and are listed now.
    void threadsCountChanged(int waitingCount, int runningCount, int totalThreads);

private:
    void ThreadsCountChange(TZRVThread *thread);
};
