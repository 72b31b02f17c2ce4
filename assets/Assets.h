#pragma once

#include <QByteArray>
#include <QIcon>

namespace tunaro {

// The animated picture of the window, as the GIF file's bytes, embedded in the program.
QByteArray animatedPicture();
// The program's 32 x 32 icon, embedded in the program.
QIcon programIcon();

} // namespace tunaro
