/*
 * Keeps a stage's paused and stopping flags under one mutex and uses two counting semaphores to
 * wake its sleeping thread: stop() releases both, resume() releases continue, and each wait skips
 * sleeping once stopping is set.
 */
#include "StageControl.h"

namespace tunaro {

void StageControl::pause()
{
    std::scoped_lock lock(m_mutex);
    m_paused = true;
}

void StageControl::resume()
{
    {
        std::scoped_lock lock(m_mutex);
        m_paused = false;
    }
    // A release with no waiter stays counted, so the next acquire returns at once.
    m_continue.release();
}

void StageControl::stop()
{
    {
        std::scoped_lock lock(m_mutex);
        m_stopping = true;
    }
    m_wake.release();
    m_continue.release();
}

bool StageControl::paused() const
{
    std::scoped_lock lock(m_mutex);
    return m_paused;
}

bool StageControl::stopping() const
{
    std::scoped_lock lock(m_mutex);
    return m_stopping;
}

void StageControl::waitForWake()
{
    if (!stopping())
        m_wake.acquire();
}

void StageControl::sleepFor(std::chrono::milliseconds timeout)
{
    if (!stopping())
        (void)m_wake.try_acquire_for(timeout);
}

void StageControl::waitWhilePaused()
{
    // Each release of the continue signal lets one round through; the flags decide.
    while (paused() && !stopping())
        m_continue.acquire();
}

} // namespace tunaro
