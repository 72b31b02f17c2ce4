#pragma once

#include "device/AudioDevice.h"
#include "pipeline/DeviceBufferTable.h"
#include "pipeline/EventPoster.h"
#include "pipeline/PcmRing.h"
#include "pipeline/StageControl.h"
#include "pipeline/StageThread.h"

#include <memory>
#include <mutex>

namespace tunaro {

// The output stage: opens the audio device for the stream's format, queues each PCM frame at it
// in place as one device buffer (the first tells the owner SoundQueued), and reports FileFinished
// once every buffer has been played. Its thread starts with the object and waits for the first
// start(); it ends after FileFinished, when the device cannot be opened, refuses a buffer or
// completes one as Failed (FileFailed, with the device's error), when the stream failed, or when
// stopped. It never polls: it sleeps until the decoder (PCM) or a device completion (a free
// entry, the last buffers played) wakes it; only a close the device refuses after its reset is
// retried, every kCloseRetry. It wakes the decoder the first time it finds no PCM, then only when
// PcmRing::worthFilling() says so. start() and pause() come from the owner's side.
// Lock order: m_deviceMutex, then the table's lock, then the PCM ring's.
class OutputFeeder {
public:
    static constexpr auto kCloseRetry = std::chrono::milliseconds(100);

    OutputFeeder(PcmRing& pcm, StageControl& decoder, AudioDeviceFactory makeDevice, EventPoster& events);
    ~OutputFeeder(); // stop()
    OutputFeeder(const OutputFeeder&) = delete;
    OutputFeeder& operator=(const OutputFeeder&) = delete;

    void start();
    void pause();
    // Ends the thread, then drops everything queued at the device and closes it.
    void stop();

    // How much of the file the device has played so far, in microseconds: the buffers it has
    // reported played (so a paused device's position stands still, and nothing dropped or
    // failed counts). 0 before the device is open. Any thread.
    std::int64_t playedMicroseconds();

    // This stage's signals: whoever fills the PCM ring wakes it.
    StageControl& control() { return m_thread.control(); }

private:
    void runLoop();
    Result<void> openDevice(const FormatRecord& format);
    PlaybackError deviceFailure();
    bool queueFrame(std::span<const std::byte> pcm);
    bool waitUntilPlayed();
    void closeDevice();

    PcmRing& m_pcm;
    StageControl& m_decoder;
    AudioDeviceFactory m_makeDevice;
    EventPoster& m_events;

    // Serialises every device call but the open, which may hang on a frozen sound server and so
    // runs outside it (stop() abandons it under the lock). Completions take only the table's lock
    // and this stage's StageControl (to wake it).
    std::mutex m_deviceMutex;
    std::unique_ptr<AudioDevice> m_device;    // made and opened by the output thread
    bool m_deviceOpen = false;                // under m_deviceMutex
    AudioFormat m_format;                     // the open device's; under m_deviceMutex
    std::unique_ptr<DeviceBufferTable> m_table; // made before the device is opened, freed after it closed

    // Held until the first start(). Last: joined before the members above go.
    StageThread m_thread{m_events, true};
};

} // namespace tunaro
