#include "picture/LzwDecoder.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tunaro {

LzwDecoder::LzwDecoder(int minimumCodeSize, NextBlock nextBlock)
    : m_nextBlock(std::move(nextBlock)), m_minimumCodeSize(minimumCodeSize),
      m_clear(1 << std::clamp(minimumCodeSize, 0, 11)), m_end(m_clear + 1)
{
    if (minimumCodeSize < 0 || minimumCodeSize > 11) {
        m_failed = true;
        return;
    }
    for (int code = 0; code < m_clear; ++code)
        m_length[std::size_t(code)] = 1;
    reset();
}

void LzwDecoder::reset()
{
    m_next = m_clear + 2;
    m_codeSize = m_minimumCodeSize + 1;
}

bool LzwDecoder::nextCode(int& code)
{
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
    code = int(m_bits & ((1u << m_codeSize) - 1));
    m_bits >>= m_codeSize;
    m_bitCount -= m_codeSize;
    return true;
}

std::size_t LzwDecoder::decode(std::span<std::uint8_t> out)
{
    std::uint8_t* const base = out.data();
    const std::size_t size = out.size();
    if (size > std::numeric_limits<std::uint32_t>::max())
        m_failed = true;
    std::size_t filled = 0;
    int previous = -1;           // the code read last, -1 after a clear
    std::size_t previousAt = 0;  // where its string starts in out
    while (filled < size && !m_failed) {
        int code = 0;
        if (!nextCode(code) || code == m_end) {
            m_failed = true; // ended before the image was whole
            break;
        }
        if (code == m_clear) {
            reset();
            previous = -1;
            continue;
        }
        // The code of the entry this very code defines: the previous string and its own first
        // byte, which is only now being written.
        const bool definesItself = previous >= 0 && code == m_next && m_next < kMaxCodes;
        if (previous < 0) {
            if (code >= m_clear) {
                m_failed = true;
                break;
            }
        } else if (m_next < kMaxCodes) {
            if (code > m_next) {
                m_failed = true;
                break;
            }
            // The previous string and the first byte of this one: in out, the bytes from the
            // previous string's start up to and including the byte written next.
            const std::size_t entry = std::size_t(m_next);
            m_offset[entry] = std::uint32_t(previousAt);
            m_length[entry] = std::uint16_t(m_length[std::size_t(previous)] + 1);
            ++m_next;
            if (m_next == (1 << m_codeSize) && m_codeSize < 12)
                ++m_codeSize;
        } else if (code >= m_next) {
            m_failed = true;
            break;
        }

        const std::size_t length = m_length[std::size_t(code)];
        const std::size_t n = std::min(length, size - filled);
        std::uint8_t* const to = base + filled;
        if (code < m_clear) {
            *to = std::uint8_t(code);
        } else if (definesItself) {
            std::memcpy(to, base + previousAt, std::min(length - 1, n));
            if (n == length)
                to[length - 1] = base[previousAt];
        } else {
            std::memcpy(to, base + m_offset[std::size_t(code)], n);
        }
        previous = code;
        previousAt = filled;
        filled += n;
    }
    return filled;
}

} // namespace tunaro
