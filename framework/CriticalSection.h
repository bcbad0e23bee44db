// CriticalSection: the lock that guards the few structures shared between threads (the
// scheduler's message queue, the renderer's shared state, the console window's text).
// The owning thread may enter it again; every Enter or successful TryEnter needs a Leave.
#pragma once

#include <memory>

namespace platform {
class RecursiveLock;
}

class CriticalSection {
public:
    // With enter_at_once non-zero the constructing thread holds the lock on return.
    explicit CriticalSection(int enter_at_once = 0);
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    virtual ~CriticalSection();

    void Enter();
    void Leave();
    // Enters when that needs no waiting; non-zero when it did.
    int TryEnter();

private:
    std::unique_ptr<platform::RecursiveLock> m_lock;
};
