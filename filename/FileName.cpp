#include "filename/FileName.h"

#include <QFile>
#include <QUrl>

#include <filesystem>
#include <system_error>

namespace tunaro::FileName {

QByteArray absolute(const QByteArray& name)
{
    if (name.isEmpty())
        return name;
    std::filesystem::path path(name.toStdString());
    if (path.is_relative()) {
        std::error_code error;
        const std::filesystem::path here = std::filesystem::current_path(error);
        if (error)
            return name; // no current directory (it was removed): the name is passed as it is
        path = here / path;
    }
    const std::string folded = path.lexically_normal().native();
    return QByteArray(folded.data(), static_cast<qsizetype>(folded.size()));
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
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toUtf8());
}

QString shown(const QByteArray& name) { return QFile::decodeName(name); }

} // namespace tunaro::FileName
