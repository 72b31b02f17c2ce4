#pragma once

// What the fuzz targets do when a property fails or a wait runs out: abort, so that libFuzzer
// reports the input that did it and keeps it as an artifact.

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tunaro::fuzz {

// A wait on another thread that outlasts this is a hang. Far beyond what a few kilobytes take
// under the sanitizers, and well under the -timeout scripts/fuzz gives, so that the report
// comes from here with the reason.
inline constexpr std::chrono::seconds kHangBound{10};

[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what)
{
    if (!ok)
        fail(what);
}

} // namespace tunaro::fuzz
