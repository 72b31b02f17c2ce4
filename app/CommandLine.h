#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tunaro {

// What the program was started with. The toolkit sees none of it: its own options (a style
// sheet, a style, a reversed layout) would change a window that must look the same everywhere.
struct CommandLine {
    std::optional<QByteArray> file; // absolute name of the one file given, as bytes, if any
    QString error;                  // non-empty when the arguments are not acceptable

    // Takes at most one file name; "--" ends the options, so a name may start with "-".
    // Anything else that starts with "-" is an unknown option. A name is kept as the bytes it
    // was given in, whatever their encoding. A file:// URI (as launchers pass files) stands for
    // its local file; one that names no local file is not acceptable. A relative name is made
    // absolute against the current directory here, before the program moves to its own folder.
    static CommandLine parse(int argc, const char* const* argv);

    // The exit code for arguments that are not acceptable.
    static constexpr int kUsageExitCode = 2;
};

} // namespace tunaro
