#pragma once

#include <QRect>
#include <QRgb>
#include <QSize>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tunaro {

// What a graphic control extension says about the image after it.
struct GifGraphicControl {
    int delayCs = 0;       // hundredths of a second
    int disposal = 0;      // 0 none, 1 leave in place, 2 and 3 put back what was under the frame
    bool transparent = false;
    int transparentIndex = 0;
};

// An image descriptor, with the colour table that applies to the image.
struct GifImageInfo {
    QRect rect;                 // on the logical screen; may reach past its edges
    bool interlaced = false;
    std::vector<QRgb> colours;  // always 256 entries; indices the file leaves out are opaque black
};

// Reads one GIF from memory block by block, decoding one image at a time and keeping none.
// Not thread-safe: one thread at a time uses a reader.
class GifReader {
public:
    enum class Block {
        GraphicControl, // control() describes the coming image
        Image,          // image() describes it; readRows() decodes it
        End,            // the trailer, or a zero byte where a block should begin
        Failed,         // the data is damaged or ends too soon
    };
    // Receives one decoded row: its place on the logical screen (display order, interlacing
    // already undone) and its colour indices. Returning false abandons the image.
    using RowSink = std::function<bool(int y, std::span<const std::uint8_t> indices)>;

    virtual ~GifReader() = default;

    // The logical screen.
    virtual QSize screenSize() const = 0;
    // Goes back to the first block after the global colour table; false if that fails.
    virtual bool rewind() = 0;
    // Reads up to and including the next graphic control extension or image descriptor,
    // skipping every other extension.
    virtual Block nextBlock() = 0;
    virtual GifGraphicControl control() const = 0;
    virtual const GifImageInfo& image() const = 0;
    // Decodes the image whose descriptor nextBlock() just read. False when the data fails or
    // the sink gave up; the reader must then be rewound before it is used again.
    virtual bool readRows(const RowSink& sink) = 0;
    // True when at most one byte (the trailer) follows what has been read so far.
    virtual bool atEnd() const = 0;
};

} // namespace tunaro
