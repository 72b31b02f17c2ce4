#pragma once

#include "common/UniqueFd.h"
#include "pipeline/FileSource.h"

#include <memory>
#include <string>

namespace tunaro {

// A regular file read through a descriptor of its own, closed with the source.
class DescriptorFileSource final : public FileSource {
public:
    // The pipeline's FileSourceOpener unless it is given another. Opens as openRegularFile()
    // does: never blocks on a name that is not a regular file, which fails with EINVAL.
    static OpenedSource open(const std::string& name);

    DescriptorFileSource(const DescriptorFileSource&) = delete;
    DescriptorFileSource& operator=(const DescriptorFileSource&) = delete;

    ssize_t read(std::span<std::byte> buffer) override;
    int seek(std::uint64_t offset) override;

private:
    explicit DescriptorFileSource(UniqueFd fd) : m_fd(std::move(fd)) {}

    const UniqueFd m_fd;
};

} // namespace tunaro
