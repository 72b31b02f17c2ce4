#pragma once

#include <string>

namespace tunaro::bench {

// Decoding as fast as it goes, as two programs run from outside: `tunaro-render --device=null
// FILE` (the whole pipeline into a device that completes every buffer at once) against
// `mpg123 -t -q FILE` (decoding with no output), in pairs run one after the other, so that the
// machine's load falls on both alike. Prints each pair and the medians of the ratios of wall
// time and of CPU time (user + system, from wait4). Nothing is asserted.
void compareDecodePath(const std::string& file, const std::string& renderProgram, int pairs);

} // namespace tunaro::bench
