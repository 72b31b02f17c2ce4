#include "device/ForwardingAudioDevice.h"
#include "pipeline/FilePipeline.h"
#include "support/Eventually.h"
#include "support/Fixtures.h"
#include "testing/BlockingFileSource.h"
#include "testing/FakeAudioDevice.h"
#include "testing/PipelineEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <vector>

namespace tunaro {
namespace {

using namespace std::chrono_literals;
using Mode = FakeAudioDevice::Controller::Mode;

constexpr auto kWait = 20s; // bounds a wait so that a hang fails instead of blocking
constexpr std::size_t kStereo44kFrame = 4608;
constexpr std::size_t kAtDevice = 524288 / kStereo44kFrame - 1; // 112 device buffers at most

constexpr FixtureSet fixture{"pipeline"};

bool destroyWithin(std::unique_ptr<FilePipeline>& pipeline, std::chrono::seconds bound = 10s)
{
    auto done = std::async(std::launch::async, [p = std::move(pipeline)]() mutable { p.reset(); });
    return done.wait_for(bound) == std::future_status::ready;
}

struct Rig {
    explicit Rig(Mode mode) : device(std::make_shared<FakeAudioDevice::Controller>(mode)) {}

    std::unique_ptr<FilePipeline> make() { return std::make_unique<FilePipeline>(owner, device->factory()); }

    std::shared_ptr<FakeAudioDevice::Controller> device;
    PipelineEvents owner;
};

TEST(FilePipelineControl, DestroyedWhileThreadsWaitForTheirFirstSignal)
{
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "file open, never started" : "no file");
        Rig rig(Mode::Immediate);
        auto pipeline = rig.make();
        if (open) {
            EXPECT_EQ(pipeline->OpenFile(fixture("l3-m1-44100-joint.mp3")), 0);
        }
        EXPECT_TRUE(destroyWithin(pipeline));
        EXPECT_TRUE(rig.owner.events().empty());
        EXPECT_EQ(rig.device->opens(), 0) << "nothing is decoded or played before Start";
    }
}

TEST(FilePipelineControl, DestroyedWhileEveryStageIsBlockedDropsQueuedAudioAtOnce)
{
    // Buffers never complete: the device queue, the PCM ring and the byte ring all fill up, and
    // the output, decoding and reading threads each sleep on a full buffer.
    Rig rig(Mode::OnCommand);
    auto pipeline = rig.make();
    ASSERT_EQ(pipeline->OpenFile(fixture("long-l3-m1-44100.mp3")), 0);
    pipeline->Start();
    ASSERT_TRUE(rig.device->waitForQueued(kAtDevice, kWait));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(rig.device->queuedCount(), kAtDevice) << "one PCM frame's room is left for the decoder";

    ASSERT_TRUE(destroyWithin(pipeline));
    EXPECT_TRUE(rig.owner.events().empty());
    EXPECT_EQ(rig.device->resets(), 1);
    EXPECT_EQ(rig.device->closes(), 1);
    EXPECT_EQ(rig.device->droppedBuffers().size(), kAtDevice);
    EXPECT_TRUE(rig.device->playedBuffers().empty());
    EXPECT_EQ(rig.device->queuedCount(), 0u);
}

TEST(FilePipelineControl, PauseHoldsTheDeviceAndContinueLosesNothing)
{
    const std::string name = "long-l3-m1-44100";
    Rig rig(Mode::OnCommand);
    auto pipeline = rig.make();
    ASSERT_EQ(pipeline->OpenFile(fixture(name + ".mp3")), 0);
    pipeline->Start();
    ASSERT_TRUE(rig.device->waitForQueued(kAtDevice, kWait));
    rig.device->completeNext(10);
    ASSERT_TRUE(rig.device->waitForPlayed(10, kWait));

    pipeline->Pause();
    EXPECT_TRUE(rig.device->paused());
    EXPECT_EQ(rig.device->pauses(), 1);
    rig.device->completeNext(5); // held by the pause
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(rig.device->playedBuffers().size(), 10u);

    pipeline->Start();
    EXPECT_EQ(rig.device->restarts(), 1);
    EXPECT_FALSE(rig.device->paused());
    ASSERT_TRUE(rig.device->waitForPlayed(15, kWait));

    rig.device->setMode(Mode::Immediate);
    ASSERT_TRUE(rig.owner.waitForEvent(kEventuallyBound));
    ASSERT_TRUE(destroyWithin(pipeline));
    EXPECT_EQ(rig.owner.events(), std::vector<PlayerEvent>{PlayerEvent::FileFinished});
    EXPECT_TRUE(rig.device->playedBytes() == readFile(fixture(name + ".ref.raw")));
}

