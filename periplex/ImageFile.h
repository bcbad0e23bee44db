// Opening and moving the bytes of a disc image file for a drive. An image is
// write-protected for every user, root included, when its file has no write permission
// bit, when it lies on a read-only file system, or when the model marks it read-only:
// such an image is only ever opened for reading. Any other image is opened for reading
// and writing where the user may, else for reading (write-protected).
//
// Transfers go straight to the descriptor at their offset, with no buffer in between:
// every read sees the file as it is at that moment (cut short, grown or rewritten on the
// host while the disc is in), and a sector the file no longer holds is reported as
// missing instead of being served from an earlier copy.
#pragma once

#include <cstddef>
#include <cstdint>

namespace periplex {

// The open image's descriptor, or -1 (errno set) when the path does not open even for
// reading. `write_protected` tells which way it was opened. The writable descriptor is
// checked to be the same file as the one examined, so nothing swapped in between is
// written.
int OpenImage(const char* path, bool marked_read_only, bool* write_protected);

// The file's length now; -1 when it cannot be read.
int64_t ImageLength(int fd);

// Reads `count` bytes at `offset`; false when the file does not hold them all now or the
// read fails.
bool ReadImage(int fd, uint64_t offset, void* buffer, size_t count);

// Writes `count` bytes at `offset`; false when they were not all written.
bool WriteImage(int fd, uint64_t offset, const void* buffer, size_t count);

}  // namespace periplex
