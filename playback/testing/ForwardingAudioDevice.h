#pragma once

#include "device/AudioDevice.h"

#include <memory>
#include <utility>

namespace tunaro {

// A device that hands every call on to another one; tests derive from it to watch a call or
// two without having to pass on the rest by hand (and forget one).
class ForwardingAudioDevice : public AudioDevice {
public:
    explicit ForwardingAudioDevice(std::unique_ptr<AudioDevice> inner) : m_inner(std::move(inner)) {}

    Result<void> open(const AudioFormat& format, BufferDone onDone) override
    {
        return m_inner->open(format, std::move(onDone));
    }
    void abandonOpen() override { m_inner->abandonOpen(); }
    Result<void> queue(std::span<const std::byte> pcm, std::uint64_t cookie) override
    {
        return m_inner->queue(pcm, cookie);
    }
    void pause() override { m_inner->pause(); }
    void restart() override { m_inner->restart(); }
    void drain() override { m_inner->drain(); }
    void reset() override { m_inner->reset(); }
    CloseStatus close() override { return m_inner->close(); }
    bool waitUntilIdle(std::stop_token stop) override { return m_inner->waitUntilIdle(stop); }

protected:
    std::unique_ptr<AudioDevice> m_inner;
};

} // namespace tunaro
