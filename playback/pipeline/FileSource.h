#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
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

struct OpenedSource {
    std::unique_ptr<FileSource> source; // null when the name cannot be read
    int error = 0;                      // errno when source is null
};

// Opens a file's source by its name; must not block on a name that is not a regular file.
using FileSourceOpener = std::function<OpenedSource(const std::string& name)>;

} // namespace tunaro
