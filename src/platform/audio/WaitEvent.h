#pragma once
// A signalled/unsignalled flag that threads wait on, with manual or automatic reset,
// as the playback engines hand requests between their threads.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class WaitEvent
{
public:
    explicit WaitEvent(bool manualReset) : m_manualReset(manualReset) {}

    void set()
    {
        {
            std::lock_guard lock(m_mutex);
            m_signalled = true;
        }
        m_cond.notify_all();
    }
    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_signalled = false;
    }
    // True when the event was signalled within the time; an automatic-reset event
    // is unsignalled again by the waiter that saw it.
    bool wait(int timeoutMs)
    {
        std::unique_lock lock(m_mutex);
        const bool got = m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                         [this] { return m_signalled; });
        if (got && !m_manualReset)
            m_signalled = false;
        return got;
    }
    bool isSet()
    {
        std::lock_guard lock(m_mutex);
        return m_signalled;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_signalled = false;
    const bool m_manualReset;
};

} // namespace platform
