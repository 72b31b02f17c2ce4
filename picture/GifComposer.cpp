/*
 * Draws GIF frames in file order onto one RGB32 canvas. advance() pulls blocks from the reader and
 * remembers the latest graphic control. It hands each image to drawImage(), which first puts back
 * the area saved under the previous frame, then saves what this frame covers if its disposal asks
 * for it, and then paints the decoded rows through a fixed palette. When the data ends or an image
 * fails, advance() rewinds the reader and carries on, unless that pass drew nothing. A screen that
 * is empty or larger than kMaxPixels leaves the canvas null, and advance() then gives nothing.
 */
#include "picture/GifComposer.h"

#include <QPainter>

#include <algorithm>
#include <array>

namespace tunaro {

GifComposer::GifComposer(std::unique_ptr<GifReader> reader, QRgb background)
    : m_reader(std::move(reader))
{
    const QSize size = m_reader ? m_reader->screenSize() : QSize();
    // The product is taken in 64 bits so that width times height cannot overflow int: 5000×4000 =
    // 20,000,000 exceeds kMaxPixels (16,777,216) and leaves the canvas null.
    if (size.width() > 0 && size.height() > 0
        && qint64(size.width()) * size.height() <= kMaxPixels) {
        m_canvas = QImage(size, QImage::Format_RGB32);
        // A failed allocation leaves a null image, which isValid() then reports.
        if (!m_canvas.isNull())
            m_canvas.fill(background);
    }
}

std::optional<int> GifComposer::advance(std::stop_token stop)
{
    if (!isValid())
        return std::nullopt;
    for (;;) {
        if (stop.stop_requested())
            return std::nullopt;
        switch (m_reader->nextBlock()) {
        case GifReader::Block::GraphicControl:
            // The control stays after its image is drawn, so a later image without its own control
            // block reuses its delay and transparency; m_controlPending keeps only the disposal
            // from carrying over.
            m_control = m_reader->control();
            m_controlPending = true;
            break;
        case GifReader::Block::Image:
            if (drawImage(stop)) {
                ++m_framesThisPass;
                // Hundredths become milliseconds: delayCs 7 gives 70 ms, and 0 gives kZeroDelayMs
                // (50).
                return m_control.delayCs == 0 ? kZeroDelayMs : m_control.delayCs * 10;
            }
            // drawImage() also fails when the row sink gave up for a stop request; that is
            // reported as a stop and not as the end of the pass.
            if (stop.stop_requested())
                return std::nullopt;
            [[fallthrough]]; // a damaged image ends the pass like the trailer
        case GifReader::Block::End:
        case GifReader::Block::Failed:
            // A pass with no frame drawn, such as a file whose only image is damaged, would rewind
            // for ever, so it ends here; a failed rewind ends it too.
            if (m_framesThisPass == 0 || !m_reader->rewind())
                return std::nullopt;
            m_framesThisPass = 0;
            break;
        }
    }
}

bool GifComposer::drawImage(const std::stop_token& stop)
{
    // Put back what the previous frame covered before anything else is drawn.
    if (!m_saved.isNull()) {
        QPainter painter(&m_canvas);
        // Source mode makes the saved pixels replace what is on the canvas instead of blending
        // with it.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(m_savedAt, m_saved);
        m_saved = QImage();
    }

    const GifImageInfo& image = m_reader->image();
    // A frame without a control block of its own is left in place (method 0).
    const int disposal = m_controlPending ? m_control.disposal : 0;
    m_controlPending = false;
    // Clipping to the canvas keeps the saved copy inside it; a frame wholly off the canvas saves
    // nothing.
    const QRect covered = image.rect & m_canvas.rect();
    if ((disposal == 2 || disposal == 3) && !covered.isEmpty()) {
        m_saved = m_canvas.copy(covered);
        m_savedAt = covered.topLeft();
    }

    // The reader gives 256 colours, black where the file has none; copied to a fixed table so
    // that no index can reach past it. The transparent index draws nothing.
    std::array<QRgb, 256> palette;
    palette.fill(qRgb(0, 0, 0));
    std::copy_n(image.colours.begin(), std::min<std::size_t>(image.colours.size(), palette.size()),
                palette.begin());
    // -1 matches no byte index, so every index is drawn.
    const int transparentIndex = m_control.transparent ? m_control.transparentIndex : -1;
    const int left = image.rect.left();
    // Columns left of the canvas are skipped: with left = -3, firstX is 3, so index 3 lands on x =
    // 0.
    const int firstX = std::max(0, -left);
    const auto drawRow = [&](int y, std::span<const std::uint8_t> indices) {
        // Returning false makes readRows() abandon the image, so a stop cuts decoding short
        // between rows.
        if (stop.stop_requested())
            return false;
        // Rows above or below the canvas are skipped, but decoding goes on.
        if (y < 0 || y >= m_canvas.height())
            return true;
        // This clips to the row's length and to the right edge: canvas width 100, left 90 and a
        // 20-wide row give lastX 10.
        const int lastX = std::min<int>(int(indices.size()), m_canvas.width() - left);
        if (lastX <= firstX)
            return true;
        // Offset by left, to[i] is canvas column left+i, and only i in [firstX, lastX) is written.
        QRgb* const to = reinterpret_cast<QRgb*>(m_canvas.scanLine(y)) + left;
        const std::uint8_t* const from = indices.data();
        if (transparentIndex < 0) {
            for (int i = firstX; i < lastX; ++i)
                to[i] = palette[from[i]];
        } else {
            for (int i = firstX; i < lastX; ++i) {
                if (from[i] != transparentIndex)
                    to[i] = palette[from[i]];
            }
        }
        return true;
    };
    return m_reader->readRows(drawRow);
}

} // namespace tunaro
