#include "tags/TagText.h"

#include "tags/CharsetDetector.h"
#include "tags/CharsetEvidence.h"

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <optional>

namespace tunaro {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool isPrivateUse(char32_t c) { return (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000; }

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The code point at pos, moving pos past it; nullopt (and pos moved by one byte) for a sequence
// that is not well-formed UTF-8: overlong, a surrogate, above U+10FFFF, or cut short.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    int length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, least = 0x10000;
    } else {
        ++pos;
        return std::nullopt;
    }
    if (text.size() - pos < std::size_t(length)) {
        ++pos;
        return std::nullopt;
    }
    for (int i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            ++pos;
            return std::nullopt;
        }
        c = (c << 6) | (byte(pos + i) & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return std::nullopt;
    }
    pos += length;
    return c;
}

bool hasHighByte(std::string_view bytes)
{
    for (const char b : bytes)
        if (static_cast<unsigned char>(b) > 0x7F)
            return true;
    return false;
}

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

const char* iconvName(LegacyCharset charset)
{
    switch (charset) {
    case LegacyCharset::Latin1:
        break;
    case LegacyCharset::Gb18030:
        return "GB18030";
    case LegacyCharset::Big5:
        return "CP950"; // Big5 as Windows writes it, with its few additions
    case LegacyCharset::ShiftJis:
        return "CP932";
    case LegacyCharset::EucJp:
        return "EUC-JP";
    case LegacyCharset::EucKr:
        return "CP949";
    case LegacyCharset::Utf8:
        return "UTF-8";
    case LegacyCharset::Cp1251:
        return "CP1251";
    }
    return "ISO-8859-1";
}

// A user-defined character or a control (GB18030's four-byte forms reach the C1 controls) is in
// no real title: a text that decodes to one is not in that encoding.
bool onlyPrintable(std::string_view utf8)
{
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::optional<char32_t> c = nextCodePoint(utf8, pos);
        if (!c || isControl(*c) || isPrivateUse(*c))
            return false;
    }
    return true;
}

std::optional<std::string> readableAs(std::string_view bytes, LegacyCharset charset)
{
    std::optional<std::string> decoded = TagText::convert(bytes, charset);
    if (decoded && !onlyPrintable(*decoded))
        decoded.reset();
    return decoded;
}

// Windows-1252's characters at 0x80-0x9F, where ISO-8859-1 has controls; 0 where it has none.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

std::string cp1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char b : bytes) {
        const unsigned char c = static_cast<unsigned char>(b);
        const char32_t mapped = c >= 0x80 && c <= 0x9F ? kCp1252High[c - 0x80] : c;
        if (mapped != 0)
            appendUtf8(out, mapped);
    }
    return out;
}

// Letters and punctuation of the scripts titles are written in; a byte-swapped reading of
// them mostly lands elsewhere (Hangul's and CJK's rarer blocks, symbols, unassigned).
bool isLikelyTitleCharacter(char16_t c)
{
    const auto in = [c](char16_t first, char16_t last) { return c >= first && c <= last; };
    return in(0x20, 0x7E) || in(0xA0, 0x24F) || in(0x370, 0x52F) || in(0x2000, 0x206F) || in(0x3000, 0x30FF)
           || in(0x4E00, 0x9FFF) || in(0xAC00, 0xD7A3) || in(0xFF00, 0xFFEF);
}

// The detector's names for the multi-byte encodings it recognises, in the order a tie between
// their readings is given: a Chinese listener's encodings first.
constexpr struct {
    std::string_view name;
    LegacyCharset charset;
} kDetected[] = {
    {"GB18030", LegacyCharset::Gb18030}, {"BIG5", LegacyCharset::Big5},
    {"SHIFT_JIS", LegacyCharset::ShiftJis}, {"EUC-JP", LegacyCharset::EucJp},
};

} // namespace

