#include "filename/FileName.h"

#include "filename/DisplayName.h"
#include "filename/FileNameCharsets.h"

#include <QUrl>

#include <filesystem>
#include <system_error>

namespace tunaro::FileName {

QByteArray absolute(const QByteArray& name)
{
    if (name.isEmpty())
        return name;
    QByteArray joined = name;
    if (!name.startsWith('/')) {
        std::error_code error;
        const std::string here = std::filesystem::current_path(error).native();
        if (error)
            return name; // no current directory (it was removed): the name is passed as it is
        joined = QByteArray(here.data(), static_cast<qsizetype>(here.size())) + '/' + name;
    }
    // Only what cannot change which file is meant goes: "." and empty components. A ".." stays
    // for the kernel, which takes it from where a symbolic link leads, not from the name's text.
    QByteArray folded;
    for (const QByteArray& part : joined.split('/')) {
        if (!part.isEmpty() && part != ".")
            folded += '/' + part;
    }
    return folded.isEmpty() ? QByteArray("/") : folded;
}

QString uri(const QByteArray& absoluteName)
{
    return QStringLiteral("file://") + QString::fromLatin1(absoluteName.toPercentEncoding("/"));
}

std::optional<QByteArray> fromUri(const QString& uri)
{
    const QUrl url(uri, QUrl::StrictMode);
    // A file URI names a local file; one with a host other than this machine does not.
    const bool local = url.isValid() && url.scheme() == QLatin1String("file")
                       && (url.host().isEmpty() || url.host() == QLatin1String("localhost"))
                       && url.path().startsWith(QLatin1Char('/')) && !url.hasQuery()
                       && !url.hasFragment();
    if (!local)
        return std::nullopt;
    // Escapes of bytes that are not UTF-8 stay escapes in the encoded path, and come back here.
    QByteArray name = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toUtf8());
    // A NUL byte ends a name at the system's calls: what would be opened is not what was named.
    if (name.contains('\0'))
        return std::nullopt;
    return name;
}

QString shown(const QByteArray& name)
{
    return displayName(name, FileNameCharsets::forDisplay(FileNameCharsets::ofProcess()));
}

} // namespace tunaro::FileName
