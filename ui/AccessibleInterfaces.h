#pragma once

namespace tunaro {

// What screen readers are told of the window's own widgets, through the toolkit's accessibility
// bridge (AT-SPI on Linux). The toolkit's interfaces go by a widget's class: a custom-painted
// widget would be read as a plain area with no name. Installed here:
//   MainWindow   a frame (a top-level window), named by its title;
//   LabelControl a label with a text (AccessibleLabel), the label of its buddy;
//   PictureBox   an animation while its picture moves, an image otherwise, named and described
//                by the widget's accessible name and description.
// The edit box and the buttons keep the toolkit's own interfaces; the edit box takes its name
// from the label whose buddy it is, and tells it is labelled by it.
//
// Call on the user-interface thread before the window is shown; later calls do nothing.
void installAccessibleInterfaces();

} // namespace tunaro
