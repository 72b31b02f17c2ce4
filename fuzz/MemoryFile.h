#pragma once

#include "FuzzCheck.h"
#include "common/UniqueFd.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tunaro::fuzz {

// The input as a regular file that lives in memory only, opened by name as a user's file is.
class MemoryFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size) : m_fd(::memfd_create("fuzz-input.mp3", MFD_CLOEXEC))
    {
        if (!m_fd.valid())
            fail("memfd_create");
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = ::write(m_fd.get(), data + done, size - done);
            if (n <= 0)
                fail("writing the input");
            done += std::size_t(n);
        }
    }

    std::string name() const { return "/proc/self/fd/" + std::to_string(m_fd.get()); }

private:
    UniqueFd m_fd;
};

} // namespace tunaro::fuzz
