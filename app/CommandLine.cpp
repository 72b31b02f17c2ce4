/*
 * Turns the program's arguments into at most one absolute file name, or an error text that stops
 * at the first argument that is not acceptable.
 */
#include "app/CommandLine.h"

#include "filename/FileName.h"

namespace tunaro {

CommandLine CommandLine::parse(int argc, const char* const* argv)
{
    CommandLine result;
    bool optionsEnded = false;
    std::optional<QByteArray> name;
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        // Only the first "--" ends the options; a later "--" is taken as a file name, and so is a
        // second one after a name, which then fails as a second file.
        if (!optionsEnded && raw == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" is taken as a name, not an option.
        if (!optionsEnded && raw.startsWith('-') && raw != "-") {
            result.error = QStringLiteral("unknown option %1").arg(FileName::shown(raw));
            return result;
        }
        if (raw.isEmpty()) {
            result.error = QStringLiteral("an empty file name");
            return result;
        }
        if (name) {
            result.error = QStringLiteral("only one file can be given");
            return result;
        }
        name = raw;
        if (raw.startsWith("file://")) {
            name = FileName::fromUri(QString::fromUtf8(raw));
            if (!name) {
                result.error = QStringLiteral("%1 names no local file").arg(FileName::shown(raw));
                return result;
            }
        }
    }
    // Made absolute only once every argument has passed.
    if (name)
        result.file = FileName::absolute(*name);
    return result;
}

} // namespace tunaro
