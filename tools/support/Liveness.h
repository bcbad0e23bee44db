// How long a test waits for something that must happen. A test shows that a thing
// happens, not how fast: the bound only tells a hang from a slow host, so it is wide
// enough for a run with every core busy, and a wait ends as soon as the thing is seen.
#pragma once

#include <chrono>
#include <thread>

// The longest a test waits for an event before it calls it lost.
constexpr std::chrono::seconds LIVENESS{60};
constexpr int LIVENESS_MS = 60000;

// Calls `done` every `step` until it holds or `limit` has passed; whether it held.
template <typename Done>
bool WaitUntil(Done&& done, std::chrono::milliseconds step = std::chrono::milliseconds(10),
               std::chrono::milliseconds limit = LIVENESS)
{
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up)
            return done();
        std::this_thread::sleep_for(step);
    }
    return true;
}
