/*
 * Decodes GIF LZW codes into indices on demand. read() pulls codes via nextCode(), which refills a
 * little-endian bit buffer from sub-blocks, grows the table, and writes each string in place with
 * writeString(). A string that overruns the caller's span is parked in m_pending and served first
 * by the next read().
 */
#include "LzwDecoder.h"

#include <algorithm>
#include <cstring>

namespace tunaro {

// The clamp keeps the shift defined even for a refused size. Size 8 gives clear code 256 and end
// code 257.
LzwDecoder::LzwDecoder(int minimumCodeSize, NextBlock nextBlock)
    : m_nextBlock(std::move(nextBlock)), m_minimumCodeSize(minimumCodeSize),
      m_clear(1 << std::clamp(minimumCodeSize, 0, 11)), m_end(m_clear + 1)
{
    if (minimumCodeSize < 0 || minimumCodeSize > 11) {
        m_failed = true;
        return;
    }
    // Codes below the clear code are single-byte roots. Longer strings are built from these.
    for (int code = 0; code < m_clear; ++code) {
        m_suffix[std::size_t(code)] = std::uint8_t(code);
        m_first[std::size_t(code)] = std::uint8_t(code);
        m_length[std::size_t(code)] = 1;
    }
    reset();
}

void LzwDecoder::reset()
{
    // Size 8 starts at 9-bit codes, with entry 258 the first free one.
    m_next = m_clear + 2;
    m_codeSize = m_minimumCodeSize + 1;
    m_previous = -1;
}

bool LzwDecoder::nextCode(int& code)
{
    // Bytes enter above the unused bits, lowest first. Since fewer than 12 bits remain before each
    // byte is added, at most 19 bits are held.
    while (m_bitCount < m_codeSize) {
        while (m_block.empty()) {
            m_block = m_nextBlock();
            if (m_block.empty())
                return false;
        }
        m_bits |= std::uint32_t(m_block.front()) << m_bitCount;
        m_block = m_block.subspan(1);
        m_bitCount += 8;
    }
    // With 9-bit codes the mask is 0x1FF.
    code = int(m_bits & ((1u << m_codeSize) - 1));
    m_bits >>= m_codeSize;
    m_bitCount -= m_codeSize;
    return true;
}

void LzwDecoder::writeString(int code, std::uint8_t* out) const
{
    // Follows the prefix links from the last byte back to the first, so the string lands in order
    // without reversal.
    for (int at = m_length[std::size_t(code)] - 1; at > 0; --at) {
        out[at] = m_suffix[std::size_t(code)];
        code = m_prefix[std::size_t(code)];
    }
    out[0] = m_suffix[std::size_t(code)];
}

bool LzwDecoder::read(std::span<std::uint8_t> out)
{
    std::size_t filled = 0;
    const std::size_t wanted = out.size();
    // Bytes owed from a string cut off by the last call come first.
    if (m_pendingSize > 0) {
        const std::size_t n = std::min<std::size_t>(std::size_t(m_pendingSize), wanted);
        std::memcpy(out.data(), m_pending.data() + m_pendingAt, n);
        m_pendingAt += int(n);
        m_pendingSize -= int(n);
        filled = n;
    }
    while (filled < wanted) {
        int code = 0;
        // Once failed, every later read fails at once.
        if (m_failed || !nextCode(code)) {
            m_failed = true;
            return false;
        }
        if (code == m_clear) {
            reset();
            continue;
        }
        if (code == m_end) {
            m_failed = true; // ended before the image was whole
            return false;
        }
        // The first code after a clear has no previous string, so it must be a root.
        if (m_previous < 0) {
            if (code >= m_clear) {
                m_failed = true;
                return false;
            }
        } else if (m_next < kMaxCodes) {
            // A code equal to m_next is the one being defined, the case handled below. Anything
            // higher is undefined.
            if (code > m_next) {
                m_failed = true;
                return false;
            }
            // The new entry is the previous string and the first byte of this one, which for
            // the code being defined right now is the previous string's first byte.
            const std::size_t entry = std::size_t(m_next);
            m_prefix[entry] = std::uint16_t(m_previous);
            m_first[entry] = m_first[std::size_t(m_previous)];
            m_suffix[entry] = code == m_next ? m_first[std::size_t(m_previous)] : m_first[std::size_t(code)];
            m_length[entry] = std::uint16_t(m_length[std::size_t(m_previous)] + 1);
            ++m_next;
            // Widens the code at each power of two up to 12 bits. For example, entry 512 under 9
            // bits switches to 10.
            if (m_next == (1 << m_codeSize) && m_codeSize < 12)
                ++m_codeSize;
        } else if (code >= m_next) {
            m_failed = true;
            return false;
        }
        m_previous = code;
        const std::size_t length = m_length[std::size_t(code)];
        if (length <= wanted - filled) {
            writeString(code, out.data() + filled);
            filled += length;
        } else {
            // The string runs past this row: the rest is owed to the next read.
            writeString(code, m_pending.data());
            const std::size_t n = wanted - filled;
            std::memcpy(out.data() + filled, m_pending.data(), n);
            m_pendingAt = int(n);
            m_pendingSize = int(length - n);
            filled = wanted;
        }
    }
    return true;
}

} // namespace tunaro
