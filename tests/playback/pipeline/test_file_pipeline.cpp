#include "testing/FakeAudioDevice.h"
#include "pipeline/FilePipeline.h"
#include "support/EventLog.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tunaro {
namespace {

using namespace std::chrono_literals;
using Mode = FakeAudioDevice::Controller::Mode;

constexpr auto kWait = 20s; // bounds a wait so that a hang fails instead of blocking

constexpr FixtureSet fixture{"pipeline"};

// Destroys the pipeline on another thread and reports whether that ended within the bound.
bool destroyWithin(std::unique_ptr<FilePipeline>& pipeline, std::chrono::seconds bound = 10s)
{
    auto done = std::async(std::launch::async, [p = std::move(pipeline)]() mutable { p.reset(); });
    return done.wait_for(bound) == std::future_status::ready;
}

// ---- Whole files against libmpg123's own decode ---------------------------------------------

class PlaysLikeLibrary : public ::testing::TestWithParam<const char*> {};

TEST_P(PlaysLikeLibrary, PcmAtDeviceEqualsReferenceDecode)
{
    const std::string name = GetParam();
    const std::vector<std::byte> reference = readFile(fixture(name + ".ref.raw"));
    ASSERT_FALSE(reference.empty()) << "no reference decode for " << name;

    auto device = std::make_shared<FakeAudioDevice::Controller>(Mode::Immediate);
    EventLog owner;
    {
        FilePipeline pipeline(owner, device->factory());
        ASSERT_EQ(pipeline.OpenFile(fixture(name + ".mp3")), 0);
        pipeline.Start();
        ASSERT_TRUE(owner.waitForEvent());
    }
    EXPECT_EQ(owner.events(), std::vector<PlayerEvent>{PlayerEvent::FileFinished});
    ASSERT_TRUE(device->format().has_value());
    EXPECT_EQ(device->format()->bitsPerSample, 16);

    const std::vector<std::byte> played = device->playedBytes();
    ASSERT_EQ(played.size(), reference.size());
    EXPECT_TRUE(played == reference) << "PCM differs from the library's decode";
    EXPECT_TRUE(device->droppedBuffers().empty()) << "everything was played before FileFinished";

    // One device buffer per frame, each exactly one frame's PCM.
    const auto buffers = device->playedBuffers();
    ASSERT_FALSE(buffers.empty());
    for (const auto& buffer : buffers)
        ASSERT_EQ(buffer.size(), buffers.front().size());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, PlaysLikeLibrary,
    ::testing::Values(
        // Layer III: MPEG-1, 2 and 2.5, three rates each, every channel mode, and VBR.
        "l3-m1-44100-joint", "l3-m1-48000-stereo", "l3-m1-32000-mono", "l3-m1-44100-dual", "l3-m1-44100-vbr",
        "l3-m2-22050-joint", "l3-m2-24000-mono", "l3-m2-16000-stereo", "l3-m2-22050-dual",
        "l3-m25-11025-stereo", "l3-m25-12000-joint", "l3-m25-8000-mono", "l3-m25-8000-dual",
        // Layer II: MPEG-1 and 2.
        "l2-m1-44100-stereo", "l2-m1-48000-joint", "l2-m1-32000-mono", "l2-m1-44100-dual",
        "l2-m2-22050-joint", "l2-m2-24000-stereo", "l2-m2-16000-mono",
        // Leading tags of every version, trailing tags, a cut-off last frame, short streams.
        "tag-v22", "tag-v23-100k", "tag-v24", "tag-v24-footer", "tail-id3v1", "tail-ape", "truncated",
        "truncated-id3v1",
        // APE tags before, between and after the audio, and one that runs past the end.
        "ape-first", "ape-between", "ape-v1-between", "ape-last", "ape-past-end",
        "short-clip", "cut-2000", "two-frames"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        std::string name = info.param;
        for (char& c : name)
            if (c == '-')
                c = '_';
        return name;
    });

TEST(FilePipeline, DamagedStretchIsSkippedAndPlaybackGoesOn)
{
    // damaged.mp3 is l3-m1-48000-stereo with 3,000 bytes overwritten by noise at offset 20,000.
    const std::vector<std::byte> clean = readFile(fixture("l3-m1-48000-stereo.ref.raw"));
    auto device = std::make_shared<FakeAudioDevice::Controller>(Mode::Immediate);
    EventLog owner;
    {
        FilePipeline pipeline(owner, device->factory());
        ASSERT_EQ(pipeline.OpenFile(fixture("damaged.mp3")), 0);
        pipeline.Start();
        ASSERT_TRUE(owner.waitForEvent());
    }
    EXPECT_EQ(owner.events(), std::vector<PlayerEvent>{PlayerEvent::FileFinished});
    const auto played = device->playedBuffers();
    const std::size_t frameBytes = 1152 * 2 * 2;
    const std::size_t cleanFrames = clean.size() / frameBytes;
    auto cleanFrame = [&](std::size_t i) {
        return std::vector<std::byte>(clean.begin() + i * frameBytes, clean.begin() + (i + 1) * frameBytes);
    };
    // Frames before the damage are untouched; the damage costs only its own stretch (3,000
    // bytes are about six 480-byte frames plus the reservoir they feed); the end plays as usual.
    ASSERT_GT(played.size(), 20u);
    EXPECT_GE(played.size(), cleanFrames - 16);
    EXPECT_LE(played.size(), cleanFrames);
    for (std::size_t i = 0; i < 20; ++i)
        EXPECT_EQ(played[i], cleanFrame(i)) << "frame " << i;
    for (std::size_t i = 1; i <= 10; ++i)
        EXPECT_EQ(played[played.size() - i], cleanFrame(cleanFrames - i)) << "frame " << i << " from the end";
}

// ---- Failures ----------------------------------------------------------------------------------

TEST(FilePipeline, FailureTable)
{
    const std::string dir = ::testing::TempDir() + "tunaro-pipeline-failures";
    ::mkdir(dir.c_str(), 0700);
    const std::string fifo = dir + "/fifo.mp3";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir + "/socket.mp3";
    ::unlink(socketPath.c_str());
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing", fixture("no-such-file.mp3")},
        {"empty name", ""},
        {"directory", dir},
        {"FIFO without a writer", fifo},
        {"socket", socketPath},
        {"device that never ends", "/dev/zero"},
        {"empty file", fixture("fail-empty.mp3")},
        {"random bytes, short", fixture("fail-random-short.mp3")},
        {"random bytes, long", fixture("fail-random-long.mp3")},
        {"Layer I", fixture("fail-layer1.mp3")},
        {"Layer II 384 kbit/s 32 kHz (1,728-byte frames)", fixture("fail-l2-384k-32k.mp3")},
        {"ID3 size past the end of the file", fixture("fail-tag-past-end.mp3")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = std::make_shared<FakeAudioDevice::Controller>(Mode::Immediate);
        EventLog owner;
        auto pipeline = std::make_unique<FilePipeline>(owner, device->factory());
        auto opened = std::async(std::launch::async, [&] { return pipeline->OpenFile(c.path); });
        ASSERT_EQ(opened.wait_for(kWait), std::future_status::ready) << "OpenFile blocked";
        // The file is opened on the reading thread: its failure comes as the event alone.
        EXPECT_EQ(opened.get(), 0);
        pipeline->Start();
        ASSERT_TRUE(owner.waitForEvent());
        ASSERT_TRUE(destroyWithin(pipeline));
        EXPECT_EQ(owner.events(), std::vector<PlayerEvent>{PlayerEvent::FileFailed});
        EXPECT_EQ(device->opens(), 0) << "nothing reached the device";
    }
    ::close(sock);
    ::unlink(socketPath.c_str());
    ::unlink(fifo.c_str());
    ::rmdir(dir.c_str());
}

} // namespace
} // namespace tunaro
