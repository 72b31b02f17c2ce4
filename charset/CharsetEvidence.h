#pragma once

#include "charset/LegacyCharset.h"

#include <span>
#include <string>
#include <string_view>

namespace tunaro {

// What the bytes of legacy text (a tag's fields, a file's name) say about the encoding they
// were written in, for text too short for the character-set detector. Each reads the bytes in
// one encoding's own layout (which row of its table a character comes from), and assumes they
// convert in that encoding as a whole (legacyCharsetOf checks that first). Any thread.
namespace CharsetEvidence {

// How much the text looks like a title written in charset, summed over its characters: +2
// for the encoding's commonest rows (GB2312's first level, Big5's frequent characters, kana
// and the first level of kanji), +1 for its rarer characters and punctuation, -1 for GBK's
// extensions, -2 for rows a title does not hold (kana or Greek read as GBK, user-defined and
// vendor rows, Big5's additions), +1 for two half-width katakana (a run of them also reads
// as GB2312's first level, and two Chinese characters are likelier). Latin1 counts +2 for each accented letter inside a Latin
// word ("Caf\xE9", "Sj\xE1\xF0u"), which multi-byte encodings read as their rarer characters.
// Supported: Latin1, Gb18030, Big5, ShiftJis, EucJp.
int readingScore(std::string_view bytes, LegacyCharset charset);

// UTF-8 as a tool writes it: well-formed, and its two-byte characters (where GBK text that
// happens to be well-formed UTF-8 lands: "薛之谦" reads "Ѧ֮ǫ") letters of one script, Latin,
// Greek or Cyrillic, the accented Latin ones inside Latin words. Longer characters (CJK, kana,
// Hangul, punctuation) are taken as they are.
bool readsAsUtf8(std::span<const std::string> fields);

// Korean in CP949: at least three Hangul syllables, three in four of them among the commonest
// of Korean, and nothing outside KS X 1001's Hangul and symbols. Three common syllables are
// rare in GBK text read as Korean; two are not ("红豆" reads "븐떴", "刚刚好" "먼먼봤").
bool readsAsKorean(std::span<const std::string> fields);

// Russian and its neighbours in Windows-1251: every run of high bytes is one Cyrillic word (a
// capital and small letters, or capitals only) standing apart from Latin letters, and one
// word of three letters or more has small letters (GBK read so is mostly capitals and signs);
// and not letters only Russian has beside letters only Ukrainian has.
bool readsAsCyrillic(std::span<const std::string> fields);

} // namespace CharsetEvidence

} // namespace tunaro
