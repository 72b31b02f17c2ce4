#pragma once

#include "common/UniqueFd.h"
#include "device/AlsaPcm.h"
#include "device/AudioDevice.h"
#include "device/FrameTimeline.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tunaro {

// AudioDevice over an ALSA PCM ("default": on a desktop, the sound server through its plugin).
// Opened non-blocking, so no write waits for room: pause, restart and reset act at once from the
// controlling thread. The device thread (started by open(), joined by close() or the destructor)
// writes the queued buffers from the caller's memory and completes each once its last frame has
// been heard (FrameTimeline); drain() plays the end out with silence, as ALSA's drain blocks.
// Destroying an open device drops what is queued uncompleted; one that fails for good completes
// it as Failed and refuses more, and close() still succeeds; so does a drained stream whose sound
// stopped moving (kStalledEnd). A frozen sound server holds the open, a drop
// and a close: reset() leaves its drop to the device thread, which close(), waitUntilIdle() and
// the destructor wait for, so whoever must not wait hands the device to a thread that may
// (DeviceOpener). Lock order: m_mutex, then AlsaPcm's count of open PCMs.
// How it writes, hears and ends a stream: docs/ARCHITECTURE.md.
class AlsaAudioDevice final : public AudioDevice {
public:
    // Asked of ALSA as four periods (avail_min is one). Its length costs no reaction time (pause
    // and reset act on the stream at once); it rides out scheduling hiccups and lets the thread
    // sleep a period at a time.
    static constexpr unsigned bufferTimeUs = 1'000'000;
    // How long a drained stream's first unheard frame may stand still beyond the time the rest
    // takes to play before every buffer is completed. Not less: after a prepare (a pause by
    // dropping) the pulse plugin's delay stands still for 0.50-0.55 s (measured) while its
    // server plays.
    static constexpr auto kStalledEnd = std::chrono::milliseconds(1000);

    // hardwarePause = false pauses by dropping and rewriting from the first unheard frame, as
    // on devices that cannot pause (tests use it to exercise that path).
    explicit AlsaAudioDevice(std::string pcmName = "default", bool hardwarePause = true);
    ~AlsaAudioDevice() override;
    AlsaAudioDevice(const AlsaAudioDevice&) = delete;
    AlsaAudioDevice& operator=(const AlsaAudioDevice&) = delete;

    // Fails within milliseconds with no sound server; a frozen one (stopped by a signal) holds
    // it for the client library's 30 s connect timeout, non-blocking or not, and it then fails.
    Result<void> open(const AudioFormat& format, BufferDone onDone) override;
    // Fails once the device has failed for good; the buffer is then not kept.
    Result<void> queue(std::span<const std::byte> pcm, std::uint64_t cookie) override;
    void pause() override;
    void restart() override;
    void drain() override;
    void reset() override;
    CloseStatus close() override;
    bool waitUntilIdle(std::stop_token stop) override;
    std::optional<PlaybackError> failure() const override;

    // True once the device has failed for good (for tests and diagnostics).
    bool failed() const;

    static AudioDeviceFactory factory();

private:
    // One queued buffer, placed on the device's own frame timeline.
    struct Buffer {
        std::span<const std::byte> pcm;
        std::uint64_t cookie = 0;
        std::uint64_t startFrame = 0;
        std::uint64_t endFrame = 0;
    };

    // What the device thread waits for next: room in the PCM, or only a wake-up or the time.
    struct Step {
        int timeoutMs = -1; // -1: until woken
        bool waitForRoom = false;
    };

    void run(std::stop_token stop);
    void wake();
    Step stepLocked();
    void writeLocked();
    void writeSilenceLocked();
    bool endStalledLocked(std::optional<std::uint64_t> heard);
    std::optional<std::uint64_t> collectPlayedLocked();
    int msUntilFrontHeardLocked(std::optional<std::uint64_t> heard) const;
    bool recoverLocked(int err);
    void failLocked(int err);
    void completeAllLocked(BufferOutcome outcome);
    std::optional<std::uint64_t> playedFrameLocked();
    std::uint64_t dryPlayedFrameLocked();
    bool idleLocked() const;
    void deliverCompleted(std::unique_lock<std::mutex>& lock);

    const std::string m_pcmName;
    const bool m_useHardwarePause;
    UniqueFd m_wakeFd;                    // eventfd; written by any thread, drained by the device thread
    BufferDone m_onDone;                  // set by open() before the thread starts

    // Guards the PCM and every field marked "guarded"; taken before AlsaPcm's lock (a PCM is
    // closed under it). Never held while a completion runs, so BufferDone may take locks its caller
    // holds around pause() or restart() (not reset() or waitUntilIdle(), which wait for the
    // completions). reset() waits on m_resetsDelivered instead, as the device thread holds m_mutex
    // while it drops what the server holds.
    mutable std::mutex m_mutex;
    std::condition_variable_any m_delivered; // with m_mutex: a batch of completions has run
    AlsaPcm m_pcm;                        // guarded
    std::size_t m_frameBytes = 4;         // set by open()
    unsigned m_rate = 44100;              // set by open()
    unsigned m_periodMs = 250;            // set by open(): a period, 1 ms to 1 s
    std::uint64_t m_periodFrames = 11025; // set by open(): a period, >= 0.1 s (silence after a drain)
    bool m_canPause = true;               // set by open()
    std::deque<Buffer> m_queue;           // guarded: queued, not yet completed
    // guarded: completed, not yet delivered
    std::vector<std::pair<std::uint64_t, BufferOutcome>> m_completed;
    std::size_t m_delivering = 0;         // guarded: completions being run now
    FrameTimeline m_timeline;             // guarded: where each queued frame is, what was heard
    int m_failures = 0;                   // guarded: recoveries in a row with no progress
    bool m_paused = false;                // guarded
    bool m_dropPaused = false;            // guarded: paused by dropping (no hardware pause)
    bool m_failed = false;                // guarded
    std::optional<PlaybackError> m_failure; // guarded: why buffers last completed as Failed
    bool m_draining = false;              // guarded: drain() was called, nothing queued since
    // guarded, while draining: since when the first unheard frame has stood still, that frame,
    // and how long it may (endStalledLocked)
    std::optional<FrameTimeline::Clock::time_point> m_stillSince;
    std::optional<std::uint64_t> m_stillAt;
    FrameTimeline::Clock::duration m_stillLimit{};
    bool m_waitingForRoom = false;        // guarded: the device thread sleeps until the PCM has
                                          // room, so a newly queued buffer need not wake it
    bool m_dropPending = false;           // guarded: reset() asked the device thread to drop
    std::uint64_t m_resetsAsked = 0;      // guarded
    std::atomic<std::uint64_t> m_resetsDelivered = 0; // resets whose completions have all run;
                                          // written by the device thread, waited on by reset()
    bool m_open = false;                  // controlling thread
    std::jthread m_thread;                // last: joined before the state above goes away
};

} // namespace tunaro
