#pragma once

#include <QByteArray>
#include <QMargins>

#include <QSize>

#include <chrono>
#include <optional>

class QWidget;

namespace tunaro {

// The margins that the window manager's frame adds around a top-level window, as the window
// manager states them (X11's _NET_FRAME_EXTENTS), and nothing else: a frame window's own size
// may include invisible shadows, so it is never taken for the frame. They can be asked for
// before the window is mapped (_NET_REQUEST_FRAME_EXTENTS), so that the window is mapped at its
// final place and size instead of being framed first and corrected afterwards.
// User-interface thread only.
class FrameExtents {
public:
    // Creates window's native window if it has none yet (it stays unmapped) and waits up to
    // timeout for the window manager's answer. nullopt when the platform is not X11, when no
    // window manager offers the request, or when none answers in time.
    static std::optional<QMargins> request(QWidget& window, std::chrono::milliseconds timeout);
    // For a window manager that frames windows but states no margins, not even when asked
    // (weston's, for XWayland, whose frame windows also hold an invisible shadow): the margins
    // measured on two throwaway windows of the given size, mapped off the screen for a moment.
    // One is undecorated: where the window manager puts it inside its frame window is the part
    // of every frame that is not drawn. The other is decorated as the program's windows are:
    // its place in its frame window, less that part, is the visible frame's left and top, and
    // the frame window's size gives the right and bottom. nullopt where a window manager states
    // its margins or offers to, where none runs, when the two frames do not come within timeout,
    // or when what they show is not a frame drawn round an even margin.
    static std::optional<QMargins> probe(QSize size, std::chrono::milliseconds timeout);
    // The margins stated for window now; nullopt when none are (or the platform is not X11).
    static std::optional<QMargins> current(QWidget& window);
    // Whether a native event (QWidget::nativeEvent's arguments) tells that the stated margins
    // of a window have changed.
    static bool changedBy(const QByteArray& eventType, void* message);
};

} // namespace tunaro
