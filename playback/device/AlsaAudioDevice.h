#pragma once

#include "common/UniqueFd.h"
#include "device/AlsaPcm.h"
#include "device/AudioDevice.h"
#include "device/CompletionThread.h"
#include "device/FrameTimeline.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tunaro {

// AudioDevice over an ALSA PCM ("default": on a desktop, the sound server through its plugin).
// Once open, the device thread (started by open(), joined by the destructor or the next open())
// is the only caller into ALSA: it writes the queued buffers from the caller's memory, hears
// them (FrameTimeline), and carries out pause(), restart(), reset() and close(), which only ask
// for them. A sound server that stops answering holds up that thread, never the caller: pause(),
// restart() and close() wait for its answer at most kAnswerWait, and reset() only for a write in
// progress (non-blocking, into the plugin's memory) and for its completions, which run on a
// CompletionThread, not on the device thread. drain() plays the end out with silence, as ALSA's
// drain blocks. Destroying an open device drops what is queued uncompleted, and waits for the
// device thread, so for a frozen server as long as it stays frozen: whoever must not wait hands
// the device to a thread that may (DeviceOpener). One that fails for good completes what is
// queued and refuses more, and close() still succeeds.
// Lock order: m_mutex, then the CompletionThread's. How it writes, hears and ends a stream:
// docs/ARCHITECTURE.md.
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
    // The longest pause(), restart() and close() wait for the device thread to have done what
    // they asked: long enough for a sound server's round trip on a busy machine, so that the
    // sound has stopped when pause() returns; short enough that a frozen server costs the
    // window's thread no more than a slow repaint.
    static constexpr auto kAnswerWait = std::chrono::milliseconds(100);

    // hardwarePause = false pauses by dropping and rewriting from the first unheard frame, as
    // on devices that cannot pause (tests use it to exercise that path).
    explicit AlsaAudioDevice(std::string pcmName = "default", bool hardwarePause = true);
    ~AlsaAudioDevice() override;
    AlsaAudioDevice(const AlsaAudioDevice&) = delete;
    AlsaAudioDevice& operator=(const AlsaAudioDevice&) = delete;

    // Fails within milliseconds with no sound server; a frozen one (stopped by a signal) holds
    // it for the client library's 30 s connect timeout, non-blocking or not, and it then fails.
    // Also waits for the device thread of an earlier open to have closed its PCM.
    Result<void> open(const AudioFormat& format, BufferDone onDone) override;
    // Fails once the device has failed for good; the buffer is then not kept.
    Result<void> queue(std::span<const std::byte> pcm, std::uint64_t cookie) override;
    void pause() override;
    void restart() override;
    void drain() override;
    void reset() override;
    // Closed once nothing is outstanding; the device thread then closes the PCM and ends.
    CloseStatus close() override;
    bool waitUntilIdle(std::stop_token stop) override;

    // True once the device has failed for good (for tests and diagnostics).
    bool failed() const;

    static AudioDeviceFactory factory();

