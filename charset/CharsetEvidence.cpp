#include "charset/CharsetEvidence.h"

#include <optional>

namespace tunaro::CharsetEvidence {

namespace {

// The Hangul syllables that make up most of Korean song titles and names,
constexpr std::string_view kCommonHangul =
    "가각간갈감갑강같개거걸것게겠겨결경계고곡곤골공과관광괴교구국군굴권귀규그극근글금기긴길김"
    "까깨꺼께꼬꽃꾸꿈끝나날남내냐너널네녀년노놀누눈느는늘니님다단달담당대더던데도독돌동되된될"
    "두둘드든들등디따때떠또뚜뜨라락란람랑래러런럼레려력렬로록론료루류르른를름리린림립마막만많"
    "말맘맞매머먹먼메며면명모목몰몸못무문물미민밀바박반받발밤방배백버번벌범법베벨별보복본봄부"
    "북분불비빛빠빨사산살삼상새색생서석선설성세소속손송수숙순술숨스슬습시식신실심아악안않알암"
    "압았앞애야약양어언얼엄없었에여역연열영예오온올와완왕외요용우운울움웃원월위유육윤은을음응"
    "의이익인일임입있잊자작잘잠장재저적전절점정제져조족존종좋좌주죽준줄중즈즐지직진질집짜째쪽"
    "차착참창찾채처천철청체초촌최추축춘출충취치친칠카커코크키타탄태터테토통투트특티파판팔패퍼"
    "페편평포표푸풀품프플피하학한할함합항해했행향허험현혈형혜호혼홍화확환활황회후훈휘흐흔희히힘"
    // and of the loanwords in song titles and group names
    "댄딩뚜랙럽뮤밍뱅벳벚브블빅쇼싱엔잔퀸킹팝핑";

bool isHigh(unsigned char b) { return b > 0x7F; }
bool isAsciiLetter(unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }
// À to ÿ but × and ÷: the accented letters of ISO-8859-1.
bool isLatin1Letter(unsigned char b) { return b >= 0xC0 && b != 0xD7 && b != 0xF7; }

bool inRange(unsigned code, unsigned first, unsigned last) { return code >= first && code <= last; }

int gbkScore(unsigned lead, unsigned trail)
{
    if (trail >= 0xA1 && lead >= 0xB0 && lead <= 0xF7)
        return lead <= 0xD7 ? 2 : 1; // GB2312's two levels of hanzi
    if (lead >= 0xA1 && lead <= 0xA9) {
        if (trail >= 0xA1)
            return lead == 0xA1 || lead == 0xA3 ? 1 : -2; // punctuation and full-width forms; kana, Greek, box drawing
        return -2; // GBK's symbol extension
    }
    return -1; // GBK's hanzi extensions
}

int big5Score(unsigned code)
{
    if (inRange(code, 0xA440, 0xC67E))
        return 2;
    if (inRange(code, 0xC940, 0xF9D5) || inRange(code, 0xA140, 0xA3BF))
        return 1;
    return -2;
}

int shiftJisScore(unsigned code)
{
    if (inRange(code, 0x829F, 0x82F1) || inRange(code, 0x8340, 0x8396) || inRange(code, 0x889F, 0x9872))
        return 2; // hiragana, katakana, the first level of kanji
    if (inRange(code, 0x989F, 0xEAA4) || inRange(code, 0x8140, 0x81FC) || inRange(code, 0x824F, 0x829A))
        return 1;
    return -2;
}

int eucJpScore(unsigned lead)
{
    if (lead == 0xA4 || lead == 0xA5 || inRange(lead, 0xB0, 0xCF))
        return 2;
    if (inRange(lead, 0xD0, 0xF4) || lead == 0xA1 || lead == 0xA3)
        return 1;
    return -2;
}

// Accented letters inside Latin words: a run of ISO-8859-1 letters that an ASCII letter
// touches, 2 a byte, 3 where two ASCII letters in a row touch it ("\xC5lesund"): a multi-byte
// encoding whose second bytes reach the ASCII letters (Big5, Shift-JIS) reads a lead byte and
// one letter as a character, never two letters. A run holding anything else ("K" + 歌之王 in
// GBK) is not a Latin word.
int latinScore(std::string_view bytes)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto lettersAt = [&](std::size_t i, std::size_t j) {
        return i < bytes.size() && j < bytes.size() && isAsciiLetter(at(i)) && isAsciiLetter(at(j));
    };
    int score = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        if (!isHigh(at(i))) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        bool letters = true;
        for (; i < bytes.size() && isHigh(at(i)); ++i)
            letters = letters && isLatin1Letter(at(i));
        const bool touches = (start > 0 && isAsciiLetter(at(start - 1))) || (i < bytes.size() && isAsciiLetter(at(i)));
        const bool inWord = (start > 1 && lettersAt(start - 2, start - 1)) || lettersAt(i, i + 1);
        if (letters && touches)
            score += (inWord ? 3 : 2) * int(i - start);
    }
    return score;
}

