#pragma once

#include "device/AudioDevice.h"

#include <memory>
#include <utility>

namespace tunaro {

// A device that hands every call on to another, so that a subclass watching or changing a call
// or two passes on the rest without writing (and forgetting) them. With no device to hand on to
// (a subclass that gets one later: DeviceOpener's), open() and queue() fail, close() and
// waitUntilIdle() find nothing to wait for, failure() has nothing to tell, and the other calls
// do nothing.
class ForwardingAudioDevice : public AudioDevice {
public:
    explicit ForwardingAudioDevice(std::unique_ptr<AudioDevice> inner) : m_inner(std::move(inner)) {}

    Result<void> open(const AudioFormat& format, BufferDone onDone) override
    {
        if (!m_inner)
            return PlaybackError{PlaybackError::Category::Device, "no audio device"};
        return m_inner->open(format, std::move(onDone));
    }
    void abandonOpen() override
    {
        if (m_inner)
            m_inner->abandonOpen();
    }
    Result<void> queue(std::span<const std::byte> pcm, std::uint64_t cookie) override
    {
        if (!m_inner)
            return PlaybackError{PlaybackError::Category::Device, "device not open"};
        return m_inner->queue(pcm, cookie);
    }
    void pause() override
    {
        if (m_inner)
            m_inner->pause();
    }
    void restart() override
    {
        if (m_inner)
            m_inner->restart();
    }
    void drain() override
    {
        if (m_inner)
            m_inner->drain();
    }
    void reset() override
    {
        if (m_inner)
            m_inner->reset();
    }
    CloseStatus close() override { return m_inner ? m_inner->close() : CloseStatus::Closed; }
    bool waitUntilIdle(std::stop_token stop) override { return !m_inner || m_inner->waitUntilIdle(stop); }
    std::optional<PlaybackError> failure() const override
    {
        return m_inner ? m_inner->failure() : std::nullopt;
    }

protected:
    ForwardingAudioDevice() = default;

    std::unique_ptr<AudioDevice> m_inner; // may be empty only in a subclass that fills it in
};

} // namespace tunaro
