#pragma once

#include <cstdint>

namespace tunaro {

// The clock a hand-over's deadline is read on: CLOCK_MONOTONIC, in nanoseconds, which every
// process of the machine reads alike (it does not jump when the wall clock is set, and the
// caller's own wait for the answer is timed on it too).
std::uint64_t handOverClockNs();

} // namespace tunaro