// A file of no MPEG audio at all: the frame search scans it to its end. Paused, the search
// holds still with the sound (no byte more is read or scanned); continued, it goes on to fail
// the file.
TEST(FilePipelineControl, PauseHoldsTheFrameSearchThroughJunk)
{
    constexpr std::size_t kJunk = std::size_t{64} << 20; // far more than the rings hold
    auto junk = std::make_shared<BlockingFileSource::Controller>(std::vector<std::byte>(kJunk));
    Rig rig(Mode::Immediate);
    auto pipeline = rig.make();
    ASSERT_EQ(pipeline->OpenSource(junk->make()), 0);
    pipeline->Start();
    // More than the byte ring holds: the search has dropped bytes, so it is under way.
    ASSERT_TRUE(eventually([&] { return junk->bytesRead() > 2 * ByteRing::kCapacity; }));

    pipeline->Pause();
    std::this_thread::sleep_for(100ms); // the piece or window under way when the pause came
    const std::size_t atPause = junk->bytesRead();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(junk->bytesRead(), atPause) << "reading and searching went on while paused";
    EXPECT_LT(atPause, kJunk);
    EXPECT_TRUE(rig.owner.events().empty());

    pipeline->Start();
    ASSERT_TRUE(rig.owner.waitForEvent(kWait));
    EXPECT_EQ(rig.owner.events(), std::vector<PlayerEvent>{PlayerEvent::FileFailed});
    EXPECT_GE(junk->bytesRead(), kJunk) << "the whole file was searched";
    EXPECT_EQ(rig.device->opens(), 0);
    EXPECT_TRUE(destroyWithin(pipeline));
}

TEST(FilePipelineControl, PauseAfterDecodingEndedHoldsFileFinished)
{
    // short-clip is seven frames: all of it is queued before anything is played.
    const std::size_t frames = readFile(fixture("short-clip.ref.raw")).size() / kStereo44kFrame;
    // The fake records a buffer only after its completion has returned, so the event can be
    // seen before the last record; its hook runs before each completion.
    std::atomic<std::size_t> completing{0};
    Rig rig(Mode::OnCommand);
    rig.device->setPlayedHook([&](std::span<const std::byte>) { ++completing; });
    auto pipeline = rig.make();
    ASSERT_EQ(pipeline->OpenFile(fixture("short-clip.mp3")), 0);
    pipeline->Start();
    ASSERT_TRUE(rig.device->waitForQueued(frames, kWait));

    rig.device->completeNext(static_cast<int>(frames) - 2);
    ASSERT_TRUE(rig.device->waitForPlayed(frames - 2, kWait));
    pipeline->Pause();
    rig.device->completeNext(2);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(rig.owner.events().empty()) << "the last buffers have not been played";

    pipeline->Start();
    ASSERT_TRUE(rig.owner.waitForEvent(kEventuallyBound));
    EXPECT_EQ(completing.load(), frames) << "finished before its last buffer was played";
    EXPECT_EQ(pipeline->playedMicroseconds(), std::int64_t(frames * 1152 * 1'000'000 / 44100));
    ASSERT_TRUE(destroyWithin(pipeline));
    EXPECT_EQ(rig.owner.events(), std::vector<PlayerEvent>{PlayerEvent::FileFinished});
    EXPECT_TRUE(rig.owner.soundQueued());
    EXPECT_EQ(rig.device->opens(), 1);
    EXPECT_EQ(rig.device->closes(), 1);
}

TEST(FilePipelineControl, DestroyingAPausedPipelineDropsItsAudio)
{
    Rig rig(Mode::Immediate);
    auto pipeline = rig.make();
    ASSERT_EQ(pipeline->OpenFile(fixture("long-l3-m1-44100.mp3")), 0);
    pipeline->Start();
    ASSERT_TRUE(rig.device->waitForPlayed(20, kWait));
    pipeline->Pause();
    ASSERT_TRUE(destroyWithin(pipeline));
    EXPECT_TRUE(rig.owner.events().empty());
    EXPECT_EQ(rig.device->resets(), 1);
    EXPECT_EQ(rig.device->closes(), 1);
    EXPECT_EQ(rig.device->queuedCount(), 0u);
}

// A device that cannot be opened (no sound server) fails the file, once: the player then goes
// on with its list instead of staying "playing" in silence.
TEST(FilePipelineControl, DeviceThatCannotOpenFailsTheFile)
{
    Rig rig(Mode::Immediate);
    rig.device->setOpenFails(true);
    std::atomic<int> made{0};
    AudioDeviceFactory counting = [&, inner = rig.device->factory()] {
        ++made;
        return inner();
    };
    auto pipeline = std::make_unique<FilePipeline>(rig.owner, counting);
    ASSERT_EQ(pipeline->OpenFile(fixture("l3-m1-44100-joint.mp3")), 0);
    pipeline->Start();
    ASSERT_TRUE(rig.owner.waitForEvent(kEventuallyBound));
    std::this_thread::sleep_for(50ms); // nothing more may follow
    ASSERT_TRUE(pipeline->failure().has_value());
    EXPECT_EQ(pipeline->failure()->category, PlaybackError::Category::Device);
    ASSERT_TRUE(destroyWithin(pipeline));
    EXPECT_EQ(rig.owner.events(), std::vector<PlayerEvent>{PlayerEvent::FileFailed});
    EXPECT_FALSE(rig.owner.soundQueued()) << "no sound was ever on its way";
    EXPECT_EQ(made.load(), 1) << "no second attempt";
}

