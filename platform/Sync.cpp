// Events (auto-reset and manual-reset) on a mutex and a condition variable.
#include "platform/Sync.h"

#include <chrono>

namespace platform {

void Event::Set()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
    }
    if (m_manual)
        m_cond.notify_all();
    else
        m_cond.notify_one();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
}

bool Event::Wait(uint32_t timeout_ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto ready = [this] { return m_signalled; };
    // The predicate absorbs spurious wakeups and is tested before sleeping, so a timeout of 0 just
    // polls.
    if (timeout_ms == INFINITE_WAIT)
        m_cond.wait(lock, ready);
    else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready))
        return false;
    // Cleared while the mutex is still held, so no second waiter sees the same signal; two Sets
    // before a Wait release one waiter.
    if (!m_manual)
        m_signalled = false;
    return true;
}

} // namespace platform
