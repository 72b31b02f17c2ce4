// What every AudioDevice promises its user (device/AudioDevice.h), checked against each device
// the program, its tests or its tools play through: the fake device, the opener's devices over
// the fake, the null device the measuring tools decode into, and the ALSA device on its own and
// behind the process's opener. The ALSA instances play
// silence through the sound server the environment names, and are skipped when none answers.

#include "device/AlsaAudioDevice.h"
#include "device/DefaultAudioDevice.h"
#include "device/DeviceOpener.h"
#include "support/Sanitized.h"
#include "support/StopAfter.h"
#include "testing/FakeAudioDevice.h"
#include "testing/NullAudioDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

// The sound server's client library (behind ALSA's pulse plugin) is not instrumented, and it
// synchronises its own threads in ways ThreadSanitizer cannot see.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libpulsecommon\nrace:libpulse.so\n";
}

namespace tunaro {
namespace {

using namespace std::chrono_literals;

// Bounds every wait, so that a hang fails instead of blocking; a sanitizer slows everything.
constexpr auto kWait = kSanitized ? 30s : 10s;
// How long a device that must hold its buffers is watched for one it lets go.
constexpr auto kHeld = 150ms;

constexpr std::size_t kFrames = 1152; // one MPEG-1 frame's worth, stereo 16-bit
const AudioFormat kFormat{2, 44100, 16};

// Makes the devices under test, and whatever they need kept alive while they live.
class DeviceSource {
public:
    virtual ~DeviceSource() = default;
    virtual std::unique_ptr<AudioDevice> make() = 0;
    // A device with nothing behind it (no sound server) is skipped rather than failed.
    virtual bool mayBeMissing() const { return false; }
};

class FakeSource final : public DeviceSource {
public:
    std::unique_ptr<AudioDevice> make() override { return m_controller->factory()(); }

private:
    std::shared_ptr<FakeAudioDevice::Controller> m_controller = std::make_shared<FakeAudioDevice::Controller>();
};

class OpenerOverFakeSource final : public DeviceSource {
public:
    std::unique_ptr<AudioDevice> make() override { return m_opener.factory()(); }

private:
    std::shared_ptr<FakeAudioDevice::Controller> m_controller = std::make_shared<FakeAudioDevice::Controller>();
    DeviceOpener m_opener{m_controller->factory()};
};

// Completes on the caller's thread beyond a second of sound and in reset() (NullAudioDevice.h
// says why); the cases here stay below a second, so its own thread completes them.
class NullSource final : public DeviceSource {
public:
    std::unique_ptr<AudioDevice> make() override { return std::make_unique<NullAudioDevice>(); }
};

class AlsaSource final : public DeviceSource {
public:
    std::unique_ptr<AudioDevice> make() override { return std::make_unique<AlsaAudioDevice>(); }
    bool mayBeMissing() const override { return true; }
};

// What the program plays through: the ALSA device opened on the process's opener thread.
class DefaultSource final : public DeviceSource {
public:
    std::unique_ptr<AudioDevice> make() override { return defaultAudioDeviceFactory()(); }
    bool mayBeMissing() const override { return true; }
};

struct Kind {
    std::string name;
    std::function<std::unique_ptr<DeviceSource>()> source;
};

// The completions a device reported, where they ran, and a wait for them.
class Completions {
public:
    AudioDevice::BufferDone callback()
    {
        return [this](std::uint64_t cookie, BufferOutcome outcome) {
            std::scoped_lock lock(m_mutex);
            m_cookies.push_back(cookie);
            m_outcomes.push_back(outcome);
            if (std::this_thread::get_id() == m_testThread)
                m_onTestThread = true;
            m_changed.notify_all();
        };
    }

    std::vector<std::uint64_t> cookies()
    {
        std::scoped_lock lock(m_mutex);
        return m_cookies;
    }

    std::vector<BufferOutcome> outcomes()
    {
        std::scoped_lock lock(m_mutex);
        return m_outcomes;
    }

    bool waitFor(std::size_t n)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kWait, [&] { return m_cookies.size() >= n; });
    }

