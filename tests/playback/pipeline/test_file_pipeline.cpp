#include "pipeline/FilePipeline.h"
#include "support/CaseName.h"
#include "support/Eventually.h"
#include "support/Fixtures.h"
#include "testing/FakeAudioDevice.h"
#include "testing/PipelineEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    PipelineEvents owner;
    {
        FilePipeline pipeline(owner, device->factory());
        ASSERT_EQ(pipeline.OpenFile(fixture(name + ".mp3")), 0);
        pipeline.Start();
        ASSERT_TRUE(owner.waitForEvent(kEventuallyBound));
    }
    EXPECT_EQ(owner.events(), std::vector<PlayerEvent>{PlayerEvent::FileFinished});
    ASSERT_TRUE(device->format().has_value());
    EXPECT_EQ(device->format()->bitsPerSample, 16);

    const std::vector<std::byte> played = device->playedBytes();
    ASSERT_EQ(played.size(), reference.size());
    const auto differs = std::mismatch(played.begin(), played.end(), reference.begin()).first;
    EXPECT_TRUE(differs == played.end()) << "PCM differs from the library's decode from byte "
                                         << (differs - played.begin()) << " of " << played.size();
    EXPECT_TRUE(device->droppedBuffers().empty()) << "everything was played before FileFinished";

    // One device buffer per frame, each exactly one frame's PCM: the first that is not is named.
    const auto buffers = device->playedBuffers();
    ASSERT_FALSE(buffers.empty());
    const auto odd = std::find_if(buffers.begin(), buffers.end(),
                                  [&](const auto& buffer) { return buffer.size() != buffers.front().size(); });
    EXPECT_EQ(odd, buffers.end()) << "buffer " << (odd - buffers.begin()) << " holds " << odd->size()
                                  << " bytes, the first " << buffers.front().size();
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
    PipelineEvents owner;
    {
        FilePipeline pipeline(owner, device->factory());
        ASSERT_EQ(pipeline.OpenFile(fixture("damaged.mp3")), 0);
        pipeline.Start();
        ASSERT_TRUE(owner.waitForEvent(kEventuallyBound));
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

// Names that cannot be played, each failing the file on its own: the FIFO, the socket and the
// folder they sit in are made once for the suite.
struct FailingName {
    const char* name;
    std::string (*path)();
    friend void PrintTo(const FailingName& c, std::ostream* out) { *out << c.name; }
};

class FailingFile : public ::testing::TestWithParam<FailingName> {
public:
    static std::string dir() { return ::testing::TempDir() + "tunaro-pipeline-failures"; }
    static std::string fifo() { return dir() + "/fifo.mp3"; }
    static std::string socketPath() { return dir() + "/socket.mp3"; }

    static void SetUpTestSuite()
    {
        ::mkdir(dir().c_str(), 0700);
        ::unlink(fifo().c_str());
        ASSERT_EQ(::mkfifo(fifo().c_str(), 0600), 0);
        ::unlink(socketPath().c_str());
        s_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath().c_str(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(::bind(s_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    }

    static void TearDownTestSuite()
    {
        ::close(s_socket);
        ::unlink(socketPath().c_str());
        ::unlink(fifo().c_str());
        ::rmdir(dir().c_str());
    }

private:
    static inline int s_socket = -1;
};

TEST_P(FailingFile, FailsWithoutReachingTheDevice)
{
    auto device = std::make_shared<FakeAudioDevice::Controller>(Mode::Immediate);
    PipelineEvents owner;
    auto pipeline = std::make_unique<FilePipeline>(owner, device->factory());
    const std::string path = GetParam().path();
    auto opened = std::async(std::launch::async, [&] { return pipeline->OpenFile(path); });
    ASSERT_EQ(opened.wait_for(kWait), std::future_status::ready) << "OpenFile blocked";
    // The file is opened on the reading thread: its failure comes as the event alone.
    EXPECT_EQ(opened.get(), 0);
    pipeline->Start();
    ASSERT_TRUE(owner.waitForEvent(kEventuallyBound));
    ASSERT_TRUE(destroyWithin(pipeline));
    EXPECT_EQ(owner.events(), std::vector<PlayerEvent>{PlayerEvent::FileFailed});
    EXPECT_EQ(device->opens(), 0) << "nothing reached the device";
}

INSTANTIATE_TEST_SUITE_P(
    Names, FailingFile,
    ::testing::Values(
        FailingName{"missing", [] { return fixture("no-such-file.mp3"); }},
        FailingName{"empty name", [] { return std::string(); }},
        FailingName{"directory", [] { return FailingFile::dir(); }},
        FailingName{"FIFO without a writer", [] { return FailingFile::fifo(); }},
        FailingName{"socket", [] { return FailingFile::socketPath(); }},
        FailingName{"device that never ends", [] { return std::string("/dev/zero"); }},
        FailingName{"empty file", [] { return fixture("fail-empty.mp3"); }},
        FailingName{"random bytes, short", [] { return fixture("fail-random-short.mp3"); }},
        FailingName{"random bytes, long", [] { return fixture("fail-random-long.mp3"); }},
        FailingName{"Layer I", [] { return fixture("fail-layer1.mp3"); }},
        FailingName{"Layer II 384 kbit/s 32 kHz (1,728-byte frames)", [] { return fixture("fail-l2-384k-32k.mp3"); }},
        FailingName{"ID3 size past the end of the file", [] { return fixture("fail-tag-past-end.mp3"); }}),
    ByCaseName{});

} // namespace
} // namespace tunaro
