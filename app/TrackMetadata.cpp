#include "TrackMetadata.h"

#include <QFile>
#include <QFileInfo>

namespace tunaro {

TrackMetadata trackMetadata(const std::string& path)
{
    TrackMetadata metadata;
    // Without tags to read, the file's name stands for its title.
    const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(path)));
    metadata.title = info.completeBaseName();
    if (metadata.title.isEmpty())
        metadata.title = info.fileName();
    return metadata;
}

} // namespace tunaro
