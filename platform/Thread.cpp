// Linux has no per-thread priority classes for ordinary processes; the nearest is the
// kernel thread's nice value, which anyone may raise and only privileged processes may
// lower, so raising a priority is best effort. A priority is relative to the nice value
// the process started with, as a thread's priority is relative to its process's class:
// Normal keeps it, so a program started under `nice` stays as nice as it was asked to be.
#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>

namespace platform {
namespace {

constexpr int NICEST = 19;
constexpr int LEAST_NICE = -20;

// The calling thread's nice value (0 when it cannot be read).
int CallingThreadNice()
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? nice : 0;
}

// The nice value the process started with: read once, while the program loads (see
// below), before any thread has changed its own, so that a thread that changed its nice
// value and then asks for another priority does not compound the two.
int StartNice()
{
    static const int nice = CallingThreadNice();
    return nice;
}
[[maybe_unused]] const int s_start_nice_read_at_load = StartNice();

// How far each priority moves the nice value from the process's own.
int NiceOffset(ThreadPriority priority)
{
    switch (priority) {
    case ThreadPriority::Idle: return 19;
    case ThreadPriority::Lowest: return 10;
    case ThreadPriority::BelowNormal: return 5;
    case ThreadPriority::Normal: return 0;
    case ThreadPriority::AboveNormal: return -5;
    case ThreadPriority::Highest: return -10;
    case ThreadPriority::TimeCritical: return -20;
    }
    return 0;
}

int NiceFor(ThreadPriority priority)
{
    return std::clamp(StartNice() + NiceOffset(priority), LEAST_NICE, NICEST);
}

pid_t CurrentTid()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

bool SetNiceOf(pid_t tid, ThreadPriority priority)
{
    return tid != 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceFor(priority)) == 0;
}

bool SetAffinityOf(pthread_t thread, uint64_t mask)
{
    if (mask == 0)
        return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 64; ++cpu)
        if (mask & (uint64_t{1} << cpu))
            CPU_SET(cpu, &set);
    return pthread_setaffinity_np(thread, sizeof set, &set) == 0;
}

} // namespace

Thread::~Thread()
{
    Join();
}

void Thread::Start(std::function<void()> body)
{
    Join();
    std::promise<pid_t> started;
    std::future<pid_t> tid = started.get_future();
    m_thread = std::thread([started = std::move(started), body = std::move(body)]() mutable {
        started.set_value(CurrentTid());
        body();
    });
    m_tid = tid.get();
}

void Thread::Join()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    m_tid = 0;
}

bool Thread::SetPriority(ThreadPriority priority)
{
    return m_thread.joinable() && SetNiceOf(m_tid, priority);
}

bool Thread::SetAffinity(uint64_t mask)
{
    return m_thread.joinable() && SetAffinityOf(m_thread.native_handle(), mask);
}

bool SetCurrentThreadPriority(ThreadPriority priority)
{
    return SetNiceOf(CurrentTid(), priority);
}

bool SetCurrentThreadAffinity(uint64_t mask)
{
    return SetAffinityOf(pthread_self(), mask);
}

} // namespace platform
