// The image is opened for reading first and examined through that descriptor (its mode
// and its file system), so the decision is about the file actually opened. Root's
// power to write a file whatever its mode is not used: a file nobody may write stays
// unwritten.
#include "periplex/ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace periplex {

int OpenImage(const char* path, bool marked_read_only, bool* write_protected)
{
    *write_protected = true;
    const int reader = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (reader < 0)
        return -1;
    struct stat info {};
    struct statvfs volume {};
    const bool writable = !marked_read_only && fstat(reader, &info) == 0 && (info.st_mode & 0222) != 0 &&
                          fstatvfs(reader, &volume) == 0 && (volume.f_flag & ST_RDONLY) == 0;
    if (writable) {
        const int writer = open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
        struct stat again {};
        if (writer >= 0 && fstat(writer, &again) == 0 && again.st_dev == info.st_dev && again.st_ino == info.st_ino) {
            close(reader);
            *write_protected = false;
            return writer;
        }
        if (writer >= 0)
            close(writer);
    }
    return reader;
}

int64_t ImageLength(int fd)
{
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0)
        return -1;
    return static_cast<int64_t>(info.st_size);
}

bool ReadImage(int fd, uint64_t offset, void* buffer, size_t count)
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        if (offset + done > static_cast<uint64_t>(INT64_MAX))
            return false;
        const ssize_t got = pread(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;  // an error, or the end of the file before the last byte
        done += static_cast<size_t>(got);
    }
    return true;
}

bool WriteImage(int fd, uint64_t offset, const void* buffer, size_t count)
{
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        if (offset + done > static_cast<uint64_t>(INT64_MAX))
            return false;
        const ssize_t put = pwrite(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

}  // namespace periplex
