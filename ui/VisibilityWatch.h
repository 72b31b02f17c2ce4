#pragma once

#include <QObject>

#include <chrono>

class QWidget;
class QWindow;

namespace tunaro {

class FrameHandoff;
class GifAnimation;

// Whether the box can be seen (shown, its top-level window exposed and not minimised), told to
// the animation so that nothing is decoded, scaled or drawn while it cannot. When the box is
// seen again, the animation brings the picture to the frame it would be at by then, and the
// watch waits for that frame (a few milliseconds, at most kCatchUpWait) so that the paint that
// follows shows it: the one wait of the user-interface thread for the animation thread.
//
// User-interface thread only. It follows the box's top-level window through an event filter.
class VisibilityWatch final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCatchUpWait{100};

    VisibilityWatch(QWidget& box, FrameHandoff& frames);
    ~VisibilityWatch() override;

    // The animation to tell from now on (null: none); a new one is shown from its start.
    void setAnimation(GifAnimation* animation);
    bool isSeen() const { return m_seen; }
    // Looks again (the box shown or hidden, a new animation) and tells the animation.
    void update();

signals:
    // isSeen() is up to date, and the animation not yet told: frames stop going to the window
    // before the animation hears the box is hidden.
    void seenUpdated();
    // The top-level window was exposed.
    void windowExposed();
    // The top-level window's native window is about to go.
    void surfaceAboutToGo();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_box;
    FrameHandoff& m_frames;
    GifAnimation* m_animation = nullptr;
    QWindow* m_window = nullptr; // the top-level window whose events are followed
    bool m_seen = false;         // whether the box can be seen now
    bool m_told = false;         // what the animation was told last
};

} // namespace tunaro
