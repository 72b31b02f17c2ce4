/*
 * Implements GifReader with giflib over an in-memory byte array. giflib pulls its bytes through
 * readBytes(), which copies from m_data at m_offset. nextBlock() walks giflib's records, turns
 * image descriptors and graphic control extensions into m_image and m_control, and skips other
 * extensions. readRows() fetches the image's code sub-blocks through giflib, decodes them whole
 * with LzwDecoder into m_indices, and then delivers the rows in display order. m_imagePending ties
 * readRows() to the descriptor that nextBlock() read just before, and rewind() reopens the decoder
 * from byte zero.
 */
#include "picture/GiflibReader.h"

#include "picture/LzwDecoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace tunaro {

namespace {

// The table always has 256 entries, so any index byte stays in range. ColorCount is clamped to
// 0..256, and entries the map lacks, or a missing map, give opaque black.
std::vector<QRgb> colourTable(const ColorMapObject* map)
{
    std::vector<QRgb> colours(256, qRgb(0, 0, 0));
    if (map && map->Colors) {
        const int count = std::clamp(map->ColorCount, 0, 256);
        for (int i = 0; i < count; ++i)
            colours[i] = qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
    }
    return colours;
}

} // namespace

void GiflibReader::GifCloser::operator()(GifFileType* gif) const
{
    int error = 0;
    DGifCloseFile(gif, &error);
}

bool GiflibReader::hasGifHeader(const QByteArray& data)
{
    return data.size() >= 14 && (data.startsWith("GIF87a") || data.startsWith("GIF89a"));
}

std::unique_ptr<GiflibReader> GiflibReader::open(const QByteArray& data)
{
    if (!hasGifHeader(data))
        return nullptr;
    // new is used because std::make_unique cannot reach the private constructor.
    std::unique_ptr<GiflibReader> reader(new GiflibReader(data));
    if (!reader->openDecoder())
        return nullptr;
    return reader;
}

GiflibReader::GiflibReader(const QByteArray& data) : m_data(data) {}

GiflibReader::~GiflibReader() = default;

int GiflibReader::readBytes(GifFileType* gif, unsigned char* buffer, int count)
{
    // giflib hands back the user data passed to DGifOpen in openDecoder(), which is this reader.
    auto* self = static_cast<GiflibReader*>(gif->UserData);
    const qsizetype available = self->m_data.size() - self->m_offset;
    // The count is clamped to what remains: with 10 bytes left and count 256, only 10 are copied
    // and returned; a negative count copies nothing.
    const qsizetype n = std::clamp<qsizetype>(count, 0, available);
    std::memcpy(buffer, self->m_data.constData() + self->m_offset, std::size_t(n));
    self->m_offset += n;
    // A short count tells giflib the data ran out.
    return int(n);
}

bool GiflibReader::openDecoder()
{
    // The old handle is closed before the new one reads. The offset goes back to zero because
    // DGifOpen reads the header and screen descriptor from the first byte.
    m_gif.reset();
    m_offset = 0;
    m_imagePending = false;
    int error = 0;
    // On failure m_gif stays null, so nextBlock() then gives Failed and screenSize() an empty
    // size.
    m_gif.reset(DGifOpen(this, &GiflibReader::readBytes, &error));
    return m_gif != nullptr;
}

QSize GiflibReader::screenSize() const
{
    return m_gif ? QSize(m_gif->SWidth, m_gif->SHeight) : QSize();
}

bool GiflibReader::rewind()
{
    return openDecoder();
}

GifReader::Block GiflibReader::nextBlock()
{
    if (!m_gif)
        return Block::Failed;
    // A descriptor read earlier but never decoded is dropped, so readRows() refuses until the next
    // image descriptor.
    m_imagePending = false;
    for (;;) {
        const qsizetype before = m_offset;
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(m_gif.get(), &type) == GIF_ERROR) {
            // A zero byte where a record type belongs makes giflib fail after consuming exactly
            // that byte; it is taken as the end of the data rather than as damage.
            const bool zeroByte = m_offset == before + 1 && m_data.at(before) == '\0';
            return zeroByte ? Block::End : Block::Failed;
        }
        switch (type) {
        case TERMINATE_RECORD_TYPE:
            return Block::End;
        case IMAGE_DESC_RECORD_TYPE: {
            if (DGifGetImageDesc(m_gif.get()) == GIF_ERROR)
                return Block::Failed;
            const GifImageDesc& desc = m_gif->Image;
            m_image.rect = QRect(desc.Left, desc.Top, desc.Width, desc.Height);
            m_image.interlaced = desc.Interlace;
            // A local colour table wins over the global one; with neither, every index maps to
            // black.
            m_image.colours = colourTable(desc.ColorMap ? desc.ColorMap : m_gif->SColorMap);
            m_imagePending = true;
            return Block::Image;
        }
        case EXTENSION_RECORD_TYPE: {
            int code = 0;
            GifByteType* data = nullptr;
            if (DGifGetExtension(m_gif.get(), &code, &data) == GIF_ERROR)
                return Block::Failed;
            // data[0] is the sub-block's length; a control block too short to hold its
            // fields is skipped like any other extension.
            const bool isControl = code == GRAPHICS_EXT_FUNC_CODE && data && data[0] >= 4;
            if (isControl) {
                // In the packed byte, bits 2–4 are the disposal and bit 0 is the transparency
                // flag. The delay is little-endian: bytes 0x2C 0x01 give 300 hundredths.
                m_control.disposal = (data[1] >> 2) & 7;
                m_control.transparent = data[1] & 1;
                m_control.delayCs = data[2] | (data[3] << 8);
                m_control.transparentIndex = data[4];
            }
            // The remaining sub-blocks are read until giflib gives null, so the next record type
            // is read from the right place.
            while (data) {
                if (DGifGetExtensionNext(m_gif.get(), &data) == GIF_ERROR)
                    return Block::Failed;
            }
            if (isControl)
                return Block::GraphicControl;
            // Other extensions are skipped and the loop reads the next record.
            break;
        }
        default:
            // Any other record type is treated as damage.
            return Block::Failed;
        }
    }
}

