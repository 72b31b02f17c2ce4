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
#include <vector>

namespace tunaro {

// AudioDevice over the ALSA PCM "default" (on a desktop, the sound server through its plugin).
//
// The PCM is opened non-blocking and stays so: no ALSA call here ever waits, so pause, restart
// and reset act at once from the controlling thread while the device thread is between writes.
// The device thread (owned, started by open(), joined by close() or the destructor) writes the
// queued buffers straight from the caller's memory and completes each one only once its last
// frame has been played, as told by snd_pcm_delay and mapped onto the queue by a FrameTimeline.
// Its waits are polls that also watch a wake-up descriptor, which restart, reset and a stop
// request signal, and queue too unless the thread is waiting for room in the PCM anyway.
// While the PCM is full the thread sleeps until a whole period has room (ALSA's avail_min),
// writes, and completes in one group every buffer heard by then. Buffers that lie end to end in
// memory go to ALSA in one write, so the sound server's client thread, which wakes for every
// write, wakes a few times a second too rather than once per buffer.
//
// The end of a stream (drain()) is played out without waiting in ALSA: a sound server may hold
// back the last part of a stream, less than one of its own cycles, until more comes or the
// client drains (PipeWire does, through either plugin), and ALSA's drain blocks even on a
// non-blocking PCM. So the device writes a period of silence after the last buffer, which
// carries the last frames out, and completes the last buffer once the delay shows its end
// heard. A clock that stops while the end plays out ends the wait: once the first unheard frame
// has stood still (not paused) for as long as the rest would take to play, and kStalledEnd
// more, every buffer is completed.
//
// Destroying an open device drops what is queued without completing it.
//
// A device that fails for good (the sound server went away) completes everything queued, stops
// writing and refuses further buffers; close() still succeeds.
//
// Lock: one, m_mutex, guards the PCM handle and every field below marked "guarded"; it is never
// held while a completion runs, so BufferDone may take locks that the controlling thread holds
// while it calls pause() or restart() (but not reset() or waitUntilIdle(), which wait for the
// completions). Lock order: m_mutex, then the process's count of open PCMs (AlsaPcm: taken
// when a PCM is closed under m_mutex); nothing else is taken under it. reset() learns that its
// completions have run from an atomic counter, not under m_mutex, which the device thread holds
// while it drops what the server holds.
//
// A sound server that stops answering (stopped by a signal) holds the ALSA calls that wait for
// it: the open, a drop, a close. reset() completes the buffers at once and leaves the drop to the
// device thread, so it is that thread, not the caller, that waits; close(), waitUntilIdle() and
// the destructor wait for that thread, so whoever must not wait hands the device to a thread
// that may (DeviceOpener).
class AlsaAudioDevice final : public AudioDevice {
public:
    // The ALSA buffer the device asks for, in four periods (avail_min is a period). Its length
    // costs no reaction time: pause and reset act on the stream at once (a hardware pause, or a
    // drop that throws away what the server holds and writes again from the first frame not yet
    // heard). A long one rides out scheduling hiccups and lets the thread sleep a period at a time.
    static constexpr unsigned bufferTimeUs = 1'000'000;
    // How much longer than the rest of a drained stream takes to play its sound may stand still
    // before the device gives up on the rest being heard (a stream that starts takes far less to
    // be heard at all). Standing still alone proves nothing: after the PCM is prepared and
    // written again (a pause by dropping), the pulse plugin's delay stays the same for about
    // half a second (0.50-0.55 s measured) while its server plays.
    static constexpr auto kStalledEnd = std::chrono::milliseconds(1000);

    // hardwarePause = false pauses by dropping and rewriting from the first unheard frame, as
    // on devices that cannot pause (tests use it to exercise that path).
    explicit AlsaAudioDevice(std::string pcmName = "default", bool hardwarePause = true);
    ~AlsaAudioDevice() override;
    AlsaAudioDevice(const AlsaAudioDevice&) = delete;
    AlsaAudioDevice& operator=(const AlsaAudioDevice&) = delete;

    // With no sound server this fails within milliseconds. A server that is alive but frozen
    // (stopped by a signal) holds the open for the client library's 30 s connect timeout, even
    // in non-blocking mode; the open then fails.
    Result<void> open(const AudioFormat& format, BufferDone onDone) override;
    // Fails once the device has failed for good; the buffer is then not kept.
    Result<void> queue(std::span<const std::byte> pcm, std::uint64_t cookie) override;
    void pause() override;
    void restart() override;
    void drain() override;
    void reset() override;
    CloseStatus close() override;
    bool waitUntilIdle(std::stop_token stop) override;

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
    void failLocked();
    std::optional<std::uint64_t> playedFrameLocked();
    std::uint64_t dryPlayedFrameLocked();
    bool idleLocked() const;
    void deliverCompleted(std::unique_lock<std::mutex>& lock);

    const std::string m_pcmName;
    const bool m_useHardwarePause;
    UniqueFd m_wakeFd;                    // eventfd; written by any thread, drained by the device thread
    BufferDone m_onDone;                  // set by open() before the thread starts

    mutable std::mutex m_mutex;
    std::condition_variable_any m_delivered; // with m_mutex: a batch of completions has run
    AlsaPcm m_pcm;                        // guarded
    std::size_t m_frameBytes = 4;         // set by open()
    unsigned m_rate = 44100;              // set by open()
    unsigned m_periodMs = 250;            // set by open()
    std::uint64_t m_periodFrames = 11025; // set by open()
    bool m_canPause = true;               // set by open()
    std::deque<Buffer> m_queue;           // guarded: queued, not yet completed
    std::vector<std::uint64_t> m_completed; // guarded: completed, not yet delivered
    std::size_t m_delivering = 0;         // guarded: completions being run now
    FrameTimeline m_timeline;             // guarded: where each queued frame is, what was heard
    int m_failures = 0;                   // guarded: recoveries in a row with no progress
    bool m_paused = false;                // guarded
    bool m_dropPaused = false;            // guarded: paused by dropping (no hardware pause)
    bool m_failed = false;                // guarded
    bool m_draining = false;              // guarded: drain() was called, nothing queued since
    std::optional<FrameTimeline::Clock::time_point> m_stillSince; // guarded: while draining,
                                          // since when the first unheard frame has stood still
    std::optional<std::uint64_t> m_stillAt; // guarded: that frame
    FrameTimeline::Clock::duration m_stillLimit{}; // guarded: how long it may stand still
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
