#include "desktop/TrackMetadata.h"

#include "filename/FileName.h"
#include "tags/TrackInfo.h"

#include <QByteArray>

namespace tunaro {

TrackMetadata trackMetadata(const std::string& path)
{
    const TrackInfo info = readTrackInfo(path); // opens path's own bytes, whatever they are
    TrackMetadata metadata;
    metadata.title = QString::fromStdString(info.title);
    metadata.artist = QString::fromStdString(info.artist);
    metadata.album = QString::fromStdString(info.album);
    metadata.lengthUs = info.lengthUs;
    if (metadata.title.isEmpty())
        metadata.title = trackMetadataFromName(path).title;
    return metadata;
}

TrackMetadata trackMetadataFromName(const std::string& path)
{
    // The last part of the name as the window shows names (FileName::shown, never U+FFFD),
    // without what follows its last dot; a name that is all extension (".mp3") stays whole.
    const QByteArray bytes = QByteArray::fromStdString(path);
    const QString name = FileName::shown(bytes.mid(bytes.lastIndexOf('/') + 1));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    TrackMetadata metadata;
    metadata.title = dot > 0 ? name.left(dot) : name;
    return metadata;
}

} // namespace tunaro