std::optional<char32_t> hangulAt(std::string_view utf8, std::size_t pos)
{
    if (utf8.size() - pos < 3)
        return std::nullopt;
    const auto b = [&](std::size_t i) { return char32_t(static_cast<unsigned char>(utf8[pos + i])); };
    if ((b(0) & 0xF0) != 0xE0)
        return std::nullopt;
    const char32_t c = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return c >= 0xAC00 && c <= 0xD7A3 ? std::optional(c) : std::nullopt;
}

// Windows-1251's letters: А-Я and а-я, with Ё, Є, Ї, І, Ґ and their small letters.
bool isCyrillicCapital(unsigned char b)
{
    return (b >= 0xC0 && b <= 0xDF) || b == 0xA8 || b == 0xAA || b == 0xAF || b == 0xB2 || b == 0xA5;
}
bool isCyrillicSmall(unsigned char b)
{
    return b >= 0xE0 || b == 0xB8 || b == 0xBA || b == 0xBF || b == 0xB3 || b == 0xB4;
}
// Windows-1251's punctuation: … ‘ ’ “ ” • – — no-break space « » №.
bool isCyrillicPunctuation(unsigned char b)
{
    return b == 0x85 || inRange(b, 0x91, 0x97) || b == 0xA0 || b == 0xAB || b == 0xBB || b == 0xB9;
}

} // namespace

int readingScore(std::string_view bytes, LegacyCharset charset)
{
    if (charset == LegacyCharset::Latin1)
        return latinScore(bytes);
    const auto at = [&](std::size_t i) {
        return i < bytes.size() ? unsigned(static_cast<unsigned char>(bytes[i])) : 0u;
    };
    int score = 0;
    int halfWidth = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned lead = at(i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const unsigned trail = at(i + 1);
        switch (charset) {
        case LegacyCharset::Gb18030:
            if (trail >= 0x30 && trail <= 0x39) {
                score += 1; // a four-byte form: the rarer characters GBK lacks
                i += 4;
                continue;
            }
            score += gbkScore(lead, trail);
            break;
        case LegacyCharset::Big5:
            score += big5Score(lead << 8 | trail);
            break;
        case LegacyCharset::ShiftJis:
            if (lead >= 0xA1 && lead <= 0xDF) {
                ++halfWidth;
                ++i;
                continue;
            }
            score += shiftJisScore(lead << 8 | trail);
            break;
        case LegacyCharset::EucJp:
            if (lead == 0x8F) {
                score -= 2; // JIS X 0212
                i += 3;
                continue;
            }
            if (lead == 0x8E) {
                ++halfWidth;
                i += 2;
                continue;
            }
            score += eucJpScore(lead);
            break;
        default:
            return 0;
        }
        i += 2;
    }
    return score + halfWidth / 2;
}

