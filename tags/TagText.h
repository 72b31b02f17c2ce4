#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tunaro {

// How the bytes of a tag's fields marked ISO-8859-1 are read.
enum class LegacyCharset { Latin1, Gb18030, Big5, ShiftJis, EucJp, EucKr, Utf8 };

// The text of a tag field as the window shows it: UTF-8, without control characters or
// surrounding spaces. Any thread.
//
// Fields marked ISO-8859-1 (every ID3v1 field, ID3v2 frames with encoding byte 0) often hold the
// writer's own encoding (GBK, Big5, Shift-JIS, UTF-8). One tool writes one tag, so one encoding
// is chosen for all of a tag's such fields: the multi-byte one the detector (detectCharset)
// names over all their text, if every field converts in it to printable text; otherwise
// GB18030 if every field reads as Chinese the way GBK tools write it (readsAsGbkText), as text
// too short for the detector often is; otherwise ISO-8859-1. A field that does not convert as a
// whole is read as ISO-8859-1. Why, with measured cases: docs/ARCHITECTURE.md.
class TagText {
public:
    // The one encoding for all of one tag's fields marked ISO-8859-1, as the rules above decide.
    static LegacyCharset legacyCharsetOf(std::span<const std::string> fields);
    // One such field read in charset; ISO-8859-1 when it does not convert as a whole.
    static std::string fromLegacy(std::string_view bytes, LegacyCharset charset);

    // Text already decoded from a Unicode encoding: invalid sequences become U+FFFD, control
    // characters are dropped, spaces at both ends are trimmed.
    static std::string cleanUtf8(std::string_view text);
};

} // namespace tunaro
