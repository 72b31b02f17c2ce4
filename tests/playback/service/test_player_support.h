#pragma once

// Helpers shared by the player and playback-service tests: fixture paths, a device factory
// that logs which format each device was opened with (the fixtures differ in sample rate, so
// the log tells which file reached the device, in order), and bounded waits.

#include "device/ForwardingAudioDevice.h"
#include "support/Eventually.h"
#include "support/Fixtures.h"
#include "testing/FakeAudioDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tunaro::testing {

inline constexpr FixtureSet fixture{"player"};

// 1 s tones at three distinct rates, a file that is no MPEG audio, and a path that names no file.
inline const std::string kOne = fixture("one-44100.mp3");
inline const std::string kTwo = fixture("two-22050.mp3");
inline const std::string kThree = fixture("three-32000.mp3");
inline const std::string kNotMpeg = fixture("not-mpeg.mp3");
inline const std::string kMissing = fixture("no-such-file.mp3");
constexpr int kOneRate = 44100;
constexpr int kTwoRate = 22050;
constexpr int kThreeRate = 32000;

constexpr auto kWait = std::chrono::seconds(10);

// Logs the sample rate of every successful open, then behaves as the fake device.
class OpenLog {
public:
    explicit OpenLog(FakeAudioDevice::Controller::Mode mode = FakeAudioDevice::Controller::Mode::Immediate)
        : m_controller(std::make_shared<FakeAudioDevice::Controller>(mode))
    {
    }

    AudioDeviceFactory factory()
    {
        return [this] { return std::make_unique<Device>(m_controller->factory()(), *this); };
    }

    FakeAudioDevice::Controller& controller() { return *m_controller; }

    std::vector<int> rates() const
    {
        std::scoped_lock lock(m_mutex);
        return m_rates;
    }

private:
    class Device final : public ForwardingAudioDevice {
    public:
        Device(std::unique_ptr<AudioDevice> inner, OpenLog& log) : ForwardingAudioDevice(std::move(inner)), m_log(log) {}
        Result<void> open(const AudioFormat& format, BufferDone onDone) override
        {
            Result<void> result = m_inner->open(format, std::move(onDone));
            if (result.ok()) {
                std::scoped_lock lock(m_log.m_mutex);
                m_log.m_rates.push_back(format.sampleRate);
            }
            return result;
        }

    private:
        OpenLog& m_log;
    };

    std::shared_ptr<FakeAudioDevice::Controller> m_controller;
    mutable std::mutex m_mutex;
    std::vector<int> m_rates;
};

// Removal silences a device at once; its pipeline is torn down, and the device closed with
// everything queued dropped, on the retiring thread a moment later.
inline bool closedSoon(const FakeAudioDevice::Controller& device)
{
    return eventually([&] { return !device.isOpen() && device.queuedCount() == 0; });
}

// The threads of this process, as the kernel lists them.
inline std::size_t threadCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// The descriptors this process holds open.
inline std::size_t descriptorCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

inline std::vector<int> repeated(const std::vector<int>& pass, int times)
{
    std::vector<int> all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), pass.begin(), pass.end());
    return all;
}

} // namespace tunaro::testing
