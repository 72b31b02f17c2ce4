#pragma once

#include "pipeline/PipelineOwner.h"
#include "support/Eventually.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tunaro {

// Keeps the events a pipeline posts, from whichever thread posts them.
class EventLog final : public PipelineOwner {
public:
    void PostEvent(PlayerEvent event) override;

    // Whether an event has been posted by the end of the wait.
    bool waitForEvent(std::chrono::milliseconds bound = kEventuallyBound);

    std::vector<PlayerEvent> events() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed; // an event posted
    std::vector<PlayerEvent> m_events; // guarded
};

} // namespace tunaro