private:
    // One queued buffer, placed on the device's own frame timeline by the device thread.
    struct Buffer {
        std::span<const std::byte> pcm;
        std::uint64_t cookie = 0;
        std::uint64_t startFrame = 0;
        std::uint64_t endFrame = 0;
    };

    // What the stream is doing, as the device thread left it.
    enum class Stream {
        Playing,       // writing whenever there is something to write and room
        Held,          // paused by holding back the writes (not started, run dry, or dropped)
        DevicePaused,  // paused by ALSA's own pause
        Failed,        // failed for good: nothing more is taken
    };

    // What the device thread waits for next: room in the PCM, or only a wake-up or the time.
    struct Step {
        int timeoutMs = -1; // -1: until woken
        bool waitForRoom = false;
    };

    // Device thread (AlsaAudioDevice.cpp): the requests.
    void run(std::stop_token stop);
    void carryOutLocked(std::unique_lock<std::mutex>& lock);
    void pauseStreamLocked(std::unique_lock<std::mutex>& lock);
    void resumeStreamLocked(std::unique_lock<std::mutex>& lock);
    void dropLocked(std::unique_lock<std::mutex>& lock);
    bool waitForAnswer(std::uint64_t ticket);
    void wake();

    // Device thread (AlsaStreamSteps.cpp): writing and hearing.
    Step stepLocked(std::unique_lock<std::mutex>& lock);
    void placeIncomingLocked();
    void writeLocked(std::unique_lock<std::mutex>& lock, bool silence);
    bool endStalledLocked(std::optional<std::uint64_t> heard);
    std::optional<std::uint64_t> collectPlayedLocked(std::unique_lock<std::mutex>& lock);
    int msUntilFrontHeardLocked(std::optional<std::uint64_t> heard) const;
    bool recoverLocked(std::unique_lock<std::mutex>& lock, int err);
    void failLocked();
    std::optional<std::uint64_t> playedFrameLocked(std::unique_lock<std::mutex>& lock);
    std::uint64_t dryPlayedFrameLocked(std::unique_lock<std::mutex>& lock);
    void completeAllLocked();
    void handOverLocked(const std::vector<std::uint64_t>& cookies);
    bool interruptedLocked(std::uint64_t resets) const;
    bool idleLocked() const;

    const std::string m_pcmName;
    const bool m_useHardwarePause;
    UniqueFd m_wakeFd;                    // eventfd; written by any thread, drained by the device thread
    AlsaPcm m_pcm;                        // set by open(); then the device thread's, which closes it
    std::size_t m_frameBytes = 4;         // set by open()
    unsigned m_rate = 44100;              // set by open()
    unsigned m_periodMs = 250;            // set by open(): a period, 1 ms to 1 s
    std::uint64_t m_periodFrames = 11025; // set by open(): a period, >= 0.1 s (silence after a drain)
    bool m_canPause = true;               // set by open()
    int m_failures = 0;                   // device thread: recoveries in a row with no progress
    std::uint64_t m_resetsDropped = 0;    // device thread: resets whose drop it has carried out

    // Guards every field marked "guarded". Never held during an ALSA call or a completion: the
    // device thread lets go of it around each call into ALSA, so a caller never waits for the
    // sound server to take it. Taken before the CompletionThread's lock (completions are handed
    // over under it, which keeps them in queue order across a reset).
    mutable std::mutex m_mutex;
    std::condition_variable_any m_answered; // with m_mutex: a request carried out, a write ended,
                                          // buffers handed over to be completed
    std::deque<Buffer> m_incoming;        // guarded: queued, not yet placed on the timeline
    std::deque<Buffer> m_queue;           // guarded: placed, not yet completed
    FrameTimeline m_timeline;             // guarded: where each placed frame is, what was heard
    Stream m_stream = Stream::Playing;    // guarded; written by the device thread
    bool m_pauseWanted = false;           // guarded: pause() asked, restart() not since
    bool m_draining = false;              // guarded: drain() was called, nothing queued since
    bool m_closeWanted = false;           // guarded: close() asked the device thread to end
    bool m_writing = false;               // guarded: the device thread is writing from a queued
                                          // buffer's memory, which reset() must not give back
    bool m_waitingForRoom = false;        // guarded: the device thread sleeps until the PCM has
                                          // room, so a newly queued buffer need not wake it
    std::uint64_t m_resets = 0;           // guarded: reset() calls; the device thread drops for each
    std::uint64_t m_asked = 0;            // guarded: requests made (pause, restart, close)
    std::uint64_t m_answeredTo = 0;       // guarded: requests the device thread has carried out
    // guarded, while draining: since when the first unheard frame has stood still, that frame,
    // and how long it may (endStalledLocked)
    std::optional<FrameTimeline::Clock::time_point> m_stillSince;
    std::optional<std::uint64_t> m_stillAt;
    FrameTimeline::Clock::duration m_stillLimit{};
    bool m_open = false;                  // controlling thread
    CompletionThread m_completions;       // runs BufferDone; outlives the device thread, which hands
                                          // it the completions of what was heard
    std::jthread m_thread;                // last: joined before the state above goes away
};

} // namespace tunaro
