#pragma once

#include "picture/GifReader.h"

#include <QImage>

#include <memory>
#include <optional>
#include <stop_token>

namespace tunaro {

// Draws the frames of a GIF onto a canvas of the picture's size, one frame at a time in the
// order of the file, going back to the first frame after the last one for ever (whatever loop
// count the file gives). Only the canvas and, for disposal methods 2 and 3, the area under the
// current frame are kept; frames are decoded from the compressed data each time.
// Not thread-safe: used by one thread at a time.
class GifComposer {
public:
    static constexpr int kZeroDelayMs = 50;
    // Bigger logical screens are refused rather than allocated (64 MB of canvas).
    static constexpr qint64 kMaxPixels = 16 * 1024 * 1024;

    GifComposer(std::unique_ptr<GifReader> reader, QRgb background);

    // False when the logical screen is empty or too big to hold a canvas for.
    bool isValid() const { return !m_canvas.isNull(); }
    QSize size() const { return m_canvas.size(); }
    const QImage& canvas() const { return m_canvas; }

    // Draws the next frame and gives its delay in milliseconds (a delay of 0 counts as 50).
    // Damaged data counts like the end of the file: reading starts again at the first frame.
    // Gives nothing when a whole pass through the data yields no frame (the animation has to
    // stop rather than spin), or when a stop is requested.
    std::optional<int> advance(std::stop_token stop = {});

    // True when at most one byte follows the frame drawn last (a still picture, after one
    // advance()), and when there is nothing to read at all.
    bool atEnd() const { return !m_reader || m_reader->atEnd(); }

    // Frames drawn so far in the current pass through the data (1 right after the first).
    int frameInPass() const { return m_framesThisPass; }

private:
    bool drawImage(const std::stop_token& stop);

    std::unique_ptr<GifReader> m_reader;
    QImage m_canvas;
    GifGraphicControl m_control;   // delay and transparency carry over to frames without one
    bool m_controlPending = false; // a control block came since the last image
    QImage m_saved;                // what the last frame covered, when it is to be put back
    QPoint m_savedAt;
    int m_framesThisPass = 0;
};

} // namespace tunaro
