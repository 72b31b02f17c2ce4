// Finds a decode in a capture of the sound server's sink, sample for sample:
//   pcm_match CAPTURE.wav REFERENCE.raw [FROM_MS TO_MS]
// With FROM_MS and TO_MS only that part of the capture (at 44.1 kHz) is looked at. REFERENCE is the program's own decode as raw s16 at the capture's rate and channel count.
// Silence (all-zero frames) between stretches of the decode is skipped: that is where the sound
// was paused. Prints one line per stretch of the capture that equals a stretch of the decode:
//   stretch CAPTURE_FRAME REFERENCE_FRAME FRAMES
// then a summary:
//   frames=N first=F last=L lost=X repeated=Y other=Z first_at=C0 last_at=C1
// frames: the decode's length; first/last: the first and one past the last decode frame heard;
// lost: decode frames skipped between stretches and at both ends; repeated: frames heard twice;
// other: capture frames that are neither silence nor the decode; first_at/last_at: the capture
// frames where the first heard frame starts and the last one ends. Exit code 0 when the decode
// was heard whole, once, in order and nothing else was heard; 1 otherwise; 2 on bad input.
#include "testing/WavFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

using tunaro::WavFile;

namespace {

std::vector<char> readAll(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 5) {
        std::cerr << "usage: pcm_match CAPTURE.wav REFERENCE.raw [FROM_MS TO_MS]\n";
        return 2;
    }
    std::optional<WavFile> loaded = WavFile::read(argv[1]);
    if (!loaded) {
        std::cerr << "not a 16-bit PCM WAV file: " << argv[1] << "\n";
        return 2;
    }
    WavFile& cap = *loaded;
    const std::vector<char> refBytes = readAll(argv[2]);
    const std::size_t ch = std::size_t(cap.channels);
    std::vector<std::int16_t> ref(refBytes.size() / 2);
    std::memcpy(ref.data(), refBytes.data(), ref.size() * 2);
    if (argc == 5) {
        const auto frameAt = [&](const char* ms) {
            return std::min(cap.samples.size() / ch, std::size_t(std::max(0L, std::atol(ms))) * 441 / 10);
        };
        const std::size_t from = frameAt(argv[3]), to = std::max(from, frameAt(argv[4]));
        cap.samples = std::vector<std::int16_t>(cap.samples.begin() + std::ptrdiff_t(from * ch),
                                                cap.samples.begin() + std::ptrdiff_t(to * ch));
    }
    const std::size_t capFrames = cap.samples.size() / ch;
    const std::size_t refFrames = ref.size() / ch;
    if (refFrames == 0) {
        std::cerr << "empty reference: " << argv[2] << "\n";
        return 2;
    }

    const auto silent = [&](std::size_t c) {
        return std::all_of(&cap.samples[c * ch], &cap.samples[c * ch + ch], [](std::int16_t s) { return s == 0; });
    };
    const auto same = [&](std::size_t c, std::size_t r) {
        return std::equal(&cap.samples[c * ch], &cap.samples[c * ch + ch], &ref[r * ch]);
    };
    // Where capture frame c starts a run of `probe` frames found in the decode, looked for first
    // at `expected`, then anywhere; refFrames when nowhere.
    constexpr std::size_t probe = 32;
    const auto locate = [&](std::size_t c, std::size_t expected) {
        const std::size_t n = std::min(probe, capFrames - c);
        const auto runsAt = [&](std::size_t r) {
            if (r + n > refFrames)
                return false;
            for (std::size_t i = 0; i < n; ++i)
                if (!same(c + i, r + i))
                    return false;
            return true;
        };
        if (expected < refFrames && runsAt(expected))
            return expected;
        for (std::size_t r = 0; r + n <= refFrames; ++r)
            if (runsAt(r))
                return r;
        return refFrames;
    };

    std::size_t next = 0; // the decode frame expected next
    std::size_t lost = 0, repeated = 0, other = 0, stretches = 0;
    std::size_t first = refFrames, last = 0, firstAt = 0, lastAt = 0;
    std::size_t c = 0;
    while (c < capFrames) {
        if (silent(c)) {
            ++c;
            continue;
        }
        const std::size_t r = locate(c, next);
        if (r == refFrames) {
            ++other;
            ++c;
            continue;
        }
        std::size_t n = 0;
        while (c + n < capFrames && r + n < refFrames && same(c + n, r + n))
            ++n;
        // A run of zeros inside the decode is the decode's own, not a pause: it stays in the run.
        std::printf("stretch %zu %zu %zu\n", c, r, n);
        if (stretches == 0) {
            first = r;
            firstAt = c;
        } else if (r > next) {
            lost += r - next;
        } else if (r < next) {
            repeated += next - r;
        }
        ++stretches;
        next = r + n;
        last = next;
        lastAt = c + n;
        c += n;
    }
    if (stretches == 0)
        first = 0;
    // Silence at either end of the decode cannot be told from the silence around it.
    const auto zeroFrame = [&](std::size_t r) {
        return std::all_of(&ref[r * ch], &ref[r * ch + ch], [](std::int16_t s) { return s == 0; });
    };
    std::size_t leading = 0, trailing = 0;
    while (leading < first && zeroFrame(leading))
        ++leading;
    while (last + trailing < refFrames && zeroFrame(refFrames - 1 - trailing))
        ++trailing;
    lost += first - leading + (refFrames - last - trailing);
    std::printf("frames=%zu first=%zu last=%zu lost=%zu repeated=%zu other=%zu first_at=%zu last_at=%zu\n",
                refFrames, first, last, lost, repeated, other, firstAt, lastAt);
    return lost == 0 && repeated == 0 && other == 0 && stretches > 0 ? 0 : 1;
}
