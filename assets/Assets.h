#pragma once

#include <QByteArray>
#include <QIcon>

namespace tunaro {

// The animated picture of the window, as the GIF file's bytes, embedded in the program.
QByteArray animatedPicture();
// What the animated picture shows, told to screen readers in the window's language: a short
// name, and a description of the whole scene. Drawn by make-assets; keep the two together.
QString animatedPictureName();
QString animatedPictureDescription();
// The program's 32 x 32 icon, embedded in the program.
QIcon programIcon();

} // namespace tunaro
