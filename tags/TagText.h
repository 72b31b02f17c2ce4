#pragma once

#include "charset/LegacyCharset.h"

#include <string>
#include <string_view>
#include <vector>

namespace tunaro {

// The text of a tag field as the window shows it: UTF-8, without control characters or
// surrounding spaces. Any thread.
//
// Fields marked ISO-8859-1 (every ID3v1 field, ID3v2 frames with encoding byte 0) often hold the
// writer's own encoding (UTF-8, GBK, Big5, Shift-JIS, EUC-KR, Windows-1251). One tool writes one
// tag, so one encoding is chosen for all of a tag's such fields, from the evidence of all of
// them together; a field that does not convert as a whole in it is read as Windows-1252. How
// the encoding is chosen: legacyCharsetOf (charset/CharsetGuess.h), and docs/ARCHITECTURE.md
// with measured cases.
class TagText {
public:
    // One field marked ISO-8859-1 read in charset, the one legacyCharsetOf (CharsetGuess.h)
    // judged for all of the tag's such fields; Windows-1252 when it is not readable as a whole
    // in charset, or charset is Latin1 (Windows-1252 puts curly quotes, dashes and the euro
    // where ISO-8859-1 has control characters).
    static std::string fromLegacy(std::string_view bytes, LegacyCharset charset);

    // The values of a frame marked UTF-16 that has no byte-order mark, in the byte order whose
    // reading holds more letters of real scripts (little-endian on a tie, as Windows writes).
    static std::vector<std::string> fromUtf16WithoutMark(std::string_view bytes);

    // Text already decoded from a Unicode encoding: invalid sequences become U+FFFD, control
    // characters are dropped, spaces at both ends are trimmed.
    static std::string cleanUtf8(std::string_view text);
};

} // namespace tunaro
