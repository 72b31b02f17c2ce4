#pragma once

#include "device/AudioDevice.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace tunaro {

// Runs a device's buffer completions, in the order they were handed over, on a thread of its
// own, so that neither the thread that talks to the sound server nor the caller of reset() runs
// them: a frozen server then holds up no completion, and a completion (which takes its user's
// locks) holds up no sound-server call.
//
// Thread: started by start(), joined by stop() or the destructor; completions still waiting
// then are dropped, not run. Lock: m_mutex, never held while a completion runs; take it after
// any lock of the device's (hand() is called under one, to keep the order of its hand-overs).
class CompletionThread {
public:
    CompletionThread() = default;
    ~CompletionThread() { stop(); }
    CompletionThread(const CompletionThread&) = delete;
    CompletionThread& operator=(const CompletionThread&) = delete;

    void start(AudioDevice::BufferDone onDone);
    void stop();

    // Hands cookies over to be completed after every earlier one; returns the ticket that
    // waitDelivered() takes to wait for the last of them. Any thread.
    std::uint64_t hand(const std::vector<std::uint64_t>& cookies);
    std::uint64_t hand(std::uint64_t cookie) { return hand(std::vector<std::uint64_t>{cookie}); }
    // The ticket of everything handed over so far.
    std::uint64_t handed() const;
    // Every completion handed over has run and returned.
    bool idle() const;
    // Waits until every completion up to `ticket` has run and returned; false if stop is
    // requested first. Never from a completion.
    bool waitDelivered(std::uint64_t ticket, std::stop_token stop = {});

private:
    void run(std::stop_token stop);

    AudioDevice::BufferDone m_onDone;           // set by start() before the thread runs
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;      // with m_mutex: cookies handed over, or run
    std::vector<std::uint64_t> m_waiting;       // guarded: handed over, not yet run
    std::uint64_t m_handed = 0;                 // guarded: cookies handed over in all
    std::uint64_t m_delivered = 0;              // guarded: cookies whose completion has returned
    std::jthread m_thread;                      // last: joined before the state above goes
};

} // namespace tunaro
