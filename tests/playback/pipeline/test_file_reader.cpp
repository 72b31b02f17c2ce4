// The reading stage at the edges of a file system: an open or a read that does not return, and
// a read that fails, driven through a whole pipeline with a source double and the fake device.

#include "pipeline/FileAttempts.h"
#include "pipeline/FilePipeline.h"
#include "pipeline/FileReader.h"
#include "testing/BlockingFileSource.h"
#include "testing/FakeAudioDevice.h"
#include "support/CaseName.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <span>
#include <thread>
#include <vector>

namespace tunaro {
namespace {

using namespace std::chrono_literals;
using Mode = FakeAudioDevice::Controller::Mode;

constexpr auto kWait = 20s; // bounds a wait so that a hang fails instead of blocking
// Removal waits kStuckReadWait for a stuck read; the rest is allowance for a loaded machine
// and the sanitizers. Without the bound, removal would never return at all.
constexpr auto kRemovalBound = FileReader::kStuckReadWait + 1750ms;
constexpr std::size_t kStereo44kFrame = 4608; // PCM bytes of one frame

constexpr FixtureSet fixture{"pipeline"};
const std::string kLong = fixture("long-l3-m1-44100");

std::size_t countEntries(const char* folder)
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                  std::filesystem::directory_iterator()));
}

// Keeps the events posted and how much the device had played when each came (counted before
// each buffer's completion runs, so nothing played before the event is missed).
class Owner final : public PipelineOwner {
public:
    explicit Owner(FakeAudioDevice::Controller& device)
    {
        device.setPlayedHook([this](std::span<const std::byte> pcm) { m_heard += pcm.size(); });
    }

    void PostEvent(PlayerEvent event) override
    {
        if (event == PlayerEvent::SoundQueued)
            return; // only the file's end is looked at here
        const std::size_t played = m_heard.load();
        std::scoped_lock lock(m_mutex);
        m_events.push_back(event);
        m_playedAtEvent.push_back(played);
        m_changed.notify_all();
    }
    bool waitForEvent(std::chrono::milliseconds timeout = kWait)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return !m_events.empty(); });
    }
    std::vector<PlayerEvent> events() const
    {
        std::scoped_lock lock(m_mutex);
        return m_events;
    }
    std::size_t playedAtFirstEvent() const
    {
        std::scoped_lock lock(m_mutex);
        return m_playedAtEvent.at(0);
    }

private:
    std::atomic<std::size_t> m_heard{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<PlayerEvent> m_events;
    std::vector<std::size_t> m_playedAtEvent;
};

struct Rig {
    Rig()
        : device(std::make_shared<FakeAudioDevice::Controller>(Mode::Immediate)),
          source(std::make_shared<BlockingFileSource::Controller>(readFile(kLong + ".mp3"))), owner(*device)
    {
    }

    std::unique_ptr<FilePipeline> start()
    {
        auto pipeline = std::make_unique<FilePipeline>(owner, device->factory());
        EXPECT_EQ(pipeline->OpenSource(source->make()), 0);
        pipeline->Start();
        return pipeline;
    }

    // Through OpenFile, the file opened by the source double's opener.
    std::unique_ptr<FilePipeline> open()
    {
        auto pipeline = std::make_unique<FilePipeline>(owner, device->factory(), source->opener());
        EXPECT_EQ(pipeline->OpenFile("on-the-mount.mp3"), 0);
        pipeline->Start();
        return pipeline;
    }

    std::shared_ptr<FakeAudioDevice::Controller> device;
    std::shared_ptr<BlockingFileSource::Controller> source;
    Owner owner;
};

// Destroys the pipeline on another thread; the time it took, or nullopt past the wait.
std::optional<std::chrono::milliseconds> timeDestruction(std::unique_ptr<FilePipeline>& pipeline)
{
    const auto before = std::chrono::steady_clock::now();
    auto done = std::async(std::launch::async, [p = std::move(pipeline)]() mutable { p.reset(); });
    if (done.wait_for(kWait) != std::future_status::ready)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
}

// A call that never returns: the open (a lookup or an open on the mount), the leading tag's
// read, and a read mid-file after audio was heard.
struct StuckCall {
    const char* name;
    std::optional<std::size_t> blockAt; // none: the open blocks
    friend void PrintTo(const StuckCall& c, std::ostream* out) { *out << c.name; }
};

class StuckReader : public ::testing::TestWithParam<StuckCall> {};

TEST_P(StuckReader, RemovalLeavesTheCallBehindWhichThenFreesEverythingAndPostsNothing)
{
    // A sanitizer's runtime starts a helper thread of its own with the first thread made.
    std::thread([] {}).join();
    const StuckCall& c = GetParam();
    const std::size_t threadsBefore = countEntries("/proc/self/task");
    const std::size_t fdsBefore = countEntries("/proc/self/fd");
    Rig rig;
    if (c.blockAt)
        rig.source->blockAt(*c.blockAt);
    else
        rig.source->blockOpens();
    const auto before = std::chrono::steady_clock::now();
    auto pipeline = c.blockAt ? rig.start() : rig.open();
    EXPECT_LT(std::chrono::steady_clock::now() - before, kRemovalBound) << "opening waited for the mount";
    ASSERT_TRUE(rig.source->waitUntilBlocked(kWait));
    if (c.blockAt.value_or(0) > 0) {
        ASSERT_TRUE(rig.device->waitFor([&] { return !rig.device->playedBytes().empty(); }, kWait));
    }

    const auto took = timeDestruction(pipeline);
    ASSERT_TRUE(took.has_value()) << "removal waited for the stuck call";
    EXPECT_GE(*took, FileReader::kStuckReadWait - 10ms) << "a stuck call is given its time first";
    EXPECT_LT(*took, kRemovalBound);
    EXPECT_FALSE(rig.device->isOpen());
    EXPECT_EQ(rig.source->liveSources(), c.blockAt ? 1 : 0) << "the left-behind thread keeps its source";

    rig.source->release();
    ASSERT_TRUE(rig.source->waitUntilFreed(kWait)) << "what the stuck call returned is freed";
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (countEntries("/proc/self/task") > threadsBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms); // a thread's end shows here a moment after it returned
    EXPECT_EQ(countEntries("/proc/self/task"), threadsBefore);
    EXPECT_EQ(countEntries("/proc/self/fd"), fdsBefore);
    EXPECT_TRUE(rig.owner.events().empty()) << "a left-behind reader posts nothing";
}

