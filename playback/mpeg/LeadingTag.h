#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tunaro {

// Where the audio of an MP3 file begins, judged from the file's first ten bytes: after a
// leading ID3v2 tag of major version 2, 3 or 4 (and a version-4 footer when one is flagged),
// otherwise at 0. Any thread.
class LeadingTag {
public:
    static constexpr std::size_t kHeaderLength = 10;

    // head holds the file's first bytes (fewer than ten when the file is that short).
    static std::uint64_t audioOffset(std::span<const std::byte> head);
};

} // namespace tunaro
