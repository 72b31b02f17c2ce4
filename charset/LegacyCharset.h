#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tunaro {

// The encodings text written before Unicode is found in: a tag's fields marked ISO-8859-1, the
// names on an old disk. Latin1 is read as ISO-8859-1 here; tags read it as Windows-1252
// (TagText::fromLegacy).
enum class LegacyCharset { Latin1, Gb18030, Big5, ShiftJis, EucJp, EucKr, Utf8, Cp1251 };

// Whether bytes hold a byte above 0x7F: without one they are ASCII, which reads the same in
// every one of these encodings.
bool hasHighByte(std::string_view bytes);

// The whole of bytes converted from charset to UTF-8, printable or not; nothing when a byte
// sequence is not in charset or is cut short at the end. Any thread.
std::optional<std::string> convertToUtf8(std::string_view bytes, LegacyCharset charset);

// bytes read in charset as text someone wrote: converted as a whole, and holding no control
// character and no user-defined one (GB18030's four-byte forms reach the C1 controls, every
// encoding has rows for its users' own characters); nothing otherwise. Any thread.
std::optional<std::string> readableAs(std::string_view bytes, LegacyCharset charset);

} // namespace tunaro