INSTANTIATE_TEST_SUITE_P(Calls, StuckReader,
                         ::testing::Values(StuckCall{"open", std::nullopt}, StuckCall{"leading tag", 0},
                                           StuckCall{"mid-file", 40000}),
                         ByCaseName{});

// An open that returns after a while is not a failure: the file then plays whole.
TEST(FileReader, ASlowOpenPlaysTheFile)
{
    Rig rig;
    rig.source->blockOpens();
    auto pipeline = rig.open();
    ASSERT_TRUE(rig.source->waitUntilBlocked(kWait));
    rig.source->release();
    ASSERT_TRUE(rig.owner.waitForEvent());
    EXPECT_EQ(rig.owner.events(), std::vector<PlayerEvent>{PlayerEvent::FileFinished});
    EXPECT_TRUE(rig.device->playedBytes() == readFile(kLong + ".ref.raw"));
    ASSERT_TRUE(timeDestruction(pipeline).has_value());
}

// A reader that returns in time is joined as before: removal does not wait the bound out.
TEST(FileReader, RemovalDoesNotWaitWhenNoReadIsStuck)
{
    Rig rig;
    auto pipeline = rig.start();
    ASSERT_TRUE(rig.device->waitFor([&] { return !rig.device->playedBytes().empty(); }, kWait));
    const auto took = timeDestruction(pipeline);
    ASSERT_TRUE(took.has_value());
    EXPECT_EQ(rig.source->liveSources(), 0) << "the source is freed with the pipeline";
}

// A source that throws from inside a read (a double of a library that does): the file fails,
// and the read no longer counts as under way, so the same file opens again at once.
TEST(FileReader, AReadThatThrowsEndsItsCall)
{
    class Throwing final : public FileSource {
    public:
        ssize_t read(std::span<std::byte>) override { throw std::runtime_error("read"); }
        int seek(std::uint64_t) override { return 0; }
    };
    const std::string name = "throws-on-read.mp3";
    auto good = std::make_shared<BlockingFileSource::Controller>(readFile(kLong + ".mp3"));
    std::atomic<int> opens{0};
    const FileSourceOpener open = [&, goodOpener = good->opener()](const std::string& n) -> OpenedSource {
        if (opens++ == 0)
            return {std::make_unique<Throwing>(), 0};
        return goodOpener(n);
    };
    for (const PlayerEvent expected : {PlayerEvent::FileFailed, PlayerEvent::FileFinished}) {
        auto device = std::make_shared<FakeAudioDevice::Controller>(Mode::Immediate);
        Owner owner(*device);
        auto pipeline = std::make_unique<FilePipeline>(owner, device->factory(), open);
        ASSERT_EQ(pipeline->OpenFile(name), 0);
        pipeline->Start();
        ASSERT_TRUE(owner.waitForEvent());
        EXPECT_EQ(owner.events(), std::vector<PlayerEvent>{expected});
        EXPECT_EQ(FileAttempts::callsUnderWay(name), 0);
        ASSERT_TRUE(timeDestruction(pipeline).has_value());
    }
}

// A read error before any audio fails the file at once; a later one ends the reading as the
// end of the file does: what was read is played out, then the file counts as failed.
class ReadError : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ReadError, PlaysWhatWasReadThenFailsTheFile)
{
    const std::vector<std::byte> reference = readFile(kLong + ".ref.raw");
    const std::size_t fileSize = readFile(kLong + ".mp3").size();
    const std::size_t failAt = GetParam();
    Rig rig;
    rig.source->failAt(failAt, EIO);
    auto pipeline = rig.start();
    ASSERT_TRUE(rig.owner.waitForEvent());
    ASSERT_TRUE(timeDestruction(pipeline).has_value());

    EXPECT_EQ(rig.owner.events(), std::vector<PlayerEvent>{PlayerEvent::FileFailed});
    const std::vector<std::byte> played = rig.device->playedBytes();
    EXPECT_EQ(rig.owner.playedAtFirstEvent(), played.size()) << "the failure comes after the audio";
    ASSERT_LE(played.size(), reference.size());
    EXPECT_TRUE(std::equal(played.begin(), played.end(), reference.begin())) << "a prefix of the decode";
    if (failAt == 0 || failAt == 5) {
        EXPECT_TRUE(played.empty()) << "nothing read, nothing played";
        return;
    }
    // Every whole frame before the error is heard: at most the frame it cuts is lost.
    const std::size_t framesRead = failAt * (reference.size() / kStereo44kFrame) / fileSize;
    EXPECT_GE(played.size() / kStereo44kFrame + 2, framesRead);
}

// In the leading bytes, in the first read, at the second read, and well into the audio.
INSTANTIATE_TEST_SUITE_P(AtByte, ReadError, ::testing::Values(0, 5, 8192, 100001),
                         [](const ::testing::TestParamInfo<std::size_t>& info) { return std::to_string(info.param); });

} // namespace
} // namespace tunaro
