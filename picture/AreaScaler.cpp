#include "picture/AreaScaler.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace tunaro {

AreaScaler::AreaScaler(QSize source, QSize target) : m_source(source), m_target(target)
{
    if (source.isEmpty() || target.isEmpty())
        return;
    makeSpans(source.width(), target.width(), m_columns, m_columnWeights);
    makeSpans(source.height(), target.height(), m_rows, m_rowWeights);
    m_rowTotal = std::uint32_t(source.height());
    if (m_rowTotal > 255) {
        // Down the columns the sums are kept in 16 bits (eight to a vector instruction on any
        // x86-64): each target row's weights are brought to add up to 255, the largest
        // remainders rounded up. The mean moves by less than a level for all but the rarest
        // pixels.
        for (const Span& span : m_rows) {
            std::uint32_t given = 0;
            std::vector<std::pair<std::uint64_t, int>> remainders;
            for (int i = 0; i < span.count; ++i) {
                std::uint32_t& w = m_rowWeights[std::size_t(span.weightsAt + i)];
                const std::uint64_t scaled = std::uint64_t(w) * 255;
                remainders.push_back({scaled % m_rowTotal, i});
                w = std::uint32_t(scaled / m_rowTotal);
                given += w;
            }
            std::sort(remainders.begin(), remainders.end(), std::greater<>());
            for (std::size_t k = 0; given < 255 && k < remainders.size(); ++k, ++given)
                ++m_rowWeights[std::size_t(span.weightsAt + remainders[k].second)];
        }
        m_rowTotal = 255;
    }
    m_columnSums.resize(std::size_t(source.width()) * 4);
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

void AreaScaler::scale(const QImage& from, QImage& to) const
{
    if (m_columns.empty() || from.size() != m_source || from.depth() != 32)
        return;
    if (to.size() != m_target || to.format() != QImage::Format_RGB32)
        to = QImage(m_target, QImage::Format_RGB32);
    if (to.isNull())
        return;
    // Down the columns first, byte by byte (a plain loop the compiler turns into vector code),
    // then across: a sum is at most 255 * 255 * width, within 32 bits for any canvas the
    // composer makes. One multiplication by 2^32 / (width * row total) stands in for a
    // division per channel.
    const std::uint64_t whole = std::uint64_t(m_source.width()) * m_rowTotal;
    const std::uint64_t inverse = ((std::uint64_t(1) << 32) + whole - 1) / whole;
    const auto mean = [whole, inverse](std::uint32_t sum) {
        return std::min(int(((sum + whole / 2) * inverse) >> 32), 255);
    };
    const std::size_t bytes = std::size_t(m_source.width()) * 4;
    // Not aliased: without saying so the compiler must assume a byte pointer may alias the sums.
    std::uint16_t* __restrict const sums = m_columnSums.data();
    for (int y = 0; y < m_target.height(); ++y) {
        const Span& span = m_rows[std::size_t(y)];
        std::fill(m_columnSums.begin(), m_columnSums.end(), std::uint16_t(0));
        for (int i = 0; i < span.count; ++i) {
            const std::uint8_t* __restrict row = from.constScanLine(span.first + i);
            const auto w = std::uint16_t(m_rowWeights[std::size_t(span.weightsAt + i)]);
            for (std::size_t b = 0; b < bytes; ++b)
                sums[b] = std::uint16_t(sums[b] + row[b] * w);
        }
        auto* line = reinterpret_cast<QRgb*>(to.scanLine(y));
        for (int x = 0; x < m_target.width(); ++x) {
            const Span& columns = m_columns[std::size_t(x)];
            const std::uint32_t* weight = m_columnWeights.data() + columns.weightsAt;
            const std::uint16_t* pixel = sums + std::size_t(columns.first) * 4;
            std::uint32_t blue = 0;
            std::uint32_t green = 0;
            std::uint32_t red = 0;
            for (int i = 0; i < columns.count; ++i, pixel += 4) {
                // QRgb in memory, little-endian: blue, green, red, alpha.
                blue += pixel[0] * weight[i];
                green += pixel[1] * weight[i];
                red += pixel[2] * weight[i];
            }
            line[x] = qRgb(mean(red), mean(green), mean(blue));
        }
    }
}

} // namespace tunaro
