// Opening the device off the pipeline: an open that hangs (as against a sound server that has
// stopped answering) must hold up neither pause, continue and removal of the file, and a device
// whose open completes after its file was removed is closed by the opener, never leaked or used.
#include "device/DeviceOpener.h"
#include "pipeline/FilePipeline.h"
#include "support/Eventually.h"
#include "support/Fixtures.h"
#include "testing/FakeAudioDevice.h"
#include "testing/PipelineEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace tunaro {
namespace {

using namespace std::chrono_literals;
using Mode = FakeAudioDevice::Controller::Mode;

constexpr auto kWait = 20s;   // bounds a wait so that a hang fails instead of blocking
constexpr auto kPrompt = 2s;  // what "at once" may take on a loaded machine

constexpr FixtureSet fixture{"pipeline"};
const std::string kTone = fixture("l3-m1-44100-joint.mp3");


// Devices whose open() blocks until the test opens the gate, then behave as the fake device.
class Gate {
public:
    Gate() : m_controller(std::make_shared<FakeAudioDevice::Controller>(Mode::Immediate)) {}

    AudioDeviceFactory factory()
    {
        return [this] {
            ++m_made;
            return std::make_unique<Device>(*this, m_controller->factory()());
        };
    }
    // Lets every open, and every close, go on.
    void open()
    {
        std::scoped_lock lock(m_mutex);
        m_isOpen = true;
        m_closesHeld = false;
        m_changed.notify_all();
    }
    void holdCloses()
    {
        std::scoped_lock lock(m_mutex);
        m_closesHeld = true;
    }
    // Every close is refused, and the device never becomes idle: as one whose completions
    // never come back.
    void refuseCloses()
    {
        std::scoped_lock lock(m_mutex);
        m_closesRefused = true;
    }
    int closesEntered() const { return m_closesEntered; }
    int entered() const { return m_entered; }
    int made() const { return m_made; }
    int alive() const { return m_alive; }
    FakeAudioDevice::Controller& controller() { return *m_controller; }

private:
    class Device final : public AudioDevice {
    public:
        Device(Gate& gate, std::unique_ptr<AudioDevice> inner) : m_gate(gate), m_inner(std::move(inner)) { ++m_gate.m_alive; }
        ~Device() override { --m_gate.m_alive; }
        Result<void> open(const AudioFormat& format, BufferDone onDone) override
        {
            ++m_gate.m_entered;
            std::unique_lock lock(m_gate.m_mutex);
            m_gate.m_changed.wait(lock, [this] { return m_gate.m_isOpen; });
            lock.unlock();
            return m_inner->open(format, std::move(onDone));
        }
        Result<void> queue(std::span<const std::byte> pcm, std::uint64_t cookie) override { return m_inner->queue(pcm, cookie); }
        void pause() override { m_inner->pause(); }
        void restart() override { m_inner->restart(); }
        void drain() override { m_inner->drain(); }
        void reset() override { m_inner->reset(); }
        CloseStatus close() override
        {
            ++m_gate.m_closesEntered;
            std::unique_lock lock(m_gate.m_mutex);
            m_gate.m_changed.wait(lock, [this] { return !m_gate.m_closesHeld; });
            if (m_gate.m_closesRefused)
                return CloseStatus::StillPlaying;
            lock.unlock();
            return m_inner->close();
        }
        bool waitUntilIdle(std::stop_token stop) override
        {
            std::unique_lock lock(m_gate.m_mutex);
            if (m_gate.m_closesRefused)
                return m_gate.m_changed.wait(lock, stop, [] { return false; });
            lock.unlock();
            return m_inner->waitUntilIdle(stop);
        }

    private:
        Gate& m_gate;
        std::unique_ptr<AudioDevice> m_inner;
    };

    std::shared_ptr<FakeAudioDevice::Controller> m_controller;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    bool m_isOpen = false;
    bool m_closesHeld = false;
    bool m_closesRefused = false;
    std::atomic<int> m_closesEntered{0};
    std::atomic<int> m_entered{0};
    std::atomic<int> m_made{0};
    std::atomic<int> m_alive{0};
};

// Whether call returns within kPrompt. If it does not, the gate is opened so that the call can
// end and the test fails instead of hanging.
template <typename Call>
bool returnsPromptly(Gate& gate, Call call)
{
    auto done = std::async(std::launch::async, std::move(call));
    if (done.wait_for(kPrompt) == std::future_status::ready)
        return true;
    gate.open();
    return false;
}

struct Rig {
    Gate gate;
    DeviceOpener opener{gate.factory()};
    PipelineEvents owner;

