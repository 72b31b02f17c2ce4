#pragma once

#include "errors/PlaybackError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>

namespace tunaro {

struct AudioFormat {
    int channels = 2;
    int sampleRate = 44100;
    int bitsPerSample = 16;
};

// How a queued buffer ended: heard; dropped unheard by reset(); or not heard because the device
// failed for good or gave up on a stream whose sound stopped moving (failure() says why).
enum class BufferOutcome { Played, Dropped, Failed };

// A queued-buffer PCM output. Buffers point into the caller's memory, which must stay valid
// until the buffer's completion has been reported. Buffers complete in queue order.
//
// Every call but abandonOpen() comes from one controlling thread at a time (the pipeline
// serialises them). Completions arrive on the device's own thread and must not call back into
// the device. Destroying an open device drops what is queued without completing it, and no
// completion runs once the destructor has returned.
class AudioDevice {
public:
    // Called once per queued buffer, on the device's thread, once the buffer has been played,
    // dropped by reset() or given up (BufferOutcome). The cookie is the one given to queue().
    using BufferDone = std::function<void(std::uint64_t cookie, BufferOutcome outcome)>;

    enum class CloseStatus { Closed, StillPlaying };

    virtual ~AudioDevice() = default;

    // Opens the device's output for 16-bit interleaved PCM. Fails fast when there is no device.
    virtual Result<void> open(const AudioFormat& format, BufferDone onDone) = 0;
    // Any thread, also while open() runs on another: the caller no longer wants the device, so
    // an open() under way gives up and fails at once, and so does every later one. A device
    // whose open cannot be interrupted ignores it.
    virtual void abandonOpen() {}
    virtual Result<void> queue(std::span<const std::byte> pcm, std::uint64_t cookie) = 0;
    // Stops the sound at once, keeping what is queued.
    virtual void pause() = 0;
    // Goes on from where pause() stopped.
    virtual void restart() = 0;
    // Nothing more follows what is queued: the device plays it out to its last frame (also where
    // a sound server holds a stream's end back until more comes) and completes the last buffer
    // once that frame is heard. Returns at once; a buffer queued later may follow some silence.
    virtual void drain() {}
    // Stops at once and completes every queued buffer; the device stays open, paused or not as
    // it was. Returns once every completion has been delivered (on the device's thread), so the
    // caller must not hold a lock that BufferDone takes.
    virtual void reset() = 0;
    // StillPlaying while queued buffers have not all completed; the caller retries once
    // waitUntilIdle() has returned.
    virtual CloseStatus close() = 0;
    // Waits until nothing queued is outstanding: every buffer has completed and its completion
    // has returned, so close() has nothing to wait for. True then; false once stop is requested
    // first. While paused, queued buffers stay outstanding until restart() or reset(). Called
    // from the controlling thread, never from a completion, and with no lock that BufferDone
    // takes.
    virtual bool waitUntilIdle(std::stop_token stop) = 0;
    // Why buffers last completed as Failed; nothing while none has. The controlling thread.
    virtual std::optional<PlaybackError> failure() const { return std::nullopt; }
};

using AudioDeviceFactory = std::function<std::unique_ptr<AudioDevice>()>;

} // namespace tunaro
