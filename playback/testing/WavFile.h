#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tunaro {

// Interleaved 16-bit PCM with its rate and channel count: a capture of the sound server's sink,
// read from or written to a WAV file. Captures are s16le, so that is the one format read.
struct WavFile {
    int channels = 0;
    int sampleRate = 0;
    std::vector<std::int16_t> samples; // interleaved

    std::size_t frames() const { return channels > 0 ? samples.size() / std::size_t(channels) : 0; }

    // The file's "fmt " and "data" chunks; nothing when it is not 16-bit PCM WAV. A recorder
    // ended by a signal leaves a data size that does not match the file (0, all ones, or too
    // large): then what the file holds is taken.
    static std::optional<WavFile> read(const std::filesystem::path& path);
    // A plain 44-byte header and the samples; false when the file cannot be written.
    bool write(const std::filesystem::path& path) const;
};

} // namespace tunaro
