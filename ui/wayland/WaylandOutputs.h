#pragma once

#include <chrono>
#include <optional>

namespace tunaro {

// The largest scale any output of the Wayland compositor named by WAYLAND_DISPLAY states
// (wl_output's scale: device pixels to the surface pixel, 1 on a plain screen). nullopt when no
// compositor answers within `bound`, or none names an output. Connects, asks, disconnects: no
// state is kept, and no thread is started.
std::optional<int> largestWaylandOutputScale(std::chrono::milliseconds bound);

} // namespace tunaro
