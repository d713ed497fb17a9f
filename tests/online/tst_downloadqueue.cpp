// The download queue: ordering and the limit of running downloads, merging of
// subscribers, result events that own their payload, failures and shutdown.

#include "core/uDefaults.h"
#include "online/uDownloadQueue.h"

#include "support/ImageFixtures.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPointer>
#include <QtTest>

using namespace Qt::StringLiterals;
using testsupport::httpOk;
using testsupport::LocalHttpServer;
using testsupport::NeverAnswersMs;
using testsupport::noneAnswered;

namespace {

// Counts the payloads alive, so a test can end by checking for 0: one that isn't freed shows up.
// Atomic, as the count has to hold whichever thread frees a payload.
std::atomic<int> livePayloads{0};

struct Payload : TDownloadPayload {
    explicit Payload(int tag) : tag(tag) { ++livePayloads; }
    ~Payload() override { --livePayloads; }
    int tag;
};

// Holds copies, because a posted event and the payload it owns are deleted after delivery. A tag
// of -1 marks an event without a payload.
struct Received {
    int type;
    int tag;
    QStringList text;
    QImage image;
    bool failed = false;
    QString error;
};

// Stands in for the receiving window.
class Receiver : public QObject
{
public:
    QList<Received> results;

protected:
    // The casts are unchecked and rest on the type range: types from User + 3 to User + 6 must
    // carry a TDownloadResultEvent, with a Payload or nothing in it. Other types go to the base
    // class. The payload is just looked at; the event keeps it and frees it.
    bool event(QEvent *e) override
    {
        if (e->type() >= QEvent::User + 3 && e->type() <= QEvent::User + 6) {
            auto *r = static_cast<TDownloadResultEvent *>(e);
            const auto *p = static_cast<Payload *>(r->Payload.get());
            results.append(
                {int(e->type()), p ? p->tag : -1, r->Text, r->Image, r->Failed, r->ErrorText});
            return true;
        }
        return QObject::event(e);
    }
};

// Counts one event type, User + 50, which lies outside the Receiver's range. An event posted to it
// shows by the count whether an event loop ran in the meantime.
class Counter : public QObject
{
public:
    int count = 0;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User + 50) {
            ++count;
            return true;
        }
        return QObject::event(e);
    }
};

QByteArray pngBytes()
{
    return imgfix::imageBytes(4, 3, "PNG");
}

} // namespace

