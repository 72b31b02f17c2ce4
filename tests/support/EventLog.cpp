/*
 * Collects events posted from any thread under one mutex, waking every waiter on each post.
 */
#include "support/EventLog.h"

namespace tunaro {

void EventLog::PostEvent(PlayerEvent event)
{
    std::scoped_lock lock(m_mutex);
    m_events.push_back(event);
    m_changed.notify_all();
}

bool EventLog::waitForEvent(std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_mutex);
    // True at once when an event already came; the predicate absorbs spurious wakeups.
    return m_changed.wait_for(lock, bound, [this] { return !m_events.empty(); });
}

std::vector<PlayerEvent> EventLog::events() const
{
    std::scoped_lock lock(m_mutex);
    return m_events;
}

} // namespace tunaro
