// Large files read through a read-only mapping of the page cache rather than copied.
#pragma once

#include <cstddef>

namespace orvenna::text::detail {

// Maps the first `size` bytes of the regular file open on fd, read-only; null where the
// system cannot. Pages that another program cuts off the file while it is mapped read as zero
// bytes instead of stopping the program.
const char* MapFile(int fd, size_t size);
void UnmapFile(const char* data, size_t size);

}  // namespace orvenna::text::detail
