#pragma once

#include "pipeline/PipelineOwner.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <vector>

namespace tunaro {

// The owner of a pipeline that is driven by hand (tests, tools, fuzz targets): keeps the ends
// the pipeline posts, from whichever thread posts them, and lets the caller wait for the first.
// A pipeline posts exactly one end, so a wait ends once the file has been played or failed.
// SoundQueued is kept apart.
class PipelineEvents final : public PipelineOwner {
public:
    void PostEvent(PlayerEvent event) override;

    // Whether an event has been posted by the end of the wait. The wait ends sooner, false,
    // once stop is requested (by a caller that learns from elsewhere that no event will come).
    bool waitForEvent(std::chrono::milliseconds bound, std::stop_token stop = {});
    // The same with no bound.
    bool waitForEvent(std::stop_token stop);

    // FileFinished and FileFailed, as posted.
    std::vector<PlayerEvent> events() const;
    bool soundQueued() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed; // with m_mutex: an event posted
    std::vector<PlayerEvent> m_events;     // [m_mutex]
    bool m_soundQueued = false;            // [m_mutex]
};

} // namespace tunaro
