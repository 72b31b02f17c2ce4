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

} // namespace tunaro
