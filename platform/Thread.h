// Threads with best-effort scheduling hints.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <thread>

namespace platform {

// Scheduling classes a thread may ask for, lowest first. Each is relative to the priority
// the process was started with: Normal keeps the nice value the process started at, the
// lower ones add to it and the higher ones take from it (within the kernel's -20..19).
enum class ThreadPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };

// A joinable thread. Priority and affinity are hints: the host may refuse them (an
// unprivileged process cannot raise its priority), which is not an error; the setters
// answer whether the host took the hint.
class Thread {
public:
    Thread() = default;
    explicit Thread(std::function<void()> body) { Start(std::move(body)); }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread();  // joins a thread that is still running

    // Starts the body on a new thread (joining any earlier one first); returns once the
    // new thread runs.
    void Start(std::function<void()> body);
    void Join();
    bool Running() const { return m_thread.joinable(); }

    bool SetPriority(ThreadPriority priority);
    // Bit n of the mask allows processor n; a mask of 0 is refused.
    bool SetAffinity(uint64_t mask);

private:
    std::thread m_thread;
    pid_t m_tid = 0;
};

// The same hints for the calling thread.
bool SetCurrentThreadPriority(ThreadPriority priority);
bool SetCurrentThreadAffinity(uint64_t mask);

} // namespace platform
