#pragma once

#include "ui/DirectFramePath.h"
#include "ui/ScaledFrame.h"

#include <QImage>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class QColor;
class QPainter;
class QRegion;

namespace tunaro {

// The picture as both threads see it: the animation thread hands each composed frame over
// (take()), either straight onto the window (the direct path) or copied into the box's own
// canvas; the user-interface thread draws the newest of the two. The canvas is the box's own
// image, never shared with the animation, and its memory is used again frame after frame.
//
// Threads: take() on the animation thread; the rest on the user-interface thread, but
// framesShown() on any. One lock, m_mutex, guards the images and the direct path; it is held
// only to hand a frame over, put it onto the window or draw the box's image, and never together
// with another lock of ours (GifAnimation's is taken only outside it).
class FrameHandoff {
public:
    FrameHandoff();
    ~FrameHandoff();

    FrameHandoff(const FrameHandoff&) = delete;
    FrameHandoff& operator=(const FrameHandoff&) = delete;

    DirectFramePath& direct() { return m_direct; }

    // A still picture (or none) to draw from now on.
    void setCanvas(QImage canvas);
    // A frame of the animation; true when it went straight to the window, so nothing else
    // needs to show it.
    bool take(const QImage& canvas);

    // Draws the newest frame into `target` (smooth or plain scaling) and the button face over
    // the rest of `region`; the picture is opaque, so each pixel is written once.
    void paint(QPainter& painter, const QRegion& region, QRect target, bool smooth, const QColor& face);
    // The newest frame went only to the window: the toolkit's image of the window is older.
    bool isNewestOnlyOnWindow();

    // Frames handed over so far, and a wait (at most `limit`) for one after `taken`.
    std::uint64_t framesTaken();
    void waitForFrameAfter(std::uint64_t taken, std::chrono::milliseconds limit);
    // Frames that have reached the box so far, by either path (any thread).
    std::uint64_t framesShown() const { return m_framesShown.load(std::memory_order_relaxed); }

private:
    // Which image holds the newest frame.
    enum class Newest {
        Both,      // the scaled image was made from the canvas (or is empty, to be made)
        Canvas,    // the scaled image is older than the canvas
        ScaledOnly // the scaled image went straight to the window; the canvas is older
    };

    std::mutex m_mutex;
    QImage m_canvas;                 // [m_mutex]
    ScaledFrame m_scaled;            // [m_mutex] what the box draws
    Newest m_newest = Newest::Both;  // [m_mutex]
    std::uint64_t m_framesTaken = 0; // [m_mutex]
    std::condition_variable m_frameTaken; // with m_mutex: a frame was handed over
    DirectFramePath m_direct{m_mutex};    // guarded by m_mutex
    std::atomic<std::uint64_t> m_framesShown{0};
};

} // namespace tunaro
