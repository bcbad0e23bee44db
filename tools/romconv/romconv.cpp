// romconv: turns a plain ROM image into the container that the Rom component loads.
//
//   romconv IMAGE CONTAINER
//   romconv -h | --help
//
// The image (at most 16 MiB) is scrambled, compressed and written with its length. The
// container is written to a temporary file beside CONTAINER and renamed over it once
// complete, so a failure leaves an existing file as it was and creates none.
//
// Exit status: 0 the container was written (or the usage text asked for), 1 an error with
// a one-line message on standard error naming the file and the reason, 2 a usage error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/RomImage.h"

namespace {

const char USAGE[] = "usage: romconv IMAGE CONTAINER\n"
                     "Turns a plain ROM image (at most 16 MiB) into a ROM container.\n"
                     "Exit status: 0 written, 1 an error (a message on standard error), 2 a usage error.\n";

// Reads at most MAX_LENGTH + 1 bytes of the file; 0, or the system's reason.
int ReadFile(const char* path, std::vector<uint8_t>& bytes)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return EISDIR;
    }
    bytes.clear();
    uint8_t buffer[65536];
    int error = 0;
    while (bytes.size() <= RomImage::MAX_LENGTH) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        if (got <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    ::close(fd);
    return error;
}

int WriteAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errno;
        if (put == 0)
            return EIO;
        done += static_cast<size_t>(put);
    }
    return 0;
}

// Writes the container through a temporary file beside `path` (a device or pipe directly);
// 0, or the system's reason. A replaced file keeps its permissions.
int WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    struct stat st {};
    mode_t mode = 0;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        if (::access(path.c_str(), W_OK) != 0)
            return errno;
        if (!S_ISREG(st.st_mode)) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0)
                return errno;
            int error = WriteAll(fd, bytes);
            if (::close(fd) != 0 && error == 0)
                error = errno;
            return error;
        }
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return errno;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    const size_t slash = path.rfind('/');
    std::string temp = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    temp += ".romconv-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return errno;
    int error = WriteAll(fd, bytes);
    if (error == 0 && ::fchmod(fd, mode) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temp.c_str());
    return error;
}

bool SameFile(const char* a, const char* b)
{
    struct stat sa {}, sb {};
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int Fail(const char* what, const char* path, const char* reason)
{
    std::fprintf(stderr, "romconv: %s %s: %s\n", what, path, reason);
    return 1;
}

// Writes the usage text to standard output: 0, or 1 with the system's reason on standard
// error when standard output does not take it (a full device).
int PrintUsage()
{
    errno = 0;
    if (std::fputs(USAGE, stdout) >= 0 && std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "romconv: Unable to write to standard output (%s)\n", std::strerror(error));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
            return PrintUsage();
    }
    for (int i = 1; i < argc; ++i) {
        // A name that starts with "-" is reachable as ./-name.
        if (argv[i][0] == '-') {
            std::fprintf(stderr, "romconv: unknown option %s\n%s", argv[i], USAGE);
            return 2;
        }
    }
    if (argc != 3) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    const char* image_path = argv[1];
    const char* container_path = argv[2];
    // Written over, the image would be lost.
    if (SameFile(image_path, container_path))
        return Fail("cannot write", container_path, "it is the image itself");
    std::vector<uint8_t> image;
    if (int error = ReadFile(image_path, image); error != 0)
        return Fail("cannot read", image_path, std::strerror(error));
    if (image.empty())
        return Fail("cannot convert", image_path, "the image is empty");
    if (image.size() > RomImage::MAX_LENGTH)
        return Fail("cannot convert", image_path, "the image is larger than 16 MiB");
    std::vector<uint8_t> container;
    if (!RomImage::Encode(image.data(), image.size(), container))
        return Fail("cannot compress", image_path, "the compressor failed");
    if (int error = WriteFile(container_path, container); error != 0)
        return Fail("cannot write", container_path, std::strerror(error));
    return 0;
}
