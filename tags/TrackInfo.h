#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tunaro {

// What a player shows of an MP3 file besides its path. Texts are UTF-8.
struct TrackInfo {
    std::string title, artist, album;
    std::optional<std::int64_t> lengthUs; // the playing time, when the file tells it
};

// Reads the title, artist and album from the file's leading ID3v2 tag (versions 2.2, 2.3 and
// 2.4), each missing one from its ID3v1 tag, and each still missing from its APE tag (at the
// end, before any ID3v1 tag); fields marked ISO-8859-1 are read as TagText describes. A name
// the tags do not give is empty, as are all three for a path that names no regular file or
// cannot be opened: the file's name, which need not be UTF-8, is the caller's to show. Reads
// the tags and the first frames only (an ID3v2 tag that claims more than 64 MB is passed over),
// never waits for a FIFO or device, and takes any bytes. Any thread.
TrackInfo readTrackInfo(const std::string& path);

} // namespace tunaro
