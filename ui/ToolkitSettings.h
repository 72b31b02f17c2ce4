#pragma once

namespace tunaro {

// Settings the toolkit reads once, when the application object is made: call before it is.
//
// The window is an X11 window wherever an X server answers, in a Wayland session too (through
// XWayland): there the window manager states its frame, places the window where the program
// asks and keeps it from being maximised, and the animation thread puts frames straight onto
// the window; a native Wayland window costs about twice the CPU while the picture plays (every
// frame goes through a repaint and a commit), and Wayland leaves the place to the compositor.
// Two exceptions, tried in order by the toolkit: where no X server answers and a Wayland
// display is named (a Wayland session without XWayland) the window opens natively on Wayland;
// and where the Wayland compositor scales an output (scale 2, say), Wayland comes first, since
// a compositor such as weston shows an X11 window there enlarged from its 1x pixels, text and
// picture blocky, while a native window is drawn at the output's own resolution (README). A
// platform named on purpose other than Wayland (offscreen, for tests) is kept.
//
// On X11 the window's pixels go to the server over the connection's socket, not through shared
// memory. With shared memory, a repaint of a place that was shown before first waits for the
// server to answer a round trip, so as not to write pixels the server may still be reading;
// the animated picture repaints its small rectangle for every frame, so that is two more
// thread wake-ups a frame, one of them on the toolkit's X reader thread. Over the socket a
// frame is some 27 KB and nothing waits. (The toolkit looks only at whether the variable is
// set, not at its value.)
void chooseToolkitSettings();

} // namespace tunaro
