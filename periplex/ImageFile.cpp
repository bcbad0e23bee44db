// The image is opened for reading first and examined through that descriptor (its mode
// and its file system), so the decision is about the file actually opened. Root's
// power to write a file whatever its mode is not used: a file nobody may write stays
// unwritten.
#include "periplex/ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace periplex {

FILE* OpenImage(const char* path, bool marked_read_only, bool* write_protected)
{
    *write_protected = true;
    const int reader = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (reader < 0)
        return nullptr;
    struct stat info {};
    struct statvfs volume {};
    const bool writable = !marked_read_only && fstat(reader, &info) == 0 && (info.st_mode & 0222) != 0 &&
                          fstatvfs(reader, &volume) == 0 && (volume.f_flag & ST_RDONLY) == 0;
    if (writable) {
        const int writer = open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
        struct stat again {};
        if (writer >= 0 && fstat(writer, &again) == 0 && again.st_dev == info.st_dev && again.st_ino == info.st_ino) {
            if (FILE* file = fdopen(writer, "rb+")) {
                close(reader);
                *write_protected = false;
                return file;
            }
        }
        if (writer >= 0)
            close(writer);
    }
    FILE* file = fdopen(reader, "rb");
    if (file == nullptr)
        close(reader);
    return file;
}

}  // namespace periplex