LegacyCharset TagText::legacyCharsetOf(std::span<const std::string> fields)
{
    std::vector<std::string> legacy; // ASCII reads the same in all of them and only dilutes the evidence
    std::string all;
    for (const std::string& field : fields) {
        if (hasHighByte(field)) {
            legacy.push_back(field);
            all += field;
            all += '\n';
        }
    }
    if (legacy.empty())
        return LegacyCharset::Latin1;
    const auto readsAs = [&](LegacyCharset charset) {
        for (const std::string& field : legacy)
            if (!readableAs(field, charset))
                return false;
        return true;
    };

    if (CharsetEvidence::readsAsUtf8(legacy))
        return LegacyCharset::Utf8;
    const std::string detected = detectCharset(all);
    if ((detected == "EUC-KR" && readsAs(LegacyCharset::EucKr)) || CharsetEvidence::readsAsKorean(legacy))
        return LegacyCharset::EucKr;
    if (CharsetEvidence::readsAsCyrillic(legacy))
        return LegacyCharset::Cp1251;

    const auto scoreOf = [&](LegacyCharset charset) {
        int score = 0;
        for (const std::string& field : legacy)
            score += CharsetEvidence::readingScore(field, charset);
        return score;
    };
    // A tie with Latin goes to the multi-byte encoding; one between those to the encoding the
    // detector names (which has seen enough of the text to tell), else to the earlier.
    LegacyCharset best = LegacyCharset::Latin1;
    int bestScore = scoreOf(LegacyCharset::Latin1);
    bool bestDetected = false;
    for (const auto& candidate : kDetected) {
        if (!readsAs(candidate.charset))
            continue;
        const int score = scoreOf(candidate.charset);
        const bool named = detected == candidate.name;
        const bool wins = score > bestScore
                          || (score == bestScore && (best == LegacyCharset::Latin1 || (named && !bestDetected)));
        if (score > 0 && wins) {
            best = candidate.charset;
            bestScore = score;
            bestDetected = named;
        }
    }
    return best;
}

std::string TagText::fromLegacy(std::string_view bytes, LegacyCharset charset)
{
    if (!hasHighByte(bytes))
        return cleanUtf8(bytes);
    if (charset != LegacyCharset::Latin1)
        if (std::optional<std::string> decoded = readableAs(bytes, charset))
            return cleanUtf8(*decoded);
    return cleanUtf8(cp1252ToUtf8(bytes));
}

std::optional<std::string> TagText::convert(std::string_view bytes, LegacyCharset charset)
{
    const iconv_t opened = iconv_open("UTF-8", iconvName(charset));
    if (opened == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    const std::unique_ptr<void, IconvCloser> cd(opened);

    std::string in(bytes);
    std::string out(in.size() * 3 + 16, '\0');
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    std::size_t written = 0;
    while (inLeft > 0) {
        char* outPtr = out.data() + written;
        std::size_t outLeft = out.size() - written;
        const std::size_t result = iconv(static_cast<iconv_t>(cd.get()), &inPtr, &inLeft, &outPtr, &outLeft);
        written = out.size() - outLeft;
        if (result != std::size_t(-1))
            break;
        if (errno != E2BIG)
            return std::nullopt; // a sequence not in charset, or one cut short at the end
        out.resize(out.size() * 2);
    }
    if (inLeft != 0)
        return std::nullopt;
    out.resize(written);
    return out;
}

std::vector<std::string> TagText::fromUtf16WithoutMark(std::string_view bytes)
{
    const auto unitAt = [&](std::size_t i, bool bigEndian) {
        const auto b = [&](std::size_t k) { return char16_t(static_cast<unsigned char>(bytes[k])); };
        return bigEndian ? char16_t(b(i) << 8 | b(i + 1)) : char16_t(b(i + 1) << 8 | b(i));
    };
    const std::size_t units = bytes.size() / 2;
    int leaning = 0; // > 0: big-endian reads more like a title
    for (std::size_t i = 0; i < units; ++i)
        leaning += int(isLikelyTitleCharacter(unitAt(2 * i, true))) - int(isLikelyTitleCharacter(unitAt(2 * i, false)));
    const bool bigEndian = leaning > 0;

    std::vector<std::string> values(1);
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = unitAt(2 * i, bigEndian);
        if (c == 0) {
            values.emplace_back(); // a value ends, as ID3v2.4 separates several
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
            const char16_t low = unitAt(2 * (i + 1), bigEndian);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        appendUtf8(values.back(), c >= 0xD800 && c <= 0xDFFF ? kReplacement : c);
    }
    std::vector<std::string> cleaned;
    for (const std::string& value : values)
        if (std::string text = cleanUtf8(value); !text.empty())
            cleaned.push_back(std::move(text));
    return cleaned;
}

std::string TagText::cleanUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = nextCodePoint(text, pos).value_or(kReplacement);
        if (!isControl(c))
            appendUtf8(out, c);
    }
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

} // namespace tunaro
