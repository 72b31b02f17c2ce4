#include "app/CommandLine.h"

#include <QDir>
#include <QFile>

namespace tunaro {

CommandLine CommandLine::parse(int argc, const char* const* argv)
{
    CommandLine result;
    bool optionsEnded = false;
    std::optional<QString> name;
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        if (!optionsEnded && raw == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && raw.startsWith('-') && raw != "-") {
            result.error = QStringLiteral("unknown option %1").arg(QFile::decodeName(raw));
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
        name = QFile::decodeName(raw);
    }
    if (name)
        result.file = QDir::cleanPath(QDir::current().absoluteFilePath(*name));
    return result;
}

} // namespace tunaro
