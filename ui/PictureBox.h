#pragma once

#include "ui/EventSink.h"
#include "ui/FrameHandoff.h"
#include "ui/VisibilityWatch.h"
#include "ui/WakeChannel.h"

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>

namespace tunaro {

class AnimationClock;
class GifAnimation;

// 图片框1: shows a GIF, shrunk to fit and centred, on the button-face colour. A picture with
// more than one frame plays on a thread of its own (GifAnimation) from the box's first paint,
// so it keeps moving while the user-interface thread is busy or inside a modal dialog, and
// only while the box can be seen (VisibilityWatch). Frames reach the box through m_frames,
// straight onto the window where it can be written (DirectFramePath), otherwise copied and
// the user-interface thread woken to paint them (WakeChannel). A left-button press is handed
// to the event sink as event -1 (x, y, modifier keys).
//
// Threads: everything runs on the user-interface thread but showFrame(), which the animation
// thread calls. The animation is stopped and joined before the box frees anything.
class PictureBox : public QWidget {
    Q_OBJECT
public:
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
    std::uint64_t framesShown() const { return m_frames.framesShown(); }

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

private:
    // On the animation thread.
    void showFrame(const QImage& canvas);
    void takeFrame();
    // Where the direct path puts frames and whether it may, from the box's place and the watch.
    void updateDirect();
    void repaintIfWindowIsBehind();

    EventSink& m_events;
    AnimationClock* m_clock;
    QByteArray m_data;
    QSize m_pictureSize;
    QRect m_target; // where the picture was drawn last

    FrameHandoff m_frames;
    WakeChannel m_wake;
    VisibilityWatch m_watch{*this, m_frames};

    std::unique_ptr<GifAnimation> m_animation; // last: stopped before the members above go
};

} // namespace tunaro
