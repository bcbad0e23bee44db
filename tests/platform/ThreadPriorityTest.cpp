// Thread priorities are relative to the nice value the process starts with: the probe
// program (ThreadPriorityProbe.cpp) is started with a raised nice value and reports the
// nice value each priority gave a thread.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace {

struct Report {
    bool taken = false;
    int nice = 0;
};

// Runs the probe with its nice value raised by `raise` over the calling thread's; its
// reports by case, and its exit status (-1 when it did not end normally).
std::map<std::string, Report> RunProbe(int raise, int& status)
{
    std::map<std::string, Report> reports;
    status = -1;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return reports;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_ends[0]);
        errno = 0;
        if (nice(raise) == -1 && errno != 0)
            _exit(125);
        dup2(pipe_ends[1], 1);
        execl(PRIORITY_PROBE, "ThreadPriorityProbe", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_ends[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) != 0;)
        if (got > 0)
            output.append(buffer, static_cast<size_t>(got));
        else if (errno != EINTR)
            break;
    close(pipe_ends[0]);
    int wait_status = 0;
    if (pid > 0 && waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status))
        status = WEXITSTATUS(wait_status);
    std::istringstream lines(output);
    std::string name;
    int taken = 0;
    int nice = 0;
    while (lines >> name >> taken >> nice)
        reports[name] = Report{taken != 0, nice};
    return reports;
}

int CallingThreadNice()
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    EXPECT_EQ(errno, 0);
    return nice;
}

// Whether this process may lower a nice value (raise a priority): root, or a nice limit
// that allows it. Asked of a child, which keeps the answer's change to itself.
bool MayLowerNice()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(setpriority(PRIO_PROCESS, 0, -20) == 0 ? 0 : 1);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// Normal keeps the nice value the process started with, the lower priorities add to it
// (up to 19), the higher ones take from it where the host allows, and a thread that already
// changed its nice value, or inherited a changed one, does not compound it. The probe is
// started with its nice value raised by 7 (the lower priorities then stay within 19, but for
// Idle) and by 12 (where Lowest reaches the limit too), over whatever the test runs at.
TEST(ThreadPriority, IsRelativeToTheNiceValueTheProcessStartedWith)
{
    struct Row {
        const char* name;  // the probe's case
        int offset;        // from the process's start
    };
    const Row rows[] = {
        {"thread:Idle", 19},          {"current:Idle", 19},
        {"thread:Lowest", 10},        {"current:Lowest", 10},
        {"thread:BelowNormal", 5},    {"current:BelowNormal", 5},
        {"thread:Normal", 0},         {"current:Normal", 0},
        {"thread:AboveNormal", -5},   {"current:AboveNormal", -5},
        {"thread:Highest", -10},      {"current:Highest", -10},
        {"thread:TimeCritical", -20}, {"current:TimeCritical", -20},
        {"again:BelowNormal,Lowest", 10},
        {"inherited:BelowNormal,Lowest", 10},
    };
    const bool may_raise = MayLowerNice();
    const int own = CallingThreadNice();
    for (const int raise : {7, 12}) {
        SCOPED_TRACE("raised by " + std::to_string(raise) + " over " + std::to_string(own));
        const int start = std::min(own + raise, 19);
        int status = 0;
        const std::map<std::string, Report> reports = RunProbe(raise, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(reports.size(), std::size(rows));
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            const auto found = reports.find(row.name);
            ASSERT_NE(found, reports.end());
            const Report& report = found->second;
            const int expected = std::clamp(start + row.offset, -20, 19);
            if (expected >= start) {
                // Anyone may lower a priority.
                EXPECT_TRUE(report.taken);
                EXPECT_EQ(report.nice, expected);
            } else if (may_raise || report.taken) {
                EXPECT_TRUE(report.taken);
                EXPECT_EQ(report.nice, expected);
            } else {
                EXPECT_EQ(report.nice, start) << "a refused raise leaves the thread as it was";
            }
        }
    }
}
