// Prints the stretches of sound in a 16-bit PCM WAV capture, one line each:
//   START_MS END_MS FREQUENCY_HZ SOUND_MS
// A stretch ends where at least minGapMs of silence follows (every sample below 1% of full
// scale). SOUND_MS counts the milliseconds of the stretch that hold sound, so a short dropout
// inside it does not count. The frequency is estimated from the zero crossings of the first
// channel.
#include "testing/WavFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

using tunaro::WavFile;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: wav_segments CAPTURE.wav [MIN_GAP_MS]\n";
        return 2;
    }
    const std::optional<WavFile> loaded = WavFile::read(argv[1]);
    if (!loaded) {
        std::cerr << "not a 16-bit PCM WAV file: " << argv[1] << "\n";
        return 2;
    }
    const WavFile& wav = *loaded;
    const int minGapMs = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::size_t frames = wav.frames();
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
