// Locks and events shared between the user-interface, emulation and worker threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

// A lock that its owner may enter again; each Lock needs a matching Unlock.
class RecursiveLock {
public:
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    // Takes the lock only if that needs no waiting; true when taken.
    bool TryLock() { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
};

// A signalled/unsignalled flag that threads wait on. An auto-reset event lets exactly
// one waiter through per Set and returns to unsignalled; a manual-reset event stays
// signalled until Reset.
class Event {
public:
    enum class Kind { AutoReset, ManualReset };
    static constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFFu;

    explicit Event(Kind kind = Kind::AutoReset, bool signalled = false)
        : m_manual(kind == Kind::ManualReset), m_signalled(signalled) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Waits until signalled or until the timeout passes (INFINITE_WAIT: no timeout).
    // True when the event was signalled (and, for an auto-reset event, consumed).
    bool Wait(uint32_t timeout_ms = INFINITE_WAIT);

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    const bool m_manual;
    bool m_signalled;
};

} // namespace platform
