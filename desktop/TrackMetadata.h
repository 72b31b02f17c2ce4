#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace tunaro {

// What the desktop is told about a file being played.
struct TrackMetadata {
    QString title;
    QString artist;
    QString album;
    std::optional<std::int64_t> lengthUs;
};

// The one place that finds a file's track metadata; path is the file-name bytes. With no title
// in the tags, the title is trackMetadataFromName's. Reads the file, so it may block as long
// as the file system does: TrackMetadataReader calls it.
TrackMetadata trackMetadata(const std::string& path);

// What is known without reading the file: its name without the extension as the title, read
// as the window shows file names (FileName::shown), which need not be UTF-8.
TrackMetadata trackMetadataFromName(const std::string& path);

} // namespace tunaro
