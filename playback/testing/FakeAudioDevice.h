#pragma once

#include "device/AudioDevice.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace tunaro {

// A test double of AudioDevice. It plays nothing: a queued buffer "completes as played" on the
// device's own thread, either at once (Mode::Immediate, while not paused) or when the test
// allows it with Controller::completeNext (Mode::OnCommand); reset() completes what is queued as
// Dropped; a device told to fail (Controller::setFailAfter) completes the rest as Failed.
// Everything it sees is recorded in a Controller that the test holds and that outlives the
// devices it makes.
//
// Threads: the AudioDevice calls come from one controlling thread at a time; completions run on
// a std::jthread the device owns, started by open() and joined by close() or the destructor.
// A device destroyed with buffers still queued stops without completing them.
// All state, the controller's and its devices', is guarded by the controller's one mutex.
class FakeAudioDevice final : public AudioDevice {
public:
    class Controller;

    explicit FakeAudioDevice(std::shared_ptr<Controller> controller);
    ~FakeAudioDevice() override;
    FakeAudioDevice(const FakeAudioDevice&) = delete;
    FakeAudioDevice& operator=(const FakeAudioDevice&) = delete;

    Result<void> open(const AudioFormat& format, BufferDone onDone) override;
    // Refused once the device has failed.
    Result<void> queue(std::span<const std::byte> pcm, std::uint64_t cookie) override;
    void pause() override;
    void restart() override;
    // Returns once every dropped buffer's completion has been delivered.
    void reset() override;
    void drain() override;
    CloseStatus close() override;
    bool waitUntilIdle(std::stop_token stop) override;
    std::optional<PlaybackError> failure() const override;

    static constexpr const char* kFailureText = "fake audio device failed";

private:
    struct Pending {
        std::span<const std::byte> pcm;
        std::uint64_t cookie = 0;
        BufferOutcome outcome = BufferOutcome::Played;
    };

    void run(std::stop_token stop);
    bool hasWorkLocked() const;
    void endQueueLocked(BufferOutcome outcome);

    std::shared_ptr<Controller> m_controller;
    BufferDone m_onDone;            // set by open() before the thread starts
    bool m_open = false;            // controlling thread
    bool m_paused = false;          // controlling thread, read by the device thread
    std::deque<Pending> m_queue;    // waiting to be played
    std::deque<Pending> m_ended;    // dropped by reset() or failed, completion not yet delivered
    std::size_t m_outstanding = 0;  // queued and completion not yet delivered
    std::size_t m_playedHere = 0;   // buffers this device took to complete as played
    bool m_failed = false;          // failed for good (setFailAfter)
    std::jthread m_thread;          // last: joined before the state above goes away
};

class FakeAudioDevice::Controller : public std::enable_shared_from_this<Controller> {
public:
    enum class Mode { Immediate, OnCommand };

    explicit Controller(Mode mode = Mode::Immediate) : m_mode(mode) {}

    // Makes devices bound to this controller.
    AudioDeviceFactory factory();

    // Settings.
    void setMode(Mode mode);
    // Lets n more buffers complete as played in Mode::OnCommand (held while paused).
    void completeNext(int n = 1);
    // open() fails as when there is no device.
    void setOpenFails(bool fails);
    // Every device fails for good once it has played n buffers (as a sound server that dies):
    // what it holds then completes as Failed, and queue() is refused. 0 or less: never.
    void setFailAfter(int n);
    // close() answers StillPlaying this many times before it can succeed, even when idle (as a
    // device whose close is refused for reasons of its own).
    void setCloseStillPlaying(int times);
    // Called on the device thread with each buffer's bytes just before it completes as played
    // (e.g. to stream them to a file instead of keeping them).
    void setPlayedHook(std::function<void(std::span<const std::byte>)> hook);
    // Whether played/dropped bytes are kept (on by default).
    void setRecordBytes(bool record);

    // Records. A buffer is recorded once its completion has run.
    std::optional<AudioFormat> format() const; // the last format opened
    int opens() const;                         // successful opens
    int pauses() const;
    int restarts() const;
    int resets() const;
    int closeAttempts() const;
    int closes() const;                        // closes that answered Closed
    int drains() const;
    bool paused() const;
    bool isOpen() const;
    std::size_t queuedCount() const;           // queued and not yet completed, all devices
    std::size_t totalQueued() const;           // ever queued
    std::vector<std::vector<std::byte>> playedBuffers() const;
    std::vector<std::byte> playedBytes() const; // all played buffers, joined
    std::vector<std::uint64_t> playedCookies() const;
    std::vector<std::vector<std::byte>> droppedBuffers() const;
    std::vector<std::uint64_t> droppedCookies() const;
    std::vector<std::uint64_t> failedCookies() const;

    // Waits until pred() holds; pred is re-checked after every change and must not block.
    bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) const;
    bool waitForQueued(std::size_t n, std::chrono::milliseconds timeout) const;
    bool waitForPlayed(std::size_t n, std::chrono::milliseconds timeout) const;

private:
    friend class FakeAudioDevice;

    void changedLocked();

    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_changed;
    std::uint64_t m_generation = 0; // bumped on every change, for waitFor

    Mode m_mode;
    int m_credits = 0;
    bool m_openFails = false;
    int m_failAfter = 0;
    int m_closeStillPlaying = 0;
    bool m_recordBytes = true;
    std::function<void(std::span<const std::byte>)> m_playedHook;

    std::optional<AudioFormat> m_format;
    int m_opens = 0;
    int m_pauses = 0;
    int m_restarts = 0;
    int m_resets = 0;
    int m_closeAttempts = 0;
    int m_closes = 0;
    int m_drains = 0;
    bool m_paused = false;
    int m_openDevices = 0;
    std::size_t m_queued = 0;
    std::size_t m_totalQueued = 0;
    std::vector<std::vector<std::byte>> m_played;
    std::vector<std::uint64_t> m_playedCookies;
    std::vector<std::vector<std::byte>> m_dropped;
    std::vector<std::uint64_t> m_droppedCookies;
    std::vector<std::uint64_t> m_failedCookies;
};

} // namespace tunaro
