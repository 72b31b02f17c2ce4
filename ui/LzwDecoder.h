#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace tunaro {

// Decodes the LZW-compressed colour indices of one GIF image, as many at a time as the caller
// asks for (a row), from the image's data sub-blocks, which it pulls one by one as it needs
// them. Each string of the code table is written straight to its place in the output, last
// byte first, from the table's prefix links: no stack, no copy.
// Not thread-safe: one image, one thread.
class LzwDecoder {
public:
    // The next data sub-block's bytes; an empty span when there are no more.
    using NextBlock = std::function<std::span<const std::uint8_t>()>;

    // minimumCodeSize as the image data gives it; above 11 the data is refused (read() fails).
    LzwDecoder(int minimumCodeSize, NextBlock nextBlock);

    // Fills out with the next indices. False when the data is damaged or ends (end code or no
    // more blocks) before out is full; what was decoded before that is in out.
    bool read(std::span<std::uint8_t> out);

private:
    static constexpr int kMaxCodes = 4096;

    bool nextCode(int& code);
    void reset();
    // Writes the string of code to out[0, length), last byte first.
    void writeString(int code, std::uint8_t* out) const;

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
    int m_previous = -1; // the code read last, -1 after a clear
    // A string that did not fit the last read(): the bytes still owed, from m_pending's start.
    std::array<std::uint8_t, kMaxCodes> m_pending{};
    int m_pendingAt = 0;
    int m_pendingSize = 0;

    std::array<std::uint16_t, kMaxCodes> m_prefix{};
    std::array<std::uint8_t, kMaxCodes> m_suffix{};
    std::array<std::uint8_t, kMaxCodes> m_first{};   // the string's first byte
    std::array<std::uint16_t, kMaxCodes> m_length{}; // the string's length
};

} // namespace tunaro
