// Prints the stretches of sound in a 16-bit PCM WAV capture, one line each:
//   START_MS END_MS FREQUENCY_HZ SOUND_MS
// A stretch ends where at least minGapMs of silence follows (every sample below 1% of full
// scale). SOUND_MS counts the milliseconds of the stretch that hold sound, so a short dropout
// inside it does not count. The frequency is estimated from the zero crossings of the first
// channel.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

namespace {

struct Wav {
    int channels = 0;
    int sampleRate = 0;
    std::vector<std::int16_t> samples; // interleaved
};

std::uint32_t le32(const char* p)
{
    return std::uint32_t(std::uint8_t(p[0])) | std::uint32_t(std::uint8_t(p[1])) << 8
        | std::uint32_t(std::uint8_t(p[2])) << 16 | std::uint32_t(std::uint8_t(p[3])) << 24;
}

bool readWav(const char* path, Wav& wav)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const char* chunk = bytes.data() + pos;
        std::size_t size = le32(chunk + 4);
        std::size_t body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && body + 16 <= bytes.size()) {
            wav.channels = std::uint8_t(bytes[body + 2]) | std::uint8_t(bytes[body + 3]) << 8;
            wav.sampleRate = static_cast<int>(le32(bytes.data() + body + 4));
            const int bits = std::uint8_t(bytes[body + 14]) | std::uint8_t(bytes[body + 15]) << 8;
            if (bits != 16)
                return false;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // A capture stopped by a signal may carry a size that does not match: take what is there.
            std::size_t available = bytes.size() - body;
            if (size == 0 || size == 0xFFFFFFFFu || size > available)
                size = available;
            wav.samples.resize(size / 2);
            std::memcpy(wav.samples.data(), bytes.data() + body, wav.samples.size() * 2);
            return wav.channels > 0 && wav.sampleRate > 0;
        }
        pos = body + size + (size & 1);
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: wav_segments CAPTURE.wav [MIN_GAP_MS]\n";
        return 2;
    }
    Wav wav;
    if (!readWav(argv[1], wav)) {
        std::cerr << "not a 16-bit PCM WAV file: " << argv[1] << "\n";
        return 2;
    }
    const int minGapMs = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::size_t frames = wav.samples.size() / static_cast<std::size_t>(wav.channels);
    const std::size_t rate = static_cast<std::size_t>(wav.sampleRate);
    auto frameAt = [&](std::size_t ms) { return std::min(ms * rate / 1000, frames); };
    const int threshold = 328; // 1% of full scale

    auto loudMs = [&](std::size_t ms) {
        for (std::size_t f = frameAt(ms); f < frameAt(ms + 1); ++f)
            for (int c = 0; c < wav.channels; ++c)
                if (std::abs(wav.samples[f * wav.channels + c]) >= threshold)
                    return true;
        return false;
    };
    auto frequency = [&](std::size_t startMs, std::size_t endMs) {
        std::size_t crossings = 0;
        const std::size_t first = frameAt(startMs), last = frameAt(endMs);
        for (std::size_t f = first + 1; f < last; ++f) {
            const int a = wav.samples[(f - 1) * wav.channels], b = wav.samples[f * wav.channels];
            if ((a < 0 && b >= 0) || (a >= 0 && b < 0))
                ++crossings;
        }
        const double seconds = double(last - first) / wav.sampleRate;
        return seconds > 0 ? crossings / 2.0 / seconds : 0.0;
    };

    const std::size_t totalMs = frames * 1000 / rate;
    std::size_t ms = 0;
    while (ms < totalMs) {
        while (ms < totalMs && !loudMs(ms))
            ++ms;
        if (ms >= totalMs)
            break;
        const std::size_t start = ms;
        std::size_t lastLoud = ms;
        std::size_t soundMs = 0;
        while (ms < totalMs && ms - lastLoud < static_cast<std::size_t>(minGapMs)) {
            if (loudMs(ms)) {
                lastLoud = ms;
                ++soundMs;
            }
            ++ms;
        }
        std::printf("%zu %zu %.1f %zu\n", start, lastLoud + 1, frequency(start, lastLoud + 1), soundMs);
    }
    return 0;
}
