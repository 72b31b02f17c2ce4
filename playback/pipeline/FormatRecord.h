#pragma once

#include <cstddef>

namespace tunaro {

// The stream's PCM format, carried in the PCM ring ahead of the first frame.
struct FormatRecord {
    int bitsPerSample = 16;
    int channels = 2;
    int sampleRate = 44100;
    std::size_t bytesPerFrame = 0;
    std::size_t samplesPerFrame = 0;
};

} // namespace tunaro
