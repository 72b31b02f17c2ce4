#pragma once

#include "pipeline/PipelineOwner.h"

#include <mutex>
#include <vector>

namespace tunaro {

// Keeps the events a pipeline posts, from whichever thread posts them.
class EventLog final : public PipelineOwner {
public:
    void PostEvent(PlayerEvent event) override
    {
        std::scoped_lock lock(m_mutex);
        m_events.push_back(event);
    }
    std::vector<PlayerEvent> events() const
    {
        std::scoped_lock lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<PlayerEvent> m_events;
};

} // namespace tunaro
