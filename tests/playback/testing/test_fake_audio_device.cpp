// The fake device's own controls and records: what tests stage with it (completions on
// command, a failing open, refused closes) and what they read back. What it promises as an
// AudioDevice is checked with every other device in tests/playback/device's contract suite.

#include "testing/FakeAudioDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace tunaro {
namespace {

using Controller = FakeAudioDevice::Controller;

// Buffers whose bytes tell them apart, and a record of the completions a device reported.
struct Harness {
    // The controller lives in a shared_ptr so the tests can still read its records after the
    // device is destroyed; the device comes from the controller's own factory, so every call on it
    // shows up in those records.
    explicit Harness(Controller::Mode mode = Controller::Mode::Immediate)
        : controller(std::make_shared<Controller>(mode)), device(controller->factory()())
    {
        // Buffer i is filled with the byte value i + 1 (buffer 0 holds 1s, buffer 3 holds 4s), so
        // each played or dropped record can be matched to the buffer it came from.
        for (std::size_t i = 0; i < buffers.size(); ++i)
            buffers[i].fill(std::byte(i + 1));
    }

    Result<void> open()
    {
        // The format is 2 channels at 22050 Hz with 16 bits a sample; later checks read the 22050
        // back from the controller. The callback appends under the mutex so that completions() can
        // copy the cookies while the device reports more.
        return device->open(AudioFormat{2, 22050, 16}, [this](std::uint64_t cookie, BufferOutcome outcome) {
            std::scoped_lock lock(mutex);
            done.push_back(cookie);
            outcomes.push_back(outcome);
        });
    }

    // Buffer i is queued with cookie 100 + i, so cookies 100 to 103 follow queue order and match
    // allCookies.
    void queueAll()
    {
        for (std::size_t i = 0; i < buffers.size(); ++i)
            ASSERT_TRUE(device->queue(buffers[i], 100 + i).ok());
    }

    // It returns a copy taken under the lock, so the caller never reads the vector while the
    // callback appends to it.
    std::vector<std::uint64_t> completions()
    {
        std::scoped_lock lock(mutex);
        return done;
    }