class TestDownloadQueue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { testsupport::setOption(QStringLiteral("InetAccess"), 1); }
    void init() { livePayloads = 0; }

    // Twelve downloads, five at most at once, started in the order added, one
    // all-done event after the last.
    void limitAndOrder()
    {
        // Declared before the queue, as locals are destroyed in reverse order: the queue goes
        // first, and its downloads end while receiver and server still exist.
        LocalHttpServer server;
        QVERIFY(server.listen());
        // The delays rise from 400 ms for /p0 to 1500 ms for /p11, so that downloads tend to end
        // one at a time and a freed place can be seen going to the next.
        for (int i = 0; i < 12; ++i)
            server.setAnswer("/p" + QByteArray::number(i),
                             httpOk("text/plain", QByteArray::number(i), 400 + 100 * i));
        Receiver receiver;
        TDownloadQueue queue;
        queue.MaxSimultaneousThreads = 5;
        int started = 0;
        int allDone = 0;
        int maxRunning = 0;
        QObject::connect(&queue, &TThreadRunner::started, [&] { ++started; });
        QObject::connect(&queue, &TThreadRunner::allThreadsTerminated, [&] { ++allDone; });
        // The order in which the queue starts its downloads, as it starts them: a download
        // ends only through a count change, so each start is seen before its thread goes.
        QList<QPointer<TCustomDownloader>> downloads;
        QList<int> startOrder;
        // A QPointer turns null once its download is deleted, so such entries are skipped, and
        // contains() keeps an index from being noted twice. Starts found in one pass are noted in
        // list order; starts found in different passes show the real order.
        const auto noteStarts = [&] {
            for (int i = 0; i < downloads.size(); ++i)
                if (downloads[i] && downloads[i]->WasStarted() && !startOrder.contains(i))
                    startOrder << i;
        };
        QObject::connect(&queue, &TDownloadQueue::threadsCountChanged, [&](int, int running, int) {
            maxRunning = std::max(maxRunning, running);
            noteStarts();
        });
        for (int i = 0; i < 12; ++i)
            downloads << queue.AddDownloader(
                &CreateCustomDownloader<TTextDownloader>, server.baseUrl() + u"/p%1"_s.arg(i), {},
                WM_USER_METADATA_TEXT_SEARCH, &receiver, std::make_unique<Payload>(i));
        QCOMPARE(queue.GetCount(), 12);
        queue.Run();
        // The first five start inside Run; noting them here doesn't depend on a count change being
        // reported.
        noteStarts();
        // No event loop has run since Run was called, so the downloads are started within the call
        // and not later.
        QCOMPARE(queue.RunningThreadsCount(), 5);
        queue.Run(); // does nothing while threads run
        QCOMPARE(queue.RunningThreadsCount(), 5);
        QTRY_COMPARE_WITH_TIMEOUT(allDone, 1, EventWaitMs);
        QCOMPARE(started, 1);
        QCOMPARE(queue.GetCount(), 0);
        QVERIFY(maxRunning <= 5);
        QVERIFY(server.maxConcurrent() <= 5);
        // Five at once at the server shows real overlap; the upper bound alone would also hold for
        // downloads run one after another.
        QCOMPARE(server.maxConcurrent(), 5);

        const auto requests = server.requests();
        QCOMPARE(requests.size(), 12);
        // A set, since the five run side by side and may reach the server in another order.
        QSet<QByteArray> firstFive;
        for (int i = 0; i < 5; ++i)
            firstFive.insert(requests[i].target);
        QCOMPARE(firstFive, (QSet<QByteArray>{"/p0", "/p1", "/p2", "/p3", "/p4"}));
        QSet<QByteArray> all;
        for (const auto &request : requests)
            all.insert(request.target);
        QCOMPARE(all.size(), 12);
        // Each freed place goes to the next download in the order added. (The server may
        // see two requests that start close together the other way round.)
        QCOMPARE(startOrder, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

        // Delivers result events still waiting for the receiver; the test doesn't rely on their
        // having arrived before the all-done signal.
        QCoreApplication::sendPostedEvents(&receiver);
        QCOMPARE(receiver.results.size(), 12);
        for (const Received &r : receiver.results) {
            QCOMPARE(r.type, WM_USER_METADATA_TEXT_SEARCH);
            // The body and the tag are both the index i, so a match shows that a result came with
            // the payload of its own download.
            QCOMPARE(r.text, QStringList{QString::number(r.tag)});
        }
        QCOMPARE(livePayloads.load(), 0);
    }

    // Five subscribers of one picture make one request and get five events,
    // each with its own image and payload.
    void subscribersShareOneDownload()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer("/pic.png", httpOk("image/png", pngBytes(), 200));
        Receiver receiver;
        TDownloadQueue queue;
        queue.MaxSimultaneousThreads = 5;
        const QString url = server.baseUrl() + u"/pic.png"_s;
        TCustomDownloader *first = nullptr;
        for (int i = 0; i < 5; ++i) {
            TCustomDownloader *d = queue.AddDownloader(&CreateCustomDownloader<TPictureDownloader>,
                                                       url, {}, WM_USER_METADATA_THUMB_PICTURE,
                                                       &receiver, std::make_unique<Payload>(i));
            if (!first)
                first = d;
            // Same kind of downloader and same URL: the later calls add a subscriber to the
            // waiting download and return it, so the pointer stays the same.
            QCOMPARE(d, first);
        }
        // Another kind, or a URL differing in case, is a download of its own.
        queue.AddDownloader(&CreateCustomDownloader<TTextDownloader>, url, {},
                            WM_USER_METADATA_TEXT_EXTRA_INFO, &receiver,
                            std::make_unique<Payload>(10));
        queue.AddDownloader(&CreateCustomDownloader<TPictureDownloader>,
                            server.baseUrl() + u"/PIC.png"_s, {}, WM_USER_METADATA_LARGE_PICTURE,
                            &receiver, std::make_unique<Payload>(20));
        // Seven calls make three downloads: the shared thumbnail, the text and the one for
        // /PIC.png.
        QCOMPARE(queue.GetCount(), 3);
        QCOMPARE(first->SubscriberCount(), 5);
        bool done = false;
        QObject::connect(&queue, &TThreadRunner::allThreadsTerminated, [&] { done = true; });
        queue.Run();
        QTRY_VERIFY_WITH_TIMEOUT(done, EventWaitMs);
        QCOMPARE(server.requestCount(), 3);
        QCoreApplication::sendPostedEvents(&receiver);

        QList<int> thumbTags;
        for (const Received &r : receiver.results) {
            if (r.type == WM_USER_METADATA_THUMB_PICTURE) {
                thumbTags << r.tag;
                QCOMPARE(r.image.size(), QSize(4, 3));
            }
        }
        QCOMPARE(thumbTags, (QList<int>{0, 1, 2, 3, 4}));
        // The text of the picture URL came as text; the 404 of the other case posted nothing.
        QCOMPARE(receiver.results.size(), 6);
        // Seven payloads were made and six delivered; 0 shows that the one of the failed picture
        // was freed too.
        QCOMPARE(livePayloads.load(), 0);
    }

    // A text download that fails tells its subscriber why; a picture that does not decode
    // posts nothing.
    void failedDownloads()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        // The HTTP answer succeeds and names an image type, so the failure comes from decoding the
        // body.
        server.setAnswer("/bad.png", httpOk("image/png", "not an image"));
        Receiver receiver;
        // MaxSimultaneousThreads keeps its default here, and the counts at the end rely on that
        // being one at a time.
        TDownloadQueue queue;
        QList<int> counts;
        QObject::connect(
            &queue, &TDownloadQueue::threadsCountChanged,
            [&](int waiting, int running, int total) { counts << waiting << running << total; });
        queue.AddDownloader(&CreateCustomDownloader<TTextDownloader>, server.baseUrl() + u"/404"_s,
                            {}, WM_USER_METADATA_TEXT_SEARCH, &receiver,
                            std::make_unique<Payload>(1));
        queue.AddDownloader(&CreateCustomDownloader<TPictureDownloader>,
                            server.baseUrl() + u"/bad.png"_s, {}, WM_USER_METADATA_THUMB_PICTURE,
                            &receiver, std::make_unique<Payload>(2));
        bool done = false;
        QObject::connect(&queue, &TThreadRunner::allThreadsTerminated, [&] { done = true; });
        queue.Run();
        QTRY_VERIFY_WITH_TIMEOUT(done, EventWaitMs);
        QCoreApplication::sendPostedEvents(&receiver);
        QCOMPARE(receiver.results.size(), 1);
        const Received &failed = receiver.results.first();
        QCOMPARE(failed.tag, 1);
        QVERIFY(failed.failed);
        QVERIFY(failed.text.isEmpty());
        QVERIFY2(failed.error.contains(u"404"_s), qPrintable(failed.error));
        QCOMPARE(livePayloads.load(), 0);
        // With one running at a time: 1 waiting, 1 running, 2 in the list; then 0, 1, 1.
        QCOMPARE(counts, (QList<int>{1, 1, 2, 0, 1, 1}));
    }

    void statusReportedOnMainThread()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer("/t", httpOk("text/plain", "x"));
        Receiver receiver;
        TDownloadQueue queue;
        QList<int> ids;
        bool onMain = true;
        // Connected without a context object, so the lambda runs on the thread that emits the
        // signal. A status emitted straight from the worker would set onMain to false.
        QObject::connect(&queue, &TDownloadQueue::newStatus,
                         [&](TCustomDownloader *, int id, const QString &) {
                             ids << id;
                             onMain = onMain && QThread::currentThread() ==
                                                    QCoreApplication::instance()->thread();
                         });
        queue.AddDownloader(&CreateCustomDownloader<TTextDownloader>, server.baseUrl() + u"/t"_s,
                            {}, WM_USER_METADATA_TEXT_SEARCH, &receiver,
                            std::make_unique<Payload>(1));
        bool done = false;
        QObject::connect(&queue, &TThreadRunner::allThreadsTerminated, [&] { done = true; });
        queue.Run();
        QTRY_VERIFY_WITH_TIMEOUT(done, EventWaitMs);
        // Exactly one status arrives, which also shows that the handler ran; onMain alone would
        // stay true without it.
        QCOMPARE(ids, QList<int>{2});
        QVERIFY(onMain);
    }

    // Freeing the queue with running and waiting downloads ends them all; none
    // posts afterwards and every payload is freed.
    void destroyWhileRunning()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        for (int i = 0; i < 7; ++i)
            server.setAnswer("/s" + QByteArray::number(i),
                             httpOk("text/plain", "late", NeverAnswersMs));
        // Outlives the inner block, so an event posted while the queue ends would still find its
        // receiver and be recorded.
        Receiver receiver;
        {
            TDownloadQueue queue;
            queue.MaxSimultaneousThreads = 3;
            bool countEvent = false;
            QObject::connect(&queue, &TDownloadQueue::threadsCountChanged,
                             [&](int, int, int) { countEvent = true; });
            for (int i = 0; i < 7; ++i)
                queue.AddDownloader(
                    &CreateCustomDownloader<TTextDownloader>, server.baseUrl() + u"/s%1"_s.arg(i),
                    {}, WM_USER_METADATA_TEXT_SEARCH, &receiver, std::make_unique<Payload>(i));
            queue.Run();
            // Leaving the block sooner could end threads that have sent nothing yet. Now three
            // downloads wait for an answer and four haven't started, so the destructor meets both
            // kinds.
            QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 3, EventWaitMs);
        }
        // The queue ended without waiting for the server's answers.
        QVERIFY(noneAnswered(server));
        // Without this, an event posted during the shutdown would stay queued and unseen, and the
        // empty list would prove nothing.
        QCoreApplication::sendPostedEvents(&receiver);
        QVERIFY(receiver.results.isEmpty());
        QCOMPARE(livePayloads.load(), 0);
        // Ending the three running downloads must not hand their places to the four waiting ones,
        // or the server would see more requests.
        QCOMPARE(server.requestCount(), 3);
    }

    // Ending the queue runs no nested event loop: an event queued meanwhile for
    // another object waits for the main loop, as no worker waits for this thread.
    void destroyRunsNoEventLoop()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer("/s", httpOk("text/plain", "late", NeverAnswersMs));
        Receiver receiver;
        Counter other;
        {
            TDownloadQueue queue;
            queue.MaxSimultaneousThreads = 2;
            QObject::connect(&queue, &TDownloadQueue::newStatus,
                             [](TCustomDownloader *, int, const QString &) {});
            // The query makes the two URLs differ, so they aren't merged into one download, while
            // both get the answer set for /s.
            for (int i = 0; i < 2; ++i)
                queue.AddDownloader(
                    &CreateCustomDownloader<TTextDownloader>, server.baseUrl() + u"/s?%1"_s.arg(i),
                    {}, WM_USER_METADATA_TEXT_SEARCH, &receiver, std::make_unique<Payload>(i));
            queue.Run();
            QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 2, EventWaitMs);
            // Posted last before the block ends, so an event loop inside the queue's destructor
            // would deliver it and make the count 1. postEvent takes over the event, so nothing
            // here frees it.
            QCoreApplication::postEvent(&other, new QEvent(QEvent::Type(QEvent::User + 50)));
        }
        QVERIFY(noneAnswered(server));
        QCOMPARE(other.count, 0);
        // Shows that the 0 above meant waiting, not lost: the event was still queued and arrives
        // now.
        QCoreApplication::sendPostedEvents(&other);
        QCOMPARE(other.count, 1);
        QCOMPARE(livePayloads.load(), 0);
    }

    void terminatedWhileRunningPostsNothing()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer("/slow", httpOk("text/plain", "late", NeverAnswersMs));
        Receiver receiver;
        TDownloadQueue queue;
        bool countEvent = false;
        bool done = false;
        QObject::connect(&queue, &TDownloadQueue::threadsCountChanged,
                         [&](int, int, int) { countEvent = true; });
        QObject::connect(&queue, &TThreadRunner::allThreadsTerminated, [&] { done = true; });
        queue.AddDownloader(&CreateCustomDownloader<TTextDownloader>, server.baseUrl() + u"/slow"_s,
                            {}, WM_USER_METADATA_TEXT_SEARCH, &receiver,
                            std::make_unique<Payload>(1));
        queue.Run();
        QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 1, EventWaitMs);
        // Unlike destroying it, this leaves the queue alive, and the end is reported through
        // allThreadsTerminated, which the next line waits for.
        queue.Terminate();
        QTRY_VERIFY_WITH_TIMEOUT(done, EventWaitMs);
        QVERIFY(noneAnswered(server));
        QCoreApplication::sendPostedEvents(&receiver);
        QVERIFY(receiver.results.isEmpty());
        // Neither starting a lone download nor ending it by Terminate reports a count change.
        QVERIFY(!countEvent);
        QCOMPARE(livePayloads.load(), 0);
    }

    void emptyRunReportsDone()
    {
        TDownloadQueue queue;
        int done = 0;
        QObject::connect(&queue, &TThreadRunner::allThreadsTerminated, [&] { ++done; });
        queue.Run();
        // Checked with no event loop in between: with nothing to run, the signal comes from within
        // Run, so code that waits for it must connect before the call.
        QCOMPARE(done, 1);
        QVERIFY(queue.AllThreadsFinished());
    }
};

QTEST_GUILESS_MAIN(TestDownloadQueue)
#include "tst_downloadqueue.moc"
