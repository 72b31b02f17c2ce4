#pragma once

#include "x11/WindowFramePainter.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>

namespace tunaro {

// Puts RGB32 images onto an X11 window as ZPixmap images, on the toolkit's own connection
// (libxcb serialises requests from several threads). Only a window whose pixels are RGB32 as
// they are is accepted: depth 24 or 32, a TrueColor visual with red, green and blue at
// 0xff0000, 0xff00 and 0xff, 32 bits a pixel in images of that depth, least significant byte
// first; then rows go unconverted.
class XcbFramePainter final : public WindowFramePainter {
public:
    // Null when the window's pixel layout is not the one above.
    static std::unique_ptr<XcbFramePainter> create(xcb_connection_t* connection, xcb_window_t window);
    ~XcbFramePainter() override;

    XcbFramePainter(const XcbFramePainter&) = delete;
    XcbFramePainter& operator=(const XcbFramePainter&) = delete;

    WId window() const override { return m_window; }
    bool put(QPoint at, const QImage& image) override;

private:
    XcbFramePainter(xcb_connection_t* connection, xcb_window_t window, std::uint8_t depth);

    xcb_connection_t* m_connection;
    xcb_window_t m_window;
    std::uint8_t m_depth;
    xcb_gcontext_t m_gc;
    std::uint64_t m_maxRequestBytes;
};

} // namespace tunaro
