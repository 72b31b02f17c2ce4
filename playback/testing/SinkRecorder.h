#pragma once

#include "testing/WavFile.h"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace tunaro {

// Records a sound server source (a sink's monitor) with `parecord --raw`, as 44.1 kHz stereo
// s16le read through a pipe, for tests and tools that check what was heard. Without a listener
// it keeps everything and stop() gives it as a WavFile; with one, each piece goes to the
// listener, on the recorder's thread, dated by its arrival, and nothing is kept.
//
// The reading thread is the recorder's: started by start(), joined by stop() or the destructor.
// It ends when parecord does, which stop() ends (SIGTERM). One mutex guards what the thread
// shares; the listener runs outside it.
class SinkRecorder {
public:
    using Clock = std::chrono::steady_clock;
    // Whole frames only, interleaved.
    using Listener = std::function<void(std::span<const std::int16_t> frames, Clock::time_point arrived)>;

    static constexpr int kRate = 44100;
    static constexpr int kChannels = 2;

    // source: "test_sink.monitor", "@DEFAULT_MONITOR@"; latencyMs: the recorder's latency.
    SinkRecorder(std::string source, int latencyMs, Listener listener = {});
    ~SinkRecorder();
    SinkRecorder(const SinkRecorder&) = delete;
    SinkRecorder& operator=(const SinkRecorder&) = delete;

    // Starts parecord and waits, at most `within`, for its first bytes: from then on the source
    // is being recorded. False when it did not start or nothing came (it is then stopped).
    bool start(std::chrono::milliseconds within = std::chrono::seconds(5));
    // Ends the recording and gives what was kept (empty samples with a listener).
    WavFile stop();

private:
    void readLoop(int fd);

    const std::string m_source;
    const int m_latencyMs;
    const Listener m_listener;
    pid_t m_pid = -1;
    std::mutex m_mutex;
    std::condition_variable m_changed;    // with m_mutex: bytes arrived, or the pipe ended
    bool m_receiving = false;             // [m_mutex] the first bytes came
    bool m_ended = false;                 // [m_mutex] the pipe ended
    std::vector<std::int16_t> m_samples;  // [m_mutex] kept without a listener
    std::thread m_thread;                 // last: joined before the state above goes away
};

} // namespace tunaro
