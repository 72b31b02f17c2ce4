#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

namespace tunaro {

// Smooth (area-averaging) scaling from one fixed size to another: each target pixel is the
// mean of the source area it covers, every source pixel weighted by the part of it inside.
// The weights are worked out once, as whole numbers (overlaps measured in 1/target-size of a
// source pixel; down the columns brought to add up to 255, so those sums fit 16 bits), so
// scaling a frame is integer sums and one multiplication per channel, into an image the caller
// keeps, with no image made on the way.
//
// Sources are RGB32 or ARGB32 with opaque pixels (alpha is not averaged: the result is RGB32),
// little-endian.
// Not thread-safe: scale() uses scratch rows of its own.
class AreaScaler {
public:
    AreaScaler(QSize source, QSize target);

    QSize source() const { return m_source; }
    QSize target() const { return m_target; }

    // Scales `from` (of source() size, 32 bits a pixel) into `to`, which it makes an RGB32
    // image of target() size first if it is not one already.
    void scale(const QImage& from, QImage& to) const;

private:
    struct Span {
        int first = 0;      // first source pixel
        int count = 0;      // source pixels covered
        int weightsAt = 0;  // their weights in the weight array
    };
    static void makeSpans(int from, int to, std::vector<Span>& spans, std::vector<std::uint32_t>& weights);

    QSize m_source;
    QSize m_target;
    std::vector<Span> m_columns;
    std::vector<Span> m_rows;
    std::vector<std::uint32_t> m_columnWeights; // each column's add up to the source width
    std::vector<std::uint32_t> m_rowWeights;    // each row's add up to m_rowTotal
    std::uint32_t m_rowTotal = 0;               // what each row's weights add up to (at most 255)
    mutable std::vector<std::uint16_t> m_columnSums; // one target row summed down: 4 bytes per source pixel
};

} // namespace tunaro
