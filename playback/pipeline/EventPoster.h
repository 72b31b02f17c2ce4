#pragma once

#include "pipeline/PipelineOwner.h"

#include <atomic>

namespace tunaro {

// Gives a pipeline's one event to its owner: the first post() goes through, later ones are
// dropped, whichever stage they come from. After failAtEnd() the file's end is posted as
// FileFailed: its reading broke off, so what was played is not the whole file. Any thread.
class EventPoster {
public:
    explicit EventPoster(PipelineOwner& owner) : m_owner(owner) {}

    void post(PlayerEvent event)
    {
        if (event == PlayerEvent::FileFinished && m_failAtEnd.load())
            event = PlayerEvent::FileFailed;
        if (!m_posted.exchange(true))
            m_owner.PostEvent(event);
    }

    void failAtEnd() { m_failAtEnd.store(true); }

    bool posted() const { return m_posted.load(); }

private:
    PipelineOwner& m_owner;
    std::atomic<bool> m_posted{false};
    std::atomic<bool> m_failAtEnd{false};
};

} // namespace tunaro
