// Blocking calls from other threads into the user-interface thread: the renderer's
// window-hint and surface messages arrive this way from the emulation thread, which
// waits until the handler has run. The user-interface thread runs them from its event
// loop and inside each of its own waits for the emulation thread (WaitUntil), so a
// pause never deadlocks against a call the emulation thread is making.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

class UiCalls {
public:
    // The process's queue; made on first use.
    static UiCalls& Instance();

    // Runs the call on the user-interface thread and returns its result. On that thread
    // it runs at once; from another it waits until the user-interface thread has run it.
    intptr_t Send(std::function<intptr_t()> call);
    // Runs every waiting call; user-interface thread.
    void RunPending();
    // Waits until the condition holds, checking it every 100 ms and whenever Wake is
    // called, running waiting calls meanwhile; user-interface thread.
    void WaitUntil(const std::function<bool()>& done);
    // Makes a WaitUntil look at its condition now; any thread.
    void Wake();

    static bool OnUiThread();

private:
    struct Call {
        std::function<intptr_t()> call;
        intptr_t result = 0;
        bool done = false;
    };

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Call*> m_calls;
    uint64_t m_wakes = 0;
};
