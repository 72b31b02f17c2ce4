#include "charset/CharsetGuess.h"

#include "charset/CharsetDetector.h"
#include "charset/CharsetEvidence.h"

#include <string_view>
#include <vector>

namespace tunaro {

namespace {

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

LegacyCharset legacyCharsetOf(std::span<const std::string> texts)
{
    std::vector<std::string> legacy; // ASCII reads the same in all of them and only dilutes the evidence
    std::string all;
    for (const std::string& text : texts) {
        if (hasHighByte(text)) {
            legacy.push_back(text);
            all += text;
            all += '\n';
        }
    }
    if (legacy.empty())
        return LegacyCharset::Latin1;
    const auto readsAs = [&](LegacyCharset charset) {
        for (const std::string& text : legacy)
            if (!readableAs(text, charset))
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
        for (const std::string& text : legacy)
            score += CharsetEvidence::readingScore(text, charset);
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

} // namespace tunaro
