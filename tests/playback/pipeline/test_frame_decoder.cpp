#include "pipeline/FrameDecoder.h"
#include "testing/PipelineEvents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tunaro {
namespace {

using namespace std::chrono_literals;
using Kind = PcmRing::Item::Kind;

// MPEG-1 Layer III 44.1 kHz stereo, 128 kbit/s: 417-byte frames.
constexpr std::uint32_t kHeader = 0xFFFB9000;
constexpr std::size_t kFrame = 417;

void appendFrame(std::vector<std::byte>& out, std::byte tag)
{
    out.push_back(std::byte(kHeader >> 24));
    out.push_back(std::byte(kHeader >> 16));
    out.push_back(std::byte(kHeader >> 8));
    out.push_back(std::byte(kHeader));
    out.insert(out.end(), kFrame - 4, tag);
}

// Decodes a frame into PCM filled with the frame's body byte, so the order of frames shows in
// the PCM ring; fails on a window that does not start with a header, or throws when told to.
class ScriptedDecoder final : public Mp3Decoder {
public:
    struct Script {
        bool failSetUp = false;
        int throwOnFrame = -1;
        int setUps = 0;
    };
    explicit ScriptedDecoder(Script& script) : m_script(script) {}

    Result<void> setUp(const MpegHeader&, std::size_t) override
    {
        ++m_script.setUps;
        if (m_script.failSetUp)
            return PlaybackError{PlaybackError::Category::Decoder, "scripted"};
        return {};
    }
    Format format() const override { return Format{2, 44100, 16, 1152}; }
    Decoded decodeFrame(std::span<const std::byte> window, std::span<std::byte> pcm) override
    {
        if (m_frames++ == m_script.throwOnFrame)
            throw std::runtime_error("scripted");
        const MpegHeader header = MpegHeader::parse(window);
        if (header.bits() != kHeader || window.size() < kFrame)
            return {};
        std::fill(pcm.begin(), pcm.end(), window[4]);
        return Decoded{kFrame, pcm.size()};
    }

private:
    Script& m_script;
    int m_frames = 0;
};

// Runs the decoding stage over a whole stream already in the byte ring (no reading thread)
// and collects what reaches the PCM ring up to its last item.
struct Outcome {
    std::vector<int> frameTags; // body byte of each PCM frame, in order
    Kind last = Kind::Nothing;
    std::vector<PlayerEvent> events;
};

Outcome decode(const std::vector<std::byte>& stream, ScriptedDecoder::Script& script)
{
    EXPECT_LE(stream.size(), ByteRing::kCapacity);
    ByteRing bytes;
    const auto room = bytes.reserve(stream.size());
    std::copy(stream.begin(), stream.end(), room[0].begin());
    bytes.commit(stream.size());
    bytes.setEndOfFile();

    PcmRing pcm;
    PipelineEvents owner;
    EventPoster events(owner);
    StageControl reader;
    StageControl consumer; // woken by the decoder whenever it has put anything or ended
    Outcome run;
    {
        FrameDecoder decoder(bytes, pcm, std::make_unique<ScriptedDecoder>(script), events);
        decoder.start(reader, &consumer);
        decoder.control().wake(); // as the output stage does when it first finds nothing
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            const PcmRing::Item item = pcm.next();
            if (item.kind == Kind::Frame) {
                run.frameTags.push_back(std::to_integer<int>(item.pcm[0]));
                pcm.release();
                decoder.control().wake();
            } else if (item.kind == Kind::End || item.kind == Kind::Failed) {
                run.last = item.kind;
                break;
            } else if (item.kind == Kind::Nothing) {
                consumer.sleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()));
            }
        }
    }
    run.events = owner.events();
    return run;
}

std::vector<std::byte> frames(int first, int count)
{
    std::vector<std::byte> out;
    for (int i = 0; i < count; ++i)
        appendFrame(out, std::byte(first + i));
    return out;
}

TEST(FrameDecoder, DamagedStretchIsPassedOverAndDecoderSetUpAgain)
{
    std::vector<std::byte> stream = frames(1, 10);
    stream.insert(stream.end(), 900, std::byte{0x55}); // no sync in it
    const auto rest = frames(11, 10);
    stream.insert(stream.end(), rest.begin(), rest.end());

    ScriptedDecoder::Script script;
    const Outcome run = decode(stream, script);
    EXPECT_EQ(run.last, Kind::End);
    EXPECT_TRUE(run.events.empty()) << "the decoding stage itself reports nothing on success";
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(run.frameTags, expected);
    EXPECT_EQ(script.setUps, 2);
}

TEST(FrameDecoder, FailuresEndTheStageWithFileFailed)
{
    const struct {
        const char* name;
        ScriptedDecoder::Script script;
        std::vector<std::byte> stream;
        std::size_t framesAtMost; // a failure ends the stream at once, frames not yet taken included
    } cases[] = {
        {"set-up fails", {true, -1, 0}, frames(1, 20), 0},
        {"decoder throws", {false, 5, 0}, frames(1, 20), 5},
        {"no frames", {}, std::vector<std::byte>(20000, std::byte{0x55}), 0},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = decode(c.stream, c.script);
        EXPECT_EQ(run.last, Kind::Failed);
        EXPECT_LE(run.frameTags.size(), c.framesAtMost);
        EXPECT_EQ(run.events, std::vector<PlayerEvent>{PlayerEvent::FileFailed});
    }
}

} // namespace
} // namespace tunaro
