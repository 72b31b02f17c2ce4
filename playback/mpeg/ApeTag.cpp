/*
 * Reads a 32-byte APE header or footer, and finds how far a tag covering the start of a span
 * reaches: from a header there, or from the first footer whose size reaches back to the start.
 */
#include "mpeg/ApeTag.h"

#include <algorithm>
#include <cstring>

namespace tunaro {

namespace {

constexpr char kPreamble[] = "APETAGEX";

std::uint32_t littleEndian32(std::span<const std::byte> bytes)
{
    return std::to_integer<std::uint32_t>(bytes[0]) | std::to_integer<std::uint32_t>(bytes[1]) << 8
        | std::to_integer<std::uint32_t>(bytes[2]) << 16 | std::to_integer<std::uint32_t>(bytes[3]) << 24;
}

} // namespace

std::optional<ApeTag::Field> ApeTag::parse(std::span<const std::byte> bytes)
{
    if (bytes.size() < kFieldLength || std::memcmp(bytes.data(), kPreamble, kPreambleLength) != 0)
        return std::nullopt;
    // Version (4 bytes), size (4), item count (4), flags (4), reserved (8); all little-endian.
    constexpr std::uint32_t kIsHeader = 1u << 29;
    // Bit 29 of the flags marks a header; the size at offset 12 counts the items and the footer.
    const std::uint32_t flags = littleEndian32(bytes.subspan(20));
    return Field{(flags & kIsHeader) != 0, littleEndian32(bytes.subspan(12))};
}

std::optional<std::uint64_t> ApeTag::lengthFromStart(std::span<const std::byte> bytes)
{
    if (const auto field = parse(bytes); field && field->isHeader)
        return kFieldLength + field->size;

    const auto preamble = std::begin(kPreamble);
    const auto preambleEnd = preamble + kPreambleLength;
    for (auto at = std::search(bytes.begin(), bytes.end(), reinterpret_cast<const std::byte*>(preamble),
                               reinterpret_cast<const std::byte*>(preambleEnd));
         at != bytes.end();
         at = std::search(at + 1, bytes.end(), reinterpret_cast<const std::byte*>(preamble),
                          reinterpret_cast<const std::byte*>(preambleEnd))) {
        const std::size_t pos = static_cast<std::size_t>(at - bytes.begin());
        const auto field = parse(bytes.subspan(pos));
        // A preamble with fewer than 32 bytes after it holds no field, so the search moves on.
        if (!field)
            continue;
        // A header further on starts a tag of its own; so does a footer whose tag begins later.
        if (field->isHeader || field->size < pos + kFieldLength)
            return std::nullopt;
        // Reached only when the footer's size is at least pos + 32, so its tag starts at or before
        // 0; a footer at 100 of size 50 starts at 82 and was rejected above.
        return pos + kFieldLength;
    }
    return std::nullopt;
}

} // namespace tunaro
