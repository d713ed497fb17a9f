// The wait between requests to one service: requests from several workers are
// let through one interval apart, other services are not held up, and a
// cancelled worker stops waiting.

#include "online/uServiceThrottle.h"

#include <QMutex>
#include <QTest>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono;

class TestServiceThrottle : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void spacesRequestsAcrossThreads();
    void unlimitedServiceDoesNotWait();
    void cancelledWaitReturns();
};

void TestServiceThrottle::spacesRequestsAcrossThreads()
{
    const QString service = QStringLiteral("Spaced");
    QMutex mutex;
    std::vector<steady_clock::time_point> passed;
    std::vector<std::thread> workers;
    const auto start = steady_clock::now();
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&] {
            ServiceThrottle::Wait(service, milliseconds(100));
            QMutexLocker lock(&mutex);
            passed.push_back(steady_clock::now());
        });
    }
    for (auto &w : workers)
        w.join();
    std::sort(passed.begin(), passed.end());
    QCOMPARE(passed.size(), size_t(4));
    // The k-th request goes no sooner than k intervals after the first could: a
    // busy machine may let a thread through late, never early.
    for (size_t i = 0; i < passed.size(); ++i) {
        const auto after = duration_cast<milliseconds>(passed[i] - start);
        QVERIFY2(after >= milliseconds(100 * qint64(i)),
                 qPrintable(QString::number(after.count())));
    }
}

namespace {

// An interval no wait of the test can sit out: a wait that returns within a minute did
// not wait for it, however busy the machine.
constexpr milliseconds kDay = hours(24);

// Runs `wait` on a worker and tells whether it returned within a minute. A wait that
// is still blocked then is cancelled through the flag it was handed, so the test
// fails instead of hanging.
bool returnsAtOnce(const std::function<void(const std::atomic_bool *)> &wait)
{
    std::atomic_bool stop{false};
    std::promise<void> done;
    std::future<void> returned = done.get_future();
    std::thread worker([&] {
        wait(&stop);
        done.set_value();
    });
    const bool atOnce = returned.wait_for(minutes(1)) == std::future_status::ready;
    stop = true;
    worker.join();
    return atOnce;
}

} // namespace

void TestServiceThrottle::unlimitedServiceDoesNotWait()
{
    // The first request to a service goes at once.
    QVERIFY(returnsAtOnce([](const std::atomic_bool *stop) {
        ServiceThrottle::Wait(QStringLiteral("Held"), kDay, stop);
    }));
    // Another service is not held up by the first one's long interval, and a
    // service without one never waits.
    QVERIFY(returnsAtOnce([](const std::atomic_bool *stop) {
        ServiceThrottle::Wait(QStringLiteral("Other"), kDay, stop);
    }));
    QVERIFY(returnsAtOnce([](const std::atomic_bool *stop) {
        ServiceThrottle::Wait(QStringLiteral("Free"), milliseconds(0), stop);
        ServiceThrottle::Wait(QStringLiteral("Free"), milliseconds(0), stop);
    }));
}

void TestServiceThrottle::cancelledWaitReturns()
{
    const QString service = QStringLiteral("Cancelled");
    QVERIFY(returnsAtOnce(
        [&service](const std::atomic_bool *stop) { ServiceThrottle::Wait(service, kDay, stop); }));
    // The worker owns what it touches, so a wait that never ends cannot outlive it.
    struct Shared {
        std::atomic_bool cancelled{false};
        std::promise<void> done;
    };
    const auto shared = std::make_shared<Shared>();
    std::future<void> returned = shared->done.get_future();
    std::thread([shared, service] {
        ServiceThrottle::Wait(service, kDay, &shared->cancelled);
        shared->done.set_value();
    }).detach();
    // Not cancelled yet, it waits for a slot a day away.
    const bool early = returned.wait_for(milliseconds(0)) == std::future_status::ready;
    shared->cancelled = true;
    QVERIFY2(!early, "the second request went before its slot");
    QVERIFY2(returned.wait_for(minutes(1)) == std::future_status::ready,
             "a cancelled wait went on");
}

QTEST_GUILESS_MAIN(TestServiceThrottle)
#include "tst_servicethrottle.moc"
