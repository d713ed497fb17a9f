#pragma once
// The wait between two requests to the same online service, as the services
// catalogue states it for each service (MusicBrainz asks for at most one request
// a second). Every request a search, a lookup or the cover updater sends to a
// service waits its turn here. Thread-safe; the wait blocks, so it is for
// worker threads.

#include <QString>

#include <atomic>
#include <chrono>

namespace ServiceThrottle {

// Blocks until `interval` has passed since the last request to `service` that
// was let through, then counts this one. Returns at once for an interval of 0.
// `cancelled`, when given, is polled so that a stopping worker does not sit out
// the wait.
void Wait(const QString &service, std::chrono::milliseconds interval,
          const std::atomic_bool *cancelled = nullptr);

} // namespace ServiceThrottle
