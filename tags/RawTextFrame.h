#pragma once

#include <optional>
#include <string_view>

namespace tunaro {

// The body of the first frame named id (its text encoding byte and text) in a whole ID3v2 tag,
// header first, as it is in the file; for the frames TagLib cannot read, such as UTF-16 text
// without a byte-order mark. Versions 2.2 (a three-letter id), 2.3 and 2.4. Nothing for a tag
// or frame that is unsynchronised, compressed or encrypted, whose bytes are not the text as
// written, nor for a frame that runs past the tag. Any thread.
std::optional<std::string_view> rawTextFrame(std::string_view tag, std::string_view id);

} // namespace tunaro
