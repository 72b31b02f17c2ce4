#pragma once

#include "common/UniqueFd.h"
#include "ui/EventSink.h"

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class QSocketNotifier;
class QWindow;

namespace tunaro {

class AnimationClock;
class AreaScaler;
class GifAnimation;
class WindowFramePainter;

// 图片框1: shows a GIF, shrunk to fit and centred, on the button-face colour. A picture with
// more than one frame plays on a thread of its own from the box's first paint, so it keeps
// moving while the user-interface thread is busy or inside a modal dialog. A left-button press
// is handed to the event sink as event -1 (x, y, modifier keys).
//
// The animation runs only while the box can be seen: while it is hidden, its window minimised
// or wholly covered (not exposed), nothing is decoded, scaled or drawn, and when it is seen
// again the animation brings the picture to the frame it would be at by then; the box waits
// for that frame (a few milliseconds, at most kCatchUpWait) so that the first paint shows it.
// Frames are scaled by an area-averaging scaler set up once for the picture's and the place's
// sizes.
//
// Where the window's pixels can be written straight (X11, an RGB32 window: WindowFramePainter),
// the animation thread scales each frame into the box's image and puts it onto the window
// itself while the box can be seen, so the user-interface thread is not woken for it at all;
// a paint (expose, resize) draws that same image, at a new size rescaled from it until the
// next frame comes. Elsewhere the canvas is handed to the user-interface thread, which scales
// it when it repaints the picture's place.
//
// Threads: everything but showFrame() runs on the user-interface thread; showFrame() runs on
// the animation thread. The two meet under two locks, never held together: m_busy (the busy
// mark), held while the canvas is handed over, a frame is scaled and put onto the window, or
// the box's image is drawn; and GifAnimation's own lock of its shown flag, which setShown()
// takes on this side. The canvas is copied into the box's own image, never shared. The
// animation thread wakes the user-interface thread through an eventfd rather than Qt's event
// queue. The user-interface thread waits for the animation thread in one place: when the box is
// seen again, updateShown() waits on m_frameTaken, at most kCatchUpWait, for the frame the
// animation has caught up to, so the paint that follows shows it. The animation is stopped and
// joined before the box frees anything, and frames stop going straight to the window before
// its native window goes.
class PictureBox : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCatchUpWait{100};

    PictureBox(EventSink& events, QWidget* parent = nullptr);
    ~PictureBox() override;

    // The GIF file's bytes; the box keeps its own copy. Data without a GIF87a/GIF89a header
    // (or too damaged to give a first frame) leaves the box showing only its background.
    void setPicture(const QByteArray& gifData);

    // The rectangle a picture of pictureSize is drawn into in a box of boxSize: shrunk keeping
    // its proportions until it fits, never enlarged, and centred.
    static QRect fitRect(QSize boxSize, QSize pictureSize);
    // The canvas as the box draws it into a place of that size: smooth (averaging) or plain
    // pixel selection.
    static QImage scaled(const QImage& canvas, QSize size, bool smooth);

    // The logical screen of the picture; empty when there is none.
    QSize pictureSize() const { return m_pictureSize; }
    bool isAnimated() const { return m_animation != nullptr; }
    bool isAnimationStarted() const;
    // Frames of the animation that have reached the box so far, by either path (any thread).
    std::uint64_t framesShown() const { return m_framesShown.load(std::memory_order_relaxed); }

    // Replaces the clock of animations set up by later setPicture() calls (tests).
    void setAnimationClock(AnimationClock& clock) { m_clock = &clock; }

signals:
    // A new frame of the animation has reached the box through the user-interface thread (not
    // emitted for frames put straight onto the window).
    void frameChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showFrame(const QImage& canvas);
    void takeFrame();
    bool openWakeChannel();
    // Tells the animation whether the box can be seen now.
    void updateShown();
    void scaleLocked(QRect target, bool smooth);
    // Brings what the animation thread needs to put frames onto the window up to date.
    void updateDirect();
    // Scales the canvas into m_scaled and puts it onto the window; false when frames cannot go
    // that way now. With m_busy held.
    bool putDirectLocked(const QImage& canvas);

    EventSink& m_events;
    AnimationClock* m_clock;
    QByteArray m_data;
    QSize m_pictureSize;

    std::mutex m_busy;
    QImage m_canvas;            // [m_busy] the picture as it is to be shown now
    bool m_canvasChanged = false; // [m_busy] m_scaled is older than m_canvas
    std::uint64_t m_framesTaken = 0; // [m_busy] frames handed over so far
    std::condition_variable m_frameTaken; // with m_busy: a frame was handed over
    bool m_shown = false;       // user-interface thread: what the animation was told last
    bool m_seen = false;        // user-interface thread: whether the box can be seen now
    QImage m_scaled;            // [m_busy] the latest frame scaled to m_target's size
    bool m_scaledSmooth = true; // [m_busy] how m_scaled was made
    bool m_canvasStale = false; // [m_busy] m_scaled holds a newer frame than m_canvas
    std::unique_ptr<AreaScaler> m_scaler; // [m_busy] for the canvas's size and m_target's
    // Frames straight onto the window, [m_busy]: the painter (null where there is none), where
    // the picture goes in the window, and whether the box can be seen so that frames go there.
    std::unique_ptr<WindowFramePainter> m_painter;
    QRect m_directPlace;
    bool m_directAllowed = false;
    WId m_painterWindow = 0;    // user-interface thread: the native window m_painter was sought for
    std::atomic<std::uint64_t> m_framesShown{0};
    // User-interface thread only:
    QWindow* m_watchedWindow = nullptr;   // the top-level window whose exposure is followed
    QRect m_target;             // where the picture was drawn last
    UniqueFd m_wakeFd;                          // written by the animation thread
    QSocketNotifier* m_wakeNotifier = nullptr;  // owned by this box (child)

    std::unique_ptr<GifAnimation> m_animation; // last: stopped before the members above go
};

} // namespace tunaro