// A sound server that dies while the file's last seconds wait at the device: everything queued
// completes, but what came after the failure was never heard. The file failed, for the device's
// reason, and its position holds only what was played.
TEST(FilePipelineControl, DeviceThatFailsAtTheFilesEndFailsItAndCountsOnlyWhatWasPlayed)
{
    // short-clip is seven frames: all of it is queued, and the end reached, before any is played.
    const std::size_t frames = readFile(fixture("short-clip.ref.raw")).size() / kStereo44kFrame;
    constexpr int kHeard = 3;
    Rig rig(Mode::OnCommand);
    rig.device->setFailAfter(kHeard);
    auto pipeline = rig.make();
    ASSERT_EQ(pipeline->OpenFile(fixture("short-clip.mp3")), 0);
    pipeline->Start();
    ASSERT_TRUE(rig.device->waitFor([&] { return rig.device->drains() == 1; }, kWait));
    EXPECT_EQ(rig.device->queuedCount(), frames);
    EXPECT_TRUE(rig.owner.soundQueued());

    rig.device->completeNext(static_cast<int>(frames));
    ASSERT_TRUE(rig.owner.waitForEvent(kWait));
    EXPECT_EQ(rig.owner.events(), std::vector<PlayerEvent>{PlayerEvent::FileFailed});
    ASSERT_TRUE(pipeline->failure().has_value());
    EXPECT_EQ(pipeline->failure()->message, FakeAudioDevice::kFailureText);
    EXPECT_TRUE(rig.device->waitFor([&] { return rig.device->failedCookies().size() == frames - kHeard; }, kWait));
    constexpr std::int64_t kBytesPerSecond = 44100 * 4;
    EXPECT_EQ(pipeline->playedMicroseconds(), kHeard * std::int64_t{kStereo44kFrame} * 1'000'000 / kBytesPerSecond);
    ASSERT_TRUE(destroyWithin(pipeline));
}

// Notes where each queued buffer points, then passes it on.
class AddressLog final : public ForwardingAudioDevice {
public:
    AddressLog(std::unique_ptr<AudioDevice> inner, std::vector<const std::byte*>& addresses, std::mutex& mutex)
        : ForwardingAudioDevice(std::move(inner)), m_addresses(addresses), m_mutex(mutex)
    {
    }
    Result<void> queue(std::span<const std::byte> pcm, std::uint64_t cookie) override
    {
        {
            std::scoped_lock lock(m_mutex);
            m_addresses.push_back(pcm.data());
        }
        return m_inner->queue(pcm, cookie);
    }

private:
    std::vector<const std::byte*>& m_addresses;
    std::mutex& m_mutex;
};

TEST(FilePipelineControl, DeviceBuffersPointIntoThePcmRing)
{
    Rig rig(Mode::Immediate);
    std::mutex mutex;
    std::vector<const std::byte*> addresses;
    AudioDeviceFactory logging = [&, inner = rig.device->factory()] {
        return std::make_unique<AddressLog>(inner(), addresses, mutex);
    };
    auto pipeline = std::make_unique<FilePipeline>(rig.owner, logging);
    ASSERT_EQ(pipeline->OpenFile(fixture("long-l3-m1-44100.mp3")), 0);
    pipeline->Start();
    ASSERT_TRUE(rig.owner.waitForEvent(kEventuallyBound));
    ASSERT_TRUE(destroyWithin(pipeline));

    std::scoped_lock lock(mutex);
    ASSERT_GT(addresses.size(), 2 * (kAtDevice + 1)) << "the file goes round the ring more than twice";
    const auto [low, high] = std::minmax_element(addresses.begin(), addresses.end());
    EXPECT_LE(static_cast<std::size_t>(*high - *low) + kStereo44kFrame, std::size_t{524288});
    std::set<const std::byte*> slots(addresses.begin(), addresses.end());
    EXPECT_EQ(slots.size(), kAtDevice + 1) << "every slot of the ring is used, and only those";
    for (const std::byte* address : slots)
        EXPECT_EQ(static_cast<std::size_t>(address - *low) % kStereo44kFrame, 0u);
    // Buffers are queued in ring order.
    for (std::size_t i = 1; i < addresses.size(); ++i) {
        const std::byte* expected = addresses[i - 1] + kStereo44kFrame;
        if (expected > *high)
            expected = *low;
        ASSERT_EQ(addresses[i], expected) << "buffer " << i;
    }
}

TEST(FilePipelineControl, CloseIsRetriedWhileTheDeviceIsStillPlaying)
{
    Rig rig(Mode::OnCommand);
    rig.device->setCloseStillPlaying(2);
    auto pipeline = rig.make();
    ASSERT_EQ(pipeline->OpenFile(fixture("l3-m1-44100-joint.mp3")), 0);
    pipeline->Start();
    ASSERT_TRUE(rig.device->waitForQueued(1, kWait));
    ASSERT_TRUE(destroyWithin(pipeline));
    EXPECT_EQ(rig.device->closeAttempts(), 3);
    EXPECT_EQ(rig.device->closes(), 1);
}

} // namespace
} // namespace tunaro