bool GiflibReader::readRows(const RowSink& sink)
{
    if (!m_gif || !m_imagePending)
        return false;
    m_imagePending = false;
    const int width = m_gif->Image.Width;
    const int height = m_gif->Image.Height;
    if (width <= 0 || height <= 0) {
        // No pixels, but the compressed data still has to be stepped over.
        GifByteType* block = nullptr;
        // Each call gives the next code sub-block, and null after the last.
        do {
            if (DGifGetCodeNext(m_gif.get(), &block) == GIF_ERROR)
                return false;
        } while (block);
        return true;
    }

    // giflib reads the blocks; the indices are decoded here, the whole image at once, which
    // costs a fraction of what giflib's own line decoding does.
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    if (pixels > kMaxImagePixels)
        return false;
    int codeSize = 0;
    GifByteType* first = nullptr;
    // This gives the LZW minimum code size and the first sub-block, or null when the image has no
    // data.
    if (DGifGetCode(m_gif.get(), &codeSize, &first) == GIF_ERROR)
        return false;
    bool blocksEnded = first == nullptr;
    GifByteType* pending = first;
    // The decoder first gets the block already fetched, then one block from giflib per call. A
    // giflib error counts as the end of the blocks, and once ended they stay ended. block[0] is
    // the sub-block's length, and its bytes follow.
    LzwDecoder decoder(codeSize, [&]() -> std::span<const std::uint8_t> {
        if (blocksEnded)
            return {};
        GifByteType* block = pending;
        pending = nullptr;
        if (!block && DGifGetCodeNext(m_gif.get(), &block) == GIF_ERROR)
            block = nullptr;
        if (!block) {
            blocksEnded = true;
            return {};
        }
        return std::span<const std::uint8_t>(block + 1, block[0]);
    });
    // The buffer only grows, so later frames of the same size or smaller reuse it.
    if (m_indices.size() < pixels)
        m_indices.resize(pixels);
    const std::span<std::uint8_t> indices(m_indices.data(), pixels);
    const std::size_t decoded = decoder.decode(indices);

    // The rows that came whole, in the order they are stored; a row cut short is not drawn.
    const int wholeRows = int(decoded / std::size_t(width));
    int stored = 0;
    // Rows come from the buffer in stored order, while y is the display row; for an interlaced
    // image the two differ.
    const auto deliver = [&](int y) {
        if (stored >= wholeRows)
            return false;
        const auto row = indices.subspan(std::size_t(stored++) * std::size_t(width), std::size_t(width));
        return sink(m_image.rect.top() + y, row);
    };
    if (m_gif->Image.Interlace) {
        // The four interlace passes cover rows 0, 8, …; then 4, 12, …; then 2, 6, …; then the odd
        // rows. For height 5, stored rows map to display rows 0, 4, 2, 1, 3.
        static constexpr int start[] = {0, 4, 2, 1};
        static constexpr int step[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = start[pass]; y < height; y += step[pass]) {
                if (!deliver(y))
                    return false;
            }
        }
    } else {
        for (int y = 0; y < height; ++y) {
            if (!deliver(y))
                return false;
        }
    }
    // What follows the last pixel up to the image's end is stepped over.
    while (!blocksEnded) {
        GifByteType* block = nullptr;
        if (DGifGetCodeNext(m_gif.get(), &block) == GIF_ERROR)
            return false;
        blocksEnded = block == nullptr;
    }
    return true;
}

bool GiflibReader::atEnd() const
{
    // The trailer byte may remain unread, so one leftover byte still counts as the end.
    return m_data.size() - m_offset <= 1;
}

} // namespace tunaro