    bool onTestThread()
    {
        std::scoped_lock lock(m_mutex);
        return m_onTestThread;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::uint64_t> m_cookies;
    std::vector<BufferOutcome> m_outcomes;
    const std::thread::id m_testThread = std::this_thread::get_id();
    bool m_onTestThread = false;
};

// Whether the device became idle before `limit` ran out; the wait is ended by a stop request
// from another thread, as a caller that gives up would end it.
bool idleWithin(AudioDevice& device, std::chrono::milliseconds limit)
{
    const StopAfter giveUp(limit);
    return device.waitUntilIdle(giveUp.token());
}

class AudioDeviceContract : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        source = GetParam().source();
        device = source->make();
        const Result<void> opened = device->open(kFormat, done.callback());
        if (!opened.ok() && source->mayBeMissing())
            GTEST_SKIP() << "no sound server answers: " << opened.error().message;
        ASSERT_TRUE(opened.ok()) << opened.error().message;
    }

    // Queues n buffers of silence, cookies first, first + 1, ...
    void queue(std::size_t n, std::uint64_t first = 0)
    {
        for (std::size_t i = 0; i < n; ++i) {
            buffers.emplace_back(kFrames * 4);
            ASSERT_TRUE(device->queue(buffers.back(), first + i).ok()) << "buffer " << i;
        }
    }

    static std::vector<BufferOutcome> all(BufferOutcome outcome, std::size_t n)
    {
        return std::vector<BufferOutcome>(n, outcome);
    }

    static std::vector<std::uint64_t> range(std::uint64_t first, std::size_t n)
    {
        std::vector<std::uint64_t> cookies(n);
        for (std::size_t i = 0; i < n; ++i)
            cookies[i] = first + i;
        return cookies;
    }

    std::unique_ptr<DeviceSource> source;
    Completions done;
    std::deque<std::vector<std::byte>> buffers; // before the device: it plays from them
    std::unique_ptr<AudioDevice> device;
};

TEST_P(AudioDeviceContract, CompletesEveryBufferInQueueOrderOnItsOwnThread)
{
    queue(4, 10);
    ASSERT_TRUE(done.waitFor(4));
    EXPECT_TRUE(device->waitUntilIdle({}));
    EXPECT_EQ(done.cookies(), range(10, 4));
    EXPECT_EQ(done.outcomes(), all(BufferOutcome::Played, 4));
    EXPECT_FALSE(done.onTestThread()) << "a completion ran on the caller's thread";
    EXPECT_FALSE(device->failure().has_value());
    EXPECT_EQ(device->close(), AudioDevice::CloseStatus::Closed);
}

TEST_P(AudioDeviceContract, PauseHoldsWhatIsQueuedAndCloseWaitsForIt)
{
    device->pause();
    device->pause(); // harmless while paused
    queue(3);
    EXPECT_FALSE(idleWithin(*device, kHeld)) << "idle while paused with buffers queued";
    EXPECT_TRUE(done.cookies().empty()) << "completed while paused";
    EXPECT_EQ(device->close(), AudioDevice::CloseStatus::StillPlaying);

    device->restart();
    device->restart(); // harmless while playing
    EXPECT_TRUE(idleWithin(*device, kWait));
    EXPECT_EQ(done.cookies(), range(0, 3));
    EXPECT_EQ(done.outcomes(), all(BufferOutcome::Played, 3));
    EXPECT_EQ(device->close(), AudioDevice::CloseStatus::Closed);
    EXPECT_TRUE(device->waitUntilIdle({})) << "a closed device is idle";
}

TEST_P(AudioDeviceContract, ResetWhilePlayingCompletesEverythingBeforeItReturns)
{
    queue(20); // half a second
    device->reset();
    EXPECT_EQ(done.cookies(), range(0, 20));
    // A real device may have played the first few by then; the last ones cannot have been.
    const std::vector<BufferOutcome> outcomes = done.outcomes();
    const auto firstDropped = std::ranges::find(outcomes, BufferOutcome::Dropped);
    EXPECT_TRUE(std::all_of(outcomes.begin(), firstDropped, [](BufferOutcome o) { return o == BufferOutcome::Played; }));
    EXPECT_TRUE(std::all_of(firstDropped, outcomes.end(), [](BufferOutcome o) { return o == BufferOutcome::Dropped; }));
    EXPECT_EQ(outcomes.back(), BufferOutcome::Dropped);
    EXPECT_EQ(device->close(), AudioDevice::CloseStatus::Closed);
}

