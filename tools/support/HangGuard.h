// Ends the process when a guarded stretch of a test has not finished in time: a run or
// a request that never comes back would otherwise leave the test hanging until the
// runner's timeout, with nothing said of what hung.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class HangGuard {
public:
    // Past `seconds` before the guard goes, writes the message and a newline to standard
    // error and ends the process with status 1.
    HangGuard(int seconds, std::string message)
        : m_message(std::move(message)), m_thread([this, seconds] {
              std::unique_lock lock(m_mutex);
              if (!m_finished.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; })) {
                  std::fprintf(stderr, "%s\n", m_message.c_str());
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_finished.notify_all();
        m_thread.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::string m_message;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    std::thread m_thread;
};
