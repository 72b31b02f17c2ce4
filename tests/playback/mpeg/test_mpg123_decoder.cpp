#include "mpeg/FrameSearch.h"
#include "mpeg/Mpg123Decoder.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace tunaro {
namespace {

constexpr FixtureSet fixture{"pipeline"};

TEST(Mpg123Decoder, FormatFollowsTheSetUpHeader)
{
    const struct {
        const char* file;
        int channels;
        int rate;
        int samples;
    } cases[] = {
        {"l3-m1-44100-joint.mp3", 2, 44100, 1152},
        {"l3-m2-24000-mono.mp3", 1, 24000, 576},
        {"l3-m25-8000-dual.mp3", 2, 8000, 576},
        {"l2-m2-16000-mono.mp3", 1, 16000, 1152},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto bytes = readFile(fixture(c.file));
        const MpegHeader header = MpegHeader::parse(bytes);
        Mpg123Decoder decoder;
        const bool setUp = decoder.setUp(header, header.frameLength()).ok();
        EXPECT_TRUE(setUp);
        if (!setUp)
            continue; // the next case is still tried
        EXPECT_EQ(decoder.format().channels, c.channels);
        EXPECT_EQ(decoder.format().sampleRate, c.rate);
        EXPECT_EQ(decoder.format().bitsPerSample, 16);
        EXPECT_EQ(decoder.format().samplesPerFrame, c.samples);
    }
}

TEST(Mpg123Decoder, SetUpRefusesWhatItCannotDecode)
{
    Mpg123Decoder decoder;
    EXPECT_FALSE(decoder.setUp(MpegHeader(0x12345678), 400).ok()) << "not a header";
    EXPECT_FALSE(decoder.setUp(MpegHeader(0xFFFF8000), 276).ok()) << "Layer I";
}

TEST(Mpg123Decoder, DecodesOneFrameFromTheWindowStartOrFails)
{
    auto bytes = readFile(fixture("l2-m1-48000-joint.mp3")); // 768-byte frames, no padding
    bytes.resize(bytes.size() + FrameSearch::kFrameWindow);
    const MpegHeader header = MpegHeader::parse(bytes);
    Mpg123Decoder decoder;
    ASSERT_TRUE(decoder.setUp(header, header.frameLength()).ok());
    std::vector<std::byte> pcm(1152 * 2 * 2);
    const std::span<const std::byte> all(bytes);

    const auto first = decoder.decodeFrame(all.subspan(0, FrameSearch::kFrameWindow), pcm);
    EXPECT_EQ(first.inputUsed, 768u);
    EXPECT_EQ(first.pcmBytes, pcm.size());
    const auto second = decoder.decodeFrame(all.subspan(768, FrameSearch::kFrameWindow), pcm);
    EXPECT_EQ(second.inputUsed, 768u);

    const auto misaligned = decoder.decodeFrame(all.subspan(768 + 1, FrameSearch::kFrameWindow), pcm);
    EXPECT_EQ(misaligned.inputUsed, 0u);
    EXPECT_EQ(misaligned.pcmBytes, 0u);
    EXPECT_EQ(decoder.decodeFrame(all.subspan(1536, 400), pcm).inputUsed, 0u) << "the frame runs past the window";
}

TEST(Mpg123Decoder, FrameInAnotherChannelModeFillsOneFrameOfTheSetUpFormat)
{
    // Set up for stereo from a mono stream's header with its mode bits changed, then fed the
    // mono frames: each gives one stereo frame, left and right alike.
    auto bytes = readFile(fixture("l2-m1-32000-mono.mp3"));
    bytes.resize(bytes.size() + FrameSearch::kFrameWindow);
    const MpegHeader mono = MpegHeader::parse(bytes);
    ASSERT_EQ(mono.channels(), 1);
    const MpegHeader stereo(mono.bits() & ~0xC0u);
    Mpg123Decoder decoder;
    ASSERT_TRUE(decoder.setUp(stereo, stereo.frameLength()).ok());
    ASSERT_EQ(decoder.format().channels, 2);

    std::vector<std::byte> pcm(1152 * 2 * 2);
    std::size_t pos = 0;
    bool heardSomething = false;
    for (int frame = 0; frame < 10; ++frame) {
        const auto decoded = decoder.decodeFrame(std::span<const std::byte>(bytes).subspan(pos, FrameSearch::kFrameWindow), pcm);
        ASSERT_GT(decoded.inputUsed, 0u) << "frame " << frame;
        ASSERT_EQ(decoded.pcmBytes, pcm.size());
        pos += decoded.inputUsed;
        const auto* samples = reinterpret_cast<const std::int16_t*>(pcm.data());
        for (std::size_t i = 0; i < 1152; ++i) {
            ASSERT_EQ(samples[2 * i], samples[2 * i + 1]);
            heardSomething |= samples[2 * i] != 0;
        }
    }
    EXPECT_TRUE(heardSomething);
}

} // namespace
} // namespace tunaro
