/*
 * Implements a scripted audio device for tests. Each device keeps its own waiting and ended
 * queues, while all settings, counters and records live in a shared Controller whose one mutex and
 * condition variable guard both. open() starts a per-device thread running run(), which waits for
 * work and takes one buffer at a time. For each buffer it drops the lock to call the played hook
 * and the completion, then retakes it to record the outcome. Every change calls changedLocked(),
 * which bumps a generation number and wakes all waiters, so reset(), waitUntilIdle(), close() and
 * the Controller's waitFor helpers wake on any change and recheck their own condition.
 */
#include "testing/FakeAudioDevice.h"

#include <utility>

namespace tunaro {

FakeAudioDevice::FakeAudioDevice(std::shared_ptr<Controller> controller)
    : m_controller(std::move(controller))
{
}

FakeAudioDevice::~FakeAudioDevice()
{
    // The thread is stopped and joined before the shared counters are touched, so no completion is
    // still running while this device goes away; request_stop also wakes run() out of its
    // stop-aware wait.
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    std::scoped_lock lock(m_controller->m_mutex);
    if (m_open) {
        --m_controller->m_openDevices;
        // Buffers still held are removed from the controller's all-device count without being
        // completed, so queuedCount() stays consistent after a device is destroyed mid-stream.
        m_controller->m_queued -= m_outstanding;
        m_controller->changedLocked();
    }
}

Result<void> FakeAudioDevice::open(const AudioFormat& format, BufferDone onDone)
{
    Controller& c = *m_controller;
    {
        std::scoped_lock lock(c.m_mutex);
        // Nothing is counted until both checks pass, so a refused open leaves opens() and isOpen()
        // unchanged.
        if (m_open)
            return PlaybackError{PlaybackError::Category::Device, "device already open"};
        if (c.m_openFails)
            return PlaybackError{PlaybackError::Category::Device, "no audio device"};
        ++c.m_opens;
        ++c.m_openDevices;
        c.m_format = format;
        c.m_paused = false;
        m_open = true;
        m_paused = false;
        m_onDone = std::move(onDone);
        c.changedLocked();
    }
    // The thread starts only after m_onDone is set and the lock is released, so run() sees the
    // callback from its first wakeup.
    m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
    return {};
}

Result<void> FakeAudioDevice::queue(std::span<const std::byte> pcm, std::uint64_t cookie)
{
    Controller& c = *m_controller;
    std::scoped_lock lock(c.m_mutex);
    if (!m_open)
        return PlaybackError{PlaybackError::Category::Device, "device not open"};
    if (m_failed)
        return PlaybackError{PlaybackError::Category::Device, kFailureText};
    // Only the span is kept: the caller's bytes must stay valid until this cookie's completion is
    // delivered.
    m_queue.push_back({pcm, cookie});
    // m_outstanding covers entries in m_queue and m_ended plus the one whose completion is being
    // delivered.
    ++m_outstanding;
    ++c.m_queued;
    ++c.m_totalQueued;
    c.changedLocked();
    return {};
}

void FakeAudioDevice::pause()
{
    Controller& c = *m_controller;
    std::scoped_lock lock(c.m_mutex);
    ++c.m_pauses;
    // hasWorkLocked() reads the device's own flag, so queued buffers wait while paused; the
    // controller's flag only records the last call.
    m_paused = true;
    c.m_paused = true;
    c.changedLocked();
}

void FakeAudioDevice::restart()
{
    Controller& c = *m_controller;
    std::scoped_lock lock(c.m_mutex);
    ++c.m_restarts;
    m_paused = false;
    c.m_paused = false;
    c.changedLocked();
}

void FakeAudioDevice::reset()
{
    Controller& c = *m_controller;
    std::unique_lock lock(c.m_mutex);
    ++c.m_resets;
    // Queued buffers move to m_ended as Dropped; run() delivers them even while paused and ahead
    // of any further plays.
    endQueueLocked(BufferOutcome::Dropped);
    c.changedLocked();
    // The device thread delivers the completions; a buffer whose completion is already being
    // delivered counts as outstanding until its callback has returned.
    c.m_changed.wait(lock, [this] { return m_outstanding == 0 || !m_thread.joinable(); });
}

// Moves each waiting buffer, in order, to the back of m_ended; m_outstanding is untouched because
// each one still awaits its completion from run().
void FakeAudioDevice::endQueueLocked(BufferOutcome outcome)
{
    for (Pending& pending : m_queue) {
        pending.outcome = outcome;
        m_ended.push_back(pending);
    }
    m_queue.clear();
}

void FakeAudioDevice::drain()
{
    Controller& c = *m_controller;
    std::scoped_lock lock(c.m_mutex);
    // Only counted: drain() neither waits nor completes anything.
    ++c.m_drains;
    c.changedLocked();
}

std::optional<PlaybackError> FakeAudioDevice::failure() const
{
    std::scoped_lock lock(m_controller->m_mutex);
    if (!m_failed)
        return std::nullopt;
    return PlaybackError{PlaybackError::Category::Device, kFailureText};
}

AudioDevice::CloseStatus FakeAudioDevice::close()
{
    Controller& c = *m_controller;
    {
        std::scoped_lock lock(c.m_mutex);
        ++c.m_closeAttempts;
        c.changedLocked();
        // Scripted refusals are used up first, even when idle or not open; with
        // setCloseStillPlaying(2), the first two calls answer StillPlaying and the third goes on
        // to the real checks.
        if (c.m_closeStillPlaying > 0) {
            --c.m_closeStillPlaying;
            return CloseStatus::StillPlaying;
        }
        if (m_outstanding > 0)
            return CloseStatus::StillPlaying;
        // A device that is not open answers Closed without counting a close.
        if (!m_open)
            return CloseStatus::Closed;
    }
    // The lock is released first because run() needs the mutex to leave its wait; joining while
    // holding it would never return.
    m_thread.request_stop();
    m_thread.join();
    std::scoped_lock lock(c.m_mutex);
    m_open = false;
    ++c.m_closes;
    --c.m_openDevices;
    c.changedLocked();
    return CloseStatus::Closed;
}

bool FakeAudioDevice::waitUntilIdle(std::stop_token stop)
{
    Controller& c = *m_controller;
    std::unique_lock lock(c.m_mutex);
    // False only when stop is requested before every completion has been delivered.
    return c.m_changed.wait(lock, stop, [this] { return m_outstanding == 0; });
}

bool FakeAudioDevice::hasWorkLocked() const
{
    const Controller& c = *m_controller;
    // Ended buffers need neither credits nor an unpaused device, which is what lets reset() finish
    // on a paused device.
    if (!m_ended.empty())
        return true;
    return !m_queue.empty() && !m_paused
        && (c.m_mode == Controller::Mode::Immediate || c.m_credits > 0);
}

void FakeAudioDevice::run(std::stop_token stop)
{
    Controller& c = *m_controller;
    std::unique_lock lock(c.m_mutex);
    while (c.m_changed.wait(lock, stop, [this] { return hasWorkLocked(); })) {
        // Ended buffers go first, so Dropped and Failed completions are never overtaken by a later
        // play.
        const bool played = m_ended.empty();
        std::deque<Pending>& from = played ? m_queue : m_ended;
        const Pending item = from.front();
        from.pop_front();
        // A credit is used only by a buffer completing as played.
        if (played && c.m_mode == Controller::Mode::OnCommand)
            --c.m_credits;
        // The buffer that makes the count is the last one heard; the rest is not.
        if (played && c.m_failAfter > 0 && ++m_playedHere == std::size_t(c.m_failAfter)) {
            // With setFailAfter(3), the third buffer this device takes is still delivered as
            // Played; everything still waiting moves to m_ended as Failed, and queue() refuses
            // from now on.
            m_failed = true;
            endQueueLocked(BufferOutcome::Failed);
        }
        // The caller's memory is valid only until its completion is reported: copy it first.
        // The records change only once the completion has run, so a test that sees a buffer
        // recorded also sees what its completion did.
        std::vector<std::byte> bytes;
        if (c.m_recordBytes)
            bytes.assign(item.pcm.begin(), item.pcm.end());
        // The hook is copied under the lock, so a concurrent setPlayedHook() cannot replace it
        // during the call.
        const auto hook = played ? c.m_playedHook : nullptr;

        // The hook and completion run without the mutex, since they may take it again through
        // controller getters or device calls.
        lock.unlock();
        if (hook)
            hook(item.pcm);
        if (m_onDone)
            m_onDone(item.cookie, item.outcome);
        lock.lock();

        switch (item.outcome) {
        case BufferOutcome::Played:
            if (c.m_recordBytes)
                c.m_played.push_back(std::move(bytes));
            c.m_playedCookies.push_back(item.cookie);
            break;
        case BufferOutcome::Dropped:
            if (c.m_recordBytes)
                c.m_dropped.push_back(std::move(bytes));
            c.m_droppedCookies.push_back(item.cookie);
            break;
        case BufferOutcome::Failed:
            c.m_failedCookies.push_back(item.cookie);
            break;
        }
        // Decremented only after the record is written, so reset() and waitUntilIdle() see zero
        // only once the callback has returned and its record exists.
        --m_outstanding;
        --c.m_queued;
        c.changedLocked();
    }
}

// --- Controller ---

AudioDeviceFactory FakeAudioDevice::Controller::factory()
{
    // The factory holds a shared_ptr to the controller, and each device gets its own, keeping the
    // controller alive as long as any of them.
    return [self = shared_from_this()]() -> std::unique_ptr<AudioDevice> {
        return std::make_unique<FakeAudioDevice>(self);
    };
}

void FakeAudioDevice::Controller::changedLocked()
{
    // The generation lets waitFor() notice a change that happens while pred runs unlocked.
    ++m_generation;
    m_changed.notify_all();
}

void FakeAudioDevice::Controller::setMode(Mode mode)
{
    std::scoped_lock lock(m_mutex);
    m_mode = mode;
    changedLocked();
}

void FakeAudioDevice::Controller::completeNext(int n)
{
    std::scoped_lock lock(m_mutex);
    m_credits += n;
    changedLocked();
}

void FakeAudioDevice::Controller::setOpenFails(bool fails)
{
    std::scoped_lock lock(m_mutex);
    m_openFails = fails;
}

void FakeAudioDevice::Controller::setFailAfter(int n)
{
    std::scoped_lock lock(m_mutex);
    m_failAfter = n;
}

void FakeAudioDevice::Controller::setCloseStillPlaying(int times)
{
    std::scoped_lock lock(m_mutex);
    m_closeStillPlaying = times;
}

void FakeAudioDevice::Controller::setPlayedHook(std::function<void(std::span<const std::byte>)> hook)
{
    std::scoped_lock lock(m_mutex);
    m_playedHook = std::move(hook);
}

void FakeAudioDevice::Controller::setRecordBytes(bool record)
{
    std::scoped_lock lock(m_mutex);
    m_recordBytes = record;
}

#define TUNARO_FAKE_GETTER(type, name, member) \
    type FakeAudioDevice::Controller::name() const \
    { \
        std::scoped_lock lock(m_mutex); \
        return member; \
    }

// Each getter takes the mutex and returns the member's value by value.
TUNARO_FAKE_GETTER(std::optional<AudioFormat>, format, m_format)
TUNARO_FAKE_GETTER(int, opens, m_opens)
TUNARO_FAKE_GETTER(int, pauses, m_pauses)
TUNARO_FAKE_GETTER(int, restarts, m_restarts)
TUNARO_FAKE_GETTER(int, resets, m_resets)
TUNARO_FAKE_GETTER(int, closeAttempts, m_closeAttempts)
TUNARO_FAKE_GETTER(int, closes, m_closes)
TUNARO_FAKE_GETTER(int, drains, m_drains)
TUNARO_FAKE_GETTER(bool, paused, m_paused)
TUNARO_FAKE_GETTER(bool, isOpen, m_openDevices > 0)
TUNARO_FAKE_GETTER(std::size_t, queuedCount, m_queued)
TUNARO_FAKE_GETTER(std::size_t, totalQueued, m_totalQueued)
TUNARO_FAKE_GETTER(std::vector<std::vector<std::byte>>, playedBuffers, m_played)
TUNARO_FAKE_GETTER(std::vector<std::uint64_t>, playedCookies, m_playedCookies)
TUNARO_FAKE_GETTER(std::vector<std::vector<std::byte>>, droppedBuffers, m_dropped)
TUNARO_FAKE_GETTER(std::vector<std::uint64_t>, droppedCookies, m_droppedCookies)
TUNARO_FAKE_GETTER(std::vector<std::uint64_t>, failedCookies, m_failedCookies)

#undef TUNARO_FAKE_GETTER

std::vector<std::byte> FakeAudioDevice::Controller::playedBytes() const
{
    std::scoped_lock lock(m_mutex);
    std::vector<std::byte> all;
    // Concatenated in completion order; empty when recording of bytes is off.
    for (const auto& buffer : m_played)
        all.insert(all.end(), buffer.begin(), buffer.end());
    return all;
}

bool FakeAudioDevice::Controller::waitFor(const std::function<bool()>& pred,
                                          std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::uint64_t seen;
        {
            std::scoped_lock lock(m_mutex);
            // The generation is read before pred runs, so a change landing while pred runs
            // unlocked ends the next wait at once instead of being missed.
            seen = m_generation;
        }
        // pred takes the lock itself through the getters, so it runs without it.
        if (pred())
            return true;
        std::unique_lock lock(m_mutex);
        // False once the deadline passes with no change; pred is not checked again after a
        // timeout.
        if (!m_changed.wait_until(lock, deadline, [&] { return m_generation != seen; }))
            return false;
    }
}

bool FakeAudioDevice::Controller::waitForQueued(std::size_t n, std::chrono::milliseconds timeout) const
{
    // Counts buffers currently outstanding across all devices, not ever queued.
    return waitFor([&] { return queuedCount() >= n; }, timeout);
}

bool FakeAudioDevice::Controller::waitForPlayed(std::size_t n, std::chrono::milliseconds timeout) const
{
    // Counts completions recorded as played, each added only after its callback returned.
    return waitFor([&] { return playedCookies().size() >= n; }, timeout);
}

} // namespace tunaro
