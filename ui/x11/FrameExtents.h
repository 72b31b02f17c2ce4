#pragma once

#include <QMargins>

#include <chrono>
#include <optional>

class QWidget;

namespace tunaro {

// The margins that the window manager's frame will add around a top-level window, asked for
// before the window is mapped (X11's _NET_REQUEST_FRAME_EXTENTS), so that the window can be
// mapped at its final outer size instead of being framed first and shrunk afterwards.
// User-interface thread only.
class FrameExtents {
public:
    // Creates window's native window if it has none yet (it stays unmapped) and waits up to
    // timeout for the window manager's answer. nullopt when the platform is not X11, when no
    // window manager offers the request, or when none answers in time.
    static std::optional<QMargins> request(QWidget& window, std::chrono::milliseconds timeout);
};

} // namespace tunaro