    std::unique_ptr<FilePipeline> started()
    {
        auto pipeline = std::make_unique<FilePipeline>(owner, opener.factory());
        EXPECT_EQ(pipeline->OpenFile(kTone), 0);
        pipeline->Start();
        return pipeline;
    }
};

bool destroyPromptly(Gate& gate, std::unique_ptr<FilePipeline>& pipeline)
{
    return returnsPromptly(gate, [p = std::move(pipeline)]() mutable { p.reset(); });
}

TEST(DeviceOpener, AHangingOpenHoldsUpNeitherPauseNorContinueNorRemoval)
{
    Rig rig;
    auto pipeline = rig.started();
    ASSERT_TRUE(eventually([&] { return rig.gate.entered() == 1; }));

    FilePipeline* const p = pipeline.get();
    EXPECT_TRUE(returnsPromptly(rig.gate, [p] { p->Pause(); }));
    EXPECT_TRUE(returnsPromptly(rig.gate, [p] { p->Start(); }));
    ASSERT_TRUE(destroyPromptly(rig.gate, pipeline)) << "removal waited for the open";
    EXPECT_TRUE(rig.owner.events().empty()) << "a device that never opened posts nothing";

    // The open completes after nobody wants the device any more: the opener closes it.
    rig.gate.open();
    ASSERT_TRUE(eventually([&] { return rig.opener.idle() && rig.gate.alive() == 0; }));
    EXPECT_EQ(rig.gate.controller().opens(), 1);
    EXPECT_EQ(rig.gate.controller().closes(), 1);
    EXPECT_EQ(rig.gate.controller().totalQueued(), 0u) << "nothing was played on the abandoned device";
}

TEST(DeviceOpener, AnOpenThatCompletesWhileWantedIsHandedOverAndPlays)
{
    Rig rig;
    auto pipeline = rig.started();
    ASSERT_TRUE(eventually([&] { return rig.gate.entered() == 1; }));
    std::this_thread::sleep_for(50ms);
    rig.gate.open();
    ASSERT_TRUE(eventually([&] { return !rig.owner.events().empty(); }));
    EXPECT_EQ(rig.owner.events(), std::vector<PlayerEvent>{PlayerEvent::FileFinished});
    EXPECT_GT(rig.gate.controller().totalQueued(), 0u);
    ASSERT_TRUE(destroyPromptly(rig.gate, pipeline));
    EXPECT_TRUE(eventually([&] { return rig.opener.idle() && rig.gate.alive() == 0; }));
    EXPECT_EQ(rig.gate.controller().closes(), 1);
}

TEST(DeviceOpener, FilesRemovedWhileAnEarlierOpenHangsAreNeverOpened)
{
    Rig rig;
    auto first = rig.started();
    ASSERT_TRUE(eventually([&] { return rig.gate.entered() == 1; }));
    ASSERT_TRUE(destroyPromptly(rig.gate, first));

    // Waits behind the hanging open, then is removed before its turn comes.
    auto second = rig.started();
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(destroyPromptly(rig.gate, second));

    auto third = rig.started();
    std::this_thread::sleep_for(50ms);
    rig.gate.open();
    ASSERT_TRUE(eventually([&] { return !rig.owner.events().empty(); }));
    EXPECT_EQ(rig.owner.events(), std::vector<PlayerEvent>{PlayerEvent::FileFinished}) << "the file still wanted plays";
    EXPECT_EQ(rig.gate.made(), 2) << "the removed file waiting behind the hang got no device";
    EXPECT_EQ(rig.gate.controller().opens(), 2);
    ASSERT_TRUE(destroyPromptly(rig.gate, third));
    ASSERT_TRUE(eventually([&] { return rig.opener.idle() && rig.gate.alive() == 0; }));
}

TEST(DeviceOpener, AHangingCloseHoldsUpNoRemovalAndTheNextOpenComesAfterIt)
{
    // Buffers stay queued until the removal drops them, as when the server stopped answering.
    Rig rig;
    rig.gate.controller().setMode(Mode::OnCommand);
    rig.gate.open();
    rig.gate.holdCloses();
    auto playing = rig.started();
    ASSERT_TRUE(eventually([&] { return rig.gate.controller().queuedCount() > 0; }));

    ASSERT_TRUE(destroyPromptly(rig.gate, playing)) << "removal waited for the close";
    EXPECT_EQ(rig.gate.controller().queuedCount(), 0u) << "the queued audio was dropped before the removal returned";
    ASSERT_TRUE(eventually([&] { return rig.gate.closesEntered() == 1; }));
    EXPECT_EQ(rig.gate.alive(), 1) << "the device is being closed on the opener's thread";

    auto next = rig.started();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(rig.gate.controller().opens(), 1) << "the next open waits until the last device is closed";
    rig.gate.open();
    ASSERT_TRUE(eventually([&] { return rig.gate.controller().opens() == 2; }));
    ASSERT_TRUE(destroyPromptly(rig.gate, next));
    ASSERT_TRUE(eventually([&] { return rig.opener.idle() && rig.gate.alive() == 0; }));
    EXPECT_EQ(rig.gate.controller().closes(), 2);
}

TEST(DeviceOpener, ItsEndEndsTheWaitForAHandedBackDeviceThatNeverGoesIdle)
{
    Gate gate;
    gate.open();
    gate.refuseCloses();
    auto opener = std::make_unique<DeviceOpener>(gate.factory());
    auto device = opener->factory()();
    ASSERT_TRUE(device->open(AudioFormat{}, [](std::uint64_t, BufferOutcome) {}).ok());
    EXPECT_EQ(device->close(), AudioDevice::CloseStatus::Closed) << "nothing queued: handed back";
    ASSERT_TRUE(eventually([&] { return gate.closesEntered() == 1; }));
    EXPECT_FALSE(opener->idle()) << "the opener waits for the device";

    EXPECT_TRUE(returnsPromptly(gate, [&] { opener.reset(); })) << "the opener's end waited for the device";
    EXPECT_EQ(gate.alive(), 0) << "the device was destroyed, unclosed";
    EXPECT_EQ(gate.controller().closes(), 0);
}

TEST(DeviceOpener, OpenFailuresReachTheFileAsBefore)
{
    // No device (no sound server): the file fails, as with a direct open.
    Rig rig;
    rig.gate.controller().setOpenFails(true);
    rig.gate.open();
    auto pipeline = rig.started();
    ASSERT_TRUE(eventually([&] { return rig.gate.entered() == 1 && rig.opener.idle(); }));
    ASSERT_TRUE(eventually([&] { return !rig.owner.events().empty(); }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(rig.owner.events(), std::vector<PlayerEvent>{PlayerEvent::FileFailed});
    ASSERT_TRUE(destroyPromptly(rig.gate, pipeline));
    EXPECT_EQ(rig.gate.alive(), 0);
}

} // namespace
} // namespace tunaro
