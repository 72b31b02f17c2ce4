#pragma once

#include <QPoint>
#include <QtGui/qwindowdefs.h>

#include <memory>

class QImage;
class QWindow;

namespace tunaro {

// Puts pictures straight onto a top-level window's pixels on the display server, from any
// thread, without going through the toolkit's repaint and flush: for a picture that changes
// many times a second, that spares the user-interface thread a wake-up, a repaint and a flush
// per change. What is put is not in the toolkit's image of the window, so the owner still paints
// the same picture there for exposes.
//
// Made on the user-interface thread; put() may then be called on one other thread at a time.
class WindowFramePainter {
public:
    virtual ~WindowFramePainter() = default;

    // The native window drawn on.
    virtual WId window() const = 0;
    // Puts an RGB32 image with its top-left corner at `at` (window pixels); false when the
    // image cannot go this way (it does not fit one request, or is not RGB32).
    virtual bool put(QPoint at, const QImage& image) = 0;

    // A painter for window's native window, or null where pictures cannot go straight to it:
    // any platform but X11, or a window whose pixels are not laid out as RGB32 images are.
    static std::unique_ptr<WindowFramePainter> create(QWindow& window);
};

} // namespace tunaro
