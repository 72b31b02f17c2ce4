#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

#include <optional>

namespace tunaro {

// Where a top-level window's client area goes, and how big it is, given the frame the window
// manager draws around it.
//
// The window's outer size, frame included, is `outer` while the frame leaves the client area at
// least `needed` (the room every control takes); a thicker frame, such as a tall title bar,
// makes the outer size grow instead, so no control is ever cut off by the window's own edge.
// The visible frame is centred on `screen` (integer division, as for any odd remainder).
//
// Without known margins (a window manager that does not tell them, or none) the client area
// gets the outer size and is itself centred: what the frame adds then cannot be measured
// truthfully (a frame window may hold invisible shadows), so nothing is taken off for it.
QRect clientAreaPlace(const QRect& screen, QSize outer, QSize needed, const std::optional<QMargins>& frame);

// The same on a screen of `scale` device pixels to the logical pixel. `screen`, `outer` and
// `needed` are logical; the frame's margins are device pixels, the only ones a window manager
// knows. The place is worked out in device pixels (outer size rounded, the room needed rounded
// up) and the client area returned in logical pixels for QWidget::setGeometry: its corner
// rounded, its size rounded up, so the toolkit's own rounding back to device pixels moves it
// by less than one device pixel and never takes from the room. With atFrameCorner, the place
// returned is the frame's corner instead of the client area's (a window manager that takes the
// place a window is made at as its frame's).
QRect scaledClientAreaPlace(const QRect& screen, qreal scale, QSize outer, QSize needed,
                            const std::optional<QMargins>& frame, bool atFrameCorner = false);

} // namespace tunaro
