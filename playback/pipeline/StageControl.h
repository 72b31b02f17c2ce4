#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tunaro {

// The flags and signals of one pipeline stage: paused and stopping under a lock of their own,
// and one condition variable that the stage's thread sleeps on for a wake-up (nothing to do)
// or to continue (paused). stop() raises it, so every wait below ends once the stage is
// stopping. Any thread may call any member.
// Wake-ups do not add up: any number before the next wait lets exactly one wait through. A
// waiter looks at its buffers again after waking, so one is enough, and a stage woken once per
// frame while busy runs no empty rounds after.
class StageControl {
public:
    explicit StageControl(bool startPaused = false) : m_paused(startPaused) {}

    void pause();
    // Clears the paused flag and raises the continue signal.
    void resume();
    void stop();
    void wake();

    bool paused() const;
    bool stopping() const;

    // Sleeps until woken or stopping.
    void waitForWake();
    // Sleeps until woken, stopping, or timeout has passed: the short timed waits of a stage.
    void sleepFor(std::chrono::milliseconds timeout);
    // Sleeps while paused and not stopping.
    void waitWhilePaused();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed; // wake-up, continue and stop
    bool m_paused;
    bool m_stopping = false;
    bool m_woken = false; // a wake-up not yet taken by a wait
};

} // namespace tunaro
