#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace tunaro {

// The decoding side's view of a stream of bytes: contiguous windows from the current position
// and dropping what has been used. Lets the frame search run on the byte ring or, in tests, on
// plain memory. Used by one thread.
class ByteSource {
public:
    static constexpr std::size_t kMaxWindow = 8192;

    virtual ~ByteSource() = default;

    // Up to n (<= kMaxWindow) bytes from the current position; fewer only when the stream ends
    // first. nullopt when the caller is being stopped. Valid until the next call.
    virtual std::optional<std::span<const std::byte>> window(std::size_t n) = 0;
    virtual void drop(std::size_t n) = 0;
};

} // namespace tunaro
