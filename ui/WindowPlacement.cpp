#include "ui/WindowPlacement.h"

namespace tunaro {

QRect clientAreaPlace(const QRect& screen, QSize outer, QSize needed, const std::optional<QMargins>& frame)
{
    const QMargins margins = frame.value_or(QMargins());
    const QSize client = (outer - QSize(margins.left() + margins.right(), margins.top() + margins.bottom()))
                             .expandedTo(needed);
    const QSize framed = client + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QPoint frameCorner = screen.topLeft()
                               + QPoint((screen.width() - framed.width()) / 2, (screen.height() - framed.height()) / 2);
    return QRect(frameCorner + QPoint(margins.left(), margins.top()), client);
}

} // namespace tunaro
