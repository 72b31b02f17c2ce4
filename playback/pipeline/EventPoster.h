#pragma once

#include "pipeline/PipelineOwner.h"

#include <atomic>

namespace tunaro {

// Gives a pipeline's one event to its owner: the first post() goes through, later ones are
// dropped, whichever stage they come from. Any thread.
class EventPoster {
public:
    explicit EventPoster(PipelineOwner& owner) : m_owner(owner) {}

    void post(PlayerEvent event)
    {
        if (!m_posted.exchange(true))
            m_owner.PostEvent(event);
    }

    bool posted() const { return m_posted.load(); }

private:
    PipelineOwner& m_owner;
    std::atomic<bool> m_posted{false};
};

} // namespace tunaro
