#include "pipeline/StageControl.h"

namespace tunaro {

// pause() signals nothing: a stage sees it when it next asks paused(). resume() and stop()
// signal with the lock held: a waiter that sees its flag may return and let its owner free this
// object at once, so nothing may touch it after the lock is released. wake() signals after
// unlocking, or the woken thread would block on the lock at once and cost a second wake-up; it
// is safe because a stage wakes another only through a pointer valid until the pipeline has
// stopped every stage, and no stage's control is freed before that.

void StageControl::pause()
{
    std::scoped_lock lock(m_mutex);
    m_paused = true;
}

void StageControl::resume()
{
    std::scoped_lock lock(m_mutex);
    m_paused = false;
    m_changed.notify_all();
}

void StageControl::stop()
{
    std::scoped_lock lock(m_mutex);
    m_stopping = true;
    m_changed.notify_all();
}

void StageControl::wake()
{
    {
        std::scoped_lock lock(m_mutex);
        if (m_woken)
            return;
        m_woken = true;
    }
    m_changed.notify_all();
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
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_woken || m_stopping; });
    m_woken = false;
}

void StageControl::sleepFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [this] { return m_woken || m_stopping; });
    m_woken = false;
}

void StageControl::waitWhilePaused()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_paused || m_stopping; });
}

} // namespace tunaro
