// Sets thread priorities in a process of its own and prints what the kernel made of each:
// one line "<case> <taken> <nice>" per case, <taken> being 1 when the setter answered that
// the host took the hint. The platform tests start it under a nice value of their choice,
// since the priorities are relative to the nice value the process starts with.
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/Sync.h"
#include "platform/Thread.h"

using platform::ThreadPriority;

namespace {

constexpr ThreadPriority kLowest = ThreadPriority::Lowest;

int OwnNice()
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);  // the calling thread's on Linux
    return errno == 0 ? nice : 1000;
}

// Starts a thread that runs `before` (on itself), is then given `priority` by its starter
// (when one is given) and reads its own nice value; prints the case.
void Case(const std::string& name, const std::function<bool()>& before, const ThreadPriority* priority)
{
    platform::Event go;
    bool taken_inside = true;
    int nice = 0;
    platform::Thread thread([&] {
        taken_inside = before();
        go.Wait();
        nice = OwnNice();
    });
    const bool taken = priority == nullptr || thread.SetPriority(*priority);
    go.Set();
    thread.Join();
    std::printf("%s %d %d\n", name.c_str(), taken && taken_inside ? 1 : 0, nice);
}

} // namespace

int main()
{
    const struct {
        const char* name;
        ThreadPriority priority;
    } priorities[] = {
        {"Idle", ThreadPriority::Idle},
        {"Lowest", ThreadPriority::Lowest},
        {"BelowNormal", ThreadPriority::BelowNormal},
        {"Normal", ThreadPriority::Normal},
        {"AboveNormal", ThreadPriority::AboveNormal},
        {"Highest", ThreadPriority::Highest},
        {"TimeCritical", ThreadPriority::TimeCritical},
    };
    const auto nothing = [] { return true; };
    for (const auto& [name, priority] : priorities) {
        // Given by the thread's starter, and taken by the thread itself.
        Case(std::string("thread:") + name, nothing, &priority);
        Case(std::string("current:") + name, [priority = priority] { return platform::SetCurrentThreadPriority(priority); },
             nullptr);
    }
    // A thread that already changed its priority and asks for another.
    Case("again:BelowNormal,Lowest",
         [] { return platform::SetCurrentThreadPriority(ThreadPriority::BelowNormal) &&
                     platform::SetCurrentThreadPriority(ThreadPriority::Lowest); },
         nullptr);
    // A thread started by one that lowered its priority (whose nice value it inherits),
    // then given its own by its starter.
    platform::Thread outer([] {
        const bool lowered = platform::SetCurrentThreadPriority(ThreadPriority::BelowNormal);
        Case("inherited:BelowNormal,Lowest", [lowered] { return lowered; }, &kLowest);
    });
    outer.Join();
    return 0;
}
