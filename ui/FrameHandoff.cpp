/*
 * Takes each animation frame either onto the window through the direct path or into a reused
 * canvas, and lets the user-interface thread draw whichever is newer, rescaling lazily. One mutex
 * guards everything except the shown counter, and m_newest records which image holds the latest
 * frame, so paint() knows what to scale from.
 */
#include "ui/FrameHandoff.h"

#include <QPainter>
#include <QRegion>

#include <cstring>

namespace tunaro {

FrameHandoff::FrameHandoff() = default;
FrameHandoff::~FrameHandoff() = default;

void FrameHandoff::setCanvas(QImage canvas)
{
    std::scoped_lock lock(m_mutex);
    m_canvas = std::move(canvas);
    m_newest = Newest::Canvas;
}

bool FrameHandoff::take(const QImage& canvas)
{
    bool direct = false;
    {
        std::scoped_lock lock(m_mutex);
        // With m_newest set to ScaledOnly, the next paint() rescales the scaled image instead of
        // scaling from the stale canvas.
        direct = m_direct.putLocked(canvas, m_scaled);
        if (direct) {
            m_newest = Newest::ScaledOnly;
        } else {
            // The canvas memory is overwritten in place only when the layout matches and no other
            // QImage shares it. Otherwise a deep copy keeps the animation's image unshared.
            if (m_canvas.size() == canvas.size() && m_canvas.format() == canvas.format()
                && m_canvas.bytesPerLine() == canvas.bytesPerLine() && m_canvas.isDetached())
                std::memcpy(m_canvas.bits(), canvas.constBits(), std::size_t(canvas.sizeInBytes()));
            else
                m_canvas = canvas.copy();
            m_newest = Newest::Canvas;
        }
        ++m_framesTaken;
    }
    // Waiters are notified after the lock is released, so a woken waiter does not block at once on
    // the mutex.
    m_framesShown.fetch_add(1, std::memory_order_relaxed);
    m_frameTaken.notify_all();
    return direct;
}

void FrameHandoff::paint(QPainter& painter, const QRegion& region, QRect target, bool smooth, const QColor& face)
{
    std::scoped_lock lock(m_mutex);
    // With no picture, or nothing to draw into, the scaled image is dropped, so only the face is
    // filled.
    if ((m_canvas.isNull() && m_newest != Newest::ScaledOnly) || target.isEmpty()) {
        m_scaled.clear();
    } else if (m_newest == Newest::Canvas || m_scaled.image().size() != target.size()
               || m_scaled.isSmooth() != smooth) {
        // A frame that went only to the window is drawn at the new size from the scaled image
        // until the next one is scaled for it.
        if (m_newest == Newest::ScaledOnly)
            m_scaled.rescale(target.size(), smooth);
        else
            m_scaled.scaleFrom(m_canvas, target.size(), smooth);
        if (m_newest == Newest::Canvas)
            m_newest = Newest::Both;
    }
    const QImage& image = m_scaled.image();
    const QRect covered = image.isNull() ? QRect() : target;
    // Only the part outside the image gets the face. For example, a 100x100 region with an 80x80
    // target at (10,10) gets a 10-pixel border.
    for (const QRect& part : region - covered)
        painter.fillRect(part, face);
    if (!image.isNull())
        painter.drawImage(target.topLeft(), image);
}

bool FrameHandoff::isNewestOnlyOnWindow()
{
    std::scoped_lock lock(m_mutex);
    return m_newest == Newest::ScaledOnly;
}

std::uint64_t FrameHandoff::framesTaken()
{
    std::scoped_lock lock(m_mutex);
    return m_framesTaken;
}

void FrameHandoff::waitForFrameAfter(std::uint64_t taken, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    // The predicate ignores spurious wakeups. After the limit, the call returns whether or not a
    // frame came.
    m_frameTaken.wait_for(lock, limit, [&] { return m_framesTaken != taken; });
}

} // namespace tunaro
