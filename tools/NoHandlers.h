#pragma once

#include "ui/EventSink.h"

namespace tunaro {

// The window's events go nowhere: what the measuring programs build a window or a box with.
struct NoHandlers final : EventSink {
    EventOutcome FireEvent(QObject*, int, std::span<const std::int32_t>) override { return {}; }
};

} // namespace tunaro
