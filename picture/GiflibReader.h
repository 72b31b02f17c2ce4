#pragma once

#include "picture/GifReader.h"

#include <QByteArray>

#include <memory>
#include <vector>

struct GifFileType;

namespace tunaro {

// GifReader over giflib, decoding straight from a byte array (no file) one row at a time.
// Going back to the start reopens the decoder over the same bytes, which also drops the
// per-image records giflib collects while it reads.
class GiflibReader final : public GifReader {
public:
    // An image is decoded whole (see LzwDecoder); one of more pixels than this is refused as
    // damaged rather than given that much memory. The canvas has the same bound.
    static constexpr std::size_t kMaxImagePixels = 16 * 1024 * 1024;

    // True when the data starts with "GIF87a" or "GIF89a" and is at least 14 bytes long.
    static bool hasGifHeader(const QByteArray& data);
    // Null when the header is not a GIF's or giflib cannot read the screen descriptor and
    // global colour table. The reader shares the bytes (read only).
    static std::unique_ptr<GiflibReader> open(const QByteArray& data);

    ~GiflibReader() override;

    QSize screenSize() const override;
    bool rewind() override;
    Block nextBlock() override;
    GifGraphicControl control() const override { return m_control; }
    const GifImageInfo& image() const override { return m_image; }
    bool readRows(const RowSink& sink) override;
    bool atEnd() const override;

private:
    struct GifCloser {
        void operator()(GifFileType* gif) const;
    };

    explicit GiflibReader(const QByteArray& data);
    bool openDecoder();
    static int readBytes(GifFileType* gif, unsigned char* buffer, int count);

    QByteArray m_data;
    qsizetype m_offset = 0; // next byte giflib will read
    std::unique_ptr<GifFileType, GifCloser> m_gif;
    GifGraphicControl m_control;
    GifImageInfo m_image;
    bool m_imagePending = false; // a descriptor was read and its rows are not yet
    // The indices of the image being drawn, kept for the next image so that it is not
    // allocated again for every frame.
    std::vector<std::uint8_t> m_indices;
};

} // namespace tunaro
