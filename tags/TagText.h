#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tunaro {

// How the bytes of a tag's fields marked ISO-8859-1 are read.
// Latin1 is read as Windows-1252, which puts curly quotes, dashes and the euro where
// ISO-8859-1 has control characters.
enum class LegacyCharset { Latin1, Gb18030, Big5, ShiftJis, EucJp, EucKr, Utf8, Cp1251 };

// The text of a tag field as the window shows it: UTF-8, without control characters or
// surrounding spaces. Any thread.
//
// Fields marked ISO-8859-1 (every ID3v1 field, ID3v2 frames with encoding byte 0) often hold the
// writer's own encoding (UTF-8, GBK, Big5, Shift-JIS, EUC-KR, Windows-1251). One tool writes one
// tag, so one encoding is chosen for all of a tag's such fields, from the evidence of all of
// them together; a field that does not convert as a whole in it is read as Windows-1252. How
// the encoding is chosen: legacyCharsetOf, and docs/ARCHITECTURE.md with measured cases.
class TagText {
public:
    // The one encoding for all of one tag's fields marked ISO-8859-1, the first that holds of:
    //  1. UTF-8, when every field with a high byte reads as UTF-8 text (readsAsUtf8: random
    //     legacy text is seldom well-formed UTF-8, and then seldom letters of one script);
    //  2. EUC-KR, when the detector (detectCharset) names it over all of the text, or the text
    //     reads as common Korean syllables (CharsetEvidence::readsAsKorean);
    //  3. Windows-1251, when every run of high bytes is a Cyrillic word (readsAsCyrillic);
    //  4. of GB18030, Big5, Shift-JIS and EUC-JP, the one in which every field converts to
    //     printable text and whose characters come most from the encoding's common rows
    //     (readingScore), if at least as much as accented letters inside Latin words make the
    //     text Latin. A tie between them goes to the one the detector names (it names one only
    //     once it has seen enough of the encoding's characters), else to the first in that
    //     list, so a short title that reads alike in Big5 and GBK is GBK;
    //  5. Windows-1252.
    static LegacyCharset legacyCharsetOf(std::span<const std::string> fields);
    // One such field read in charset; Windows-1252 when it does not convert as a whole.
    static std::string fromLegacy(std::string_view bytes, LegacyCharset charset);
    // The whole of bytes converted from charset to UTF-8, printable or not; nothing when a byte
    // sequence is not in charset.
    static std::optional<std::string> convert(std::string_view bytes, LegacyCharset charset);

    // The values of a frame marked UTF-16 that has no byte-order mark, in the byte order whose
    // reading holds more letters of real scripts (little-endian on a tie, as Windows writes).
    static std::vector<std::string> fromUtf16WithoutMark(std::string_view bytes);

    // Text already decoded from a Unicode encoding: invalid sequences become U+FFFD, control
    // characters are dropped, spaces at both ends are trimmed.
    static std::string cleanUtf8(std::string_view text);
};

} // namespace tunaro
