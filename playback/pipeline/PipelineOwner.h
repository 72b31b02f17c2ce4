#pragma once

#include "pipeline/PlayerEvent.h"

namespace tunaro {

// The side a FilePipeline reports to (the player). PostEvent may be called on any thread and
// must return at once: it only queues the event.
class PipelineOwner {
public:
    virtual void PostEvent(PlayerEvent event) = 0;

protected:
    ~PipelineOwner() = default;
};

} // namespace tunaro
