#pragma once

// Small GIFs written with giflib's encoder for the picture tests, and a way to read a canvas
// back as text. Colour letters: R G B W are palette indices 0 to 3; '.' on a canvas is the
// background the composer was given.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include <gif_lib.h>

#include <string>
#include <vector>

namespace tunaro::fixture {

inline constexpr QRgb kBackground = 0xff112233;

struct Frame {
    QRect rect;
    std::string pixels;      // rect.width() * rect.height() letters, rows one after the other
    int delayCs = 0;
    int disposal = 1;
    int transparentIndex = -1; // -1: transparency off
    bool withControl = true;   // false: no graphic control extension before the image
    bool interlaced = false;
};

inline int letterIndex(char letter)
{
    switch (letter) {
    case 'R': return 0;
    case 'G': return 1;
    case 'B': return 2;
    default: return 3;
    }
}

inline int appendBytes(GifFileType* gif, const GifByteType* bytes, int count)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), count);
    return count;
}

inline QByteArray makeGif(QSize screen, const std::vector<Frame>& frames)
{
    QByteArray out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendBytes, &error);
    EGifSetGifVersion(gif, true);
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(gif, screen.width(), screen.height(), 2, 0, map);
    GifFreeMapObject(map);
    const GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    const GifByteType loop[] = {1, 0, 0};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, sizeof netscape, netscape);
    EGifPutExtensionBlock(gif, sizeof loop, loop);
    EGifPutExtensionTrailer(gif);
    for (const Frame& frame : frames) {
        if (frame.withControl) {
            GraphicsControlBlock control{};
            control.DisposalMode = frame.disposal;
            control.DelayTime = frame.delayCs;
            control.TransparentColor = frame.transparentIndex;
            GifByteType extension[4];
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE,
                             int(EGifGCBToExtension(&control, extension)), extension);
        }
        const QRect& r = frame.rect;
        EGifPutImageDesc(gif, r.x(), r.y(), r.width(), r.height(), frame.interlaced, nullptr);
        std::vector<int> order;
        if (frame.interlaced) {
            for (int pass = 0; pass < 4; ++pass) {
                static constexpr int start[] = {0, 4, 2, 1};
                static constexpr int step[] = {8, 8, 4, 2};
                for (int y = start[pass]; y < r.height(); y += step[pass])
                    order.push_back(y);
            }
        } else {
            for (int y = 0; y < r.height(); ++y)
                order.push_back(y);
        }
        for (int y : order) {
            std::vector<GifPixelType> line(std::size_t(r.width()));
            for (int x = 0; x < r.width(); ++x)
                line[std::size_t(x)] = GifPixelType(letterIndex(frame.pixels[std::size_t(y * r.width() + x)]));
            EGifPutLine(gif, line.data(), r.width());
        }
    }
    EGifCloseFile(gif, &error);
    return out;
}

// The canvas as letters, rows separated by '|'; '?' for a colour not in the fixture palette.
inline QString canvasText(const QImage& canvas)
{
    QString text;
    for (int y = 0; y < canvas.height(); ++y) {
        if (y)
            text += '|';
        for (int x = 0; x < canvas.width(); ++x) {
            switch (canvas.pixel(x, y)) {
            case 0xffff0000: text += 'R'; break;
            case 0xff00ff00: text += 'G'; break;
            case 0xff0000ff: text += 'B'; break;
            case 0xffffffff: text += 'W'; break;
            case kBackground: text += '.'; break;
            default: text += '?'; break;
            }
        }
    }
    return text;
}

} // namespace tunaro::fixture
