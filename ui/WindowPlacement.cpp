/*
 * Centres a window's frame on a screen while keeping its client area at least as big as its
 * controls need, once in logical pixels and once through device pixels for scaled screens.
 */
#include "ui/WindowPlacement.h"

#include <QtMath>

namespace tunaro {

QRect clientAreaPlace(const QRect& screen, QSize outer, QSize needed, const std::optional<QMargins>& frame)
{
    const QMargins margins = frame.value_or(QMargins());
    // Example: outer 380x250 with margins 4,30,4,4 gives a client of 372x216, which a need of
    // 368x216 leaves as is; a 40-pixel title bar would make it grow back to 216 high.
    const QSize client = (outer - QSize(margins.left() + margins.right(), margins.top() + margins.bottom()))
                             .expandedTo(needed);
    const QSize framed = client + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QPoint frameCorner = screen.topLeft()
                               + QPoint((screen.width() - framed.width()) / 2, (screen.height() - framed.height()) / 2);
    return QRect(frameCorner + QPoint(margins.left(), margins.top()), client);
}

QRect scaledClientAreaPlace(const QRect& screen, qreal scale, QSize outer, QSize needed,
                            const std::optional<QMargins>& frame, bool atFrameCorner)
{
    // A hair below each integer is taken as that integer: 368 * 1.25 is 460, not 461.
    const auto up = [](qreal v) { return qCeil(v - 1e-6); };
    const auto toDevice = [scale](const QRect& r) {
        return QRect(qRound(r.x() * scale), qRound(r.y() * scale), qRound(r.width() * scale),
                     qRound(r.height() * scale));
    };
    const QSize outerDevice(qRound(outer.width() * scale), qRound(outer.height() * scale));
    const QSize neededDevice(up(needed.width() * scale), up(needed.height() * scale));
    QRect place = clientAreaPlace(toDevice(screen), outerDevice, neededDevice, frame);
    const QSize size = place.size();
    // Moving back by the device-pixel margins before dividing gives the frame's corner, while the
    // size stays the client area's.
    if (atFrameCorner && frame)
        place.translate(-frame->left(), -frame->top());
    return QRect(qRound(place.x() / scale), qRound(place.y() / scale), up(size.width() / scale),
                 up(size.height() / scale));
}

} // namespace tunaro
