#include "pipeline/DescriptorFileSource.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tunaro {

OpenedSource DescriptorFileSource::open(const std::string& name)
{
    // O_NONBLOCK keeps open() from waiting for a FIFO's writer; only regular files are read.
    UniqueFd owned(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!owned.valid())
        return {nullptr, errno};
    const int fd = owned.get();
    std::unique_ptr<FileSource> source(new DescriptorFileSource(std::move(owned)));
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return {nullptr, errno};
    if (!S_ISREG(info.st_mode))
        return {nullptr, EINVAL};
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return {nullptr, errno};
    return {std::move(source), 0};
}

ssize_t DescriptorFileSource::read(std::span<std::byte> buffer)
{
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
