#include "desktop/TrackMetadata.h"

#include "tags/TrackInfo.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

namespace tunaro {

TrackMetadata trackMetadata(const std::string& path)
{
    const TrackInfo info = readTrackInfo(path); // the title falls back to the file's name
    TrackMetadata metadata;
    metadata.title = QString::fromStdString(info.title);
    metadata.artist = QString::fromStdString(info.artist);
    metadata.album = QString::fromStdString(info.album);
    metadata.lengthUs = info.lengthUs;
    return metadata;
}

TrackMetadata trackMetadataFromName(const std::string& path)
{
    TrackMetadata metadata;
    const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(path)));
    metadata.title = info.completeBaseName();
    if (metadata.title.isEmpty())
        metadata.title = info.fileName();
    return metadata;
}

} // namespace tunaro