TEST_P(AudioDeviceContract, ResetWhilePausedCompletesEverythingAndTheDeviceStaysPausedAndOpen)
{
    device->pause();
    queue(3);
    device->reset();
    EXPECT_EQ(done.cookies(), range(0, 3));
    EXPECT_EQ(done.outcomes(), all(BufferOutcome::Dropped, 3));

    queue(1, 100);
    EXPECT_FALSE(idleWithin(*device, kHeld)) << "the reset ended the pause";
    device->restart();
    ASSERT_TRUE(done.waitFor(4));
    EXPECT_EQ(done.cookies().back(), 100u);
    EXPECT_EQ(done.outcomes().back(), BufferOutcome::Played);
    EXPECT_TRUE(idleWithin(*device, kWait));
    EXPECT_EQ(device->close(), AudioDevice::CloseStatus::Closed);
}

TEST_P(AudioDeviceContract, QueueNeedsAnOpenDeviceAndOpenWorksOnce)
{
    EXPECT_FALSE(device->open(kFormat, nullptr).ok()) << "opened twice";

    const auto unopened = source->make();
    std::vector<std::byte> silence(kFrames * 4);
    EXPECT_FALSE(unopened->queue(silence, 1).ok());
    unopened->pause();
    unopened->restart();
    unopened->reset();
    EXPECT_TRUE(unopened->waitUntilIdle({}));
    EXPECT_EQ(unopened->close(), AudioDevice::CloseStatus::Closed);
    EXPECT_EQ(device->close(), AudioDevice::CloseStatus::Closed);
}

TEST_P(AudioDeviceContract, DestroyingAnOpenDeviceCompletesNothingAfterwards)
{
    device->pause();
    queue(3);
    device.reset();
    EXPECT_TRUE(done.cookies().empty());
}

// A device that fails behind the opener: its outcomes and its reason come through.
TEST(OpenerOverFailingFake, CompletesTheRestAsFailedAndTellsWhy)
{
    const auto controller = std::make_shared<FakeAudioDevice::Controller>();
    controller->setFailAfter(2);
    DeviceOpener opener(controller->factory());
    const std::unique_ptr<AudioDevice> device = opener.factory()();
    Completions done;
    ASSERT_TRUE(device->open(kFormat, done.callback()).ok());
    device->pause();
    std::deque<std::vector<std::byte>> buffers;
    for (std::uint64_t cookie = 0; cookie < 4; ++cookie)
        ASSERT_TRUE(device->queue(buffers.emplace_back(kFrames * 4), cookie).ok());
    device->restart();
    ASSERT_TRUE(idleWithin(*device, kWait));
    EXPECT_EQ(done.outcomes(), (std::vector<BufferOutcome>{BufferOutcome::Played, BufferOutcome::Played,
                                                           BufferOutcome::Failed, BufferOutcome::Failed}));
    ASSERT_TRUE(device->failure().has_value());
    EXPECT_EQ(device->failure()->message, FakeAudioDevice::kFailureText);
    EXPECT_FALSE(device->queue(buffers.front(), 9).ok());
    EXPECT_EQ(device->close(), AudioDevice::CloseStatus::Closed);
}

const Kind kinds[] = {
    {"Fake", [] { return std::make_unique<FakeSource>(); }},
    {"OpenerOverFake", [] { return std::make_unique<OpenerOverFakeSource>(); }},
    {"Null", [] { return std::make_unique<NullSource>(); }},
    {"Alsa", [] { return std::make_unique<AlsaSource>(); }},
    {"DefaultDevice", [] { return std::make_unique<DefaultSource>(); }},
};

INSTANTIATE_TEST_SUITE_P(Devices, AudioDeviceContract, ::testing::ValuesIn(kinds),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace tunaro