bool readsAsUtf8(std::span<const std::string> fields)
{
    enum class Script { None, Latin, Greek, Cyrillic } script = Script::None;
    for (const std::string& field : fields) {
        if (!convertToUtf8(field, LegacyCharset::Utf8))
            return false;
        const auto at = [&](std::size_t i) { return static_cast<unsigned char>(field[i]); };
        const auto letterAt = [&](std::size_t i) { return i < field.size() && isAsciiLetter(at(i)); };
        std::size_t runStart = std::string::npos; // where the accented Latin letters before i began
        for (std::size_t i = 0; i <= field.size();) {
            const unsigned char lead = i < field.size() ? at(i) : 0;
            const bool twoBytes = lead >= 0xC0 && lead < 0xE0;
            const char32_t c = twoBytes ? (char32_t(lead & 0x1F) << 6 | (at(i + 1) & 0x3F)) : 0;
            const bool latinLetter = twoBytes && inRange(c, 0xC0, 0x24F) && c != 0xD7 && c != 0xF7;
            if (latinLetter && runStart == std::string::npos)
                runStart = i;
            if (!latinLetter && runStart != std::string::npos) {
                if (!(runStart > 0 && letterAt(runStart - 1)) && !letterAt(i))
                    return false; // accented letters in no Latin word
                runStart = std::string::npos;
            }
            if (twoBytes) {
                const Script own = c <= 0x24F ? Script::Latin : inRange(c, 0x370, 0x3FF) ? Script::Greek
                                   : inRange(c, 0x400, 0x4FF)                            ? Script::Cyrillic
                                                                                         : Script::None;
                if (own == Script::None || (script != Script::None && own != script))
                    return false; // what GBK reads as: signs, Hebrew, Arabic, scripts mixed
                script = own;
            }
            i += lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        }
    }
    return true;
}

bool readsAsKorean(std::span<const std::string> fields)
{
    int syllables = 0;
    int common = 0;
    for (const std::string& field : fields) {
        for (std::size_t i = 0; i < field.size();) {
            const unsigned lead = static_cast<unsigned char>(field[i]);
            if (lead < 0x80) {
                ++i;
                continue;
            }
            const unsigned trail = i + 1 < field.size() ? static_cast<unsigned char>(field[i + 1]) : 0;
            if (trail < 0xA1 || trail == 0xFF || lead > 0xC8 || (lead > 0xAC && lead < 0xB0))
                return false; // CP949's additions, Hanja, or no KS X 1001 row at all
            i += 2;
        }
        const std::optional<std::string> text = convertToUtf8(field, LegacyCharset::EucKr);
        if (!text)
            return false;
        for (std::size_t pos = 0; pos < text->size();) {
            if (const std::optional<char32_t> hangul = hangulAt(*text, pos)) {
                ++syllables;
                if (kCommonHangul.find(text->substr(pos, 3)) != std::string_view::npos)
                    ++common;
                pos += 3;
            } else {
                ++pos;
            }
        }
    }
    return syllables >= 3 && common * 4 >= syllables * 3;
}

bool readsAsCyrillic(std::span<const std::string> fields)
{
    bool hasWord = false;
    bool russianOnly = false; // Ы Ъ Э
    bool ukrainianOnly = false; // І Ї Є Ґ
    const auto notes = [&](unsigned char b) {
        russianOnly = russianOnly || b == 0xDA || b == 0xDB || b == 0xDD || b == 0xFA || b == 0xFB || b == 0xFD;
        ukrainianOnly = ukrainianOnly || b == 0xB2 || b == 0xB3 || b == 0xAF || b == 0xBF || b == 0xAA || b == 0xBA
                        || b == 0xA5 || b == 0xB4;
    };
    for (const std::string& field : fields) {
        const auto at = [&](std::size_t i) { return static_cast<unsigned char>(field[i]); };
        for (std::size_t i = 0; i < field.size();) {
            if (!isHigh(at(i)) || isCyrillicPunctuation(at(i))) {
                ++i;
                continue;
            }
            const std::size_t start = i;
            if (isCyrillicCapital(at(i)))
                notes(at(i++));
            const bool capitalsOnly = i < field.size() && isCyrillicCapital(at(i));
            while (i < field.size() && (capitalsOnly ? isCyrillicCapital(at(i)) : isCyrillicSmall(at(i))))
                notes(at(i++));
            if (i == start)
                return false; // a high byte that starts no Cyrillic word
            const bool touches =
                (start > 0 && isAsciiLetter(at(start - 1))) || (i < field.size() && isAsciiLetter(at(i)));
            if (touches || (i < field.size() && isHigh(at(i)) && !isCyrillicPunctuation(at(i))))
                return false;
            hasWord = hasWord || (!capitalsOnly && i - start >= 3);
        }
    }
    return hasWord && !(russianOnly && ukrainianOnly); // no language has both ("消愁" reads "Пыіо")
}

} // namespace tunaro::CharsetEvidence
