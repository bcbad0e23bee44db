// A private CUPS scheduler for printing tests: a cupsd of the test's own (-f), with its
// configuration, spool, state, logs and programs in a temporary folder, listening only
// on a Unix socket there. Its queues are raw queues on a "capture" backend, a few lines
// of shell in its own ServerBin that copy each job to a file of the test and its title
// beside it. No printer or setting of the host is touched; the scheduler is stopped by
// its process id when the object goes.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tools/support/Liveness.h"
#include "tools/support/TempFolder.h"

extern char** environ;

class PrintScheduler {
public:
    PrintScheduler() = default;
    ~PrintScheduler() { Stop(); }
    PrintScheduler(const PrintScheduler&) = delete;
    PrintScheduler& operator=(const PrintScheduler&) = delete;

    const std::string& Folder() const { return m_folder.Path(); }
    std::string Socket() const { return m_folder.File("cups.sock"); }

    // Starts cupsd and waits until its socket takes connections; false with the reason
    // (and cupsd's log) when it cannot start.
    bool Start(std::string* why)
    {
        const std::string cupsd = FindProgram("cupsd");
        if (cupsd.empty()) {
            *why = "cupsd is not installed (tools/setup.sh installs cups-daemon)";
            return false;
        }
        if (m_folder.Path().empty() || !WriteFiles()) {
            *why = "cannot lay out the scheduler's folder under " +
                   std::filesystem::temp_directory_path().string();
            return false;
        }
        const std::vector<std::string> args = {cupsd, "-f", "-c", m_folder.File("cupsd.conf"), "-s",
                                               m_folder.File("cups-files.conf")};
        m_pid = Spawn(args, m_folder.File("cupsd.out"));
        if (m_pid <= 0) {
            *why = "cannot start " + cupsd;
            return false;
        }
        bool ended = false;
        if (WaitUntil([&] {
                int status = 0;
                ended = waitpid(m_pid, &status, WNOHANG) == m_pid;
                return ended || Answers();
            })) {
            if (!ended)
                return true;
            m_pid = -1;
            *why = "cupsd ended at once:\n" + Log();
            return false;
        }
        *why = "cupsd does not answer on " + Socket() + ":\n" + Log();
        return false;
    }

    // A raw queue whose jobs land in Capture(name); the output of the admin programs
    // goes to `output`. The name goes to the programs as one argument each.
    bool AddQueue(const std::string& name, std::string* output)
    {
        const std::string file = m_folder.Path() + "/out/q" + std::to_string(m_queues.size()) + ".prn";
        m_queues[name] = file;
        return Admin("lpadmin", {"-p", name, "-E", "-v", "capture:" + file, "-m", "raw"}, output) &&
               Admin("cupsenable", {name}, output) && Admin("cupsaccept", {name}, output);
    }

    // Runs lpadmin, cupsenable, cupsaccept, cupsreject, ... against this scheduler.
    bool Admin(const std::string& program, std::vector<std::string> args, std::string* output)
    {
        const std::string path = FindProgram(program);
        if (path.empty()) {
            *output += program + " is not installed\n";
            return false;
        }
        args.insert(args.begin(), {path, "-h", Socket()});
        const std::string log = m_folder.File("admin.out");
        const pid_t child = Spawn(args, log);
        int status = -1;
        if (child > 0)
            waitpid(child, &status, 0);
        std::ifstream in(log);
        *output += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string Capture(const std::string& queue) const
    {
        const auto it = m_queues.find(queue);
        return it != m_queues.end() ? it->second : "";
    }

    // Waits (at most the liveness bound) for the queue's job to arrive; its bytes and title.
    bool WaitForCapture(const std::string& queue, std::string* bytes, std::string* title) const
    {
        const std::string file = Capture(queue);
        if (!WaitUntil([&] { return std::filesystem::exists(file); }, std::chrono::milliseconds(20)))
            return false;
        *bytes = Contents(file);
        *title = Contents(file + ".title");
        return true;
    }

    // Stops cupsd (SIGTERM, SIGKILL after five seconds).
    void Stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500; ++i) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

