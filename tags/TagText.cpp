#include "tags/TagText.h"

#include "tags/CharsetDetector.h"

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
    }
    return "ISO-8859-1";
}

// The whole text converted, or nothing.
std::optional<std::string> convertToUtf8(std::string_view bytes, LegacyCharset charset)
{
    const iconv_t opened = iconv_open("UTF-8", iconvName(charset));
    if (opened == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    const std::unique_ptr<void, IconvCloser> cd(opened);

    std::string in(bytes);
    // A character of n bytes in any of these encodings is at most n + 1 bytes of UTF-8.
    std::string out(in.size() * 2 + 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    if (iconv(static_cast<iconv_t>(cd.get()), &inPtr, &inLeft, &outPtr, &outLeft) == std::size_t(-1) || inLeft != 0)
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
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
    std::optional<std::string> decoded = convertToUtf8(bytes, charset);
    if (decoded && !onlyPrintable(*decoded))
        decoded.reset();
    return decoded;
}

bool isHigh(unsigned char b) { return b > 0x7F; }
bool isAsciiLetter(unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }
// À to ÿ but × and ÷: the accented letters of ISO-8859-1.
bool isLatin1Letter(unsigned char b) { return b >= 0xC0 && b != 0xD7 && b != 0xF7; }

// Chinese as GBK tools write it, for text too short for the detector (TagText.h): every high
// byte starts a pair whose second byte is 0xA1-0xFE (an accented letter before an ASCII one,
// "M\xF6tley", makes a low one). A run of accented Latin letters touching an ASCII letter
// ("\xDE\xF3r", "Can\xE7\xE3o") is a Latin word; a run with a byte that is no Latin letter
// ("K" + 歌之王, holding ® and ¸) is Chinese beside a Latin letter, which titles do have.
bool readsAsGbkText(std::string_view bytes)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    for (std::size_t i = 0; i < bytes.size();) {
        if (!isHigh(at(i))) {
            ++i;
            continue;
        }
        const std::size_t runStart = i;
        bool allLatinLetters = true;
        while (i < bytes.size() && isHigh(at(i))) {
            if (i + 1 >= bytes.size() || at(i + 1) < 0xA1 || at(i + 1) == 0xFF)
                return false; // a lone high byte, a low or four-byte form
            allLatinLetters = allLatinLetters && isLatin1Letter(at(i)) && isLatin1Letter(at(i + 1));
            i += 2;
        }
        const bool touchesLetter = (runStart > 0 && isAsciiLetter(at(runStart - 1)))
                                   || (i < bytes.size() && isAsciiLetter(at(i)));
        if (allLatinLetters && touchesLetter)
            return false;
    }
    return true;
}

std::string latin1ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char b : bytes)
        appendUtf8(out, static_cast<unsigned char>(b));
    return out;
}

// The detector's names for the multi-byte encodings it recognises.
constexpr struct {
    std::string_view name;
    LegacyCharset charset;
} kDetected[] = {
    {"GB18030", LegacyCharset::Gb18030}, {"BIG5", LegacyCharset::Big5},
    {"SHIFT_JIS", LegacyCharset::ShiftJis}, {"EUC-JP", LegacyCharset::EucJp},
    {"EUC-KR", LegacyCharset::EucKr}, {"UTF-8", LegacyCharset::Utf8},
};

} // namespace

LegacyCharset TagText::legacyCharsetOf(std::span<const std::string> fields)
{
    std::string all;
    for (const std::string& field : fields) {
        if (!hasHighByte(field))
            continue; // ASCII reads the same in all of them and only dilutes the statistics
        all += field;
        all += '\n';
    }
    if (all.empty())
        return LegacyCharset::Latin1;
    const auto readsAs = [&](LegacyCharset charset, auto&& accepts) {
        for (const std::string& field : fields)
            if (hasHighByte(field) && (!accepts(field) || !readableAs(field, charset)))
                return false;
        return true;
    };
    const auto any = [](const std::string&) { return true; };

    const std::string detected = detectCharset(all);
    for (const auto& known : kDetected)
        if (detected == known.name && readsAs(known.charset, any))
            return known.charset;
    if (readsAs(LegacyCharset::Gb18030, [](const std::string& field) { return readsAsGbkText(field); }))
        return LegacyCharset::Gb18030;
    return LegacyCharset::Latin1;
}

std::string TagText::fromLegacy(std::string_view bytes, LegacyCharset charset)
{
    if (!hasHighByte(bytes))
        return cleanUtf8(bytes);
    if (charset != LegacyCharset::Latin1)
        if (std::optional<std::string> decoded = readableAs(bytes, charset))
            return cleanUtf8(*decoded);
    return cleanUtf8(latin1ToUtf8(bytes));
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
