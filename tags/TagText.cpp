/*
 * Converts tag bytes to UTF-8 for display, and every result passes through cleanUtf8.
 * Legacy-marked bytes are decoded in the chosen charset when readableAs accepts them, and
 * otherwise byte by byte as Windows-1252. UTF-16 without a byte-order mark is read in whichever
 * byte order scores more title characters, then split at NUL units into values.
 */
#include "tags/TagText.h"

#include "charset/Utf8.h"

#include <optional>

namespace tunaro {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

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
        // Bytes outside 0x80–0x9F equal their code point (0xE9 stays U+00E9); table entries of 0
        // are dropped from the output.
        const char32_t mapped = c >= 0x80 && c <= 0x9F ? kCp1252High[c - 0x80] : c;
        if (mapped != 0)
            Utf8::append(out, mapped);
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

} // namespace

std::string TagText::fromLegacy(std::string_view bytes, LegacyCharset charset)
{
    // Without a high byte no charset is applied and the bytes are only cleaned.
    if (!hasHighByte(bytes))
        return cleanUtf8(bytes);
    // For Latin1 readableAs is never tried.
    if (charset != LegacyCharset::Latin1)
        if (std::optional<std::string> decoded = readableAs(bytes, charset))
            return cleanUtf8(*decoded);
    return cleanUtf8(cp1252ToUtf8(bytes));
}

std::vector<std::string> TagText::fromUtf16WithoutMark(std::string_view bytes)
{
    const auto unitAt = [&](std::size_t i, bool bigEndian) {
        const auto b = [&](std::size_t k) { return char16_t(static_cast<unsigned char>(bytes[k])); };
        return bigEndian ? char16_t(b(i) << 8 | b(i + 1)) : char16_t(b(i + 1) << 8 | b(i));
    };
    // A trailing odd byte is ignored.
    const std::size_t units = bytes.size() / 2;
    int leaning = 0; // > 0: big-endian reads more like a title
    // Bytes 00 41 read big-endian as U+0041, a title character, and little-endian as U+4100, which
    // is in none of the ranges, so they score +1. A tie of 0 picks little-endian.
    for (std::size_t i = 0; i < units; ++i)
        leaning += int(isLikelyTitleCharacter(unitAt(2 * i, true))) - int(isLikelyTitleCharacter(unitAt(2 * i, false)));
    const bool bigEndian = leaning > 0;

    // Starts with one value so that text before any NUL has a place; empty values from doubled or
    // trailing NULs are removed below.
    std::vector<std::string> values(1);
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = unitAt(2 * i, bigEndian);
        if (c == 0) {
            values.emplace_back(); // a value ends, as ID3v2.4 separates several
            continue;
        }
        // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = U+1F600. Unpaired surrogates become U+FFFD below.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
            const char16_t low = unitAt(2 * (i + 1), bigEndian);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        Utf8::append(values.back(), c >= 0xD800 && c <= 0xDFFF ? kReplacement : c);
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
        const char32_t c = Utf8::next(text, pos).value_or(kReplacement);
        if (!Utf8::isControl(c))
            Utf8::append(out, c);
    }
    // Only ASCII spaces are trimmed; text that is empty or all spaces gives an empty string.
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

} // namespace tunaro
