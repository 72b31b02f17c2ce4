#include "mpeg/FrameSearch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace tunaro {
namespace {

using Bytes = std::vector<std::byte>;

// A whole stream in memory, as the decoding stage would see it once the file has been read.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(Bytes bytes) : m_bytes(std::move(bytes)) {}

    std::optional<std::span<const std::byte>> window(std::size_t n) override
    {
        EXPECT_LE(n, kMaxWindow);
        return std::span<const std::byte>(m_bytes).subspan(m_pos, std::min(n, m_bytes.size() - m_pos));
    }
    void drop(std::size_t n) override
    {
        ASSERT_LE(m_pos + n, m_bytes.size());
        m_pos += n;
    }
    std::size_t position() const { return m_pos; }

private:
    Bytes m_bytes;
    std::size_t m_pos = 0;
};

// MPEG-1 Layer III 44.1 kHz; bitrate index 9 (128 kbit/s) gives 417-byte frames.
std::uint32_t l3(int bitrateIndex = 9, int mode = 0, bool padding = false, int layerBits = 1, int rateIndex = 0)
{
    return 0xFFE00000u | (3u << 19) | (std::uint32_t(layerBits) << 17) | (1u << 16)
        | (std::uint32_t(bitrateIndex) << 12) | (std::uint32_t(rateIndex) << 10) | (std::uint32_t(padding) << 9)
        | (std::uint32_t(mode) << 6);
}

void appendFrame(Bytes& out, std::uint32_t bits)
{
    const MpegHeader h(bits);
    out.push_back(std::byte(bits >> 24));
    out.push_back(std::byte(bits >> 16));
    out.push_back(std::byte(bits >> 8));
    out.push_back(std::byte(bits));
    // A body without sync patterns, so only the headers can be found.
    out.insert(out.end(), h.frameLengthWithPadding() - 4, std::byte{0x11});
}

Bytes frames(int count, std::uint32_t bits = l3())
{
    Bytes out;
    for (int i = 0; i < count; ++i)
        appendFrame(out, bits);
    return out;
}

Bytes filler(std::size_t n, std::byte value = std::byte{0x22}) { return Bytes(n, value); }

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Bytes full of frame syncs, as a picture in a tag may be.
Bytes syncs(std::size_t n)
{
    Bytes out(n, std::byte{0xFB});
    for (std::size_t i = 0; i < n; i += 2)
        out[i] = std::byte{0xFF};
    return out;
}

void appendLittleEndian(Bytes& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(std::byte(value >> shift));
}

// An APE tag's 32-byte header or footer.
Bytes apeField(std::uint32_t size, bool isHeader, std::uint32_t version = 2000)
{
    Bytes out;
    for (const char c : std::string_view("APETAGEX"))
        out.push_back(std::byte(c));
    appendLittleEndian(out, version);
    appendLittleEndian(out, size);
    appendLittleEndian(out, 1);
    appendLittleEndian(out, isHeader ? 0xA0000000u : (version == 2000 ? 0x80000000u : 0));
    out.insert(out.end(), 8, std::byte{0});
    return out;
}

// An APE tag of one item (14 + valueLength bytes) and a footer; a header before them if asked
// (version 2), otherwise a version 1 tag.
Bytes apeTag(std::size_t valueLength, bool withHeader, const Bytes& value)
{
    const auto size = static_cast<std::uint32_t>(14 + valueLength + 32);
    const std::uint32_t version = withHeader ? 2000 : 1000;
    Bytes item;
    appendLittleEndian(item, static_cast<std::uint32_t>(valueLength));
    appendLittleEndian(item, 2);
    for (const char c : std::string_view("Cover"))
        item.push_back(std::byte(c));
    item.push_back(std::byte{0});
    item.insert(item.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(valueLength));
    return concat({withHeader ? apeField(size, true, version) : Bytes{}, item, apeField(size, false, version)});
}

