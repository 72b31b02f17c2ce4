/*
 * Converts legacy bytes to UTF-8 through iconv, naming each LegacyCharset by the encoding iconv
 * knows it as. readableAs builds on convertToUtf8, and accepts a result only when no decoded code
 * point is a control or a private-use one. Each conversion opens and closes its own converter, so
 * calls share no state.
 */
#include "charset/LegacyCharset.h"

#include "charset/Utf8.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace tunaro {

namespace {

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// Latin1 leaves the switch and falls through to ISO-8859-1, as would any value not listed.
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

// The private-use area of the first plane, and everything from plane 15 up, where the
// supplementary private-use planes lie.
bool isPrivateUse(char32_t c) { return (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000; }

bool onlyPrintable(std::string_view utf8)
{
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::optional<char32_t> c = Utf8::next(utf8, pos);
        if (!c || Utf8::isControl(*c) || isPrivateUse(*c))
            return false;
    }
    return true;
}

} // namespace

bool hasHighByte(std::string_view bytes)
{
    for (const char b : bytes)
        if (static_cast<unsigned char>(b) > 0x7F)
            return true;
    return false;
}

std::optional<std::string> convertToUtf8(std::string_view bytes, LegacyCharset charset)
{
    const iconv_t opened = iconv_open("UTF-8", iconvName(charset));
    if (opened == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    const std::unique_ptr<void, IconvCloser> cd(opened);

    std::string in(bytes);
    // Three output bytes per input byte plus slack usually suffice at once: 10 input bytes start
    // with 46 bytes of room, and each E2BIG doubles it.
    std::string out(in.size() * 3 + 16, '\0');
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    std::size_t written = 0;
    while (inLeft > 0) {
        char* outPtr = out.data() + written;
        std::size_t outLeft = out.size() - written;
        const std::size_t result = iconv(static_cast<iconv_t>(cd.get()), &inPtr, &inLeft, &outPtr, &outLeft);
        // Counted before the result is checked, so output written before an E2BIG is kept when the
        // buffer grows and the loop resumes.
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

std::optional<std::string> readableAs(std::string_view bytes, LegacyCharset charset)
{
    std::optional<std::string> decoded = convertToUtf8(bytes, charset);
    if (decoded && !onlyPrintable(*decoded))
        decoded.reset();
    return decoded;
}

} // namespace tunaro
