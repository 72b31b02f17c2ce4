#include "TrackMetadata.h"

#include "mpeg/TrackInfo.h"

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

} // namespace tunaro
