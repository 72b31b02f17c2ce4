#pragma once

#include <QByteArray>
#include <QByteArrayList>

#include <optional>

namespace tunaro {

// The charsets a file name is read in for display, by the rule desktop users with legacy disks
// already set up for their other programs (GLib's): G_FILENAME_ENCODING, when set and not empty,
// lists them, comma-separated, "@locale" standing for the locale's charset; otherwise
// G_BROKEN_FILENAMES, when set at all, means the locale's charset; otherwise UTF-8. The locale's
// charset comes after those (when it is not UTF-8 and not listed yet), as GLib also tries it
// for display. Any thread.
namespace FileNameCharsets {

struct Settings {
    std::optional<QByteArray> filenameEncoding; // G_FILENAME_ENCODING, when set
    bool brokenFilenames = false;               // G_BROKEN_FILENAMES set
    QByteArray localeCharset;                   // the charset of LC_CTYPE's locale; empty: unknown
};

// The settings of this process at this moment: its environment, and the charset of the locale
// its environment names (LC_ALL, LC_CTYPE, LANG), which is what setlocale(LC_CTYPE, "") would
// take, whether the process has called it or not; "ANSI_X3.4-1968" (ASCII) for a locale that is
// not installed, as setlocale then keeps "C".
Settings ofProcess();

// The charsets, in the order they are tried, each once (names compared as they are written,
// UTF-8 under any of its spellings).
QByteArrayList forDisplay(const Settings& settings);

// Whether charset names UTF-8 ("UTF-8", "utf8", ...).
bool isUtf8(const QByteArray& charset);

} // namespace FileNameCharsets

} // namespace tunaro
