#include "AreaScaler.h"

#include <algorithm>

namespace tunaro {

AreaScaler::AreaScaler(QSize source, QSize target) : m_source(source), m_target(target)
{
    if (source.isEmpty() || target.isEmpty())
        return;
    makeSpans(source.width(), target.width(), m_columns, m_columnWeights);
    makeSpans(source.height(), target.height(), m_rows, m_rowWeights);
    m_filtered.resize(std::size_t(target.width()) * 3);
    m_sums.resize(std::size_t(target.width()) * 3);
}

void AreaScaler::makeSpans(int from, int to, std::vector<Span>& spans, std::vector<std::uint32_t>& weights)
{
    // In units of 1/(from * to) of the whole length, source pixel i covers [i*to, (i+1)*to)
    // and target pixel o covers [o*from, (o+1)*from): every overlap is a whole number, and the
    // overlaps of one target pixel add up to `from`.
    spans.resize(std::size_t(to));
    for (int o = 0; o < to; ++o) {
        const std::int64_t lo = std::int64_t(o) * from;
        const std::int64_t hi = lo + from;
        Span& span = spans[std::size_t(o)];
        span.first = int(lo / to);
        span.weightsAt = int(weights.size());
        for (std::int64_t i = span.first; i * to < hi; ++i) {
            const std::int64_t overlap = std::min(hi, (i + 1) * to) - std::max(lo, i * to);
            weights.push_back(std::uint32_t(overlap));
            ++span.count;
        }
    }
}

void AreaScaler::filterRow(const QRgb* row, std::uint32_t* out) const
{
    for (const Span& span : m_columns) {
        std::uint32_t r = 0;
        std::uint32_t g = 0;
        std::uint32_t b = 0;
        const QRgb* pixel = row + span.first;
        const std::uint32_t* weight = m_columnWeights.data() + span.weightsAt;
        for (int i = 0; i < span.count; ++i) {
            const QRgb p = pixel[i];
            const std::uint32_t w = weight[i];
            r += ((p >> 16) & 0xff) * w;
            g += ((p >> 8) & 0xff) * w;
            b += (p & 0xff) * w;
        }
        *out++ = r;
        *out++ = g;
        *out++ = b;
    }
}

void AreaScaler::scale(const QImage& from, QImage& to) const
{
    if (m_columns.empty() || from.size() != m_source || from.depth() != 32)
        return;
    if (to.size() != m_target || to.format() != QImage::Format_RGB32)
        to = QImage(m_target, QImage::Format_RGB32);
    if (to.isNull())
        return;
    // A sum is at most 255 * whole; multiplied by 2^40 / whole it stays far inside 64 bits,
    // and one multiplication stands in for a division per channel.
    const std::uint64_t whole = std::uint64_t(m_source.width()) * std::uint64_t(m_source.height());
    const std::uint64_t inverse = ((std::uint64_t(1) << 40) + whole - 1) / whole;
    const auto mean = [whole, inverse](std::uint64_t sum) { return int(((sum + whole / 2) * inverse) >> 40); };
    const std::size_t channels = m_filtered.size();
    int filteredRow = -1; // the source row m_filtered holds
    for (int y = 0; y < m_target.height(); ++y) {
        const Span& span = m_rows[std::size_t(y)];
        std::fill(m_sums.begin(), m_sums.end(), 0);
        for (int i = 0; i < span.count; ++i) {
            const int sourceRow = span.first + i;
            // A source row on the border of two target rows is averaged across once.
            if (sourceRow != filteredRow) {
                filterRow(reinterpret_cast<const QRgb*>(from.constScanLine(sourceRow)), m_filtered.data());
                filteredRow = sourceRow;
            }
            const std::uint64_t w = m_rowWeights[std::size_t(span.weightsAt + i)];
            for (std::size_t c = 0; c < channels; ++c)
                m_sums[c] += m_filtered[c] * w;
        }
        auto* line = reinterpret_cast<QRgb*>(to.scanLine(y));
        for (int x = 0; x < m_target.width(); ++x) {
            const std::uint64_t* sum = m_sums.data() + std::size_t(x) * 3;
            line[x] = qRgb(std::min(mean(sum[0]), 255), std::min(mean(sum[1]), 255), std::min(mean(sum[2]), 255));
        }
    }
}

} // namespace tunaro
