/*
 * Finds one frame's body inside a raw ID3v2 tag by walking its frame headers from the end of the
 * tag header (and any extended header). Header length, id length and the way sizes are encoded all
 * depend on the major version. Matching is on the id bytes alone, and the first match is returned
 * as a view into tag.
 */
#include "tags/RawTextFrame.h"

#include <cstdint>

namespace tunaro {

namespace {

constexpr std::size_t kTagHeaderLength = 10;

std::uint32_t bigEndian(std::string_view bytes, std::size_t count)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

// Seven bits per byte, with the top bit ignored: bytes 00 00 02 01 give 2 << 7 | 1 = 257.
std::uint32_t synchsafe(std::string_view bytes)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 7 | (static_cast<unsigned char>(bytes[i]) & 0x7F);
    return value;
}

} // namespace

std::optional<std::string_view> rawTextFrame(std::string_view tag, std::string_view id)
{
    if (tag.size() < kTagHeaderLength || !tag.starts_with("ID3"))
        return std::nullopt;
    // Byte 3 is the major version; in the flags byte, 0x80 marks unsynchronisation and 0x40 an
    // extended header.
    const unsigned version = static_cast<unsigned char>(tag[3]);
    const unsigned tagFlags = static_cast<unsigned char>(tag[5]);
    if (version < 2 || version > 4 || (tagFlags & 0x80) != 0)
        return std::nullopt;
    // A 2.2 frame header is a 3-byte id and a 3-byte size; in 2.3 and 2.4 it is a 4-byte id, a
    // 4-byte size and 2 flag bytes.
    const std::size_t idLength = version == 2 ? 3 : 4;
    const std::size_t headerLength = version == 2 ? 6 : 10;
    if (id.size() != idLength)
        return std::nullopt;

    std::size_t pos = kTagHeaderLength;
    if (version >= 3 && (tagFlags & 0x40) != 0) {
        // The extended header: in 2.3 its size leaves out the size's own four bytes.
        if (tag.size() < pos + 4)
            return std::nullopt;
        const std::string_view size = tag.substr(pos, 4);
        // The 2.4 synchsafe size already counts its own four bytes, so it is added as it is.
        pos += version == 3 ? 4 + bigEndian(size, 4) : synchsafe(size);
    }
    // A zero byte where an id would start begins the padding, so the walk ends there.
    while (pos + headerLength <= tag.size() && tag[pos] != '\0') {
        const std::string_view header = tag.substr(pos, headerLength);
        const std::size_t size = version == 2 ? bigEndian(header.substr(3), 3)
                                 : version == 3 ? bigEndian(header.substr(4), 4)
                                                : synchsafe(header.substr(4));
        pos += headerLength;
        // pos never exceeds the tag's size here, so comparing with the remaining length cannot
        // wrap the way pos + size could.
        if (size > tag.size() - pos)
            return std::nullopt;
        if (header.substr(0, idLength) == id) {
            // 2.3: compressed 0x80, encrypted 0x40; 2.4: compressed 0x08, encrypted 0x04,
            // unsynchronised 0x02, a data length before the data 0x01.
            const unsigned format = version == 2 ? 0 : static_cast<unsigned char>(header[9]);
            if ((version == 3 && (format & 0xC0) != 0) || (version == 4 && (format & 0x0F) != 0))
                return std::nullopt;
            return tag.substr(pos, size);
        }
        pos += size;
    }
    return std::nullopt;
}

} // namespace tunaro
