#include "mpeg/LeadingTag.h"

namespace tunaro {

std::uint64_t LeadingTag::audioOffset(std::span<const std::byte> head)
{
    if (head.size() < kHeaderLength || head[0] != std::byte{'I'} || head[1] != std::byte{'D'}
        || head[2] != std::byte{'3'})
        return 0;

    const int majorVersion = std::to_integer<int>(head[3]);
    // Unknown versions are not skipped by their size: their body is left to the frame search.
    if (majorVersion < 2 || majorVersion > 4)
        return kHeaderLength;

    // A 28-bit "synchsafe" size: seven bits per byte, the top bit ignored.
    std::uint64_t size = 0;
    for (std::size_t i = 6; i < 10; ++i)
        size = (size << 7) | (std::to_integer<std::uint64_t>(head[i]) & 0x7F);

    const bool hasFooter = majorVersion == 4 && (std::to_integer<int>(head[5]) & 0x10) != 0;
    return kHeaderLength + size + (hasFooter ? kHeaderLength : 0);
}

} // namespace tunaro
