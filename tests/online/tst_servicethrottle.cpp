// The wait between requests to one service: requests from several workers are
// let through one interval apart, other services are not held up, and a
// cancelled worker stops waiting.

#include "online/uServiceThrottle.h"

#include <QMutex>
#include <QTest>

#include <algorithm>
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
        QVERIFY2(after >= milliseconds(100 * qint64(i)), qPrintable(QString::number(after.count())));
    }
}

void TestServiceThrottle::unlimitedServiceDoesNotWait()
{
    ServiceThrottle::Wait(QStringLiteral("Held"), milliseconds(60000));
    // Another service is not held up by the first one's long interval, and a
    // service without one never waits.
    ServiceThrottle::Wait(QStringLiteral("Other"), milliseconds(60000));
    ServiceThrottle::Wait(QStringLiteral("Free"), milliseconds(0));
    ServiceThrottle::Wait(QStringLiteral("Free"), milliseconds(0));
}

void TestServiceThrottle::cancelledWaitReturns()
{
    const QString service = QStringLiteral("Cancelled");
    ServiceThrottle::Wait(service, milliseconds(60000));
    std::atomic_bool cancelled{false};
    std::thread worker([&] { ServiceThrottle::Wait(service, milliseconds(60000), &cancelled); });
    cancelled = true;
    worker.join(); // returns although the interval is a minute
}

QTEST_GUILESS_MAIN(TestServiceThrottle)
#include "tst_servicethrottle.moc"
