/*
 * Collects end events from whatever thread posts them under one mutex and wakes the waiters on
 * each; SoundQueued only sets a flag and wakes nobody, so waitForEvent() returns only for the
 * other events.
 */
#include "testing/PipelineEvents.h"

namespace tunaro {

void PipelineEvents::PostEvent(PlayerEvent event)
{
    std::scoped_lock lock(m_mutex);
    if (event == PlayerEvent::SoundQueued) {
        m_soundQueued = true;
        return;
    }
    m_events.push_back(event);
    m_changed.notify_all();
}

bool PipelineEvents::waitForEvent(std::chrono::milliseconds bound, std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    // False on timeout or stop with no event yet.
    return m_changed.wait_for(lock, stop, bound, [this] { return !m_events.empty(); });
}

bool PipelineEvents::waitForEvent(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait(lock, stop, [this] { return !m_events.empty(); });
}

std::vector<PlayerEvent> PipelineEvents::events() const
{
    std::scoped_lock lock(m_mutex);
    return m_events;
}

bool PipelineEvents::soundQueued() const
{
    std::scoped_lock lock(m_mutex);
    return m_soundQueued;
}

} // namespace tunaro
