#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <sys/types.h>

namespace tunaro {

// The reading stage's view of a file: its bytes in order from a position. A read may block
// for as long as the file system takes, and for ever on a mount that stopped answering. Used
// by one thread at a time; owned by the reading stage, which frees it only once no read is
// under way, so a source never has to interrupt one.
class FileSource {
public:
    virtual ~FileSource() = default;

    // Up to buffer.size() bytes at the current position: the count read, 0 at the end of the
    // file, or -errno. EINTR is handled inside.
    virtual ssize_t read(std::span<std::byte> buffer) = 0;
    // Moves the position to offset bytes from the start: 0, or -errno.
    virtual int seek(std::uint64_t offset) = 0;
};

} // namespace tunaro