    std::shared_ptr<Controller> controller;
    std::unique_ptr<AudioDevice> device;
    std::array<std::array<std::byte, 16>, 4> buffers{};
    std::mutex mutex;
    std::vector<std::uint64_t> done;
    std::vector<BufferOutcome> outcomes;
};

const std::vector<std::uint64_t> allCookies{100, 101, 102, 103};

TEST(FakeAudioDevice, RecordsWhatItPlayedAndTheFormat)
{
    Harness h;
    ASSERT_TRUE(h.open().ok());
    h.queueAll();
    // In Immediate mode, buffers complete without any command, so waiting for an empty queue waits
    // for all four.
    ASSERT_TRUE(h.controller->waitFor([&] { return h.controller->queuedCount() == 0; }, 2s));

    EXPECT_EQ(h.controller->playedCookies(), allCookies);
    const auto played = h.controller->playedBuffers();
    ASSERT_EQ(played.size(), 4u);
    for (std::size_t i = 0; i < played.size(); ++i)
        EXPECT_EQ(played[i], std::vector<std::byte>(h.buffers[i].begin(), h.buffers[i].end()));
    ASSERT_TRUE(h.controller->format().has_value());
    EXPECT_EQ(h.controller->format()->sampleRate, 22050);
    // Nothing is left queued, so the first close succeeds and is counted once.
    EXPECT_EQ(h.device->close(), AudioDevice::CloseStatus::Closed);
    EXPECT_EQ(h.controller->closes(), 1);
    EXPECT_FALSE(h.controller->isOpen());
}

TEST(FakeAudioDevice, OnCommandCompletesOnlyWhatTheTestAllowsAndPauseHoldsIt)
{
    Harness h(Controller::Mode::OnCommand);
    ASSERT_TRUE(h.open().ok());
    h.queueAll();
    EXPECT_TRUE(h.controller->waitForQueued(4, 1s));
    // In OnCommand mode, nothing completes until the test allows it, so no buffer is played within
    // 50 ms.
    EXPECT_FALSE(h.controller->waitForPlayed(1, 50ms));

    // Two completions are allowed, giving cookies 100 and 101; buffers 102 and 103 stay queued,
    // which is why close reports StillPlaying.
    h.controller->completeNext(2);
    ASSERT_TRUE(h.controller->waitForPlayed(2, 2s));
    EXPECT_EQ(h.completions(), (std::vector<std::uint64_t>{100, 101}));
    EXPECT_EQ(h.device->close(), AudioDevice::CloseStatus::StillPlaying);

    h.device->pause();
    EXPECT_TRUE(h.controller->paused());
    // Completions allowed while paused are held back: the third buffer is not played until
    // restart, and then both held completions finish the queue.
    h.controller->completeNext(2);
    EXPECT_FALSE(h.controller->waitForPlayed(3, 50ms));
    h.device->restart();
    ASSERT_TRUE(h.controller->waitFor([&] { return h.controller->queuedCount() == 0; }, 2s));
    EXPECT_EQ(h.completions(), allCookies);
    EXPECT_EQ(h.controller->pauses(), 1);
    EXPECT_EQ(h.controller->restarts(), 1);
}

TEST(FakeAudioDevice, ResetDropsEverythingQueuedEvenWhilePaused)
{
    Harness h(Controller::Mode::OnCommand);
    ASSERT_TRUE(h.open().ok());
    h.queueAll();
    h.controller->completeNext(1);
    ASSERT_TRUE(h.controller->waitForPlayed(1, 2s));
    h.device->pause();

    h.device->reset(); // returns once every completion has been delivered
    EXPECT_EQ(h.completions(), allCookies);
    // Only cookie 100 was allowed to play before the pause; the other three are reported as
    // Dropped, in queue order.
    EXPECT_EQ(h.controller->playedCookies(), (std::vector<std::uint64_t>{100}));
    EXPECT_EQ(h.controller->droppedCookies(), (std::vector<std::uint64_t>{101, 102, 103}));
    EXPECT_EQ(h.controller->droppedBuffers().size(), 3u);
    EXPECT_EQ(h.controller->queuedCount(), 0u);
    EXPECT_EQ(h.outcomes, (std::vector<BufferOutcome>{BufferOutcome::Played, BufferOutcome::Dropped,
                                                      BufferOutcome::Dropped, BufferOutcome::Dropped}));
    EXPECT_EQ(h.device->close(), AudioDevice::CloseStatus::Closed);
}

// As a sound server that dies: what was queued beyond the nth buffer is not heard, the device
// says why, and takes nothing more.
TEST(FakeAudioDevice, FailingAfterNBuffersCompletesTheRestAsFailedAndRefusesMore)
{
    Harness h(Controller::Mode::OnCommand);
    // After two buffers have played, the device fails. Allowing 10 completions, more than the four
    // queued, lets every buffer reach its outcome.
    h.controller->setFailAfter(2);
    ASSERT_TRUE(h.open().ok());
    h.queueAll();
    EXPECT_FALSE(h.device->failure().has_value());
    h.controller->completeNext(10);
    ASSERT_TRUE(h.controller->waitFor([&] { return h.controller->queuedCount() == 0; }, 2s));

    EXPECT_EQ(h.completions(), allCookies);
    EXPECT_EQ(h.controller->playedCookies(), (std::vector<std::uint64_t>{100, 101}));
    EXPECT_EQ(h.controller->failedCookies(), (std::vector<std::uint64_t>{102, 103}));
    EXPECT_EQ(h.outcomes, (std::vector<BufferOutcome>{BufferOutcome::Played, BufferOutcome::Played,
                                                      BufferOutcome::Failed, BufferOutcome::Failed}));
    ASSERT_TRUE(h.device->failure().has_value());
    // Once failed, the device refuses new buffers, and the refusal carries the same message that
    // failure() reports.
    const Result<void> refused = h.device->queue(h.buffers[0], 104);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, h.device->failure()->message);
    EXPECT_EQ(h.device->close(), AudioDevice::CloseStatus::Closed);
}

TEST(FakeAudioDevice, OpenFailureAndCloseStillPlayingCanBeStaged)
{
    Harness h;
    h.controller->setOpenFails(true);
    const auto failed = h.open();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().category, PlaybackError::Category::Device);
    // After a failed open, queue is refused, and opens() counts only successful opens, so it stays
    // 0.
    EXPECT_FALSE(h.device->queue(h.buffers[0], 1).ok());
    EXPECT_EQ(h.controller->opens(), 0);

    h.controller->setOpenFails(false);
    ASSERT_TRUE(h.open().ok());
    // The next two closes are made to report StillPlaying and the third one closes;
    // closeAttempts() counts all three. With nothing queued, waitUntilIdle still returns true.
    h.controller->setCloseStillPlaying(2);
    EXPECT_TRUE(h.device->waitUntilIdle({})) << "a staged refusal is not something queued";
    EXPECT_EQ(h.device->close(), AudioDevice::CloseStatus::StillPlaying);
    EXPECT_EQ(h.device->close(), AudioDevice::CloseStatus::StillPlaying);
    EXPECT_EQ(h.device->close(), AudioDevice::CloseStatus::Closed);
    EXPECT_EQ(h.controller->closeAttempts(), 3);
}

TEST(FakeAudioDevice, DestroyingAnOpenDeviceWithQueuedBuffersClearsItsRecords)
{
    Harness h(Controller::Mode::OnCommand);
    ASSERT_TRUE(h.open().ok());
    h.queueAll();
    // Destroying the device while it is open with four buffers queued leaves the controller, still
    // held by the harness, showing no queue and no open device.
    h.device.reset();
    EXPECT_EQ(h.controller->queuedCount(), 0u);
    EXPECT_FALSE(h.controller->isOpen());
}

} // namespace
} // namespace tunaro
