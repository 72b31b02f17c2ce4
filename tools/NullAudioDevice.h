#pragma once

#include "device/AudioDevice.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <utility>
#include <vector>

namespace tunaro {

// A device that plays nothing and completes each buffer inside queue(), on the caller's
// thread, so that decoding as fast as it goes is measured without a device thread woken for
// every buffer (a real device wakes a few times a second, not per buffer).
//
// This departs from AudioDevice's rule that completions run on the device's own thread. The
// pipeline's output stage allows it: it calls queue() holding only its device lock, and a
// completion takes the buffer table's, the PCM ring's and the stage's own locks, all of which
// come after that one. Paused, buffers are held, and restart() or reset() completes them on
// the calling thread; the pipeline calls both with no lock a completion takes.
//
// Lock: m_mutex guards the fields below; it is never held while a completion runs.
class NullAudioDevice final : public AudioDevice {
public:
    Result<void> open(const AudioFormat&, BufferDone onDone) override
    {
        std::scoped_lock lock(m_mutex);
        m_onDone = std::move(onDone);
        m_open = true;
        return {};
    }

    Result<void> queue(std::span<const std::byte>, std::uint64_t cookie) override
    {
        {
            std::scoped_lock lock(m_mutex);
            if (!m_open)
                return PlaybackError{PlaybackError::Category::Device, "device not open"};
            m_held.push_back(cookie);
        }
        deliver(false);
        return {};
    }

    void pause() override
    {
        std::scoped_lock lock(m_mutex);
        m_paused = true;
    }

    void restart() override
    {
        {
            std::scoped_lock lock(m_mutex);
            m_paused = false;
        }
        deliver(false);
    }

    void reset() override { deliver(true); }

    CloseStatus close() override
    {
        std::scoped_lock lock(m_mutex);
        if (!m_held.empty() || m_delivering)
            return CloseStatus::StillPlaying;
        m_open = false;
        return CloseStatus::Closed;
    }

    bool waitUntilIdle(std::stop_token stop) override
    {
        std::unique_lock lock(m_mutex);
        return m_idle.wait(lock, stop, [this] { return m_held.empty() && !m_delivering; });
    }

private:
    // Completes what is held, in queue order: while not paused, or everything (reset). A call
    // that finds another thread delivering waits for it, so that completions never overtake
    // one another and reset() returns only once all of them have run.
    void deliver(bool evenPaused)
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_delivering; });
        while (!m_held.empty() && (evenPaused || !m_paused)) {
            std::vector<std::uint64_t> batch;
            batch.swap(m_held);
            m_delivering = true;
            lock.unlock();
            if (m_onDone) {
                for (const std::uint64_t cookie : batch)
                    m_onDone(cookie);
            }
            lock.lock();
            m_delivering = false;
        }
        m_idle.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable_any m_idle; // with m_mutex: nothing held or being delivered
    BufferDone m_onDone;                 // set by open()
    std::vector<std::uint64_t> m_held;   // queued, completion not yet started
    bool m_delivering = false;           // a thread is running completions now
    bool m_open = false;
    bool m_paused = false;
};

} // namespace tunaro
