#pragma once

namespace tunaro {

// Makes the toolkit's own texts (the file dialog's caption, labels and buttons, a message box's
// buttons) Chinese like the window, whatever the user's locale. Qt's own translation catalogue
// is loaded once per process; false when it is not installed (the texts stay English).
bool installChineseTranslations();

} // namespace tunaro
