#pragma once

#include <QRect>
#include <QtGui/qwindowdefs.h>

#include <functional>
#include <memory>
#include <mutex>

class QImage;
class QWindow;

namespace tunaro {

class ScaledFrame;
class WindowFramePainter;

// Frames straight onto the window (X11, an RGB32 window: WindowFramePainter): the animation
// thread scales each into the box's image and puts it there itself, so the user-interface
// thread is not woken for it. It has no lock of its own: what both threads use is guarded by
// the lock of the image it scales into, given at construction (the hand-off's).
//
// Threads: retarget() and drop() on the user-interface thread, without the lock; putLocked()
// on the animation thread, with it.
class DirectFramePath {
public:
    // Makes the painter for a native window, or null (WindowFramePainter::create; tests).
    using PainterFactory = std::function<std::unique_ptr<WindowFramePainter>(QWindow&)>;

    explicit DirectFramePath(std::mutex& imageLock);
    ~DirectFramePath();

    DirectFramePath(const DirectFramePath&) = delete;
    DirectFramePath& operator=(const DirectFramePath&) = delete;

    // Follows the box: a painter is sought (outside the lock) when the native window is not the
    // one sought last; frames go to `place` (window pixels) while `wanted`, at a device pixel
    // ratio of 1 only, as the window's pixels are the widget's only then.
    void retarget(QWindow* window, QRect place, bool wanted);
    // The native window is about to go: no frame may reach it from now on.
    void drop();
    // For painters sought from now on.
    void setPainterFactory(PainterFactory factory) { m_makePainter = std::move(factory); }

    // Scales the canvas into `into` and puts it onto the window; false when frames cannot go
    // this way now (a canvas that needs no scaling, or of another pixel layout, included).
    bool putLocked(const QImage& canvas, ScaledFrame& into);

private:
    std::mutex& m_imageLock;
    std::unique_ptr<WindowFramePainter> m_painter; // [m_imageLock] null where there is none
    QRect m_place;                                 // [m_imageLock] the picture's place in the window
    bool m_allowed = false;                        // [m_imageLock] frames go there now
    // User-interface thread only:
    PainterFactory m_makePainter;
    WId m_painterWindow = 0; // the native window m_painter was sought for
};

} // namespace tunaro
