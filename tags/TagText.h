#pragma once

#include <string>
#include <string_view>

namespace tunaro {

// The text of a tag field as the window shows it: UTF-8, without control characters or
// surrounding spaces. Any thread.
//
// Fields that ID3 marks ISO-8859-1 (every ID3v1 field, and ID3v2 frames with encoding byte 0)
// very often hold GBK / GB18030 bytes written by Chinese tools. Such bytes are read as GB18030
// when all of these hold, and as ISO-8859-1 otherwise:
//   1. the whole text is valid GB18030 (glibc's iconv converts it to the end);
//   2. at least one of its characters is a two-byte one whose second byte is above 0x7F as well;
//   3. what it decodes to holds no private-use or control character.
// Nearly every byte string with an accented Latin letter before an ASCII letter is also valid
// GB18030 ("M\xF6tley" reads as "M" + one ideograph + "ley"), so validity alone cannot decide;
// rule 2 keeps those Latin-1, since Chinese text almost always has characters from the common
// GB2312 area, where both bytes are high. Two accented letters in a row (as in "\xDE\xF3rr") are
// read as GB18030: rare in Latin-1 titles, and the common case in Chinese ones. Rule 3 turns away
// the user-defined areas and the four-byte forms of C1 controls, which no real title holds.
class TagText {
public:
    // Bytes marked ISO-8859-1, as the rules above read them.
    static std::string fromLatin1OrGb18030(std::string_view bytes);

    // Text already decoded from a Unicode encoding: invalid sequences become U+FFFD, control
    // characters are dropped, spaces at both ends are trimmed.
    static std::string cleanUtf8(std::string_view text);
};

} // namespace tunaro
