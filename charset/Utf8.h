#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tunaro::Utf8 {

// The code point at pos, moving pos past it; nothing (and pos moved by one byte) for a sequence
// that is not well-formed UTF-8: overlong, a surrogate, above U+10FFFF, or cut short.
std::optional<char32_t> next(std::string_view text, std::size_t& pos);

// c appended to out in UTF-8.
void append(std::string& out, char32_t c);

// The C0 and C1 controls and DEL: nothing a title or a name shows.
constexpr bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

} // namespace tunaro::Utf8
