/*
 * Opens a regular file and reads or seeks its own descriptor directly, reporting failures as
 * negative errno values.
 */
#include "pipeline/DescriptorFileSource.h"

#include "common/RegularFile.h"

#include <unistd.h>

#include <cerrno>

namespace tunaro {

OpenedSource DescriptorFileSource::open(const std::string& name)
{
    OpenedFile file = openRegularFile(name);
    if (file.error != 0)
        return {nullptr, file.error};
    return {std::unique_ptr<FileSource>(new DescriptorFileSource(std::move(file.fd))), 0};
}

ssize_t DescriptorFileSource::read(std::span<std::byte> buffer)
{
    // A read interrupted by a signal is retried; any other error returns -errno, and a count of 0
    // is passed through as is.
    for (;;) {
        const ssize_t count = ::read(m_fd.get(), buffer.data(), buffer.size());
        if (count >= 0)
            return count;
        if (errno != EINTR)
            return -errno;
    }
}

int DescriptorFileSource::seek(std::uint64_t offset)
{
    return ::lseek(m_fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0 ? -errno : 0;
}

} // namespace tunaro
