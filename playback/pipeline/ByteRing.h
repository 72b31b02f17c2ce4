#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

namespace tunaro {

// The bytes read from the file and not yet used by the decoder: a ring of kCapacity bytes with
// kOverflow bytes after its end, so that a read window running past the end of the ring can be
// made contiguous by copying the ring's first bytes there.
//
// One writer (the reading thread) and one reader (the decoding thread). The writer fills the
// free part through reserve()/commit() without the lock: the reader never touches free bytes,
// and commit() publishes them under the lock. The overflow area belongs to the reader alone.
// [W], [R]: the side that changes a field (under the lock).
class ByteRing {
public:
    static constexpr std::size_t kCapacity = 131072;
    static constexpr std::size_t kOverflow = 8192;

    ByteRing();

    // Writer: room for n bytes as up to two pieces (the second when it wraps to the start),
    // or two empty pieces when fewer than n bytes are free.
    std::array<std::span<std::byte>, 2> reserve(std::size_t n);
    void commit(std::size_t n);
    void setEndOfFile();

    struct Window {
        std::span<const std::byte> bytes; // min(n, buffered) contiguous bytes
        bool endOfFile = false;           // nothing more will be added
    };
    // Reader: the next bytes, n <= kOverflow. Valid until drop().
    Window window(std::size_t n);
    void drop(std::size_t n);

    std::size_t buffered() const;
    bool endOfFile() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::byte> m_storage; // kCapacity + kOverflow
    std::size_t m_readPos = 0;        // [R]
    std::size_t m_buffered = 0;       // [W] adds, [R] drops
    bool m_endOfFile = false;         // [W]
};

} // namespace tunaro