TEST(FrameSearch, FindsStreamAndLeavesWindowStart)
{
    const struct {
        const char* name;
        Bytes stream;
        std::uint32_t lastHeader;
        std::size_t start = 0; // where decoding starts
    } cases[] = {
        {"frames from the start", frames(20), l3()},
        {"junk before the first frame", concat({filler(300), frames(20)}), l3()},
        {"padded frames", concat({frames(1, l3(9, 0, true)), frames(1, l3(9, 0, true)), frames(20)}), l3()},
        {"bitrate changes", concat({frames(1, l3(5)), frames(1, l3(12)), frames(1, l3(14)), frames(20)}), l3(14)},
        {"joint stereo then stereo", concat({frames(1, l3(9, 1)), frames(20)}), l3()},
        // A failed attempt moves on to the next sync after its first byte.
        {"a lone mono frame before stereo ones", concat({frames(1, l3(9, 3)), frames(20)}), l3(), 417},
        {"junk between frames", concat({frames(1), filler(7), frames(1), filler(3), frames(20)}), l3(), 844},
        {"largest frames (320k 32k, padded)", frames(20, l3(14, 0, true, 1, 2)), l3(14, 0, true, 1, 2)},
        {"Layer II", frames(20, l3(9, 3, false, 2)), l3(9, 3, false, 2)},
        {"an APE tag between the first frames", concat({frames(2), apeTag(100, true, syncs(100)), frames(20)}), l3()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySource source(c.stream);
        const FrameSearch::Result result = FrameSearch::find(source);
        EXPECT_EQ(result.outcome, FrameSearch::Outcome::Found);
        if (result.outcome != FrameSearch::Outcome::Found)
            continue; // the next case is still tried
        EXPECT_EQ(result.header.bits(), c.lastHeader);
        EXPECT_EQ(result.frameLength, MpegHeader(c.lastHeader).frameLength());
        EXPECT_EQ(source.position(), c.start) << "decoding starts at the window's start";
    }
}

TEST(FrameSearch, RejectsWhatIsNotPlayableStream)
{
    std::mt19937 random(7);
    Bytes noise(200000);
    for (auto& b : noise)
        b = std::byte(random() & 0xFF);

    const struct {
        const char* name;
        Bytes stream;
    } cases[] = {
        {"Layer I", frames(200, l3(8, 0, false, 3))},
        {"frames that do not follow each other", [] {
             Bytes out;
             for (int i = 0; i < 100; ++i) {
                 appendFrame(out, l3());
                 out.push_back(std::byte{0x33});
             }
             return out;
         }()},
        {"frames over 1,440 bytes (Layer II 384k 32k)", frames(100, l3(14, 0, false, 2, 2))},
        {"random bytes", noise},
        {"random bytes shorter than a window", Bytes(noise.begin(), noise.begin() + 3000)},
        {"empty", {}},
        // 32 attempts, each moving on by at most 1,441 bytes: a stream behind 50 KB of sync
        // candidates is not reached.
        {"stream behind too much junk",
         [] {
             Bytes junk;
             for (int i = 0; i < 50000 / 100; ++i) {
                 Bytes part = filler(100);
                 part[50] = std::byte{0xFF};
                 part[51] = std::byte{0xE0};
                 junk.insert(junk.end(), part.begin(), part.end());
             }
             return concat({junk, frames(40)});
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySource source(c.stream);
        EXPECT_EQ(FrameSearch::find(source).outcome, FrameSearch::Outcome::Failed);
    }
}

TEST(FrameSearch, ShortStreams)
{
    // Fewer bytes than one search window: whole frames play, a cut-off frame or junk does not.
    const struct {
        const char* name;
        Bytes stream;
        bool found;
    } cases[] = {
        {"three frames", frames(3), true},
        {"one frame", frames(1), true},
        {"two frames then an ID3v1 tag",
         concat({frames(2), [] {
                     Bytes tag = filler(128);
                     tag[0] = std::byte{'T'}, tag[1] = std::byte{'A'}, tag[2] = std::byte{'G'};
                     return tag;
                 }()}),
         true},
        {"junk then two frames", concat({filler(100), frames(2)}), true},
        {"two frames, the second cut short",
         [] {
             Bytes out = frames(2);
             out.resize(out.size() - 10);
             return out;
         }(),
         false},
        {"one Layer I frame", frames(1, l3(8, 0, false, 3)), false},
        {"ten bytes", filler(10), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySource source(c.stream);
        EXPECT_EQ(FrameSearch::find(source).outcome,
                  c.found ? FrameSearch::Outcome::Found : FrameSearch::Outcome::Failed);
    }
}

TEST(FrameSearch, ResynchronisesToNextSyncAfterFirstByte)
{
    const struct {
        const char* name;
        Bytes stream;
        FrameSearch::Resync outcome;
        std::size_t position;
    } cases[] = {
        // The byte at the current position is passed over even when it starts a sync.
        {"sync at start is skipped", concat({frames(1), filler(10), frames(1)}), FrameSearch::Resync::Synced, 427},
        {"0xFF 0xE0 counts", concat({filler(5), Bytes{std::byte{0xFF}, std::byte{0xE0}}, filler(5)}),
         FrameSearch::Resync::Synced, 5},
        {"0xFF 0xD0 does not", concat({filler(5), Bytes{std::byte{0xFF}, std::byte{0xD0}}, filler(5)}),
         FrameSearch::Resync::Ended, 12},
        {"sync in a later window", concat({filler(3000), frames(1)}), FrameSearch::Resync::Synced, 3000},
        // A sync whose 0xFF is the last byte of a window is completed by the next window.
        {"sync across windows", concat({filler(FrameSearch::kFrameWindow - 1), frames(1)}),
         FrameSearch::Resync::Synced, FrameSearch::kFrameWindow - 1},
        // Sync-like bytes inside an APE tag are not frame starts: the tag is passed over whole.
        {"tag with a header", concat({filler(20), apeTag(3000, true, syncs(3000)), frames(1)}),
         FrameSearch::Resync::Synced, 20 + 32 + 3014 + 32},
        {"footer after items passed over", concat({filler(20), apeTag(300, false, filler(300)), frames(1)}),
         FrameSearch::Resync::Synced, 20 + 314 + 32},
        {"tag across windows", concat({filler(FrameSearch::kFrameWindow - 10), apeTag(100, true, syncs(100))}),
         FrameSearch::Resync::Ended, FrameSearch::kFrameWindow - 10 + 32 + 114 + 32},
        {"nothing until the end", filler(5000), FrameSearch::Resync::Ended, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySource source(c.stream);
        EXPECT_EQ(FrameSearch::resynchronise(source), c.outcome);
        EXPECT_EQ(source.position(), c.position);
    }
}

TEST(FrameSearch, SkipsApeTagAtPosition)
{
    const std::size_t afterTag = 32 + 5014 + 32;
    const struct {
        const char* name;
        Bytes stream;
        FrameSearch::TagSkip outcome;
        std::size_t position;
    } cases[] = {
        {"header: by its size, over several windows", concat({apeTag(5000, true, syncs(5000)), frames(2)}),
         FrameSearch::TagSkip::Skipped, afterTag},
        {"no header: up to the footer whose tag began here", concat({apeTag(5000, false, syncs(5000)), frames(2)}),
         FrameSearch::TagSkip::Skipped, 5014 + 32},
        {"header whose size runs past the end", concat({apeField(1000000, true), frames(2)}),
         FrameSearch::TagSkip::Skipped, 32 + 2 * 417},
        {"a frame", concat({frames(1), apeTag(100, false, filler(100))}), FrameSearch::TagSkip::NoTag, 0},
        {"junk before a tag of its own", concat({filler(20), apeTag(100, false, filler(100))}),
         FrameSearch::TagSkip::NoTag, 0},
        {"junk before a tag with a header", concat({filler(20), apeTag(100, true, filler(100))}),
         FrameSearch::TagSkip::NoTag, 0},
        {"the end", {}, FrameSearch::TagSkip::NoTag, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySource source(c.stream);
        EXPECT_EQ(FrameSearch::skipTag(source), c.outcome);
        EXPECT_EQ(source.position(), c.position);
    }
}

TEST(FrameSearch, FindsStreamAfterApeTags)
{
    // The tags hold Layer II frames: a search that looked inside them would lock onto those.
    const Bytes layer2 = frames(20, l3(9, 3, false, 2));
    // A tag without a header is known by its footer, which must lie within a window's reach.
    const Bytes tags = concat({apeTag(layer2.size(), true, layer2), apeTag(4000, false, layer2)});
    MemorySource source(concat({tags, frames(20)}));
    const FrameSearch::Result result = FrameSearch::find(source);
    ASSERT_EQ(result.outcome, FrameSearch::Outcome::Found);
    EXPECT_EQ(result.header.bits(), l3());
    EXPECT_EQ(source.position(), tags.size());
}

TEST(FrameSearch, TrailingTags)
{
    auto text = [](const char* s, std::size_t size) {
        Bytes out = filler(size, std::byte{' '});
        for (std::size_t i = 0; s[i]; ++i)
            out[i] = std::byte(s[i]);
        return out;
    };
    EXPECT_TRUE(FrameSearch::startsTrailingTag(text("TAG", 128), true));
    EXPECT_FALSE(FrameSearch::startsTrailingTag(text("TAG", 128), false)) << "more of the file follows";
    EXPECT_FALSE(FrameSearch::startsTrailingTag(text("TAG", 300), true)) << "not an ID3v1 tag's length";
    EXPECT_TRUE(FrameSearch::startsTrailingTag(text("APETAGEX", 2000), false));
    EXPECT_FALSE(FrameSearch::startsTrailingTag(text("TA", 2), true));
}

} // namespace
} // namespace tunaro
