#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace tunaro {

// Decodes the LZW-compressed colour indices of one GIF image, whole, into one buffer, from
// the image's data sub-blocks, which it pulls one by one as it needs them. Every string of the
// code table has been written to the buffer before (a new entry is the string just written and
// the first byte after it), so a code is decoded by copying its string from where it was
// written: no prefix chain is walked, byte by byte, backwards. That is why the image is decoded
// whole and not row by row.
// Not thread-safe: one image, one thread.
class LzwDecoder {
public:
    // The next data sub-block's bytes; an empty span when there are no more.
    using NextBlock = std::function<std::span<const std::uint8_t>()>;

    // minimumCodeSize as the image data gives it; above 11 the data is refused (decode() fails).
    LzwDecoder(int minimumCodeSize, NextBlock nextBlock);

    // Fills out with the image's indices, in the order they are stored. Returns how many were
    // written: fewer than out.size() when the data is damaged or ends (end code or no more
    // blocks) before out is full. Call once per image.
    std::size_t decode(std::span<std::uint8_t> out);

private:
    static constexpr int kMaxCodes = 4096;

    bool nextCode(int& code);
    void reset();

    NextBlock m_nextBlock;
    std::span<const std::uint8_t> m_block;
    std::uint32_t m_bits = 0; // bits read and not yet used, lowest first
    int m_bitCount = 0;
    bool m_failed = false;

    int m_minimumCodeSize;
    int m_clear;
    int m_end;
    int m_next = 0;     // the code the next table entry gets
    int m_codeSize = 0; // bits per code now

    // Where in the output each entry's string was first written, and its length; the strings
    // of codes below m_clear are the code itself.
    std::array<std::uint32_t, kMaxCodes> m_offset{};
    std::array<std::uint16_t, kMaxCodes> m_length{};
};

} // namespace tunaro
