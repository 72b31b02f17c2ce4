#pragma once

#include <string>
#include <string_view>

namespace tunaro {

// What the character-set detector (uchardet) makes of a byte string: its name for the
// encoding, upper case as the detector spells it ("GB18030", "BIG5", "WINDOWS-1252"), or an
// empty text when it cannot tell. The detector weighs letter and character statistics, so its
// answer for a few characters is a guess; see legacyCharsetOf (CharsetGuess.h) for how that is taken. Any thread.
std::string detectCharset(std::string_view bytes);

} // namespace tunaro
