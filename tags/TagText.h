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
// Fields that ID3 marks ISO-8859-1 (every ID3v1 field, and ID3v2 frames with encoding byte 0)
// very often hold the bytes of the writer's own encoding: GBK / GB18030 from Chinese tools, Big5,
// Shift-JIS, UTF-8. One tag is written by one tool, so the encoding is decided once for all of a
// tag's such fields, by the character-set detector (detectCharset) over all of their text:
//   1. When the detector names a multi-byte encoding and every field converts in it to
//      characters a title can hold, that is the encoding. The detector names a multi-byte
//      encoding only once it has seen enough of its characters (for Chinese, more than four of
//      the commonest), and then it is right: none of the Chinese and Latin tags measured was
//      given a wrong one.
//   2. Otherwise the detector cannot tell: below that amount its answer is a single-byte
//      encoding picked from letter statistics it barely has (GBK "红豆" comes back as
//      WINDOWS-1252, "周杰伦" as ISO-8859-7; Latin "Sigur Rós" as ISO-8859-2), and most single
//      titles, and about half of whole Chinese tags, are that short. The fields are then read
//      as GB18030 only when every field is Chinese text in the form GBK tools write (see
//      readsAsGbkText in the .cpp: every non-ASCII character a two-byte one with both bytes
//      high, and no accented Latin letters inside a Latin word), and as ISO-8859-1 otherwise,
//      as ID3 defines them. Big5 and the Japanese and Korean encodings are taken only when the
//      detector names them: too short, Big5 cannot be told from GBK.
// No field is ever read in part: a field that does not convert as a whole is ISO-8859-1.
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
