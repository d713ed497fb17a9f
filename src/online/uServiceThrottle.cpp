#include "online/uServiceThrottle.h"

#include <QHash>
#include <QMutex>

#include <thread>

namespace ServiceThrottle {

namespace {

using Clock = std::chrono::steady_clock;

QMutex g_mutex;
// When the next request of each service may go.
QHash<QString, Clock::time_point> g_next;

} // namespace

void Wait(const QString &service, std::chrono::milliseconds interval,
          const std::atomic_bool *cancelled)
{
    if (interval.count() <= 0)
        return;
    Clock::time_point slot;
    {
        QMutexLocker lock(&g_mutex);
        // Reserve the next free slot at once, so that workers waiting for the
        // same service go one after the other.
        const auto now = Clock::now();
        slot = std::max(now, g_next.value(service, now));
        g_next.insert(service, slot + interval);
    }
    while (Clock::now() < slot) {
        if (cancelled && *cancelled)
            return;
        const auto left = slot - Clock::now();
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(50)));
    }
}

} // namespace ServiceThrottle
