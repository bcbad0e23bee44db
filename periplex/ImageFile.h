// Opening a disc image file for a drive. An image is write-protected for every user,
// root included, when its file has no write permission bit, when it lies on a read-only
// file system, or when the model marks it read-only: such an image is only ever opened
// for reading. Any other image is opened for reading and writing where the user may,
// else for reading (write-protected).
#pragma once

#include <cstdio>

namespace periplex {

// The open image, or null (errno set) when the path does not open even for reading.
// `write_protected` tells which way it was opened. The writable descriptor is checked to
// be the same file as the one examined, so nothing swapped in between is written.
FILE* OpenImage(const char* path, bool marked_read_only, bool* write_protected);

}  // namespace periplex
