#pragma once

#include <chrono>
#include <mutex>
#include <semaphore>

namespace tunaro {

// The flags and signals of one pipeline stage: paused and stopping under a lock of their own,
// a wake-up signal the stage's thread sleeps on when it has nothing to do, and a continue
// signal it sleeps on while paused. stop() raises both signals, so every wait below ends once
// the stage is stopping. Any thread may call any member.
class StageControl {
public:
    explicit StageControl(bool startPaused = false) : m_paused(startPaused) {}

    void pause();
    // Clears the paused flag and raises the continue signal.
    void resume();
    void stop();
    void wake() { m_wake.release(); }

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
    bool m_paused;
    bool m_stopping = false;
    std::counting_semaphore<> m_wake{0};
    std::counting_semaphore<> m_continue{0};
};

} // namespace tunaro
