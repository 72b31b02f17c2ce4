#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tunaro {

// APE tags (versions 1 and 2): items framed by a 32-byte header and/or footer that begin
// "APETAGEX" and give the length of the items and the footer. Taggers put them before, between
// or after MPEG audio; none of it is audio. Any thread.
class ApeTag {
public:
    static constexpr std::size_t kFieldLength = 32; // a header or a footer
    static constexpr std::size_t kPreambleLength = 8;

    struct Field {
        bool isHeader = false;
        std::uint64_t size = 0; // items and footer, the header excluded
    };

    // The header or footer that bytes begin with, if they begin with one.
    static std::optional<Field> parse(std::span<const std::byte> bytes);

    // How many bytes from the start of bytes belong to a tag that covers that start: a whole
    // tag after a header there, or, when bytes begin with the items of a tag that has no header
    // (version 1, or version 2 written without one), up to the end of the first footer in bytes
    // whose tag reaches back to the start. nullopt when bytes do not begin inside a tag as far
    // as they show. The length may run past the end of bytes and of the stream.
    static std::optional<std::uint64_t> lengthFromStart(std::span<const std::byte> bytes);
};

} // namespace tunaro
