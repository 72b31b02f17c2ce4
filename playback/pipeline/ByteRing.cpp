/*
 * Implements the ring's cycle: the writer reserves free space just after the buffered bytes, fills
 * it and commits it, and the reader takes a contiguous window of the oldest bytes, then drops what
 * it used. Each member takes the one mutex, so the counters and the end-of-file flag are seen
 * consistently from both threads.
 */
#include "pipeline/ByteRing.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tunaro {

ByteRing::ByteRing() : m_storage(kCapacity + kOverflow) {}

std::array<std::span<std::byte>, 2> ByteRing::reserve(std::size_t n)
{
    std::scoped_lock lock(m_mutex);
    if (kCapacity - m_buffered < n)
        return {};
    // Free space begins right after the buffered bytes, wrapped; e.g. readPos 131000 with 100
    // buffered puts the write at 28.
    const std::size_t writePos = (m_readPos + m_buffered) % kCapacity;
    const std::size_t first = std::min(n, kCapacity - writePos);
    return {std::span<std::byte>(m_storage.data() + writePos, first),
            std::span<std::byte>(m_storage.data(), n - first)};
}

void ByteRing::commit(std::size_t n)
{
    std::scoped_lock lock(m_mutex);
    if (n > kCapacity - m_buffered)
        throw std::logic_error("byte ring overfilled");
    m_buffered += n;
}

void ByteRing::setEndOfFile()
{
    std::scoped_lock lock(m_mutex);
    m_endOfFile = true;
}

ByteRing::Window ByteRing::window(std::size_t n)
{
    std::scoped_lock lock(m_mutex);
    if (n > kOverflow)
        throw std::logic_error("byte ring window too large");
    const std::size_t length = std::min(n, m_buffered);
    // A window crossing the ring's end is completed by copying the wrapped bytes from the ring's
    // start into the overflow area, which n <= kOverflow guarantees is large enough.
    if (m_readPos + length > kCapacity)
        std::memcpy(m_storage.data() + kCapacity, m_storage.data(), m_readPos + length - kCapacity);
    return Window{std::span<const std::byte>(m_storage.data() + m_readPos, length), m_endOfFile};
}

void ByteRing::drop(std::size_t n)
{
    std::scoped_lock lock(m_mutex);
    if (n > m_buffered)
        throw std::logic_error("byte ring dropped more than it holds");
    m_buffered -= n;
    m_readPos = (m_readPos + n) % kCapacity;
}

std::size_t ByteRing::buffered() const
{
    std::scoped_lock lock(m_mutex);
    return m_buffered;
}

bool ByteRing::endOfFile() const
{
    std::scoped_lock lock(m_mutex);
    return m_endOfFile;
}

} // namespace tunaro
