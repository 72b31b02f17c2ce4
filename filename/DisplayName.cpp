/*
 * Turns file-name bytes into readable text. decodedIn is the single test of clean text, used on
 * the whole name first and then on each part between slashes. guessedIn reads the leftover parts
 * in one judged legacy encoding, and escaped shows whatever is still unread.
 */
#include "filename/DisplayName.h"

#include "charset/CharsetEvidence.h"
#include "charset/CharsetGuess.h"
#include "charset/Utf8.h"
#include "filename/FileNameCharsets.h"

#include <QStringDecoder>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunaro {

namespace {

// The Private Use Area U+E000 to U+F8FF and every code point from plane 15 up, which takes in
// plane 16's private use too.
bool isUserDefined(char32_t c) { return (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000; }

std::optional<QString> decodedIn(const QByteArray& bytes, const QByteArray& charset)
{
    // Stateless: a sequence cut short at the end is an error, not something kept for more input.
    QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt; // a name the toolkit's converters do not know
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    // Real UTF-8 text may carry user-defined characters, so that test is skipped for it.
    const bool utf8 = FileNameCharsets::isUtf8(charset);
    // Checked as whole code points, so a character outside the BMP is tested once, not as two
    // surrogate halves.
    for (const char32_t c : text.toUcs4()) {
        // ICU reads bytes it has no character for as U+001A or a user-defined character.
        if (c == 0xFFFD || Utf8::isControl(c) || (!utf8 && isUserDefined(c)))
            return std::nullopt;
    }
    return text;
}

std::optional<QString> decodedInAny(const QByteArray& bytes, const QByteArrayList& charsets)
{
    for (const QByteArray& charset : charsets)
        if (std::optional<QString> text = decodedIn(bytes, charset))
            return text;
    return std::nullopt;
}

std::string toStd(const QByteArray& bytes) { return std::string(bytes.constData(), std::size_t(bytes.size())); }

std::optional<QString> guessedIn(const QByteArray& part, LegacyCharset charset)
{
    const std::string bytes = toStd(part);
    // Latin-1 decodes every byte, so it counts only when readingScore is positive.
    if (charset == LegacyCharset::Latin1 && CharsetEvidence::readingScore(bytes, charset) <= 0)
        return std::nullopt;
    const std::optional<std::string> text = readableAs(bytes, charset);
    if (!text)
        return std::nullopt;
    return QString::fromStdString(*text);
}

QString escaped(const QByteArray& part)
{
    const std::string_view bytes(part.constData(), std::size_t(part.size()));
    QString shown;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t start = pos;
        const std::optional<char32_t> c = Utf8::next(bytes, pos);
        if (c && !Utf8::isControl(*c) && *c != U'\\') {
            shown += QString::fromUtf8(bytes.data() + start, qsizetype(pos - start));
            continue;
        }
        static constexpr char kHex[] = "0123456789ABCDEF";
        // Every byte the rejected step covered is escaped, so a backslash becomes \x5C and a
        // literal "\x41" in a name cannot be mistaken for an escape.
        for (std::size_t i = start; i < pos; ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            // High nibble, then low: byte 0xE9 becomes "\xE9".
            shown += QLatin1String("\\x") + QLatin1Char(kHex[b >> 4]) + QLatin1Char(kHex[b & 0xF]);
        }
    }
    return shown;
}

} // namespace

QString displayName(const QByteArray& name, const QByteArrayList& charsets)
{
    if (std::optional<QString> whole = decodedInAny(name, charsets))
        return *whole;

    // split keeps empty parts (a leading slash gives one), so the join at the end puts every slash
    // back where it was.
    const QByteArrayList parts = name.split('/');
    std::vector<std::optional<QString>> read;
    std::vector<std::string> unread;
    for (const QByteArray& part : parts) {
        read.push_back(decodedInAny(part, charsets));
        if (!read.back())
            unread.push_back(toStd(part));
    }
    // Only the parts no charset read feed the guess, so folders already read in UTF-8 do not sway
    // it.
    const LegacyCharset guess = legacyCharsetOf(unread);

    QStringList shown;
    for (std::size_t i = 0; i < read.size(); ++i) {
        const QByteArray& part = parts[qsizetype(i)];
        // The guessed encoding is tried only on parts the charsets left unread.
        if (!read[i])
            read[i] = guessedIn(part, guess);
        shown.append(read[i] ? *read[i] : escaped(part));
    }
    return shown.join(QLatin1Char('/'));
}

} // namespace tunaro
