#pragma once

#include "device/AudioDevice.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace tunaro {

// A device that plays nothing, infinitely fast, with a buffer of one second: what decoding as
// fast as it goes is measured against. Like a real device it always holds some sound, so the
// pipeline hands it work in batches; a device that gave every buffer back at once would look
// as if it were about to run dry all the time and be fed frame by frame.
//
// queue() completes the oldest buffers beyond one second of sound itself, on the caller's
// thread: a real device wakes a few times a second, not per buffer, so a thread woken for
// every buffer would measure the wrong thing. The device's own thread completes the rest once
// queue() has not been called for kQuiet (the end of a stream). This departs from
// AudioDevice's rule that completions run on the device's own thread; the pipeline's output
// stage allows it: it calls queue() holding only its device lock, and a completion takes the
// buffer table's, the PCM ring's and the stage's own locks, all of which come after that one.
// Paused, buffers are held, and reset() completes them on the calling thread; the pipeline
// calls it with no lock a completion takes.
//
// Lock: m_mutex guards the fields below; it is never held while a completion runs.
class NullAudioDevice final : public AudioDevice {
public:
    static constexpr auto kQuiet = std::chrono::milliseconds(2);

    NullAudioDevice()
        : m_thread([this](std::stop_token stop) { completeWhenQuiet(stop); })
    {
    }

    ~NullAudioDevice() override
    {
        // The thread goes first: it must not run a completion while the rest is freed.
        m_thread.request_stop();
        m_thread.join();
    }

    Result<void> open(const AudioFormat& format, BufferDone onDone) override
    {
        std::scoped_lock lock(m_mutex);
        if (m_open)
            return PlaybackError{PlaybackError::Category::Device, "device already open"};
        m_onDone = std::move(onDone);
        m_heldLimit = std::uint64_t(format.sampleRate) * format.channels * (format.bitsPerSample / 8);
        m_open = true;
        return {};
    }

    Result<void> queue(std::span<const std::byte> pcm, std::uint64_t cookie) override
    {
        bool wasEmpty = false;
        {
            std::scoped_lock lock(m_mutex);
            if (!m_open)
                return PlaybackError{PlaybackError::Category::Device, "device not open"};
            wasEmpty = m_held.empty();
            m_held.push_back({cookie, pcm.size()});
            m_heldBytes += pcm.size();
            ++m_queued;
        }
        // Only the first buffer wakes the thread: while it waits for quiet it must not be woken.
        if (wasEmpty)
            m_work.notify_all();
        deliver(false, true);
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
        m_work.notify_all();
    }

    void reset() override { deliver(true, false); }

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
    struct Held {
        std::uint64_t cookie;
        std::size_t bytes;
    };

    // Waits for something held while playing, then for queue() to be quiet for kQuiet, and
    // plays the rest out.
    void completeWhenQuiet(std::stop_token stop)
    {
        std::unique_lock lock(m_mutex);
        while (!stop.stop_requested()) {
            if (!m_work.wait(lock, stop, [this] { return !m_held.empty() && !m_paused; }))
                return;
            const std::uint64_t seen = m_queued;
            m_work.wait_for(lock, stop, kQuiet, [] { return false; });
            if (m_queued == seen && !m_paused) {
                lock.unlock();
                deliver(false, false);
                lock.lock();
            }
        }
    }

    // Completes held buffers in queue order: as played while not paused, or everything as dropped
    // (reset); keeping
    // one second's worth when keepASecond. A call that finds another thread delivering waits
    // for it, so that completions never overtake one another and reset() returns only once
    // all of them have run.
    void deliver(bool evenPaused, bool keepASecond)
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_delivering; });
        const auto due = [&] {
            return !m_held.empty() && (evenPaused || !m_paused)
                && !(keepASecond && m_heldBytes <= m_heldLimit);
        };
        while (due()) {
            std::deque<Held> batch;
            while (due()) {
                batch.push_back(m_held.front());
                m_heldBytes -= m_held.front().bytes;
                m_held.pop_front();
            }
            m_delivering = true;
            lock.unlock();
            if (m_onDone) {
                // Only reset() delivers while paused, and it drops everything it finds.
                const BufferOutcome outcome = evenPaused ? BufferOutcome::Dropped : BufferOutcome::Played;
                for (const Held& held : batch)
                    m_onDone(held.cookie, outcome);
            }
            lock.lock();
            m_delivering = false;
        }
        lock.unlock();
        m_idle.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable_any m_work; // with m_mutex: held from empty, or restarted
    std::condition_variable_any m_idle; // with m_mutex: a delivery ended
    BufferDone m_onDone;              // set by open()
    std::deque<Held> m_held;          // queued, completion not yet started
    std::uint64_t m_heldBytes = 0;
    std::uint64_t m_heldLimit = 0;    // one second of the open format
    std::uint64_t m_queued = 0;       // queue() calls so far
    bool m_delivering = false;        // a thread is running completions now
    bool m_open = false;
    bool m_paused = false;
    std::jthread m_thread;            // last: started once every field above is ready
};

} // namespace tunaro
