#include "mpeg/LeadingTag.h"
#include "mpeg/MpegHeader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tunaro {
namespace {

// Builds a header from its fields (version bits: 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5;
// layer bits: 3 = I, 2 = II, 1 = III).
std::uint32_t header(int versionBits, int layerBits, int bitrateIndex, int rateIndex, bool padding, int mode = 0)
{
    return 0xFFE00000u | (std::uint32_t(versionBits) << 19) | (std::uint32_t(layerBits) << 17) | (1u << 16)
        | (std::uint32_t(bitrateIndex) << 12) | (std::uint32_t(rateIndex) << 10) | (std::uint32_t(padding) << 9)
        | (std::uint32_t(mode) << 6);
}

struct FrameCase {
    const char* name;
    std::uint32_t bits;
    int layer;
    int bitrateKbps;
    int sampleRate;
    std::size_t length;      // without padding
    std::size_t nextFrameAt; // with padding
    int samples;
};

TEST(MpegHeader, FieldsAndFrameLengths)
{
    const FrameCase cases[] = {
        // MPEG-1
        {"1/III 128k 44.1k", header(3, 1, 9, 0, false), 3, 128, 44100, 417, 417, 1152},
        {"1/III 128k 44.1k pad", header(3, 1, 9, 0, true), 3, 128, 44100, 417, 418, 1152},
        {"1/III 320k 48k", header(3, 1, 14, 1, false), 3, 320, 48000, 960, 960, 1152},
        {"1/III 320k 32k pad (largest playable)", header(3, 1, 14, 2, true), 3, 320, 32000, 1440, 1441, 1152},
        {"1/II 384k 32k", header(3, 2, 14, 2, false), 2, 384, 32000, 1728, 1728, 1152},
        {"1/II 192k 44.1k pad", header(3, 2, 10, 0, true), 2, 192, 44100, 626, 627, 1152},
        {"1/I 256k 44.1k pad (4-byte slot)", header(3, 3, 8, 0, true), 1, 256, 44100, 276, 280, 384},
        // MPEG-2: Layer III frames hold half the samples.
        {"2/III 64k 22.05k", header(2, 1, 8, 0, false), 3, 64, 22050, 208, 208, 576},
        {"2/III 160k 24k pad", header(2, 1, 14, 1, true), 3, 160, 24000, 480, 481, 576},
        {"2/II 96k 16k", header(2, 2, 10, 2, false), 2, 96, 16000, 864, 864, 1152},
        {"2/I 256k 16k", header(2, 3, 14, 2, false), 1, 256, 16000, 768, 768, 384},
        // MPEG-2.5
        {"2.5/III 8k 8k", header(0, 1, 1, 2, false), 3, 8, 8000, 72, 72, 576},
        {"2.5/III 32k 11.025k pad", header(0, 1, 4, 0, true), 3, 32, 11025, 208, 209, 576},
        {"2.5/III 160k 12k", header(0, 1, 14, 1, false), 3, 160, 12000, 960, 960, 576},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MpegHeader h(c.bits);
        EXPECT_TRUE(h.isValid());
        EXPECT_EQ(h.layer(), c.layer);
        EXPECT_EQ(h.bitrateKbps(), c.bitrateKbps);
        EXPECT_EQ(h.sampleRate(), c.sampleRate);
        EXPECT_EQ(h.frameLength(), c.length);
        EXPECT_EQ(h.frameLengthWithPadding(), c.nextFrameAt);
        EXPECT_EQ(h.samplesPerFrame(), c.samples);
    }
}

TEST(MpegHeader, InvalidHeaders)
{
    const std::uint32_t good = header(3, 1, 9, 0, false);
    const struct {
        const char* name;
        std::uint32_t bits;
    } cases[] = {
        {"no sync", good & ~0x00100000u},
        {"reserved version", header(1, 1, 9, 0, false)},
        {"reserved layer", header(3, 0, 9, 0, false)},
        {"free format", header(3, 1, 0, 0, false)},
        {"bad bitrate", header(3, 1, 15, 0, false)},
        {"reserved rate", header(3, 1, 9, 3, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(MpegHeader(c.bits).isValid());
        EXPECT_EQ(MpegHeader(c.bits).frameLength(), 0u);
    }
    const std::array<std::byte, 3> tooShort{std::byte{0xFF}, std::byte{0xFB}, std::byte{0x90}};
    EXPECT_FALSE(MpegHeader::parse(tooShort).isValid());
}

TEST(MpegHeader, FramesOfOneStreamMatch)
{
    const MpegHeader stereo(header(3, 1, 9, 0, false, 0));
    EXPECT_TRUE(stereo.matches(MpegHeader(header(3, 1, 5, 0, true, 0)))) << "bitrate and padding may vary";
    EXPECT_TRUE(stereo.matches(MpegHeader(header(3, 1, 9, 0, false, 1)))) << "joint stereo";
    EXPECT_FALSE(stereo.matches(MpegHeader(header(3, 1, 9, 0, false, 3)))) << "mono";
    EXPECT_FALSE(stereo.matches(MpegHeader(header(3, 1, 9, 0, false, 2)))) << "dual channel";
    EXPECT_FALSE(stereo.matches(MpegHeader(header(3, 1, 9, 1, false, 0)))) << "rate";
    EXPECT_FALSE(stereo.matches(MpegHeader(header(3, 2, 9, 0, false, 0)))) << "layer";
    EXPECT_FALSE(stereo.matches(MpegHeader(header(2, 1, 9, 0, false, 0)))) << "version";
}

std::vector<std::byte> tagHead(const char* magic, int version, int flags, std::array<int, 4> size)
{
    std::vector<std::byte> head;
    for (int i = 0; i < 3; ++i)
        head.push_back(std::byte(magic[i]));
    head.push_back(std::byte(version));
    head.push_back(std::byte{0});
    head.push_back(std::byte(flags));
    for (int b : size)
        head.push_back(std::byte(b));
    return head;
}

TEST(LeadingTag, AudioOffsetPerVersion)
{
    const struct {
        const char* name;
        std::vector<std::byte> head;
        std::uint64_t offset;
    } cases[] = {
        {"no tag", tagHead("RIF", 3, 0, {0, 0, 1, 0}), 0},
        {"v2.3", tagHead("ID3", 3, 0, {0, 0, 2, 1}), 10 + 257},
        {"v2.3 100 KB", tagHead("ID3", 3, 0, {0, 6, 32, 0}), 10 + 102400},
        {"v2.3 top bits ignored", tagHead("ID3", 3, 0, {0x80, 0x80, 0x82, 0x81}), 10 + 257},
        {"v2.3 largest size", tagHead("ID3", 3, 0, {0x7F, 0x7F, 0x7F, 0x7F}), 10 + 0x0FFFFFFF},
        {"v2.2 skipped whole", tagHead("ID3", 2, 0, {0, 0, 2, 1}), 10 + 257},
        {"v2.4 skipped whole", tagHead("ID3", 4, 0, {0, 1, 0, 0}), 10 + 16384},
        {"v2.4 with footer", tagHead("ID3", 4, 0x10, {0, 1, 0, 0}), 10 + 16384 + 10},
        {"v2.3 footer flag means nothing", tagHead("ID3", 3, 0x10, {0, 1, 0, 0}), 10 + 16384},
        {"unknown version: header only", tagHead("ID3", 5, 0, {0, 1, 0, 0}), 10},
        {"file shorter than a header", tagHead("ID3", 3, 0, {0, 1, 0, 0}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::span<const std::byte> head(c.head);
        if (std::string(c.name).starts_with("file shorter"))
            head = head.first(9);
        EXPECT_EQ(LeadingTag::audioOffset(head), c.offset);
    }
}

} // namespace
} // namespace tunaro
