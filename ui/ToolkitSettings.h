#pragma once

#include <QtGlobal>

namespace tunaro {

// Settings the toolkit reads once, when the application object is made: call before it is.
//
// On X11 the window's pixels go to the server over the connection's socket, not through shared
// memory. With shared memory, a repaint of a place that was shown before first waits for the
// server to answer a round trip, so as not to write pixels the server may still be reading;
// the animated picture repaints its small rectangle for every frame, so that is two more
// thread wake-ups a frame, one of them on the toolkit's X reader thread. Over the socket a
// frame is some 27 KB and nothing waits. (The toolkit looks only at whether the variable is
// set, not at its value.)
inline void chooseToolkitSettings()
{
    qputenv("QT_XCB_NO_MITSHM", "1");
}

} // namespace tunaro
