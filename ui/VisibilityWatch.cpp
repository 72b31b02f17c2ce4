/*
 * Decides whether the box can be seen from its own visibility and its top-level window's exposure
 * and minimised state, and tells the animation only when that changes. An event filter on the
 * current top-level window calls update() on expose, show, hide and state changes, and forwards
 * expose and surface-destruction notices as signals. update() emits seenUpdated() before telling
 * the animation, so direct drawing is retargeted first.
 */
#include "ui/VisibilityWatch.h"

#include "picture/GifAnimation.h"
#include "ui/FrameHandoff.h"

#include <QPlatformSurfaceEvent>
#include <QWidget>
#include <QWindow>

namespace tunaro {

VisibilityWatch::VisibilityWatch(QWidget& box, FrameHandoff& frames) : m_box(box), m_frames(frames) {}

VisibilityWatch::~VisibilityWatch()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void VisibilityWatch::setAnimation(GifAnimation* animation)
{
    m_animation = animation;
    // Taking "shown" as already told means a new animation that can be seen is left alone, while
    // one set up unseen is told to stop on the next update().
    m_told = true; // as a new animation starts
}

void VisibilityWatch::update()
{
    QWindow* const handle = m_box.window()->windowHandle();
    if (handle != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = handle;
        if (m_window)
            m_window->installEventFilter(this);
    }
    m_seen = m_box.isVisible() && handle && handle->isExposed()
             && handle->windowStates().testFlag(Qt::WindowMinimized) == false;
    emit seenUpdated();
    if (!m_animation || m_seen == m_told)
        return;
    m_told = m_seen;
    const std::uint64_t taken = m_frames.framesTaken();
    if (m_animation->setShown(m_told)) {
        // Seen again: the animation's thread is bringing the canvas to the frame due now.
        m_frames.waitForFrameAfter(taken, kCatchUpWait);
    }
}

bool VisibilityWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::PlatformSurface
        && static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType()
               == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
        emit surfaceAboutToGo();
    if (event->type() == QEvent::Expose)
        emit windowExposed();
    if (event->type() == QEvent::Expose || event->type() == QEvent::Hide || event->type() == QEvent::Show
        || event->type() == QEvent::WindowStateChange)
        update();
    return QObject::eventFilter(watched, event);
}

} // namespace tunaro
