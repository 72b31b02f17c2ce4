#pragma once

#include "common/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace tunaro {

// A regular file open for reading, or the errno that kept it from being opened.
struct OpenedFile {
    UniqueFd fd;            // valid unless error is set
    std::uint64_t size = 0; // at the time of the open
    int error = 0;
};

// Never waits on what the path names: the open is non-blocking, so a FIFO with no writer does
// not hold it, and a name that is not a regular file (FIFO, device, directory) fails with
// EINVAL, as a missing file fails with ENOENT. The descriptor returned blocks again, as the
// reads of a regular file do anyway.
inline OpenedFile openRegularFile(const std::string& path)
{
    OpenedFile file;
    file.fd.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (!file.fd.valid() || ::fstat(file.fd.get(), &status) != 0)
        file.error = errno;
    else if (!S_ISREG(status.st_mode))
        file.error = EINVAL;
    else if (const int flags = ::fcntl(file.fd.get(), F_GETFL);
             flags < 0 || ::fcntl(file.fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        file.error = errno;
    if (file.error != 0) {
        file.fd.reset();
        return file;
    }
    file.size = static_cast<std::uint64_t>(status.st_size);
    return file;
}

} // namespace tunaro