    std::string Log() const { return Contents(m_folder.File("cupsd.out")) + Contents(m_folder.File("error_log")); }

    static std::string Contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    // The scheduler's programs live in sbin, which a user's PATH may lack.
    static std::string FindProgram(const std::string& name)
    {
        std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
        path += ":/usr/sbin:/sbin:/usr/bin";
        size_t start = 0;
        while (start <= path.size()) {
            const size_t end = std::min(path.find(':', start), path.size());
            const std::string candidate = path.substr(start, end - start) + "/" + name;
            if (end > start && access(candidate.c_str(), X_OK) == 0)
                return candidate;
            start = end + 1;
        }
        return "";
    }

    static pid_t Spawn(const std::vector<std::string>& args, const std::string& output)
    {
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    bool Answers() const
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string path = Socket();
        if (path.size() >= sizeof address.sun_path) {
            close(fd);
            return false;
        }
        memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return ok;
    }

    bool WriteFiles()
    {
        namespace fs = std::filesystem;
        const std::string& d = m_folder.Path();
        std::error_code error;
        for (const char* sub : {"/bin/backend", "/out", "/spool", "/cache", "/state", "/tmp"})
            fs::create_directories(d + sub, error);
        // The backends run as lp: it must reach the programs (whatever the umask) and
        // write the captures.
        for (const char* sub : {"", "/bin", "/bin/backend"})
            chmod((d + sub).c_str(), 0755);
        const bool root = geteuid() == 0;
        if (root) {
            if (const passwd* lp = getpwnam("lp"))
                if (chown((d + "/out").c_str(), lp->pw_uid, lp->pw_gid) != 0)
                    return false;
        }
        // Everything of the host's ServerBin but its backends, then our own backend.
        for (const auto& entry : fs::directory_iterator("/usr/lib/cups", error))
            if (entry.path().filename() != "backend")
                fs::create_symlink(entry.path(), d + "/bin/" + entry.path().filename().string(), error);
        {
            std::ofstream backend(d + "/bin/backend/capture");
            backend << "#!/bin/sh\n"
                       "# capture:FILE - writes the job to FILE and its title to FILE.title.\n"
                       "if [ $# -eq 0 ]; then echo 'direct capture \"Unknown\" \"Capture to file\"'; exit 0; fi\n"
                       "out=${DEVICE_URI#capture:}\n"
                       "if [ $# -ge 6 ]; then cat \"$6\" > \"$out.part\" || exit 1\n"
                       "else cat > \"$out.part\" || exit 1; fi\n"
                       "printf '%s' \"$3\" > \"$out.title.part\" || exit 1\n"
                       "mv \"$out.title.part\" \"$out.title\" && mv \"$out.part\" \"$out\" || exit 1\n"
                       "exit 0\n";
            if (!backend)
                return false;
        }
        chmod((d + "/bin/backend/capture").c_str(), 0755);
        std::ofstream conf(d + "/cupsd.conf");
        conf << "Listen " << Socket() << "\n"
             << "LogLevel debug\nBrowsing No\nWebInterface No\n"
                "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                "<Location /admin>\nOrder allow,deny\nAllow all\n</Location>\n";
        std::ofstream files(d + "/cups-files.conf");
        files << "ServerRoot " << d << "\nRequestRoot " << d << "/spool\nCacheDir " << d << "/cache\n"
              << "StateDir " << d << "/state\nTempDir " << d << "/tmp\nServerBin " << d << "/bin\n"
              << "ErrorLog " << d << "/error_log\nAccessLog " << d << "/access_log\nPageLog " << d
              << "/page_log\nFileDevice Yes\n"
              << (root ? "User lp\nGroup lp\n" : "");
        return static_cast<bool>(conf) && static_cast<bool>(files);
    }

    TempFolder m_folder{"cups"};  // removed after the scheduler has stopped
    pid_t m_pid = -1;
    std::map<std::string, std::string> m_queues;

};
