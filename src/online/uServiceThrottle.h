#pragma once
// The wait between two requests to the same online service. MusicBrainz asks
// for at most one request a second, Discogs allows about one; every request a
// search, a lookup or the cover updater sends to a service waits its turn here.
// Thread-safe; the wait blocks, so it is for worker threads.

#include <QString>

#include <atomic>
#include <chrono>

namespace ServiceThrottle {

// The least time between two requests to the service (by its catalogue name,
// compared exactly); zero for services without a stated limit.
std::chrono::milliseconds Interval(const QString &service);
// Sets a service's interval (tests, and services that state their own).
void SetInterval(const QString &service, std::chrono::milliseconds interval);

// Blocks until the service's interval has passed since the last request that
// was let through, then counts this one. Returns at once for a service without
// a limit. `cancelled`, when given, is polled so that a stopping worker does
// not sit out the wait.
void Wait(const QString &service, const std::atomic_bool *cancelled = nullptr);

} // namespace ServiceThrottle
