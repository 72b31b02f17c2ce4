#pragma once

#include <chrono>
#include <functional>

namespace tunaro {

// How long a test waits for what should happen soon: long enough for a loaded machine or a
// sanitizer build, short enough that a hang fails the test instead of blocking the run.
inline constexpr std::chrono::milliseconds kEventuallyBound{20'000};

// Polls pred until it holds (true) or the bound runs out (false).
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds bound = kEventuallyBound);

} // namespace tunaro
