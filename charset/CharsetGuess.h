#pragma once

#include "charset/LegacyCharset.h"

#include <span>
#include <string>

namespace tunaro {

// The one encoding texts written by one tool are read in: the fields of one tag, the names one
// old disk gave its files. Judged from the evidence of all of them together, since a few
// characters say little alone and one writer uses one encoding; only the texts with a byte
// above 0x7F count. The first that holds of:
//  1. UTF-8, when every text reads as UTF-8 text (CharsetEvidence::readsAsUtf8: random legacy
//     text is seldom well-formed UTF-8, and then seldom letters of one script);
//  2. EUC-KR, when the detector (detectCharset) names it over all of the text, or the text
//     reads as common Korean syllables (CharsetEvidence::readsAsKorean);
//  3. Windows-1251, when every run of high bytes is a Cyrillic word (readsAsCyrillic);
//  4. of GB18030, Big5, Shift-JIS and EUC-JP, the one in which every text is readable
//     (readableAs) and whose characters come most from the encoding's common rows
//     (readingScore), if at least as much as accented letters inside Latin words make the
//     text Latin. A tie between them goes to the one the detector names (it names one only
//     once it has seen enough of the encoding's characters), else to the first in that list,
//     so a short title that reads alike in Big5 and GBK is GBK;
//  5. Latin1, also when there is no evidence at all: CharsetEvidence::readingScore tells
//     whether accented Latin words back it. docs/ARCHITECTURE.md has measured cases. Any thread.
LegacyCharset legacyCharsetOf(std::span<const std::string> texts);

} // namespace tunaro
