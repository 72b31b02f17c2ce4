/*
 * Holds the painter, place and permission the animation thread uses to put scaled frames onto a
 * native window; retarget and drop set them under the shared image lock, and putLocked reads them
 * under it.
 */
#include "ui/DirectFramePath.h"

#include "ui/ScaledFrame.h"
#include "x11/WindowFramePainter.h"

#include <QImage>
#include <QWindow>

namespace tunaro {

DirectFramePath::DirectFramePath(std::mutex& imageLock)
    : m_imageLock(imageLock), m_makePainter(&WindowFramePainter::create)
{
}

DirectFramePath::~DirectFramePath() = default;

void DirectFramePath::retarget(QWindow* window, QRect place, bool wanted)
{
    const WId id = window && window->handle() ? window->winId() : 0;
    const bool seek = id != m_painterWindow;
    std::unique_ptr<WindowFramePainter> made;
    // Made before the lock is taken, so creating a painter never stalls the animation thread.
    if (seek && id)
        made = m_makePainter(*window);
    const bool allowed = wanted && id && window->devicePixelRatio() == 1.0;
    std::unique_ptr<WindowFramePainter> old; // freed outside the lock
    {
        std::scoped_lock lock(m_imageLock);
        if (seek) {
            old = std::move(m_painter);
            m_painter = std::move(made);
        }
        m_place = place;
        // A failed creation leaves m_painter null, keeping frames off even while wanted.
        m_allowed = allowed && m_painter;
    }
    // Recorded even without a painter, so that window is not sought again.
    m_painterWindow = id;
}

void DirectFramePath::drop()
{
    std::unique_ptr<WindowFramePainter> old;
    {
        std::scoped_lock lock(m_imageLock);
        old = std::move(m_painter);
        m_allowed = false;
    }
    m_painterWindow = 0;
}

bool DirectFramePath::putLocked(const QImage& canvas, ScaledFrame& into)
{
    if (!m_allowed || !m_painter || canvas.depth() != 32 || canvas.size() == m_place.size())
        return false;
    into.scaleSmooth(canvas, m_place.size());
    return m_painter->put(m_place.topLeft(), into.image());
}

} // namespace tunaro
