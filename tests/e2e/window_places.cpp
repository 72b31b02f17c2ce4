// Prints where the main window's controls are, from the window's own description, one line each:
//   NAME X Y WIDTH HEIGHT TEXT
// X and Y are the control's top-left corner in the window's client area; TEXT (possibly empty,
// possibly with spaces) is the rest of the line. The end-to-end scripts click and crop by these,
// so they follow the window wherever its description moves a control.
#include "ui/WindowDescription.h"

#include <cstdio>

int main()
{
    for (const tunaro::ControlDescription& c : tunaro::mainWindowDescription().controls) {
        std::printf("%s %d %d %d %d %s\n", c.name.toUtf8().constData(), c.place.x(), c.place.y(),
            c.place.width(), c.place.height(), c.text.toUtf8().constData());
    }
    return 0;
}
