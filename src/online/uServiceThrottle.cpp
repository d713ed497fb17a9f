#include "online/uServiceThrottle.h"

#include <QHash>
#include <QMutex>

#include <thread>

namespace ServiceThrottle {

namespace {

using Clock = std::chrono::steady_clock;

struct State {
    QMutex mutex;
    QHash<QString, std::chrono::milliseconds> intervals{
        {QStringLiteral("MusicBrainz"), std::chrono::milliseconds(1000)},
        {QStringLiteral("Discogs"), std::chrono::milliseconds(1000)},
    };
    // When the next request of each service may go.
    QHash<QString, Clock::time_point> next;
};

State &state()
{
    static State instance;
    return instance;
}

} // namespace

std::chrono::milliseconds Interval(const QString &service)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.intervals.value(service, std::chrono::milliseconds(0));
}

void SetInterval(const QString &service, std::chrono::milliseconds interval)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.intervals.insert(service, interval);
}

void Wait(const QString &service, const std::atomic_bool *cancelled)
{
    State &s = state();
    Clock::time_point slot;
    {
        QMutexLocker lock(&s.mutex);
        const auto interval = s.intervals.value(service, std::chrono::milliseconds(0));
        if (interval.count() <= 0)
            return;
        // Reserve the next free slot at once, so that workers waiting for the
        // same service go one after the other.
        const auto now = Clock::now();
        slot = std::max(now, s.next.value(service, now));
        s.next.insert(service, slot + interval);
    }
    while (Clock::now() < slot) {
        if (cancelled && *cancelled)
            return;
        const auto left = slot - Clock::now();
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(50)));
    }
}

} // namespace ServiceThrottle
