// The host's printers through CUPS: the printer list, the default printer, spool files
// and raw jobs.
//
// Each job goes over a connection of its own, so that a job that fails half-way can be
// dropped by closing the connection and then cancelled, leaving no half document on
// the printer. A broken connection must not end the emulator: SIGPIPE is held back on
// the calling thread while libcups writes and any SIGPIPE raised meanwhile is consumed.
#include "wharfile2/HostPrinter.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

namespace host_printer {
namespace {

// Holds SIGPIPE back on this thread for its lifetime; one raised meanwhile is consumed.
class QuietPipe {
public:
    QuietPipe()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_was_pending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &m_old);
    }
    ~QuietPipe()
    {
        if (!m_was_pending) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec now{0, 0};
            while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    QuietPipe(const QuietPipe&) = delete;
    QuietPipe& operator=(const QuietPipe&) = delete;

private:
    sigset_t m_old;
    bool m_was_pending;
};

struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpCloser>;

// A connection to the scheduler libcups is set up for.
Connection Connect(std::string* reason)
{
    Connection http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr));
    if (http == nullptr && reason != nullptr)
        *reason = std::string("cannot reach the print scheduler ") + cupsServer() + ": " + cupsLastErrorString();
    return http;
}

bool Succeeded(ipp_status_t status)
{
    return static_cast<int>(status) < 0x100;
}

} // namespace

std::vector<std::string> ListPrinters()
{
    QuietPipe quiet;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        if (dests[i].instance == nullptr && dests[i].name != nullptr)
            names.emplace_back(dests[i].name);
    cupsFreeDests(count, dests);
    return names;
}

bool PrinterExists(const std::string& name, std::string* reason)
{
    QuietPipe quiet;
    Connection http = Connect(reason);
    if (http == nullptr)
        return false;
    cups_dest_t* dest = cupsGetNamedDest(http.get(), name.c_str(), nullptr);
    if (dest == nullptr) {
        *reason = cupsLastErrorString();
        return false;
    }
    cupsFreeDests(1, dest);
    return true;
}

std::string DefaultPrinter(std::string* reason)
{
    QuietPipe quiet;
    Connection http = Connect(reason);
    if (http == nullptr)
        return "";
    cups_dest_t* dest = cupsGetNamedDest(http.get(), nullptr, nullptr);
    if (dest == nullptr) {
        *reason = cupsLastErrorString();
        return "";
    }
    std::string name = dest->name != nullptr ? dest->name : "";
    cupsFreeDests(1, dest);
    if (name.empty())
        *reason = "no default printer";
    return name;
}

int MakeSpoolFile(std::string* path)
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error)
        folder = "/tmp";
    std::string name = (folder / "prnXXXXXX").string();
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        *path = name;
    return fd;
}

bool SubmitJob(const std::string& printer, const std::string& title, int fd, bool raw, std::string* reason)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        *reason = strerror(errno);
        return false;
    }
    if (st.st_size == 0)
        return true;
    QuietPipe quiet;
    Connection http = Connect(reason);
    if (http == nullptr)
        return false;
    const int job = cupsCreateJob(http.get(), printer.c_str(), title.c_str(), 0, nullptr);
    if (job == 0) {
        *reason = cupsLastErrorString();
        return false;
    }
    std::string host_error;
    bool ok = cupsStartDocument(http.get(), printer.c_str(), job, title.c_str(),
                                raw ? CUPS_FORMAT_RAW : CUPS_FORMAT_AUTO, 1) == HTTP_STATUS_CONTINUE;
    auto piece = std::make_unique<char[]>(PIECE);
    off_t at = 0;
    while (ok) {
        const ssize_t n = pread(fd, piece.get(), PIECE, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            host_error = strerror(errno);
            ok = false;
        }
        if (n <= 0)
            break;
        ok = cupsWriteRequestData(http.get(), piece.get(), static_cast<size_t>(n)) == HTTP_STATUS_CONTINUE;
        at += n;
    }
    if (ok)
        ok = Succeeded(cupsFinishDocument(http.get(), printer.c_str()));
    if (ok)
        return true;
    *reason = host_error.empty() ? cupsLastErrorString() : host_error;
    // Closing the connection drops the unfinished document; the job goes too.
    http.reset();
    if (Connection again = Connect(nullptr))
        cupsCancelJob2(again.get(), printer.c_str(), job, 0);
    return false;
}

} // namespace host_printer
